#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/type_filter.h"
#include "cli/text_io.h"
#include "formats/archive_file.h"

namespace dravik::cli {

// The exit status of every command.
enum ExitStatus : int {
  kDone = 0,         // also when nothing needed to change
  kUsage = 1,        // wrong usage, or a preset that cannot be read or used
  kUnreadable = 2,   // the archive cannot be read or is not an archive
  kNotFound = 3,     // a named mission or game type does not exist
  kWriteFailed = 4,  // writing failed or was refused
  kDiffers = 5,      // check: the archive does not match the preset
};

enum class Verb { List, Disable, Enable, Apply, Check, Export, Undo, Redo, History, Status };

enum class StateChoice { Both, Enabled, Disabled };

struct Command {
  Verb verb = Verb::List;
  std::filesystem::path archive;
  FilterMode filterMode = FilterMode::None;
  std::string filterTypes;                 // for FilterOut / ShowOnly
  StateChoice states = StateChoice::Both;  // list
  bool types = false;                      // list: each line with the mission's game types
  bool json = false;                       // one JSON object on stdout instead of lines
  bool quiet = false;  // disable, enable, apply, check, undo: one summary line; export: accepted
  double waitSeconds = 5;          // for another program's switch to end; 0: no wait
  std::vector<std::string> names;  // disable, enable
  bool all = false;                // disable, enable
  std::filesystem::path preset;    // apply, check; "-" reads standard input
  bool allowMissing = false;       // apply, check
  bool dryRun = false;
  std::size_t steps = 1;                // undo, redo: how many steps
  std::optional<std::uint64_t> toStep;  // undo: back to and including this step; redo: up to it
};

// The ticks of the nine check boxes for comma-separated game types, each its
// caption in any letter case or its digit; nothing on an unknown type, whose
// text goes to unknown.
std::optional<std::array<int, 9>> ParseTypes(std::string_view text, std::string& unknown);

// One message line on standard error, in one write: "dravik-cli: " and the line.
void Say(StdStream& err, std::string_view line);

// Runs one command; data goes to out, messages to err. out is flushed. The
// archive is opened through opener (tests put their own behind it).
int Run(const Command& command, StdStream& out, StdStream& err,
        const FileOpener& opener = OpenSystemFile);

}  // namespace dravik::cli
