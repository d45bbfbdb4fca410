#pragma once

#include <QGroupBox>
#include <QListView>
#include <QPushButton>

namespace dravik {

// A command button of the main window. Its caption wraps onto a second line
// when the button is tall enough, as the layout's buttons were drawn; an
// option button is drawn the same way, stays pressed while selected and lets
// go of the other option buttons in its frame when it is pressed. Each option
// button is a tab stop of its own, which a QButtonGroup would not allow.
class FormButton : public QPushButton {
  Q_OBJECT

public:
  enum class Kind { Command, Option };
  FormButton(Kind kind, const QString& caption, QWidget* parent);

  // Whether the caption, wrapped, fits the room the style leaves inside the button.
  bool CaptionFits(const QFont& font) const;

protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override;

private:
  QRect CaptionRoom() const;
};

// A frame of the main window. Its line runs through the middle of its title,
// as the layout was drawn and as the Windows styles draw it, with the title
// set into it a little way from the corner. Fusion would set the line below
// the title, along the top of the frame's first control, so under Fusion the
// frame draws its line itself.
class FormFrame : public QGroupBox {
  Q_OBJECT

public:
  FormFrame(const QString& title, QWidget* parent);

  // Where the title is drawn.
  QRect TitleRect() const;
  // Whether the title, set in `font`, ends inside the frame.
  bool TitleFits(const QFont& font) const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  bool DrawsItsOwnLine() const;
};

// A mission list box. Enter on a line reports that line as a double-click
// does, and a focused empty list still shows where the focus is.
class MissionListView : public QListView {
  Q_OBJECT

public:
  explicit MissionListView(QWidget* parent = nullptr);

  // The row at the top of the visible part; 0 for an empty list.
  int FirstVisibleRow() const;
  // Scrolls so that the row (clamped to the lines there are) is at the top.
  void ShowRowAtTop(int row);
  // Scrolls to the first line and the left edge.
  void ShowFromTop();

signals:
  void LineEntered();

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace dravik
