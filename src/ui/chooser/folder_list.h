#pragma once

#include <QString>
#include <QTreeWidget>

namespace dravik {

// The folder list: the current folder's ancestors from the root down, the
// current folder, and its subfolders below it. A double-click or Enter on an
// entry opens that folder.
class FolderList : public QTreeWidget {
  Q_OBJECT

public:
  explicit FolderList(QWidget* parent = nullptr);

  // The current folder with the platform's separators; "" before the first
  // assignment.
  QString Folder() const;

  // Goes to the folder, or to where AvailableFolder leads when it is not
  // there. Changed is reported only when the shown folder really changes.
  void SetFolder(const QString& folder);

  // Stays put when the current folder already lies on that drive, and goes
  // to the drive's root otherwise.
  void SetDrive(const QString& root);

signals:
  void Changed();

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
  void OpenEntrySoon(const QTreeWidgetItem* item);
  void OpenEntry(const QString& folder);
  void MoveTo(const QString& folder);
  void Fill();

  QString folder_;
};

}  // namespace dravik
