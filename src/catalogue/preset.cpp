/*
 * Turns a text of mission names into switches for one archive, in stages that hand plain values
 * on. ParsePreset yields the names with their lines, and TakeCensus deals with an interrupted
 * switch before ReadCensus reads the missions. PlanPreset joins the two through NameLookup and
 * sorts each header whose state differs from the preset into targets or held, and
 * ApplyPreparedPreset hands the targets to RunBatch. ListForExport goes the other way, with
 * PresetLineProblemOf keeping out names that ParsePreset would not read back. Plans and export
 * lists point into the census's missions, so that vector must stay alive and unchanged while they
 * are in use.
 */
#include "catalogue/preset.h"
#include "catalogue/window_commands.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "formats/codepage.h"
#include "formats/pff_directory.h"

namespace dravik {

namespace {

// "\r" has to be here: ParsePreset cuts lines at "\n" alone and leaves the "\r" of a "\r\n" ending
// for TrimSpaces to drop.
constexpr std::string_view kSpaces = " \t\r\n\f\v";
// Room made up front for the usual archive; a huge directory grows as needed.
constexpr std::uint64_t kReserveCap = 1u << 16;

std::size_t LineAt(std::string_view text, std::size_t offset) {
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// The offset of the first byte that is not part of well-formed UTF-8 (no
// overlong forms, no surrogates, nothing past U+10FFFF), or npos.
std::size_t FirstInvalidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return i;
    i += length;
  }
  return std::string_view::npos;
}

// True for U+0000-U+001F, U+007F and U+0080-U+009F at the start of UTF-8 text.
bool HasControlCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // UTF-8 writes U+0080-U+009F as C2 80 to C2 9F, so U+0085 (C2 85) is caught while a no-break
    // space (C2 A0) passes. C2 is never a continuation byte, so looking byte by byte cannot
    // mistake the middle of another character for one of these.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Where the switch would refuse each mission's header: its own rules.
void FindRefusals(ArchiveFile& archive, const PffDirectory& directory,
                  std::vector<CensusMission>& missions) {
  // One offset per mission in the same order, so that answer i belongs to mission i.
  std::vector<std::uint64_t> offsets;
  offsets.reserve(missions.size());
  for (const CensusMission& m : missions) offsets.push_back(m.entry.dataOffset);
  const auto refusals = HeaderRefusals(archive, directory, offsets);
  for (std::size_t i = 0; i < missions.size(); ++i) missions[i].refusal = (*refusals)[i];
}

}  // namespace

PresetText ParsePreset(std::string_view bytes) {
  PresetText result;
  // Returns a copy of result whose names are still empty: the early refusals come before any name
  // is stored, and the last is made only when there are none.
  auto refuse = [&](PresetProblem problem, std::size_t line = 0) {
    result.problem = problem;
    result.problemLine = line;
    return result;
  };
  // The order decides which problem is reported. UTF-16 text is neither free of NUL bytes nor
  // valid UTF-8 with its mark, so the mark is tested first, and NUL needs a test of its own
  // because U+0000 is well-formed UTF-8.
  if (bytes.size() > kPresetMaxBytes) return refuse(PresetProblem::TooLarge);
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
    return refuse(PresetProblem::Utf16);
  if (const auto nul = bytes.find('\0'); nul != std::string_view::npos)
    return refuse(PresetProblem::NulByte, LineAt(bytes, nul));
  if (const auto bad = FirstInvalidUtf8(bytes); bad != std::string_view::npos)
    return refuse(PresetProblem::InvalidUtf8, LineAt(bytes, bad));

  std::string_view text = bytes;
  // Left in place, the mark would become part of the first name, or hide the "#" of a comment on
  // the first line. It holds no line feed, so line numbers are unaffected.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  for (std::size_t number = 1; !text.empty(); ++number) {
    const auto end = text.find('\n');
    const std::string_view name = TrimSpaces(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (name.empty() || name.front() == '#') continue;
    result.names.push_back({std::string(name), number});
  }
  if (result.names.empty()) return refuse(PresetProblem::NamesNoMission);
  return result;
}

std::optional<PresetLineProblem> PresetLineProblemOf(std::string_view name) {
  // Tested first, so a name with a tab in front is reported as a control character, not as
  // surrounding space.
  if (HasControlCharacter(name)) return PresetLineProblem::ControlCharacter;
  // An empty name counts as this problem too, since its line would be skipped as blank; the test
  // also makes front() below valid.
  if (name.empty() || TrimSpaces(name) != name) return PresetLineProblem::SurroundingSpace;
  if (name.front() == '#') return PresetLineProblem::StartsWithHash;
  return std::nullopt;
}

// Makes room for names in total, not in addition to those held, and never shrinks the table. The
// size stays a power of two because Slot wraps with a mask: 100 names take 16 up to 256 cells, the
// first size that is at least 200. Twelve bytes a name is only a reservation, and longer names
// still fit.
void NameLookup::Reserve(std::size_t names) {
  names_.reserve(names);
  folded_.reserve(names * 12);
  spelled_.reserve(names * 12);
  std::size_t size = 16;
  while (size < 2 * names) size *= 2;
  if (size > table_.size()) {
    // The names known so far, placed again in the larger table.
    table_.assign(size, 0);
    // The names held are all different, so Slot ends on an empty cell for each.
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const std::string_view folded = Folded(names_[i]);
      table_[Slot(folded, Hash(folded))] = static_cast<std::uint32_t>(i + 1);
    }
  }
}

// 64-bit FNV-1a. The last step mixes high bits into the low ones, the only ones that Slot's mask
// keeps.
std::uint64_t NameLookup::Hash(std::string_view folded) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : folded) h = (h ^ static_cast<std::uint8_t>(c)) * 0x100000001b3ull;
  return h ^ (h >> 29);
}

// Needs a table that is not empty, or the mask would be all ones, and at least one free cell, or
// the search for an unknown name would never end. Find and Suggestion test for the first; Add
// keeps both true by growing beforehand.
std::size_t NameLookup::Slot(std::string_view folded, std::uint64_t hash) const {
  const std::size_t mask = table_.size() - 1;
  // Steps to the next cell on a clash and wraps at the end: with 16 cells, a taken cell 15 leads
  // on to cell 0.
  for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
    const std::uint32_t held = table_[at];
    if (held == 0 || Folded(names_[held - 1]) == folded) return at;
  }
}

// With 8 names in 16 cells a ninth would pass half full, so this reserves for 16 names, which
// gives 32 cells. The floor of 16 serves the first Add to a lookup that was never reserved.
void NameLookup::Grow() { Reserve(std::max<std::size_t>(16, names_.size() * 2)); }

void NameLookup::Add(std::string_view name, std::size_t index) {
  // Half full at most, so that every probe ends soon.
  if (2 * (names_.size() + 1) > table_.size()) Grow();
  // The folded name is written at the end of folded_ to be looked up there: it stays if the name
  // is new and is cut off again if it is known.
  const std::size_t at = folded_.size();
  folded_.resize(at + name.size());
  std::transform(
      name.begin(), name.end(), folded_.begin() + static_cast<std::ptrdiff_t>(at),
      [](char c) { return static_cast<char>(AsciiUpper(static_cast<std::uint8_t>(c))); });
  const std::string_view folded = std::string_view(folded_).substr(at);
  const std::size_t slot = Slot(folded, Hash(folded));
  if (const std::uint32_t held = table_[slot]) {
    folded_.resize(at);  // known already
    Name& known = names_[held - 1];
    // The first repeat moves the index held inline into a list, then appends the new one: a name
    // added under 3 and then 7 ends with {3, 7} in more_.
    if (known.more == 0) {
      more_.push_back({known.index});
      known.more = static_cast<std::uint32_t>(more_.size());
    }
    more_[known.more - 1].push_back(index);
    return;
  }
  // Only new names reach this, so spelled_ stays as long as folded_ and one offset serves both.
  spelled_ += name;
  names_.push_back(
      {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(name.size()), index, 0});
  table_[slot] = static_cast<std::uint32_t>(names_.size());
}

// The span points into the lookup's own storage, so a later Add or Reserve may invalidate it. It
// is empty for an unknown name.
std::span<const std::size_t> NameLookup::Find(std::string_view name) const {
  if (table_.empty()) return {};
  const std::string folded = AsciiFolded(name);
  const std::uint32_t held = table_[Slot(folded, Hash(folded))];
  if (held == 0) return {};
  const Name& n = names_[held - 1];
  if (n.more != 0) return more_[n.more - 1];
  return std::span<const std::size_t>(&n.index, 1);
}

std::optional<std::string> NameLookup::Suggestion(std::string_view name) const {
  if (name.empty() || IsMissionName(name) || table_.empty()) return std::nullopt;
  std::string withEnding(name);
  // "Alpha" and "Alpha." both lead to "Alpha.BMS".
  if (withEnding.back() != '.') withEnding += '.';
  withEnding += "BMS";
  const std::string folded = AsciiFolded(withEnding);
  const std::uint32_t held = table_[Slot(folded, Hash(folded))];
  if (held == 0) return std::nullopt;
  const Name& n = names_[held - 1];
  return spelled_.substr(n.at, n.length);
}

NameResolution ResolveNames(const NameLookup& lookup, std::span<const GivenName> names) {
  NameResolution result;
  for (const GivenName& given : names) {
    const auto matches = lookup.Find(given.name);
    if (matches.empty()) result.missing.push_back({given, lookup.Suggestion(given.name)});
    result.found.insert(result.found.end(), matches.begin(), matches.end());
  }
  // Two given names that differ only in case, or a repeated line, find the same indexes, so the
  // repeats are removed here. Repeats in missing are kept, each with its own line.
  std::sort(result.found.begin(), result.found.end());
  result.found.erase(std::unique(result.found.begin(), result.found.end()), result.found.end());
  return result;
}

CensusResult TakeCensus(const std::filesystem::path& path, const FileOpener& opener,
                        const std::shared_ptr<JournalStore>& journal, RecoveryMode mode) {
  SwitchOptions options;
  options.journal = journal;
  return TakeCensus(path, opener, options, mode);
}

CensusResult TakeCensus(const std::filesystem::path& path, const FileOpener& opener,
                        const SwitchOptions& options, RecoveryMode mode) {
  // Put back first (or work out in memory what that leaves), then read what
  // it left: a file that cannot be opened is reported by the reading.
  std::optional<RecoveryReport> recovery;
  FileOpener reader = opener;
  if (mode == RecoveryMode::InMemory) {
    RecoveryPreview preview = PreviewRecovery(path, opener, options.journal, options.lockPatience);
    recovery = std::move(preview.report);
    // The file on disk still holds the interrupted switch in this mode, so the census must be read
    // through the preview's opener, not the caller's.
    reader = std::move(preview.opener);
  } else {
    recovery = RecoverInterruptedSwitch(path, opener, options);
  }
  CensusResult result = ReadCensus(path, reader);
  // Set after the reading, which returns a fresh result, and kept even when that reading failed.
  result.recovery = std::move(recovery);
  return result;
}

CensusResult ReadCensus(const std::filesystem::path& path, const FileOpener& opener) {
  try {
    ArchiveFile archive(path, OpenMode::ReadOnly, opener);
    CensusResult result = ReadCensus(archive);
    archive.Close();
    return result;
  } catch (const FileError& error) {
    CensusResult result;
    result.failure = ScanFailure{ScanProblem::FileFailed, path, error.Failure()};
    return result;
  }
}

CensusResult ReadCensus(ArchiveFile& archive) {
  CensusResult result;
  const std::filesystem::path& path = archive.Path();
  try {
    if (archive.Length() < pff::kMinimumArchiveLength) {
      result.failure = ScanFailure{ScanProblem::TooShort, path, std::nullopt};
      return result;
    }
    NoPump pump;
    const std::optional<PffDirectory> directory = LocateDirectory(archive, pump);
    if (!directory) {
      result.failure = ScanFailure{ScanProblem::DirectoryOutsideFile, path, std::nullopt};
      return result;
    }

    ArchiveCensus& census = result.census;
    census.file = archive.Identity();
    // The count comes from the file, so it is capped before it decides an allocation: a directory
    // that claims 200,000 entries reserves 65,536.
    census.missions.reserve(static_cast<std::size_t>(std::min(directory->count, kReserveCap)));
    std::vector<bool> half;  // by mission: half switched
    // The missions' entries gathered some hundreds at a time, and their
    // headers read in one go, as the scan reads them.
    struct Ahead {
      std::uint64_t index;
      std::uint32_t data;
      std::array<std::uint8_t, pff::kNameLength> name;
    };
    constexpr std::size_t kAhead = 512;
    std::vector<Ahead> ahead;
    ahead.reserve(kAhead);
    std::vector<std::uint64_t> offsets;
    offsets.reserve(kAhead);
    std::vector<MissionHeader> heads(kAhead);
    // Turns the gathered entries into missions and empties the batch. ahead and offsets run in
    // parallel and must be filled and cleared together, never past kAhead, since heads has no more
    // room.
    const auto take = [&] {
      MissionHeader::ReadMany(archive, offsets, std::span(heads).first(offsets.size()));
      for (std::size_t i = 0; i < ahead.size(); ++i) {
        const MissionHeader& head = heads[i];
        const MissionState state = head.State();
        // Such an entry is left out of the census and gets no place in half either, which keeps
        // half in step with census.missions.
        if (state == MissionState::Neither) continue;
        const MissionState other =
            state == MissionState::Enabled ? MissionState::Disabled : MissionState::Enabled;
        // Its mask in the other state's place and zeros in its own: a switch would lose it.
        half.push_back(head.TypeMask(state) == 0 && head.TypeMask(other) != 0);
        census.missions.push_back(
            {{DecodeTextField(ahead[i].name), TypeMaskToDigits(head.TypeMask(state)), ahead[i].data,
              head.Description(), ahead[i].index},
             state == MissionState::Enabled,
             std::nullopt});
      }
      ahead.clear();
      offsets.clear();
    };
    DirectoryReader entries(archive, *directory);
    while (entries.Next()) {
      if (!IsMissionName(entries.NameField())) continue;
      Ahead& a = ahead.emplace_back();
      a.index = entries.Index();
      a.data = entries.DataOffset();
      const auto field = entries.NameField();
      // Decoding waits until take runs, when the reader has moved on to later entries, so the
      // name's bytes are copied now.
      std::copy(field.begin(), field.end(), a.name.begin());
      offsets.push_back(a.data);
      if (ahead.size() == kAhead) take();
    }
    // The last, partly filled batch: 1,300 mission entries make two of 512 and this one of 276.
    take();
    if (!census.missions.empty()) FindRefusals(archive, *directory, census.missions);
    // Has to follow FindRefusals, which assigns every mission's refusal and would wipe this one. A
    // reason found there takes precedence.
    for (std::size_t i = 0; i < census.missions.size(); ++i)
      if (half[i] && !census.missions[i].refusal)
        census.missions[i].refusal = RefusalReason::HalfSwitched;
  } catch (const FileError& error) {
    // Missions read before the error are dropped, so a failure never comes with part of a census.
    result.census = ArchiveCensus{};
    result.failure = ScanFailure{ScanProblem::FileFailed, path, error.Failure()};
  }
  return result;
}

std::vector<SwitchedMission> UnlistedAmong(const ArchiveCensus& census,
                                           std::span<const SwitchedMission> switched) {
  std::vector<SwitchedMission> unlisted;
  const std::vector<CensusMission>& missions = census.missions;  // directory order
  const auto before = [](const CensusMission& m, std::uint64_t index) {
    return m.entry.directoryIndex < index;
  };
  // A batch's switched missions come in directory order too: each is found
  // a few steps on from the last, not by a search of the whole census.
  constexpr int kSteps = 8;
  auto at = missions.begin();
  for (const SwitchedMission& s : switched) {
    // A switched mission that lies behind the current place, or comes once the end is reached, is
    // searched for in the part already passed, so any order gives the right result and only costs
    // more.
    if (at == missions.end() || at->entry.directoryIndex > s.directoryIndex) {
      at = std::lower_bound(missions.begin(), at, s.directoryIndex, before);
    } else {
      for (int k = 0; k < kSteps && at != missions.end() && before(*at, s.directoryIndex); ++k) ++at;
      if (at != missions.end() && before(*at, s.directoryIndex))
        at = std::lower_bound(at, missions.end(), s.directoryIndex, before);
    }
    // An index the census does not hold leaves at on a later entry or the end, and is skipped.
    if (at != missions.end() && at->entry.directoryIndex == s.directoryIndex &&
        NeverListed(at->entry.typeDigits))
      unlisted.push_back(s);
  }
  return unlisted;
}

ExportList ListForExport(const ArchiveCensus& census) {
  ExportList list;
  std::unordered_set<std::string> written;  // folded
  written.reserve(census.missions.size());
  for (const CensusMission& m : census.missions) {
    // The order of the tests matters: a disabled mission must not claim its name, or an enabled
    // one of the same name further on would be missing from the export.
    if (!m.enabled || !written.insert(AsciiFolded(m.entry.name)).second) continue;
    if (const auto problem = PresetLineProblemOf(m.entry.name))
      list.leftOut.push_back({&m.entry, *problem});
    else
      list.names.push_back(m.entry.name);
  }
  return list;
}

PresetPlan PlanPreset(const ArchiveCensus& census, std::span<const GivenName> names) {
  const std::vector<CensusMission>& missions = census.missions;
  NameLookup lookup;
  lookup.Reserve(missions.size());
  // Each name is added under its place in missions, so the indexes that Find and ResolveNames give
  // can be used on missions and named directly.
  for (std::size_t i = 0; i < missions.size(); ++i) lookup.Add(missions[i].entry.name, i);
  NameResolution resolution = ResolveNames(lookup, names);

  PresetPlan plan;
  plan.missing = std::move(resolution.missing);
  plan.namesAMission = !resolution.found.empty();
  std::vector<bool> named(missions.size(), false);
  for (const std::size_t i : resolution.found) named[i] = true;

  // A name that the preset gives and that missions in both states carry.
  auto inBothStates = [&](std::string_view name) {
    bool enabled = false, disabled = false;
    for (const std::size_t i : lookup.Find(name)) (missions[i].enabled ? enabled : disabled) = true;
    return enabled && disabled;
  };

  // One header's plan, from its entries in directory order.
  const auto planHeader = [&](std::span<const std::size_t> members, bool headerNamed) {
    // The members share one header and so one state, which lets the first stand for them all. A
    // header already in the wanted state goes into neither targets nor held.
    const CensusMission& first = missions[members.front()];
    if (headerNamed == first.enabled) return;
    const SwitchDirection wanted = headerNamed ? SwitchDirection::Enable : SwitchDirection::Disable;
    HeldMission held{&first.entry, wanted};
    bool hold = false;
    if (first.refusal) {
      held.reason = HoldReason::HeaderRefused;
      held.refusal = *first.refusal;
      hold = true;
    } else if (!headerNamed) {
      // No preset can name it, so none can keep it enabled: leave it.
      std::optional<PresetLineProblem> problem;
      hold = true;
      // One name that can stand on a line is enough to switch: the preset could have listed it and
      // did not. If none can, problem is left with that of the last member.
      for (const std::size_t i : members) {
        problem = PresetLineProblemOf(missions[i].entry.name);
        if (!problem) {
          hold = false;
          break;
        }
      }
      if (hold) {
        held.reason = HoldReason::NameNotOnALine;
        held.lineProblem = *problem;
      }
    } else {
      hold = true;
      // One given name that belongs to disabled missions alone is enough to enable the header. If
      // "A.BMS" is both an enabled and a disabled mission, a preset with just that name keeps the
      // first enabled and holds the second, so applying an exported list does not enable it.
      for (const std::size_t i : members)
        if (named[i] && !inBothStates(missions[i].entry.name)) hold = false;
      held.reason = HoldReason::NameInBothStates;
    }
    if (hold)
      plan.held.push_back(held);
    else
      plan.targets.push_back({&first.entry, wanted});
  };

  // Entries that share a data offset are one mission. Offsets that rise in
  // directory order, as they usually do, are each a header of their own.
  const bool rising = std::adjacent_find(missions.begin(), missions.end(),
                                         [](const CensusMission& a, const CensusMission& b) {
                                           return a.entry.dataOffset >= b.entry.dataOffset;
                                         }) == missions.end();
  if (rising) {
    for (std::size_t i = 0; i < missions.size(); ++i) planHeader(std::span(&i, 1), named[i]);
    return plan;
  }
  struct Header {
    std::vector<std::size_t> members;  // directory order
    bool named = false;
  };
  std::vector<Header> headers;
  std::unordered_map<std::uint32_t, std::size_t> headerAt;
  headerAt.reserve(missions.size());
  for (std::size_t i = 0; i < missions.size(); ++i) {
    // headers.size() is the place a new header is about to get, so the map and the vector agree
    // only if emplace_back follows at once. Offsets 100, 300, 100 give the members {0, 2} and {1},
    // in order of each header's first entry, which keeps the plan in directory order.
    const auto [at, fresh] = headerAt.try_emplace(missions[i].entry.dataOffset, headers.size());
    if (fresh) headers.emplace_back();
    Header& h = headers[at->second];
    h.members.push_back(i);
    h.named = h.named || named[i];
  }
  for (const Header& h : headers) planHeader(h.members, h.named);
  return plan;
}

std::unique_ptr<const PresetPreparation> PreparePreset(const MissionWorkspace& workspace,
                                                       std::span<const GivenName> names,
                                                       SwitchOptions options) {
  auto prepared = std::make_unique<PresetPreparation>();
  // Replaces whatever journal the caller's options carried.
  options.journal = workspace.journal;
  prepared->taken = TakeCensus(workspace.archivePath, workspace.opener, options);
  // The plan is made from the census where it is stored, as its pointers lead there. After a
  // failure it stays empty, so check taken.failure before reading namesAMission or targets.
  if (!prepared->taken.failure) prepared->plan = PlanPreset(prepared->taken.census, names);
  return prepared;
}

SwitchReport ApplyPreparedPreset(MissionWorkspace& workspace, MissionWindow& window,
                                 const PresetPreparation& prepared, SwitchOptions options) {
  // No targets does not always mean a match: missions may all be held or names missing, which only
  // prepared.plan tells.
  if (prepared.taken.failure || prepared.plan.targets.empty()) return {};
  return RunBatch(workspace, window, prepared.plan.targets, prepared.taken.census.file,
                  std::nullopt, std::move(options));
}

std::string_view TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(kSpaces);
  // Past this test some other character exists, so last is valid too: "  a b \r" has first 2 and
  // last 4, which gives "a b".
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpaces);
  return text.substr(first, last - first + 1);
}

// Must fold exactly as NameLookup::Add does, or Find would miss names that were added.
std::string AsciiFolded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(AsciiUpper(static_cast<std::uint8_t>(c)));
  return out;
}

}  // namespace dravik
