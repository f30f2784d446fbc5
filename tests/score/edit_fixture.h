// Shared pieces of the point-edit tests: a builder score of one system, the
// recording MIDI mirror and point-edit services, row 0 put on a staff, and
// readers of the records an edit leaves.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "score/cursors.h"
#include "score/object_records.h"
#include "score/point_edit_services.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_head_view.h"
#include "support/recording_score_hooks.h"
#include "support/score_builder.h"
#include "support/stream_dump.h"

namespace kvtest {

/// Logs the layout calls and answers the input state it is given.
class RecordingPointEditServices : public PointEditServices {
 public:
  RecordingPointEditServices() : m_scope(*this) {}
  int LayoutNoteGroup(ScoreBuffer*, int chordOffset) override
  {
    calls.push_back("layout " + std::to_string(chordOffset));
    return chordOffset;
  }
  int RelayoutNotes(ScoreBuffer*, int stemOffset, int direction) override
  {
    calls.push_back("relayout " + std::to_string(stemOffset) + " " + std::to_string(direction));
    return stemOffset;
  }
  bool DrawFlags() override { return drawFlags; }
  bool IsRightButtonDown() override { return rightButton; }

  std::vector<std::string> calls;
  bool drawFlags = false;
  bool rightButton = false;

 private:
  ScopedPointEditServices m_scope;
};

/// A record of the row's staff copied out with its offset.
struct FoundRecord {
  int offset = -1;
  std::vector<uint8_t> bytes;
  uint8_t operator[](size_t i) const { return bytes.at(i); }
  Rect16 Rect() const { return ConstRecordHeadView(bytes.data()).Rect(); }
};

/// Staves of 100 pixels at x 150, the first at y 100, the next 200 lower;
/// a staff point (x, y) is the page point (150 + x, top + y). Step 128 is
/// y 100, step 136 y 0 (12.5 pixels a step).
class EditTest : public ::testing::Test {
 protected:
  static constexpr int kLeft = 150;
  static int Top(int staff) { return 100 + 200 * staff; }
  static POINT16 Page(int x, int y, int staff = 0) { return POINT16{int16_t(kLeft + x), int16_t(Top(staff) + y)}; }
  /// The page y of a staff step.
  static int StepY(int step, int staff = 0) { return Top(staff) + (136 - step) * 25 / 2; }
  static POINT16 AtStep(int x, int step, int staff = 0)
  {
    return POINT16{int16_t(kLeft + x), int16_t(StepY(step, staff))};
  }

  /// Part, page and a system of `staves` staves; records are added to the
  /// last staff with b.Record.
  void Build(int staves = 1)
  {
    b.Part().Page().System(Rect16{0, 0, 2000, 800});
    for (int i = 0; i < staves; ++i) b.Staff(Rect16{kLeft, int16_t(Top(i)), 2400, int16_t(Top(i) + 100)});
  }
  /// Makes the header current and puts row 0 on the staff.
  void Open(int staff = 0)
  {
    if (!current)
      current = std::make_unique<ScopedCurrentScore>(b.Header());
    ASSERT_TRUE(GoToPosition(Score(), 0, 0, 0, 0, staff, 0, false));
  }
  ScoreBuffer* Score() const { return GetCurrentScore(b.Header()); }
  std::vector<FoundRecord> Records(int kind, int staff = 0)
  {
    std::vector<FoundRecord> out;
    RowPositionGuard guard(Score(), 2);
    if (!GoToPosition(Score(), 2, 0, 0, 0, staff, 0, false))
      return out;
    const StaffRecords r = StaffRecords::OfRow(Score(), 2);
    for (int off = 0; off >= 0; off = r.Next(off))
      if (r.KindAt(off) == kind)
        out.push_back({off, std::vector<uint8_t>(r.At(off), r.At(off) + r.At(off)[4])});
    return out;
  }
  FoundRecord RecordAt(int offset, int staff = 0)
  {
    RowPositionGuard guard(Score(), 2);
    if (!GoToPosition(Score(), 2, 0, 0, 0, staff, 0, false))
      return {};
    const uint8_t* r = StaffRecords::OfRow(Score(), 2).At(offset);
    return r ? FoundRecord{offset, std::vector<uint8_t>(r, r + r[4])} : FoundRecord{};
  }
  std::string Dump(int staff = 0)
  {
    RowPositionGuard guard(Score(), 2);
    if (!GoToPosition(Score(), 2, 0, 0, 0, staff, 0, false))
      return {};
    return DumpStaffStream(CursorBlock(Score(), 2, kLevelStaff));
  }
  std::string Tags(int staff = 0)
  {
    RowPositionGuard guard(Score(), 2);
    if (!GoToPosition(Score(), 2, 0, 0, 0, staff, 0, false))
      return {};
    return StreamTags(CursorBlock(Score(), 2, kLevelStaff));
  }
  int VoiceCounter(int voice, int staff = 0)
  {
    RowPositionGuard guard(Score(), 2);
    if (!GoToPosition(Score(), 2, 0, 0, 0, staff, 0, false))
      return -1;
    return ConstStaffHeadView(CursorBlock(Score(), 2, kLevelStaff)).VoiceStems(voice);
  }

  RecordingScoreMidiFacade mirror;
  RecordingPointEditServices services;
  ScoreBuilder b;
  std::unique_ptr<ScopedCurrentScore> current;
};

}  // namespace kvtest
