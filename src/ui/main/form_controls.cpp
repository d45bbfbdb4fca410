#include "ui/main/form_controls.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <algorithm>

#include "ui/list_focus.h"

namespace dravik {

namespace {

constexpr int kCaptionFlags = Qt::AlignCenter | Qt::TextWordWrap;
// How far a frame's title stands from the frame's corner, and the gap the line leaves around it.
constexpr int kTitleIndent = 6;
constexpr int kTitleGap = 2;

QStyleOptionGroupBox GroupBoxOption(const QGroupBox& frame) {
  QStyleOptionGroupBox option;
  option.initFrom(&frame);
  option.text = frame.title();
  option.textAlignment = frame.alignment();
  option.lineWidth = 1;
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  return option;
}

}  // namespace

FormButton::FormButton(Kind kind, const QString& caption, QWidget* parent)
    : QPushButton(caption, parent) {
  setAutoDefault(false);
  setCheckable(kind == Kind::Option);
}

QRect FormButton::CaptionRoom() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  QRect room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  // The Windows styles pad a caption as if every button were of their own
  // height; a short button of the layout still holds its line inside the bevel.
  const int bevel = std::min(style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this), 2);
  room.setTop(std::min(room.top(), rect().top() + bevel));
  room.setBottom(std::max(room.bottom(), rect().bottom() - bevel));
  return room;
}

bool FormButton::CaptionFits(const QFont& font) const {
  const QRect room = CaptionRoom();
  const QRect needed = QFontMetrics(font).boundingRect(room, kCaptionFlags, text());
  return needed.width() <= room.width() && needed.height() <= room.height();
}

void FormButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString caption = option.text;
  option.text.clear();  // the bevel and the focus frame from the style, the caption wrapped below
  painter.drawControl(QStyle::CE_PushButton, option);
  QRect room = CaptionRoom();
  if (option.state & (QStyle::State_Sunken | QStyle::State_On))
    room.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                   style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
  painter.drawItemText(room, kCaptionFlags, option.palette, isEnabled(), caption,
                       QPalette::ButtonText);
}

void FormButton::nextCheckState() {
  // An option button is selected by a press and released only by another one.
  setChecked(true);
  if (!parentWidget()) return;
  for (FormButton* other : parentWidget()->findChildren<FormButton*>(Qt::FindDirectChildrenOnly))
    if (other != this && other->isCheckable()) other->setChecked(false);
}

FormFrame::FormFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

bool FormFrame::DrawsItsOwnLine() const {
  return style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
}

QRect FormFrame::TitleRect() const {
  const QStyleOptionGroupBox option = GroupBoxOption(*this);
  QRect label =
      style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
  if (DrawsItsOwnLine()) label.moveLeft(std::max(label.left(), kTitleIndent));
  return label;
}

bool FormFrame::TitleFits(const QFont& font) const {
  return TitleRect().left() + QFontMetricsF(font).boundingRect(title()).right() <= width();
}

void FormFrame::paintEvent(QPaintEvent* event) {
  if (!DrawsItsOwnLine()) {
    QGroupBox::paintEvent(event);
    return;
  }
  QPainter painter(this);
  const QRect title = TitleRect();
  painter.save();
  if (!this->title().isEmpty())
    painter.setClipRegion(QRegion(rect()).subtracted(title.adjusted(-kTitleGap, 0, kTitleGap, 0)));
  // Fusion's own outline colour for frames.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(palette().color(QPalette::Window).darker(140));
  const QRectF line =
      QRectF(rect().adjusted(0, title.center().y(), 0, 0)).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.drawRoundedRect(line, 2, 2);
  painter.restore();
  style()->drawItemText(&painter, title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextHideMnemonic,
                        palette(), isEnabled(), this->title(), QPalette::WindowText);
}

MissionListView::MissionListView(QWidget* parent) : QListView(parent) {}

int MissionListView::FirstVisibleRow() const {
  const QModelIndex top = indexAt(QPoint(1, 1));
  return top.isValid() ? top.row() : 0;
}

void MissionListView::ShowRowAtTop(int row) {
  const int rows = model() ? model()->rowCount() : 0;
  if (rows == 0) return;
  scrollTo(model()->index(std::clamp(row, 0, rows - 1), 0), QAbstractItemView::PositionAtTop);
}

void MissionListView::ShowFromTop() {
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
}

void MissionListView::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && currentIndex().isValid()) {
    // The line under the focus frame becomes the selected one, as a double-click makes it.
    selectionModel()->setCurrentIndex(currentIndex(), QItemSelectionModel::ClearAndSelect);
    event->accept();
    emit LineEntered();
    return;
  }
  // The keyboard's way to the context menu, on every platform: the Menu key or Shift+F10.
  const bool menu = event->key() == Qt::Key_Menu ||
                    (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
  if (menu && contextMenuPolicy() == Qt::CustomContextMenu) {
    event->accept();
    const QRect line = visualRect(currentIndex());
    emit customContextMenuRequested(line.isValid() ? line.bottomLeft() : QPoint(0, 0));
    return;
  }
  QListView::keyPressEvent(event);
}

void MissionListView::paintEvent(QPaintEvent* event) {
  QListView::paintEvent(event);
  PaintFocusOfEmptyList(*this);
}

}  // namespace dravik
