/*
 * Sizes the columns of each tree view found inside the dialog.
 */
#include "ui/file_dialog_columns.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

namespace dravik {

void FitFileColumns(QFileDialog& dialog) {
  for (QTreeView* details : dialog.findChildren<QTreeView*>()) {
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Comes last, because the call above sets every section.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
  }
}

}  // namespace dravik
