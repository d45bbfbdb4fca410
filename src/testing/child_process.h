#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Runs a program as a user would from a shell, for the tests and benchmarks
// of the command-line tool: arguments in UTF-8, standard input from a text,
// standard output and error caught whole.
namespace dravik {

struct ChildResult {
  int exitCode = -1;  // -1 when the program did not end by itself
  std::string out;
  std::string err;
  double seconds = 0;  // from the start of the program to its end
  int signal = 0;      // POSIX: the signal that ended it, if one did
  bool timedOut = false;
  std::uint64_t peakMemoryBytes = 0;  // POSIX: its largest resident size; 0 where unknown
  double processorSeconds = 0;        // POSIX: its user and system time; 0 where unknown
};

struct ChildOptions {
  std::string input;  // standard input
  // Standard output, or error, is a pipe whose reading end is closed before
  // the program starts, as when the reader of a pipeline has gone; nothing
  // is caught from it.
  bool outputClosed = false;
  bool errorClosed = false;
  // POSIX: a descriptor to give the program as its standard error, in place
  // of a file that is caught; -1 for the file.
  int errorDescriptor = -1;
  // The file that catches standard error, when the caller wants to read it
  // while the program runs (it is left in place); a file of its own if empty.
  std::filesystem::path errorFile;
  // The program is killed when it has not ended after this long; 0 waits.
  double timeoutSeconds = 0;
};

// Throws std::runtime_error when the program cannot be started at all. The
// program starts with the default action for SIGPIPE, as from a shell.
ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const ChildOptions& options);
ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::string& input = {});

#ifdef _WIN32
// The program and its arguments (UTF-8) as one command line that
// CommandLineToArgvW splits back into exactly these.
std::wstring WindowsCommandLine(const std::filesystem::path& program,
                                const std::vector<std::string>& args);
#endif

// The folder of the running executable.
std::filesystem::path ThisProgramFolder();

// A path from UTF-8 text, on every system.
std::filesystem::path Utf8Path(const std::string& utf8);

}  // namespace dravik
