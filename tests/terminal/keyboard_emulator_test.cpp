// The keyboard emulator component: enabling, the key map file, emulation
// choice, the hook, and what form loading swallows.

#include "terminal/keyboard_emulator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "errors/error_codes.h"
#include "errors/exceptions.h"
#include "errors/serial_layer.h"
#include "tests/support/child_process.h"
#include "tests/terminal/ini_fixture.h"

namespace vk {
namespace {

using test::IniFolderTest;
using Names = std::vector<std::string>;

// Two emulations: VT100 maps key 112 and key 65 ('A'), while ANSI maps only 112. The byte strings
// are what the hook should hand back.
const char kTwoEmulations[] =
    "[Index]\nVT100=#\nANSI=#\n"
    "[Defaults]\n_Entries=2\n"
    "[VT100]\nKey1=112,14,\x1bOP\nKey2=65,14,vt-a\n"
    "[ANSI]\nKey1=112,14,\x1b[M\n";

class KeyboardEmulatorTest : public IniFolderTest {
 protected:
  // Presses `key` with nothing else held and gives the record the hook filled.
  TKeyEmuResult Press(std::uint16_t key) {
    // The 0x5A fill shows any field the hook leaves alone. The keyboard state is cleared so no
    // other key counts as held.
    TKeyEmuResult result;
    std::memset(&result, 0x5A, sizeof result);
    std::memset(result.KeyboardState, 0, sizeof result.KeyboardState);
    // The hook takes the custom base class, so the concrete emulator is passed through it.
    KeyboardHook(static_cast<TApdCustomKeyboardEmulator*>(&keyboard_), key, result);
    return result;
  }

  SerialLayerScope serialLayer_;  // the texts of the raised exceptions
  TApdKeyboardEmulator keyboard_;
};

TEST_F(KeyboardEmulatorTest, CreatedDisabledWithDefaults) {
  EXPECT_FALSE(keyboard_.Enabled());
  EXPECT_FALSE(keyboard_.Attached());
  EXPECT_EQ(keyboard_.MapFileName(), "AWKEYBRD.INI");
  EXPECT_EQ(keyboard_.EmulatorType(), "");
  EXPECT_FALSE(keyboard_.ProcessAllKeys());
  EXPECT_FALSE(keyboard_.ProcessExtended());
  EXPECT_TRUE(keyboard_.MapNames().empty());
  EXPECT_EQ(keyboard_.KeyMap(), nullptr);
  EXPECT_STREQ(keyboard_.VodeVersion(), "v2.58");
}

// When disabled, the hook clears the whole record, the 0x5A pattern included, and keeps only
// KeyCode. memcmp checks this over every byte.
TEST_F(KeyboardEmulatorTest, DisabledHookZeroesRecordButKeyCode) {
  const TKeyEmuResult result = Press(112);
  TKeyEmuResult expected;
  std::memset(&expected, 0, sizeof expected);
  expected.KeyCode = 112;
  EXPECT_EQ(std::memcmp(&result, &expected, sizeof result), 0);
}

// Enabling with no file creates the default-named map in the redirected configuration folder. With
// no emulation in it, keys come back unmapped, while Extended still follows ProcessExtended.
TEST_F(KeyboardEmulatorTest, MissingMapIsCreatedAndKeysPassThrough) {
  keyboard_.SetProcessExtended(true);
  keyboard_.SetEnabled(true);
  EXPECT_TRUE(keyboard_.Enabled());
  ASSERT_NE(keyboard_.KeyMap(), nullptr);
  EXPECT_EQ(ReadFile(ConfigPathOf("AWKEYBRD.INI")), "[Index]\n\n[Defaults]\n_Entries=0\n");
  EXPECT_TRUE(keyboard_.MapNames().empty());
  EXPECT_EQ(keyboard_.EmulatorType(), "");
  const TKeyEmuResult f1 = Press(112);
  EXPECT_EQ(f1.KeyCode, 112);
  EXPECT_EQ(f1.Extended, 1);
  EXPECT_EQ(f1.KeyMapped, 0);
}

// The first key of the index becomes the emulation. Choosing another one loads that emulation's
// keys in place of the first.
TEST_F(KeyboardEmulatorTest, OpensFirstEmulationOfTheFile) {
  keyboard_.SetMapFileName(WriteFile("keys.ini", kTwoEmulations));
  keyboard_.SetProcessExtended(true);
  keyboard_.SetEnabled(true);
  EXPECT_EQ(keyboard_.MapNames(), (Names{"VT100", "ANSI"}));
  EXPECT_EQ(keyboard_.EmulatorType(), "VT100");
  const TKeyEmuResult f1 = Press(112);
  EXPECT_EQ(f1.Extended, 1);
  EXPECT_EQ(f1.KeyMapped, 1);
  EXPECT_EQ(f1.KeyValue.View(), "\x1bOP");

  keyboard_.SetEmulatorType("ANSI");
  EXPECT_EQ(Press(112).KeyValue.View(), "\x1b[M");
}

// With a count of 1 no names are offered and nothing is chosen, yet the record can still be loaded
// by naming it.
TEST_F(KeyboardEmulatorTest, SingleCountedRecordLoadsNoNames) {
  keyboard_.SetMapFileName(WriteFile("one.ini", "[Index]\nVT100=#\n[Defaults]\n_Entries=1\n[VT100]\nKey1=112,14,x\n"));
  keyboard_.SetProcessExtended(true);
  keyboard_.SetEnabled(true);
  EXPECT_TRUE(keyboard_.Enabled());
  EXPECT_TRUE(keyboard_.MapNames().empty());
  EXPECT_EQ(keyboard_.EmulatorType(), "");
  EXPECT_EQ(Press(112).KeyMapped, 0);
  keyboard_.SetEmulatorType("VT100");  // the record is there, only not offered
  EXPECT_EQ(Press(112).KeyMapped, 1);
}

// The name chosen before enabling is kept, and its keys are loaded when the map opens.
TEST_F(KeyboardEmulatorTest, FirstEmulationLoadsEvenWhenAlreadyChosen) {
  keyboard_.SetMapFileName(WriteFile("keys.ini", kTwoEmulations));
  keyboard_.SetEmulatorType("VT100");  // no map yet: stored only
  keyboard_.SetProcessExtended(true);
  keyboard_.SetEnabled(true);
  EXPECT_EQ(keyboard_.EmulatorType(), "VT100");
  EXPECT_EQ(Press(112).KeyValue.View(), "\x1bOP");  // loaded, although the name did not change
}

// An unknown name raises the database's record-not-found error with the serial layer's text. The
// name is kept anyway, and the keys of the emulation chosen before are dropped.
TEST_F(KeyboardEmulatorTest, UnknownEmulationRaisesRecordNotFound) {
  keyboard_.SetMapFileName(WriteFile("keys.ini", kTwoEmulations));
  keyboard_.SetEnabled(true);
  try {
    keyboard_.SetEmulatorType("VT52");
    FAIL() << "no exception";
  } catch (const ERecordNotFound& e) {
    EXPECT_EQ(e.ErrorCode(), errRecordNotFound);
    EXPECT_STREQ(e.what(), "Record not found in database");
  }
  EXPECT_EQ(keyboard_.EmulatorType(), "VT52");
  keyboard_.SetProcessExtended(true);
  EXPECT_EQ(Press(112).KeyMapped, 0);  // no keys of the previous emulation stay
}

// A map that cannot be created raises the write error, and the emulator is left with no map and
// disabled.
TEST_F(KeyboardEmulatorTest, UncreatableMapRaisesWriteErrorAndStaysDisabled) {
  keyboard_.SetMapFileName(PathOf("missing-folder/AWKEYBRD.INI"));
  try {
    keyboard_.SetEnabled(true);
    FAIL() << "no exception";
  } catch (const EIniWrite& e) {
    EXPECT_EQ(e.ErrorCode(), errIniWrite);
    EXPECT_STREQ(e.what(), "Generic INI file write error");
  }
  EXPECT_FALSE(keyboard_.Enabled());
  EXPECT_EQ(keyboard_.KeyMap(), nullptr);
  EXPECT_EQ(Press(112).KeyMapped, 0);
}

// A map that is there but cannot be read (too large, or not readable by the
// user): enabling raises the INI read error, the emulator stays disabled and
// keys pass through; while the form loads nothing is raised. The file is
// left as it was.
TEST_F(KeyboardEmulatorTest, AnOversizedMapLeavesTheEmulatorDisabled) {
  // The map sits at the default bare name in the redirected configuration folder, so the emulator
  // needs no SetMapFileName call to reach it.
  const std::string path = ConfigPathOf("AWKEYBRD.INI");  // the default, bare name
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << kTwoEmulations;
  // off_t{4} << 30 is 4 × 2^30 bytes.
  ASSERT_EQ(::truncate(path.c_str(), off_t{4} << 30), 0);  // a sparse file of 4 GB

  keyboard_.SetProcessExtended(true);
  try {
    keyboard_.SetEnabled(true);
    FAIL() << "no exception";
  } catch (const EIniRead& e) {
    EXPECT_EQ(e.ErrorCode(), errIniRead);
    EXPECT_STREQ(e.what(), "Generic INI file read error");
  }
  EXPECT_FALSE(keyboard_.Enabled());
  EXPECT_EQ(keyboard_.KeyMap(), nullptr);
  EXPECT_EQ(Press(112).KeyMapped, 0);

  // While loading, the same read error is swallowed, but the emulator still does not become
  // enabled.
  keyboard_.BeginLoading();
  EXPECT_NO_THROW(keyboard_.SetEnabled(true));
  keyboard_.EndLoading();
  EXPECT_FALSE(keyboard_.Enabled());
  // The size is unchanged, so the map was neither recreated nor truncated.
  EXPECT_EQ(std::filesystem::file_size(path), std::uintmax_t{4} << 30);
}

TEST_F(KeyboardEmulatorTest, AMapTheUserMayNotReadLeavesTheEmulatorDisabled) {
  const std::string path = WriteFile("keys.ini", kTwoEmulations);
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  keyboard_.SetMapFileName(path);
  keyboard_.SetProcessExtended(true);
  // Each nonzero return value marks the step that went wrong: 1 no exception, 2 wrong code, 3
  // state left enabled or mapped, 4 enabled by the swallowed attempt.
  EXPECT_EQ(test::RunBoundByFileModes([&] {
              try {
                keyboard_.SetEnabled(true);
                return 1;
              } catch (const EIniRead& e) {
                if (e.ErrorCode() != errIniRead) return 2;
              }
              if (keyboard_.Enabled() || keyboard_.KeyMap() != nullptr || Press(112).KeyMapped != 0) return 3;
              keyboard_.BeginLoading();
              keyboard_.SetEnabled(true);  // swallowed while loading
              keyboard_.EndLoading();
              return keyboard_.Enabled() ? 4 : 0;
            }),
            0);
  // Read permission is given back so the file can be compared with what was written.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(ReadFile(path), kTwoEmulations);
}

// Switching an enabled emulator to a map that cannot be created: the old map
// is closed, the write error raised, and the emulator stays disabled (keys
// pass through) until it is enabled again with a usable map.
TEST_F(KeyboardEmulatorTest, AnUncreatableMapFileNameWhileEnabledDisables) {
  // Each pass starts enabled on the usable map, so both kinds of uncreatable name are tested from
  // the same state.
  const std::string good = WriteFile("keys.ini", kTwoEmulations);
  std::filesystem::create_directory(PathOf("folder.ini"));
  for (const std::string& uncreatable : {PathOf("missing-folder/AWKEYBRD.INI"), PathOf("folder.ini")}) {
    SCOPED_TRACE(uncreatable);
    keyboard_.SetMapFileName(good);
    keyboard_.SetProcessExtended(true);
    keyboard_.SetEnabled(true);
    ASSERT_EQ(Press(112).KeyMapped, 1);
    // While enabled, a new name reopens the map at once, so the failure is raised by the setter
    // itself. The name is stored even so.
    EXPECT_THROW(keyboard_.SetMapFileName(uncreatable), EIniWrite);
    EXPECT_FALSE(keyboard_.Enabled());
    EXPECT_EQ(keyboard_.KeyMap(), nullptr);
    EXPECT_EQ(keyboard_.MapFileName(), uncreatable);
    EXPECT_TRUE(keyboard_.MapNames().empty());
    EXPECT_EQ(keyboard_.EmulatorType(), "");
    const TKeyEmuResult f1 = Press(112);
    EXPECT_EQ(f1.KeyMapped, 0);
    EXPECT_EQ(f1.KeyCode, 112);
    EXPECT_EQ(ReadFile(good), kTwoEmulations);

    keyboard_.SetMapFileName(good);  // disabled: only stored
    EXPECT_FALSE(keyboard_.Enabled());
    keyboard_.SetEnabled(true);
    EXPECT_EQ(Press(112).KeyValue.View(), "\x1bOP");
    // Disabling here lets the next pass start exactly like the first.
    keyboard_.SetEnabled(false);
  }
}

// With no index, the map still opens, so Enabled stays true. Only reading the names fails, unlike
// the read failures above, which left the emulator disabled.
TEST_F(KeyboardEmulatorTest, EmptyIndexRaisesReadError) {
  keyboard_.SetMapFileName(WriteFile("noindex.ini", "[Defaults]\n_Entries=3\n"));
  EXPECT_THROW(keyboard_.SetEnabled(true), EIniRead);
  EXPECT_TRUE(keyboard_.Enabled());  // the map is open, it only names nothing
  EXPECT_TRUE(keyboard_.MapNames().empty());
}

TEST_F(KeyboardEmulatorTest, FormLoadingSwallowsErrorCodes) {
  // The stored settings in their stored order, as the main window's form has them.
  keyboard_.BeginLoading();
  keyboard_.SetMapFileName(PathOf("missing-folder/AWKEYBRD.INI"));
  // The write error is swallowed, and the emulator stays disabled after EndLoading.
  EXPECT_NO_THROW(keyboard_.SetEnabled(true));
  keyboard_.SetProcessAllKeys(false);
  keyboard_.SetProcessExtended(false);
  keyboard_.EndLoading();
  EXPECT_FALSE(keyboard_.Enabled());

  keyboard_.BeginLoading();
  keyboard_.SetMapFileName(WriteFile("keys.ini", kTwoEmulations));
  keyboard_.SetEnabled(true);
  // The record-not-found error is swallowed too, and the unknown name is kept.
  EXPECT_NO_THROW(keyboard_.SetEmulatorType("VT52"));
  keyboard_.EndLoading();
  EXPECT_TRUE(keyboard_.Enabled());
  EXPECT_EQ(keyboard_.EmulatorType(), "VT52");
}

// 'F1' is not a number, so the conversion error escapes even while loading. Loading swallows only
// the database's error codes.
TEST_F(KeyboardEmulatorTest, ConversionErrorIsRaisedEvenWhileLoading) {
  keyboard_.SetMapFileName(WriteFile("bad.ini", "[Index]\nX=#\nY=#\n[Defaults]\n_Entries=2\n[X]\nKey1=F1,14,x\n"));
  keyboard_.BeginLoading();
  try {
    keyboard_.SetEnabled(true);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'F1' is not a valid integer value");
  }
  keyboard_.EndLoading();
}

// Disabling drops the map, the names and the chosen emulation, so the hook goes back to clearing
// the record.
TEST_F(KeyboardEmulatorTest, DisablingClosesTheMap) {
  keyboard_.SetMapFileName(WriteFile("keys.ini", kTwoEmulations));
  keyboard_.SetEnabled(true);
  keyboard_.SetEnabled(false);
  EXPECT_FALSE(keyboard_.Enabled());
  EXPECT_EQ(keyboard_.KeyMap(), nullptr);
  EXPECT_TRUE(keyboard_.MapNames().empty());
  EXPECT_EQ(keyboard_.EmulatorType(), "");
  EXPECT_EQ(Press(112).Extended, 0);  // the hook zeroes again
  keyboard_.SetEmulatorType("ANSI");  // no map: stored, nothing loaded or raised
  EXPECT_EQ(keyboard_.EmulatorType(), "ANSI");
}

// A new name while enabled reopens at once and picks that file's first emulation.
TEST_F(KeyboardEmulatorTest, NewMapFileReopens) {
  keyboard_.SetMapFileName(WriteFile("keys.ini", kTwoEmulations));
  keyboard_.SetEnabled(true);
  keyboard_.SetMapFileName(WriteFile("other.ini", "[Index]\nWyse=#\nADM=#\n[Defaults]\n_Entries=2\n"));
  EXPECT_TRUE(keyboard_.Enabled());
  EXPECT_EQ(keyboard_.MapNames(), (Names{"Wyse", "ADM"}));
  EXPECT_EQ(keyboard_.EmulatorType(), "Wyse");
}

// The flags are copied into the open map. With ProcessAllKeys set and ProcessExtended clear, 'A'
// is mapped but the extended key 112 is not. Swapping the flags reverses this.
TEST_F(KeyboardEmulatorTest, ProcessFlagsReachTheOpenMap) {
  keyboard_.SetMapFileName(WriteFile("keys.ini", kTwoEmulations));
  keyboard_.SetProcessAllKeys(true);
  keyboard_.SetEnabled(true);
  EXPECT_TRUE(keyboard_.KeyMap()->ProcessAllKeys);
  EXPECT_EQ(Press('A').KeyValue.View(), "vt-a");
  EXPECT_EQ(Press(112).KeyMapped, 0);
  keyboard_.SetProcessExtended(true);
  keyboard_.SetProcessAllKeys(false);
  EXPECT_TRUE(keyboard_.ProcessExtended());
  EXPECT_FALSE(keyboard_.KeyMap()->ProcessAllKeys);
  EXPECT_EQ(Press('A').KeyMapped, 0);
  EXPECT_EQ(Press(112).KeyMapped, 1);
}

}  // namespace
}  // namespace vk
