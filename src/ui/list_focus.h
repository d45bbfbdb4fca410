#pragma once

class QAbstractItemView;

namespace dravik {

// Item views draw the focus frame on the current line only, so a focused
// empty list looks unfocused. Call after the view's own painting: on an empty
// focused view it draws the frame where the first line would be.
void PaintFocusOfEmptyList(QAbstractItemView& view);

}  // namespace dravik
