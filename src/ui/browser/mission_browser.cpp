#include "ui/browser/mission_browser.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

#include "catalogue/preset.h"
#include "catalogue/switch_undo.h"
#include "formats/mission_header.h"
#include "ui/browser/browser_settings.h"
#include "ui/browser/mission_details.h"
#include "ui/browser/mission_table_model.h"
#include "ui/browser/mission_table_proxy.h"
#include "ui/browser/mission_table_view.h"
#include "ui/desktop_open.h"
#include "ui/file_dialog_columns.h"
#include "ui/message.h"
#include "ui/queued_command.h"

namespace dravik {

namespace {

// Another program's change shows within about this long.
constexpr int kPollIntervalMs = 1000;

// Goes through UTF-16, so a name outside the system's narrow code page survives; ArchivePath takes
// the same way back.
std::filesystem::path ToPath(const QString& text) {
  return std::filesystem::path(text.toStdU16String());
}

}  // namespace

bool& MissionBrowser::NativeFileDialogs() {
  static bool native = true;
  return native;
}

QString MissionBrowser::Count(qsizetype n) {
  return QLocale().toString(static_cast<qlonglong>(n));
}

MissionBrowser::MissionBrowser(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MissionBrowser"));
  // A reading that meets another program's switch waits for it as a switch
  // does, saying so and staying drawn.
  workspace_.whileWaiting = Options().whileWaiting;
  model_ = new MissionTableModel(this);
  proxy_ = new MissionTableProxy(*model_, this);
  BuildTable();
  details_ = new MissionDetails;
  details_->setObjectName(QStringLiteral("Details"));

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->addWidget(BuildFilterRow());
  splitter_ = new QSplitter(Qt::Horizontal, central);
  splitter_->setObjectName(QStringLiteral("Splitter"));
  splitter_->addWidget(table_);
  splitter_->addWidget(details_);
  splitter_->setStretchFactor(0, 3);
  splitter_->setStretchFactor(1, 1);
  splitter_->setChildrenCollapsible(false);
  column->addWidget(splitter_, 1);
  // Under the table, not in the status bar: there the counts of a large
  // archive left the result of a switch no room and cut it short.
  counts_ = new QLabel(central);
  counts_->setObjectName(QStringLiteral("Counts"));
  // Its accessible name is what it says: a screen reader reads the counts themselves.
  counts_->setAccessibleDescription(tr("Counts"));
  column->addWidget(counts_);
  setCentralWidget(central);
  BuildMenus();

  setAcceptDrops(true);

  // The census of a preset waits for another program's switch as a batch does.
  workspace_.whileWaiting = Options().whileWaiting;
  poll_.setInterval(kPollIntervalMs);
  connect(&poll_, &QTimer::timeout, this, &MissionBrowser::PollArchive);
  sinceLastPump_.start();
  SetTitle();
  ShowCounts();
  KeepReadableAtAnySize();
  RestoreLayout();
  table_->setFocus();
}

MissionBrowser::~MissionBrowser() = default;

// ---- building ----

// The smallest window keeps the search box, the counts of the largest archive
// and a few rows and details readable, in the face in use.
void MissionBrowser::KeepReadableAtAnySize() {
  const QFontMetrics metrics = fontMetrics();
  search_->setMinimumWidth(metrics.averageCharWidth() * 18);
  details_->setMinimumWidth(metrics.averageCharWidth() * 16);
  table_->setMinimumWidth(metrics.averageCharWidth() * 24);
  const QString widest = tr("%1 missions, %2 enabled, %3 disabled, %4 shown, %5 selected")
                             .arg(Count(32767), Count(32767), Count(32767), Count(32767),
                                  Count(32767));
  counts_->setMinimumWidth(counts_->fontMetrics().horizontalAdvance(widest));
  const int margins = style()->pixelMetric(QStyle::PM_LayoutLeftMargin) +
                      style()->pixelMetric(QStyle::PM_LayoutRightMargin) +
                      metrics.averageCharWidth() * 4;
  const int width = std::max({centralWidget()->minimumSizeHint().width(),
                              counts_->minimumWidth() + margins});
  const int rows = table_->verticalHeader()->defaultSectionSize() * 6;
  const int height = menuBar()->sizeHint().height() + centralWidget()->minimumSizeHint().height() +
                     rows + statusBar()->sizeHint().height();
  setMinimumSize(width, height);
}

bool MissionBrowser::eventFilter(QObject* watched, QEvent* event) {
  if (watched == typeMenu_ && (event->type() == QEvent::MouseButtonRelease ||
                               event->type() == QEvent::KeyPress)) {
    QAction* action = nullptr;
    if (event->type() == QEvent::MouseButtonRelease) {
      action = typeMenu_->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)
        action = typeMenu_->activeAction();
    }
    if (action && action->isEnabled() &&
        std::find(typeBoxes_.begin(), typeBoxes_.end(), action) != typeBoxes_.end()) {
      action->trigger();
      return true;
    }
  }
  if (watched == search_ && event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence typed(key->keyCombination());
    for (const QKeySequence& command : windowKeys_)
      if (typed.matches(command) == QKeySequence::ExactMatch) {
        // Left unaccepted: the shortcut map runs the window's action.
        event->ignore();
        return true;
      }
  }
  return QMainWindow::eventFilter(watched, event);
}

void MissionBrowser::BuildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->addAction(tr("&Open..."), QKeySequence::Open, this,
                  [this] { Queue(&MissionBrowser::OpenClick); });
  recentMenu_ = file->addMenu(tr("Open &Recent"));
  connect(recentMenu_, &QMenu::aboutToShow, this, &MissionBrowser::FillRecentMenu);
  file->addSeparator();
  file->addAction(tr("&Save Enabled Missions as Preset..."), this,
                  [this] { Queue(&MissionBrowser::SavePresetClick); });
  file->addAction(tr("&Apply Preset..."), this,
                  [this] { Queue(&MissionBrowser::ApplyPresetClick); });
  file->addSeparator();
  file->addAction(tr("E&xit"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, &QWidget::close);

  QMenu* edit = menuBar()->addMenu(tr("&Edit"));
  undo_ = edit->addAction(tr("&Undo"), QKeySequence::Undo, this,
                          [this] { Queue(&MissionBrowser::UndoClick); });
  redo_ = edit->addAction(tr("&Redo"), this, [this] { Queue(&MissionBrowser::RedoClick); });
  redo_->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  // Each says what it will do, from the archive's history, and is greyed when there is nothing.
  connect(edit, &QMenu::aboutToShow, this, [this] {
    const bool open = !workspace_.archivePath.empty();
    const std::optional<HistoryEntry> back =
        open ? NextUndo(workspace_.archivePath, workspace_.opener, workspace_.journal)
             : std::nullopt;
    const std::optional<HistoryEntry> again =
        open ? NextRedo(workspace_.archivePath, workspace_.opener, workspace_.journal)
             : std::nullopt;
    undo_->setText(back ? StepText(tr("&Undo"), *back) : tr("&Undo"));
    undo_->setEnabled(back.has_value());
    redo_->setText(again ? StepText(tr("&Redo"), *again) : tr("&Redo"));
    redo_->setEnabled(again.has_value());
  });
  edit->addAction(tr("&History..."), QKeySequence(Qt::CTRL | Qt::Key_H), this,
                  [this] { Queue(&MissionBrowser::HistoryClick); });
  // Their keys work with the menu closed: with nothing to do they say so in the status bar.
  connect(edit, &QMenu::aboutToHide, this, [this] {
    undo_->setEnabled(true);
    redo_->setEnabled(true);
  });
  edit->addAction(tr("Select &All"), QKeySequence::SelectAll, this, [this] {
    table_->setFocus();
    table_->selectAll();
  });
  edit->addAction(tr("&Find"), QKeySequence::Find, this, [this] {
    search_->setFocus();
    search_->selectAll();
  });

  QMenu* missions = menuBar()->addMenu(tr("&Missions"));
  missions->addAction(tr("&Enable Selected"), QKeySequence(Qt::CTRL | Qt::Key_E), this,
                      [this] { Queue(&MissionBrowser::EnableSelectedClick); });
  missions->addAction(tr("&Disable Selected"), QKeySequence(Qt::CTRL | Qt::Key_D), this,
                      [this] { Queue(&MissionBrowser::DisableSelectedClick); });
  // Space and Enter belong to the table alone (the search box types them):
  // the menu names them without taking them.
  QAction* other =
      missions->addAction(tr("&Switch Selected") + QLatin1Char('\t') + tr("Space"), this,
                          [this] { Queue(&MissionBrowser::SwitchSelectedClick); });
  other->setObjectName(QStringLiteral("SwitchSelected"));
  missions->addAction(tr("Switch &Current") + QLatin1Char('\t') + tr("Enter"), this,
                      [this] { Queue(&MissionBrowser::SwitchCurrentClick); });
  missions->addSeparator();
  missions->addAction(tr("&Refresh"), QKeySequence::Refresh, this,
                      [this] { Queue(&MissionBrowser::RefreshClick); });

  QMenu* view = menuBar()->addMenu(tr("&View"));
  stateActions_ = new QActionGroup(this);
  const QString states[] = {tr("&All Missions"), tr("&Enabled Only"), tr("&Disabled Only")};
  for (int i = 0; i < 3; ++i) {
    QAction* action = view->addAction(states[i]);
    action->setCheckable(true);
    action->setChecked(i == 0);
    stateActions_->addAction(action);
    stateChoices_.push_back(action);
    connect(action, &QAction::triggered, this, [this, i] { state_->setCurrentIndex(i); });
  }
  view->addSeparator();
  view->addMenu(typeMenu_);
  QMenu* columns = view->addMenu(tr("C&olumns"));
  connect(columns, &QMenu::aboutToShow, this, [this, columns] { FillColumnsMenu(*columns); });
  view->addSeparator();
  view->addAction(tr("&Classic Window"), this, [this] { Queue(&MissionBrowser::ClassicClick); });

  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->addAction(tr("&About"), this, [this] { Queue(&MissionBrowser::AboutClick); });

  // Every menu key but Select All works from the search box as well.
  for (QMenu* menu : {file, edit, missions, view})
    for (const QAction* action : menu->actions())
      if (!action->shortcut().isEmpty() && action->shortcut() != QKeySequence::SelectAll)
        windowKeys_.push_back(action->shortcut());
}

QWidget* MissionBrowser::BuildFilterRow() {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);

  search_ = new QLineEdit(row);
  search_->setObjectName(QStringLiteral("Search"));
  search_->setAccessibleName(tr("Search"));
  search_->setPlaceholderText(tr("Search names, descriptions and game types"));
  search_->setClearButtonEnabled(true);
  connect(search_, &QLineEdit::textChanged, this, &MissionBrowser::SearchEdited);
  // Esc clears the search; a second Esc in an empty box does nothing.
  auto* clear = new QAction(search_);
  clear->setShortcut(Qt::Key_Escape);
  clear->setShortcutContext(Qt::WidgetShortcut);
  connect(clear, &QAction::triggered, search_, &QLineEdit::clear);
  search_->addAction(clear);
  // The window's commands go first: the box keeps only Ctrl+A and its typing keys.
  search_->installEventFilter(this);
  layout->addWidget(search_, 1);

  state_ = new QComboBox(row);
  state_->setObjectName(QStringLiteral("State"));
  state_->setAccessibleName(tr("Show"));
  state_->addItems({tr("All"), tr("Enabled"), tr("Disabled")});
  connect(state_, &QComboBox::currentIndexChanged, this, &MissionBrowser::StateChosen);
  auto* stateLabel = new QLabel(tr("&Show:"), row);
  stateLabel->setBuddy(state_);
  layout->addWidget(stateLabel);
  layout->addWidget(state_);

  typeMenu_ = new QMenu(tr("&Game Type Filter"), this);
  typeModes_ = new QActionGroup(this);
  noTypeFilter_ = typeMenu_->addAction(tr("&All Types"));
  filterOut_ = typeMenu_->addAction(tr("Filter &Out"));
  showOnly_ = typeMenu_->addAction(tr("Show O&nly"));
  for (QAction* mode : {noTypeFilter_, filterOut_, showOnly_}) {
    mode->setCheckable(true);
    typeModes_->addAction(mode);
    connect(mode, &QAction::triggered, this, &MissionBrowser::TypeFilterChanged);
  }
  noTypeFilter_->setChecked(true);
  typeMenu_->addSeparator();
  QString taken = QStringLiteral("aon");  // the access keys of the three modes
  for (const GameType& type : kGameTypes) {
    QAction* box = typeMenu_->addAction(WithAccessKey(tr(std::string(type.caption).c_str()), taken));
    box->setCheckable(true);
    connect(box, &QAction::triggered, this, &MissionBrowser::TypeFilterChanged);
    typeBoxes_.push_back(box);
  }
  // Ticking a type keeps the menu open for the next one.
  typeMenu_->installEventFilter(this);
  // Its caption names the filter in force, without an access key of its own:
  // Alt+G, below, opens it whatever the caption says.
  types_ = new QPushButton(tr("Game Types"), row);
  types_->setObjectName(QStringLiteral("GameTypes"));
  types_->setAccessibleName(tr("Game type filter"));
  types_->setMenu(typeMenu_);
  auto* typesKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_G), this);
  connect(typesKey, &QShortcut::activated, types_, &QPushButton::showMenu);
  layout->addWidget(types_);
  return row;
}

void MissionBrowser::BuildTable() {
  table_ = new MissionTableView;
  table_->setObjectName(QStringLiteral("Missions"));
  table_->setAccessibleName(tr("Missions"));
  table_->setModel(proxy_);
  QHeaderView* header = table_->horizontalHeader();
  // Widths from the face in use, so that every scale shows the same columns.
  const QFontMetrics metrics = table_->fontMetrics();
  const int box = table_->style()->pixelMetric(QStyle::PM_IndicatorWidth);
  header->resizeSection(MissionTableModel::OnColumn,
                        std::max(box, metrics.horizontalAdvance(tr("On"))) + 3 * box);
  // A cell's text stands inside the margins of its focus frame.
  const int padding = 2 * (table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) +
                      metrics.averageCharWidth();
  header->resizeSection(MissionTableModel::NameColumn,
                        metrics.horizontalAdvance(QStringLiteral("WWWWWWWWWWWW.BMS")) + padding);
  const int types = metrics.horizontalAdvance(tr("Cooperative, Deathmatch")) + padding;
  header->resizeSection(MissionTableModel::TypesColumn, types);
  table_->ShareWidthWith(MissionTableModel::TypesColumn, types);
  connect(header, &QHeaderView::sectionClicked, this, &MissionBrowser::HeaderClicked);
  connect(header, &QWidget::customContextMenuRequested, this, &MissionBrowser::HeaderMenu);
  connect(table_, &MissionTableView::SpacePressed, this,
          [this] { Queue(&MissionBrowser::SwitchSelectedClick); });
  connect(table_, &MissionTableView::RowEntered, this,
          [this] { Queue(&MissionBrowser::SwitchCurrentClick); });
  connect(table_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    // The box of "On" switches on its own click.
    if (index.column() != MissionTableModel::OnColumn) Queue(&MissionBrowser::SwitchCurrentClick);
  });
  connect(model_, &MissionTableModel::SwitchRequested, this, &MissionBrowser::QueueSwitchOfRow);
  connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &MissionBrowser::CurrentChanged);
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &MissionBrowser::SelectionChanged);
  // Every new order, filter or scan keeps the user's place by mission name.
  connect(proxy_, &QAbstractItemModel::modelAboutToBeReset, this,
          [this] { keptPlace_ = SavePlace(); });
  connect(proxy_, &QAbstractItemModel::modelReset, this, [this] {
    RestorePlace(keptPlace_);
    keptPlace_ = {};
    ShowCounts();
    CurrentChanged();
  });
  connect(model_, &QAbstractItemModel::dataChanged, this, [this] {
    ShowCounts();
    CurrentChanged();
  });
}

void MissionBrowser::RestoreLayout() {
  const std::unique_ptr<QSettings> store = ProgramSettings();
  store->beginGroup(QStringLiteral("Browser"));
  // restoreGeometry puts a window of a screen that is gone back on one that is there.
  if (!restoreGeometry(store->value(QStringLiteral("Geometry")).toByteArray())) {
    // At first, room for the four columns in the face in use, on the screen there is.
    const QRect screen = this->screen()->availableGeometry();
    const QFontMetrics metrics = fontMetrics();
    resize(std::min(screen.width() * 9 / 10, metrics.averageCharWidth() * 140),
           std::min(screen.height() * 17 / 20, metrics.height() * 36));
    move(screen.center() - rect().center());
  }
  if (!splitter_->restoreState(store->value(QStringLiteral("Splitter")).toByteArray())) {
    // The table takes what the details pane, about 28 characters wide, leaves.
    const int pane = fontMetrics().averageCharWidth() * 28;
    splitter_->setSizes({std::max(pane, width() - pane), pane});
  }
  table_->horizontalHeader()->restoreState(store->value(QStringLiteral("Columns")).toByteArray());
  table_->horizontalHeader()->setSortIndicatorShown(false);
  RestoreView(*store);
}

// The player's view: the order, the state shown and the type filter, as they
// were left in this window or before the classic window took its place. The
// settings file is outside input: a value out of its range is left out.
void MissionBrowser::RestoreView(QSettings& store) {
  bool ok = false;
  const int state = store.value(QStringLiteral("View/State")).toInt(&ok);
  if (ok && state >= 0 && state < state_->count()) state_->setCurrentIndex(state);
  const int mode = store.value(QStringLiteral("View/TypeMode")).toInt(&ok);
  const QString types = store.value(QStringLiteral("View/Types")).toString();
  if (ok && mode >= 0 && mode <= 2 && types.size() == static_cast<qsizetype>(typeBoxes_.size()) &&
      types.count(QLatin1Char('0')) + types.count(QLatin1Char('1')) == types.size()) {
    (mode == 1 ? filterOut_ : mode == 2 ? showOnly_ : noTypeFilter_)->setChecked(true);
    for (std::size_t i = 0; i < typeBoxes_.size(); ++i)
      typeBoxes_[i]->setChecked(types[static_cast<qsizetype>(i)] == QLatin1Char('1'));
    TypeFilterChanged();
  }
  const int column = store.value(QStringLiteral("View/SortColumn")).toInt(&ok);
  const int order = store.value(QStringLiteral("View/SortOrder")).toInt();
  if (ok && column >= 0 && column < MissionTableModel::ColumnCount && (order == 0 || order == 1)) {
    const auto sortOrder = order == 0 ? Qt::AscendingOrder : Qt::DescendingOrder;
    proxy_->sort(column, sortOrder);
    table_->horizontalHeader()->setSortIndicatorShown(true);
    table_->horizontalHeader()->setSortIndicator(column, sortOrder);
  }
}

void MissionBrowser::SaveView(QSettings& store) const {
  store.setValue(QStringLiteral("View/State"), state_->currentIndex());
  store.setValue(QStringLiteral("View/TypeMode"),
                 filterOut_->isChecked() ? 1 : showOnly_->isChecked() ? 2 : 0);
  QString types;
  for (const QAction* box : typeBoxes_) types += box->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
  store.setValue(QStringLiteral("View/Types"), types);
  store.setValue(QStringLiteral("View/SortColumn"), proxy_->SortColumn());
  store.setValue(QStringLiteral("View/SortOrder"), proxy_->Order() == Qt::AscendingOrder ? 0 : 1);
}

void MissionBrowser::SaveLayout() {
  const std::unique_ptr<QSettings> store = ProgramSettings();
  store->beginGroup(QStringLiteral("Browser"));
  store->setValue(QStringLiteral("Geometry"), saveGeometry());
  store->setValue(QStringLiteral("Splitter"), splitter_->saveState());
  store->setValue(QStringLiteral("Columns"), table_->horizontalHeader()->saveState());
  SaveView(*store);
}

// ---- commands ----

// Every command goes through the program's one queue. One asked for just
// before other work began (a reread the poll or the second look started)
// comes up inside that work's pumps: it runs once the work is done, never
// inside it, and is never lost.
void MissionBrowser::Queue(void (MissionBrowser::*command)()) {
  QueueWhenIdle([this, command] { (this->*command)(); });
}

void MissionBrowser::QueueWhenIdle(std::function<void()> command) {
  QueueCommandAfterRunning(*this, [this, command = std::move(command)] {
    if (working_) {
      afterWork_.push_back(command);
      return;
    }
    command();
  });
}

void MissionBrowser::OpenSoon(const QString& path) {
  if (path.isEmpty()) return;
  QueueWhenIdle([this, path] { OpenArchive(path); });
}

void MissionBrowser::UseNativeFileDialogs(bool native) { NativeFileDialogs() = native; }

void MissionBrowser::OpenClick() {
  QString folder = QDir::homePath();
  if (!workspace_.archivePath.empty()) folder = QFileInfo(ArchivePath()).absolutePath();
  QFileDialog dialog(this, tr("Open"), folder, tr("PFF archives (*.pff);;All files (*)"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (!NativeFileDialogs()) dialog.setOption(QFileDialog::DontUseNativeDialog);
  FitFileColumns(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  OpenArchive(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

bool MissionBrowser::OpenArchive(const QString& path) {
  const std::filesystem::path chosen = ToPath(path);
  // Another archive starts at its top with nothing selected.
  if (chosen != workspace_.archivePath) {
    table_->selectionModel()->clear();
    table_->scrollToTop();
  }
  workspace_.archivePath = chosen;
  // The title names the file the table is about, read or not: F5 reads that one again.
  SetTitle();
  const bool opened = Rescan();
  if (!opened) {
    ShowMessage(tr("Error: OpenPffAndGetFileDescription(%1)").arg(path).toStdString());
    return false;
  }
  AddRecentArchive(path);
  table_->scrollToTop();
  if (proxy_->rowCount() > 0 && !table_->currentIndex().isValid())
    table_->selectionModel()->setCurrentIndex(proxy_->index(0, MissionTableModel::NameColumn),
                                              QItemSelectionModel::NoUpdate);
  return true;
}

void MissionBrowser::FillRecentMenu() {
  // Rebuilt at each opening, as archives in the list may have been moved or deleted since; clear()
  // also deletes the old actions.
  recentMenu_->clear();
  const QStringList recent = RecentArchives();
  for (int i = 0; i < recent.size(); ++i) {
    // Copied into the lambda by value, because the list is gone when the action is chosen.
    const QString path = recent[i];
    QAction* action = recentMenu_->addAction(
        QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(path)));
    connect(action, &QAction::triggered, this, [this, path] { OpenSoon(path); });
  }
  if (recent.isEmpty()) recentMenu_->addAction(tr("No recent archives"))->setEnabled(false);
}

void MissionBrowser::ClassicClick() {
  // Stored before the signal goes out, so the layout is kept whatever the receiver does with this
  // window.
  SaveLayout();
  emit ClassicRequested(ArchivePath());
}

void MissionBrowser::AboutClick() {
  ShowMessage(tr("Qel Talmo's Dravik %1 by Qel Talmo\r\n\r\n"
                 "Questions and bug reports: see the project's README\r\nThanks! =)")
                  .arg(QStringLiteral(DRAVIK_VERSION))
                  .toStdString());
}

// ---- filter row, header, selection ----

void MissionBrowser::SearchEdited() {
  filter_.search = search_->text().toStdString();
  RefilterNow();
}

void MissionBrowser::StateChosen(int state) {
  filter_.state = static_cast<StateShown>(state);
  // A combo box without a current item reports -1, so the index is checked before it picks a menu
  // action.
  if (state >= 0 && state < static_cast<int>(stateChoices_.size()))
    stateChoices_[static_cast<std::size_t>(state)]->setChecked(true);
  RefilterNow();
}

QString MissionBrowser::WithAccessKey(const QString& caption, QString& taken) {
  for (qsizetype i = 0; i < caption.size(); ++i) {
    const QChar c = caption[i].toLower();
    if (!c.isLetter() || taken.contains(c)) continue;
    taken += c;
    return caption.left(i) + QLatin1Char('&') + caption.mid(i);
  }
  return caption;
}

void MissionBrowser::TypeFilterChanged() {
  if (filterOut_->isChecked())
    filter_.type = {true, FilterMode::FilterOut};
  else if (showOnly_->isChecked())
    filter_.type = {true, FilterMode::ShowOnly};
  else
    filter_.type = {false, FilterMode::None};
  int ticked = 0;
  QString only;
  for (std::size_t i = 0; i < typeBoxes_.size(); ++i) {
    filter_.ticked[i] = typeBoxes_[i]->isChecked();
    if (filter_.ticked[i]) {
      ++ticked;
      only = tr(std::string(kGameTypes[i].caption).c_str());
    }
  }
  // The button says the filter in force.
  QString caption = tr("Game Types");
  if (filter_.type.active) {
    const QString mode = filter_.type.mode == FilterMode::FilterOut ? tr("Filter Out")
                                                                    : tr("Show Only");
    const QString what = ticked == 0   ? tr("no types")
                         : ticked == 1 ? only
                                       : tr("%1 types").arg(ticked);
    caption = tr("%1: %2").arg(mode, what);
  }
  types_->setText(caption);
  types_->setAccessibleDescription(caption);
  RefilterNow();
}

void MissionBrowser::RefilterNow() { proxy_->SetFilter(filter_); }

// Stable; a second click on the same header reverses the order.
void MissionBrowser::HeaderClicked(int section) {
  QHeaderView* header = table_->horizontalHeader();
  Qt::SortOrder order = Qt::AscendingOrder;
  if (proxy_->SortColumn() == section && proxy_->Order() == Qt::AscendingOrder)
    order = Qt::DescendingOrder;
  // A new order starts at its top, with the current row in sight.
  keepTop_ = false;
  proxy_->sort(section, order);
  keepTop_ = true;
  header->setSortIndicatorShown(true);
  header->setSortIndicator(section, order);
  table_->scrollToTop();
  if (table_->currentIndex().isValid()) table_->scrollTo(table_->currentIndex());
}

// The header's context menu and View > Columns: every column, ticked when shown.
void MissionBrowser::FillColumnsMenu(QMenu& menu) {
  menu.clear();
  QHeaderView* header = table_->horizontalHeader();
  int shown = 0;
  for (int c = 0; c < MissionTableModel::ColumnCount; ++c)
    shown += header->isSectionHidden(c) ? 0 : 1;
  QString taken;
  for (int c = 0; c < MissionTableModel::ColumnCount; ++c) {
    QAction* action = menu.addAction(
        WithAccessKey(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), taken));
    action->setCheckable(true);
    action->setChecked(!header->isSectionHidden(c));
    // The last column shown stays.
    action->setEnabled(header->isSectionHidden(c) || shown > 1);
    connect(action, &QAction::toggled, header,
            [header, c](bool on) { header->setSectionHidden(c, !on); });
  }
}

void MissionBrowser::HeaderMenu(const QPoint& at) {
  QHeaderView* header = table_->horizontalHeader();
  // Shown without waiting for it: nothing runs inside the header's event.
  auto* menu = new QMenu(this);
  // The menu outlives this call and deletes itself when it closes; otherwise each right click
  // would leave one behind until the window goes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  FillColumnsMenu(*menu);
  // For a scroll area such as the header the signal gives the position within the viewport, so it
  // is the viewport that maps it to the screen.
  menu->popup(header->viewport()->mapToGlobal(at));
}

void MissionBrowser::CurrentChanged() {
  const int row = CurrentSourceRow();
  // A null pointer stands for no current mission. The pointer leads into the model's rows, and
  // both the reset and the dataChanged handler call this again.
  details_->Show(row < 0 ? nullptr : &model_->Row(row));
}

void MissionBrowser::SelectionChanged() { ShowCounts(); }

std::vector<int> MissionBrowser::SelectedSourceRows() const {
  std::vector<int> rows;
  for (const QItemSelectionRange& range : table_->selectionModel()->selection()) {
    for (int r = range.top(); r <= range.bottom(); ++r) rows.push_back(proxy_->SourceRow(r));
  }
  // Mostly in order already (the table unsorted, one range): then no sort.
  if (!std::is_sorted(rows.begin(), rows.end())) std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

int MissionBrowser::CurrentSourceRow() const {
  const QModelIndex current = table_->currentIndex();
  // The row is checked against the proxy before it is mapped, so SourceRow is not asked for a row
  // past the end; callers take -1 as no current mission.
  if (!current.isValid() || current.row() >= proxy_->rowCount()) return -1;
  return proxy_->SourceRow(current.row());
}

// Every mission of the file, also those whose game types cannot be read,
// which no row shows but the game loads, as `dravik-cli status` counts them.
void MissionBrowser::ShowCounts() {
  const auto notListedEnabled = static_cast<qsizetype>(workspace_.catalogue.notListedEnabled);
  const auto notListed =
      notListedEnabled + static_cast<qsizetype>(workspace_.catalogue.notListedDisabled);
  const qsizetype all = model_->rowCount() + notListed;
  const qsizetype enabled = model_->EnabledCount() + notListedEnabled;
  qsizetype selected = 0;
  for (const QItemSelectionRange& range : table_->selectionModel()->selection())
    selected += range.height();
  QString text = tr("%1 missions, %2 enabled, %3 disabled, %4 shown, %5 selected")
                     .arg(Count(all), Count(enabled), Count(all - enabled),
                          Count(proxy_->rowCount()), Count(selected));
  if (notListed > 0)
    text += tr(", %1 of unreadable game types").arg(Count(notListed));
  counts_->setText(text);
  ShowTablePlace();
}

// What the table's place says while it shows no row.
void MissionBrowser::ShowTablePlace() {
  QString text = noArchive_;
  if (text.isEmpty() && model_->rowCount() > 0 && proxy_->rowCount() == 0) {
    const bool nothingTicked = std::none_of(filter_.ticked.begin(), filter_.ticked.end(),
                                            [](bool ticked) { return ticked; });
    if (filter_.type.active && filter_.type.mode == FilterMode::ShowOnly && nothingTicked)
      text = tr("Show Only with no game type ticked shows only the missions that have no game "
                "type, and this archive has none that the other filters show. Tick the types "
                "to show under Game Types.");
    else
      text = tr("No mission matches the search and the filters.");
  }
  table_->SetEmptyText(text);
}

void MissionBrowser::SetTitle() {
  if (workspace_.archivePath.empty()) {
    setWindowTitle(tr("Mission Browser"));
    return;
  }
  setWindowTitle(tr("%1 - Mission Browser").arg(QFileInfo(ArchivePath()).fileName()));
}

void MissionBrowser::Say(const QString& text) { statusBar()->showMessage(text); }

QString MissionBrowser::ArchivePath() const {
  return QString::fromStdU16String(workspace_.archivePath.u16string());
}

// ---- window events ----

bool MissionBrowser::Busy() const { return working_ || CommandRunning(*this); }

void MissionBrowser::closeEvent(QCloseEvent* event) {
  // A command may still be using the window and its workspace further up the call stack, from
  // where its event processing can deliver this close.
  if (Busy()) {
    event->ignore();
    return;
  }
  SaveLayout();
  event->accept();
}

bool MissionBrowser::TakesDrop(const QDropEvent& event) const {
  // Asked again at each stage of a drag, because the window can become busy between the entering
  // and the drop.
  return !Busy() && event.mimeData() && !DroppedArchive(*event.mimeData()).isEmpty();
}

void MissionBrowser::dragEnterEvent(QDragEnterEvent* event) {
  if (TakesDrop(*event))
    event->acceptProposedAction();
  else
    event->ignore();
}

void MissionBrowser::dragMoveEvent(QDragMoveEvent* event) {
  if (TakesDrop(*event))
    event->acceptProposedAction();
  else
    event->ignore();
}

void MissionBrowser::dropEvent(QDropEvent* event) {
  if (!TakesDrop(*event)) {
    event->ignore();
    return;
  }
  // Accepted before the opening is queued; the path is copied out of the mime data now, as that
  // belongs to the drag.
  event->acceptProposedAction();
  // Never inside the drop: the file manager waits until it returns.
  OpenSoon(DroppedArchive(*event->mimeData()));
}

}  // namespace dravik
