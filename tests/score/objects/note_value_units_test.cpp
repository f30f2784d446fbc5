#include "score/note_value_units.h"

#include <gtest/gtest.h>

namespace {

TEST(NoteValueUnits, LengthsOfValuesAndDotsIncludingCodesFromCorruptData)
{
  struct Case {
    int code;
    int units;
  };
  for (Case c : {Case{4, 0x4000}, Case{5, 0x2000}, Case{2, 0x10000}, Case{1, 0x20000}, Case{0x104, 0x6000},
                 Case{0x204, 0x7000}, Case{0, 0x4000}, Case{9, 0x200}, Case{18, 1}, Case{0x103, 0xC000},
                 // Values too short for these units, and codes far out of range.
                 Case{19, 0}, Case{36, 0}, Case{255, 0}, Case{0xF0FF, 0}, Case{-1, 0},
                 // Fifteen dots on a breve stay within range.
                 Case{0xF01, 0x20000 + 0x1FFFC}}) {
    EXPECT_EQ(NoteValueToUnits(c.code), c.units) << std::hex << c.code;
  }
}

}  // namespace
