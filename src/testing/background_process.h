#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dravik {

// A program started and left running, for tests that end it from outside at
// a moment of their choosing, or run several at once. Its standard streams
// go nowhere.
class BackgroundProcess {
public:
  // Throws std::runtime_error when the program cannot be started.
  BackgroundProcess(const std::filesystem::path& program, const std::vector<std::string>& args);
  ~BackgroundProcess();  // kills it if it still runs
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // Ends it at once, as a crash or SIGKILL would: nothing of its own runs after.
  void Kill();
  // True until it has ended.
  bool Running();
  // Its exit status once it has ended; -1 when it was killed.
  int Wait();

private:
#ifdef _WIN32
  void* process_ = nullptr;
#else
  int pid_ = -1;
#endif
  bool waited_ = false;
  int status_ = -1;
};

}  // namespace dravik
