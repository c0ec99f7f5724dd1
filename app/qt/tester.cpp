/*
 * RunTester checks the command line and the display, then starts the program in the order the
 * header lists, each step relying on the ones before it. It then runs the message loop and
 * destroys the main window before anything else. Every step's object is a local, so the rest are
 * destroyed in reverse order after the window.
 */
#include "app/qt/tester.h"

#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "app/operator_errors.h"
#include "app/qt/application.h"
#include "app/qt/dialogs.h"
#include "app/qt/main_window.h"
#include "app/qt/program_resources.h"
#include "app/sample_key_map.h"
#include "comport/port_chooser.h"
#include "comport/qt/dialog_port_chooser.h"
#include "dispatcher/dispatcher.h"
#include "errors/exception_display.h"
#include "errors/serial_layer.h"
#include "platform/program_info.h"
#include "platform/qt/qt_message_pump.h"

namespace vk::app::qt {

namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to the empty string counts as unset.
  return value != nullptr && *value != '\0';
}

// QT_QPA_PLATFORM also counts, since a platform such as offscreen needs neither of the other two
// variables.
bool DisplayAvailable() { return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM"); }

// Installs the port selection dialog as the port component's chooser while it
// lives.
class TInstalledChooser {
 public:
  // chooser_ is declared first, so it is fully constructed before it is installed here, and the
  // chooser installed before it is kept for the destructor.
  TInstalledChooser() : previous_(InstallPortChooser(&chooser_)) {}
  // The destructor body runs before chooser_ is destroyed, so the previous chooser is back in
  // place before this one goes away.
  ~TInstalledChooser() { InstallPortChooser(previous_); }
  TInstalledChooser(const TInstalledChooser&) = delete;
  TInstalledChooser& operator=(const TInstalledChooser&) = delete;

 private:
  TDialogPortChooser chooser_;
  IPortChooser* previous_;
};

}  // namespace

int RunTester(int argc, char** argv) {
  // The time is taken before anything else, so startup_ms also counts the argument checks and
  // every start-up step.
  const auto entered = std::chrono::steady_clock::now();
  static constexpr std::string_view kHelp =
      "usage: vomblik7 [--startup-benchmark]\n"
      "The bench terminal for the Zev3 unit: pick the unit's port (\"Com n\") in the window.\n"
      "  --startup-benchmark  show the window, print startup_ms=<n> and exit\n"
      "  --help, --version    this text; the version\n";
  if (auto status = platform::AnswerHelpOrVersion(argc, argv, "vomblik7", kHelp)) return *status;
  // The benchmark needs exactly one argument; once help and version are answered, any other
  // argument is a usage error.
  const bool startupBenchmark = argc == 2 && std::strcmp(argv[1], "--startup-benchmark") == 0;
  if (argc > 1 && !startupBenchmark) {
    std::fprintf(stderr, "usage: vomblik7 [--startup-benchmark]\n");
    return kUsageExit;
  }
  if (!DisplayAvailable()) {
    std::fprintf(stderr,
                 "vomblik7: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot be "
                 "shown.\nTalk to the unit on the console instead:\n"
                 "  portcat --port N --baud 9600 --databits 8 --parity none --stopbits 2\n"
                 "(bash scripts/run.sh does that by itself when there is no display).\n");
    return kNoDisplayExit;
  }

  // 1. The serial layer.
  std::optional<SerialLayerScope> serialLayer;
  try {
    // The optional lets a throwing constructor be caught here, while a scope that succeeded still
    // lives to the end of the function.
    serialLayer.emplace(DispatcherRegistrySteps());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vomblik7: %s\n", DisplayedMessage(error.what()).c_str());
    return kStartFailedExit;
  }

  // 2. The application object and its title.
  TApplication application(argc, argv);
  QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
  platform::QtMessagePump pump;
  TOperatorErrors errors(&ShowExceptionBox);
  TInstalledChooser chooser;

  // 3. The main window.
  const QByteArray sampleKeyMap = SampleKeyMap();
  // The map is installed before the window is made, so its components find a map on the first
  // start.
  InstallSampleKeyMap(std::string_view(sampleKeyMap.constData(), static_cast<std::size_t>(sampleKeyMap.size())));
  auto mainWindow = std::make_unique<TForm1>();
  mainWindow->show();
  if (startupBenchmark) {
    // A zero timer runs once the loop has started, after the show; repaint then paints
    // synchronously before the time is taken, and close ends the loop.
    QTimer::singleShot(0, mainWindow.get(), [&] {
      mainWindow->repaint();  // painted, children included
      const auto shown = std::chrono::steady_clock::now();
      std::printf("startup_ms=%lld\n", static_cast<long long>(
                                           std::chrono::duration_cast<std::chrono::milliseconds>(shown - entered)
                                               .count()));
      std::fflush(stdout);
      mainWindow->close();
    });
  }

  // 4. The message loop, until the main window closes.
  const int exitCode = pump.exec();
  mainWindow.reset();  // the components close the port and the capture
  return exitCode;
}

}  // namespace vk::app::qt
