// dravik-cli: lists and switches the missions of a PFF archive without a
// window, for hosts that run dedicated servers from scripts.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/text_io.h"
#include "cli/words.h"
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
using dravik::cli::Say;
using dravik::cli::StateChoice;
using dravik::cli::StdStream;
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
  // An empty result is allowed: main puts the program's name in and then reports that no command
  // was given.
  if (!wide) return out;
  for (int i = 0; i < count; ++i) {
    // With -1 as the length the size includes the closing zero, so "list" gives 5 and the string
    // gets 4 characters. A failed conversion gives 0 and an empty argument.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
    // An empty argument has size 1 and needs no second call. It is still added to the list, so the
    // arguments after it keep their places.
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), size, nullptr, nullptr);
    out.push_back(std::move(arg));
  }
  // CommandLineToArgvW returns the pointers and their text in one block, so a single LocalFree
  // releases them all; wide must not be used after it.
  LocalFree(wide);
  return out;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

#ifdef _WIN32
// Global because an atexit handler takes no arguments. PrepareStreams sets it before it registers
// RestoreConsole.
UINT consoleCodePage = 0;
void RestoreConsole() {
  std::cout.flush();  // what is still buffered is UTF-8 too
  std::cerr.flush();
  SetConsoleOutputCP(consoleCodePage);
}
#endif

// Our text is UTF-8 everywhere, and lines end in "\n" on every system. The
// commands write through StdStream; the help goes through std::cout.
void PrepareStreams() {
  dravik::cli::KeepRunningOnClosedPipes();
  dravik::cli::KeepRunningPastFileSizeLimit();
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

// Takes the UTF-8 that Arguments makes. On Windows a path built from a plain char string would be
// read in the ANSI code page, so the char8_t string is what marks the bytes as UTF-8.
std::filesystem::path PathArgument(const std::string& utf8) {
#ifdef _WIN32
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
#else
  return std::filesystem::path(utf8);  // the bytes as given
#endif
}

// Everything the parser fills in, for every verb; ToCommand takes what the
// parsed verb has.
struct Options {
  std::string archive;
  std::string preset;
  std::vector<std::string> names;
  dravik::FilterMode filterMode = dravik::FilterMode::None;
  std::string filterTypes;
  bool onlyEnabled = false;
  bool onlyDisabled = false;
  bool json = false;
  bool all = false;
  bool allowMissing = false;
  bool dryRun = false;
  bool quiet = false;
  bool types = false;
  double waitSeconds = 5;
  std::size_t steps = 1;
  std::optional<std::uint64_t> toStep;
};

void DeclareArchive(CLI::App& verb, Options& o) {
  // Positional arguments are filled in the order they are declared, so this must run before a verb
  // declares PRESET or NAME.
  verb.add_option("ARCHIVE", o.archive, "The PFF archive")->required();
}

void DeclareFilter(CLI::App& verb, Options& o) {
  // Makes one callback per mode that stores the mode and the text in one step, so they cannot
  // disagree. The text is not examined here: a misspelt game type passes the parser and is not a
  // parse error. The callbacks keep a reference to o, which must live until parsing is over.
  auto filter = [&o](dravik::FilterMode mode) {
    return [&o, mode](const std::string& types) {
      o.filterMode = mode;
      o.filterTypes = types;
    };
  };
  auto* out =
      verb.add_option_function<std::string>("--filter-out", filter(dravik::FilterMode::FilterOut),
                                            "Leave out the missions that have any of these "
                                            "game types")
          ->type_name("TYPES");
  auto* only = verb.add_option_function<std::string>(
                       "--show-only", filter(dravik::FilterMode::ShowOnly),
                       "List only the missions all of whose game types are these")
                   ->type_name("TYPES");
  // The exclusion works both ways: giving both options is a parse error. Without it the callback
  // that ran last would silently win.
  out->excludes(only);
}

void DeclareJson(CLI::App& verb, Options& o) {
  verb.add_flag("--json", o.json, "Print one JSON object: what the command did, or why not");
}

// Every verb that may take the archive's lock: a switch, and putting back an
// interrupted one before reading.
void DeclareWait(CLI::App& verb, Options& o) {
  verb.add_option("--wait", o.waitSeconds,
                  "How long to wait for another program's switch of the archive to end; 0 does "
                  "not wait (default 5)")
      ->type_name("SECONDS")
      // Range alone lets "nan" through: no comparison with it is ever true.
      ->check(CLI::Validator(
          [](const std::string& text) {
            const double value = std::strtod(text.c_str(), nullptr);
            return std::isfinite(value) ? std::string() : "not a finite number: " + text;
          },
          "FINITE"))
      ->check(CLI::Range(0.0, 86400.0));
}

void DeclareQuiet(CLI::App& verb, Options& o,
                  const char* what = "One summary line instead of a line per mission") {
  verb.add_flag("--quiet", o.quiet, what);
}

void DeclareDryRun(CLI::App& verb, Options& o) {
  verb.add_flag("--dry-run", o.dryRun,
                "Print what would change; open the archive for reading only");
}

void DeclarePreset(CLI::App& verb, Options& o) {
  DeclareArchive(verb, o);
  verb.add_option("PRESET", o.preset, "The preset file, or - for standard input")->required();
  verb.add_flag("--allow-missing", o.allowMissing,
                "Skip the preset's names that the archive lacks, after listing them");
}

void DeclareList(CLI::App& verb, Options& o) {
  DeclareArchive(verb, o);
  auto* enabled = verb.add_flag("--enabled", o.onlyEnabled, "Only the enabled missions");
  auto* disabled = verb.add_flag("--disabled", o.onlyDisabled, "Only the disabled missions");
  enabled->excludes(disabled);
  verb.add_flag("--types", o.types,
                "Each mission's game types too, in brackets after its state (--json has them "
                "always)");
  DeclareFilter(verb, o);
  DeclareJson(verb, o);
  DeclareWait(verb, o);
}

void DeclareSwitch(CLI::App& verb, Options& o) {
  DeclareArchive(verb, o);
  // A vector option, so it takes any number of names after ARCHIVE. It is not required(), since
  // --all may stand in its place; ToCommand turns away a command with neither.
  auto* names = verb.add_option("NAME", o.names, "Missions by name, any letter case");
  auto* all = verb.add_flag("--all", o.all, "Every listed mission");
  names->excludes(all);
  DeclareFilter(verb, o);
  DeclareDryRun(verb, o);
  DeclareQuiet(verb, o);
  DeclareJson(verb, o);
  DeclareWait(verb, o);
}

void DeclareApply(CLI::App& verb, Options& o) {
  DeclarePreset(verb, o);
  DeclareDryRun(verb, o);
  DeclareQuiet(verb, o);
  DeclareJson(verb, o);
  DeclareWait(verb, o);
}

void DeclareCheck(CLI::App& verb, Options& o) {
  DeclarePreset(verb, o);
  DeclareQuiet(verb, o,
               "One summary line of what apply would change instead of a line per mission");
  DeclareJson(verb, o);
  DeclareWait(verb, o);
}

// The preset is export's output, with or without --quiet: a script may give
// --quiet to every verb it runs.
void DeclareExport(CLI::App& verb, Options& o) {
  DeclareArchive(verb, o);
  DeclareQuiet(verb, o, "Accepted; the preset is printed all the same, being the output");
  DeclareJson(verb, o);
  DeclareWait(verb, o);
}

void DeclareSteps(CLI::App& verb, Options& o, const char* what) {
  verb.add_option("--steps", o.steps, what)->check(CLI::Range(1, 1000000));
}

void DeclareUndo(CLI::App& verb, Options& o) {
  DeclareArchive(verb, o);
  auto* steps = verb.add_option("--steps", o.steps,
                                "Take back this many switches, newest first, in one batch")
                    ->check(CLI::Range(1, 1000000));
  auto* to = verb.add_option("--to", o.toStep,
                             "Take back every switch down to this one of history, it included")
                 ->check(CLI::Range(std::uint64_t{1}, UINT64_MAX));
  steps->excludes(to);
  DeclareDryRun(verb, o);
  DeclareQuiet(verb, o);
  DeclareJson(verb, o);
  DeclareWait(verb, o);
}

void DeclareRedo(CLI::App& verb, Options& o) {
  DeclareArchive(verb, o);
  DeclareSteps(verb, o, "Make again this many of the switches undone last, in one batch");
  DeclareDryRun(verb, o);
  DeclareQuiet(verb, o);
  DeclareJson(verb, o);
  DeclareWait(verb, o);
}

// history reads its records only: no --wait.
void DeclareHistory(CLI::App& verb, Options& o) {
  DeclareArchive(verb, o);
  DeclareJson(verb, o);
}

// status reads only and never waits: no --wait.
void DeclareStatus(CLI::App& verb, Options& o) {
  DeclareArchive(verb, o);
  DeclareJson(verb, o);
}

// Which notes a verb's help ends with.
enum Notes : unsigned { kFilterNotes = 1, kPresetNotes = 2 };

// One row drives three things: UsageLines prints name and synopsis, main makes the subcommand from
// name and summary, and declare adds its options. The synopsis is plain text that is not derived
// from declare, so a changed option must be changed in both.
struct VerbSetup {
  Verb verb;
  const char* name;
  const char* synopsis;  // its arguments, for the usage lines
  const char* summary;
  // Notes values joined with |; 0 leaves just the exit statuses, which Footer adds for every verb.
  unsigned notes;
  void (*declare)(CLI::App&, Options&);
};

// Every verb of the tool. A new verb is a line here, its Declare function,
// its case in ToCommand and in Run.
const VerbSetup kVerbs[] = {
    {Verb::List, "list", "ARCHIVE [--enabled | --disabled] [--types] [FILTER] [--json] [--wait S]",
     "Print the listed missions, one per line", kFilterNotes, DeclareList},
    {Verb::Disable, "disable",
     "ARCHIVE (NAME... | --all) [FILTER] [--dry-run] [--quiet] [--json] [--wait S]",
     "Disable missions", kFilterNotes, DeclareSwitch},
    {Verb::Enable, "enable",
     "ARCHIVE (NAME... | --all) [FILTER] [--dry-run] [--quiet] [--json] [--wait S]",
     "Enable missions", kFilterNotes, DeclareSwitch},
    {Verb::Apply, "apply",
     "ARCHIVE PRESET [--allow-missing] [--dry-run] [--quiet] [--json] [--wait S]",
     "Enable exactly the missions of a preset, disable all others", kPresetNotes, DeclareApply},
    {Verb::Check, "check", "ARCHIVE PRESET [--allow-missing] [--quiet] [--json] [--wait S]",
     "Print what apply would change, writing nothing; exit 5 when it would change anything",
     kPresetNotes, DeclareCheck},
    {Verb::Export, "export", "ARCHIVE [--quiet] [--json] [--wait S]",
     "Print the enabled missions' names: a preset", 0, DeclareExport},
    {Verb::Undo, "undo", "ARCHIVE [--steps N | --to ID] [--dry-run] [--quiet] [--json] [--wait S]",
     "Take back the archive's last switch (or N, or down to ID), made here or in a window", 0,
     DeclareUndo},
    {Verb::Redo, "redo", "ARCHIVE [--steps N] [--dry-run] [--quiet] [--json] [--wait S]",
     "Make again the switch undone last (or the N undone last)", 0, DeclareRedo},
    {Verb::History, "history", "ARCHIVE [--json]",
     "Print the archive's last switches, newest first: id, time, from where, by whom, counts", 0,
     DeclareHistory},
    {Verb::Status, "status", "ARCHIVE [--json]",
     "Print the counts of missions, and whether a switch waits to be put back or undone; "
     "reads only",
     0, DeclareStatus},
};

std::string UsageLines() {
  std::string text;
  for (const VerbSetup& v : kVerbs) {
    std::string name = v.name;
    // 7 is the length of "disable", the longest name, so the synopses line up: "list" gets three
    // blanks more. The max keeps resize from cutting a longer name short.
    name.resize(std::max<std::size_t>(name.size(), 7), ' ');
    text += "  dravik-cli " + name + " " + v.synopsis + "\n";
  }
  return text;
}

std::string FilterNotes() {
  std::string text =
      "FILTER:  --filter-out TYPES hides the missions with any of the types;\n"
      "         --show-only TYPES lists only the missions all of whose types are given.\n"
      "TYPES:   comma-separated game types, each its name (any letter case) or its digit:\n";
  // Built from the game type table, so the help follows a change of its digits or captions.
  for (const dravik::GameType& type : dravik::kGameTypes)
    text += std::string("         ") + type.digit + "  " + std::string(type.caption) + "\n";
  return text;
}

constexpr const char* kPresetNotesText =
    "A PRESET is UTF-8 text of at most 4 MiB with one mission name per line; blank\n"
    "lines and lines starting with # are ignored. \"-\" reads it from standard input.\n"
    "A preset that names no mission is refused: disable --all disables every one.\n";

// The README quotes this whole; a test holds the two to the same text.
constexpr const char* kExitStatusText =
    "Exit status:\n"
    "  0  done, also when nothing needed to change; check: the archive matches\n"
    "  1  wrong usage, or a preset that cannot be read (the system's reason is\n"
    "     given), is larger than 4 MiB, is not UTF-8 text or names no mission\n"
    "  2  the archive cannot be read or is not an archive\n"
    "  3  a named mission or game type does not exist; undo, redo: nothing to\n"
    "     undo or redo\n"
    "  4  writing failed or was refused; the messages say what was and was not\n"
    "     written\n"
    "  5  check: the archive does not match the preset";

// The program's own help passes both bits and gets everything. For a single verb, list passes 1
// and gets the filter notes and the exit statuses, while undo passes 0 and gets the statuses
// alone.
std::string Footer(unsigned notes) {
  std::string text;
  if (notes & kFilterNotes) text += FilterNotes();
  if (notes & kPresetNotes) text += kPresetNotesText;
  return text + kExitStatusText;
}

// The parsed options as the command of the verb; nothing after saying what is wrong.
std::optional<Command> ToCommand(Verb verb, const Options& o, StdStream& err) {
  if (o.archive.empty()) {
    Say(err, "the archive's path is empty");
    return std::nullopt;
  }
  Command c;
  c.verb = verb;
  c.archive = PathArgument(o.archive);
  c.filterMode = o.filterMode;
  c.filterTypes = o.filterTypes;
  c.json = o.json;
  c.quiet = o.quiet;
  c.waitSeconds = o.waitSeconds;
  switch (verb) {
    case Verb::List:
      c.states = o.onlyEnabled    ? StateChoice::Enabled
                 : o.onlyDisabled ? StateChoice::Disabled
                                  : StateChoice::Both;
      c.types = o.types;
      break;
    case Verb::Disable:
    case Verb::Enable:
      if (o.names.empty() && !o.all) {
        Say(err, "name the missions to switch, or give --all");
        return std::nullopt;
      }
      c.names = o.names;
      c.all = o.all;
      c.dryRun = o.dryRun;
      break;
    case Verb::Apply:
    case Verb::Check:
      c.preset = PathArgument(o.preset);
      c.allowMissing = o.allowMissing;
      c.dryRun = o.dryRun;
      break;
    case Verb::Export:
    case Verb::Status: break;
    case Verb::Undo:
    case Verb::Redo:
      c.dryRun = o.dryRun;
      c.steps = o.steps;
      c.toStep = o.toStep;
      break;
    case Verb::History: break;
  }
  return c;
}

// The usage lines on standard error, after what was wrong; one write a line.
int UsageError(StdStream& err, const std::string& what) {
  Say(err, what);
  std::string lines =
      "usage:\n" + UsageLines() +
      "Run \"dravik-cli --help\" for more, or \"dravik-cli COMMAND --help\" for one "
      "command's options.\n";
  // Cuts the text after each "\n": for "usage:\n" find gives 6, end is 7, and the next line starts
  // there. The text must end in "\n", because otherwise find would give npos, end would wrap to 0
  // and the loop would never finish.
  for (std::size_t start = 0; start < lines.size();) {
    const std::size_t end = lines.find('\n', start) + 1;
    err.Put(std::string_view(lines).substr(start, end - start));
    err.Flush();
    start = end;
  }
  return dravik::cli::kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareStreams();
  StdStream out(StdStream::Which::Output);
  StdStream err(StdStream::Which::Error);
  std::vector<std::string> args = Arguments(argc, argv);
  if (args.empty()) args.emplace_back("dravik-cli");

  CLI::App app{"Lists and switches the missions of a PFF archive, for hosts and scripts.\n" +
                   UsageLines() + "Run \"dravik-cli COMMAND --help\" for one command's options.",
               "dravik-cli"};
  app.set_version_flag("--version", std::string("dravik-cli ") + DRAVIK_VERSION);
  app.require_subcommand(1);
  app.footer(Footer(kFilterNotes | kPresetNotes));

  if (args.size() == 1) return UsageError(err, "no command given");
  const std::string& first = args[1];
  const auto known = [&](const std::string& name) {
    for (const VerbSetup& v : kVerbs)
      if (name == v.name) return true;
    return false;
  };
  if (!first.empty() && first.front() != '-' && !known(first))
    return UsageError(err, "unknown command '" + dravik::cli::Shown(first) + "'");

  // Every verb is there to be named, but only the one named first is given
  // its options and notes: a host's script runs the tool at every restart,
  // and declaring every verb's options took a tenth of a millisecond of each
  // run. With an option first (--help, --version), every verb is declared whole.
  const bool verbFirst = !first.empty() && first.front() != '-';
  Options options;
  std::vector<std::pair<CLI::App*, Verb>> verbs;
  for (const VerbSetup& v : kVerbs) {
    CLI::App* sub = app.add_subcommand(v.name, v.summary);
    if (!verbFirst || first == v.name) {
      v.declare(*sub, options);
      sub->footer(Footer(v.notes));
    }
    verbs.emplace_back(sub, v.verb);
  }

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
    Say(err, e.what());
    Say(err, "run \"dravik-cli --help\" for usage");
    return dravik::cli::kUsage;
  }

  for (const auto& [sub, verb] : verbs) {
    if (!sub->parsed()) continue;
    const std::optional<Command> command = ToCommand(verb, options, err);
    if (!command) return dravik::cli::kUsage;
    return dravik::cli::Run(*command, out, err);
  }
  return dravik::cli::kUsage;
}
