// The browser's following of its archive: the stamp that tells another
// program changed it, the poll that looks, the reread, and the user's place
// in the table kept across a new order, filter or scan.
#include <QApplication>
#include <QItemSelectionModel>

#include "ui/browser/mission_browser.h"
#include "ui/browser/mission_table_model.h"
#include "ui/browser/mission_table_proxy.h"
#include "ui/browser/mission_table_view.h"
#include "ui/queued_command.h"

namespace dravik {

void MissionBrowser::SetChangePollInterval(int milliseconds) { poll_.setInterval(milliseconds); }

void MissionBrowser::RefreshClick() { Rescan(); }

MissionBrowser::Place MissionBrowser::SavePlace() const {
  Place place;
  if (proxy_->rowCount() == 0) return place;
  place.any = true;
  for (const int row : SelectedSourceRows()) place.selected.insert(model_->Row(row).entry.name);
  if (const int current = CurrentSourceRow(); current >= 0)
    place.current = model_->Row(current).entry.name;
  if (const int top = table_->TopRow(); top >= 0)
    place.top = model_->Row(proxy_->SourceRow(top)).entry.name;
  return place;
}

void MissionBrowser::RestorePlace(const Place& place) {
  if (!place.any) return;
  QItemSelection selection;
  int current = -1;
  int top = -1;
  int runStart = -1;
  const int rows = proxy_->rowCount();
  const int lastColumn = MissionTableModel::ColumnCount - 1;
  for (int r = 0; r <= rows; ++r) {
    const bool selected = r < rows && !place.selected.empty() &&
                          place.selected.count(model_->Row(proxy_->SourceRow(r)).entry.name) > 0;
    if (selected && runStart < 0) runStart = r;
    if (!selected && runStart >= 0) {
      selection.append(
          QItemSelectionRange(proxy_->index(runStart, 0), proxy_->index(r - 1, lastColumn)));
      runStart = -1;
    }
    if (r == rows) break;
    const std::string& name = model_->Row(proxy_->SourceRow(r)).entry.name;
    if (current < 0 && !place.current.empty() && name == place.current) current = r;
    if (top < 0 && !place.top.empty() && name == place.top) top = r;
    // Nothing selected: the rest is only looked at for the two rows.
    const bool foundRows =
        (current >= 0 || place.current.empty()) && (top >= 0 || place.top.empty());
    if (place.selected.empty() && foundRows) break;
  }
  QItemSelectionModel* model = table_->selectionModel();
  if (current >= 0)
    model->setCurrentIndex(proxy_->index(current, MissionTableModel::NameColumn),
                           QItemSelectionModel::NoUpdate);
  if (!selection.isEmpty()) model->select(selection, QItemSelectionModel::ClearAndSelect);
  if (top >= 0) table_->scrollTo(proxy_->index(top, 0), QAbstractItemView::PositionAtTop);
}

bool MissionBrowser::Rescan() {
  if (workspace_.archivePath.empty()) return false;
  const std::optional<ArchiveStamp> before =
      TakeArchiveStamp(workspace_.archivePath, workspace_.opener);
  scanned_ = false;
  const bool ok = OpenPffAndGetFileDescription(workspace_.archivePath, workspace_, *this);
  if (ok) {
    AdoptScan();
    knownStamp_ = before;
    poll_.start();
  } else {
    // The failure's message has been shown; the table shows nothing of a file it cannot read.
    MissionCatalogue none;
    model_->Reset(none);
    knownStamp_.reset();
    poll_.stop();
  }
  return ok;
}

void MissionBrowser::AdoptScan() {
  model_->Reset(workspace_.catalogue);
  ShowCounts();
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
  // Gone for the moment (being replaced, say): look again next time.
  if (!now || (knownStamp_ && *now == *knownStamp_)) return;
  QueueCommand(*this, [this] {
    if (!working_ && Rescan())
      Say(tr("The archive was changed by another program; it has been read again."));
  });
}

}  // namespace dravik
