#pragma once

#include <array>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/type_filter.h"

namespace dravik::cli {

// The exit status of every command.
enum ExitStatus : int {
  kDone = 0,           // also when nothing needed to change
  kUsage = 1,          // wrong usage, or a preset that cannot be read
  kUnreadable = 2,     // the archive cannot be read or is not an archive
  kNotFound = 3,       // a named mission or game type does not exist
  kWriteFailed = 4,    // writing failed or was refused
};

enum class Verb { List, Disable, Enable, Apply, Export };

enum class StateChoice { Both, Enabled, Disabled };

struct Command {
  Verb verb = Verb::List;
  std::filesystem::path archive;
  FilterMode filterMode = FilterMode::None;
  std::string filterTypes;  // for FilterOut / ShowOnly
  StateChoice states = StateChoice::Both;  // list
  bool json = false;                       // list
  std::vector<std::string> names;          // disable, enable
  bool all = false;                        // disable, enable
  std::filesystem::path preset;            // apply; "-" reads standard input
  bool dryRun = false;
};

// The ticks of the nine check boxes for comma-separated game types, each its
// caption in any letter case or its digit; nothing on an unknown type, whose
// text goes to unknown.
std::optional<std::array<int, 9>> ParseTypes(std::string_view text, std::string& unknown);

// Runs one command; data goes to out, one line per message to err.
int Run(const Command& command, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace dravik::cli
