#include "ui/list_focus.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace dravik {

void PaintFocusOfEmptyList(QAbstractItemView& view) {
  if (!view.hasFocus() || (view.model() && view.model()->rowCount(view.rootIndex()) > 0)) return;
  QPainter painter(view.viewport());
  QStyleOptionFocusRect option;
  option.initFrom(&view);
  // Shown however the focus came, as on a line: the list is where keys go.
  option.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
  option.backgroundColor = view.palette().color(QPalette::Base);
  option.rect = QRect(0, 0, view.viewport()->width(), view.fontMetrics().height() + 2);
  view.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, &view);
}

}  // namespace dravik
