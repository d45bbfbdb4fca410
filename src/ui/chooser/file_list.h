#pragma once

#include <QListWidget>
#include <QString>

namespace dravik {

// The file list: the files of one folder whose names match a pattern such as
// "*.pff" (several may be given, separated by ";"), compared without regard
// to case as Windows does.
class FileList : public QListWidget {
  Q_OBJECT

public:
  explicit FileList(QWidget* parent = nullptr);

  void SetFolder(const QString& folder);
  void SetPattern(const QString& pattern);
  QString Folder() const;
  QString Pattern() const;

  // The selected entry's name without its folder; "" when none is selected.
  QString SelectedName() const;

signals:
  void Clicked();        // the user selected an entry, by mouse or by keyboard
  void DoubleClicked();  // a double-click on an entry, or Enter on it

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  bool IsSelectionKey(const QKeyEvent& event) const;
  void SelectCurrent();
  void Fill();

  QString folder_;
  QString pattern_ = QStringLiteral("*.*");
};

}  // namespace dravik
