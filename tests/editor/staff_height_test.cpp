// A staff's objects follow a change of its height: each kind's y values,
// widths and barline thickness scaled, stems kept inside their chords, and
// ties laid out again between their heads.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "editor/page_fit.h"
#include "editor/score_editor.h"
#include "editor/staff_height.h"
#include "platform/core/block_table.h"
#include "notation/point_edit_layout.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/point_edit_callbacks.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_head_view.h"
#include "support/score_builder.h"

namespace {

std::vector<uint8_t> Record(const char* tag, int length, Rect16 box, int anchor = 0)
{
  std::vector<uint8_t> r(size_t(length), 0);
  std::memcpy(r.data(), tag, 4);
  r[4] = uint8_t(length);
  kv::StoreI16LE(r.data(), 6, int16_t(anchor));
  box.Store(r.data() + 8);
  return r;
}

Rect16 Box(const std::vector<uint8_t>& r)
{
  return Rect16::Load(r.data() + 8);
}

TEST(StaffHeight, EachKindScalesAsItsShapeNeeds)
{
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
    double ratio;
    std::function<void(const std::vector<uint8_t>&)> check;
  };
  const std::vector<uint8_t> chordBox = Record("vrte", 24, {100, 0, 140, 32});
  std::vector<uint8_t> accidental = Record("not~", chord::kNoteLength, {0, 0, 0, 0});
  accidental[chord::kNoteAccidental] = 0x80;
  accidental[chord::kNoteAccidental + 1] = 20;
  std::vector<uint8_t> plain = accidental;
  plain[chord::kNoteAccidental] = 0;
  std::vector<uint8_t> tie = Record("tieb", chord::kTieLength, {100, 40, 160, 60});
  for (int field : {22, 26, 30, 34}) kv::StoreI16LE(tie.data(), size_t(field), 50);
  std::vector<uint8_t> stored = Record("beam", 24, {20, 10, 90, 20});
  kv::StoreI16LE(stored.data(), 20, -30);
  kv::StoreI16LE(stored.data(), 22, 1);
  const Case cases[] = {
      {"thin barline", Record("barl", 32, {100, 0, 110, 64}, 4), 0.5,
       [](const std::vector<uint8_t>& r) {
         EXPECT_EQ(Box(r), (Rect16{102, 0, 108, 32}));
         EXPECT_EQ(kv::LoadI16LE(r.data(), 6), 2);
       }},
      // The line's place is a byte: doubled from 200 it stops at 255.
      {"wide barline", Record("barl", 32, {0, 0, 210, 64}, 200), 2,
       [](const std::vector<uint8_t>& r) { EXPECT_EQ(kv::LoadI16LE(r.data(), 6), 255); }},
      {"barline past the end", Record("barl", 32, {390, 0, 400, 64}, 8), 2,
       [](const std::vector<uint8_t>& r) {
         EXPECT_LE(Box(r).left + kv::LoadI16LE(r.data(), 6), 400);
         EXPECT_EQ(kv::LoadI16LE(r.data(), 6), 16);
       }},
      {"clef", Record("clef", 18, {20, -10, 50, 70}), 0.5,
       [](const std::vector<uint8_t>& r) { EXPECT_EQ(Box(r), (Rect16{20, -5, 35, 35})); }},
      {"beam", Record("beam", 24, {20, 10, 90, 20}), 2,
       [](const std::vector<uint8_t>& r) { EXPECT_EQ(Box(r), (Rect16{20, 20, 90, 40})); }},
      {"beam with stored ends", stored, 0.5,
       [](const std::vector<uint8_t>& r) {
         EXPECT_EQ(Box(r), (Rect16{20, 5, 90, 10}));
         EXPECT_EQ(kv::LoadI16LE(r.data(), 20), -15);
         EXPECT_EQ(kv::LoadI16LE(r.data(), 22), -1);  // scaled to 0: still stored
       }},
      {"stem in its chord", Record("stem", chord::kStemLength, {120, 10, 130, 60}), 0.5,
       [](const std::vector<uint8_t>& r) { EXPECT_EQ(Box(r), (Rect16{110, 5, 115, 30})); }},
      {"accidental offset", accidental, 0.5, [](const std::vector<uint8_t>& r) { EXPECT_EQ(r[13], 10); }},
      {"head without accidental", plain, 0.5, [](const std::vector<uint8_t>& r) { EXPECT_EQ(r[13], 20); }},
      {"tie", tie, 0.5,
       [](const std::vector<uint8_t>& r) {
         EXPECT_EQ(Box(r), (Rect16{100, 20, 160, 30}));
         for (int field : {22, 26, 30, 34}) EXPECT_EQ(kv::LoadI16LE(r.data(), size_t(field)), 25);
       }},
      {"text", Record("text", 20, {10, 10, 90, 30}), 0.5,
       [](const std::vector<uint8_t>& r) { EXPECT_EQ(Box(r), (Rect16{10, 10, 90, 30})); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> record = c.record;
    ScaleRecordHeight(record.data(), chordBox.data(), c.ratio, 400);
    c.check(record);
  }
}

// One staff of height 64 at {150, 200}: a treble clef, then a quarter on
// the bottom line tied over a barline to the next one, the tie's curve put
// far off so that only a new layout brings it back to the heads.
class AdaptStaffTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    b.Part("Piano", 1).Page();
    b.System(Rect16{100, 100, 2400, 600});
    b.Staff(Rect16{150, 200, 2400, 264});
    b.AddRecord("clef", 18, 20)[16] = 1;
    Head(300, 0x80);
    b.AddRecord("barl", 32, 500);
    Head(700, 0x08);
    editor = std::make_unique<CScoreEditor>(b.Header(), b.Score());
    current.emplace(b.Header());
    ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
  }
  void Head(int x, uint8_t ties)
  {
    b.AddRecord("vrte", chord::kChordLength, x)[chord::kChordStemCount] = 1;
    uint8_t* stem = b.AddRecord("stem", chord::kStemLength, x);
    stem[chord::kStemNoteValue] = 4;
    stem[chord::kStemFlags] = uint8_t(chord::kStemUp | chord::kStemNotBeamed | 1 << 4);
    uint8_t* note = b.AddRecord("not~", chord::kNoteLength, x);
    note[chord::kNoteStep] = 128;
    note[chord::kNoteTies] = ties;
    uint8_t* tie = b.AddRecord(ties & 0x80 ? "tieb" : "tie-", chord::kTieLength, x);
    kv::StoreU16LE(tie, chord::kTieId, 9);
    for (int field : {22, 26, 30, 34}) kv::StoreI16LE(tie, size_t(field), 400);
    kv::StoreI16LE(tie, 10, 400);
    kv::StoreI16LE(tie, 14, 410);
  }
  const uint8_t* First(const char* tag)
  {
    const StaffRecords r = StaffRecords::OfRow(b.Score(), 0);
    for (int off = 0; off >= 0; off = r.Next(off))
      if (std::memcmp(r.At(off), tag, 4) == 0)
        return r.At(off);
    return nullptr;
  }
  int Offset(const char* tag)
  {
    const StaffRecords r = StaffRecords::OfRow(b.Score(), 0);
    for (int off = 0; off >= 0; off = r.Next(off))
      if (std::memcmp(r.At(off), tag, 4) == 0)
        return off;
    return -1;
  }

  kvtest::ScoreBuilder b;
  std::unique_ptr<CScoreEditor> editor;
  std::optional<ScopedCurrentScore> current;
};

TEST_F(AdaptStaffTest, NoteAnchorStandsBesideTheStemAtTheHeadsStep)
{
  const kv::Point anchor = GetNoteAnchor(b.Score(), 0, Offset("stem"), Offset("not~"));
  // Stem anchor 300 + staff left 150, a quarter of the height right for a
  // stem up, one left for a head on the stem's left; the bottom line.
  EXPECT_EQ(anchor, (kv::Point{150 + 300 + 16 - 1, 264}));
  EXPECT_EQ(GetNoteAnchor(b.Score(), 0, Offset("not~"), Offset("stem")), (kv::Point{0, 0}));
}

TEST_F(AdaptStaffTest, ATallerStaffScalesItsObjectsAndLaysItsTiesOutAgain)
{
  uint8_t* staff = CursorBlock(b.Score(), 0, kLevelStaff);
  StaffHeadView(staff).SetRect(Rect16{150, 200, 2400, 296});  // 64 -> 96
  AdaptStaffToHeight(*editor, 32);
  ASSERT_NE(First("clef"), nullptr);
  EXPECT_EQ(Box({First("clef"), First("clef") + 18}).bottom, 96);  // 64 x 1.5
  // Scaling alone would leave the tie at 600; laid out between the heads
  // on the bottom line it lies near 96.
  const uint8_t* tie = First("tieb");
  ASSERT_NE(tie, nullptr);
  EXPECT_LT(std::abs(ConstRecordHeadView(tie).Rect().top - 96), 40);
  // A staff that would have had no height is left alone.
  const std::vector<uint8_t> before(First("clef"), First("clef") + 18);
  AdaptStaffToHeight(*editor, 96);
  EXPECT_EQ(std::vector<uint8_t>(First("clef"), First("clef") + 18), before);
}

// The staff grew from 2000 to 2250 wide: its heads move from 300 and 700
// to 337 and 787. Laid out by the program's layout, the tie between them
// comes back from far off to lie between the moved heads; without a layout
// it is only stretched with them.
TEST_F(AdaptStaffTest, AWiderStaffLaysItsTieOutBetweenTheMovedHeads)
{
  auto tieBox = [this](const char* tag) { return ConstRecordHeadView(First(tag)).Rect(); };
  {
    NotationPointEditCallbacks layout;
    ScopedPointEditCallbacks installed(layout);
    ScaleStaffWidth(b.Score(), 0, 250);
  }
  ASSERT_NE(First("tieb"), nullptr);
  ASSERT_NE(First("tie-"), nullptr);
  const Rect16 tie = tieBox("tieb");
  EXPECT_LT(std::abs(tie.top - 64), 20);  // under the heads on the bottom line
  EXPECT_GT(tie.left, 337);
  EXPECT_LT(tie.right, 787 + 16);
  EXPECT_GT(tie.right - tie.left, 400 - 40);  // reaches across the measure
  EXPECT_EQ(tieBox("tie-"), tie);             // both halves alike

  // No layout installed: the tie keeps its shape and moves with its range.
  const Rect16 before = tieBox("tieb");
  ScaleStaffWidth(b.Score(), 0, 250);
  EXPECT_EQ(tieBox("tieb").top, before.top);
  EXPECT_EQ(tieBox("tieb").left, 2250 - int((2000 - before.left) * 1.125));
}

}  // namespace
