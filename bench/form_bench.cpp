// Opens generated archives through the main window and times the scan until
// both lists are filled and the window is enabled again, in turns with its
// floor, in wall and processor time: the scan at floor (a) with the same
// lines made QStrings and put into the same list box with one bulk insert.
// The lines appended one by one, and into a plain widget, are printed beside.
// Also records the longest stretch without a repaint of the list during the
// scan.
//
//   QT_QPA_PLATFORM=offscreen build/bench/form_bench
//   xvfb-run -s "-screen 0 1280x1024x24" build/bench/form_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "bench_archive.h"
#include "bench_common.h"
#include "bench_noise.h"
#include "bench_turns.h"
#include "catalogue/archive_scan.h"
#include "scan_floor.h"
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

// A window that keeps the scan's lines, or only counts them.
class LineWindow final : public dravik::MissionWindow {
public:
  explicit LineWindow(bool keep) : keep_(keep) {}
  std::vector<std::string> lines[2];

  void SetWindowEnabled(bool) override {}
  void ClearList(dravik::MissionList list) override { lines[Index(list)].clear(); }
  void AppendLine(dravik::MissionList list, const std::string& line) override {
    if (keep_) lines[Index(list)].push_back(line);
  }
  int LineCount(dravik::MissionList list) override {
    return static_cast<int>(lines[Index(list)].size());
  }
  int SelectedIndex(dravik::MissionList) override { return -1; }
  void SelectLine(dravik::MissionList, int) override {}
  int CheckBoxValue(int) override { return 0; }
  void ReportScanFailure(const dravik::ScanFailure&) override {
    std::fprintf(stderr, "scan failed\n");
  }
  void ReportSwitchProblems(const dravik::SwitchReport&) override {}
  void ReportRecovery(const dravik::RecoveryReport&) override {}
  void PumpEvents() override {}

private:
  static int Index(dravik::MissionList list) {
    return list == dravik::MissionList::Enabled ? 0 : 1;
  }
  bool keep_;
};

constexpr int kRuns = 5;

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

  dravik::bench::PrintMachineNoise(std::filesystem::path(folder.path().toStdU16String()));
  std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
  dravik::bench::PrintTurnsHeader(kRuns);
  const auto ms = [](qint64 ns) { return static_cast<double>(ns) / 1e6; };
  double residentAfterOpen = 0;
  for (const std::uint32_t missions : {4096u, 16384u, 32767u}) {
    const QString path = folder.filePath(QString("bench-%1.pff").arg(missions));
    const std::filesystem::path archive = path.toStdString();
    dravik::bench::WriteMissionArchive(archive, missions);

    // The opens, each in turn with its floor: the scan at floor (a) with its
    // lines made QStrings as they come and put into the same list box in one
    // bulk insert, without pumping. The paints are those of the last open.
    QElapsedTimer clock;
    PaintClock paints(clock);
    qint64 lastRun = 0;
    dravik::bench::Turns open;
    for (int run = 0; run < kRuns; ++run) {
      paints.paints.clear();
      list->viewport()->installEventFilter(&paints);
      clock.start();
      open.program.push_back(dravik::bench::Timed([&] { form.OpenArchive(path); }));
      lastRun = clock.nsecsElapsed();
      list->viewport()->removeEventFilter(&paints);
      if (model->rowCount() != static_cast<int>(missions) || !form.isEnabled()) {
        std::fprintf(stderr, "listed %d of %u missions\n", model->rowCount(), missions);
        return 1;
      }
      // What the program holds with this archive open (not the peak: making
      // the archive in memory above costs more than the program ever does).
      residentAfterOpen = ResidentMiB();
      std::vector<QString> keep;
      for (int row = 0; row < model->rowCount(); ++row) keep.push_back(model->Line(row));
      model->Clear();
      QCoreApplication::processEvents();
      open.floor.push_back(dravik::bench::Timed([&] {
        dravik::bench::ScanFloor scan;
        std::vector<QString> lines;
        lines.reserve(missions);
        scan.onLine = [&](bool enabled, const std::string& line) {
          if (enabled)
            lines.push_back(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
        };
        scan.Scan(archive);
        model->Append(lines);
      }));
      if (model->rowCount() != static_cast<int>(missions)) return 1;
      for (int row = 0; row < model->rowCount(); row += 97)
        if (model->Line(row) != keep[static_cast<std::size_t>(row)]) {
          std::fprintf(stderr, "the floor's line %d is not the window's\n", row);
          return 1;
        }
    }
    qint64 gap = 0, last = 0;
    for (qint64 t : paints.paints) {
      gap = std::max(gap, t - last);
      last = t;
    }
    gap = std::max(gap, lastRun - last);
    std::vector<QString> keep;
    for (int row = 0; row < model->rowCount(); ++row) keep.push_back(model->Line(row));

    // The old floor: the same lines appended one at a time, then the events.
    std::vector<double> plains;
    for (int run = 0; run < kRuns; ++run) {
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
      plains.push_back(ms(plainClock.nsecsElapsed()));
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
    const double plainWidget = ms(widgetClock.nsecsElapsed());

    dravik::bench::PrintTurnsRow("open, against a + bulk insert", missions, open, 2);
    const double opened = open.Wall().median * 1e3;
    std::printf(
        "  %.2f us a mission; %zu paints, longest gap %.1f ms (target under 50); one by one "
        "%.2f ms (%.2fx), a plain widget %.2f ms (%.2fx)\n",
        opened * 1e3 / missions, paints.paints.size(), ms(gap), dravik::bench::Median(plains),
        opened / dravik::bench::Median(plains), plainWidget, opened / plainWidget);
  }
  // Disable All on List by a click, then Ctrl+Z of it, in turns: each until
  // the window is enabled again with its lists filled (both rescan the archive).
  {
    const std::uint32_t missions = 32767;
    const QString path = folder.filePath("bench-undo.pff");
    auto* disableAll = form.findChild<QPushButton*>("Command3");
    auto* disabledList = form.findChild<QListView*>("List2");
    dravik::bench::Turns undo;
    const auto settle = [&] {
      for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    };
    for (int run = 0; run < kRuns; ++run) {
      dravik::bench::WriteMissionArchive(path.toStdString(), missions);
      form.OpenArchive(path);
      form.activateWindow();
      if (!QTest::qWaitForWindowActive(&form)) std::fprintf(stderr, "the window is not active\n");
      settle();
      undo.floor.push_back(dravik::bench::Timed([&] {
        QTest::mouseClick(disableAll, Qt::LeftButton);
        settle();
      }));
      if (model->rowCount() != 0 || !form.isEnabled()) {
        std::fprintf(stderr, "Disable All on List left %d missions enabled\n", model->rowCount());
        return 1;
      }
      undo.program.push_back(dravik::bench::Timed([&] {
        QTest::keyClick(disabledList, Qt::Key_Z, Qt::ControlModifier);
        settle();
      }));
      if (model->rowCount() != static_cast<int>(missions) || !form.isEnabled()) {
        std::fprintf(stderr, "Ctrl+Z left %d missions enabled\n", model->rowCount());
        return 1;
      }
    }
    dravik::bench::PrintTurnsRow("Ctrl+Z of Disable All on List", missions, undo, 1.5);
  }
  std::printf(
      "open: the scan through Form1 until both lists are filled and the window is enabled.\n"
      "floor: the scan at floor (a), the entries and lines from a mapping, each line made a "
      "QString as it comes, then put into the same list box in one insert, no pumping.\n"
      "one by one: the same lines appended one by one to the same list box, then the events; "
      "a plain widget: the same lines added one by one to a plain QListWidget, then the "
      "events (medians, printed beside).\n"
      "undo: Ctrl+Z of a click on Disable All on List until the lists are filled again, against "
      "that click in the same turn.\n");
  std::printf("resident memory with the largest archive open: %.1f MiB\n", residentAfterOpen);
  return 0;
}
