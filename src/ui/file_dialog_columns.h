#pragma once

class QFileDialog;

namespace dravik {

// Qt's own file dialog (where the platform has none, or the tests use it)
// gives its size, type and date columns fixed widths that cut "17.2 MiB" and
// "1 Jan 2027 16:37:44"; each takes the width of what it shows, and the name
// the rest. Nothing changes in a platform's own dialog.
void FitFileColumns(QFileDialog& dialog);

}  // namespace dravik
