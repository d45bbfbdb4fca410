#include "formats/archive_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace dravik {

namespace {

// Large enough that a scan of a few thousand missions costs a few reads;
// reads at least this long skip the cache.
constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::uint64_t kBlockAlign = 4096;
// Runs of a ReadRuns this close (the fields of one header, the headers of
// small missions side by side) share one read of the file.
constexpr std::uint64_t kSpanGap = 4096;

}  // namespace

void FileHandle::ReadRuns(std::span<const ReadRun> runs) {
  for (const ReadRun& run : runs) {
    const std::size_t got = ReadAt(run.offset, run.into);
    std::fill(run.into.begin() + static_cast<std::ptrdiff_t>(got), run.into.end(), std::uint8_t{0});
  }
}

JoinedRuns JoinRuns(std::span<const ReadRun> runs, std::size_t first, std::uint64_t gap,
                    std::uint64_t longest) {
  JoinedRuns joined{first + 1, runs[first].offset, runs[first].offset + runs[first].into.size()};
  for (; joined.past < runs.size(); ++joined.past) {
    const ReadRun& next = runs[joined.past];
    const std::uint64_t nextEnd = next.offset + next.into.size();
    if (next.offset < joined.begin || next.offset > joined.end + gap ||
        std::max(joined.end, nextEnd) - joined.begin > longest)
      break;
    joined.end = std::max(joined.end, nextEnd);
  }
  return joined;
}

void FileHandle::ReadJoinedRuns(std::span<const ReadRun> runs, std::uint64_t gap,
                                std::uint64_t longest, std::vector<std::uint8_t>& room) {
  for (std::size_t i = 0; i < runs.size();) {
    const JoinedRuns joined = JoinRuns(runs, i, gap, longest);
    if (joined.past == i + 1) {
      FileHandle::ReadRuns(runs.subspan(i, 1));
      ++i;
      continue;
    }
    room.resize(static_cast<std::size_t>(joined.end - joined.begin));
    const std::size_t got = ReadAt(joined.begin, room);
    std::fill(room.begin() + static_cast<std::ptrdiff_t>(got), room.end(), std::uint8_t{0});
    for (; i < joined.past; ++i)
      std::copy_n(room.begin() + static_cast<std::ptrdiff_t>(runs[i].offset - joined.begin),
                  runs[i].into.size(), runs[i].into.begin());
  }
}

void FileHandle::WriteRuns(std::span<const WriteRun> runs, std::size_t& done) {
  for (const WriteRun& run : runs) {
    WriteAt(run.offset, run.bytes);
    ++done;
  }
}

ArchiveFile::ArchiveFile(const std::filesystem::path& path, OpenMode mode, const FileOpener& opener)
    : path_(path), handle_((opener ? opener : FileOpener(OpenSystemFile))(path, mode)) {
  if (!handle_)
    throw FileError(
        mode == OpenMode::ReadWrite ? FileOperation::OpenForWriting : FileOperation::Open,
        FileErrorKind::Other, path, "no file");
  length_ = handle_->Size();
  identity_ = handle_->Identity();
}

bool ArchiveFile::Direct() {
  // Asked at the first read, not at the opening: a handle may map the file
  // only then, so that an opening that only asks which file it is, or takes
  // its lock, maps nothing.
  if (!directAsked_) {
    directAsked_ = true;
    direct_ = handle_->CheapSmallReads();
  }
  return direct_;
}

ArchiveFile::~ArchiveFile() {
  if (!handle_) return;
  try {
    handle_->Close();
  } catch (const FileError&) {
    // Only reached when an earlier failure is already being reported.
  }
}

void ArchiveFile::Fail(FileOperation operation, const char* why) const {
  throw FileError(operation, FileErrorKind::Other, path_, why);
}

ArchiveFile::Block& ArchiveFile::Fetch(std::uint64_t offset) {
  for (Block& block : blocks_) {
    if (block.valid && offset >= block.start && offset - block.start < block.size) {
      block.lastUse = ++useClock_;
      return block;
    }
  }
  Block& victim = blocks_[0].lastUse <= blocks_[1].lastUse ? blocks_[0] : blocks_[1];
  victim.valid = false;
  // Allocated when first filled, and left as it comes: only the bytes read are
  // ever used, and a handle with cheap small reads never needs the cache at all.
  if (!victim.data) victim.data.reset(new std::uint8_t[kBlockSize]);
  victim.start = offset - offset % kBlockAlign;
  const std::uint64_t available = length_ - victim.start;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, available));
  const std::size_t got = handle_->ReadAt(victim.start, std::span(victim.data.get(), want));
  // A file that shrank under us reads as zeros past its new end, like any end of file.
  std::fill(victim.data.get() + got, victim.data.get() + want, std::uint8_t{0});
  victim.size = want;
  victim.valid = true;
  victim.lastUse = ++useClock_;
  return victim;
}

void ArchiveFile::ReadDirect(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  // Anything still cached from a write is already in the file, so the file is current.
  const std::size_t got = handle_->ReadAt(offset, buffer);
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), std::uint8_t{0});
}

void ArchiveFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  if (!handle_) Fail(FileOperation::Read, "the file is closed");
  if (Direct()) {
    const std::uint64_t inFile =
        offset < length_ ? std::min<std::uint64_t>(buffer.size(), length_ - offset) : 0;
    ReadDirect(offset, buffer.first(static_cast<std::size_t>(inFile)));
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(inFile), buffer.end(), std::uint8_t{0});
    return;
  }
  // The usual case: a field inside a block already held.
  for (Block& block : blocks_) {
    if (block.valid && offset >= block.start && offset - block.start < block.size &&
        buffer.size() <= block.size - (offset - block.start)) {
      block.lastUse = ++useClock_;
      std::memcpy(buffer.data(), block.data.get() + (offset - block.start), buffer.size());
      return;
    }
  }
  std::size_t done = 0;
  while (done < buffer.size()) {
    const std::uint64_t at = offset + done;
    if (at >= length_ || at < offset) {  // past the end, or past 2^64
      std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(done), buffer.end(), std::uint8_t{0});
      return;
    }
    const std::size_t left = buffer.size() - done;
    if (left >= kBlockSize) {
      const std::size_t inFile =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, length_ - at));
      ReadDirect(at, buffer.subspan(done, inFile));
      done += inFile;
      continue;
    }
    const Block& block = Fetch(at);
    const std::size_t from = static_cast<std::size_t>(at - block.start);
    const std::size_t count = std::min(left, block.size - from);
    std::memcpy(buffer.data() + done, block.data.get() + from, count);
    done += count;
  }
}

void ArchiveFile::ReadRuns(std::span<const ReadRun> runs) {
  if (!handle_) Fail(FileOperation::Read, "the file is closed");
  // At once only where every run lies inside the file: the cache, and the
  // zeros past the end, are ReadAt's.
  const bool inFile = std::all_of(runs.begin(), runs.end(), [&](const ReadRun& run) {
    return run.offset <= length_ && run.into.size() <= length_ - run.offset;
  });
  if (Direct()) {
    if (inFile) {
      handle_->ReadRuns(runs);
      return;
    }
    for (const ReadRun& run : runs) ReadAt(run.offset, run.into);
    return;
  }
  for (std::size_t i = 0; i < runs.size();) {
    // The runs close together from here read as one span of just their
    // bytes: a block around each header of a sparse archive would read 64 KiB
    // for a few bytes, where headers close together still share one read.
    const JoinedRuns joined = JoinRuns(runs, i, kSpanGap, kBlockSize);
    const std::uint64_t count = joined.end - joined.begin;
    if (joined.end <= length_ && count > 0 && count <= kBlockSize && !Held(joined.begin, count))
      FillSpan(joined.begin, count);
    for (; i < joined.past; ++i) ReadAt(runs[i].offset, runs[i].into);
  }
}

bool ArchiveFile::Held(std::uint64_t offset, std::uint64_t count) const {
  for (const Block& block : blocks_)
    if (block.valid && offset >= block.start && offset - block.start <= block.size &&
        count <= block.size - (offset - block.start))
      return true;
  return false;
}

void ArchiveFile::FillSpan(std::uint64_t offset, std::uint64_t count) {
  Block& victim = blocks_[0].lastUse <= blocks_[1].lastUse ? blocks_[0] : blocks_[1];
  victim.valid = false;
  if (!victim.data) victim.data.reset(new std::uint8_t[kBlockSize]);
  const auto want = static_cast<std::size_t>(count);
  const std::size_t got = handle_->ReadAt(offset, std::span(victim.data.get(), want));
  std::fill(victim.data.get() + got, victim.data.get() + want, std::uint8_t{0});
  victim.start = offset;
  victim.size = want;
  victim.valid = true;
  victim.lastUse = ++useClock_;
}

void ArchiveFile::ReadRunsFromFile(std::span<const ReadRun> runs) {
  if (!handle_) Fail(FileOperation::Read, "the file is closed");
  const bool inFile = std::all_of(runs.begin(), runs.end(), [&](const ReadRun& run) {
    return run.offset <= length_ && run.into.size() <= length_ - run.offset;
  });
  if (inFile) {
    handle_->ReadRuns(runs);
    return;
  }
  for (const ReadRun& run : runs) {
    const std::uint64_t kept =
        run.offset < length_ ? std::min<std::uint64_t>(run.into.size(), length_ - run.offset) : 0;
    ReadDirect(run.offset, run.into.first(static_cast<std::size_t>(kept)));
    std::fill(run.into.begin() + static_cast<std::ptrdiff_t>(kept), run.into.end(),
              std::uint8_t{0});
  }
}

void ArchiveFile::PrepareWrites(std::uint64_t begin, std::uint64_t end) {
  if (!handle_) Fail(FileOperation::Write, "the file is closed");
  handle_->PrepareWrites(begin, std::min(end, length_));
  if (begin < std::min(end, length_)) prepared_ = std::pair{begin, std::min(end, length_)};
}

void ArchiveFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (!handle_) Fail(FileOperation::Write, "the file is closed");
  if (bytes.empty()) return;
  if (offset > length_ || bytes.size() > length_ - offset)
    throw FileError(FileOperation::Write, FileErrorKind::WouldGrow, path_,
                    "the write would reach past the end of the file");
  // Marked before the call: a failed write may still have changed the file.
  written_ = true;
  try {
    handle_->WriteAt(offset, bytes);
  } catch (...) {
    for (Block& block : blocks_) block.valid = false;
    throw;
  }
  KeepCacheCoherent(offset, bytes);
}

void ArchiveFile::WriteRuns(std::span<const WriteRun> runs, std::size_t& done) {
  if (!handle_) Fail(FileOperation::Write, "the file is closed");
  const bool fit = std::all_of(runs.begin(), runs.end(), [&](const WriteRun& run) {
    return !run.bytes.empty() && run.offset <= length_ && run.bytes.size() <= length_ - run.offset;
  });
  if (!fit) {
    // One by one, so that each refusal comes where WriteAt would make it.
    for (const WriteRun& run : runs) {
      WriteAt(run.offset, run.bytes);
      ++done;
    }
    return;
  }
  if (runs.empty()) return;
  written_ = true;
  try {
    handle_->WriteRuns(runs, done);
  } catch (...) {
    for (Block& block : blocks_) block.valid = false;
    throw;
  }
  if (blocks_[0].valid || blocks_[1].valid)
    for (const WriteRun& run : runs) KeepCacheCoherent(run.offset, run.bytes);
}

bool ArchiveFile::StoreInPlace(std::uint64_t begin, std::uint64_t end,
                               FileHandle::StoreVisit visit, void* context) {
  if (!handle_) Fail(FileOperation::Write, "the file is closed");
  if (begin >= end || end > length_) return false;
  bool stored = false;
  try {
    stored = handle_->StoreInPlace(begin, end, visit, context);
  } catch (...) {
    for (Block& block : blocks_) block.valid = false;
    written_ = true;
    throw;
  }
  if (!stored) return false;
  written_ = true;
  // What the stores changed is not known here: no block of the range stays.
  for (Block& block : blocks_)
    if (block.valid && block.start < end && begin < block.start + block.size) block.valid = false;
  return true;
}

bool ArchiveFile::LoadInPlace(std::uint64_t begin, std::uint64_t end, FileHandle::LoadVisit visit,
                              void* context) {
  if (!handle_) Fail(FileOperation::Read, "the file is closed");
  if (begin >= end || end > length_) return false;
  return handle_->LoadInPlace(begin, end, visit, context);
}

void ArchiveFile::KeepCacheCoherent(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  const std::uint64_t end = offset + bytes.size();
  for (Block& block : blocks_) {
    if (!block.valid) continue;
    const std::uint64_t lo = std::max(offset, block.start);
    const std::uint64_t hi = std::min(end, block.start + block.size);
    if (lo < hi)
      std::memcpy(block.data.get() + (lo - block.start), bytes.data() + (lo - offset),
                  static_cast<std::size_t>(hi - lo));
  }
}

void ArchiveFile::Flush() {
  if (!handle_) Fail(FileOperation::Save, "the file is closed");
  if (!written_) return;
  prepared_.reset();  // as the handle's, which its flush ends
  handle_->Flush();
  written_ = false;
}

void ArchiveFile::MakeDurable() {
  if (!handle_) Fail(FileOperation::Save, "the file is closed");
  handle_->Flush();
  written_ = false;
}

std::uint64_t ArchiveFile::LengthNow() {
  if (!handle_) Fail(FileOperation::ReadSize, "the file is closed");
  return handle_->Size();
}

bool ArchiveFile::TryLock() {
  if (!handle_) Fail(FileOperation::OpenForWriting, "the file is closed");
  return handle_->TryLock();
}

bool SameFile(const FileIdentity& recorded, const FileIdentity& now) {
  if (!recorded.known || !now.known || recorded.index != now.index) return false;
  if (recorded.born != 0 && now.born != 0) return recorded.born == now.born;
  return recorded.volume == now.volume;
}

bool ArchiveFile::HeldByAnother() {
  if (!handle_) Fail(FileOperation::Open, "the file is closed");
  return handle_->HeldByAnother();
}

void ArchiveFile::Close() {
  if (!handle_) return;
  std::unique_ptr<FileHandle> handle = std::move(handle_);
  if (written_) handle->Flush();  // on failure the handle's destructor still closes it
  handle->Close();
}

}  // namespace dravik
