#pragma once
// The error codes of the serial layer, by name: the one list every layer
// returns and tests against. 0 is success; every failure is negative and its
// magnitude is the id of its text in the error table (error_strings.txt), so
// ErrorText gives the code's text and CheckResult the class it raises.
//
// - A code that raises a class of its own is named after that class without
//   its "E" (EBadId: errBadId); the others after their text.
// - A failing system call comes back as its negated system error number:
//   CodeOfSystemError. The names below for such codes are the ones callers
//   test for.
// - The prefix keeps these apart from the emulator's command codes (ec*,
//   terminal/emu_command.h), which live in the same namespace.

#include <cstdint>

#include "platform/syserror.h"

namespace vk {

// The code for a failing system call: its system error number, negated.
constexpr std::int32_t CodeOfSystemError(std::uint32_t number) { return -static_cast<std::int32_t>(number); }

// ---- File and device errors, in the system's and the runtime's numbering
inline constexpr std::int32_t errFileNotFound = CodeOfSystemError(platform::ERROR_FILE_NOT_FOUND);  // -2
inline constexpr std::int32_t errPathNotFound = CodeOfSystemError(platform::ERROR_PATH_NOT_FOUND);  // -3
inline constexpr std::int32_t errTooManyOpenFiles = -4;
inline constexpr std::int32_t errAccessDenied = CodeOfSystemError(platform::ERROR_ACCESS_DENIED);  // -5
inline constexpr std::int32_t errInvalidFileHandle = CodeOfSystemError(platform::ERROR_INVALID_HANDLE);  // -6
inline constexpr std::int32_t errOutOfMemory = CodeOfSystemError(platform::ERROR_NOT_ENOUGH_MEMORY);  // -8
// The runtime's input/output results (ids 100-162).
inline constexpr std::int32_t errDiskFull = -101;
inline constexpr std::int32_t errDiskWriteProtected = -150;
inline constexpr std::int32_t errDriveNotReady = -152;
inline constexpr std::int32_t errDeviceWriteError = -160;
inline constexpr std::int32_t errGeneralFailure = -162;  // not the system's ERROR_GEN_FAILURE (31)

// ---- General
inline constexpr std::int32_t errBadHandle = -1001;
inline constexpr std::int32_t errBadArgument = -1002;
inline constexpr std::int32_t errGotQuitMsg = -1003;
inline constexpr std::int32_t errBufferTooBig = -1004;
inline constexpr std::int32_t errPortNotAssigned = -1005;
inline constexpr std::int32_t errInternal = -1006;
inline constexpr std::int32_t errModemNotAssigned = -1007;
inline constexpr std::int32_t errPhonebookNotAssigned = -1008;
inline constexpr std::int32_t errCannotUseWithWinSock = -1009;

// ---- Opening the port
inline constexpr std::int32_t errBadId = -2001;
inline constexpr std::int32_t errBaudRate = -2002;
inline constexpr std::int32_t errByteSize = -2003;
inline constexpr std::int32_t errDefault = -2004;
inline constexpr std::int32_t errHardware = -2005;
inline constexpr std::int32_t errMemory = -2006;
inline constexpr std::int32_t errCommNotOpen = -2007;
inline constexpr std::int32_t errAlreadyOpen = -2008;
inline constexpr std::int32_t errNoHandles = -2009;
inline constexpr std::int32_t errNoTimers = -2010;
inline constexpr std::int32_t errNoPortSelected = -2011;
inline constexpr std::int32_t errNotOpenedByTapi = -2012;

// ---- Serial input/output
inline constexpr std::int32_t errNullApi = -3001;
inline constexpr std::int32_t errNotSupported = -3002;
inline constexpr std::int32_t errRegisterHandlerFailed = -3003;
inline constexpr std::int32_t errPutBlockFail = -3004;
inline constexpr std::int32_t errGetBlockFail = -3005;
inline constexpr std::int32_t errOutputBufferTooSmall = -3006;
inline constexpr std::int32_t errBufferIsEmpty = -3007;
inline constexpr std::int32_t errTracingNotEnabled = -3008;
inline constexpr std::int32_t errLoggingNotEnabled = -3009;
inline constexpr std::int32_t errBaseAddressNotSet = -3010;

// ---- Modem
inline constexpr std::int32_t errModemNotStarted = -4001;
inline constexpr std::int32_t errModemBusy = -4002;
inline constexpr std::int32_t errModemNotDialing = -4003;
inline constexpr std::int32_t errNotDialing = -4004;
inline constexpr std::int32_t errAlreadyDialing = -4005;
inline constexpr std::int32_t errModemNotResponding = -4006;
inline constexpr std::int32_t errModemRejectedCommand = -4007;
inline constexpr std::int32_t errModemStatusMismatch = -4008;

// ---- Triggers
inline constexpr std::int32_t errNoMoreTriggers = -5001;
inline constexpr std::int32_t errTriggerTooLong = -5002;
inline constexpr std::int32_t errBadTriggerHandle = -5003;

// ---- File-transfer protocols (the ones with a class)
inline constexpr std::int32_t errBadProtocolType = -6006;
inline constexpr std::int32_t errNoFileName = -6008;
inline constexpr std::int32_t errCannotOpenTransferFile = -6009;

// ---- INI database (the key map file)
inline constexpr std::int32_t errKeyTooLong = -7001;       // field name longer than 21 characters
inline constexpr std::int32_t errDataTooLarge = -7002;     // record over 65520 bytes, or a bad field size
inline constexpr std::int32_t errNoFieldsDefined = -7003;
inline constexpr std::int32_t errIniWrite = -7004;
inline constexpr std::int32_t errIniRead = -7005;
inline constexpr std::int32_t errNoIndexKey = -7006;
inline constexpr std::int32_t errRecordExists = -7007;
inline constexpr std::int32_t errRecordNotFound = -7008;
inline constexpr std::int32_t errBadIndexKeyName = -7009;
inline constexpr std::int32_t errDatabaseFull = -7010;
inline constexpr std::int32_t errDatabaseEmpty = -7011;
inline constexpr std::int32_t errDatabaseNotPrepared = -7012;
inline constexpr std::int32_t errBadFieldList = -7013;     // fields changed after preparing; a record buffer of the wrong size
inline constexpr std::int32_t errBadFieldForIndex = -7014;  // a second index field

// ---- Fax
inline constexpr std::int32_t errFaxBadFormat = -8001;
inline constexpr std::int32_t errBadGraphicsFormat = -8002;
inline constexpr std::int32_t errConvertAbort = -8003;
inline constexpr std::int32_t errUnpackAbort = -8004;
inline constexpr std::int32_t errCantMakeBitmap = -8005;
inline constexpr std::int32_t errFaxBadMachine = -8060;
inline constexpr std::int32_t errFaxBadModemResult = -8061;
inline constexpr std::int32_t errFaxTrainError = -8062;
inline constexpr std::int32_t errFaxInitError = -8063;
inline constexpr std::int32_t errFaxBusy = -8064;
inline constexpr std::int32_t errFaxVoiceCall = -8065;
inline constexpr std::int32_t errFaxDataCall = -8066;
inline constexpr std::int32_t errFaxNoDialTone = -8067;
inline constexpr std::int32_t errFaxNoCarrier = -8068;
inline constexpr std::int32_t errFaxSessionError = -8069;
inline constexpr std::int32_t errFaxPageError = -8070;

// ---- Telephony: errTapiAllocated down to errTapiNoMultipleInstance one class
// per code (check_result.cpp lists them), then the codes further down.
inline constexpr std::int32_t errTapiAllocated = -13801;
inline constexpr std::int32_t errTapiNoMultipleInstance = -13886;
inline constexpr std::int32_t errTapiBusy = -13928;
inline constexpr std::int32_t errTapiNotSet = -13929;
inline constexpr std::int32_t errTapiNoSelect = -13930;
inline constexpr std::int32_t errTapiLoadFail = -13931;
inline constexpr std::int32_t errTapiGetAddrFail = -13932;
inline constexpr std::int32_t errTapi16Disabled = -13933;
inline constexpr std::int32_t errTapiVoiceNotSupported = -13935;
inline constexpr std::int32_t errTapiWaveFail = -13936;
inline constexpr std::int32_t errTapiTranslateFail = -13942;

}  // namespace vk
