#include "testing/child_process.h"

#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <utility>

#include "formats/archive_file.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "testing/windows_start.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

extern char** environ;
#endif

namespace dravik {

namespace fs = std::filesystem;

namespace {

// Files rather than pipes: nothing to pump while the child runs, and no
// deadlock when it writes much to both streams.
class ChildFiles {
public:
  explicit ChildFiles(const fs::path& errorFile) : ownErr_(errorFile.empty()) {
    std::random_device device;
    const std::string stem = "dravik-child-" + std::to_string(device()) + std::to_string(device());
    const fs::path base = fs::temp_directory_path();
    in = base / (stem + ".in");
    out = base / (stem + ".out");
    err = ownErr_ ? base / (stem + ".err") : errorFile;
  }
  ~ChildFiles() {
    std::error_code ignored;
    fs::remove(in, ignored);
    fs::remove(out, ignored);
    if (ownErr_) fs::remove(err, ignored);
  }
  ChildFiles(const ChildFiles&) = delete;
  ChildFiles& operator=(const ChildFiles&) = delete;

  fs::path in, out, err;

private:
  bool ownErr_;
};

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + PathText(path));
}

// A file that cannot be opened reads as an empty string, so a stream that was closed or sent
// elsewhere gives empty text.
std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

#ifdef _WIN32

std::wstring Wide(const std::string& utf8) {
  // MultiByteToWideChar fails for a length of zero, so empty text is handled first.
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Quotes one argument so that CommandLineToArgvW gives it back unchanged.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  // An empty argument must still be quoted, as "", or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  // Backslashes are special only before a quote, so a run is held back until the next character is
  // known. Before a quote it is doubled and one more added: \" becomes \\\". Before anything else
  // it is written as it was.
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

HANDLE Inheritable(const fs::path& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // The input must already exist, while an output file is created or emptied. The handle is
  // inheritable, and the caller closes it.
  HANDLE h = CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + PathText(path));
  return h;
}

// A pipe whose reading end is already closed: every write to it fails.
HANDLE ClosedPipe() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE reader = nullptr, writer = nullptr;
  if (!CreatePipe(&reader, &writer, &inherit, 0)) throw std::runtime_error("cannot make a pipe");
  // The reading end is inheritable too, so it must be closed before the child starts; a copy in
  // the child would keep the pipe open.
  CloseHandle(reader);
  return writer;
}

void Spawn(const fs::path& program, const std::vector<std::string>& args, const ChildFiles& files,
           const ChildOptions& options, ChildResult& result) {
  std::wstring line = WindowsCommandLine(program, args);
  HANDLE in = Inheritable(files.in, false);
  HANDLE out = options.outputClosed ? ClosedPipe() : Inheritable(files.out, true);
  HANDLE err = options.errorClosed ? ClosedPipe() : Inheritable(files.err, true);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION info{};
  try {
    info = StartProcess(program, std::move(line), startup);
  } catch (...) {
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    throw;
  }
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  const DWORD wait =
      options.timeoutSeconds > 0 ? static_cast<DWORD>(options.timeoutSeconds * 1000) : INFINITE;
  if (WaitForSingleObject(info.hProcess, wait) == WAIT_TIMEOUT) {
    TerminateProcess(info.hProcess, 1);
    WaitForSingleObject(info.hProcess, INFINITE);
    result.timedOut = true;
  }
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  result.exitCode = result.timedOut ? -1 : static_cast<int>(code);
}

#else

// A pipe whose reading end is already closed: every write to it fails.
int ClosedPipe() {
  int ends[2];
  // O_CLOEXEC keeps these descriptors out of the child; the copy that dup2 makes there does not
  // carry the flag, so the stream itself stays open.
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  close(ends[0]);
  return ends[1];
}

void Spawn(const fs::path& program, const std::vector<std::string>& args, const ChildFiles& files,
           const ChildOptions& options, ChildResult& result) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, files.in.c_str(), O_RDONLY, 0);
  std::vector<int> ours;  // descriptors to close once the child has its copies
  auto give = [&](int target, bool closed, int descriptor, const fs::path& file) {
    if (closed) {
      descriptor = ClosedPipe();
      ours.push_back(descriptor);
    }
    if (descriptor >= 0)
      posix_spawn_file_actions_adddup2(&actions, descriptor, target);
    else
      posix_spawn_file_actions_addopen(&actions, target, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
  };
  give(1, options.outputClosed, -1, files.out);
  give(2, options.errorClosed, options.errorDescriptor, files.err);

  // A shell starts its commands with SIGPIPE's default action, whatever ours is.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  for (const int fd : ours) close(fd);
  if (failed)
    throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(failed));

  int status = 0;
  rusage usage{};
  if (options.timeoutSeconds > 0) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeoutSeconds);
    while (true) {
      const pid_t done = wait4(pid, &status, WNOHANG, &usage);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) throw std::runtime_error("cannot wait for the program");
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid, SIGKILL);
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
        result.timedOut = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  } else {
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.peakMemoryBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // in KiB on Linux
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  result.processorSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

#endif

}  // namespace

#ifdef _WIN32
// Joins the program and its arguments with single spaces, each quoted where needed: C:\my
// app\t.exe with the argument x gives "C:\my app\t.exe" x.
std::wstring WindowsCommandLine(const fs::path& program, const std::vector<std::string>& args) {
  std::wstring line;
  AppendQuoted(line, program.wstring());
  for (const std::string& a : args) {
    line += L' ';
    AppendQuoted(line, Wide(a));
  }
  return line;
}
#endif

ChildResult RunChild(const fs::path& program, const std::vector<std::string>& args,
                     const ChildOptions& options) {
  ChildFiles files(options.errorFile);
  WriteText(files.in, options.input);
  ChildResult result;
  const auto start = std::chrono::steady_clock::now();
  Spawn(program, args, files, options, result);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.out = ReadText(files.out);
  result.err = ReadText(files.err);
  return result;
}

ChildResult RunChild(const fs::path& program, const std::vector<std::string>& args,
                     const std::string& input) {
  ChildOptions options;
  options.input = input;
  return RunChild(program, args, options);
}

fs::path ThisProgramFolder() {
#ifdef _WIN32
  // This length holds the longest path Windows allows. The call returns the length without the
  // NUL, and the buffer is cut to that.
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  return fs::path(buffer).parent_path();
#else
  return fs::read_symlink("/proc/self/exe").parent_path();
#endif
}

fs::path Utf8Path(const std::string& utf8) {
#ifdef _WIN32
  // A path made from char would be read in the system's code page on Windows; char8_t marks the
  // bytes as UTF-8.
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
#else
  return fs::path(utf8);
#endif
}

}  // namespace dravik
