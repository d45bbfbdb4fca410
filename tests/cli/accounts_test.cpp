// The records of a switch as a host that runs servers under several accounts
// meets them: a batch killed under one account is seen and put back under
// another; a record planted by an account that cannot write the archive is
// never followed; no home folder is needed where the archive's folder can be
// written. Real processes under a second account made for the test (root only).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/switch_record.h"
#include "formats/archive_file.h"
#include "support/pff_builder.h"
#include "testing/background_process.h"
#include "testing/child_process.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::PffBuilder;

#ifndef _WIN32

fs::path CliProgram() { return ThisProgramFolder() / Utf8Path(DRAVIK_CLI_FROM_TESTS); }

// A second account, made for the test and removed after it.
class SecondAccount {
public:
  SecondAccount() {
    if (::geteuid() != 0) {
      whyNot_ = "making a second account needs root";
      return;
    }
    name_ = "dravik" + std::to_string(::getpid());
    const ChildResult made =
        RunChild("/usr/sbin/useradd", {"-M", "-N", "-s", "/usr/sbin/nologin", name_});
    const struct passwd* account = ::getpwnam(name_.c_str());
    if (made.exitCode != 0 || !account) {
      whyNot_ = "useradd failed: " + made.err;
      return;
    }
    uid_ = account->pw_uid;
    gid_ = account->pw_gid;
  }
  ~SecondAccount() {
    if (uid_) RunChild("/usr/sbin/userdel", {name_});
  }
  const std::optional<std::string>& WhyNot() const { return whyNot_; }
  uid_t Uid() const { return uid_; }
  gid_t Gid() const { return gid_; }
  // program and args as this account, with its own environment: no home of its own.
  std::vector<std::string> As(const fs::path& program, std::vector<std::string> args) const {
    std::vector<std::string> all = {"--reuid=" + std::to_string(uid_),
                                    "--regid=" + std::to_string(gid_), "--clear-groups",
                                    "/usr/bin/env", "-u", "XDG_STATE_HOME",
                                    "HOME=/nonexistent", PathText(program)};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }

private:
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::optional<std::string> whyNot_;
};

const fs::path kSetpriv = "/usr/bin/setpriv";

class TwoAccounts : public ::testing::Test {
protected:
  void SetUp() override {
    if (other.WhyNot()) GTEST_SKIP() << *other.WhyNot();
    // The archives' folder, and the archive, belong to the other account;
    // the test's own folder lets it in.
    ::chmod(dir.Path().c_str(), 0755);
    folder = dir.Path() / "server";
    fs::create_directories(folder);
    for (std::size_t i = 0; i < 4000; ++i)
      builder.AddMission("M" + std::to_string(i) + ".BMS", "BMS", "m", 0x00,
                         static_cast<std::uint8_t>(1u << (i % 7)));
    original = builder.Build();
    path = folder / "missions.pff";
    test::WriteBytes(path, original);
    ASSERT_EQ(::chown(folder.c_str(), other.Uid(), other.Gid()), 0);
    ASSERT_EQ(::chown(path.c_str(), other.Uid(), other.Gid()), 0);
  }
  ChildResult AsOther(std::vector<std::string> args) const {
    return RunChild(kSetpriv, other.As(CliProgram(), std::move(args)));
  }
  nlohmann::json Status() const {
    return nlohmann::json::parse(RunChild(CliProgram(), {"status", PathText(path), "--json"}).out);
  }

  SecondAccount other;
  test::TempDir dir;
  fs::path folder, path;
  PffBuilder builder;
  Bytes original;
};

TEST_F(TwoAccounts, ABatchKilledUnderOneAccountIsSeenAndPutBackUnderTheOther) {
  const std::size_t first = builder.DataOffset(0);
  int torn = 0;
  for (int tries = 0; tries < 40 && torn == 0; ++tries) {
    test::WriteBytes(path, original);
    std::unique_ptr<FileHandle> watch = OpenSystemFile(path, OpenMode::ReadOnly);
    {
      BackgroundProcess tool(kSetpriv, other.As(CliProgram(), {"disable", PathText(path), "--all"}));
      std::uint8_t magic = original[first];
      while (tool.Running() && magic == original[first]) watch->ReadAt(first, {&magic, 1});
      tool.Kill();
      tool.Wait();
    }
    const Bytes killed = test::ReadBytes(path);
    if (killed == original || killed[builder.DataOffset(3999)] == 'Q') continue;
    ++torn;
    // Its record stands beside the archive, the other account's, and this
    // account's status sees the interrupted switch at once.
    ASSERT_TRUE(fs::exists(folder / ".missions.pff.dravik.pending"));
    const nlohmann::json status = Status();
    EXPECT_EQ(status.at("interruptedSwitch"), true) << status.dump();
    EXPECT_EQ(status.at("switchInProgress"), false);
    EXPECT_EQ(test::ReadBytes(path), killed);
    const ChildResult list = RunChild(CliProgram(), {"list", PathText(path), "--disabled"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.err.find("was interrupted and has been undone"), std::string::npos) << list.err;
    EXPECT_EQ(list.out, "");
    EXPECT_EQ(test::ReadBytes(path), original);
    EXPECT_FALSE(fs::exists(folder / ".missions.pff.dravik.pending"));
  }
  EXPECT_EQ(torn, 1) << "no kill landed while the batch was being written";
}

TEST_F(TwoAccounts, NoHomeFolderIsNeededWhereTheArchivesFolderCanBeWritten) {
  // HOME=/nonexistent and no XDG_STATE_HOME, as a service account has.
  ChildResult r = AsOther({"disable", PathText(path), "M1.BMS"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = AsOther({"undo", PathText(path)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test::ReadBytes(path), original);
  struct stat record {};
  // The switch is its first step, taken back.
  ASSERT_EQ(::stat((folder / ".missions.pff.dravik.step-0000000001.undone").c_str(), &record), 0);
  EXPECT_EQ(record.st_uid, other.Uid());
  EXPECT_EQ(record.st_gid, other.Gid());
  EXPECT_EQ(record.st_mode & 0022, 0u);  // no wider than the archive's 0644
  // And with HOME unset.
  std::vector<std::string> args = other.As(CliProgram(), {"disable", PathText(path), "M1.BMS"});
  args.insert(args.begin() + 4, {"-u", "HOME"});
  r = RunChild(kSetpriv, args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(TwoAccounts, WhereNothingCanBeWrittenTheMessageNamesTheFolderAndTheVariable) {
  // The archive is the other account's, group- and world-writable, in a
  // folder it cannot write, and it has no state folder either.
  ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  const ChildResult r = AsOther({"disable", PathText(path), "M1.BMS"});
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_NE(r.err.find(PathText(folder)), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("XDG_STATE_HOME"), std::string::npos) << r.err;
  EXPECT_EQ(test::ReadBytes(path), original);
}

TEST_F(TwoAccounts, ARecordPlantedByAnAccountThatCannotWriteTheArchiveIsNeverFollowed) {
  // The archive is root's, read-only to the other account, in a folder the
  // other account can write: it plants a pending record that would write.
  ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  // M0 as a batch cut short in its patch would leave it: the disabled magic,
  // its mask still in the enabled place; a trusted record would write there.
  Bytes torn = original;
  const std::size_t d = builder.DataOffset(0);
  std::copy_n("Qel", 3, torn.begin() + static_cast<std::ptrdiff_t>(d));
  test::WriteBytes(path, torn);
  SwitchRecord record;
  record.archivePath = ArchiveKey(path);
  record.length = original.size();
  record.identity = OpenSystemFile(path, OpenMode::ReadOnly)->Identity();
  RecordedMission m{d, 0, "M0.BMS", {}, {}};
  m.after = {'B', 'M', 'S', original[d + 122], original[d + 123], 0, 0};
  m.before = SwitchedBytes(m.after, SwitchDirection::Disable);
  record.missions = {m};
  const Bytes bytes = EncodeRecord(record);
  const fs::path planted = folder / ".missions.pff.dravik.pending";
  ASSERT_EQ(RunChild(kSetpriv,
                     other.As("/bin/sh", {"-c", "cat > \"$0\"", PathText(planted)}),
                     std::string(bytes.begin(), bytes.end()))
                .exitCode,
            0);
  ASSERT_TRUE(fs::exists(planted));
  const ChildResult list = RunChild(CliProgram(), {"list", PathText(path)});
  EXPECT_NE(list.err.find("written by an account that cannot write the archive"),
            std::string::npos)
      << list.err;
  EXPECT_EQ(test::ReadBytes(path), torn);
  EXPECT_FALSE(fs::exists(planted));  // set aside, and said once
  const ChildResult again = RunChild(CliProgram(), {"list", PathText(path)});
  EXPECT_EQ(again.err.find("cannot write the archive"), std::string::npos) << again.err;
  // M0 stays as it was found, which the list names as half switched.
  EXPECT_NE(again.err.find("M0.BMS is half switched"), std::string::npos) << again.err;
}

#else

TEST(TwoAccounts, NeedPosixAccounts) {
  GTEST_SKIP() << "the accounts are made with useradd and entered with setpriv, which Windows "
                  "has not";
}

#endif

}  // namespace
}  // namespace dravik
