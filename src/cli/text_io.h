#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The tool's own standard streams and its reading of presets, through the
// system's calls: a message goes out in one write, so that two tools that
// share a log do not mix their lines, and a reader that went away is a state
// to act on rather than a signal that ends the program mid-command.
namespace dravik::cli {

// Makes a write to a closed pipe fail instead of ending the program, so that
// `dravik-cli disable --all ... | head -1` still finishes its batch.
void KeepRunningOnClosedPipes();
// Ignores SIGXFSZ, so that a write past the file-size limit fails as a write.
void KeepRunningPastFileSizeLimit();

class StdStream {
public:
  enum class Which { Output, Error };
  enum class State {
    Open,
    Closed,  // the reading end went away (a closed pipe)
    Failed,  // any other failure, for instance a full disk
  };

  explicit StdStream(Which which);
  StdStream(const StdStream&) = delete;
  StdStream& operator=(const StdStream&) = delete;

  // Queues text; it goes out at the next Flush, or as soon as a large block
  // has gathered. Dropped once the stream is no longer open.
  void Put(std::string_view text);
  // Writes what is queued, in one write where the system takes it whole.
  void Flush();

  State Now() const { return state_; }
  // The system's words for a Failed stream.
  const std::string& Reason() const { return reason_; }

private:
  void Write(std::string_view text);

  Which which_;
  State state_ = State::Open;
  std::string reason_;
  std::string queued_;
};

struct ReadOutcome {
  std::string bytes;
  std::optional<std::string> failure;  // the system's reason, when it could not be read
};

// The first limit bytes of the file at path, or of standard input when path
// is "-"; anything beyond is left unread, so a device that never ends costs
// no more than limit.
ReadOutcome ReadAtMost(const std::filesystem::path& path, std::size_t limit);

}  // namespace dravik::cli
