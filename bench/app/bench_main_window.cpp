// bench_main_window: the tester program's start-up and what its window costs
// while it waits, each side by side with its reference in one run.
//
//   startup  `vomblik7 --startup-benchmark` (process start to the main window
//            shown and painted, the 50-port probe included), R rounds each on
//            a private ports folder with none of the 50 ports present and with
//            COM1..COM10 present (pseudo-terminals); medians and the ratio.
//   idle     the main window with "Com 1" open on a pseudo-terminal, the
//            event loop running for S seconds: CPU of this process (all its
//            threads) as a share of one core; reference: the same window for
//            the same time with the port closed.
//
// usage: bench_main_window [--rounds R] [--seconds S]   (default 15, 10)
// Runs on Qt's offscreen platform unless a platform is chosen.

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/qt/main_window.h"
#include "dispatcher/dispatcher.h"
#include "errors/exception_display.h"
#include "errors/serial_layer.h"
#include "platform/qt/qt_message_pump.h"
#include "tests/support/cpu_meter.h"
#include "tests/support/pty_pair.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One start of the program on `portsDir`: its startup_ms, or a negative
// number when it did not report one.
double StartOnce(const std::string& portsDir, const std::string& configDir) {
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VOMBLIK7_PORTS_DIR", QString::fromStdString(portsDir));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(configDir));
  if (!env.contains("QT_QPA_PLATFORM")) env.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(env);
  program.start(QString::fromLatin1(VK_BIN_DIR "/vomblik7"), {"--startup-benchmark"});
  if (!program.waitForFinished(60000)) {
    program.kill();
    program.waitForFinished();
    return -1;
  }
  const QByteArray out = program.readAllStandardOutput();
  const int at = out.indexOf("startup_ms=");
  return at < 0 ? -1 : out.mid(at + 11).trimmed().toDouble();
}

// Medians of `rounds` starts with no port present and with COM1..COM10
// present, the two runs interleaved so the machine's load hits both alike.
bool Startup(int rounds) {
  vk::test::TempDir absent, present, config;
  std::vector<std::unique_ptr<vk::test::PtyPair>> devices;
  for (int n = 1; n <= 10; ++n) {
    devices.push_back(std::make_unique<vk::test::PtyPair>());
    std::filesystem::create_symlink(devices.back()->slavePath(), present / ("COM" + std::to_string(n)));
  }
  std::vector<double> none, ten;
  for (int round = 0; round < rounds; ++round) {
    const double a = StartOnce(absent.path(), config.path());
    const double b = StartOnce(present.path(), config.path());
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "bench_main_window: vomblik7 gave no startup_ms\n");
      return false;
    }
    none.push_back(a);
    ten.push_back(b);
  }
  const double medianNone = Median(none), medianTen = Median(ten);
  std::printf("startup_ms (50 absent)   median %.0f, min %.0f, max %.0f over %d starts\n", medianNone,
              *std::min_element(none.begin(), none.end()), *std::max_element(none.begin(), none.end()), rounds);
  std::printf("startup_ms (10 present)  median %.0f, min %.0f, max %.0f over %d starts\n", medianTen,
              *std::min_element(ten.begin(), ten.end()), *std::max_element(ten.begin(), ten.end()), rounds);
  std::printf("startup ratio present/absent %.2f\n", medianNone > 0 ? medianTen / medianNone : 0);
  return true;
}

// CPU share of one core while the event loop runs for `seconds`.
double CpuWhileRunning(int seconds) {
  QElapsedTimer wall;
  wall.start();
  const double cpu0 = vk::test::ProcessCpuSeconds();
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  return (vk::test::ProcessCpuSeconds() - cpu0) / (static_cast<double>(wall.elapsed()) / 1000.0);
}

bool Idle(int seconds) {
  vk::test::PtyPort unit(1);
  vk::app::qt::TForm1 window;
  window.show();
  QCoreApplication::processEvents();
  const double closed = CpuWhileRunning(seconds);
  window.ComboBox1->setEditText("Com 1");
  window.Form().ComboBox1Change();
  if (!window.Form().ApdComPort1.Open()) {
    std::fprintf(stderr, "bench_main_window: the port did not open\n");
    return false;
  }
  const double open = CpuWhileRunning(seconds);
  std::printf("idle cpu, port open       %.3f %% of one core over %d s\n", open * 100, seconds);
  std::printf("idle cpu, port closed     %.3f %% of one core over %d s (reference)\n", closed * 100, seconds);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15, seconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  vk::test::TempDir config;
  vk::test::ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
  vk::SerialLayerScope layer(vk::DispatcherRegistrySteps());
  QApplication application(argc, argv);
  QCoreApplication::setApplicationName(QString::fromLatin1(vk::kApplicationTitle));
  vk::platform::QtMessagePump pump;
  if (!Startup(rounds)) return 1;
  return Idle(seconds) ? 0 : 1;
}
