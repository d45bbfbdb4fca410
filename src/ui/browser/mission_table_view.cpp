/*
 * Sets up a table whose rows are selected whole, and changes how Qt's view treats some keys, its
 * width and an empty model. Space and Enter become signals, while Home and End move between rows.
 * On a resize the column named by ShareWidthWith can take a third of the change, and the stretched
 * last column absorbs the rest. With no rows to show, the text from SetEmptyText is painted
 * instead.
 */
#include "ui/browser/mission_table_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

namespace dravik {

MissionTableView::MissionTableView(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setShowGrid(false);
  setAlternatingRowColors(true);
  // Tab moves on to the next widget rather than from cell to cell.
  setTabKeyNavigation(false);
  verticalHeader()->hide();
  // Every row one line high: the view never measures thousands of rows.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setSortIndicatorShown(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
}

// The row at the viewport's upper edge, or -1 when no row lies there.
int MissionTableView::TopRow() const { return rowAt(0); }

void MissionTableView::keyPressEvent(QKeyEvent* event) {
  // The keypad's Enter arrives with KeypadModifier set and would otherwise count as modified.
  const auto mods = event->modifiers() & ~Qt::KeypadModifier;
  if (mods == Qt::NoModifier) {
    switch (event->key()) {
      // Returning here keeps the table's own handling of the key from running as well.
      case Qt::Key_Space: emit SpacePressed(); return;
      case Qt::Key_Return:
      case Qt::Key_Enter: emit RowEntered(); return;
      default: break;
    }
  }
  QTableView::keyPressEvent(event);
}

void MissionTableView::SetEmptyText(const QString& text) {
  if (text == emptyText_) return;
  emptyText_ = text;
  setAccessibleDescription(text);
  viewport()->update();
}

QModelIndex MissionTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  if (action != MoveHome && action != MoveEnd) return QTableView::moveCursor(action, modifiers);
  // Rows, not columns: with Ctrl the table's own move goes to the first or last row.
  const QModelIndex to = QTableView::moveCursor(action, modifiers | Qt::ControlModifier);
  const QModelIndex from = currentIndex();
  // Without a current cell there is no column to keep.
  if (!to.isValid() || !from.isValid()) return to;
  // From row 5, column 2 of 40 rows, End leads to row 39, still in column 2.
  return model()->index(to.row(), from.column());
}

void MissionTableView::ShareWidthWith(int column, int minimum) {
  sharedColumn_ = column;
  sharedMinimum_ = minimum;
}

void MissionTableView::resizeEvent(QResizeEvent* event) {
  QHeaderView* header = horizontalHeader();
  const int grown = event->size().width() - event->oldSize().width();
  // Only while the columns fill the table: else the width is the scroll bar's.
  const bool filled = header->length() <= viewport()->width() + 1;
  // A negative column turns the sharing off. The first resize has no valid old size to compare
  // with, and a column shown last is stretched by the header already.
  if (sharedColumn_ >= 0 && event->oldSize().isValid() && grown != 0 && filled &&
      !header->isSectionHidden(sharedColumn_) &&
      header->visualIndex(sharedColumn_) != header->count() - 1) {
    const int now = header->sectionSize(sharedColumn_);
    // Growing by 90 pixels widens the column by 30; shrinking by 90 takes 30 away, but never below
    // the minimum.
    header->resizeSection(sharedColumn_, std::max(sharedMinimum_, now + grown / 3));
  }
  QTableView::resizeEvent(event);
}

void MissionTableView::paintEvent(QPaintEvent* event) {
  QTableView::paintEvent(event);
  // A view without a model counts as empty too.
  if (emptyText_.isEmpty() || (model() && model()->rowCount() > 0)) return;
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Text));
  const int margin = fontMetrics().height();
  painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, emptyText_);
}

}  // namespace dravik
