#pragma once

// What the tests of the real dravik-cli share: starting it, reading its
// lines, and an archive with a bit of everything.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "formats/archive_file.h"
#include "support/pff_builder.h"
#include "testing/child_process.h"

namespace dravik::test {

inline std::filesystem::path CliProgram() {
  return ThisProgramFolder() / Utf8Path(DRAVIK_CLI_FROM_TESTS);
}

inline std::string Utf8(const std::filesystem::path& path) { return PathText(path); }

// Whether the published schemas can be checked here: the Linux build
// requires Python's jsonschema; the Windows tests, under Wine or on Windows
// itself, may not reach one.
inline bool CanCheckReports() {
#ifdef DRAVIK_REPORT_CHECK
  return true;
#else
  return false;
#endif
}

// The schema check of docs/json/VERB.schema.json on a report: "holds\n" on
// standard output when it does, else the reasons (see check_report.py).
inline ChildResult CheckReport(const std::string& verb, const std::string& report) {
#ifdef DRAVIK_REPORT_CHECK
  return RunChild(Utf8Path(DRAVIK_PYTHON3), {DRAVIK_REPORT_CHECK, DRAVIK_JSON_SCHEMAS, verb},
                  report);
#else
  static_cast<void>(verb);
  static_cast<void>(report);
  return {};
#endif
}

// Every report the tool prints for --json in a test must hold to its verb's schema.
inline void ExpectReportHolds(const std::vector<std::string>& args, const ChildResult& r) {
  if (!CanCheckReports() || r.out.empty() || args.empty() ||
      std::find(args.begin(), args.end(), "--json") == args.end())
    return;
  const ChildResult check = CheckReport(args.front(), r.out);
  EXPECT_EQ(check.out, "holds\n") << "the report does not hold to docs/json/" << args.front()
                                  << ".schema.json:\n"
                                  << check.err << r.out.substr(0, 4000);
}

inline ChildResult RunCli(const std::vector<std::string>& args, const std::string& input = {}) {
  ChildResult r = RunChild(CliProgram(), args, input);
  ExpectReportHolds(args, r);
  return r;
}

inline ChildResult RunCli(const std::vector<std::string>& args, const ChildOptions& options) {
  ChildResult r = RunChild(CliProgram(), args, options);
  ExpectReportHolds(args, r);
  return r;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Directory order: ALPHA, BRAVO, NOTES.TXT, CHARLIE, delta, ECHO, FOXTROT.
// FOXTROT's types cannot be decoded, so no list shows it, but the game loads it.
class Cli : public ::testing::Test {
protected:
  void SetUp() override {
    builder.AddMission("ALPHA.BMS", "BMS", "First", 0x00, 0x01);   // Cooperative
    builder.AddMission("BRAVO.BMS", "BMS", "Second", 0x00, 0x03);  // Cooperative, Deathmatch
    builder.AddFile("NOTES.TXT", Bytes(200, 'n'));
    builder.AddMission("CHARLIE.BMS", "Qel", "Flags", 0x00, 0x10);  // Capture the Flag
    builder.AddMission("delta.bms", "bms", "Ball", 0x00, 0x08);     // Flagball
    builder.AddMission("ECHO.BMS", "Qel", "No type", 0x00, 0x00);
    builder.AddMission("FOXTROT.BMS", "BMS", "Undecodable", 0x01, 0x00);  // "F" digits
    original = builder.Build();
    path = dir.Write("missions.pff", original);
    archive = Utf8(path);
  }

  // The original with these files switched, by the header layout alone:
  // the magic written, the two mask bytes moved to the other place and zeroed behind.
  Bytes Switched(std::initializer_list<std::pair<std::size_t, bool>> files,
                 Bytes bytes = {}) const {
    if (bytes.empty()) bytes = original;
    for (const auto& [file, disable] : files) {
      const std::size_t d = builder.DataOffset(file);
      const char* magic = disable ? "Qel" : "BMS";
      const std::size_t from = d + (disable ? 122 : 126), to = d + (disable ? 126 : 122);
      const std::uint8_t m0 = bytes[from], m1 = bytes[from + 1];
      std::copy(magic, magic + 3, bytes.begin() + static_cast<std::ptrdiff_t>(d));
      bytes[from] = bytes[from + 1] = 0;
      bytes[to] = m0;
      bytes[to + 1] = m1;
    }
    return bytes;
  }
  Bytes Now() const { return ReadBytes(path); }
  std::string Preset(const std::string& name, const std::string& text) const {
    return Utf8(dir.Write(name, Bytes(text.begin(), text.end())));
  }

  TempDir dir;
  PffBuilder builder;
  Bytes original;
  std::filesystem::path path;
  std::string archive;
};

}  // namespace dravik::test
