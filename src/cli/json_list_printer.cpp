#include "cli/json_list_printer.h"

#include <charconv>
#include <cstring>

#include "formats/codepage.h"
#include "formats/mission_header.h"

namespace dravik::cli {

namespace {

using namespace std::string_view_literals;

constexpr char kHex[] = "0123456789abcdef";

static_assert(
    [] {
      for (std::size_t i = 0; i < kGameTypes.size(); ++i)
        if (kGameTypes[i].digit != static_cast<char>('1' + i)) return false;
      return true;
    }(),
    "a game type's digit is its place among the check boxes, from 1");

// The report's lines end "\n}\n": what is written before a field that follows.
std::string WithoutClosing(std::string dumped) {
  dumped.resize(dumped.size() - 3);
  return dumped;
}

// text as a JSON string, quotes and all, as Dumped writes it.
void AppendJsonString(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out += '"';
  // Names and descriptions are mostly plain ASCII: eight bytes at a time
  // while none needs an escape or is part of a longer character.
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  std::size_t plain = 0;
  for (; plain + 8 <= text.size(); plain += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + plain, 8);
    const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHigh;  // a byte below 0x20
    const std::uint64_t q = w ^ (kOnes * '"'), b = w ^ (kOnes * '\\');
    const std::uint64_t special = ((q - kOnes) & ~q) | ((b - kOnes) & ~b);
    if (((control | special) & kHigh) != 0 || (w & kHigh) != 0) break;
  }
  std::size_t from = 0;
  for (std::size_t i = plain; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = Utf8SequenceLength(text, i);
      if (length == 0) {
        // Not UTF-8, which decoded text never is: JSON's library says how it goes.
        out.resize(start);
        out +=
            Json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
      }
      i += length;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(text.substr(from, i - from));
    out += '\\';
    switch (c) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '\b': out += 'b'; break;
      case '\t': out += 't'; break;
      case '\n': out += 'n'; break;
      case '\f': out += 'f'; break;
      case '\r': out += 'r'; break;
      default:
        out += "u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    from = ++i;
  }
  out.append(text.substr(from));
  out += '"';
}

}  // namespace

JsonListPrinter::JsonListPrinter(StdStream& out, StateChoice states, const Json& doc)
    : out_(out), states_(states), doc_(doc) {
  block_.reserve(kBlock + 1024);
}

void JsonListPrinter::Begin(const FileIdentity&, std::uint64_t) {
  begun_ = true;
  headFields_ = doc_.size();
  block_ = WithoutClosing(Dumped(doc_));
  block_ += ",\n  \"missions\": [";
}

void JsonListPrinter::Mission(const ListedMission& mission) {
  if (states_ != StateChoice::Both && mission.enabled != (states_ == StateChoice::Enabled)) return;
  if (out_.Now() != StdStream::State::Open) return;
  mission.Name(name_);
  mission.Description(description_);
  block_ += missions_++ ? ",\n    {\n      \"name\": "sv : "\n    {\n      \"name\": "sv;
  AppendJsonString(block_, name_);
  block_ += mission.enabled ? ",\n      \"state\": \"enabled\",\n      \"types\": ["sv
                            : ",\n      \"state\": \"disabled\",\n      \"types\": ["sv;
  // The types in the order of the check boxes, whose digits count up from 1.
  unsigned ticked = 0;
  for (const char digit : mission.typeDigits)
    if (digit >= '1' && digit <= '9') ticked |= 1u << (digit - '1');
  for (std::size_t i = 0; i < kGameTypes.size(); ++i) {
    if (!(ticked & (1u << i))) continue;
    block_ += (ticked & ((1u << i) - 1)) ? ",\n        \""sv : "\n        \""sv;
    block_ += kGameTypes[i].caption;  // plain ASCII
    block_ += '"';
  }
  block_ += ticked ? "\n      ],\n      \"description\": "sv : "],\n      \"description\": "sv;
  AppendJsonString(block_, description_);
  block_ += ",\n      \"offset\": "sv;
  char number[16];
  const auto end = std::to_chars(number, number + sizeof number, mission.dataOffset).ptr;
  block_.append(number, end);
  block_ += "\n    }"sv;
  if (block_.size() >= kBlock) Flush();
}

void JsonListPrinter::Flush() {
  out_.Put(block_);
  out_.Flush();
  block_.clear();
  sent_ = true;
}

void JsonListPrinter::End(const Json& doc) {
  if (!begun_ || (!sent_ && doc.contains("error"))) {
    // Nothing went out: the report as one document, without the missions.
    block_ = Dumped(doc);
    Flush();
    return;
  }
  block_ += missions_ ? "\n  ]" : "]";
  // The fields set after the walk began, such as "error", in their order.
  Json rest = Json::object();
  std::size_t k = 0;
  for (const auto& [key, value] : doc.items())
    if (k++ >= headFields_) rest[key] = value;
  block_ += rest.empty() ? "\n}\n" : ",\n" + Dumped(rest).substr(2);
  Flush();
}

}  // namespace dravik::cli
