#pragma once

#include <QComboBox>
#include <QString>

namespace dravik {

// The drive list: one entry per volume, shown by its root folder.
class DriveList : public QComboBox {
  Q_OBJECT

public:
  explicit DriveList(QWidget* parent = nullptr);

  // The current drive's root; "" before the first assignment.
  QString Drive() const;

  // Selects the drive that the text names; a drive that is not there gives
  // way to the one holding nearFolder. Changed is reported only when the
  // current drive really changes.
  void SetDrive(const QString& drive, const QString& nearFolder);

signals:
  void Changed();

private:
  void Pick(int index);

  int current_ = -1;
};

}  // namespace dravik
