#pragma once
// Runs a built program as a child process with its standard streams on files,
// and ends it (by PID) if it is still running when the object goes away.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vk::test {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ProgramRun {
 public:
  // stdin from stdinPath (or /dev/null), stdout and stderr into files.
  ProgramRun(const std::string& program, const std::vector<std::string>& args,
             const std::string& stdoutPath, const std::string& stderrPath,
             const std::string& stdinPath = "/dev/null")
      : stdoutPath_(stdoutPath), stderrPath_(stderrPath) {
    std::vector<char*> argv;
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ProgramRun() {
    if (pid_ > 0 && !exit_) {
      ::kill(pid_, SIGKILL);
      int status;
      ::waitpid(pid_, &status, 0);
    }
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void Signal(int sig) {
    if (pid_ > 0 && !exit_) ::kill(pid_, sig);
  }
  bool Running() {
    Poll();
    return pid_ > 0 && !exit_;
  }
  // The exit status once the program ended within `limit` (a hang guard);
  // nothing when it is still running (it is then killed by the destructor)
  // or ended by a signal (-signal).
  std::optional<int> Wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!Poll() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return exit_;
  }
  std::string Stdout() const { return ReadFile(stdoutPath_); }
  std::string Stderr() const { return ReadFile(stderrPath_); }

 private:
  bool Poll() {
    if (exit_) return true;
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return true;
  }

  pid_t pid_ = -1;
  std::optional<int> exit_;
  std::string stdoutPath_, stderrPath_;
};

}  // namespace vk::test
