/*
 * Answers a program's --help and --version and finds the data it ships. ProgramFolder resolves the
 * running file through /proc/self/exe, DataFolderBeside derives ../share/vomblik7 from that
 * folder, and ProgramDataFolder and ProgramDataFile chain the two; each gives an empty path at the
 * first step that fails. AnswerHelpOrVersion scans the arguments and hands the chosen text to
 * PrintProgramAnswer, whose result becomes the exit status.
 */
#include "platform/program_info.h"

#include <cstdio>
#include <system_error>

#include "platform/version.h"

namespace vk::platform {

namespace fs = std::filesystem;

std::string_view ProgramVersion() { return VK_PROJECT_VERSION; }

fs::path ProgramFolder() {
  std::error_code error;
  // The error_code overload reports a failure, such as no /proc, instead of throwing.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error || self.empty()) return {};
  return self.parent_path();
}

fs::path DataFolderBeside(const fs::path& programFolder) {
  if (programFolder.empty()) return {};
  // lexically_normal folds the '..' as text without touching the disk: /opt/app/bin gives
  // /opt/app/share/vomblik7.
  const fs::path folder = (programFolder / ".." / "share" / "vomblik7").lexically_normal();
  std::error_code error;
  return fs::is_directory(folder, error) ? folder : fs::path();
}

fs::path ProgramDataFolder() { return DataFolderBeside(ProgramFolder()); }

fs::path ProgramDataFile(std::string_view name) {
  const fs::path folder = ProgramDataFolder();
  if (folder.empty() || name.empty()) return {};
  const fs::path file = folder / fs::path(name);
  std::error_code error;
  // exists, not is_regular_file, so a folder of that name also counts.
  return fs::exists(file, error) ? file : fs::path();
}

std::string VersionText(std::string_view program) {
  std::string text;
  // The literals join at compile time, so VK_PROJECT_NAME must expand to a string literal.
  text.append(program).append(" (" VK_PROJECT_NAME ") ").append(ProgramVersion()).append("\n");
  const fs::path data = ProgramDataFolder();
  if (data.empty()) {
    text += "data: none found beside the program (../share/vomblik7)\n";
  } else {
    text += "data: " + data.string() + "\n";
  }
  return text;
}

int PrintProgramAnswer(std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // A full disk or a closed pipe shows only when the buffer goes out.
  const bool flushed = std::fflush(stdout) == 0;
  return written && flushed ? 0 : 1;
}

std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, std::string_view program,
                                       std::string_view help) {
  // Scanning stops at argc, at a null argv entry or at "--", so arguments after "--" are left to
  // the program's own option parsing.
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    // The first match wins: "--version --help" prints the version.
    if (arg == "--help" || arg == "-h") return PrintProgramAnswer(help);
    if (arg == "--version") return PrintProgramAnswer(VersionText(program));
  }
  return std::nullopt;
}

}  // namespace vk::platform
