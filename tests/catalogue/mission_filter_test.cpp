// The filter both windows share: the main window's lists ask IsFilteredOut
// with its type boxes, the browser asks IsShown; the type decision is the
// same function, so one table checks both.
#include "catalogue/mission_filter.h"

#include <gtest/gtest.h>

#include "support/recording_window.h"

namespace dravik {
namespace {

struct Mission {
  const char* digits;
  bool enabled;
  const char* name;
  const char* description;
};

// Cooperative (1), Deathmatch (2), Team Deathmatch (3), Flagball (9).
const Mission kCoopDeath{"21", true, "DESERT.BMS", "Desert Storm: hold the oasis"};
const Mission kCoop{"1", false, "JUNGLE.BMS", "Jungle patrol"};
const Mission kNoType{"", true, "TRAINING.BMS", "Training ground"};
const Mission kTeamCoop{"31", false, "CITY.BMS", "City blocks"};
const Mission kFlagball{"9", false, "FLAG.BMS", "Flagball"};
const Mission kUndecodable{"F1", true, "BROKEN.BMS", "Canyon"};
// Texts of other code pages, as the scan decodes them to UTF-8.
const Mission kLatin{"2", true, "\xC3\x89T\xC3\x89.BMS", "Pr\xC3\xA9 \xC3\x80 l'\xC5\x92UVRE"};
const Mission kCyrillic{"2", false, "\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90.BMS",
                        "\xD0\x97\xD0\x98\xD0\x9C\xD0\x90"};  // МОСКВА, ЗИМА
const Mission kGreek{"1", true, "\xCE\x91\xCE\x98\xCE\x97\xCE\x9D\xCE\x91.BMS",  // ΑΘΗΝΑ
                     "\xCE\x8C\xCE\xA1\xCE\x9F\xCE\xA3"};                        // ΌΡΟΣ

std::array<bool, 9> Ticks(std::initializer_list<int> boxes) {
  std::array<bool, 9> ticked{};
  for (int b : boxes) ticked[static_cast<std::size_t>(b)] = true;
  return ticked;
}

TEST(MissionFilter, TypeModesStateAndSearchDecideTogether) {
  struct Case {
    TypeFilter type;
    std::array<bool, 9> ticked;
    StateShown state;
    const char* search;
    Mission mission;
    bool shown;
  };
  const TypeFilter off{false, FilterMode::None};
  const TypeFilter out{true, FilterMode::FilterOut};
  const TypeFilter only{true, FilterMode::ShowOnly};
  const auto none = Ticks({});
  const auto death = Ticks({1});
  const auto coopDeath = Ticks({0, 1});
  const auto flagball = Ticks({8});
  const auto All = StateShown::All;
  const auto On = StateShown::Enabled;
  const auto Off = StateShown::Disabled;
  const Case cases[] = {
      // the type filter alone, as the main window's lists have it
      {off, none, All, "", kCoopDeath, true},
      {off, none, All, "", kUndecodable, false},
      {only, coopDeath, All, "", kUndecodable, false},
      {out, death, All, "", kCoopDeath, false},
      {out, death, All, "", kCoop, true},
      {out, death, All, "", kNoType, true},
      {out, none, All, "", kCoopDeath, true},
      {out, flagball, All, "", kFlagball, false},
      {only, coopDeath, All, "", kCoopDeath, true},
      {only, coopDeath, All, "", kCoop, true},
      {only, coopDeath, All, "", kNoType, true},
      {only, coopDeath, All, "", kTeamCoop, false},
      {only, none, All, "", kCoop, false},
      {only, none, All, "", kNoType, true},
      {{false, FilterMode::FilterOut}, death, All, "", kCoopDeath, true},
      {{true, FilterMode::None}, death, All, "", kCoopDeath, true},
      // the state
      {off, none, On, "", kCoopDeath, true},
      {off, none, On, "", kCoop, false},
      {off, none, Off, "", kCoop, true},
      {off, none, Off, "", kNoType, false},
      {out, death, Off, "", kCoop, true},
      {out, death, On, "", kCoop, false},
      // the search: anywhere in the name or the description, any letter case
      {off, none, All, "canyon", kUndecodable, false},
      {off, none, All, "OASIS", kCoopDeath, true},
      {off, none, All, "storm: H", kCoopDeath, true},
      {off, none, All, "sert.b", kCoopDeath, true},
      {off, none, All, "oasis!", kCoopDeath, false},
      {off, none, All, "desert storm", kCoop, false},
      {off, none, On, "jungle", kCoop, false},
      {out, death, All, "desert", kCoopDeath, false},
      {only, none, All, "train", kNoType, true},
      // and in the names of its game types
      {off, none, All, "deathmatch", kCoopDeath, true},
      {off, none, All, "TEAM", kTeamCoop, true},
      {off, none, All, "team", kCoopDeath, false},
      {off, none, All, "flagb", kFlagball, true},
      {off, none, All, "coop", kNoType, false},
      {out, death, All, "coop", kCoop, true},
      {off, none, All, "cooperative", kUndecodable, false},
      // other code pages fold too
      {off, none, All, "\xC3\xA9t\xC3\xA9", kLatin, true},                    // été
      {off, none, All, "PR\xC3\x89 \xC3\xA0", kLatin, true},                  // PRÉ à
      {off, none, All, "\xC5\x93uvre", kLatin, true},                         // œuvre
      {off, none, All, "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA", kCyrillic, true},  // моск
      {off, none, Off, "\xD0\xB7\xD0\xB8\xD0\xBC\xD0\xB0", kCyrillic, true},  // зима
      {off, none, All, "\xCE\xB1\xCE\xB8\xCE\xB7\xCE\xBD", kGreek, true},     // αθην
      {off, none, All, "\xCF\x8C\xCF\x81\xCE\xBF\xCF\x82", kGreek, true},  // όρος, final sigma
      {off, none, All, "ete", kLatin, false},                              // no accent is dropped
  };
  for (const Case& c : cases) {
    const Mission& m = c.mission;
    const std::string name = FoldForSearch(m.name);
    const std::string description = FoldForSearch(m.description);
    const MissionFilter filter{c.type, c.ticked, c.state, c.search};
    const bool shown = IsShown({m.digits, m.enabled, name, description}, PrepareFilter(filter));
    EXPECT_EQ(shown, c.shown) << m.name << " search \"" << c.search << "\" mode "
                              << static_cast<int>(c.type.mode) << " state "
                              << static_cast<int>(c.state);

    // The main window's lists make the same type decision with the same boxes.
    if (c.state == StateShown::All && std::string_view(c.search).empty()) {
      test::RecordingWindow window;
      for (std::size_t i = 0; i < 9; ++i) window.boxes[i] = c.ticked[i] ? 1 : 0;
      EXPECT_EQ(!IsFilteredOut(m.digits, c.type, window), c.shown) << m.name;
    }
  }
}

TEST(FoldForSearch, FoldsTheLettersOfTheCodePagesAndKeepsEverythingElse) {
  const struct {
    const char* text;
    const char* folded;
  } cases[] = {
      {"ABC xyz 123 .BMS", "abc xyz 123 .bms"},
      {"\xC3\x80\xC3\x9E\xC3\x97\xC3\x9F", "\xC3\xA0\xC3\xBE\xC3\x97\xC3\x9F"},  // ÀÞ×ß -> àþ×ß
      {"\xC5\xA0\xC5\xBD\xC5\xB8", "\xC5\xA1\xC5\xBE\xC3\xBF"},                  // ŠŽŸ -> šžÿ
      {"\xC4\xB9\xC5\x81", "\xC4\xBA\xC5\x82"},                                  // ĹŁ -> ĺł
      {"\xD0\x81\xD0\xAF", "\xD1\x91\xD1\x8F"},                                  // ЁЯ -> ёя
      {"\xD2\x90", "\xD2\x91"},                                                  // Ґ -> ґ
      {"\xCE\x86\xCE\xA9", "\xCE\xAC\xCF\x89"},                                  // ΆΩ -> άω
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},        // € and an emoji
      {"A\xFF"
       "B\xC3",
       "a\xFF"
       "b\xC3"},  // malformed bytes stay, the rest folds
  };
  for (const auto& c : cases) EXPECT_EQ(FoldForSearch(c.text), c.folded) << c.text;
}

}  // namespace
}  // namespace dravik
