#pragma once
// What every program says about itself, and where it finds what it ships.
//
// The version is the project's, set once in the build. The data a program
// ships (the sample key map, the sample plan, the string tables) lies in
// share/vomblik7 beside the program's bin folder: installed, that is
// <prefix>/share/vomblik7 for <prefix>/bin/<program>; the build tree has the
// same shape (<build>/bin, <build>/share/vomblik7). The program's own file is
// found through /proc/self/exe (symbolic links resolved), so a tree works
// wherever it is put and a program started through a link finds the tree it
// really lies in. Programs never write there.
//
// --help and --version, for a program's main(), in one call:
//
//   int main(int argc, char** argv) {
//     if (auto status = vk::platform::AnswerHelpOrVersion(argc, argv, "vomblik7-batch", kHelp)) return *status;
//     ...
//
// Call it before anything that needs a display, a port or a file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vk::platform {

// The project's version, e.g. "0.1".
std::string_view ProgramVersion();

// The folder holding the running program's file; empty when it cannot be told.
std::filesystem::path ProgramFolder();

// <programFolder>/../share/vomblik7 (normalised) when that is a folder, else empty.
std::filesystem::path DataFolderBeside(const std::filesystem::path& programFolder);

// The running program's data folder (DataFolderBeside(ProgramFolder())).
std::filesystem::path ProgramDataFolder();

// The shipped file `name` when it exists in the data folder, else empty.
std::filesystem::path ProgramDataFile(std::string_view name);

// The --version text: "<program> (Vomblik7) <version>", then a line naming the
// data folder, or saying that none was found next to the program.
std::string VersionText(std::string_view program);

// When an argument before a lone "--" is "--help", "-h" or "--version", writes
// `help` (or the version text) to standard output and gives the exit status:
// 0, or 1 when standard output could not be written. Otherwise nothing: the
// program goes on to parse its options.
std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, std::string_view program,
                                       std::string_view help);

// Writes `text` to standard output and flushes it; the exit status for an
// answer to --help or --version (0 written, 1 not).
int PrintProgramAnswer(std::string_view text);

}  // namespace vk::platform
