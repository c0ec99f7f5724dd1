/*
 * Turns a negative error code into the exception it raises. The hand-written pairs and the
 * telephony throwers are merged into one vector sorted by code. That vector is built on the first
 * lookup, and FindClass binary-searches it. RaiseForCode tries the vector first, then the file and
 * device range, then a generic exception, and it never returns. CheckResult lets through
 * non-negative codes, and any code while the component is loading; every other code goes to
 * RaiseForCode.
 */
#include "errors/check_result.h"

#include <algorithm>
#include <vector>

#include "errors/error_codes.h"
#include "errors/error_text.h"
#include "errors/exceptions.h"

namespace vk {
namespace {

using Raiser = void (*)(std::int32_t code);

// Each table entry is one instantiation of this template, so a single plain function pointer type
// can throw any exception class; E needs a static CreateFromCode that takes the code.
template <class E>
[[noreturn]] void Raise(std::int32_t code) {
  throw E::CreateFromCode(code);
}

// A code paired with the function that throws for it; lookups match on code alone.
struct CodeClass {
  std::int32_t code;
  Raiser raise;
};

// The codes with a class of their own. Codes of these blocks that are missing
// here (errBadHandle, errNotSupported, errNoMoreTriggers, errBadIndexKeyName,
// most protocol codes) fall to the default.
constexpr CodeClass kCodeClasses[] = {
    // General.
    {errBadArgument, &Raise<EBadArgument>},
    {errGotQuitMsg, &Raise<EGotQuitMsg>},
    {errBufferTooBig, &Raise<EBufferTooBig>},
    {errPortNotAssigned, &Raise<EPortNotAssigned>},
    {errInternal, &Raise<EInternal>},
    {errModemNotAssigned, &Raise<EModemNotAssigned>},
    {errPhonebookNotAssigned, &Raise<EPhonebookNotAssigned>},
    {errCannotUseWithWinSock, &Raise<ECannotUseWithWinSock>},
    // Opening the port.
    {errBadId, &Raise<EBadId>},
    {errBaudRate, &Raise<EBaudRate>},
    {errByteSize, &Raise<EByteSize>},
    {errDefault, &Raise<EDefault>},
    {errHardware, &Raise<EHardware>},
    {errMemory, &Raise<EMemory>},
    {errCommNotOpen, &Raise<ECommNotOpen>},
    {errAlreadyOpen, &Raise<EAlreadyOpen>},
    {errNoHandles, &Raise<ENoHandles>},
    {errNoTimers, &Raise<ENoTimers>},
    {errNoPortSelected, &Raise<ENoPortSelected>},
    {errNotOpenedByTapi, &Raise<ENotOpenedByTapi>},
    // Serial input/output.
    {errNullApi, &Raise<ENullApi>},
    {errRegisterHandlerFailed, &Raise<ERegisterHandlerFailed>},
    {errPutBlockFail, &Raise<EPutBlockFail>},
    {errGetBlockFail, &Raise<EGetBlockFail>},
    {errOutputBufferTooSmall, &Raise<EOutputBufferTooSmall>},
    {errBufferIsEmpty, &Raise<EBufferIsEmpty>},
    {errTracingNotEnabled, &Raise<ETracingNotEnabled>},
    {errLoggingNotEnabled, &Raise<ELoggingNotEnabled>},
    {errBaseAddressNotSet, &Raise<EBaseAddressNotSet>},
    // Modem.
    {errModemNotStarted, &Raise<EModemNotStarted>},
    {errModemBusy, &Raise<EModemBusy>},
    {errModemNotDialing, &Raise<EModemNotDialing>},
    {errNotDialing, &Raise<ENotDialing>},
    {errAlreadyDialing, &Raise<EAlreadyDialing>},
    {errModemNotResponding, &Raise<EModemNotResponding>},
    {errModemRejectedCommand, &Raise<EModemRejectedCommand>},
    {errModemStatusMismatch, &Raise<EModemStatusMismatch>},
    // Triggers.
    {errTriggerTooLong, &Raise<ETriggerTooLong>},
    {errBadTriggerHandle, &Raise<EBadTriggerHandle>},
    // File-transfer protocols: the family itself.
    {errBadProtocolType, &Raise<EProtocol>},
    {errNoFileName, &Raise<EProtocol>},
    {errCannotOpenTransferFile, &Raise<EProtocol>},
    // INI database; its internal errors are general ones.
    {errKeyTooLong, &Raise<EKeyTooLong>},
    {errDataTooLarge, &Raise<EDataTooLarge>},
    {errNoFieldsDefined, &Raise<EInternal>},
    {errIniWrite, &Raise<EIniWrite>},
    {errIniRead, &Raise<EIniRead>},
    {errNoIndexKey, &Raise<EInternal>},
    {errRecordExists, &Raise<ERecordExists>},
    {errRecordNotFound, &Raise<ERecordNotFound>},
    {errDatabaseFull, &Raise<EDatabaseFull>},
    {errDatabaseEmpty, &Raise<EDatabaseEmpty>},
    {errDatabaseNotPrepared, &Raise<EInternal>},
    {errBadFieldList, &Raise<EBadFieldList>},
    {errBadFieldForIndex, &Raise<EBadFieldForIndex>},
    // Fax.
    {errFaxBadFormat, &Raise<EFaxBadFormat>},
    {errBadGraphicsFormat, &Raise<EBadGraphicsFormat>},
    {errConvertAbort, &Raise<EConvertAbort>},
    {errUnpackAbort, &Raise<EUnpackAbort>},
    {errCantMakeBitmap, &Raise<ECantMakeBitmap>},
    {errFaxBadMachine, &Raise<EFaxBadMachine>},
    {errFaxBadModemResult, &Raise<EFaxBadModemResult>},
    {errFaxTrainError, &Raise<EFaxTrainError>},
    {errFaxInitError, &Raise<EFaxInitError>},
    {errFaxBusy, &Raise<EFaxBusy>},
    {errFaxVoiceCall, &Raise<EFaxVoiceCall>},
    {errFaxDataCall, &Raise<EFaxDataCall>},
    {errFaxNoDialTone, &Raise<EFaxNoDialTone>},
    {errFaxNoCarrier, &Raise<EFaxNoCarrier>},
    {errFaxSessionError, &Raise<EFaxSessionError>},
    {errFaxPageError, &Raise<EFaxPageError>},
    // Telephony, the classes that do not follow the numbering below.
    {errTapiBusy, &Raise<ETapiBusy>},
    {errTapiNotSet, &Raise<ETapiNotSet>},
    {errTapiNoSelect, &Raise<ETapiNoSelect>},
    {errTapiLoadFail, &Raise<ETapiLoadFail>},
    {errTapiGetAddrFail, &Raise<ETapiGetAddrFail>},
    {errTapi16Disabled, &Raise<ETapi16Disabled>},
    {errTapiVoiceNotSupported, &Raise<ETapiVoiceNotSupported>},
    {errTapiWaveFail, &Raise<ETapiWaveFail>},
    {errTapiTranslateFail, &Raise<ETapiTranslateFail>},
};

// The telephony errors from -13801 down: one class per code in this order,
// skipping -13804 and -13849, which have none.
constexpr Raiser kTapiSequence[] = {
    &Raise<ETapiAllocated>, &Raise<ETapiBadDeviceID>, &Raise<ETapiBearerModeUnavail>,
    &Raise<ETapiCallUnavail>, &Raise<ETapiCompletionOverrun>, &Raise<ETapiConferenceFull>,
    &Raise<ETapiDialBilling>, &Raise<ETapiDialDialtone>, &Raise<ETapiDialPrompt>,
    &Raise<ETapiDialQuiet>, &Raise<ETapiIncompatibleApiVersion>, &Raise<ETapiIncompatibleExtVersion>,
    &Raise<ETapiIniFileCorrupt>, &Raise<ETapiInUse>, &Raise<ETapiInvalAddress>,
    &Raise<ETapiInvalAddressID>, &Raise<ETapiInvalAddressMode>, &Raise<ETapiInvalAddressState>,
    &Raise<ETapiInvalAppHandle>, &Raise<ETapiInvalAppName>, &Raise<ETapiInvalBearerMode>,
    &Raise<ETapiInvalCallComplMode>, &Raise<ETapiInvalCallHandle>, &Raise<ETapiInvalCallParams>,
    &Raise<ETapiInvalCallPrivilege>, &Raise<ETapiInvalCallSelect>, &Raise<ETapiInvalCallState>,
    &Raise<ETapiInvalCallStatelist>, &Raise<ETapiInvalCard>, &Raise<ETapiInvalCompletionID>,
    &Raise<ETapiInvalConfCallHandle>, &Raise<ETapiInvalConsultCallHandle>, &Raise<ETapiInvalCountryCode>,
    &Raise<ETapiInvalDeviceClass>, &Raise<ETapiInvalDeviceHandle>, &Raise<ETapiInvalDialParams>,
    &Raise<ETapiInvalDigitList>, &Raise<ETapiInvalDigitMode>, &Raise<ETapiInvalDigits>,
    &Raise<ETapiInvalExtVersion>, &Raise<ETapiInvalGroupID>, &Raise<ETapiInvalLineHandle>,
    &Raise<ETapiInvalLineState>, &Raise<ETapiInvalLocation>, &Raise<ETapiInvalMediaList>,
    &Raise<ETapiInvalMediaMode>, &Raise<ETapiInvalMessageID>, &Raise<ETapiInvalParam>,
    &Raise<ETapiInvalParkID>, &Raise<ETapiInvalParkMode>, &Raise<ETapiInvalPointer>,
    &Raise<ETapiInvalPrivSelect>, &Raise<ETapiInvalRate>, &Raise<ETapiInvalRequestMode>,
    &Raise<ETapiInvalTerminalID>, &Raise<ETapiInvalTerminalMode>, &Raise<ETapiInvalTimeout>,
    &Raise<ETapiInvalTone>, &Raise<ETapiInvalToneList>, &Raise<ETapiInvalToneMode>,
    &Raise<ETapiInvalTransferMode>, &Raise<ETapiLineMapperFailed>, &Raise<ETapiNoConference>,
    &Raise<ETapiNoDevice>, &Raise<ETapiNoDriver>, &Raise<ETapiNoMem>,
    &Raise<ETapiNoRequest>, &Raise<ETapiNotOwner>, &Raise<ETapiNotRegistered>,
    &Raise<ETapiOperationFailed>, &Raise<ETapiOperationUnavail>, &Raise<ETapiRateUnavail>,
    &Raise<ETapiResourceUnavail>, &Raise<ETapiRequestOverrun>, &Raise<ETapiStructureTooSmall>,
    &Raise<ETapiTargetNotFound>, &Raise<ETapiTargetSelf>, &Raise<ETapiUninitialized>,
    &Raise<ETapiUserUserInfoTooBig>, &Raise<ETapiReinit>, &Raise<ETapiAddressBlocked>,
    &Raise<ETapiBillingRejected>, &Raise<ETapiInvalFeature>, &Raise<ETapiNoMultipleInstance>,
};
// The telephony run counts down from -13801 to -13886. Once -13804 is passed, a code's distance
// from kTapiFirst is no longer its index in kTapiSequence.
constexpr std::int32_t kTapiFirst = errTapiAllocated;
constexpr std::int32_t kTapiLast = errTapiNoMultipleInstance;
constexpr std::int32_t kTapiSkipped[] = {-13804, -13849};

// The range holds 86 codes, and removing the 2 skipped ones leaves 84, the length of
// kTapiSequence; adding a class without changing the range or the skips stops the build here.
static_assert(kTapiFirst - kTapiLast + 1 - std::size(kTapiSkipped) == std::size(kTapiSequence),
              "one telephony class per code of the range");

// The table sorted by code for a binary search, with the telephony sequence
// laid out at its codes.
std::vector<CodeClass> BuildCodeTable() {
  // The hand-written pairs run from -1001 downwards, and the telephony codes are appended after
  // them, so only the sort below makes the table fit for lower_bound.
  std::vector<CodeClass> table(std::begin(kCodeClasses), std::end(kCodeClasses));
  std::size_t next = 0;
  // Walks the codes downward, with next indexing kTapiSequence: -13801 takes entry 0 and -13803
  // entry 2, -13804 is skipped, and -13805 takes entry 3.
  for (std::int32_t code = kTapiFirst; code >= kTapiLast; --code) {
    if (std::ranges::find(kTapiSkipped, code) != std::end(kTapiSkipped)) continue;
    table.push_back({code, kTapiSequence[next++]});
  }
  // Sorts ascending by code through the projection, the same ordering the lower_bound in FindClass
  // relies on.
  std::ranges::sort(table, {}, &CodeClass::code);
  return table;
}

Raiser FindClass(std::int32_t code) {
  // Built once, on the first call; a function-local static is initialised only once, even when
  // several threads arrive together.
  static const std::vector<CodeClass> table = BuildCodeTable();
  // Only an exact match counts, so a code that falls between two entries, or beyond the last one,
  // gives nullptr.
  const auto it = std::ranges::lower_bound(table, code, {}, &CodeClass::code);
  return it != table.end() && it->code == code ? it->raise : nullptr;
}

// The file and device errors (ids 2-162) raise the runtime's I/O error.
constexpr std::int32_t kFirstInOutCode = errFileNotFound;
constexpr std::int32_t kLastInOutCode = errGeneralFailure;

}  // namespace

void RaiseForCode(std::int32_t code) {
  // The found function always throws, so a listed code never reaches the range tests, although the
  // Raiser type does not say it never returns.
  if (Raiser raise = FindClass(code)) raise(code);
  // The bounds are negative, so -2 is the top of the range and -162 the bottom; for example -5 is
  // inside and -1001 is not.
  if (code <= kFirstInOutCode && code >= kLastInOutCode) {
    // The text is fetched before the branch because both exceptions carry it.
    std::string text = ErrorText(code);
    if (code == errOutOfMemory) throw EOutOfMemory(std::move(text));
    // The exception keeps the positive number, so -5 gives ErrorCode 5.
    throw EInOutError(std::move(text), -code);
  }
  // Codes that are neither listed nor within -162..-2 end here, such as errBadHandle (-1001),
  // -13804, or -1.
  throw EAPDException::CreateFromText("Vode exception");
}

std::int32_t CheckResult(const TComponent& component, std::int32_t code) {
  // Zero and positive results come back unchanged, and so does every code while the component is
  // loading.
  if (code >= 0 || component.IsLoading()) return code;
  // RaiseForCode never returns, so no value is needed after it.
  RaiseForCode(code);
}

}  // namespace vk
