// Opens generated archives through the main window and times the scan until
// both lists are filled and the window is enabled again, against filling the
// same list box with the same lines and no archive at all. Also records the
// longest stretch without a repaint of the list during the scan.
//
//   QT_QPA_PLATFORM=offscreen build/bench/form_bench
//   xvfb-run -s "-screen 0 1280x1024x24" build/bench/form_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QListView>
#include <QListWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <fstream>

#include "bench_archive.h"
#include "ui/main/form1.h"
#include "ui/main/mission_list_model.h"

namespace {

class PaintClock : public QObject {
public:
  explicit PaintClock(const QElapsedTimer& clock) : clock_(clock) {}
  std::vector<qint64> paints;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) paints.push_back(clock_.nsecsElapsed());
    return QObject::eventFilter(watched, event);
  }

private:
  const QElapsedTimer& clock_;
};

// Resident memory from /proc, where there is one; 0 elsewhere.
double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return 0;
  return resident * 4096 / (1024 * 1024);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QTemporaryDir folder;
  dravik::Form1 form;
  form.show();
  QCoreApplication::processEvents();
  auto* list = form.findChild<QListView*>("List1");
  auto* model = qobject_cast<dravik::MissionListModel*>(list->model());

  std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
  std::printf("%8s %10s %10s %7s %12s %7s %12s %8s %12s\n", "missions", "open ms", "model ms",
              "ratio", "widget ms", "ratio", "open us/miss", "paints", "max gap ms");
  double residentAfterOpen = 0;
  for (const std::uint32_t missions : {4096u, 16384u, 32767u}) {
    const QString path = folder.filePath(QString("bench-%1.pff").arg(missions));
    dravik::bench::WriteMissionArchive(path.toStdString(), missions);

    // Best of three opens; the paints are those of the last one.
    QElapsedTimer clock;
    PaintClock paints(clock);
    qint64 open = 0, lastRun = 0;
    for (int run = 0; run < 3; ++run) {
      paints.paints.clear();
      list->viewport()->installEventFilter(&paints);
      clock.start();
      form.OpenArchive(path);
      const qint64 took = clock.nsecsElapsed();
      list->viewport()->removeEventFilter(&paints);
      open = run == 0 ? took : std::min(open, took);
      lastRun = took;
    }
    if (model->rowCount() != static_cast<int>(missions) || !form.isEnabled()) {
      std::fprintf(stderr, "listed %d of %u missions\n", model->rowCount(), missions);
      return 1;
    }
    qint64 gap = 0, last = 0;
    for (qint64 t : paints.paints) {
      gap = std::max(gap, t - last);
      last = t;
    }
    gap = std::max(gap, lastRun - last);

    // What the program holds with this archive open (not the peak: making the
    // archive in memory above costs more than the program ever does).
    residentAfterOpen = ResidentMiB();

    // The same lines into the same list box, one at a time, no archive, no
    // pumping; best of three as well.
    std::vector<QString> keep;
    for (int row = 0; row < model->rowCount(); ++row) keep.push_back(model->Line(row));
    qint64 plain = 0;
    for (int run = 0; run < 3; ++run) {
      std::vector<QString> lines = keep;
      model->Clear();
      QCoreApplication::processEvents();
      QElapsedTimer plainClock;
      plainClock.start();
      for (QString& line : lines) {
        std::vector<QString> one{std::move(line)};
        model->Append(one);
      }
      QCoreApplication::processEvents();
      const qint64 took = plainClock.nsecsElapsed();
      plain = run == 0 ? took : std::min(plain, took);
    }
    model->Clear();
    model->Append(keep);

    // And into a plain list widget of the same size, shown, one line at a time.
    QListWidget widget;
    widget.setGeometry(list->geometry());
    widget.setFont(list->font());
    widget.show();
    QCoreApplication::processEvents();
    QElapsedTimer widgetClock;
    widgetClock.start();
    for (int row = 0; row < model->rowCount(); ++row) widget.addItem(model->Line(row));
    QCoreApplication::processEvents();
    const qint64 plainWidget = widgetClock.nsecsElapsed();

    const auto ms = [](qint64 ns) { return static_cast<double>(ns) / 1e6; };
    std::printf("%8u %10.1f %10.1f %7.2f %12.1f %7.2f %12.2f %8zu %12.1f\n", missions, ms(open),
                ms(plain), ms(open) / ms(plain), ms(plainWidget), ms(open) / ms(plainWidget),
                ms(open) * 1e3 / missions, paints.paints.size(), ms(gap));
  }
  std::printf(
      "open: the scan through Form1 until both lists are filled and the window is enabled.\n"
      "model: the same lines appended one by one to the same list box, no archive, no pumping.\n"
      "widget: the same lines added one by one to a plain QListWidget, no archive, no pumping.\n"
      "targets: open at most 2x plain filling, max gap between repaints under 50 ms, us/miss "
      "flat.\n");
  std::printf("resident memory with the largest archive open: %.1f MiB\n", residentAfterOpen);
  return 0;
}
