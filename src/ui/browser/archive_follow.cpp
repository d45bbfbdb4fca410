// The browser's following of its archive: the stamp that tells another
// program changed it, the poll that looks, the reread, and the user's place
// in the table kept across a new order, filter or scan.
#include <QApplication>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTimer>
#include <chrono>
#include <functional>
#include <unordered_map>

#include "ui/browser/mission_browser.h"
#include "ui/browser/mission_table_model.h"
#include "ui/browser/mission_table_proxy.h"
#include "ui/browser/mission_table_view.h"
#include "ui/queued_command.h"

namespace dravik {

void MissionBrowser::SetChangePollInterval(int milliseconds) { poll_.setInterval(milliseconds); }

void MissionBrowser::RefreshClick() { Rescan(); }

namespace {

using namespace std::chrono_literals;

// Past the second of a batch's own stamp (see CheckAgainIfCoarse).
constexpr int kCoarseCheckMs = 1100;

std::size_t NameKey(const std::string& name) { return std::hash<std::string>{}(name); }

}  // namespace

// By directory index, and by name where the directory moved under it (an
// updater put a mission before it): two missions of one name stay two rows,
// and only the one clicked stays selected.
MissionBrowser::Place MissionBrowser::SavePlace() const {
  Place place;
  if (proxy_->rowCount() == 0) return place;
  place.any = true;
  const auto mission = [this](int sourceRow) {
    const MissionEntry& entry = model_->Row(sourceRow).entry;
    return PlacedMission{entry.directoryIndex, NameKey(entry.name)};
  };
  const std::vector<int> selected = SelectedSourceRows();
  place.selected.reserve(selected.size());
  for (const int row : selected) place.selected.push_back(mission(row));
  if (const int current = CurrentSourceRow(); current >= 0) place.current = mission(current);
  if (const int top = table_->TopRow(); top >= 0) place.top = mission(proxy_->SourceRow(top));
  return place;
}

std::vector<int> MissionBrowser::SourceRowsOf(std::span<const PlacedMission> missions) const {
  std::vector<int> rows;
  rows.reserve(missions.size());
  std::unordered_map<std::size_t, int> byName;  // missions not where they were, by name
  std::vector<char> taken(static_cast<std::size_t>(model_->rowCount()), 0);
  for (const PlacedMission& m : missions) {
    const int row = model_->RowOfEntry(m.directoryIndex);
    if (row >= 0 && NameKey(model_->Row(row).entry.name) == m.name) {
      rows.push_back(row);
      taken[static_cast<std::size_t>(row)] = 1;
    } else {
      ++byName[m.name];
    }
  }
  for (int row = 0; !byName.empty() && row < model_->rowCount(); ++row) {
    if (taken[static_cast<std::size_t>(row)]) continue;
    const auto found = byName.find(NameKey(model_->Row(row).entry.name));
    if (found == byName.end()) continue;
    rows.push_back(row);
    if (--found->second == 0) byName.erase(found);
  }
  return rows;
}

void MissionBrowser::RestorePlace(const Place& place) {
  if (!place.any) return;
  const int rows = proxy_->rowCount();
  const int lastColumn = MissionTableModel::ColumnCount - 1;
  const auto rowOf = [this](const std::optional<PlacedMission>& m) {
    if (!m) return -1;
    const std::vector<int> source = SourceRowsOf(std::span(&*m, 1));
    return source.empty() ? -1 : proxy_->RowOf(source.front());
  };
  QItemSelection selection;
  if (!place.selected.empty()) {
    std::vector<char> chosen(static_cast<std::size_t>(model_->rowCount()), 0);
    for (const int row : SourceRowsOf(place.selected)) chosen[static_cast<std::size_t>(row)] = 1;
    int runStart = -1;
    for (int r = 0; r <= rows; ++r) {
      const bool selected = r < rows && chosen[static_cast<std::size_t>(proxy_->SourceRow(r))];
      if (selected && runStart < 0) runStart = r;
      if (!selected && runStart >= 0) {
        selection.append(
            QItemSelectionRange(proxy_->index(runStart, 0), proxy_->index(r - 1, lastColumn)));
        runStart = -1;
      }
    }
  }
  const int current = rowOf(place.current);
  const int top = rowOf(place.top);
  QItemSelectionModel* model = table_->selectionModel();
  if (current >= 0)
    model->setCurrentIndex(proxy_->index(current, MissionTableModel::NameColumn),
                           QItemSelectionModel::NoUpdate);
  if (!selection.isEmpty()) model->select(selection, QItemSelectionModel::ClearAndSelect);
  if (top >= 0 && keepTop_)
    table_->scrollTo(proxy_->index(top, 0), QAbstractItemView::PositionAtTop);
}

// Whatever the scan says, the poll goes on: a file that cannot be read now
// is read again once it changes, and shows as soon as it can be read.
bool MissionBrowser::Rescan() {
  if (workspace_.archivePath.empty()) return false;
  const std::optional<ArchiveStamp> before =
      TakeArchiveStamp(workspace_.archivePath, workspace_.opener);
  scanned_ = false;
  workLine_ = tr("Reading %1...").arg(QFileInfo(ArchivePath()).fileName());
  const bool ok = OpenPffAndGetFileDescription(workspace_.archivePath, workspace_, *this);
  knownStamp_ = before;
  gone_ = !before;
  poll_.start();
  if (ok) {
    AdoptScan();
  } else {
    // The failure's message has been shown; the table shows nothing of a file it cannot read.
    ShowNoArchive(tr("%1 cannot be read as an archive.").arg(QFileInfo(ArchivePath()).fileName()));
  }
  return ok;
}

void MissionBrowser::AdoptScan() {
  noArchive_.clear();
  model_->Reset(workspace_.catalogue);
  ShowCounts();
}

void MissionBrowser::ShowNoArchive(const QString& why) {
  MissionCatalogue none;
  workspace_.catalogue = {};
  noArchive_ = why;
  model_->Reset(none);
  ShowCounts();
  Say(why);
}

// Where the system keeps a file's time in whole seconds (Windows programs
// built with MinGW read it so), another program's write in the same second as
// the batch's own leaves the same stamp: once that second is over, the
// archive is read again, and a difference is said as any other change.
void MissionBrowser::CheckAgainIfCoarse() {
  if (!knownStamp_ || knownStamp_->written.time_since_epoch() % std::chrono::seconds(1) != 0s)
    return;
  QTimer::singleShot(kCoarseCheckMs, this, [this] {
    QueueCommand(*this, [this] {
      if (working_ || workspace_.archivePath.empty()) return;
      const std::size_t before = ShownFingerprint();
      if (Rescan() && ShownFingerprint() != before)
        Say(tr("The archive was changed by another program; it has been read again."));
    });
  });
}

// What the rows say of the archive, in one number: their entries, states and
// the missions no row shows.
std::size_t MissionBrowser::ShownFingerprint() const {
  std::size_t hash = std::hash<std::size_t>{}(workspace_.catalogue.notListedEnabled * 65599 +
                                              workspace_.catalogue.notListedDisabled);
  for (const BrowserRow& row : model_->Rows())
    hash = hash * 1099511628211ULL ^ (row.entry.directoryIndex * 2 + (row.enabled ? 1 : 0));
  return hash;
}

void MissionBrowser::RememberStamp() {
  knownStamp_ = TakeArchiveStamp(workspace_.archivePath, workspace_.opener);
}

void MissionBrowser::PollArchive() {
  if (Busy() || !isEnabled() || workspace_.archivePath.empty() ||
      QApplication::activeModalWidget() || QApplication::activePopupWidget())
    return;
  const std::optional<ArchiveStamp> now =
      TakeArchiveStamp(workspace_.archivePath, workspace_.opener);
  if (!now) {
    // Deleted, or moved away: said once, and read again when it is back.
    if (gone_) return;
    QueueCommand(*this, [this] {
      if (working_ || TakeArchiveStamp(workspace_.archivePath, workspace_.opener)) return;
      gone_ = true;
      knownStamp_.reset();
      ShowNoArchive(tr("%1 is gone: no file is at its place any more.")
                        .arg(QFileInfo(ArchivePath()).fileName()));
    });
    return;
  }
  if (knownStamp_ && *now == *knownStamp_) return;
  QueueCommand(*this, [this] {
    if (!working_ && Rescan())
      Say(tr("The archive was changed by another program; it has been read again."));
  });
}

}  // namespace dravik
