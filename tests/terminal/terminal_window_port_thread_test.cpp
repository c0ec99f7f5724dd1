// The terminal window on a real port: a pseudo-terminal whose master side is
// the unit, a dispatcher with its threads, and the window bound to it as the
// terminal component binds it. Received bytes, typed and mapped keys, half
// duplex, scrollback holding data in the dispatcher, replies to the unit.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/emulator.h"
#include "tests/support/engine_port.h"
#include "tests/terminal/terminal_window_fixture.h"

namespace vk::test {
namespace {

using namespace platform;
using vk::test::PumpUntil;
using vk::test::PtyPort;

// A keyboard hook that maps F1 to ESC O P (a function key) and Page Down to
// nothing, and types "<a>" for the A key.
void TestKeyHook(void*, std::uint16_t key, TKeyEmuResult& result) {
  std::memset(&result, 0, sizeof result);
  result.KeyCode = key;
  result.Extended = (key >= VK_PRIOR && key <= VK_DOWN) || (key >= VK_F1 && key <= VK_F12);
  if (key == VK_F1) {
    result.KeyMapped = 1;
    result.KeyValue.Assign("\x1bOP");
  } else if (key == 'A') {
    result.KeyMapped = 1;
    result.KeyValue.Assign("<a>");
  }
}

class TerminalPortTest : public TerminalWindowTest {
 protected:
  void SetUp() override {
    Create();
    ASSERT_EQ(dispatcher_.OpenPort(port_.deviceName().c_str(), 9600, true, true, 4096, 4096, 2, 8, 0), 0);
    dispatcher_.UpdateHandlerFlags(fuEnablePort);
    emulator_.BeginLoading();
    emulator_.EndLoading();
    Send(twSetEmuProc, 0, reinterpret_cast<LPARAM>(&EmulatorHook));
    Send(twSetEmuData, 0, reinterpret_cast<LPARAM>(static_cast<TApdCustomEmulator*>(&emulator_)));
    ASSERT_EQ(Send(twSetDispatcher, static_cast<WPARAM>(dispatcher_.RegistryIndex())), 0);
    ASSERT_EQ(term->Dispatcher, &dispatcher_);
    Send(twStart);
    ASSERT_TRUE(term->Registered);
  }
  void TearDown() override {
    Send(twReleaseDispatcher);
    dispatcher_.ClosePort();
  }
  bool ScreenShows(const std::string& text) {
    return PumpUntil([&] {
      for (int row = 0; row < term->Buffer.Rows; ++row)
        if (Row(row).find(text) != std::string::npos) return true;
      return false;
    });
  }
  // What the unit received, as soon as `n` bytes are there.
  std::string UnitReads(std::size_t n) { return port_.pty().ReadExactly(n); }

  PtyPort port_;
  TApdWin32Dispatcher dispatcher_{nullptr};
  TApdEmulator emulator_;
};

TEST_F(TerminalPortTest, ReceivedBytesReachTheScreenOneUpdatePerBatch) {
  ASSERT_TRUE(port_.pty().Write("\x1b[1;33mhello\x1b[0m world\r\n"));
  ASSERT_TRUE(ScreenShows("hello world"));
  EXPECT_EQ(term->Buffer.Colors[0] & 0x0F, 11) << "bold yellow";
  EXPECT_EQ(dispatcher_.InputUsed(), 0u) << "everything announced was taken";
  Pump();
  EXPECT_LE(ReportsOf(twStatus).size(), std::string("hello world").size())
      << "one status report per batch, not per byte";
}

TEST_F(TerminalPortTest, TypedCharactersGoOutAsOneByteEach) {
  Send(WM_CHAR, 'T');
  Send(WM_CHAR, 0xE1);
  EXPECT_EQ(UnitReads(2), "T\xE1");
  EXPECT_EQ(Row(0).substr(0, 2), "  ") << "no echo in full duplex";
}

TEST_F(TerminalPortTest, HalfDuplexEchoesWhatIsSent) {
  Send(twSetHalfDuplex, 1);
  Send(WM_CHAR, 'o');
  Send(WM_CHAR, 'k');
  EXPECT_EQ(UnitReads(2), "ok");
  EXPECT_EQ(Row(0).substr(0, 2), "ok");
}

TEST_F(TerminalPortTest, MappedFunctionKeyGoesOutAtKeyDownUnmappedCursorKeySendsNothing) {
  Send(twSetKeyEmuProc, 0, reinterpret_cast<LPARAM>(&TestKeyHook));
  Send(twSetKeyEmuData, 0, reinterpret_cast<LPARAM>(this));
  host.keyState[VK_SHIFT] = kKeyDown;
  Send(WM_KEYDOWN, VK_F1);
  EXPECT_EQ(term->KeyResult.KeyCode, VK_F1);
  EXPECT_EQ(UnitReads(3), "\x1bOP");
  Send(WM_KEYDOWN, VK_DOWN);  // extended, not mapped: nothing
  Send(WM_KEYDOWN, 'B');      // not mapped: its character goes out
  Send(WM_CHAR, 'b');
  Send(WM_KEYDOWN, 'A');      // mapped, not extended: the value replaces the character
  Send(WM_CHAR, 'a');
  EXPECT_EQ(UnitReads(4), "b<a>");
}

TEST_F(TerminalPortTest, MappedKeyInHalfDuplexIsEchoedCharacterByCharacter) {
  Send(twSetKeyEmuProc, 0, reinterpret_cast<LPARAM>(&TestKeyHook));
  Send(twSetKeyEmuData, 0, reinterpret_cast<LPARAM>(this));
  Send(twSetHalfDuplex, 1);
  Send(WM_KEYDOWN, 'A');
  Send(WM_CHAR, 'a');
  EXPECT_EQ(UnitReads(3), "<a>");
  EXPECT_EQ(Row(0).substr(0, 3), "<a>");
}

TEST_F(TerminalPortTest, ScrollbackLeavesDataInTheDispatcherAndReleasesItOnLeaving) {
  Send(twToggleScrollback);
  ASSERT_TRUE(port_.pty().Write("waiting text"));
  ASSERT_TRUE(PumpUntil([&] { return term->DataPending; }));
  EXPECT_EQ(dispatcher_.InputUsed(), 12u);
  EXPECT_EQ(Row(0).find("waiting"), std::string::npos);
  Send(twToggleScrollback);
  EXPECT_FALSE(term->DataPending);
  ASSERT_TRUE(ScreenShows("waiting text"));
  EXPECT_EQ(dispatcher_.InputUsed(), 0u);
}

TEST_F(TerminalPortTest, LeavingScrollbackPullsAFullRingAtOnce) {
  Send(twToggleScrollback);
  std::string text;
  while (text.size() < 9000) text += "0123456789abcdef";
  ASSERT_TRUE(port_.pty().Write(text));
  ASSERT_TRUE(PumpUntil([&] { return dispatcher_.InputUsed() == kInputBufferSize; }));
  Send(twToggleScrollback);
  ASSERT_TRUE(PumpUntil([&] { return dispatcher_.InputUsed() < kInputBufferSize; }));
  // The rest comes with the notifications that the freed room lets through.
  ASSERT_TRUE(PumpUntil([&] {
    return dispatcher_.InputUsed() == 0 && term->Buffer.CursorCol == text.size() % 80;
  }));
}

TEST_F(TerminalPortTest, RepliesGoToTheUnitThroughTheDispatcher) {
  ASSERT_TRUE(port_.pty().Write("ab\x1b[6n"));
  ASSERT_TRUE(ScreenShows("ab"));
  EXPECT_EQ(UnitReads(6), "\x1b[1;3R");
}

TEST_F(TerminalPortTest, StopAndReleaseEndTheNotifications) {
  Send(twStop);
  EXPECT_FALSE(term->Registered);
  ASSERT_TRUE(port_.pty().Write("unseen"));
  ASSERT_TRUE(PumpUntil([&] { return dispatcher_.InputUsed() == 6; }));
  ProcessPendingMessages();
  EXPECT_EQ(Row(0).find("unseen"), std::string::npos);
  Send(twReleaseDispatcher);
  EXPECT_EQ(term->Dispatcher, nullptr);
  EXPECT_EQ(term->Buffer.Dispatcher, nullptr);
}

}  // namespace
}  // namespace vk::test
