/*
 * Holds a scan's missions as one table in directory order and answers Qt's questions about its
 * cells. Reset merges the catalogue's two lists into rows_; after that a row keeps its place, and
 * its state changes through ApplySwitched. A tick in the table changes nothing by itself: setData
 * emits SwitchRequested, and the row waits for the outcome. Folded texts and name keys are built
 * on demand into two strings that the rows view through string_view, so once filled those strings
 * must stay untouched until the next Reset drops rows and strings together.
 */
#include "ui/browser/mission_table_model.h"

#include <algorithm>

#include "formats/mission_header.h"

namespace dravik {

namespace {

QString Utf8(std::string_view text) {
  // The size goes along because a string_view need not end in a zero byte.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

int MissionTableModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a cell, as a valid parent, has no rows below it.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int MissionTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QString MissionTableModel::TypeNames(std::string_view digits) {
  QString names;
  // Walking kGameTypes instead of the digits fixes the order of the names, names a type once even
  // if its digit is repeated, and passes over digits that stand for no listed type.
  for (const GameType& type : kGameTypes) {
    if (digits.find(type.digit) == std::string_view::npos) continue;
    if (!names.isEmpty()) names += QStringLiteral(", ");
    names += tr(std::string(type.caption).c_str());
  }
  return names;
}

// The whole row as a screen reader reads it, from any of its cells:
// "MP0.BMS, enabled, Deathmatch, The first mission".
QString MissionTableModel::RowSentence(const BrowserRow& row) {
  const QString types = TypeNames(row.entry.typeDigits);
  // The three texts go into one arg call, which fills all places in a single pass: a "%2" inside a
  // mission's name stays plain text.
  QString sentence = tr("%1, %2, %3")
                         .arg(Utf8(row.entry.name), row.enabled ? tr("enabled") : tr("disabled"),
                              types.isEmpty() ? tr("no game type") : types);
  if (!row.entry.description.empty()) sentence += tr(", %1").arg(Utf8(row.entry.description));
  return sentence;
}

QVariant MissionTableModel::data(const QModelIndex& index, int role) const {
  // Row() indexes without a bounds check, so a stale or foreign row number has to be stopped here.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const BrowserRow& row = Row(index.row());
  switch (role) {
    case Qt::CheckStateRole:
      // The other columns return no value at all, since any check state would make the view draw a
      // box there.
      if (index.column() == OnColumn) return row.enabled ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::DisplayRole:
      switch (index.column()) {
        case NameColumn: return Utf8(row.entry.name);
        case TypesColumn: return TypeNames(row.entry.typeDigits);
        case DescriptionColumn: return Utf8(row.entry.description);
        default: return {};
      }
    case Qt::ToolTipRole:
      if (index.column() == DescriptionColumn && !row.entry.description.empty())
        return Utf8(row.entry.description);
      if (index.column() == TypesColumn) return TypeNames(row.entry.typeDigits);
      return {};
    case Qt::AccessibleTextRole:
      if (index.column() == OnColumn) return row.enabled ? tr("Enabled") : tr("Disabled");
      return {};
    case Qt::AccessibleDescriptionRole: return RowSentence(row);
    default: return {};
  }
}

QVariant MissionTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case OnColumn: return tr("On");
    case NameColumn: return tr("Name");
    case TypesColumn: return tr("Game Types");
    case DescriptionColumn: return tr("Description");
    default: return {};
  }
}

Qt::ItemFlags MissionTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (index.column() == OnColumn) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

// Returns false even when it asks for a switch, because nothing in the model has changed yet: the
// box keeps its old state until ApplySwitched reports the new one.
bool MissionTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || index.column() != OnColumn || !index.isValid()) return false;
  const bool wantEnabled = value.toInt() == Qt::Checked;
  // A tick that matches the present state asks for nothing.
  if (wantEnabled != Row(index.row()).enabled) emit SwitchRequested(index.row());
  return false;
}

void MissionTableModel::Reset(MissionCatalogue& catalogue) {
  beginResetModel();
  rows_.clear();
  foldedText_.clear();
  nameOrderText_.clear();
  nameOrdered_ = false;
  rows_.reserve(catalogue.enabled.size() + catalogue.disabled.size());
  // Each list is in directory order already: one merge puts them together.
  auto e = catalogue.enabled.begin();
  auto d = catalogue.disabled.begin();
  while (e != catalogue.enabled.end() || d != catalogue.disabled.end()) {
    // Enabled entries 0 and 3 with a disabled entry 1 become rows 0, 1, 3. RowOfEntry's binary
    // searches depend on this ascending order.
    const bool takeEnabled =
        d == catalogue.disabled.end() ||
        (e != catalogue.enabled.end() && e->directoryIndex < d->directoryIndex);
    if (takeEnabled) {
      rows_.push_back({std::move(*e++), true, {}, {}, {}});
    } else {
      rows_.push_back({std::move(*d++), false, {}, {}, {}});
    }
  }
  folded_ = false;
  // Moving the entries out left the lists' sizes as they were, so the count still holds here;
  // after clear() it would be 0.
  enabled_ = static_cast<int>(catalogue.enabled.size());
  catalogue.enabled.clear();
  catalogue.disabled.clear();
  endResetModel();
}

void MissionTableModel::FoldTexts() {
  if (folded_) return;
  folded_ = true;
  // One buffer for the folded texts; the rows point into it once it is whole.
  std::vector<std::size_t> ends;
  // Row i owns two ends: 2 * i closes its name, 2 * i + 1 its description.
  ends.reserve(rows_.size() * 2);
  std::size_t bytes = 0;
  for (const BrowserRow& row : rows_) bytes += row.entry.name.size() + row.entry.description.size();
  // The size is only an estimate. If the folded texts outgrow it the string reallocates, which
  // harms nothing as no row points into it yet.
  foldedText_.reserve(bytes + bytes / 8);
  for (const BrowserRow& row : rows_) {
    AppendFoldedForSearch(row.entry.name, foldedText_);
    ends.push_back(foldedText_.size());
    AppendFoldedForSearch(row.entry.description, foldedText_);
    ends.push_back(foldedText_.size());
  }
  const std::string_view all = foldedText_;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // With a name of 7 bytes and a description of 5, the first row's ends are 7 and 12: the name
    // is bytes 0 to 6, the description 7 to 11, and the next row begins at 12.
    rows_[i].foldedName = all.substr(begin, ends[2 * i] - begin);
    rows_[i].foldedDescription = all.substr(ends[2 * i], ends[2 * i + 1] - ends[2 * i]);
    begin = ends[2 * i + 1];
  }
}

// "mp142" becomes "mp", '0', the byte 3, "142", and "mp1158" becomes "mp", '0', the byte 4,
// "1158". The first difference is 3 against 4, so 142 sorts first without its digits being looked
// at. string_view compares bytes as unsigned, so counts above 127 keep their order too.
void AppendNaturalOrderKey(std::string_view text, std::string& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto digit = [&](std::size_t at) { return text[at] >= '0' && text[at] <= '9'; };
    if (!digit(i)) {
      out += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && digit(end)) ++end;
    while (i < end && text[i] == '0') ++i;
    // The count has to fit one byte, hence the limit. A run of zeros alone has count 0 and so
    // sorts before every other number, while "7" and "007" get equal keys.
    const std::size_t length = std::min<std::size_t>(end - i, 255);
    // Each number opens with the same '0', so against other text it sorts where a digit would.
    out += '0';
    out += static_cast<char>(static_cast<unsigned char>(length));
    out.append(text.substr(end - length, length));
    i = end;
  }
}

void MissionTableModel::MakeNameOrder() {
  if (nameOrdered_) return;
  // The keys are made from the folded names, which are empty views until this has run.
  FoldTexts();
  nameOrdered_ = true;
  std::vector<std::size_t> ends;
  ends.reserve(rows_.size());
  std::size_t bytes = 0;
  for (const BrowserRow& row : rows_) bytes += row.foldedName.size();
  // Each run of digits adds two bytes and loses its leading zeros: the 5 bytes of "mp142" become
  // 7. The extra quarter is room for that.
  nameOrderText_.reserve(bytes + bytes / 4);
  for (const BrowserRow& row : rows_) {
    AppendNaturalOrderKey(row.foldedName, nameOrderText_);
    ends.push_back(nameOrderText_.size());
  }
  const std::string_view all = nameOrderText_;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    rows_[i].nameOrder = all.substr(begin, ends[i] - begin);
    begin = ends[i];
  }
}

// Finds the first row whose index is not below the wanted one, then checks that it is equal. In
// rows with indexes 0, 3 and 9, asking for 3 gives row 1, and asking for 5 stops at 9 and gives
// -1.
int MissionTableModel::RowOfEntry(std::uint64_t directoryIndex) const {
  const auto found = std::lower_bound(
      rows_.begin(), rows_.end(), directoryIndex,
      [](const BrowserRow& row, std::uint64_t i) { return row.entry.directoryIndex < i; });
  if (found == rows_.end() || found->entry.directoryIndex != directoryIndex) return -1;
  return static_cast<int>(found - rows_.begin());
}

int MissionTableModel::RowOfEntry(std::uint64_t directoryIndex, std::size_t& hint) const {
  const auto before = [](const BrowserRow& row, std::uint64_t i) {
    return row.entry.directoryIndex < i;
  };
  constexpr int kSteps = 8;
  // A hint may equal the row count after a search that ran off the end, so it is clamped before
  // use.
  auto at = rows_.begin() + static_cast<std::ptrdiff_t>(std::min(hint, rows_.size()));
  // The hint lies past the entry, so only the rows before it can hold it.
  if (at == rows_.end() || at->entry.directoryIndex > directoryIndex) {
    at = std::lower_bound(rows_.begin(), at, directoryIndex, before);
  } else {
    // A near entry is found in at most eight steps; a farther one is left to a binary search over
    // the remaining rows.
    for (int k = 0; k < kSteps && at != rows_.end() && before(*at, directoryIndex); ++k) ++at;
    if (at != rows_.end() && before(*at, directoryIndex))
      at = std::lower_bound(at, rows_.end(), directoryIndex, before);
  }
  // Set on a miss as well, to the place where the entry would stand, so the next search still
  // starts close by.
  hint = static_cast<std::size_t>(at - rows_.begin());
  if (at == rows_.end() || at->entry.directoryIndex != directoryIndex) return -1;
  return static_cast<int>(hint);
}

void MissionTableModel::ApplySwitched(std::span<const SwitchedMission> switched) {
  // This start, with last at -1, is an empty range that the first changed row replaces.
  int first = rowCount();
  int last = -1;
  // A batch's switched missions come in the order of its targets, mostly
  // the rows' own: a search for each of tens of thousands costs more than
  // the batch.
  std::size_t hint = 0;
  for (const SwitchedMission& mission : switched) {
    const int row = RowOfEntry(mission.directoryIndex, hint);
    if (row < 0) continue;
    BrowserRow& r = rows_[static_cast<std::size_t>(row)];
    const bool enabled = mission.direction == SwitchDirection::Enable;
    // Skipping a row already in that state keeps enabled_ right if a mission is reported twice.
    if (r.enabled == enabled) continue;
    r.enabled = enabled;
    enabled_ += enabled ? 1 : -1;
    first = std::min(first, row);
    last = std::max(last, row);
  }
  // One signal covers the span from the first to the last changed row, unchanged ones between
  // included: changes in rows 4 and 90 announce 4 to 90.
  if (last >= 0) emit dataChanged(index(first, OnColumn), index(last, OnColumn));
}

}  // namespace dravik
