#pragma once
// The exception tree of the serial layer. EAPDException carries the negative
// code it was raised for (0 when raised with a plain text); nine family
// classes derive from it, and one leaf class per condition derives from its
// family, so callers catch a family or a single condition:
//
//   try { port.Open(); } catch (const vk::EOpenComm& e) { ... e.ErrorCode() ... }
//
// No class adds behaviour. Every class has the two factories
// CreateFromCode(code) (message = ErrorText(code)) and CreateFromText(text).
// Which class a code raises is decided by CheckResult (check_result.h).
//
// Besides the tree, EInOutError (a file or device error, with the positive
// system error number) and EOutOfMemory are raised for codes -2 to -162.

#include <cstdint>
#include <string>

#include "errors/exception_base.h"

namespace vk {

class EAPDException : public Exception {
 public:
  static EAPDException CreateFromCode(std::int32_t code) { return EAPDException(FromCode{code}); }
  static EAPDException CreateFromText(std::string text) { return EAPDException(FromText{std::move(text)}); }

  std::int32_t ErrorCode() const noexcept { return error_code_; }

 protected:
  struct FromCode {
    std::int32_t code;
  };
  struct FromText {
    std::string text;
  };
  explicit EAPDException(FromCode from);  // ErrorCode = code, message = ErrorText(code)
  explicit EAPDException(FromText from);  // ErrorCode = 0, message = text

 private:
  std::int32_t error_code_;
};

// Declares a class of the tree that adds nothing but its own type.
#define VK_EXCEPTION_CLASS(Name, Base)                                                      \
  class Name : public Base {                                                                \
   public:                                                                                  \
    static Name CreateFromCode(std::int32_t code) { return Name(FromCode{code}); }          \
    static Name CreateFromText(std::string text) { return Name(FromText{std::move(text)}); } \
                                                                                            \
   protected:                                                                               \
    using Base::Base;                                                                       \
  };

// Families.
VK_EXCEPTION_CLASS(EGeneral, EAPDException)
VK_EXCEPTION_CLASS(EOpenComm, EAPDException)
VK_EXCEPTION_CLASS(ESerialIO, EAPDException)
VK_EXCEPTION_CLASS(EModem, EAPDException)
VK_EXCEPTION_CLASS(ETrigger, EAPDException)
VK_EXCEPTION_CLASS(EProtocol, EAPDException)
VK_EXCEPTION_CLASS(EINI, EAPDException)
VK_EXCEPTION_CLASS(EFax, EAPDException)
VK_EXCEPTION_CLASS(ETapi, EAPDException)

// General, codes -1002 to -1009; EInternal also serves the INI database's
// internal errors -7003, -7006 and -7012.
VK_EXCEPTION_CLASS(EBadArgument, EGeneral)
VK_EXCEPTION_CLASS(EGotQuitMsg, EGeneral)
VK_EXCEPTION_CLASS(EBufferTooBig, EGeneral)
VK_EXCEPTION_CLASS(EPortNotAssigned, EGeneral)
VK_EXCEPTION_CLASS(EInternal, EGeneral)
VK_EXCEPTION_CLASS(EModemNotAssigned, EGeneral)
VK_EXCEPTION_CLASS(EPhonebookNotAssigned, EGeneral)
VK_EXCEPTION_CLASS(ECannotUseWithWinSock, EGeneral)

// Opening the port, -2001 to -2012.
VK_EXCEPTION_CLASS(EBadId, EOpenComm)
VK_EXCEPTION_CLASS(EBaudRate, EOpenComm)
VK_EXCEPTION_CLASS(EByteSize, EOpenComm)
VK_EXCEPTION_CLASS(EDefault, EOpenComm)
VK_EXCEPTION_CLASS(EHardware, EOpenComm)
VK_EXCEPTION_CLASS(EMemory, EOpenComm)
VK_EXCEPTION_CLASS(ECommNotOpen, EOpenComm)
VK_EXCEPTION_CLASS(EAlreadyOpen, EOpenComm)
VK_EXCEPTION_CLASS(ENoHandles, EOpenComm)
VK_EXCEPTION_CLASS(ENoTimers, EOpenComm)
VK_EXCEPTION_CLASS(ENoPortSelected, EOpenComm)
VK_EXCEPTION_CLASS(ENotOpenedByTapi, EOpenComm)

// Serial input/output, -3001 and -3003 to -3010.
VK_EXCEPTION_CLASS(ENullApi, ESerialIO)
VK_EXCEPTION_CLASS(ERegisterHandlerFailed, ESerialIO)
VK_EXCEPTION_CLASS(EPutBlockFail, ESerialIO)
VK_EXCEPTION_CLASS(EGetBlockFail, ESerialIO)
VK_EXCEPTION_CLASS(EOutputBufferTooSmall, ESerialIO)
VK_EXCEPTION_CLASS(EBufferIsEmpty, ESerialIO)
VK_EXCEPTION_CLASS(ETracingNotEnabled, ESerialIO)
VK_EXCEPTION_CLASS(ELoggingNotEnabled, ESerialIO)
VK_EXCEPTION_CLASS(EBaseAddressNotSet, ESerialIO)

// Modem, -4001 to -4008.
VK_EXCEPTION_CLASS(EModemNotStarted, EModem)
VK_EXCEPTION_CLASS(EModemBusy, EModem)
VK_EXCEPTION_CLASS(EModemNotDialing, EModem)
VK_EXCEPTION_CLASS(ENotDialing, EModem)
VK_EXCEPTION_CLASS(EAlreadyDialing, EModem)
VK_EXCEPTION_CLASS(EModemNotResponding, EModem)
VK_EXCEPTION_CLASS(EModemRejectedCommand, EModem)
VK_EXCEPTION_CLASS(EModemStatusMismatch, EModem)

// Triggers, -5002 and -5003.
VK_EXCEPTION_CLASS(ETriggerTooLong, ETrigger)
VK_EXCEPTION_CLASS(EBadTriggerHandle, ETrigger)

// INI database, -7001 to -7014 but for the internal errors and -7009.
VK_EXCEPTION_CLASS(EKeyTooLong, EINI)
VK_EXCEPTION_CLASS(EDataTooLarge, EINI)
VK_EXCEPTION_CLASS(EIniWrite, EINI)
VK_EXCEPTION_CLASS(EIniRead, EINI)
VK_EXCEPTION_CLASS(ERecordExists, EINI)
VK_EXCEPTION_CLASS(ERecordNotFound, EINI)
VK_EXCEPTION_CLASS(EDatabaseFull, EINI)
VK_EXCEPTION_CLASS(EDatabaseEmpty, EINI)
VK_EXCEPTION_CLASS(EBadFieldList, EINI)
VK_EXCEPTION_CLASS(EBadFieldForIndex, EINI)

// Fax, -8001 to -8005 and -8060 to -8070.
VK_EXCEPTION_CLASS(EFaxBadFormat, EFax)
VK_EXCEPTION_CLASS(EBadGraphicsFormat, EFax)
VK_EXCEPTION_CLASS(EConvertAbort, EFax)
VK_EXCEPTION_CLASS(EUnpackAbort, EFax)
VK_EXCEPTION_CLASS(ECantMakeBitmap, EFax)
VK_EXCEPTION_CLASS(EFaxBadMachine, EFax)
VK_EXCEPTION_CLASS(EFaxBadModemResult, EFax)
VK_EXCEPTION_CLASS(EFaxTrainError, EFax)
VK_EXCEPTION_CLASS(EFaxInitError, EFax)
VK_EXCEPTION_CLASS(EFaxBusy, EFax)
VK_EXCEPTION_CLASS(EFaxVoiceCall, EFax)
VK_EXCEPTION_CLASS(EFaxDataCall, EFax)
VK_EXCEPTION_CLASS(EFaxNoDialTone, EFax)
VK_EXCEPTION_CLASS(EFaxNoCarrier, EFax)
VK_EXCEPTION_CLASS(EFaxSessionError, EFax)
VK_EXCEPTION_CLASS(EFaxPageError, EFax)

// Telephony, in code order: -13801 to -13803, -13805 to -13848, -13850 to
// -13886, then -13928 to -13933, -13935, -13936 and -13942.
VK_EXCEPTION_CLASS(ETapiAllocated, ETapi)
VK_EXCEPTION_CLASS(ETapiBadDeviceID, ETapi)
VK_EXCEPTION_CLASS(ETapiBearerModeUnavail, ETapi)
VK_EXCEPTION_CLASS(ETapiCallUnavail, ETapi)
VK_EXCEPTION_CLASS(ETapiCompletionOverrun, ETapi)
VK_EXCEPTION_CLASS(ETapiConferenceFull, ETapi)
VK_EXCEPTION_CLASS(ETapiDialBilling, ETapi)
VK_EXCEPTION_CLASS(ETapiDialDialtone, ETapi)
VK_EXCEPTION_CLASS(ETapiDialPrompt, ETapi)
VK_EXCEPTION_CLASS(ETapiDialQuiet, ETapi)
VK_EXCEPTION_CLASS(ETapiIncompatibleApiVersion, ETapi)
VK_EXCEPTION_CLASS(ETapiIncompatibleExtVersion, ETapi)
VK_EXCEPTION_CLASS(ETapiIniFileCorrupt, ETapi)
VK_EXCEPTION_CLASS(ETapiInUse, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalAddress, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalAddressID, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalAddressMode, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalAddressState, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalAppHandle, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalAppName, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalBearerMode, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalCallComplMode, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalCallHandle, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalCallParams, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalCallPrivilege, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalCallSelect, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalCallState, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalCallStatelist, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalCard, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalCompletionID, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalConfCallHandle, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalConsultCallHandle, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalCountryCode, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalDeviceClass, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalDeviceHandle, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalDialParams, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalDigitList, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalDigitMode, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalDigits, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalExtVersion, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalGroupID, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalLineHandle, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalLineState, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalLocation, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalMediaList, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalMediaMode, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalMessageID, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalParam, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalParkID, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalParkMode, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalPointer, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalPrivSelect, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalRate, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalRequestMode, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalTerminalID, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalTerminalMode, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalTimeout, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalTone, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalToneList, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalToneMode, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalTransferMode, ETapi)
VK_EXCEPTION_CLASS(ETapiLineMapperFailed, ETapi)
VK_EXCEPTION_CLASS(ETapiNoConference, ETapi)
VK_EXCEPTION_CLASS(ETapiNoDevice, ETapi)
VK_EXCEPTION_CLASS(ETapiNoDriver, ETapi)
VK_EXCEPTION_CLASS(ETapiNoMem, ETapi)
VK_EXCEPTION_CLASS(ETapiNoRequest, ETapi)
VK_EXCEPTION_CLASS(ETapiNotOwner, ETapi)
VK_EXCEPTION_CLASS(ETapiNotRegistered, ETapi)
VK_EXCEPTION_CLASS(ETapiOperationFailed, ETapi)
VK_EXCEPTION_CLASS(ETapiOperationUnavail, ETapi)
VK_EXCEPTION_CLASS(ETapiRateUnavail, ETapi)
VK_EXCEPTION_CLASS(ETapiResourceUnavail, ETapi)
VK_EXCEPTION_CLASS(ETapiRequestOverrun, ETapi)
VK_EXCEPTION_CLASS(ETapiStructureTooSmall, ETapi)
VK_EXCEPTION_CLASS(ETapiTargetNotFound, ETapi)
VK_EXCEPTION_CLASS(ETapiTargetSelf, ETapi)
VK_EXCEPTION_CLASS(ETapiUninitialized, ETapi)
VK_EXCEPTION_CLASS(ETapiUserUserInfoTooBig, ETapi)
VK_EXCEPTION_CLASS(ETapiReinit, ETapi)
VK_EXCEPTION_CLASS(ETapiAddressBlocked, ETapi)
VK_EXCEPTION_CLASS(ETapiBillingRejected, ETapi)
VK_EXCEPTION_CLASS(ETapiInvalFeature, ETapi)
VK_EXCEPTION_CLASS(ETapiNoMultipleInstance, ETapi)
VK_EXCEPTION_CLASS(ETapiBusy, ETapi)
VK_EXCEPTION_CLASS(ETapiNotSet, ETapi)
VK_EXCEPTION_CLASS(ETapiNoSelect, ETapi)
VK_EXCEPTION_CLASS(ETapiLoadFail, ETapi)
VK_EXCEPTION_CLASS(ETapiGetAddrFail, ETapi)
VK_EXCEPTION_CLASS(ETapi16Disabled, ETapi)
VK_EXCEPTION_CLASS(ETapiVoiceNotSupported, ETapi)
VK_EXCEPTION_CLASS(ETapiWaveFail, ETapi)
VK_EXCEPTION_CLASS(ETapiTranslateFail, ETapi)

#undef VK_EXCEPTION_CLASS

// A file or device error of the runtime: ErrorCode is the positive system
// error number (2 for code -2).
class EInOutError : public Exception {
 public:
  EInOutError(std::string message, std::int32_t error_code)
      : Exception(std::move(message)), error_code_(error_code) {}
  std::int32_t ErrorCode() const noexcept { return error_code_; }

 private:
  std::int32_t error_code_;
};

// The runtime's out-of-memory exception, raised for code -8.
class EOutOfMemory : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace vk
