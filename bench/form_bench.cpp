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
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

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
  std::printf("%8s %10s %10s %7s %12s %8s %14s\n", "missions", "open ms", "plain ms", "ratio",
              "open us/miss", "paints", "max gap ms");
  for (const std::uint32_t missions : {4096u, 16384u, 32767u}) {
    const QString path = folder.filePath(QString("bench-%1.pff").arg(missions));
    dravik::bench::WriteMissionArchive(path.toStdString(), missions);

    QElapsedTimer clock;
    PaintClock paints(clock);
    list->viewport()->installEventFilter(&paints);
    clock.start();
    form.OpenArchive(path);
    const qint64 open = clock.nsecsElapsed();
    list->viewport()->removeEventFilter(&paints);
    if (model->rowCount() != static_cast<int>(missions) || !form.isEnabled()) {
      std::fprintf(stderr, "listed %d of %u missions\n", model->rowCount(), missions);
      return 1;
    }
    qint64 gap = 0, last = 0;
    for (qint64 t : paints.paints) {
      gap = std::max(gap, t - last);
      last = t;
    }
    gap = std::max(gap, open - last);

    // The same lines into the same list box, one at a time, no archive, no pumping.
    std::vector<QString> lines;
    for (int row = 0; row < model->rowCount(); ++row) lines.push_back(model->Line(row));
    model->Clear();
    QCoreApplication::processEvents();
    QElapsedTimer plainClock;
    plainClock.start();
    for (QString& line : lines) {
      std::vector<QString> one{std::move(line)};
      model->Append(one);
    }
    QCoreApplication::processEvents();
    const qint64 plain = plainClock.nsecsElapsed();

    const auto ms = [](qint64 ns) { return static_cast<double>(ns) / 1e6; };
    std::printf("%8u %10.1f %10.1f %7.2f %12.1f %8zu %14.1f\n", missions, ms(open), ms(plain),
                ms(open) / ms(plain), ms(open) * 1e3 / missions, paints.paints.size(), ms(gap));
  }
  std::printf("ratio = open / plain filling; targets: ratio at most 2, max gap at most 100 ms, us/miss flat.\n");
  return 0;
}
