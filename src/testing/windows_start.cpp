#include "testing/windows_start.h"

#ifdef _WIN32

#include <stdexcept>

#include "formats/archive_file.h"

namespace dravik {

namespace {
constexpr int kAttempts = 5;
constexpr DWORD kPauseMs = 50;
}  // namespace

PROCESS_INFORMATION StartProcess(const std::filesystem::path& program, std::wstring commandLine,
                                 STARTUPINFOW& startup) {
  DWORD error = 0;
  for (int attempt = 1;; ++attempt) {
    // CreateProcessW may write into the command line, so each attempt has its own copy.
    std::wstring line = commandLine;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &info))
      return info;
    error = GetLastError();  // before any other call can change it
    if (error != ERROR_INTERNAL_ERROR || attempt == kAttempts) break;
    Sleep(kPauseMs);
  }
  throw std::runtime_error("cannot start " + PathText(program) + " (error " +
                           std::to_string(error) + ")");
}

}  // namespace dravik

#endif
