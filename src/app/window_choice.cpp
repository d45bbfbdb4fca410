#include "app/window_choice.h"

#include <QTimer>

#include "ui/browser/browser_settings.h"
#include "ui/browser/mission_browser.h"
#include "ui/desktop_open.h"
#include "ui/main/form1.h"

namespace dravik {

void ShowBrowser(const QString& archivePath) {
  auto* browser = new MissionBrowser;
  browser->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(browser, &MissionBrowser::ClassicRequested, browser,
                   [browser](const QString& path) {
                     ShowClassic(path);
                     // Hidden, not closed: closing the last window would end the program.
                     browser->hide();
                     browser->deleteLater();
                   });
  browser->show();
  browser->OpenSoon(archivePath);
  RememberWindow(StartWindow::Browser);
}

void ShowClassic(const QString& archivePath) {
  auto* form = new Form1;
  // The archive to start with next time, whichever window opened it.
  QObject::connect(form, &Form1::ArchiveOpened, form, &AddRecentArchive);
  QObject::connect(form, &Form1::BrowserRequested, form, [form] {
    ShowBrowser(form->ArchivePath());
    form->hide();
    form->deleteLater();
  });
  form->show();
  OpenOnceShown(*form, archivePath, [form](const QString& path) { form->OpenArchive(path); });
  RememberWindow(StartWindow::Classic);
}

void ShowStartWindow(const QStringList& arguments) {
  QStringList rest = arguments;
  bool browser = LastWindow() == StartWindow::Browser;
  if (rest.removeAll(QStringLiteral("--browser")) > 0) browser = true;
  if (rest.removeAll(QStringLiteral("--classic")) > 0) browser = false;
  QString archive = ArchiveArgument(rest);
  // Without one, the last archive opened, where the player left it.
  if (archive.isEmpty()) archive = RecentArchives().value(0);
  if (browser)
    ShowBrowser(archive);
  else
    ShowClassic(archive);
}

}  // namespace dravik
