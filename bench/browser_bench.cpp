// The Mission Browser on generated archives, each figure beside its floor,
// measured in the same run, each in turns with its floor, in wall and in
// processor time, the ratio taken turn by turn:
//   open     the archive into the table, against the scan at its floor and
//            one reset of a plain table model with the same rows;
//   search   one keystroke in the search box until the table is repainted,
//            against one loop over the same rows doing the same match;
//   sort     a click on "Name" or "Description" until repainted, against a
//            std::stable_sort of the same keys;
//   disable  Ctrl+A then Ctrl+D with the rows updated, against the core's
//            batch of the same targets alone;
//   memory   the program's resident memory with the archive open in the
//            browser and in the main window, each in a process of its own.
//
//   QT_QPA_PLATFORM=offscreen build/bench/browser_bench
#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

#include "bench_archive.h"
#include "bench_common.h"
#include "bench_noise.h"
#include "bench_turns.h"
#include "catalogue/archive_scan.h"
#include "catalogue/mission_filter.h"
#include "catalogue/mission_switch.h"
#include "scan_floor.h"
#include "ui/browser/browser_settings.h"
#include "ui/browser/mission_browser.h"
#include "ui/browser/mission_table_model.h"
#include "ui/browser/mission_table_proxy.h"
#include "ui/browser/mission_table_view.h"
#include "ui/main/form1.h"

namespace {

using dravik::bench::Median;

using dravik::MissionEntry;

double Ms(qint64 ns) { return static_cast<double>(ns) / 1e6; }
// This process's processor time since start, in ms.
double CpuMs(std::clock_t start) {
  return 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// The floor of showing rows: a table model that holds the entries as they
// are and answers the same three texts, reset once.
class PlainModel : public QAbstractTableModel {
public:
  // Once a view is attached, replace these through Take, since a view learns of new rows from the
  // reset signals and not from the vector.
  std::vector<MissionEntry> rows;
  int rowCount(const QModelIndex& parent = {}) const override {
    // A valid parent would ask for the children of a cell. A flat table has none, and Qt expects
    // zero there, as in columnCount.
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : 4;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // The row is not checked against the vector, so the index must come from this model in its
    // present state. The texts are converted anew on each call and nothing is cached.
    const MissionEntry& e = rows[static_cast<std::size_t>(index.row())];
    if (role == Qt::CheckStateRole && index.column() == 0) return Qt::Checked;
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
      case 1: return QString::fromStdString(e.name);
      case 2: return dravik::MissionTableModel::TypeNames(e.typeDigits);
      case 3: return QString::fromStdString(e.description);
      default: return {};
    }
  }
  // The swap has to sit between the two reset calls, so that the view drops its old indexes before
  // the rows change and reads the new count afterwards. Moving the entries keeps a copy of every
  // string out of the measured reset.
  void Take(std::vector<MissionEntry>&& entries) {
    beginResetModel();
    rows = std::move(entries);
    endResetModel();
  }
};

// The second field of statm is the resident size in pages; the first is read just to get past it.
// Pages are taken as 4096 bytes, so 25600 of them give 100 MiB. Where the file cannot be read the
// result is 0.
double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return 0;
  return resident * 4096 / (1024 * 1024);
}

// `browser_bench --memory browser|classic ARCHIVE`: the resident memory of a
// process with only that window and that archive open.
int MeasureMemory(const QString& window, const QString& archive) {
  // Three readings go out on one line: before the window exists, with it shown, and with the
  // archive open. MemoryOf picks the second and third by position, so both branches must keep this
  // order. Events are processed before the later two, so that pending work such as painting is in
  // the figure.
  const double empty = ResidentMiB();
  if (window == "browser") {
    dravik::MissionBrowser browser;
    browser.show();
    QCoreApplication::processEvents();
    const double shown = ResidentMiB();
    browser.OpenArchive(archive);
    QCoreApplication::processEvents();
    // The last reading is taken while the browser is still alive, so the loaded archive is
    // counted.
    std::printf("%.1f %.1f %.1f\n", empty, shown, ResidentMiB());
  } else {
    dravik::Form1 form;
    form.show();
    QCoreApplication::processEvents();
    const double shown = ResidentMiB();
    form.OpenArchive(archive);
    QCoreApplication::processEvents();
    std::printf("%.1f %.1f %.1f\n", empty, shown, ResidentMiB());
  }
  return 0;
}

// In MiB. Both stay zero when the child did not print its three figures.
struct Memory {
  double shown = 0, open = 0;
};

Memory MemoryOf(const QString& window, const QString& archive) {
  QProcess child;
  // Starts this same program again. With its own name the child sees four arguments, which is what
  // main tests for before it turns to MeasureMemory.
  child.start(QCoreApplication::applicationFilePath(), {"--memory", window, archive});
  child.waitForFinished(120000);
  // A line such as "40.0 55.0 90.0" splits into three parts. The first, the process before its
  // window, is skipped, and the last still carries the newline that trimmed removes.
  const QStringList figures = QString::fromUtf8(child.readAllStandardOutput()).split(' ');
  if (figures.size() < 3) return {};
  return {figures[1].toDouble(), figures[2].trimmed().toDouble()};
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QTemporaryDir folder;
  // Journals and settings in throwaway folders, never the user's own.
  qputenv("XDG_STATE_HOME", folder.filePath("state").toLocal8Bit());
  qputenv("LOCALAPPDATA", folder.filePath("local").toLocal8Bit());
  dravik::SetProgramSettingsFile(folder.filePath("Dravik.ini"));
  const QStringList args = QCoreApplication::arguments();
  if (args.size() == 4 && args[1] == "--memory") return MeasureMemory(args[2], args[3]);

  constexpr int kRuns = 5;
  dravik::MissionBrowser browser;
  browser.resize(1200, 800);
  browser.show();
  browser.activateWindow();  // its menus' shortcuts go to the active window
  if (!QTest::qWaitForWindowActive(&browser))
    std::fprintf(stderr, "the browser did not become active\n");
  QCoreApplication::processEvents();
  dravik::MissionTableView& table = browser.Table();
  auto* search = browser.findChild<QLineEdit*>("Search");

  dravik::bench::PrintMachineNoise(std::filesystem::path(folder.path().toStdU16String()));
  std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
  dravik::bench::PrintTurnsHeader(kRuns);
  std::printf("(search: one turn a keystroke, %d in all)\n", 8 * kRuns);
  std::vector<std::string> notes;

  for (const std::uint32_t missions : {4096u, 16384u, 32767u}) {
    const QString path = folder.filePath(QString("bench-%1.pff").arg(missions));
    dravik::bench::WriteMissionArchive(path.toStdString(), missions);
    const std::filesystem::path archive(path.toStdU16String());

    // ---- open ----
    // In turns with its floor: what the machine does meanwhile falls on both
    // alike, and each turn gives its own ratio.
    PlainModel plain;
    QTableView plainView;
    plainView.setModel(&plain);
    plainView.resize(table.size());
    dravik::bench::Turns open;
    for (int run = 0; run < kRuns; ++run) {
      open.program.push_back(dravik::bench::Timed([&] {
        browser.OpenArchive(path);
        QCoreApplication::processEvents();  // until the table is painted
      }));
      plainView.show();
      open.floor.push_back(dravik::bench::Timed([&] {
        dravik::bench::ScanFloor scan;
        scan.Scan(archive);
        plain.Take(std::move(scan.enabled));
        QCoreApplication::processEvents();
      }));
      plainView.hide();
    }
    if (table.model()->rowCount() != static_cast<int>(missions) ||
        plain.rowCount() != static_cast<int>(missions)) {
      std::fprintf(stderr, "the browser shows %d, the plain table %d of %u missions\n",
                   table.model()->rowCount(), plain.rowCount(), missions);
      return 1;
    }
    dravik::bench::PrintTurnsRow("open into the table", missions, open, 2);

    // ---- search ----
    // One character at a time, as typed; the longest keystroke is the longest
    // the window goes without a repaint.
    const std::string typed = "number 1";
    std::vector<double> painted;
    double longest = 0;
    const dravik::MissionTableModel& model = browser.Model();
    dravik::bench::Turns keys;
    std::size_t found = 0;
    for (int run = 0; run < kRuns; ++run) {
      search->clear();
      QCoreApplication::processEvents();
      for (std::size_t length = 1; length <= typed.size(); ++length) {
        QElapsedTimer clock;
        std::clock_t cpu = std::clock();
        clock.start();
        QTest::keyClick(search, typed[length - 1]);  // filters the rows and updates the table
        keys.program.push_back({Ms(clock.nsecsElapsed()) / 1e3, CpuMs(cpu) / 1e3});
        QCoreApplication::processEvents();  // the repaint
        const double took = Ms(clock.nsecsElapsed());
        painted.push_back(took);
        longest = std::max(longest, took);

        // In turn, the floor: the same match over the same rows, game type names included.
        cpu = std::clock();
        clock.restart();
        const dravik::PreparedFilter matching =
            dravik::PrepareFilter({{}, {}, dravik::StateShown::All, typed.substr(0, length)});
        const std::string_view needle = matching.foldedSearch;
        found = 0;
        for (const dravik::BrowserRow& r : model.Rows()) {
          bool match = r.foldedName.find(needle) != std::string::npos ||
                       r.foldedDescription.find(needle) != std::string::npos;
          for (const char c : r.entry.typeDigits)
            match = match || (c >= '1' && c <= '9' &&
                              matching.searchedTypes[static_cast<std::size_t>(c - '1')]);
          if (match) ++found;
        }
        keys.floor.push_back({Ms(clock.nsecsElapsed()) / 1e3, CpuMs(cpu) / 1e3});
      }
    }
    if (static_cast<int>(found) != table.model()->rowCount()) {
      std::fprintf(stderr, "the loop found %zu, the table shows %d\n", found,
                   table.model()->rowCount());
      return 1;
    }
    dravik::bench::PrintTurnsRow("search keystroke", missions, keys, 2);
    std::printf("%-34s %8u %10.2f\n", "  the same, until repainted", missions, Median(painted));
    std::printf("%-34s %8u %10.2f %10s %7s %7s\n", "  longest keystroke until repainted", missions,
                longest, "", "", "50 ms");
    search->clear();
    QCoreApplication::processEvents();

    // ---- sort ----
    QHeaderView* header = table.horizontalHeader();
    for (const int column :
         {dravik::MissionTableModel::NameColumn, dravik::MissionTableModel::DescriptionColumn}) {
      std::vector<double> sortsPainted;
      dravik::bench::Turns sorts;
      for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer clock;
        std::clock_t cpu = std::clock();
        clock.start();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        sorts.program.push_back({Ms(clock.nsecsElapsed()) / 1e3, CpuMs(cpu) / 1e3});
        QCoreApplication::processEvents();
        sortsPainted.push_back(Ms(clock.nsecsElapsed()));

        // In turn, the floor: the same keys (names as they sort, numbers by value), sorted.
        std::vector<std::string_view> keysToSort;
        keysToSort.reserve(model.Rows().size());
        for (const dravik::BrowserRow& r : model.Rows())
          keysToSort.push_back(
              column == dravik::MissionTableModel::NameColumn ? r.nameOrder : r.foldedDescription);
        cpu = std::clock();
        clock.restart();
        std::stable_sort(keysToSort.begin(), keysToSort.end());
        sorts.floor.push_back({Ms(clock.nsecsElapsed()) / 1e3, CpuMs(cpu) / 1e3});
      }
      dravik::bench::PrintTurnsRow(
          column == dravik::MissionTableModel::NameColumn ? "sort by Name" : "sort by Description",
          missions, sorts, 2);
      std::printf("%-34s %8u %10.2f\n", "  the same, until repainted", missions,
                  Median(sortsPainted));
    }
    // Back to directory order for what follows.
    browser.OpenArchive(path);
    browser.Proxy().sort(-1);

    // ---- Ctrl+A, Disable Selected, and Ctrl+Z of it ----
    // Two pairs in each turn: Ctrl+D against the core's batch of the same
    // targets, and Ctrl+Z against the Ctrl+D it takes back.
    if (missions == 32767u) {
      dravik::bench::Turns disable, undo;
      for (int run = 0; run < kRuns; ++run) {
        dravik::bench::WriteMissionArchive(path.toStdString(), missions);
        browser.OpenArchive(path);
        browser.activateWindow();
        if (!QTest::qWaitForWindowActive(&browser))
          std::fprintf(stderr, "the browser did not become active\n");
        QCoreApplication::processEvents();
        table.setFocus();
        const dravik::bench::Sample ctrlD = dravik::bench::Timed([&] {
          QTest::keyClick(&table, Qt::Key_A, Qt::ControlModifier);
          QTest::keyClick(&table, Qt::Key_D, Qt::ControlModifier);
          QCoreApplication::processEvents();  // the queued batch, then the repaint
          QCoreApplication::processEvents();
        });
        if (browser.Model().EnabledCount() != 0) {
          std::fprintf(stderr, "%d missions still enabled: %s\n", browser.Model().EnabledCount(),
                       qPrintable(browser.statusBar()->currentMessage()));
          return 1;
        }
        const dravik::bench::Sample ctrlZ = dravik::bench::Timed([&] {
          QTest::keyClick(&table, Qt::Key_Z, Qt::ControlModifier);
          QCoreApplication::processEvents();
          QCoreApplication::processEvents();
        });
        if (browser.Model().EnabledCount() != static_cast<int>(missions)) {
          std::fprintf(stderr, "Ctrl+Z left %d missions enabled: %s\n",
                       browser.Model().EnabledCount(),
                       qPrintable(browser.statusBar()->currentMessage()));
          return 1;
        }

        dravik::bench::WriteMissionArchive(path.toStdString(), missions);
        dravik::MissionWorkspace workspace;
        dravik::bench::QuietWindow none;
        dravik::OpenPffAndGetFileDescription(archive, workspace, none);
        std::vector<dravik::SwitchTarget> targets;
        for (const MissionEntry& e : workspace.catalogue.enabled)
          targets.push_back({&e, dravik::SwitchDirection::Disable});
        std::size_t switched = 0;
        const dravik::bench::Sample core = dravik::bench::Timed([&] {
          switched = dravik::SwitchMissions(archive, workspace.catalogue.file, targets).switched.size();
        });
        if (switched != missions) return 1;
        disable.program.push_back(ctrlD);
        disable.floor.push_back(core);
        undo.program.push_back(ctrlZ);
        undo.floor.push_back(ctrlD);
      }
      dravik::bench::PrintTurnsRow("Ctrl+A, Disable Selected", missions, disable, 1.5);
      dravik::bench::PrintTurnsRow("Ctrl+Z of it, against Ctrl+D", missions, undo, 1.5);
    }

    // ---- memory ----
    dravik::bench::WriteMissionArchive(path.toStdString(), missions);
    const Memory inBrowser = MemoryOf("browser", path);
    const Memory inClassic = MemoryOf("classic", path);
    std::printf(
        "%-34s %8u %7.1f MiB (window alone %.1f) against the main window's %.1f MiB "
        "(alone %.1f): %.2fx, archive's share %.2fx\n",
        "memory", missions, inBrowser.open, inBrowser.shown, inClassic.open, inClassic.shown,
        inBrowser.open / inClassic.open,
        (inBrowser.open - inBrowser.shown) / std::max(0.1, inClassic.open - inClassic.shown));
  }
  std::printf(
      "open: Open... into the browser until painted; floor: the scan at its floor (the entries\n"
      "  from a mapping) and one reset of a plain table model with them, painted.\n"
      "search: one keystroke of \"number 1\" until the table holds the rows found (and then until\n"
      "  repainted); floor: one loop over the same rows finding the folded text in the folded\n"
      "  name or description or a game type's name, which paints nothing.\n"
      "sort: a click on the header until the table is in order (and until repainted); floor:\n"
      "  std::stable_sort of the same keys (names as they sort, numbers by value).\n"
      "disable: Ctrl+A, Ctrl+D, rows updated and painted; floor: SwitchMissions of the same\n"
      "  targets alone.\n"
      "undo: Ctrl+Z of that batch until the rows are painted, against the Ctrl+D it takes back,\n"
      "  in the same turn.\n");
  return 0;
}
