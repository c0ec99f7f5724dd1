#include "errors/check_result.h"

#include <algorithm>
#include <vector>

#include "errors/error_text.h"
#include "errors/exceptions.h"

namespace vk {
namespace {

using Raiser = void (*)(std::int32_t code);

template <class E>
[[noreturn]] void Raise(std::int32_t code) {
  throw E::CreateFromCode(code);
}

struct CodeClass {
  std::int32_t code;
  Raiser raise;
};

// The codes with a class of their own. Codes of these blocks that are missing
// here (-1001, -3002, -5001, -7009, most protocol codes) fall to the default.
constexpr CodeClass kCodeClasses[] = {
    // General.
    {-1002, &Raise<EBadArgument>},
    {-1003, &Raise<EGotQuitMsg>},
    {-1004, &Raise<EBufferTooBig>},
    {-1005, &Raise<EPortNotAssigned>},
    {-1006, &Raise<EInternal>},
    {-1007, &Raise<EModemNotAssigned>},
    {-1008, &Raise<EPhonebookNotAssigned>},
    {-1009, &Raise<ECannotUseWithWinSock>},
    // Opening the port.
    {-2001, &Raise<EBadId>},
    {-2002, &Raise<EBaudRate>},
    {-2003, &Raise<EByteSize>},
    {-2004, &Raise<EDefault>},
    {-2005, &Raise<EHardware>},
    {-2006, &Raise<EMemory>},
    {-2007, &Raise<ECommNotOpen>},
    {-2008, &Raise<EAlreadyOpen>},
    {-2009, &Raise<ENoHandles>},
    {-2010, &Raise<ENoTimers>},
    {-2011, &Raise<ENoPortSelected>},
    {-2012, &Raise<ENotOpenedByTapi>},
    // Serial input/output.
    {-3001, &Raise<ENullApi>},
    {-3003, &Raise<ERegisterHandlerFailed>},
    {-3004, &Raise<EPutBlockFail>},
    {-3005, &Raise<EGetBlockFail>},
    {-3006, &Raise<EOutputBufferTooSmall>},
    {-3007, &Raise<EBufferIsEmpty>},
    {-3008, &Raise<ETracingNotEnabled>},
    {-3009, &Raise<ELoggingNotEnabled>},
    {-3010, &Raise<EBaseAddressNotSet>},
    // Modem.
    {-4001, &Raise<EModemNotStarted>},
    {-4002, &Raise<EModemBusy>},
    {-4003, &Raise<EModemNotDialing>},
    {-4004, &Raise<ENotDialing>},
    {-4005, &Raise<EAlreadyDialing>},
    {-4006, &Raise<EModemNotResponding>},
    {-4007, &Raise<EModemRejectedCommand>},
    {-4008, &Raise<EModemStatusMismatch>},
    // Triggers.
    {-5002, &Raise<ETriggerTooLong>},
    {-5003, &Raise<EBadTriggerHandle>},
    // File-transfer protocols: the family itself.
    {-6006, &Raise<EProtocol>},
    {-6008, &Raise<EProtocol>},
    {-6009, &Raise<EProtocol>},
    // INI database; its internal errors are general ones.
    {-7001, &Raise<EKeyTooLong>},
    {-7002, &Raise<EDataTooLarge>},
    {-7003, &Raise<EInternal>},
    {-7004, &Raise<EIniWrite>},
    {-7005, &Raise<EIniRead>},
    {-7006, &Raise<EInternal>},
    {-7007, &Raise<ERecordExists>},
    {-7008, &Raise<ERecordNotFound>},
    {-7010, &Raise<EDatabaseFull>},
    {-7011, &Raise<EDatabaseEmpty>},
    {-7012, &Raise<EInternal>},
    {-7013, &Raise<EBadFieldList>},
    {-7014, &Raise<EBadFieldForIndex>},
    // Fax.
    {-8001, &Raise<EFaxBadFormat>},
    {-8002, &Raise<EBadGraphicsFormat>},
    {-8003, &Raise<EConvertAbort>},
    {-8004, &Raise<EUnpackAbort>},
    {-8005, &Raise<ECantMakeBitmap>},
    {-8060, &Raise<EFaxBadMachine>},
    {-8061, &Raise<EFaxBadModemResult>},
    {-8062, &Raise<EFaxTrainError>},
    {-8063, &Raise<EFaxInitError>},
    {-8064, &Raise<EFaxBusy>},
    {-8065, &Raise<EFaxVoiceCall>},
    {-8066, &Raise<EFaxDataCall>},
    {-8067, &Raise<EFaxNoDialTone>},
    {-8068, &Raise<EFaxNoCarrier>},
    {-8069, &Raise<EFaxSessionError>},
    {-8070, &Raise<EFaxPageError>},
    // Telephony, the classes that do not follow the numbering below.
    {-13928, &Raise<ETapiBusy>},
    {-13929, &Raise<ETapiNotSet>},
    {-13930, &Raise<ETapiNoSelect>},
    {-13931, &Raise<ETapiLoadFail>},
    {-13932, &Raise<ETapiGetAddrFail>},
    {-13933, &Raise<ETapi16Disabled>},
    {-13935, &Raise<ETapiVoiceNotSupported>},
    {-13936, &Raise<ETapiWaveFail>},
    {-13942, &Raise<ETapiTranslateFail>},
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
constexpr std::int32_t kTapiFirst = -13801;
constexpr std::int32_t kTapiLast = -13886;
constexpr std::int32_t kTapiSkipped[] = {-13804, -13849};

static_assert(kTapiFirst - kTapiLast + 1 - std::size(kTapiSkipped) == std::size(kTapiSequence),
              "one telephony class per code of the range");

// The table sorted by code for a binary search, with the telephony sequence
// laid out at its codes.
std::vector<CodeClass> BuildCodeTable() {
  std::vector<CodeClass> table(std::begin(kCodeClasses), std::end(kCodeClasses));
  std::size_t next = 0;
  for (std::int32_t code = kTapiFirst; code >= kTapiLast; --code) {
    if (std::ranges::find(kTapiSkipped, code) != std::end(kTapiSkipped)) continue;
    table.push_back({code, kTapiSequence[next++]});
  }
  std::ranges::sort(table, {}, &CodeClass::code);
  return table;
}

Raiser FindClass(std::int32_t code) {
  static const std::vector<CodeClass> table = BuildCodeTable();
  const auto it = std::ranges::lower_bound(table, code, {}, &CodeClass::code);
  return it != table.end() && it->code == code ? it->raise : nullptr;
}

constexpr std::int32_t kFirstInOutCode = -2;
constexpr std::int32_t kLastInOutCode = -162;
constexpr std::int32_t kOutOfMemoryCode = -8;

}  // namespace

void RaiseForCode(std::int32_t code) {
  if (Raiser raise = FindClass(code)) raise(code);
  if (code <= kFirstInOutCode && code >= kLastInOutCode) {
    std::string text = ErrorText(code);
    if (code == kOutOfMemoryCode) throw EOutOfMemory(std::move(text));
    throw EInOutError(std::move(text), -code);
  }
  throw EAPDException::CreateFromText("Vode exception");
}

std::int32_t CheckResult(const TComponent& component, std::int32_t code) {
  if (code >= 0 || component.IsLoading()) return code;
  RaiseForCode(code);
}

}  // namespace vk
