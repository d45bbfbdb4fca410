#pragma once

#ifdef _WIN32

#include <filesystem>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace dravik {

// CreateProcessW of program with its command line, the handles of startup
// inherited. Wine now and then fails a start with ERROR_INTERNAL_ERROR (it
// cannot map the new process's shared memory) before the child has run any
// of its own code, so such a start is made again, a few times, after a short
// pause. Throws std::runtime_error with the system's error code when the
// program cannot be started.
PROCESS_INFORMATION StartProcess(const std::filesystem::path& program, std::wstring commandLine,
                                 STARTUPINFOW& startup);

}  // namespace dravik

#endif
