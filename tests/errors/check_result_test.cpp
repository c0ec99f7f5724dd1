// CheckResult: which exception each code raises, with what message and
// ErrorCode, and that nothing is raised for successes or while loading.

#include "errors/check_result.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <typeindex>
#include <typeinfo>

#include "errors/error_text.h"
#include "errors/exceptions.h"
#include "errors/serial_layer.h"
#include "platform/syserror.h"

namespace vk {
namespace {

// Members are built in declaration order, so the serial layer scope exists before the component
// and outlives it for the whole test.
class CheckResultTest : public ::testing::Test {
 protected:
  SerialLayerScope layer_;
  TApdBaseComponent component_;
};

// Defaults of typeid(void), an empty text and -1 mean that nothing was thrown.
struct Raised {
  std::type_index type = typeid(void);
  std::string message;
  std::int32_t error_code = -1;
};

// EAPDException and EInOutError are caught first because they carry ErrorCode; any other Exception
// is recorded with -1. A throw outside these three types escapes and fails the test.
Raised RaisedBy(const TComponent& component, std::int32_t code) {
  try {
    CheckResult(component, code);
  } catch (const EAPDException& e) {
    return {typeid(e), e.Message(), e.ErrorCode()};
  } catch (const EInOutError& e) {
    return {typeid(e), e.Message(), e.ErrorCode()};
  } catch (const Exception& e) {
    return {typeid(e), e.Message(), -1};
  }
  return {};
}

// Zero and every positive value, up to INT32_MAX, come back unchanged; only negative values are
// treated as failures.
TEST_F(CheckResultTest, SuccessAndCountsPassUnchanged) {
  EXPECT_EQ(CheckResult(component_, 0), 0);
  EXPECT_EQ(CheckResult(component_, 5), 5);
  EXPECT_EQ(CheckResult(component_, 2147483647), 2147483647);
}

// Between BeginLoading and EndLoading, negative codes are returned instead of raised. After
// EndLoading the same -2001 raises EBadId, so leaving the loading state restores raising.
TEST_F(CheckResultTest, WhileLoadingFailuresAreReturned) {
  component_.BeginLoading();
  EXPECT_EQ(CheckResult(component_, -2001), -2001);
  EXPECT_EQ(CheckResult(component_, -2), -2);
  EXPECT_EQ(CheckResult(component_, -1), -1);
  component_.EndLoading();
  const Raised after = RaisedBy(component_, -2001);
  EXPECT_EQ(after.type, std::type_index(typeid(EBadId)));
  EXPECT_EQ(after.message, "ie_BadId - Specified comport doesn't exist");
  EXPECT_EQ(after.error_code, -2001);
}

// class_name is the stringized class from ROW and is used only in messages and printing.
struct ClassRow {
  std::int32_t code;
  std::type_index type;
  const char* class_name;
  const char* message;
};

// Prints a row as its code and class name, for example "-2001 EBadId", instead of raw bytes.
void PrintTo(const ClassRow& row, std::ostream* out) { *out << row.code << " " << row.class_name; }

class CodeClassTest : public CheckResultTest, public ::testing::WithParamInterface<ClassRow> {};

// typeid compares the exact dynamic type, so a subclass of the expected class also fails.
// ErrorCode must equal the negative code itself.
TEST_P(CodeClassTest, RaisesItsClassWithTheTableText) {
  const ClassRow& row = GetParam();
  const Raised raised = RaisedBy(component_, row.code);
  EXPECT_EQ(raised.type, row.type) << "expected " << row.class_name;
  EXPECT_EQ(raised.message, row.message);
  EXPECT_EQ(raised.error_code, row.code);
}

// #cls stringizes the class, so each row carries its name without repeating it.
#define ROW(code, cls, text) ClassRow{code, typeid(cls), #cls, text}

// Test names become "code" plus the negated code, for example -2001 gives "code2001", because a
// name cannot hold '-'. Several codes (-1006, -7003, -7006, -7012) share EInternal with different
// texts, so the message is fixed by the code and not by the class.
INSTANTIATE_TEST_SUITE_P(
    ReachedFamilies, CodeClassTest,
    ::testing::Values(
        ROW(-1002, EBadArgument, "Bad argument passed to function"),
        ROW(-1003, EGotQuitMsg, "Got quit message"),
        ROW(-1004, EBufferTooBig, "Terminal buffer greater than 65521"),
        ROW(-1005, EPortNotAssigned, "ComPort component not assigned"),
        ROW(-1006, EInternal, "Internal error creating window class"),
        ROW(-1007, EModemNotAssigned, "Modem component not assigned"),
        ROW(-1008, EPhonebookNotAssigned, "Phonebook component not assigned"),
        ROW(-1009, ECannotUseWithWinSock, "Component not compatible with WinSock"),
        ROW(-2001, EBadId, "ie_BadId - Specified comport doesn't exist"),
        ROW(-2002, EBaudRate, "ie_Baudrate - unsupported baud rate"),
        ROW(-2003, EByteSize, "ie_Bytesize - invalid byte size"),
        ROW(-2004, EDefault, "ie_Default - error in default parameters"),
        ROW(-2005, EHardware, "ie_Hardware - Specified comport in use"),
        ROW(-2006, EMemory, "ie_Memory - unable to allocate queues"),
        ROW(-2007, ECommNotOpen, "ie_NOpen - device not open"),
        ROW(-2008, EAlreadyOpen, "ie_Open - device already open"),
        ROW(-2009, ENoHandles, "No more handles, can't open port"),
        ROW(-2010, ENoTimers, "No timers available"),
        ROW(-2011, ENoPortSelected, "The ComNumber property of the TApdComPort has not been set"),
        ROW(-2012, ENotOpenedByTapi, "Comport was not opened by Tapi"),
        ROW(-3001, ENullApi, "No device layer specified"),
        ROW(-3003, ERegisterHandlerFailed, "EnableCommNotification failed"),
        ROW(-3004, EPutBlockFail, "Failed to put entire block"),
        ROW(-3005, EGetBlockFail, "Failed to get entire block"),
        ROW(-3006, EOutputBufferTooSmall, "Output buffer too small for block"),
        ROW(-3007, EBufferIsEmpty, "Buffer is empty"),
        ROW(-3008, ETracingNotEnabled, "Tracing not enabled"),
        ROW(-3009, ELoggingNotEnabled, "Logging not enabled"),
        ROW(-3010, EBaseAddressNotSet, "Base address not set"),
        ROW(-4001, EModemNotStarted, "StartModem has not been called"),
        ROW(-4002, EModemBusy, "Modem is busy elsewhere"),
        ROW(-4003, EModemNotDialing, "Modem is not currently dialing"),
        ROW(-4004, ENotDialing, "Dialer is not dialing"),
        ROW(-4005, EAlreadyDialing, "Dialer is already dialing"),
        ROW(-4006, EModemNotResponding, "Modem is not responding"),
        ROW(-4007, EModemRejectedCommand, "Invalid command sent to modem"),
        ROW(-4008, EModemStatusMismatch, "Wrong modem status requested"),
        ROW(-5002, ETriggerTooLong, "Data trigger too long"),
        ROW(-5003, EBadTriggerHandle, "Bad trigger handle"),
        ROW(-7001, EKeyTooLong, "Key string too long"),
        ROW(-7002, EDataTooLarge, "Data string too long"),
        ROW(-7003, EInternal, "No fields defined in database"),
        ROW(-7004, EIniWrite, "Generic INI file write error"),
        ROW(-7005, EIniRead, "Generic INI file read error"),
        ROW(-7006, EInternal, "No index defined for database"),
        ROW(-7007, ERecordExists, "Record already exists"),
        ROW(-7008, ERecordNotFound, "Record not found in database"),
        ROW(-7010, EDatabaseFull, "Maximum database records (999) reached"),
        ROW(-7011, EDatabaseEmpty, "No records in database"),
        ROW(-7012, EInternal, "iPrepareIniDatabase not called"),
        ROW(-7013, EBadFieldList, "Bad field list in INI component"),
        ROW(-7014, EBadFieldForIndex, "Bad field index in INI component")),
    [](const auto& info) { return "code" + std::to_string(-info.param.code); });

// The unreached families: messages are our own texts, so only class and code are fixed.
INSTANTIATE_TEST_SUITE_P(
    UnreachedFamilies, CodeClassTest,
    ::testing::Values(
        ROW(-6006, EProtocol, "Invalid protocol type"),
        ROW(-6008, EProtocol, "No file name specified"),
        ROW(-6009, EProtocol, "Unable to open the file for the transfer"),
        ROW(-8001, EFaxBadFormat, "Bad fax file format"),
        ROW(-8002, EBadGraphicsFormat, "Unsupported graphics format"),
        ROW(-8003, EConvertAbort, "Conversion aborted"),
        ROW(-8004, EUnpackAbort, "Unpacking aborted"),
        ROW(-8005, ECantMakeBitmap, "Unable to create the bitmap"),
        ROW(-8060, EFaxBadMachine, "Remote machine is not a fax"),
        ROW(-8061, EFaxBadModemResult, "Unexpected modem result"),
        ROW(-8062, EFaxTrainError, "Fax training failed"),
        ROW(-8063, EFaxInitError, "Fax modem initialisation failed"),
        ROW(-8064, EFaxBusy, "Fax line busy"),
        ROW(-8065, EFaxVoiceCall, "Voice call instead of a fax"),
        ROW(-8066, EFaxDataCall, "Data call instead of a fax"),
        ROW(-8067, EFaxNoDialTone, "No dial tone"),
        ROW(-8068, EFaxNoCarrier, "No carrier"),
        ROW(-8069, EFaxSessionError, "Fax session error"),
        ROW(-8070, EFaxPageError, "Fax page error"),
        ROW(-13801, ETapiAllocated, "Line or phone device already allocated"),
        ROW(-13803, ETapiBearerModeUnavail, "Bearer mode not available"),
        ROW(-13805, ETapiCallUnavail, "Call not available"),
        ROW(-13848, ETapiInvalMessageID, "Invalid message id"),
        ROW(-13850, ETapiInvalParam, "Invalid parameter"),
        ROW(-13886, ETapiNoMultipleInstance, "Telephony cannot run more than once"),
        ROW(-13928, ETapiBusy, "Telephony device is busy"),
        ROW(-13929, ETapiNotSet, "TapiMode not set in TApdComPort"),
        ROW(-13930, ETapiNoSelect, "No telephony device selected"),
        ROW(-13931, ETapiLoadFail, "Unable to load the telephony library"),
        ROW(-13932, ETapiGetAddrFail, "Unable to find the telephony functions"),
        ROW(-13933, ETapi16Disabled, "16-bit telephony is disabled"),
        ROW(-13935, ETapiVoiceNotSupported, "Voice is not supported by this device"),
        ROW(-13936, ETapiWaveFail, "Wave device error"),
        ROW(-13942, ETapiTranslateFail, "Unable to translate the address")),
    [](const auto& info) { return "code" + std::to_string(-info.param.code); });

#undef ROW

// Codes without a class of their own raise the root with a fixed text.
class DefaultRuleTest : public CheckResultTest, public ::testing::WithParamInterface<std::int32_t> {};

// Codes with no class of their own raise the root type itself, with code 0 instead of the passed
// value.
TEST_P(DefaultRuleTest, RaisesVodeExceptionWithCodeZero) {
  const Raised raised = RaisedBy(component_, GetParam());
  EXPECT_EQ(raised.type, std::type_index(typeid(EAPDException)));
  EXPECT_EQ(raised.message, "Vode exception");
  EXPECT_EQ(raised.error_code, 0);
}

// The list includes gaps inside families (-3002, -5001), -13804 and -13849 between telephony
// classes, and -2001 - 65536, which must not wrap back to EBadId. INT32_MIN is written as
// -2147483647 - 1 because 2147483648 does not fit an int. The name generator widens to int64
// first, since negating INT32_MIN overflows int32.
INSTANTIATE_TEST_SUITE_P(
    Codes, DefaultRuleTest,
    ::testing::Values(-1, -163, -1001, -3002, -4101, -5001, -5501, -6001, -6005, -6007, -7009, -8006,
                      -8050, -8071, -8080, -9001, -10004, -13501, -13804, -13849, -13887, -13934,
                      -15742, -40000, -2001 - 65536, -2147483647 - 1),
    [](const auto& info) { return "code" + std::to_string(-static_cast<std::int64_t>(info.param)); });

// -13801 down to -13886 is 86 codes; skipping the two default-rule codes leaves 84. Each must
// raise a distinct proper subclass of ETapi, and a false from insert means two codes share a
// class.
TEST_F(CheckResultTest, EveryTelephonyCodeOfTheSequenceHasItsOwnClass) {
  std::set<std::type_index> seen;
  for (std::int32_t code = -13801; code >= -13886; --code) {
    if (code == -13804 || code == -13849) continue;
    try {
      CheckResult(component_, code);
      ADD_FAILURE() << code << " raised nothing";
    } catch (const ETapi& e) {
      EXPECT_EQ(e.ErrorCode(), code);
      EXPECT_NE(std::type_index(typeid(e)), std::type_index(typeid(ETapi))) << code;
      EXPECT_TRUE(seen.insert(typeid(e)).second) << code << " shares its class";
    }
  }
  EXPECT_EQ(seen.size(), 84u);
}

// EXPECT_THROW catches by the family base, so each leaf must derive from its family. The three INI
// internal codes raise EInternal, and dynamic_cast shows that the object is an EGeneral but not an
// EINI.
TEST_F(CheckResultTest, FamiliesCatchTheirLeaves) {
  EXPECT_THROW(CheckResult(component_, -2008), EOpenComm);
  EXPECT_THROW(CheckResult(component_, -3004), ESerialIO);
  EXPECT_THROW(CheckResult(component_, -4006), EModem);
  EXPECT_THROW(CheckResult(component_, -5003), ETrigger);
  EXPECT_THROW(CheckResult(component_, -7008), EINI);
  EXPECT_THROW(CheckResult(component_, -8064), EFax);
  EXPECT_THROW(CheckResult(component_, -13936), ETapi);
  // The INI database's internal errors belong to the general family only.
  for (std::int32_t code : {-7003, -7006, -7012}) {
    try {
      CheckResult(component_, code);
      ADD_FAILURE() << code << " raised nothing";
    } catch (const EAPDException& e) {
      EXPECT_NE(dynamic_cast<const EGeneral*>(&e), nullptr) << code;
      EXPECT_EQ(dynamic_cast<const EINI*>(&e), nullptr) << code;
    }
  }
}

struct InOutRow {
  std::int32_t code;
  const char* message;
};

void PrintTo(const InOutRow& row, std::ostream* out) { *out << row.code; }

class InOutTest : public CheckResultTest, public ::testing::WithParamInterface<InOutRow> {};

// The class is exactly EInOutError, and ErrorCode is the code made positive: -2 gives 2.
TEST_P(InOutTest, RaisesEInOutErrorWithThePositiveNumber) {
  const Raised raised = RaisedBy(component_, GetParam().code);
  EXPECT_EQ(raised.type, std::type_index(typeid(EInOutError)));
  EXPECT_EQ(raised.message, GetParam().message);
  EXPECT_EQ(raised.error_code, -GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    TableTexts, InOutTest,
    ::testing::Values(InOutRow{-2, "File not found"}, InOutRow{-5, "File access denied"},
                      InOutRow{-100, "Attempt to read beyond end of file"},
                      InOutRow{-162, "General failure"}),
    [](const auto& info) { return "code" + std::to_string(-info.param.code); });

// The assertion pins the platform text first, so a change there fails as a precondition and not as
// a mapping fault. -87 has no table text, so the system text is used, and ErrorCode is the
// positive 87.
TEST_F(CheckResultTest, SystemErrorOutsideTheTableUsesTheCleanedSystemText) {
  // The system's text for 87 ends in a line break, which becomes one space.
  ASSERT_EQ(platform::SystemMessageText(87), "The parameter is incorrect.\r\n");
  const Raised raised = RaisedBy(component_, -87);
  EXPECT_EQ(raised.type, std::type_index(typeid(EInOutError)));
  EXPECT_EQ(raised.message, "The parameter is incorrect. ");
  EXPECT_EQ(raised.error_code, 87);
}

// -8 takes its own path to EOutOfMemory and not to EInOutError; only the type and message are
// checked.
TEST_F(CheckResultTest, CodeMinus8RaisesOutOfMemory) {
  const Raised raised = RaisedBy(component_, -8);
  EXPECT_EQ(raised.type, std::type_index(typeid(EOutOfMemory)));
  EXPECT_EQ(raised.message, "Insufficient memory");
}

// CreateFromCode takes both the code and the table text. CreateFromText sets only the message,
// leaves ErrorCode at 0, and what() returns that same text.
TEST_F(CheckResultTest, FactoriesSetCodeAndMessage) {
  const EBadId from_code = EBadId::CreateFromCode(-2001);
  EXPECT_EQ(from_code.ErrorCode(), -2001);
  EXPECT_EQ(from_code.Message(), "ie_BadId - Specified comport doesn't exist");
  const ENoPortSelected from_text = ENoPortSelected::CreateFromText("Port?");
  EXPECT_EQ(from_text.ErrorCode(), 0);
  EXPECT_STREQ(from_text.what(), "Port?");
}

}  // namespace
}  // namespace vk
