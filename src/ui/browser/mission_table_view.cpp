/*
 * Sets up the table's fixed look and turns plain Space and Enter into signals; other keys go on to
 * QTableView.
 */
#include "ui/browser/mission_table_view.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace dravik {

MissionTableView::MissionTableView(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setShowGrid(false);
  setAlternatingRowColors(true);
  // Tab leaves the table for the next widget instead of walking its cells.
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

// Takes the row under the viewport's upper edge, so a row scrolled partly out still counts.
int MissionTableView::TopRow() const { return rowAt(0); }

void MissionTableView::keyPressEvent(QKeyEvent* event) {
  // The keypad's Enter carries KeypadModifier, which would fail the test below; Shift or Ctrl with
  // Space still reaches the view's own selection.
  const auto mods = event->modifiers() & ~Qt::KeypadModifier;
  if (mods == Qt::NoModifier) {
    switch (event->key()) {
      case Qt::Key_Space: emit SpacePressed(); return;
      case Qt::Key_Return:
      case Qt::Key_Enter: emit RowEntered(); return;
      default: break;
    }
  }
  QTableView::keyPressEvent(event);
}

}  // namespace dravik
