#include "ui/main/form1.h"

#include <QCoreApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include "catalogue/mission_switch.h"
#include "formats/mission_header.h"
#include "ui/main/mission_list_model.h"
#include "ui/main/report_text.h"
#include "ui/message.h"
#include "ui/window_geometry.h"

namespace dravik {

namespace {

// A pump this soon after the last one would only repaint what has not changed.
constexpr qint64 kPumpIntervalMs = 16;
// Reading the clock costs more than the rest of a pump that does nothing; a
// scan pumps several times per mission, so it looks only every so often.
constexpr int kPumpsPerClockCheck = 32;

constexpr int kClientWidth = 9375;
constexpr int kClientHeight = 5925;

const char* const kAboutLines[] = {
    "Qel Talmo's Dravik \xE2\x80\x94 mission manager",
    "",
    "Questions and bug reports: see the project's README",
    "Thanks! =)",
};

QRect Design(const QWidget& w, int left, int top, int width, int height) {
  return TwipsToPixels(left, top, width, height, w.logicalDpiX(), w.logicalDpiY());
}

std::size_t Slot(MissionList list) { return list == MissionList::Enabled ? 0 : 1; }

// The layout is fixed; where a caption is wider than its control in this
// platform's font, that control's font gets smaller until the caption fits.
void FitCaption(QWidget& control, const QString& caption, int padding) {
  QFont font = control.font();
  while (font.pointSizeF() > 6.0 &&
         QFontMetrics(font).horizontalAdvance(caption) + padding > control.width()) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
  }
  control.setFont(font);
}

void FitCaptions(QWidget& form) {
  for (QPushButton* button : form.findChildren<QPushButton*>())
    FitCaption(*button, button->text(), 8);
  for (QCheckBox* box : form.findChildren<QCheckBox*>()) {
    const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
                          box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
    FitCaption(*box, box->text(), indicator + 2);
  }
}

std::filesystem::path ToPath(const QString& text) {
  return std::filesystem::path(text.toStdU16String());
}

}  // namespace

Form1::Form1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle("Qel Talmo's Dravik");
  QFont small = font();
  small.setPointSizeF(8.0);  // the size the layout was drawn for
  setFont(small);
  BuildWidgets();
  FitCaptions(*this);
  SetTabOrder();

  // Start-up: the chooser object, no filter, centred.
  CD_ = std::make_unique<QelCD>(*this);
  SetNoFilter();
  CentreOnScreen(*this, ScreenOf(*this));
  sinceLastPump_.start();
  List2->setFocus();  // the first stop of the tab order while the type boxes are off
}

Form1::~Form1() = default;

void Form1::BuildWidgets() {
  setFixedSize(TwipsToPixels(kClientWidth, logicalDpiX()), TwipsToPixels(kClientHeight, logicalDpiY()));

  auto frame = [this](QGroupBox*& box, const char* name, const QString& caption, int l, int t,
                      int w, int h) {
    box = new QGroupBox(caption, this);
    box->setObjectName(name);
    box->setGeometry(Design(*this, l, t, w, h));
  };
  auto button = [this](QPushButton*& b, const char* name, const QString& caption, QWidget* in,
                       int l, int t, int w, int h) {
    b = new QPushButton(caption, in);
    b->setObjectName(name);
    b->setGeometry(Design(*this, l, t, w, h));
    b->setAutoDefault(false);
  };
  auto list = [this](QListView*& view, MissionListModel*& model, const char* name, QWidget* in) {
    model = new MissionListModel(this);
    view = new QListView(in);
    view->setObjectName(name);
    view->setModel(model);
    view->setGeometry(Design(*this, 120, 240, 3255, 4935));
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One line of one font per row: lets the view skip measuring every row.
    view->setUniformItemSizes(true);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setTextElideMode(Qt::ElideNone);
    const QFontMetrics metrics(view->font());
    model->SetCellSize(metrics.horizontalAdvance(QLatin1Char('M')), metrics.height() + 2);
  };

  frame(Frame4, "Frame4", "Menu:", 120, 120, 2055, 1095);
  button(Command1, "Command1", "Open Pff File", Frame4, 120, 240, 1815, 375);
  button(Command6, "Command6", "Exit", Frame4, 120, 720, 855, 255);
  button(Command7, "Command7", "About", Frame4, 1080, 720, 855, 255);

  frame(Frame6, "Frame6", "Show Options:", 120, 1320, 2055, 855);
  button(Command9, "Command9", "Show ALL", Frame6, 120, 240, 735, 495);
  button(Option2, "Option2", "Filter Out", Frame6, 960, 240, 975, 255);
  button(Option3, "Option3", "Show Only", Frame6, 960, 480, 975, 255);
  // Option buttons drawn as push buttons that stay pressed, exclusive in their frame.
  for (QPushButton* option : {Option2, Option3}) option->setCheckable(true);
  optionGroup_ = new QButtonGroup(this);
  optionGroup_->addButton(Option2);
  optionGroup_->addButton(Option3);

  frame(Frame1, "Frame1", "Select Type(s):", 120, 2280, 2055, 2535);
  for (std::size_t i = 0; i < Check1.size(); ++i) {
    Check1[i] = new QCheckBox(QString::fromUtf8(kGameTypes[i].caption.data(),
                                                static_cast<qsizetype>(kGameTypes[i].caption.size())),
                              Frame1);
    Check1[i]->setObjectName(QString("Check1_%1").arg(i));
    Check1[i]->setGeometry(Design(*this, 120, 240 + 240 * static_cast<int>(i), 1815, 255));
  }

  frame(Frame5, "Frame5", "Refresh:", 120, 5160, 2055, 615);
  button(Command8, "Command8", "Refresh", Frame5, 120, 240, 1815, 255);

  frame(Frame3, "Frame3", "Enabled", 2280, 120, 3495, 5655);
  list(List1, model1_, "List1", Frame3);
  button(Command2, "Command2", "Disable Selected", Frame3, 120, 5280, 1575, 255);
  button(Command3, "Command3", "Disable All on List", Frame3, 1800, 5280, 1575, 255);

  frame(Frame2, "Frame2", "Disabled", 5760, 120, 3495, 5655);
  list(List2, model2_, "List2", Frame2);
  button(Command4, "Command4", "Enable Selected", Frame2, 120, 5280, 1575, 255);
  button(Command5, "Command5", "Enable All on List", Frame2, 1800, 5280, 1575, 255);

  connect(Command1, &QPushButton::clicked, this, &Form1::Command1Click);
  connect(Command2, &QPushButton::clicked, this, [this] { DisableSelected(workspace_, *this); });
  connect(List1, &QListView::doubleClicked, this, [this] { DisableSelected(workspace_, *this); });
  connect(Command3, &QPushButton::clicked, this, [this] { DisableAllOnList(workspace_, *this); });
  connect(Command4, &QPushButton::clicked, this, [this] { EnableSelected(workspace_, *this); });
  connect(List2, &QListView::doubleClicked, this, [this] { EnableSelected(workspace_, *this); });
  connect(Command5, &QPushButton::clicked, this, [this] { EnableAllOnList(workspace_, *this); });
  connect(Command6, &QPushButton::clicked, this, &Form1::Command6Click);
  connect(Command7, &QPushButton::clicked, this, &Form1::Command7Click);
  connect(Command8, &QPushButton::clicked, this, &Form1::Command8Click);
  connect(Command9, &QPushButton::clicked, this, &Form1::Command9Click);
  connect(Option2, &QPushButton::clicked, this, &Form1::Option2Click);
  connect(Option3, &QPushButton::clicked, this, &Form1::Option3Click);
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

void Form1::closeEvent(QCloseEvent* event) {
  // While a scan, a switch or the chooser runs, the window takes no commands.
  if (!isEnabled()) {
    event->ignore();
    return;
  }
  event->accept();
  QCoreApplication::exit(0);  // at once: nothing to ask, nothing to save
}

// ---- commands ----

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
  archivePath_ = path;
  workspace_.archivePath = ToPath(path);
  if (!OpenPffAndGetFileDescription(workspace_.archivePath, workspace_, *this))
    ShowMessage(("Error: OpenPffAndGetFileDescription(" + path + ")").toStdString());
}

void Form1::Command6Click() { QCoreApplication::exit(0); }

void Form1::Command7Click() {
  std::string text = kAboutLines[0];
  for (std::size_t i = 1; i < std::size(kAboutLines); ++i) text += std::string("\r\n") + kAboutLines[i];
  ShowMessage(text);
}

void Form1::Command8Click() { Rescan(); }

void Form1::Command9Click() {
  SetNoFilter();
  Rescan();
}

void Form1::Option2Click() { SetFilterMode(FilterMode::FilterOut, "Filter Out Type(s):"); }

void Form1::Option3Click() { SetFilterMode(FilterMode::ShowOnly, "Show Only Type(s):"); }

void Form1::Rescan() { OpenPffAndGetFileDescription(workspace_.archivePath, workspace_, *this); }

void Form1::SetNoFilter() {
  workspace_.filter = {false, FilterMode::None};
  // An exclusive group keeps one button down; lift that to release both.
  optionGroup_->setExclusive(false);
  Option2->setChecked(false);
  Option3->setChecked(false);
  optionGroup_->setExclusive(true);
  Frame1->setEnabled(false);
  Frame1->setTitle("Select Type(s):");
}

void Form1::SetFilterMode(FilterMode mode, const QString& caption) {
  workspace_.filter = {true, mode};
  Frame1->setEnabled(true);
  Frame1->setTitle(caption);
  Rescan();
}

// ---- what the scan and the switches use ----

QListView& Form1::View(MissionList list) const { return list == MissionList::Enabled ? *List1 : *List2; }

MissionListModel& Form1::Model(MissionList list) const {
  return list == MissionList::Enabled ? *model1_ : *model2_;
}

void Form1::FlushPendingLines() {
  for (MissionList list : {MissionList::Enabled, MissionList::Disabled})
    Model(list).Append(pending_[Slot(list)]);
}

void Form1::SetWindowEnabled(bool enabled) {
  if (enabled) {
    FlushPendingLines();  // every found line is shown once the work is done
    setEnabled(true);
    // Disabling took the focus away; give it back so the keyboard user can go on.
    if (focusBeforeWork_ && !focusWidget()) focusBeforeWork_->setFocus();
    focusBeforeWork_.clear();
    return;
  }
  if (isEnabled()) focusBeforeWork_ = focusWidget();
  setEnabled(false);
}

void Form1::ClearList(MissionList list) {
  pending_[Slot(list)].clear();
  Model(list).Clear();
}

void Form1::AppendLine(MissionList list, const std::string& line) {
  pending_[Slot(list)].push_back(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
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
  QListView& view = View(list);
  const QModelIndex at = Model(list).index(index);
  view.selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
  view.scrollTo(at);
}

int Form1::CheckBoxValue(int index) {
  return Check1.at(static_cast<std::size_t>(index))->isChecked() ? 1 : 0;
}

void Form1::ReportScanFailure(const ScanFailure& failure) { ShowMessage(ScanFailureText(failure)); }

void Form1::ReportSwitchProblems(const SwitchReport& report) {
  ShowMessage(SwitchProblemsText(report));
}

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
