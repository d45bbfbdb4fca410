#include "ui/main/form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QShortcut>
#include <QStyle>
#include <variant>

#include "catalogue/mission_switch.h"
#include "catalogue/switch_undo.h"
#include "catalogue/window_commands.h"
#include "catalogue/preset.h"
#include "formats/mission_header.h"
#include "ui/desktop_open.h"
#include "ui/form_font.h"
#include "ui/main/form_controls.h"
#include "ui/main/mission_list_model.h"
#include "ui/message.h"
#include "ui/preset_commands.h"
#include "ui/queued_command.h"
#include "ui/report_text.h"
#include "ui/type_ahead.h"
#include "ui/window_geometry.h"

namespace dravik {

namespace {

// A pump this soon after the last one would only repaint what has not changed.
constexpr qint64 kPumpIntervalMs = 16;
// Reading the clock costs more than the rest of a pump that does nothing; a
// scan pumps several times per mission, so it looks only every so often.
constexpr int kPumpsPerClockCheck = 32;
// Work shorter than this is over before a busy cursor would mean anything.
constexpr int kBusyCursorDelayMs = 100;
// A wait for another program's lock this long is worth a word.
constexpr std::chrono::milliseconds kWaitLineDelay{500};
const char* const kWaitText =
    "Waiting for another program to finish switching missions in this archive...";

constexpr int kClientWidth = 9375;
constexpr int kClientHeight = 5925;

const char* const kAboutLines[] = {
    "Qel Talmo's Dravik " DRAVIK_VERSION " by Qel Talmo",
    "",
    "Questions and bug reports: see the project's README",
    "Thanks! =)",
};

QRect Design(const QWidget& w, int left, int top, int width, int height) {
  return TwipsToPixels(left, top, width, height, w.logicalDpiX(), w.logicalDpiY());
}

std::size_t Slot(MissionList list) { return list == MissionList::Enabled ? 0 : 1; }

QString GameTypeCaption(std::size_t index) {
  const std::string_view caption = kGameTypes[index].caption;
  return QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
}

// Every control of the window in one face at one size, the lists in a fixed
// pitch face of the same size, so the descriptions stand in one column.
void UseFormFont(QWidget& window) {
  window.setFont(FormFont([&window](const QFont& font) {
    for (const FormButton* button : window.findChildren<FormButton*>())
      if (!button->CaptionFits(font)) return false;
    for (const QCheckBox* box : window.findChildren<QCheckBox*>())
      if (!CaptionFits(*box, font)) return false;
    for (const FormFrame* frame : window.findChildren<FormFrame*>())
      if (!frame->TitleFits(font)) return false;
    return true;
  }));
  const QFont lines = FixedPitchFont(window.font().pointSizeF());
  for (MissionListView* view : window.findChildren<MissionListView*>()) {
    view->setFont(lines);
    const QFontMetrics metrics(view->font());
    static_cast<MissionListModel*>(view->model())
        ->SetCellSize(metrics.horizontalAdvance(QLatin1Char('M')), metrics.height() + 2);
  }
}

QString& PresetSettingsFile() {
  static QString file;
  return file;
}

bool& NativeFileDialogs() {
  static bool native = true;
  return native;
}

std::unique_ptr<QSettings> PresetStore() {
  return PresetSettingsFile().isEmpty()
             ? std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                           QStringLiteral("Qel Talmo"), QStringLiteral("Dravik"))
             : std::make_unique<QSettings>(PresetSettingsFile(), QSettings::IniFormat);
}

std::filesystem::path ToPath(const QString& text) {
  return std::filesystem::path(text.toStdU16String());
}

}  // namespace

Form1::Form1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle("Qel Talmo's Dravik");
  setFixedSize(TwipsToPixels(kClientWidth, logicalDpiX()),
               TwipsToPixels(kClientHeight, logicalDpiY()));
  BuildWidgets();
  UseFormFont(*this);
  BuildWaitLine();
  SetTabOrder();
  AddShortcuts();
  AcceptArchiveDrops(*this, [this](const QString& path) { OpenArchive(path); });
  new TypeAhead(*this);
  workspace_.whileWaiting = [this](std::chrono::milliseconds waited) { WaitingForArchive(waited); };
  busyCursorDelay_.setSingleShot(true);
  busyCursorDelay_.setInterval(kBusyCursorDelayMs);
  connect(&busyCursorDelay_, &QTimer::timeout, this, [this] {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    busyCursorShown_ = true;
  });
  FormLoad();
}

Form1::~Form1() {
  if (busyCursorShown_) QApplication::restoreOverrideCursor();
}

// The window's design: every control, where it sits in twips, its caption,
// and the handler of its click (a list box: of its double-click).
void Form1::BuildWidgets() {
  enum class Kind { Frame, Command, Option, CheckBox, ListBox };
  using Field = std::variant<QGroupBox**, FormButton**, QCheckBox**, MissionListView**>;
  struct Control {
    Kind kind;
    const char* name;
    Field field;
    QGroupBox** container;  // nullptr: the window's client area
    int left, top, width, height;
    QString caption;
    void (Form1::*handler)();
  };
  // One row per control, as in the design table.
  // clang-format off
  const Control controls[] = {
      {Kind::Frame, "Frame4", &Frame4, nullptr, 120, 120, 2055, 1095, "Menu:", nullptr},
      {Kind::Command, "Command1", &Command1, &Frame4, 120, 240, 1815, 375, "Open Pff File", &Form1::Command1Click},
      {Kind::Command, "Command6", &Command6, &Frame4, 120, 720, 855, 255, "Exit", &Form1::Command6Click},
      {Kind::Command, "Command7", &Command7, &Frame4, 1080, 720, 855, 255, "About", &Form1::Command7Click},
      {Kind::Frame, "Frame6", &Frame6, nullptr, 120, 1320, 2055, 855, "Show Options:", nullptr},
      {Kind::Command, "Command9", &Command9, &Frame6, 120, 240, 735, 495, "Show ALL", &Form1::Command9Click},
      {Kind::Option, "Option2", &Option2, &Frame6, 960, 240, 975, 255, "Filter Out", &Form1::Option2Click},
      {Kind::Option, "Option3", &Option3, &Frame6, 960, 480, 975, 255, "Show Only", &Form1::Option3Click},
      {Kind::Frame, "Frame1", &Frame1, nullptr, 120, 2280, 2055, 2535, "Select Type(s):", nullptr},
      {Kind::CheckBox, "Check1_0", &Check1[0], &Frame1, 120, 240 + 240 * 0, 1815, 255, GameTypeCaption(0), nullptr},
      {Kind::CheckBox, "Check1_1", &Check1[1], &Frame1, 120, 240 + 240 * 1, 1815, 255, GameTypeCaption(1), nullptr},
      {Kind::CheckBox, "Check1_2", &Check1[2], &Frame1, 120, 240 + 240 * 2, 1815, 255, GameTypeCaption(2), nullptr},
      {Kind::CheckBox, "Check1_3", &Check1[3], &Frame1, 120, 240 + 240 * 3, 1815, 255, GameTypeCaption(3), nullptr},
      {Kind::CheckBox, "Check1_4", &Check1[4], &Frame1, 120, 240 + 240 * 4, 1815, 255, GameTypeCaption(4), nullptr},
      {Kind::CheckBox, "Check1_5", &Check1[5], &Frame1, 120, 240 + 240 * 5, 1815, 255, GameTypeCaption(5), nullptr},
      {Kind::CheckBox, "Check1_6", &Check1[6], &Frame1, 120, 240 + 240 * 6, 1815, 255, GameTypeCaption(6), nullptr},
      {Kind::CheckBox, "Check1_7", &Check1[7], &Frame1, 120, 240 + 240 * 7, 1815, 255, GameTypeCaption(7), nullptr},
      {Kind::CheckBox, "Check1_8", &Check1[8], &Frame1, 120, 240 + 240 * 8, 1815, 255, GameTypeCaption(8), nullptr},
      {Kind::Frame, "Frame5", &Frame5, nullptr, 120, 5160, 2055, 615, "Refresh:", nullptr},
      {Kind::Command, "Command8", &Command8, &Frame5, 120, 240, 1815, 255, "Refresh", &Form1::Command8Click},
      {Kind::Frame, "Frame3", &Frame3, nullptr, 2280, 120, 3495, 5655, "Enabled", nullptr},
      {Kind::ListBox, "List1", &List1, &Frame3, 120, 240, 3255, 4935, {}, &Form1::List1DblClick},
      {Kind::Command, "Command2", &Command2, &Frame3, 120, 5280, 1575, 255, "Disable Selected", &Form1::Command2Click},
      {Kind::Command, "Command3", &Command3, &Frame3, 1800, 5280, 1575, 255, "Disable All on List", &Form1::Command3Click},
      {Kind::Frame, "Frame2", &Frame2, nullptr, 5760, 120, 3495, 5655, "Disabled", nullptr},
      {Kind::ListBox, "List2", &List2, &Frame2, 120, 240, 3255, 4935, {}, &Form1::List2DblClick},
      {Kind::Command, "Command4", &Command4, &Frame2, 120, 5280, 1575, 255, "Enable Selected", &Form1::Command4Click},
      {Kind::Command, "Command5", &Command5, &Frame2, 1800, 5280, 1575, 255, "Enable All on List", &Form1::Command5Click},
  };
  // clang-format on

  for (const Control& c : controls) {
    QWidget* in = c.container ? static_cast<QWidget*>(*c.container) : this;
    QWidget* made = nullptr;
    switch (c.kind) {
      case Kind::Frame:
        made = *std::get<QGroupBox**>(c.field) = new FormFrame(c.caption, in);
        break;
      case Kind::Command:
      case Kind::Option: {
        const auto kind =
            c.kind == Kind::Option ? FormButton::Kind::Option : FormButton::Kind::Command;
        auto* button = *std::get<FormButton**>(c.field) = new FormButton(kind, c.caption, in);
        connect(button, &QPushButton::clicked, this, [this, h = c.handler] { Queue(h); });
        made = button;
        break;
      }
      case Kind::CheckBox:
        made = *std::get<QCheckBox**>(c.field) = new QCheckBox(c.caption, in);
        break;
      case Kind::ListBox: {
        auto* view = *std::get<MissionListView**>(c.field) = new MissionListView(in);
        auto* model = new MissionListModel(view);
        view->setModel(model);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // One line of one font per row: lets the view skip measuring every row.
        view->setUniformItemSizes(true);
        view->setTextElideMode(Qt::ElideNone);
        connect(view, &QListView::doubleClicked, this, [this, h = c.handler] { Queue(h); });
        connect(view, &MissionListView::LineEntered, this, [this, h = c.handler] { Queue(h); });
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& at) { ListContextMenu(*view, at); });
        // A list has no caption of its own: a screen reader names it by its frame's title.
        view->setAccessibleName((*c.container)->title());
        made = view;
        break;
      }
    }
    made->setObjectName(c.name);
    made->setGeometry(Design(*this, c.left, c.top, c.width, c.height));
  }
}

void Form1::SetTabOrder() {
  std::vector<QWidget*> order;
  for (int i = 8; i >= 0; --i) order.push_back(Check1[static_cast<std::size_t>(i)]);
  for (QWidget* w : std::initializer_list<QWidget*>{List2, List1, Command2, Command4, Command3,
                                                    Command5, Command1, Command6, Command7,
                                                    Command8, Option2, Option3, Command9})
    order.push_back(w);
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

// Over the lists' buttons, which take no clicks while a switch waits anyway.
void Form1::BuildWaitLine() {
  waitLine_ = new QLabel(kWaitText, this);
  waitLine_->setObjectName("WaitLine");
  waitLine_->setAlignment(Qt::AlignCenter);
  waitLine_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  waitLine_->setAutoFillBackground(true);
  // The window is disabled while it waits; the line is still meant to be read.
  QPalette palette = waitLine_->palette();
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Window})
    palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
  waitLine_->setPalette(palette);
  waitLine_->setGeometry(Design(*this, 2400, 5400, 6735, 255));
  waitLine_->hide();
}

// Keys of desktop tools, each pressing its button; a disabled window or
// button takes none of them.
void Form1::AddShortcuts() {
  const std::pair<QKeySequence, FormButton*> keys[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_O), Command1},  // Open Pff File
      {QKeySequence(Qt::Key_F5), Command8},            // Refresh
      {QKeySequence(Qt::CTRL | Qt::Key_Q), Command6},  // Exit
  };
  for (const auto& [key, button] : keys) {
    auto* shortcut = new QShortcut(key, this);
    connect(shortcut, &QShortcut::activated, button, &QAbstractButton::click);
  }
  auto* undo = new QShortcut(QKeySequence::Undo, this);
  // Typed ahead of a switch that Enter just asked for, it runs after it.
  connect(undo, &QShortcut::activated, this,
          [this] { QueueCommandAfterRunning(*this, [this] { UndoClick(); }); });
  auto* redo = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), this);
  connect(redo, &QShortcut::activated, this,
          [this] { QueueCommandAfterRunning(*this, [this] { RedoClick(); }); });
}

// ---- handlers ----

void Form1::FormLoad() {
  CD_ = std::make_unique<QelCD>(*this);
  SetNoFilter();
  CentreOnScreen(*this, ScreenOf(*this));
  sinceLastPump_.start();
  List2->setFocus();  // the first stop of the tab order while the type boxes are off
}

void Form1::FormUnload() { QCoreApplication::exit(0); }  // at once: nothing to ask, nothing to save

void Form1::closeEvent(QCloseEvent* event) {
  // While a scan, a switch or the chooser runs, the window takes no commands.
  if (!isEnabled()) {
    event->ignore();
    return;
  }
  event->accept();
  FormUnload();
}

void Form1::Command1Click() {
  const QPointer<QWidget> focus = focusWidget();
  CD().SetFilter("*.pff");
  CD().ShowOpen();
  if (focus) focus->setFocus();  // back where the user was, not on the bare window
  const QString joined = CD().FilePath() + CD().FileName();
  if (joined.isEmpty()) return;
  OpenArchive(joined);
}

void Form1::OpenArchive(const QString& path) {
  workspace_.archivePath = ToPath(path);
  if (!OpenPffAndGetFileDescription(workspace_.archivePath, workspace_, *this)) {
    ShowMessage(("Error: OpenPffAndGetFileDescription(" + path + ")").toStdString());
    return;
  }
  emit ArchiveOpened(path);
}

QString Form1::ArchivePath() const {
  return QString::fromStdU16String(workspace_.archivePath.u16string());
}

void Form1::Command2Click() {
  KeepingPlace([this] { DisableSelected(workspace_, *this); });
}

void Form1::List1DblClick() {
  KeepingPlace([this] { DisableSelected(workspace_, *this); });
}

void Form1::Command3Click() {
  KeepingPlace([this] { DisableAllOnList(workspace_, *this); });
}

void Form1::Command4Click() {
  KeepingPlace([this] { EnableSelected(workspace_, *this); });
}

void Form1::List2DblClick() {
  KeepingPlace([this] { EnableSelected(workspace_, *this); });
}

void Form1::Command5Click() {
  KeepingPlace([this] { EnableAllOnList(workspace_, *this); });
}

void Form1::Command6Click() { QCoreApplication::exit(0); }

void Form1::Command7Click() {
  std::string text = kAboutLines[0];
  for (std::size_t i = 1; i < std::size(kAboutLines); ++i)
    text += std::string("\r\n") + kAboutLines[i];
  ShowMessage(text);
}

void Form1::Command8Click() { Rescan(); }

// The same menu on both lists; from the keyboard, the Menu key or Shift+F10.
void Form1::ListContextMenu(MissionListView& view, const QPoint& at) {
  if (!isEnabled() || CommandRunning(*this)) return;
  auto* menu = new QMenu(this);
  UseOpenersFont(*menu, this);
  // Deleted once closed; which is why its choices only queue their commands.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* undo = menu->addAction("Undo Last Switch", this, [this] { Queue(&Form1::UndoClick); });
  undo->setShortcut(QKeySequence::Undo);
  // A context menu's items take no keys of their own: the key it shows, while it is open.
  auto* undoKey = new QShortcut(QKeySequence::Undo, menu);
  connect(undoKey, &QShortcut::activated, menu, [menu, undo] {
    if (!undo->isEnabled()) return;
    menu->close();
    undo->trigger();
  });
  undo->setEnabled(HasUndoRecord(workspace_.archivePath, workspace_.opener, workspace_.journal));
  QAction* redo = menu->addAction("Redo Last Switch", this, [this] { Queue(&Form1::RedoClick); });
  redo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
  auto* redoKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), menu);
  connect(redoKey, &QShortcut::activated, menu, [menu, redo] {
    if (!redo->isEnabled()) return;
    menu->close();
    redo->trigger();
  });
  redo->setEnabled(
      NextRedo(workspace_.archivePath, workspace_.opener, workspace_.journal).has_value());
  menu->addSeparator();
  const bool open = !workspace_.archivePath.empty();
  menu->addAction("Save Enabled Missions as Preset...", this,
                  [this] { Queue(&Form1::SavePresetClick); })
      ->setEnabled(open);
  menu->addAction("Apply Preset...", this, [this] { Queue(&Form1::ApplyPresetClick); })
      ->setEnabled(open);
  menu->addSeparator();
  // The other window opens and scans: queued like every other command of the menu.
  menu->addAction("Open in Mission Browser", this, [this] { Queue(&Form1::BrowserRequested); });
  listMenu_ = menu;
  menu->popup(view.viewport()->mapToGlobal(at));
}

void Form1::SetPresetSettingsFile(const QString& iniPath) { PresetSettingsFile() = iniPath; }

void Form1::UseNativeFileDialogs(bool native) { NativeFileDialogs() = native; }

PresetHost Form1::Presets() {
  return {.parent = *this,
          .window = *this,
          .workspace = workspace_,
          .word = [](const char* text) { return QString::fromUtf8(text); },
          .showMessage = [this](const std::string& text) { ShowMessage(text); },
          .rescan = [this] { Rescan(); },
          .settings = PresetStore,
          .nativeDialogs = NativeFileDialogs(),
          .dialogInWindowsFace = true};
}

// What "dravik-cli export" prints: every enabled mission, also those the lists never show.
void Form1::SavePresetClick() { SaveEnabledAsPreset(Presets()); }

// Exactly the preset's missions enabled, every other disabled, in one batch
// that Undo Last Switch takes back whole; the rules are the tool's own.
void Form1::ApplyPresetClick() {
  const PresetHost host = Presets();
  const std::optional<ChosenPreset> preset = ChoosePreset(host);
  if (!preset) return;
  KeepingPlace([&] {
    const std::unique_ptr<const PresetPreparation> prepared = PrepareChosenPreset(host, *preset);
    if (!prepared) return;
    // The history tells this window's batch by the preset's file name.
    SwitchOptions options;
    options.origin.frontEnd = FrontEnd::ClassicWindow;
    options.origin.preset = QFileInfo(preset->path).fileName().toStdString();
    const SwitchReport report = ApplyPreparedPreset(workspace_, *this, *prepared, options);
    const std::string said = AppliedPresetText(
        prepared->plan.held, UnlistedAmong(prepared->taken.census, report.Kept()));
    if (!said.empty()) ShowMessage(said);
  });
}

void Form1::UndoClick() {
  if (workspace_.archivePath.empty()) return;
  KeepingPlace([this] { UndoLastSwitch(workspace_, *this); });
}

void Form1::RedoClick() {
  if (workspace_.archivePath.empty()) return;
  KeepingPlace([this] { RedoLastSwitch(workspace_, *this); });
}

void Form1::Command9Click() {
  SetNoFilter();
  Rescan();
}

void Form1::Option2Click() { SetFilterMode(FilterMode::FilterOut, "Filter Out Type(s):"); }

void Form1::Option3Click() { SetFilterMode(FilterMode::ShowOnly, "Show Only Type(s):"); }

// ---- what the handlers share ----

void Form1::Queue(void (Form1::*command)()) {
  QueueCommand(*this, [this, command] { (this->*command)(); });
}

void Form1::Rescan() { OpenPffAndGetFileDescription(workspace_.archivePath, workspace_, *this); }

void Form1::SetNoFilter() {
  workspace_.filter = {false, FilterMode::None};
  Option2->setChecked(false);
  Option3->setChecked(false);
  Frame1->setEnabled(false);
  Frame1->setTitle("Select Type(s):");
}

void Form1::SetFilterMode(FilterMode mode, const QString& caption) {
  workspace_.filter = {true, mode};
  Frame1->setEnabled(true);
  Frame1->setTitle(caption);
  Rescan();
}

void Form1::KeepingPlace(const std::function<void()>& work) {
  for (MissionList list : {MissionList::Enabled, MissionList::Disabled})
    keptTopRow_[Slot(list)] = View(list).FirstVisibleRow();
  work();
  for (MissionList list : {MissionList::Enabled, MissionList::Disabled})
    View(list).ShowRowAtTop(keptTopRow_[Slot(list)]);
  keptTopRow_ = {-1, -1};
}

// ---- what the scan and the switches use ----

MissionListView& Form1::View(MissionList list) const {
  return list == MissionList::Enabled ? *List1 : *List2;
}

MissionListModel& Form1::Model(MissionList list) const {
  return *static_cast<MissionListModel*>(View(list).model());
}

void Form1::FlushPendingLines() {
  for (MissionList list : {MissionList::Enabled, MissionList::Disabled}) {
    std::vector<QString>& lines = pending_[Slot(list)];
    if (lines.empty()) continue;
    Model(list).Append(lines);
    // During a switch the lines come back where the user left them.
    if (const int top = keptTopRow_[Slot(list)]; top >= 0) View(list).ShowRowAtTop(top);
  }
}

void Form1::WaitingForArchive(std::chrono::milliseconds waited) {
  if (!busyCursorShown_) {
    busyCursorDelay_.stop();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    busyCursorShown_ = true;
  }
  if (waited >= kWaitLineDelay && waitLine_->isHidden()) {
    waitLine_->show();
    waitLine_->raise();
  }
  // Drawn, not driven: the window is disabled, so clicks and keys on it are
  // dropped, and a command they queued earlier finds this one running.
  QCoreApplication::processEvents();
}

void Form1::SetWindowEnabled(bool enabled) {
  if (enabled) {
    FlushPendingLines();  // every found line is shown once the work is done
    waitLine_->hide();
    setEnabled(true);
    busyCursorDelay_.stop();
    if (busyCursorShown_) QApplication::restoreOverrideCursor();
    busyCursorShown_ = false;
    // Disabling took the focus away; give it back so the keyboard user can go on.
    if (focusBeforeWork_ && !focusWidget()) focusBeforeWork_->setFocus();
    focusBeforeWork_.clear();
    return;
  }
  if (isEnabled()) {
    focusBeforeWork_ = focusWidget();
    busyCursorDelay_.start();
  }
  setEnabled(false);
}

void Form1::ClearList(MissionList list) {
  pending_[Slot(list)].clear();
  Model(list).Clear();
  // A new archive, Refresh and the filters show the new lines from the top.
  if (keptTopRow_[Slot(list)] < 0) View(list).ShowFromTop();
}

void Form1::AppendLine(MissionList list, const std::string& line) {
  pending_[Slot(list)].push_back(
      QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
}

int Form1::LineCount(MissionList list) {
  FlushPendingLines();
  return Model(list).rowCount();
}

int Form1::SelectedIndex(MissionList list) {
  FlushPendingLines();
  const QModelIndexList rows = View(list).selectionModel()->selectedIndexes();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void Form1::SelectLine(MissionList list, int index) {
  FlushPendingLines();
  MissionListView& view = View(list);
  // Selecting leaves the list scrolled where the user had it.
  const bool autoScroll = view.hasAutoScroll();
  view.setAutoScroll(false);
  view.selectionModel()->setCurrentIndex(Model(list).index(index),
                                         QItemSelectionModel::ClearAndSelect);
  view.setAutoScroll(autoScroll);
}

int Form1::CheckBoxValue(int index) {
  return Check1.at(static_cast<std::size_t>(index))->isChecked() ? 1 : 0;
}

void Form1::ReportScanFailure(const ScanFailure& failure) { ShowMessage(ScanFailureText(failure)); }

void Form1::ReportSwitchProblems(const SwitchReport& report) {
  ShowMessage(SwitchProblemsText(report));
}

void Form1::ReportRecovery(const RecoveryReport& report) { ShowMessage(RecoveryText(report)); }

void Form1::ShowMessage(const std::string& text) {
  FlushPendingLines();
  ShowModalMessage(this, QString::fromStdString(text));
}

void Form1::PumpEvents() {
  if (++pumpsSinceClockCheck_ < kPumpsPerClockCheck) return;
  pumpsSinceClockCheck_ = 0;
  if (sinceLastPump_.isValid() && sinceLastPump_.elapsed() < kPumpIntervalMs) return;
  FlushPendingLines();
  QCoreApplication::processEvents();
  sinceLastPump_.restart();
}

}  // namespace dravik
