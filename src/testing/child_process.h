#pragma once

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
};

// Throws std::runtime_error when the program cannot be started at all.
ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::string& input = {});

// The folder of the running executable.
std::filesystem::path ThisProgramFolder();

// A path from UTF-8 text, on every system.
std::filesystem::path Utf8Path(const std::string& utf8);

}  // namespace dravik
