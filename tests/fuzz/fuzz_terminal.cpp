// Fuzzes the screen buffer with what the serial line may carry: every byte
// goes through the emulator of a dialect and the buffer, at buffer and window
// sizes chosen by the input. The fuzz build checks the buffer's fields after
// every command (the buffer does it itself, see VK_CHECK_INVARIANTS); here
// every invariant, the whole grid included, is checked after each of the
// window's own operations and once at the end of the input.
//
// Input layout: 9 header bytes, then the data.
//   [0] mode: 0 no emulator, 1 ANSI, 2 VT52, 3 VT100, 4 ANSI-BBS, 5 raw
//       command records (the data is read as 8-byte records carried out
//       directly, with any code and any parameters, plus a few window
//       operations), others wrap around
//   [1]      columns: 1 + value % 133 (values 200-255 pick 80, 133 or 1)
//   [2]      page rows: 1 + value % 64
//   [3], [4] extra buffer rows: with [3] below 128 a few (0-31, from [4]),
//            so that a few hundred bytes reach the end of the buffer and the
//            grids' re-centring; otherwise 0 up to the 65535-cell limit
//            (both ends included), from the low 15 bits
//   [5]      visible rows (0: a window of no height), [6] visible columns
//   [7]      flags: 1 focus, 2 capture (into a file in memory), 4 history browsing,
//            8 blink hidden phase, 16 no bound port
//   [8]      bytes per display update: 1 + value * 16

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "terminal/buffer.h"
#include "terminal/buffer_setup.h"
#include "terminal/emulator.h"

namespace {

class TFuzzSink final : public vk::TReplySink {
 public:
  int PutBlock(const char*, std::size_t length) override {
    // Every reply the buffer makes is short: a position report or an identification.
    if (length == 0 || length > 10) Fail("reply of an impossible length");
    return 0;
  }
  static void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_terminal: %s\n", what);
    std::abort();
  }
};

// The capture takes only regular files: one in memory, emptied by each
// input's capture as it opens it through /proc, so the run leaves nothing behind.
const std::string& CaptureFile() {
  static const std::string path = [] {
    const int fd = ::memfd_create("fuzz_terminal.cap", MFD_CLOEXEC);
    if (fd < 0) TFuzzSink::Fail("no file for the capture");
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void Check(const vk::TBuffer& buffer) {
  const std::string broken = buffer.CheckInvariants();
  if (!broken.empty()) TFuzzSink::Fail(broken.c_str());
}

// Raw mode: the record the hook hands over for the next character.
vk::TEmuCommand gPending{};

void RawHook(void*, char, vk::TEmuCommand& command) { command = gPending; }

constexpr std::size_t kRecordSize = 8;
// Raw codes that stand for the window's own calls on the buffer.
constexpr std::uint8_t kOpClearAll = 240;
constexpr std::uint8_t kOpAllocate = 241;
constexpr std::uint8_t kOpCharSize = 242;
constexpr std::uint8_t kOpScrollback = 243;
constexpr std::uint8_t kOpLineFeed = 244;

void RunRaw(vk::TBuffer& buffer, const std::uint8_t* data, std::size_t size, std::size_t batch) {
  buffer.EmuProc = &RawHook;
  buffer.EmuData = &gPending;
  std::size_t sinceUpdate = 0;
  for (std::size_t at = 0; at + kRecordSize <= size; at += kRecordSize) {
    const std::uint8_t* r = data + at;
    switch (r[0]) {
      case kOpClearAll:
        buffer.ClearAll();
        break;
      case kOpAllocate:  // may be refused; the buffer must stay sound either way
        buffer.Allocate(static_cast<std::uint16_t>(r[1] << 8 | r[2]), r[3], r[4]);
        break;
      case kOpCharSize:
        buffer.ClientHeight = static_cast<std::uint16_t>(r[1] << 8 | r[2]);
        buffer.ClientWidth = static_cast<std::uint16_t>(r[3] << 8 | r[4]);
        buffer.SetCharSize(r[5], r[6]);
        break;
      case kOpScrollback:
        buffer.SetScrollbackFlag(!buffer.ScrollbackOn);
        break;
      case kOpLineFeed:
        buffer.LineFeed();
        break;
      default:
        gPending.Cmd = r[0];
        gPending.X = r[1];
        gPending.Y = r[2];
        gPending.Ch = static_cast<char>(r[3]);
        gPending.FgColor = r[4] & 0x1F;  // now and then 16 or more
        gPending.BgColor = r[5] & 0x1F;
        gPending.Attr = r[6];
        gPending.EmuType = r[7] & 0x07;
        gPending.Str[0] = r[7];
        std::memset(gPending.Str + 1, r[3], sizeof gPending.Str - 1);
        buffer.ProcessChar(gPending.Ch);
        break;
    }
    if (r[0] >= kOpClearAll && r[0] <= kOpLineFeed) Check(buffer);
    if (++sinceUpdate >= batch) {
      buffer.UpdateDisplay();
      sinceUpdate = 0;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 9;
  if (size < kHeader) return 0;
  const std::uint8_t mode = data[0] % 6;
  std::uint16_t columns = static_cast<std::uint16_t>(1 + data[1] % 133);
  if (data[1] >= 200) columns = data[1] < 220 ? 80 : data[1] < 240 ? 133 : 1;
  const std::uint32_t maxRows = vk::TBuffer::kMaxCells / columns;
  const auto page = static_cast<std::uint16_t>(std::min<std::uint32_t>(1 + data[2] % 64, maxRows));
  const std::uint32_t spare = maxRows - page;
  const std::uint32_t extra = data[3] < 128 ? std::min<std::uint32_t>(data[4] % 32, spare)
                                            : ((data[3] & 0x7Fu) << 8 | data[4]) * spare / 0x7FFF;
  const auto rows = static_cast<std::uint16_t>(page + extra);
  const std::uint8_t flags = data[7];
  const std::size_t batch = 1 + std::size_t{data[8]} * 16;

  // One buffer for the whole run, reset to its freshly made state for every
  // input: making one clears and maps up to half a megabyte of grids anew.
  static vk::TNullBufferWindow window;
  static TFuzzSink sink;
  static vk::TBuffer& buffer = *new vk::TBuffer(&window);
  if (buffer.Reset(columns, rows, page) != 0) TFuzzSink::Fail("a valid size refused");
  vk::TApdEmulator emulator;
  emulator.BeginLoading();
  if (mode < 5) emulator.SetEmulatorType(static_cast<vk::TEmulatorType>(mode));
  emulator.EndLoading();
  vk::SetUpTerminal(buffer, *vk::TTerminalSetup::OfCells(data[6] % 140, data[5] % 80,
                                                        mode != 0 && mode != 5 ? &emulator : nullptr));
  buffer.HasFocus = flags & 1;
  if ((flags & 2) && buffer.SwitchCapture(true, false, CaptureFile()) != 0) TFuzzSink::Fail("capture refused");
  buffer.SetScrollbackFlag(flags & 4);
  buffer.BlinkHidden = flags & 8;
  buffer.Dispatcher = flags & 16 ? nullptr : &sink;

  data += kHeader;
  size -= kHeader;
  if (mode == 5) {
    RunRaw(buffer, data, size, batch);
  } else {
    for (std::size_t i = 0; i < size; ++i) {
      buffer.ProcessChar(static_cast<char>(data[i]));
      if ((i + 1) % batch == 0) buffer.UpdateDisplay();
    }
    buffer.UpdateDisplay();
  }
  Check(buffer);
  // What destroying the buffer did: the capture closes within this input.
  buffer.SwitchCapture(false, false, {});
  buffer.EmuProc = nullptr;  // the emulator ends here
  buffer.EmuData = nullptr;
  return 0;
}
