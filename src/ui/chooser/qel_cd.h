#pragma once

#include <QPointer>
#include <QString>

#include "ui/chooser/qel_cdw.h"

namespace dravik {

class ChooserOwner;

// The chooser object: a caller sets Filter, calls ShowOpen and reads the
// chosen file as its folder part FilePath and its name part FileName. After
// ShowOpen both are set, or both are "".
class QelCD {
public:
  explicit QelCD(ChooserOwner& owner);

  // Waits on a nested event loop until the chooser window has closed, by
  // "Open", "Cancel" or its close box.
  void ShowOpen();

  // Each setter keeps its value only if it holds the required character
  // (the folder separator for FilePath, "." for the others).
  void SetFilePath(const QString& Path);
  QString FilePath() const;
  void SetFileName(const QString& Name);
  QString FileName() const;
  void SetFilter(const QString& Filter);
  QString Filter() const;

  // The chooser window while ShowOpen runs, else nullptr.
  QelCDw* ActiveWindow() const;

private:
  ChooserOwner& owner_;
  QString filter_;
  QString fileName_;
  QString filePath_;
  QPointer<QelCDw> window_;
};

}  // namespace dravik
