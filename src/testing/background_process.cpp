#include "testing/background_process.h"

#include <stdexcept>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "testing/windows_start.h"
#else
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include "testing/child_process.h"

namespace dravik {

#ifdef _WIN32

BackgroundProcess::BackgroundProcess(const std::filesystem::path& program,
                                     const std::vector<std::string>& args) {
  std::wstring line = WindowsCommandLine(program, args);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
  PROCESS_INFORMATION info{};
  try {
    info = StartProcess(program, std::move(line), startup);
  } catch (...) {
    CloseHandle(nul);
    throw;
  }
  CloseHandle(nul);
  CloseHandle(info.hThread);
  process_ = info.hProcess;
}

BackgroundProcess::~BackgroundProcess() {
  if (!waited_) {
    Kill();
    Wait();
  }
  if (process_) CloseHandle(static_cast<HANDLE>(process_));
}

void BackgroundProcess::Kill() {
  // The exit code 137 is the mark by which Wait recognises a killed program and returns -1.
  if (!waited_) TerminateProcess(static_cast<HANDLE>(process_), 137);
}

bool BackgroundProcess::Running() {
  // A timeout of zero makes this a poll. It leaves waited_ alone, since the open handle still
  // gives Wait the exit code later.
  return !waited_ && WaitForSingleObject(static_cast<HANDLE>(process_), 0) == WAIT_TIMEOUT;
}

int BackgroundProcess::Wait() {
  if (waited_) return status_;
  WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(static_cast<HANDLE>(process_), &code);
  waited_ = true;
  status_ = code == 137 ? -1 : static_cast<int>(code);
  return status_;
}

#else

BackgroundProcess::BackgroundProcess(const std::filesystem::path& program,
                                     const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed)
    throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(failed));
  pid_ = pid;
}

BackgroundProcess::~BackgroundProcess() {
  if (!waited_) {
    Kill();
    Wait();
  }
}

void BackgroundProcess::Kill() {
  if (!waited_) ::kill(pid_, SIGKILL);
}

bool BackgroundProcess::Running() {
  if (waited_) return false;
  int status = 0;
  // A successful waitpid uses up the child's status and frees its id for reuse. The result must
  // therefore be stored here, or a later Wait would have nothing to collect and Kill could signal
  // another process.
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done != pid_) return true;
  waited_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}

int BackgroundProcess::Wait() {
  if (waited_) return status_;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {}
  waited_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return status_;
}

#endif

}  // namespace dravik
