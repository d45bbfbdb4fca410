// A second program to drag files from, as a file manager would: a small
// window at the screen's top left that starts a drag of the files named on
// its command line when the mouse is pressed on it and moved. It prints how
// each drag ended ("copied" or "refused"), so a test knows the drop is over.
// Usage: e2e_drag_source FILE...
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <cstdio>

namespace {

class DragSource : public QWidget {
public:
  explicit DragSource(QList<QUrl> urls) : urls_(std::move(urls)) {
    setWindowTitle("Drag source");
    auto* label = new QLabel("Drag me", this);
    label->setGeometry(0, 0, 200, 100);
    label->setAlignment(Qt::AlignCenter);
  }

protected:
  void mousePressEvent(QMouseEvent* event) override { pressedAt_ = event->position().toPoint(); }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!(event->buttons() & Qt::LeftButton)) return;
    if ((event->position().toPoint() - pressedAt_).manhattanLength() <
        QApplication::startDragDistance())
      return;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setUrls(urls_);
    drag->setMimeData(mime);
    const Qt::DropAction done = drag->exec(Qt::CopyAction);
    std::printf("%s\n", done == Qt::CopyAction ? "copied" : "refused");
    std::fflush(stdout);
  }

private:
  QList<QUrl> urls_;
  QPoint pressedAt_;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QList<QUrl> urls;
  for (int i = 1; i < argc; ++i) urls << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
  DragSource source(urls);
  source.setGeometry(0, 0, 200, 100);
  source.show();
  return QApplication::exec();
}
