// dravik-cli: lists and switches the missions of a PFF archive without a
// window, for hosts that run dedicated servers from scripts.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "formats/mission_header.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#endif

namespace {

using dravik::cli::Command;
using dravik::cli::StateChoice;
using dravik::cli::Verb;

// The arguments as UTF-8. On Windows the narrow argv is in the ANSI code
// page and loses what it cannot hold, so take the wide command line instead.
std::vector<std::string> Arguments(int argc, char** argv) {
#ifdef _WIN32
  static_cast<void>(argc);
  static_cast<void>(argv);
  std::vector<std::string> out;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return out;
  for (int i = 0; i < count; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), size, nullptr, nullptr);
    out.push_back(std::move(arg));
  }
  LocalFree(wide);
  return out;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

#ifdef _WIN32
UINT consoleCodePage = 0;
void RestoreConsole() {
  std::cout.flush();  // what is still buffered is UTF-8 too
  std::cerr.flush();
  SetConsoleOutputCP(consoleCodePage);
}
#endif

// Our text is UTF-8 everywhere, and lines end in "\n" on every system.
void PrepareStreams() {
#ifdef _WIN32
  // The console's code page outlives us: put it back when we end.
  consoleCodePage = GetConsoleOutputCP();
  if (consoleCodePage != 0 && consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
    std::atexit(RestoreConsole);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::ios::sync_with_stdio(false);
}

std::filesystem::path PathArgument(const std::string& utf8) {
#ifdef _WIN32
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
#else
  return std::filesystem::path(utf8);  // the bytes as given
#endif
}

std::string TypesHelp() {
  std::string text =
      "FILTER:  --filter-out TYPES hides the missions with any of the types;\n"
      "         --show-only TYPES lists only the missions all of whose types are given.\n"
      "TYPES:   comma-separated game types, each its name (any letter case) or its digit:\n";
  for (const dravik::GameType& type : dravik::kGameTypes)
    text += std::string("         ") + type.digit + "  " + std::string(type.caption) + "\n";
  text +=
      "A PRESET is UTF-8 text with one mission name per line; blank lines and lines\n"
      "starting with # are ignored. \"-\" reads it from standard input.\n"
      "Exit status: 0 done, 1 wrong usage, 2 the archive cannot be read or is not an\n"
      "archive, 3 a named mission or type does not exist, 4 writing failed or was refused.";
  return text;
}

struct Parsed {
  Command command;
  std::string archive;
  std::string preset;
  std::string filterOut;
  std::string showOnly;
};

void AddFilter(CLI::App& verb, Parsed& parsed) {
  auto* out = verb.add_option("--filter-out", parsed.filterOut,
                              "Leave out the missions that have any of these game types")
                  ->type_name("TYPES");
  auto* only = verb.add_option("--show-only", parsed.showOnly,
                               "List only the missions all of whose game types are these")
                   ->type_name("TYPES");
  out->excludes(only);
}

}  // namespace

int main(int argc, char** argv) {
  PrepareStreams();
  std::vector<std::string> args = Arguments(argc, argv);
  if (args.empty()) args.emplace_back("dravik-cli");

  CLI::App app{
      "Lists and switches the missions of a PFF archive, for hosts and scripts.\n"
      "  dravik-cli list    ARCHIVE [--enabled | --disabled] [FILTER] [--json]\n"
      "  dravik-cli disable ARCHIVE (NAME... | --all) [FILTER] [--dry-run]\n"
      "  dravik-cli enable  ARCHIVE (NAME... | --all) [FILTER] [--dry-run]\n"
      "  dravik-cli apply   ARCHIVE PRESET [--dry-run]\n"
      "  dravik-cli export  ARCHIVE\n"
      "Run \"dravik-cli VERB --help\" for one verb's options.",
      "dravik-cli"};
  app.set_version_flag("--version", std::string("dravik-cli ") + DRAVIK_VERSION);
  app.require_subcommand(1);
  app.footer(TypesHelp());

  Parsed parsed;
  Command& c = parsed.command;
  auto archiveOption = [&](CLI::App& verb) {
    verb.add_option("ARCHIVE", parsed.archive, "The PFF archive")->required();
  };

  CLI::App* list = app.add_subcommand("list", "Print the listed missions, one per line");
  archiveOption(*list);
  bool onlyEnabled = false;
  bool onlyDisabled = false;
  auto* enabledOnly = list->add_flag("--enabled", onlyEnabled, "Only the enabled missions");
  auto* disabledOnly = list->add_flag("--disabled", onlyDisabled, "Only the disabled missions");
  enabledOnly->excludes(disabledOnly);
  AddFilter(*list, parsed);
  list->add_flag("--json", c.json, "Print one JSON object");

  bool all = false;
  std::vector<std::string> names;
  auto switchVerb = [&](const char* name, const char* what) {
    CLI::App* verb = app.add_subcommand(name, what);
    archiveOption(*verb);
    auto* nameOption = verb->add_option("NAME", names, "Missions by name, any letter case");
    auto* allFlag = verb->add_flag("--all", all, "Every listed mission");
    nameOption->excludes(allFlag);
    AddFilter(*verb, parsed);
    verb->add_flag("--dry-run", c.dryRun, "Print what would change; open the archive for reading only");
    return verb;
  };
  CLI::App* disable = switchVerb("disable", "Disable missions");
  CLI::App* enable = switchVerb("enable", "Enable missions");

  CLI::App* apply =
      app.add_subcommand("apply", "Enable exactly the missions of a preset, disable all others");
  archiveOption(*apply);
  apply->add_option("PRESET", parsed.preset, "The preset file, or - for standard input")->required();
  apply->add_flag("--dry-run", c.dryRun, "Print what would change; open the archive for reading only");

  CLI::App* exportVerb = app.add_subcommand("export", "Print the enabled missions' names: a preset");
  archiveOption(*exportVerb);

  try {
    // CLI11 takes the arguments after the program's name, last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);
    app.parse(reversed);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "dravik-cli: " << e.what() << "\n"
              << "dravik-cli: run \"dravik-cli --help\" for usage\n";
    return dravik::cli::kUsage;
  }

  c.archive = PathArgument(parsed.archive);
  if (list->parsed()) {
    c.verb = Verb::List;
    c.states = onlyEnabled    ? StateChoice::Enabled
               : onlyDisabled ? StateChoice::Disabled
                              : StateChoice::Both;
  } else if (disable->parsed() || enable->parsed()) {
    c.verb = disable->parsed() ? Verb::Disable : Verb::Enable;
    if (names.empty() && !all) {
      std::cerr << "dravik-cli: name the missions to switch, or give --all\n";
      return dravik::cli::kUsage;
    }
    c.names = names;
    c.all = all;
  } else if (apply->parsed()) {
    c.verb = Verb::Apply;
    c.preset = PathArgument(parsed.preset);
  } else {
    c.verb = Verb::Export;
  }
  for (CLI::App* verb : {list, disable, enable}) {
    if (!verb->parsed()) continue;
    if (verb->count("--filter-out")) {
      c.filterMode = dravik::FilterMode::FilterOut;
      c.filterTypes = parsed.filterOut;
    } else if (verb->count("--show-only")) {
      c.filterMode = dravik::FilterMode::ShowOnly;
      c.filterTypes = parsed.showOnly;
    }
  }
  if (parsed.archive.empty()) {
    std::cerr << "dravik-cli: the archive's path is empty\n";
    return dravik::cli::kUsage;
  }

  const int status = dravik::cli::Run(c, std::cin, std::cout, std::cerr);
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "dravik-cli: cannot write to standard output\n";
    return status == dravik::cli::kDone ? dravik::cli::kWriteFailed : status;
  }
  return status;
}
