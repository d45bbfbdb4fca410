/*
 * Checks the rules that decide which mounted volumes count as drives, which volume a folder lies
 * on, which root a stored drive text means, and where a lost folder leads. Most tests run a table
 * of inputs through one function and pass the roots in, so they don't depend on the machine. The
 * last two replace the volume list or the home folder through overrides that outlast a test, so
 * each puts the override back with an empty value before it ends.
 */
#include "ui/chooser/volumes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ui/chooser/folder_access.h"

namespace dravik {
namespace {

TEST(Volumes, OnlyPlacesWhereUsersKeepFilesAreDrives) {
  struct Case {
    const char* root;
    const char* type;
    bool isFolder;
    bool offered;
  };
  // Neither type nor place decides alone: tmpfs is offered at /tmp but not at /dev/shm, and ext4
  // at /opt but not at /etc/ssl. /running and /usr2 show that a barred folder is matched as a
  // whole name and not as a prefix. /etc/hosts is refused because a file is mounted there.
  const Case cases[] = {
      {"/", "ext4", true, true},
      {"/home", "xfs", true, true},
      {"/media/usb", "vfat", true, true},
      {"/run/media/u/USB", "exfat", true, true},
      {"/tmp", "tmpfs", true, true},
      {"/proc", "proc", true, false},
      {"/sys", "sysfs", true, false},
      {"/sys/fs/cgroup/cpu", "cgroup", true, false},
      {"/sys/fs/cgroup", "tmpfs", true, false},
      {"/dev", "devtmpfs", true, false},
      {"/dev/pts", "devpts", true, false},
      {"/dev/shm", "tmpfs", true, false},
      {"/run/user/1000", "tmpfs", true, false},
      {"/running", "tmpfs", true, true},
      {"/etc/hosts", "ext4", false, false},
      {"/snap/core22/1122", "squashfs", true, false},
      {"/media/live", "squashfs", true, false},
      {"/var/lib/docker/overlay2/abc/merged", "overlay", true, false},
      {"/mnt/layers", "overlay", true, false},
      {"/", "overlay", true, true},  // a container's root stays the way to every folder
      {"/usr/share/fonts", "ext4", true, false},  // a folder bound into a container
      {"/etc/ssl", "ext4", true, false},
      {"/boot/efi", "vfat", true, false},
      {"/var/lib/flatpak", "btrfs", true, false},
      {"/var/games", "ext4", true, true},
      {"/opt", "ext4", true, true},
      {"/usr2", "ext4", true, true},
      {"/srv/games", "nfs4", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUserVolume(QString::fromUtf8(c.root), c.type, c.isFolder), c.offered) << c.root;
  }
}

#ifndef Q_OS_WIN
TEST(Volumes, AFolderLiesOnTheDeepestRootThatHoldsIt) {
  const QStringList roots = {"/", "/home", "/media/usb"};
  struct Case {
    const char* folder;
    const char* volume;
  };
  // Whole folder names are compared: /homework is not inside /home, and /media/usb2 is not inside
  // /media/usb, so both fall to "/". A text that is no absolute path here lies on no volume.
  const Case cases[] = {
      {"/home/u/games", "/home"},    {"/home", "/home"}, {"/homework", "/"}, {"/media/usb2/x", "/"},
      {"/media/usb/", "/media/usb"}, {"/", "/"},         {"C:\\", ""},       {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VolumeHolding(QString::fromUtf8(c.folder), roots), QString::fromUtf8(c.volume))
        << c.folder;
  }
  // Without "/" among the roots a folder can lie on none of them. A null and an empty QString
  // compare equal, so this matches the "" used in the table.
  EXPECT_EQ(VolumeHolding("/home/u", {"/media/usb"}), QString());
}

TEST(Volumes, StoredDriveTextsNameTheirRoot) {
  const QStringList roots = {"/", "/media/usb"};
  EXPECT_EQ(RootForDriveText("/media/usb", roots), "/media/usb");
  EXPECT_EQ(RootForDriveText("/media/usb/", roots), "/media/usb");
  EXPECT_EQ(RootForDriveText("/", roots), "/");
  // The text must name a root itself, give or take a trailing separator; a folder above a root is
  // not enough, and neither is lying on "/".
  EXPECT_EQ(RootForDriveText("/media", roots), QString());
  EXPECT_EQ(RootForDriveText("C", roots), QString());
  EXPECT_EQ(RootForDriveText("", roots), QString());
}
#else
// A volume mounted in a folder of drive C is not drive C, and its stored root
// names it, not the first root that begins with the same letter.
TEST(Volumes, ALetterNamesItsDriveAndAStoredRootNamesItself) {
  // The mounted folder stands before C:\, so a search that stopped at the first matching letter
  // would return it for "C".
  const QStringList roots = {"C:\\Mounts\\Disk", "C:\\", "D:\\"};
  struct Case {
    const char* text;
    const char* root;
  };
  // Case, the colon and the kind of slash make no difference. C:\Mounts names no root and gives
  // nothing, although it lies on C:\.
  const Case cases[] = {
      {"C", "C:\\"},
      {"c:", "C:\\"},
      {"C:\\", "C:\\"},
      {"d:/", "D:\\"},
      {"E", ""},
      {"C:\\Mounts\\Disk", "C:\\Mounts\\Disk"},
      {"c:\\mounts\\disk\\", "C:\\Mounts\\Disk"},
      {"C:\\Mounts", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RootForDriveText(c.text, roots), QString(c.root)) << c.text;
  }
}
#endif

TEST(Volumes, TheMachinesVolumesCanBeReplacedAndRestored) {
  // Taken before the override, to compare with after the reset.
  const QStringList real = UserVolumeRoots();
  ASSERT_FALSE(real.isEmpty());
  for (const QString& root : real) {
    EXPECT_TRUE(QDir(root).exists()) << root.toStdString();
  }
  OverrideVolumeRoots({"/tmp/a/", "/tmp/b"});
  EXPECT_EQ(UserVolumeRoots(),
            QStringList({QDir::toNativeSeparators("/tmp/a"), QDir::toNativeSeparators("/tmp/b")}));
  // An empty list brings the machine's own volumes back. Only EXPECTs stand between the override
  // and this line, so a failed check cannot skip it.
  OverrideVolumeRoots({});
  EXPECT_EQ(UserVolumeRoots(), real);
}

TEST(FolderAccess, AnUnavailableFolderLeadsToItsNearestAncestorOrHome) {
  QTemporaryDir dir;
  const QString base = QDir::cleanPath(dir.path());
  ASSERT_TRUE(QDir().mkpath(base + "/home"));
  ASSERT_TRUE(QDir().mkpath(base + "/games/old"));
  QFile file(base + "/games/x.pff");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Stays in force until the reset at the end, which the loop reaches even after a failure because
  // it uses EXPECT.
  OverrideHomeFolder(base + "/home");

  const auto native = [](const QString& path) { return QDir::toNativeSeparators(path); };
  struct Case {
    QString stored;
    QString reached;
  };
  // "gone/deeper" climbs two levels to games, the first folder that exists, and a file leads to
  // the folder holding it. Relative and empty texts go to the home folder, not to the working
  // directory.
  const Case cases[] = {
      {base + "/games/old", native(base + "/games/old")},
      {base + "/games/old/", native(base + "/games/old")},
      {native(base + "/games/old"), native(base + "/games/old")},
      {base + "/games/gone/deeper", native(base + "/games")},
      {base + "/games/x.pff", native(base + "/games")},
      {"relative/folder", native(base + "/home")},
      {"", native(base + "/home")},
#ifndef Q_OS_WIN
      {"C:\\", native(base + "/home")},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AvailableFolder(c.stored), c.reached) << c.stored.toStdString();
  }
  OverrideHomeFolder({});
}

}  // namespace
}  // namespace dravik
