#pragma once

#include <cstddef>
#include <string>

#include "catalogue/mission_listing.h"
#include "cli/commands.h"
#include "cli/json_report.h"
#include "cli/text_io.h"

namespace dravik::cli {

// Writes `list --json` as the listing finds the missions, in large blocks,
// byte for byte what Dumped gives for the whole report with its "missions"
// last: the report's head at Begin, from the document as it then is; a
// mission's object as it comes; the end and any later field (an "error") at
// End. A listing that fails before its first block went out prints the
// report without "missions", as if nothing had streamed; one that fails
// later ends its "missions" where it failed, and the "error" follows.
class JsonListPrinter final : public ListingSink {
public:
  JsonListPrinter(StdStream& out, StateChoice states, const Json& doc);

  void Begin(const FileIdentity& file, std::uint64_t entries) override;
  void Mission(const ListedMission& mission) override;

  // Writes what is left of the report: doc is the whole of it, but for the
  // missions streamed already.
  void End(const Json& doc);

private:
  void Flush();

  static constexpr std::size_t kBlock = 1 << 16;
  StdStream& out_;
  StateChoice states_;
  const Json& doc_;
  std::size_t headFields_ = 0;  // the fields of doc_ written before "missions"
  bool begun_ = false;
  bool sent_ = false;  // a block went out
  std::size_t missions_ = 0;
  std::string name_, description_;  // one buffer a text, for every mission
  std::string block_;
};

}  // namespace dravik::cli
