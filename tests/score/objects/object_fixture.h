// A score of two staves (40 units high, at page y 100 and 300) built by the
// score builder, a context over it, row 0 on the second staff (where the
// builder's Record adds records) and row 1 on the first, above it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/cursors.h"
#include "score/score_session_core.h"
#include "score/staff_stream.h"
#include "score/store_blocks.h"
#include "support/score_builder.h"
#include "support/stream_dump.h"

namespace kvtest {

class ObjectFixture : public ::testing::Test {
 protected:
  static constexpr int kStaffLeft = 150;
  static constexpr int kStaffTop[2] = {300, 100};

  ObjectFixture()
  {
    builder.Part()
        .Page()
        .System()
        .Staff(Rect16{kStaffLeft, 100, 2400, 140})
        .Staff(Rect16{kStaffLeft, 300, 2400, 340});
    session = std::make_unique<ScoreSessionCore>(builder.Header(), builder.Score());
    current = std::make_unique<ScopedCurrentScore>(builder.Header());
    OpenStaff(0, 1);
    OpenStaff(1, 0);
  }

  ScoreBuffer* Score() const { return builder.Score(); }
  void OpenStaff(int row, int staff)
  {
    ASSERT_EQ(SeekPart(Score(), row, 0), kLevelPart);
    ASSERT_EQ(SeekPage(Score(), row, 0), kLevelPage);
    ASSERT_EQ(SeekSystem(Score(), row, 0), kLevelSystem);
    ASSERT_EQ(SeekStaff(Score(), row, staff), kLevelStaff);
  }
  uint8_t* Staff(int row) const { return CursorBlock(Score(), row, kLevelStaff); }
  std::vector<uint8_t> StaffBytes(int row) const
  {
    StaffHeadView head(Staff(row));
    return std::vector<uint8_t>(Staff(row), Staff(row) + head.Size());
  }
  uint8_t* Record(int row, int offset) const { return StaffHeadView(Staff(row)).Stream() + offset; }
  std::string Tags(int row) const { return StreamTags(Staff(row)); }
  // A page rectangle at staff-relative coordinates of the row's staff.
  RECT PageRect(int row, int left, int top, int right, int bottom) const
  {
    return RECT{kStaffLeft + left, kStaffTop[row] + top, kStaffLeft + right, kStaffTop[row] + bottom};
  }

  ScoreBuilder builder;
  std::unique_ptr<ScoreSessionCore> session;
  std::unique_ptr<ScopedCurrentScore> current;
};

}  // namespace kvtest
