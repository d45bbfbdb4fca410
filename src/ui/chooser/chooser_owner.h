#pragma once

class QWidget;

namespace dravik {

class QelCD;

// The window that holds the chooser object in its member CD.
class ChooserOwner {
public:
  virtual ~ChooserOwner() = default;
  virtual QelCD& CD() = 0;             // the owner's chooser object
  virtual QWidget& OwnerWindow() = 0;  // disabled/enabled, shown, focused by the chooser
};

}  // namespace dravik
