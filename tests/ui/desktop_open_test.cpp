// Opening an archive from the desktop: the path on the command line and a
// file dropped on the window, both ending where "Open Pff File" ends once
// the chooser has given a path.
#include "ui/desktop_open.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QListView>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest/QTest>
#include <memory>

#include "support/pff_builder.h"
#include "ui/chooser/chooser_settings.h"
#include "ui/main/form1.h"
#include "user_at_the_keyboard.h"

// Runs a real Form1 and opens archives in it without the chooser. A command line goes through
// ArchiveArgument to a path and through OpenOnceShown to the form's OpenArchive; a drop is played
// by DropAt, which sends the window's widgets the events a drag would cause. Tests then read
// ArchivePath, the two lists and the message texts the simulated user collected. Opening may be
// left to the event loop, so Settle has to run before the results are read. Printing a QString
// here lets a failed comparison show its text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace dravik {
namespace {

using test::Bytes;
using test::PffBuilder;

// One mission that ends up in List1 and one in List2, so a test can see both lists filled.
Bytes TwoMissions() {
  PffBuilder b;
  b.AddMission("COOP.BMS", "BMS", "Cooperative", 0x00, 0x01);
  b.AddMission("OFF.BMS", "Qel", "Deathmatch, off", 0x00, 0x02);
  return b.Build();
}

class FromTheDesktop : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(settingsDir.isValid() && archiveDir.isValid());
    // Set before the form is built, so that the chooser works with a settings file in the test's
    // own folder.
    SetChooserSettingsFile(settingsDir.filePath("QelOpen.ini"));
    form = std::make_unique<Form1>();
    user = std::make_unique<test::UserAtTheKeyboard>(form->CD());
  }
  void TearDown() override {
    // The user was built on the form's CD() and so goes first. The temporary folders are members
    // and outlast both.
    user.reset();
    form.reset();
  }

  // A file on disk, by its full path in the platform's separators.
  QString Write(const QString& name, const Bytes& bytes) {
    const QString path = QDir::toNativeSeparators(archiveDir.filePath(name));
    // Going through UTF-16 keeps names outside the local 8-bit encoding intact.
    test::WriteBytes(std::filesystem::path(path.toStdU16String()), bytes);
    return path;
  }
  QStringList Lines(const char* list) {
    QStringList out;
    QAbstractItemModel* model = form->findChild<QListView*>(list)->model();
    for (int row = 0; row < model->rowCount(); ++row) out << model->index(row, 0).data().toString();
    return out;
  }
  // The main window's own way of opening an archive.
  ArchiveOpener OpenInForm() {
    // Holds a plain pointer to the form, so the opener must not be called after TearDown.
    return [window = form.get()](const QString& path) { window->OpenArchive(path); };
  }
  void ShowAndWait() {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  // Lets the event loop run what the window left for it.
  static void Settle() {
    // Several short turns, so that work queued by other queued work also gets to run.
    for (int i = 0; i < 5; ++i) QTest::qWait(10);
  }

  QTemporaryDir settingsDir;
  QTemporaryDir archiveDir;
  std::unique_ptr<Form1> form;
  std::unique_ptr<test::UserAtTheKeyboard> user;
};

TEST(ArchiveArgument, NamesTheFirstArgumentAsAFullPath) {
  const QString here = QDir::currentPath();
  const QString absolute = QDir::toNativeSeparators(QDir::tempPath() + "/Games/Missions.pff");
  struct Case {
    QStringList arguments;
    QString expected;
  };
  // A missing and an empty argument both give an empty path, a relative one is taken from the
  // current folder, and a second archive is ignored.
  const Case cases[] = {
      {{"dravik"}, ""},
      {{"dravik", ""}, ""},
      {{"dravik", absolute}, absolute},
      {{"dravik", "sub/x.pff"}, QDir::toNativeSeparators(here + "/sub/x.pff")},
      {{"dravik", "My Missions.PFF", "second.pff"},
       QDir::toNativeSeparators(here + "/My Missions.PFF")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    EXPECT_EQ(ArchiveArgument(c.arguments), c.expected);
  }
}

TEST_F(FromTheDesktop, TheArchiveOnTheCommandLineOpensOnceTheWindowIsShown) {
  const QString path = Write("Missions.pff", TwoMissions());
  // Called while the window is still hidden; the lists must stay empty through a whole Settle
  // before it is shown.
  OpenOnceShown(*form, path, OpenInForm());
  Settle();
  EXPECT_TRUE(Lines("List1").isEmpty()) << "opened before the window was shown";
  ShowAndWait();
  Settle();
  EXPECT_EQ(form->ArchivePath(), path);
  // The dashes make up for the name's length, so descriptions line up: 8 letters and 8 dashes
  // here, 7 and 9 for OFF.BMS.
  EXPECT_EQ(Lines("List1"), QStringList{"COOP.BMS -------- Cooperative"});
  EXPECT_EQ(Lines("List2"), QStringList{"OFF.BMS --------- Deathmatch, off"});
  EXPECT_TRUE(user->watcher.Texts().isEmpty());
}

TEST_F(FromTheDesktop, ARejectedArchiveOnTheCommandLineGetsTheChoosersTwoMessages) {
  const QString path = Write("short.pff", Bytes(9, 0));
  ShowAndWait();
  // Here the window is already visible, so the opener must run without waiting for another show.
  OpenOnceShown(*form, path, OpenInForm());
  Settle();
  EXPECT_EQ(user->watcher.Texts(),
            (QStringList{"Invalid File!", "Error: OpenPffAndGetFileDescription(" + path + ")"}));
  // The path is kept even though the archive was rejected.
  EXPECT_EQ(form->ArchivePath(), path);
  EXPECT_TRUE(Lines("List1").isEmpty());
}

TEST_F(FromTheDesktop, NoArgumentOpensNothing) {
  // The empty path must keep the opener from being called at all; otherwise a message would turn
  // up in the texts.
  OpenOnceShown(*form, ArchiveArgument({"dravik"}), OpenInForm());
  ShowAndWait();
  Settle();
  EXPECT_EQ(form->ArchivePath(), "");
  EXPECT_TRUE(user->watcher.Texts().isEmpty());
}

// What Qt does with a drag over a window: the widget under the point that
// takes drops, or its nearest parent that does.
QWidget* DropTarget(QWidget& window, QPoint at) {
  QWidget* widget = window.childAt(at);
  if (!widget) widget = &window;
  while (widget && !widget->isWindow() && !widget->acceptDrops()) widget = widget->parentWidget();
  // The walk up stops at the window whether or not it takes drops, so that is checked once more.
  return widget && widget->acceptDrops() ? widget : nullptr;
}

// Drags `data` to a point of the window and lets go; whether the drop was taken.
bool DropAt(QWidget& window, QPoint at, const QMimeData& data) {
  QWidget* target = DropTarget(window, at);
  if (!target) return false;
  // Drop events carry positions in the receiving widget's own coordinates.
  const QPoint local = target->mapFrom(&window, at);
  QDragEnterEvent enter(local, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // Starts out refused, so that only a handler's own accept counts.
  enter.setAccepted(false);
  QApplication::sendEvent(target, &enter);
  // A widget that refuses the enter event is never sent the drop.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(local), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  drop.setAccepted(false);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

std::unique_ptr<QMimeData> Files(const QStringList& paths) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  data->setUrls(urls);
  return data;
}

TEST_F(FromTheDesktop, APffFileDroppedAnywhereOnTheWindowOpens) {
  ShowAndWait();
  // Over a list, a type box, a button, a frame's corner; each time another archive.
  int count = 0;
  for (const char* over : {"List1", "List2", "Check1_4", "Command1", "Frame5"}) {
    SCOPED_TRACE(over);
    PffBuilder b;
    // A new name for each round, so a list still showing the previous archive fails the check.
    const std::string name = "M" + std::to_string(++count) + ".BMS";
    b.AddMission(name, "BMS", "dropped", 0x00, 0x01);
    const QString path = Write(QString("Dropped %1.PFF").arg(count), b.Build());
    QWidget* control = form->findChild<QWidget*>(over);
    ASSERT_NE(control, nullptr);
    // Three pixels inside the control's corner, turned into the window coordinates DropAt expects.
    const QPoint at = control->mapTo(form.get(), QPoint(3, 3));
    EXPECT_TRUE(DropAt(*form, at, *Files({path})));
    Settle();
    EXPECT_EQ(form->ArchivePath(), path);
    ASSERT_EQ(Lines("List1").size(), 1);
    EXPECT_TRUE(Lines("List1")[0].startsWith(QString::fromStdString(name)));
  }
  EXPECT_TRUE(user->watcher.Texts().isEmpty());
}

TEST_F(FromTheDesktop, EveryOtherDropIsRefusedAndChangesNothing) {
  ShowAndWait();
  const QString pff = Write("Missions.pff", TwoMissions());
  // Holds the same bytes as the good archive, so only its name can get it refused.
  const QString other = Write("Missions.pff.txt", TwoMissions());
  auto text = std::make_unique<QMimeData>();
  text->setText(pff);
  auto remote = std::make_unique<QMimeData>();
  remote->setUrls({QUrl("https://example.org/Missions.pff")});
  struct Case {
    const char* title;
    std::unique_ptr<QMimeData> data;
  };
  Case cases[] = {
      {"a file of another kind", Files({other})},
      {"two archives at once", Files({pff, pff})},
      {"the path as text", std::move(text)},
      {"an address on the web", std::move(remote)},
  };
  const QPoint middle = form->rect().center();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_FALSE(DropAt(*form, middle, *c.data));
    Settle();
    EXPECT_EQ(form->ArchivePath(), "");
  }
  // While a scan or a switch runs the window takes no archive either.
  form->SetWindowEnabled(false);
  // The same single archive would be taken by an enabled window. The Settle after enabling shows
  // that the refused drop was not kept for later.
  EXPECT_FALSE(DropAt(*form, middle, *Files({pff})));
  form->SetWindowEnabled(true);
  Settle();
  EXPECT_EQ(form->ArchivePath(), "");
  EXPECT_TRUE(user->watcher.Texts().isEmpty());
}

}  // namespace
}  // namespace dravik
