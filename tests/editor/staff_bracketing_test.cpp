// Bracket words: a part's staves joined into one group, and the words a
// system takes from its part when it shows only some of the staves.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "editor/staff_bracketing.h"

namespace {

struct ListBytes {
  std::array<uint8_t, StaffList::kSize> bytes{};
  StaffList list{bytes.data()};

  // Entries naming the part staves given, with the bracket words given.
  ListBytes(const std::vector<int>& partStaves, const std::vector<uint16_t>& words = {})
  {
    list.SetSetWord(1);
    list.SetCount(int(partStaves.size()));
    for (size_t i = 0; i < partStaves.size(); ++i) {
      list.Entry(int(i)).SetPartNumber(uint8_t(partStaves[i]));
      list.Entry(int(i)).SetJoins(i < words.size() ? words[i] : 0);
    }
  }
  std::vector<uint16_t> Words() const
  {
    std::vector<uint16_t> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.Entry(i).Joins());
    return out;
  }
};

TEST(StaffBracketing, SetBracketingJoinsEveryStaffIntoOneGroupAndKeepsOtherBits)
{
  ListBytes three({0, 1, 2}, {0x8007, 0x0001, 0x0005});
  EXPECT_EQ(bracketing::SetBracketing(three.list, bracketing::kBrace, true), 3);
  EXPECT_EQ(three.Words(), (std::vector<uint16_t>{0x8037, 0x0011, 0x0055}));
  bracketing::SetBracketing(three.list, bracketing::kNone, true);
  EXPECT_EQ(three.Words(), (std::vector<uint16_t>{0x8000, 0, 0}));

  ListBytes one({0});
  bracketing::SetBracketing(one.list, bracketing::kGrandStaff, true);
  EXPECT_EQ(one.Words(), (std::vector<uint16_t>{0x0700}));
  bracketing::SetBracketing(one.list, bracketing::kGrandStaff, false);
  EXPECT_EQ(one.Words(), (std::vector<uint16_t>{0}));
}

TEST(StaffBracketing, ASystemShowingSomeStavesStartsAndEndsGroupsOnStavesItShows)
{
  struct Case {
    std::vector<int> shown;
    std::vector<uint16_t> expected;
  };
  // Part: a brace over staves 0..2, staff 3 alone.
  const std::vector<uint16_t> part = {0x0030, 0x0010, 0x0050, 0x0000};
  const Case cases[] = {
      {{0, 1, 2, 3}, {0x0030, 0x0010, 0x0050, 0x0000}},
      {{1, 2, 3}, {0x0030, 0x0050, 0x0000}},  // the brace starts on the first staff shown
      {{0, 1}, {0x0030, 0x0050}},             // and ends on the system's last
      {{2}, {0x0070}},                        // the two left out merge into staff 2
      {{3}, {0x0000}},
  };
  for (const Case& c : cases) {
    ListBytes partList({0, 1, 2, 3}, part);
    ListBytes system(c.shown, std::vector<uint16_t>(c.shown.size(), 0x0707));
    bracketing::ApplyBracketFlagsToSystem(partList.list, system.list);
    EXPECT_EQ(system.Words(), c.expected) << c.shown.size() << " staves from " << c.shown[0];
  }
}

}  // namespace
