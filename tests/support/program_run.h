#pragma once
// Runs a built program as a child process (no shell: the arguments reach it
// as given) with its standard streams on files or a pipe, and ends it (by
// PID) if it is still running when the object goes away.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace vk::test {

class ProgramRun {
 public:
  // stdin from stdinPath (or /dev/null), stdout and stderr into files. The
  // program gets this process's environment with `extraEnv` ("NAME=value"
  // entries) in front, where they win.
  ProgramRun(const std::string& program, const std::vector<std::string>& args,
             const std::string& stdoutPath, const std::string& stderrPath,
             const std::string& stdinPath = "/dev/null", const std::vector<std::string>& extraEnv = {})
      : stdoutPath_(stdoutPath), stderrPath_(stderrPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Spawn(program, args, extraEnv, actions);
    posix_spawn_file_actions_destroy(&actions);
  }

  // stdout and stderr together, in the order written, through a pipe that
  // Wait and Output drain: the output is no file of the program's, so it
  // arrives whole even while the program's file writes are limited
  // (RLIMIT_FSIZE).
  struct Piped {};
  ProgramRun(const std::string& program, const std::vector<std::string>& args, Piped,
             const std::string& stdinPath = "/dev/null") {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    Spawn(program, args, {}, actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    pipe_ = fds[0];
    ::fcntl(pipe_, F_SETFL, O_NONBLOCK);
  }

  ~ProgramRun() {
    if (pid_ > 0 && !exit_) {
      ::kill(pid_, SIGKILL);
      int status;
      ::waitpid(pid_, &status, 0);
    }
    if (pipe_ >= 0) ::close(pipe_);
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
      DrainPipe();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return exit_;
  }
  std::string Stdout() const { return ReadFile(stdoutPath_); }
  std::string Stderr() const { return ReadFile(stderrPath_); }
  // What a Piped program wrote so far (all of it once it ended).
  const std::string& Output() {
    DrainPipe();
    return piped_;
  }

 private:
  void Spawn(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& extraEnv, const posix_spawn_file_actions_t& actions) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> extra = extraEnv;
    std::vector<char*> envp;
    for (auto& entry : extra) envp.push_back(entry.data());
    for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  bool Poll() {
    if (exit_) return true;
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return true;
  }
  // Takes what the pipe holds now; reads to its end once the program ended
  // (every writer is gone then).
  void DrainPipe() {
    if (pipe_ < 0) return;
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(pipe_, chunk, sizeof chunk);
      if (n > 0) {
        piped_.append(chunk, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return;  // empty for now (EAGAIN) or at its end
      }
    }
  }

  pid_t pid_ = -1;
  std::optional<int> exit_;
  std::string stdoutPath_, stderrPath_;
  int pipe_ = -1;
  std::string piped_;
};

}  // namespace vk::test
