// Opens generated archives through the main window and times the scan until
// both lists are filled and the window is enabled again, against the core's
// scan of the same archive plus filling the same list box the way the window
// does: the same lines made QStrings and put in with one bulk insert. The old
// floor, the lines appended one by one, is printed beside for one release.
// Also records the longest stretch without a repaint of the list during the
// scan. Medians of five runs.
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
#include "catalogue/archive_scan.h"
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

qint64 Median(std::vector<qint64> times) {
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

double CpuMs(std::clock_t since) {
  return static_cast<double>(std::clock() - since) * 1000.0 / CLOCKS_PER_SEC;
}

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

  std::printf("platform %s; medians of %d runs; all in ms\n",
              qPrintable(QGuiApplication::platformName()), kRuns);
  std::printf("%8s | %8s %8s %8s %6s %8s %6s | %10s %6s | %8s %6s | %7s %6s %8s\n", "missions",
              "open", "scan", "bulk", "/ bulk", "floor", "ratio", "old floor", "ratio", "widget",
              "ratio", "us/miss", "paints", "max gap");
  double residentAfterOpen = 0;
  for (const std::uint32_t missions : {4096u, 16384u, 32767u}) {
    const QString path = folder.filePath(QString("bench-%1.pff").arg(missions));
    const std::filesystem::path archive = path.toStdString();
    dravik::bench::WriteMissionArchive(archive, missions);

    // The opens; the paints are those of the last one.
    QElapsedTimer clock;
    PaintClock paints(clock);
    std::vector<qint64> opens;
    qint64 lastRun = 0;
    for (int run = 0; run < kRuns; ++run) {
      paints.paints.clear();
      list->viewport()->installEventFilter(&paints);
      clock.start();
      form.OpenArchive(path);
      lastRun = clock.nsecsElapsed();
      list->viewport()->removeEventFilter(&paints);
      opens.push_back(lastRun);
    }
    const qint64 open = Median(opens);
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

    // The core's scan alone, to a window that only counts.
    std::vector<qint64> scans;
    {
      dravik::MissionWorkspace workspace;
      LineWindow counting(false);
      for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer scanClock;
        scanClock.start();
        dravik::OpenPffAndGetFileDescription(archive, workspace, counting);
        scans.push_back(scanClock.nsecsElapsed());
      }
    }
    const qint64 scan = Median(scans);

    // The scan's lines as the window gets them, made QStrings and put into the
    // same list box in one bulk insert, as the window fills it.
    LineWindow keeping(true);
    {
      dravik::MissionWorkspace workspace;
      dravik::OpenPffAndGetFileDescription(archive, workspace, keeping);
    }
    const std::vector<std::string>& found = keeping.lines[0];
    std::vector<QString> keep;
    for (int row = 0; row < model->rowCount(); ++row) keep.push_back(model->Line(row));
    std::vector<qint64> bulks;
    for (int run = 0; run < kRuns; ++run) {
      model->Clear();
      QCoreApplication::processEvents();
      QElapsedTimer bulkClock;
      bulkClock.start();
      std::vector<QString> lines;
      lines.reserve(found.size());
      for (const std::string& line : found)
        lines.push_back(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
      model->Append(lines);
      bulks.push_back(bulkClock.nsecsElapsed());
    }
    const qint64 bulk = Median(bulks);
    if (model->rowCount() != static_cast<int>(missions)) return 1;

    // The old floor: the same lines appended one at a time, then the events.
    std::vector<qint64> plains;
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
      plains.push_back(plainClock.nsecsElapsed());
    }
    const qint64 plain = Median(plains);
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
    const double floor = ms(scan) + ms(bulk);
    std::printf(
        "%8u | %8.2f %8.2f %8.2f %6.2f %8.2f %6.2f | %10.2f %6.2f | %8.2f %6.2f | %7.2f %6zu "
        "%8.1f\n",
        missions, ms(open), ms(scan), ms(bulk), ms(open) / ms(bulk), floor, ms(open) / floor,
        ms(plain), ms(open) / ms(plain), ms(plainWidget), ms(open) / ms(plainWidget),
        ms(open) * 1e3 / missions, paints.paints.size(), ms(gap));
  }
  // Disable All on List by a click, then Ctrl+Z of it, in turns: each until
  // the window is enabled again with its lists filled (both rescan the archive).
  {
    const std::uint32_t missions = 32767;
    const QString path = folder.filePath("bench-undo.pff");
    auto* disableAll = form.findChild<QPushButton*>("Command3");
    auto* disabledList = form.findChild<QListView*>("List2");
    std::vector<double> batches, undos, batchCpu, undoCpu;
    const auto settle = [&] {
      for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    };
    for (int run = 0; run < kRuns; ++run) {
      dravik::bench::WriteMissionArchive(path.toStdString(), missions);
      form.OpenArchive(path);
      form.activateWindow();
      if (!QTest::qWaitForWindowActive(&form)) std::fprintf(stderr, "the window is not active\n");
      settle();
      QElapsedTimer clock;
      std::clock_t cpu = std::clock();
      clock.start();
      QTest::mouseClick(disableAll, Qt::LeftButton);
      settle();
      batches.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
      batchCpu.push_back(CpuMs(cpu));
      if (model->rowCount() != 0 || !form.isEnabled()) {
        std::fprintf(stderr, "Disable All on List left %d missions enabled\n", model->rowCount());
        return 1;
      }
      cpu = std::clock();
      clock.restart();
      QTest::keyClick(disabledList, Qt::Key_Z, Qt::ControlModifier);
      settle();
      undos.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
      undoCpu.push_back(CpuMs(cpu));
      if (model->rowCount() != static_cast<int>(missions) || !form.isEnabled()) {
        std::fprintf(stderr, "Ctrl+Z left %d missions enabled\n", model->rowCount());
        return 1;
      }
    }
    const auto median = [](std::vector<double> v) {
      std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
      return v[v.size() / 2];
    };
    std::printf("%-36s %8s %10s %10s %7s %7s\n", "", "missions", "ms", "against", "ratio",
                "target");
    const auto row = [&](const char* what, double value, double against) {
      std::printf("%-36s %8u %10.2f %10.2f %7.2f %7s\n", what, missions, value, against,
                  value / against, "1.5x");
    };
    row("Ctrl+Z of Disable All on List", median(undos), median(batches));
    row("  the same, processor time", median(undoCpu), median(batchCpu));
  }
  std::printf(
      "open: the scan through Form1 until both lists are filled and the window is enabled.\n"
      "floor: scan (the core's scan to a window that only counts) + bulk (the same lines made "
      "QStrings and put into the same list box in one insert, no pumping); / bulk: open against "
      "the fill alone.\n"
      "old floor: the same lines appended one by one to the same list box, then the events.\n"
      "widget: the same lines added one by one to a plain QListWidget, then the events.\n"
      "targets: open at most 2x the floor, max gap between repaints under 50 ms, us/miss "
      "flat.\n"
      "undo: Ctrl+Z of a click on Disable All on List until the lists are filled again, against "
      "that click (timed in turns; wall, then this process's processor time).\n");
  std::printf("resident memory with the largest archive open: %.1f MiB\n", residentAfterOpen);
  return 0;
}
