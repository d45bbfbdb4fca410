/*
 * Shows an archive's switches as a table and lets the user pick the one to go back to. The
 * constructor fills the list once, in the order of history_, and nothing sorts or changes either
 * afterwards, so a row's index is also its entry's index; both slots rely on this. Picking a
 * switch stores a copy in chosen_ before the dialog is accepted, while closing it leaves chosen_
 * empty.
 */
#include "ui/browser/history_dialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace dravik {

namespace {

QString Count(qsizetype n) { return QLocale().toString(static_cast<qlonglong>(n)); }

QString TimeText(std::int64_t seconds) {
  return QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds).toLocalTime(),
                            QLocale::ShortFormat);
}

}  // namespace

QString HistoryDialog::WhatText(const HistoryEntry& entry) {
  const qsizetype n = static_cast<qsizetype>(entry.enabled) + entry.disabled;
  // With 5 enabled and 7 disabled neither count is zero, so the text is "Switch 12 Missions". The
  // enabled count is tested first: an entry with both at zero reads "Disable 0 Missions".
  const QString what = entry.enabled == 0    ? tr("Disable")
                       : entry.disabled == 0 ? tr("Enable")
                                             : tr("Switch");
  return n == 1 ? tr("%1 1 Mission").arg(what) : tr("%1 %2 Missions").arg(what, Count(n));
}

QString HistoryDialog::FromText(const HistoryEntry& entry) {
  // The preset's name wins over the front end: a preset applied in the Mission Browser shows its
  // file name here.
  if (!entry.origin.preset.empty()) return QString::fromStdString(entry.origin.preset);
  switch (entry.origin.frontEnd) {
    case FrontEnd::ClassicWindow: return tr("classic window");
    case FrontEnd::MissionBrowser: return tr("Mission Browser");
    case FrontEnd::Tool: return tr("tool");
    case FrontEnd::Unknown: break;
  }
  return tr("unknown");
}

// The parameter is moved from before the body runs, so everything below must read history_, not
// history.
HistoryDialog::HistoryDialog(std::vector<HistoryEntry> history, QWidget* parent)
    : QDialog(parent), history_(std::move(history)) {
  setWindowTitle(tr("History"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(history_.empty() ? tr("This archive has no switches in its history.")
                                            : tr("The switches of this archive, newest first:"),
                           this);
  layout->addWidget(label);

  list_ = new QTreeWidget(this);
  list_->setObjectName("History");
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setHeaderLabels(
      {tr("Time"), tr("What"), tr("Enabled"), tr("Disabled"), tr("From"), tr("By"), tr("State")});
  for (const HistoryEntry& entry : history_) {
    // Passing list_ as parent appends the row and gives the list ownership of it.
    auto* item =
        new QTreeWidgetItem(list_, {TimeText(entry.origin.time), WhatText(entry),
                                    Count(entry.enabled), Count(entry.disabled), FromText(entry),
                                    QString::fromStdString(entry.origin.account),
                                    entry.undone ? tr("undone") : tr("done")});
    // Columns 2 and 3 are the two counts; these numbers must follow the order of the header
    // labels.
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
  }
  list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  label->setBuddy(list_);
  layout->addWidget(list_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // A button of ActionRole does not close the dialog by itself, so GoBackClick can set chosen_
  // first.
  goBack_ = buttons->addButton(tr("&Go Back to This"), QDialogButtonBox::ActionRole);
  goBack_->setEnabled(false);
  connect(goBack_, &QPushButton::clicked, this, &HistoryDialog::GoBackClick);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  connect(list_, &QTreeWidget::currentItemChanged, this, &HistoryDialog::CurrentChanged);
  // Enter presses it (the dialog's default button), a double-click too.
  goBack_->setDefault(true);
  // A double-click does not go through the button, so its enabled state is checked here.
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (goBack_->isEnabled()) GoBackClick();
  });
  resize(720, 400);
  list_->setFocus();
}

// Only a switch not yet undone can be gone back to; the undone ones are back already.
void HistoryDialog::CurrentChanged() {
  // With no current item the row is -1, which must be ruled out before history_ is indexed.
  const int row = list_->currentItem() ? list_->indexOfTopLevelItem(list_->currentItem()) : -1;
  goBack_->setEnabled(row >= 0 && !history_[static_cast<std::size_t>(row)].undone);
}

void HistoryDialog::GoBackClick() {
  const int row = list_->currentItem() ? list_->indexOfTopLevelItem(list_->currentItem()) : -1;
  if (row < 0 || history_[static_cast<std::size_t>(row)].undone) return;
  chosen_ = history_[static_cast<std::size_t>(row)];
  accept();
}

}  // namespace dravik
