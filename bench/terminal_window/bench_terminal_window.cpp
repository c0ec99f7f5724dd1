// bench_terminal_window: the terminal widget taking a device-style ANSI
// stream from a serial port as fast as it can, side by side with termreplay
// (the emulator and screen buffer alone) on the same bytes in the same run.
//
// A pseudo-terminal's master is the unit: a writer thread sends the corpus
// (and drains the replies), the port component and the engine run as in the
// program, and the widget (80 x 25 cells, navy, bold yellow Terminal font)
// is shown on Qt's offscreen platform. Measured:
//   widget_mbps       corpus MB / seconds from the first byte written until
//                     the last byte went through the emulator in the widget
//   core_mbps         corpus MB / seconds termreplay takes for the same file
//   ratio             widget_mbps / core_mbps
//   longest_stall_ms  the longest single event the GUI thread handled without
//                     returning to its event loop (painting, a received batch)
//   repaints          paint events of the widget
//   screens_equal     the widget's final page (text, colours, cursor) is
//                     termreplay's: no byte lost or reordered
//
// usage: bench_terminal_window [--megabytes N]   (default 16)

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "bench/terminal/terminal_corpus.h"
#include "comport/com_port.h"
#include "errors/serial_layer.h"
#include "platform/qt/qt_message_pump.h"
#include "platform/window.h"
#include "terminal/emulator.h"
#include "terminal/qt/terminal_widget.h"
#include "terminal/screen_text.h"
#include "tests/support/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times every event the application hands out from its event loop (nested
// deliveries count within the outer one).
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_++ != 0) {
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    const auto start = Clock::now();
    const bool handled = QApplication::notify(receiver, event);
    --depth_;
    if (measuring) longest = std::max(longest, Clock::now() - start);
    return handled;
  }
  bool measuring = false;
  Clock::duration longest{};

 private:
  int depth_ = 0;
};

// The emulator hook with a count of the bytes that went through it.
struct TCountingHook {
  vk::TApdCustomEmulator* emulator = nullptr;
  std::size_t bytes = 0;
  static void Hook(void* data, char ch, vk::TEmuCommand& command) {
    auto* self = static_cast<TCountingHook*>(data);
    ++self->bytes;
    vk::EmulatorHook(self->emulator, ch, command);
  }
};

// Writes the corpus to the master as fast as it is taken, reading (and
// dropping) what the terminal sends back meanwhile.
void WriteCorpus(int master, const std::string& corpus, std::atomic<bool>& done) {
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  std::size_t sent = 0;
  char sink[4096];
  while (sent < corpus.size()) {
    pollfd p{master, POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    if (p.revents & POLLIN) {
      while (::read(master, sink, sizeof sink) > 0) {
      }
    }
    if (p.revents & POLLOUT) {
      const ssize_t n = ::write(master, corpus.data() + sent, corpus.size() - sent);
      if (n > 0) sent += static_cast<std::size_t>(n);
    }
    if (p.revents & (POLLERR | POLLHUP)) break;
  }
  done = true;
}

std::string RowsAndState(const vk::TBuffer& buffer, const std::uint8_t* colors) {
  std::string text;
  for (const std::string& row : vk::ScreenRows(buffer)) text += row + "\n";
  text += "--colors\n";
  for (const std::string& row : vk::ScreenHexRows(buffer, colors)) text += row + "\n";
  return text + vk::StateLine(buffer) + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = 16;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--megabytes") == 0 && i + 1 < argc) {
      megabytes = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
    } else {
      std::fprintf(stderr, "usage: bench_terminal_window [--megabytes N]\n");
      return 2;
    }
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TimedApplication app(argc, argv);
  vk::SerialLayerScope layer(vk::DispatcherRegistrySteps());
  vk::platform::QtMessagePump pump;

  const std::string corpus = vk::bench::MixedAnsiCorpus(megabytes << 20);
  const double mb = static_cast<double>(corpus.size()) / (1 << 20);
  vk::test::TempDir dir;
  const std::string corpusFile = dir / "corpus.ans";
  std::ofstream(corpusFile, std::ios::binary).write(corpus.data(), static_cast<std::streamsize>(corpus.size()));

  // The reference: termreplay on the same file, 80 x 25 like the widget.
  QProcess replay;
  const auto replayStart = Clock::now();
  replay.start(QCoreApplication::applicationDirPath() + "/termreplay",
               {"--colors", QString::fromStdString(corpusFile)});
  if (!replay.waitForFinished(600000) || replay.exitCode() != 0) {
    std::fprintf(stderr, "bench_terminal_window: termreplay failed\n");
    return 1;
  }
  const double coreSeconds = std::chrono::duration<double>(Clock::now() - replayStart).count();
  const std::string reference = replay.readAllStandardOutput().toStdString();

  // The unit, the port and the terminal as the program sets them up.
  vk::test::PtyPort unit(3);
  vk::TApdComPort port;
  port.BeginLoading();
  port.SetComNumber(3);
  port.SetAutoOpen(false);
  port.EndLoading();
  vk::TApdEmulator emulator;
  emulator.BeginLoading();
  emulator.EndLoading();
  vk::qt::TerminalWidget widget;
  vk::TApdTerminal& term = widget.Terminal();
  term.BeginLoading();
  term.SetComPort(&port);
  term.SetIntegralSize(vk::isNone);
  term.SetEmulator(&emulator);
  term.SetColor(vk::clNavy);
  vk::TTerminalFont font;
  font.Height = -12;
  font.Bold = true;
  font.Color = vk::clYellow;
  term.SetFont(font);
  term.EndLoading();
  widget.resize(480, 300);
  widget.show();
  port.SetOpen(true);
  TCountingHook counter{&emulator, 0};
  const vk::platform::HWND window = term.Handle();
  vk::platform::SendMessage(window, vk::twSetEmuProc, 0, reinterpret_cast<vk::platform::LPARAM>(&TCountingHook::Hook));
  vk::platform::SendMessage(window, vk::twSetEmuData, 0, reinterpret_cast<vk::platform::LPARAM>(&counter));
  QCoreApplication::processEvents();

  const long repaintsBefore = widget.Repaints();
  std::atomic<bool> written{false};
  app.measuring = true;
  const auto start = Clock::now();
  std::thread writer(WriteCorpus, unit.pty().master(), std::cref(corpus), std::ref(written));
  auto finish = start;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (counter.bytes >= corpus.size()) {
      finish = Clock::now();
      app.quit();
    } else if (Clock::now() - start > std::chrono::minutes(10)) {
      app.quit();  // a hang guard: the screens will differ
    }
  });
  watch.start(1);
  app.exec();
  app.measuring = false;
  writer.join();
  const bool complete = counter.bytes == corpus.size();
  if (!complete) finish = Clock::now();
  QCoreApplication::processEvents();

  const vk::TBuffer& buffer = widget.Window()->Buffer;
  const std::string shown = RowsAndState(buffer, buffer.TrueColors);
  const bool equal = complete && shown == reference;
  if (!equal) {
    std::ofstream(dir / "widget.txt") << shown;
    std::fprintf(stderr, "bench_terminal_window: %zu of %zu bytes reached the screen; the pages %s\n",
                 counter.bytes, corpus.size(), shown == reference ? "agree" : "differ");
  }
  port.SetOpen(false);

  const double widgetSeconds = std::chrono::duration<double>(finish - start).count();
  const double widgetMbps = mb / widgetSeconds;
  const double coreMbps = mb / coreSeconds;
  std::printf("corpus=%zu bytes\n", corpus.size());
  std::printf("widget_mbps=%.1f core_mbps=%.1f ratio=%.2f longest_stall_ms=%.1f repaints=%ld screens_equal=%s\n",
              widgetMbps, coreMbps, widgetMbps / coreMbps,
              std::chrono::duration<double, std::milli>(app.longest).count(), widget.Repaints() - repaintsBefore,
              equal ? "yes" : "no");
  return equal ? 0 : 1;
}
