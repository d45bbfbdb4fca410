// The guard of the mapped reads and writes on POSIX: a SIGBUS from a file cut
// short under one of our copies is a failed copy; every other SIGBUS ends the
// process, or reaches the handler that was there before, as if the guard were
// not there.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "formats/archive_file.h"
#include "formats/guarded_mapping.h"
#include "support/pff_builder.h"

#if defined(__SANITIZE_ADDRESS__)
#define DRAVIK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRAVIK_TEST_ASAN 1
#endif
#endif

namespace dravik {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TempDir;

// A handler that keeps a fault coming would hang the test: the alarm ends it instead.
constexpr unsigned kHangSeconds = 30;

// How a SIGBUS that nothing handles ends the process, and what it says.
// AddressSanitizer puts in its own handler first, which reports the signal
// and exits with 1.
#ifdef DRAVIK_TEST_ASAN
constexpr const char* kBusReport = "AddressSanitizer: BUS";
#else
constexpr const char* kBusReport = "";
#endif
bool EndedByBusError(int status) {
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGBUS;
#ifdef DRAVIK_TEST_ASAN
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
#else
  return false;
#endif
}

Bytes Counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

// A shared mapping of two pages that is none of the archive file's: the
// guard has to leave its faults alone. Ready before the file is removed, so
// that a death test's child can clean up before it dies.
class ForeignMapping {
public:
  explicit ForeignMapping(const fs::path& path) {
    test::WriteBytes(path, Bytes(2 * 4096, 1));
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    void* at = fd_ < 0 ? MAP_FAILED : ::mmap(nullptr, 2 * 4096, PROT_READ, MAP_SHARED, fd_, 0);
    if (at == MAP_FAILED) {
      std::perror("foreign mapping");
      _exit(100);
    }
    bytes_ = static_cast<volatile std::uint8_t*>(at);
  }
  ForeignMapping(const ForeignMapping&) = delete;
  ForeignMapping& operator=(const ForeignMapping&) = delete;
  ~ForeignMapping() {
    ::munmap(const_cast<std::uint8_t*>(bytes_), 2 * 4096);
    ::close(fd_);
  }

  // A real fault: the file cut to nothing, then its second page read.
  void Fault() {
    if (::ftruncate(fd_, 0) != 0) _exit(101);
    const std::uint8_t gone = bytes_[4096];
    static_cast<void>(gone);
  }

private:
  int fd_ = -1;
  volatile std::uint8_t* bytes_ = nullptr;
};

// Several threads open, read and close mapped archives at once, and now and
// then read one cut short under them (the guard's jump, in many threads at
// once). Afterwards the guard must still be in, and must still pass a fault
// that is not its own on to the default, which ends the process.
TEST(BusGuardDeathTest, AfterManyThreadsMappedAtOnceAFaultElsewhereStillEndsTheProcess) {
  TempDir dir;
  constexpr int kThreads = 8;
  constexpr int kRounds = 1000;
  EXPECT_EXIT(
      {
        alarm(kHangSeconds);
        const Bytes content = Counting(3 * 4096);
        const fs::path whole = dir.Write("whole", content);
        std::atomic<int> waiting{kThreads};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
          threads.emplace_back([&, t] {
            const fs::path cut = dir.Path() / ("cut" + std::to_string(t));
            --waiting;
            while (waiting > 0) std::this_thread::yield();  // all start together
            // What a round throws is a wrong result, not the end of the process.
            try {
              for (int round = 0; round < kRounds; ++round) {
                // Reading maps the whole file; PrepareWrites maps a range for writing.
                ArchiveFile file(whole, round % 2 ? OpenMode::ReadOnly : OpenMode::ReadWrite);
                if (round % 2 == 0) file.PrepareWrites(4096, 3 * 4096);
                Bytes got(4);
                file.ReadAt(2 * 4096 + 1, got);
                if (got != Bytes(content.begin() + 2 * 4096 + 1, content.begin() + 2 * 4096 + 5))
                  ++wrong;
                file.Close();
                if (round % 20 != 0) continue;
                test::WriteBytes(cut, content);
                ArchiveFile shrinking(cut, OpenMode::ReadOnly);
                fs::resize_file(cut, 4096);
                Bytes gone(4, 0xCC);
                shrinking.ReadAt(2 * 4096, gone);
                if (gone != Bytes(4, 0)) ++wrong;
                shrinking.Close();
              }
            } catch (...) {
              ++wrong;
            }
          });
        }
        for (std::thread& thread : threads) thread.join();
        if (wrong != 0) _exit(2);
        ForeignMapping foreign(dir.Path() / "foreign");
        std::fputs("all threads done\n", stderr);
        foreign.Fault();
        _exit(0);
      },
      EndedByBusError, std::string("all threads done.*") + kBusReport);
}

// kill or raise while a mapping lives: the guard has nothing to jump to, and
// the signal must not be lost.
TEST(BusGuardDeathTest, ASigbusSentWhileAMappingLivesEndsTheProcess) {
  TempDir dir;
  const fs::path path = dir.Write("a.pff", Counting(3 * 4096));
  struct Sender {
    const char* name;
    void (*send)();
  };
  const Sender senders[] = {
      {"kill", [] { ::kill(::getpid(), SIGBUS); }},
      {"raise", [] { std::raise(SIGBUS); }},
  };
  for (const Sender& sender : senders) {
    SCOPED_TRACE(sender.name);
    EXPECT_EXIT(
        {
          alarm(kHangSeconds);
          ArchiveFile reading(path, OpenMode::ReadOnly);
          ArchiveFile writing(path, OpenMode::ReadWrite);
          writing.PrepareWrites(0, 3 * 4096);
          Bytes got(4);
          reading.ReadAt(100, got);
          sender.send();
          _exit(0);
        },
        EndedByBusError, kBusReport);
  }
}

// What the handler installed before the guard sees, in the death test below.
std::atomic<int> g_calls{0};
std::atomic<bool> g_firstWasSent{false};
constexpr int kSawTheFault = 42;

void WithInfo(int, siginfo_t* info, void*) {
  const int call = ++g_calls;
  if (call == 1) g_firstWasSent = info->si_code <= 0;
  if (call == 2) _exit(info->si_code > 0 ? kSawTheFault : 3);
}
void Plain(int) {
  const int call = ++g_calls;
  if (call == 1) g_firstWasSent = true;
  if (call == 2) _exit(kSawTheFault);
}

// A program's own SIGBUS handler, put in before the first archive is
// mapped, still gets every SIGBUS that is not the guard's, a sent one and a
// real fault, and the guard keeps working between them.
TEST(BusGuardDeathTest, AHandlerInstalledBeforeStillGetsEverySigbusThatIsNotTheGuards) {
  // A fresh process, in which nothing has been mapped yet, so the guard goes in after our handler.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Previous {
    const char* name;
    struct sigaction action;
  };
  std::vector<Previous> previous(2);
  previous[0].name = "SA_SIGINFO handler";
  previous[0].action.sa_sigaction = WithInfo;
  previous[0].action.sa_flags = SA_SIGINFO;
  previous[1].name = "plain handler";
  previous[1].action.sa_handler = Plain;
  for (Previous& p : previous) {
    SCOPED_TRACE(p.name);
    sigemptyset(&p.action.sa_mask);
    EXPECT_EXIT(
        {
          alarm(kHangSeconds);
          if (sigaction(SIGBUS, &p.action, nullptr) != 0) _exit(4);
          TempDir scratch;
          const fs::path path = scratch.Write("a.pff", Counting(3 * 4096));
          ForeignMapping foreign(scratch.Path() / "foreign");
          ArchiveFile file(path, OpenMode::ReadWrite);
          file.PrepareWrites(0, 3 * 4096);
          const int cutter = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
          fs::remove_all(scratch.Path());  // this process dies before its destructors run

          std::raise(SIGBUS);
          if (g_calls != 1 || !g_firstWasSent) _exit(5);
          // The guard is still in: a store past a new end fails and nothing else happens.
          if (cutter < 0 || ::ftruncate(cutter, 4096) != 0) _exit(6);
          try {
            file.WriteAt(2 * 4096, Bytes{1, 2, 3});
            _exit(7);
          } catch (const FileError& e) {
            if (e.Failure().kind != FileErrorKind::CutShort) _exit(8);
          }
          if (g_calls != 1) _exit(9);
          foreign.Fault();
          _exit(10);
        },
        testing::ExitedWithCode(kSawTheFault), "");
  }
  GTEST_FLAG_SET(death_test_style, style);
}

// Past the guard's table, files are read without a mapping, correctly; a
// mapping closed makes room for the next.
TEST(BusGuard, MappingsPastTheTableFallBackToPositionedReads) {
  TempDir dir;
  const Bytes content = Counting(2 * 4096);
  const fs::path path = dir.Write("a.pff", content);
  std::vector<std::unique_ptr<FileHandle>> open;
  int mapped = 0;
  for (std::size_t i = 0; i < detail::kMaxGuardedMappings + 8; ++i) {
    open.push_back(OpenSystemFile(path, OpenMode::ReadOnly));
    mapped += open.back()->CheapSmallReads();
    Bytes got(3);
    ASSERT_EQ(open.back()->ReadAt(4095, got), 3u);
    EXPECT_EQ(got, Bytes(content.begin() + 4095, content.begin() + 4098)) << i;
  }
  EXPECT_EQ(mapped, static_cast<int>(detail::kMaxGuardedMappings));
  EXPECT_FALSE(open.back()->CheapSmallReads());
  open.front()->Close();
  open.push_back(OpenSystemFile(path, OpenMode::ReadOnly));
  EXPECT_TRUE(open.back()->CheapSmallReads());
  for (auto& handle : open) handle->Close();
}

// A file that grew after it was mapped: runs past the mapping's end, between
// runs inside it, still read the file's bytes, by its positioned reads.
TEST(BusGuard, RunsPastTheMappingOfAFileThatGrewReadTheFileItself) {
  TempDir dir;
  const Bytes content = Counting(3 * 4096);
  const fs::path path = dir.Write("a.pff", Bytes(content.begin(), content.begin() + 4096));
  const std::unique_ptr<FileHandle> handle = OpenSystemFile(path, OpenMode::ReadOnly);
  ASSERT_TRUE(handle->CheapSmallReads());  // mapped, at its length then
  test::WriteBytes(path, content);
  struct Case {
    const char* what;
    std::vector<std::uint64_t> at;  // three bytes read at each
  };
  for (const Case& c : {Case{"all inside", {10, 2000, 4093}},
                        Case{"one past, between two inside", {10, 5000, 4093}},
                        Case{"one across the end", {4094, 20}},
                        Case{"all past", {8000, 4096}}}) {
    SCOPED_TRACE(c.what);
    std::vector<Bytes> got(c.at.size(), Bytes(3, 0xCC));
    std::vector<ReadRun> runs;
    for (std::size_t i = 0; i < c.at.size(); ++i) runs.push_back({c.at[i], got[i]});
    handle->ReadRuns(runs);
    for (std::size_t i = 0; i < c.at.size(); ++i)
      EXPECT_EQ(got[i], Bytes(content.begin() + static_cast<std::ptrdiff_t>(c.at[i]),
                              content.begin() + static_cast<std::ptrdiff_t>(c.at[i] + 3)))
          << c.at[i];
  }
  handle->Close();
}

}  // namespace
}  // namespace dravik
