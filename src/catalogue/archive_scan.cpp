#include "catalogue/archive_scan.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "catalogue/mission_listing.h"
#include "formats/codepage.h"
#include "formats/pff_directory.h"

namespace dravik {

namespace {

// Room is made up front for the usual archive; a huge directory grows as needed.
constexpr std::uint64_t kReserveCap = 1u << 16;

// The last scan's entries, whose strings lend their room to this scan's: a
// rescan allocates nothing for a mission whose texts fit where the last ones were.
class SpareEntries {
public:
  explicit SpareEntries(MissionCatalogue& last)
      : enabled_(std::move(last.enabled)), disabled_(std::move(last.disabled)) {}
  // A new last entry of list, a spare one where there is one: moved once,
  // straight into its place.
  MissionEntry& TakeInto(std::vector<MissionEntry>& list) {
    std::vector<MissionEntry>& from = enabled_.empty() ? disabled_ : enabled_;
    if (from.empty()) return list.emplace_back();
    MissionEntry& entry = list.emplace_back(std::move(from.back()));
    from.pop_back();
    return entry;
  }

private:
  std::vector<MissionEntry> enabled_;
  std::vector<MissionEntry> disabled_;
};

}  // namespace

void ComposeDisplayLine(std::string_view name, std::string_view description, std::string& line) {
  ComposeDisplayLine(name, Utf8Length(name), description, line);
}

void ComposeDisplayLine(std::string_view name, std::size_t nameLength,
                        std::string_view description, std::string& line) {
  const std::size_t hyphens = DisplayLineHyphens(nameLength);
  // Sized once and filled in place: the buffer a caller reuses never grows again.
  line.resize(name.size() + 1 + hyphens + 1 + description.size());
  char* at = line.data();
  at = std::copy(name.begin(), name.end(), at);
  *at++ = ' ';
  at = std::fill_n(at, hyphens, '-');
  *at++ = ' ';
  std::copy(description.begin(), description.end(), at);
}

void ComposeDisplayLine(const MissionEntry& entry, std::string& line) {
  ComposeDisplayLine(entry.name, entry.description, line);
}

std::string DisplayLine(const MissionEntry& entry) {
  std::string line;
  ComposeDisplayLine(entry, line);
  return line;
}

namespace {

// What a scan keeps of the walk: the catalogue, with each mission's line in
// its list box. The last scan's entries lend their strings' room to this one's.
class CatalogueSink final : public ListingSink {
public:
  CatalogueSink(MissionCatalogue& catalogue, MissionWindow& window)
      : catalogue_(catalogue), window_(window) {}

  void Begin(const FileIdentity& file, std::uint64_t entries) override {
    spare_.emplace(catalogue_);
    catalogue_ = MissionCatalogue{};
    catalogue_.file = file;
    const auto room = static_cast<std::size_t>(std::min(entries, kReserveCap));
    catalogue_.enabled.reserve(room);
    catalogue_.disabled.reserve(room);
  }

  void Mission(const ListedMission& m) override {
    auto& list = m.enabled ? catalogue_.enabled : catalogue_.disabled;
    MissionEntry& entry = spare_->TakeInto(list);
    m.Name(entry.name);
    entry.typeDigits.assign(m.typeDigits);
    m.Description(entry.description);
    entry.dataOffset = m.dataOffset;
    entry.directoryIndex = m.directoryIndex;
    const MissionState own = m.enabled ? MissionState::Enabled : MissionState::Disabled;
    const MissionState other = m.enabled ? MissionState::Disabled : MissionState::Enabled;
    entry.halfSwitched = m.header->TypeMask(own) == 0 && m.header->TypeMask(other) != 0;
    ComposeDisplayLine(entry.name, m.NameLength(), entry.description, line_);
    window_.AppendLine(m.enabled ? MissionList::Enabled : MissionList::Disabled, line_);
  }

  void NotListed(bool enabled) override {
    ++(enabled ? catalogue_.notListedEnabled : catalogue_.notListedDisabled);
  }

  // Once the walk had started filling it, an empty catalogue: line n is still entry n.
  void Failed() override { catalogue_ = MissionCatalogue{}; }

private:
  MissionCatalogue& catalogue_;
  MissionWindow& window_;
  std::optional<SpareEntries> spare_;
  std::string line_;  // one buffer for every line: no allocation per mission
};

}  // namespace

bool OpenPffAndGetFileDescription(const std::filesystem::path& path, MissionWorkspace& workspace,
                                  MissionWindow& window) {
  CatalogueSink sink(workspace.catalogue, window);
  return ListArchiveMissions(path, workspace, window, sink);
}

}  // namespace dravik
