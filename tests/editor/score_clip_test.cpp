// Score clipboard data: a copy of selected objects or marked systems reads
// back whole, and data that does not fit (cut short, lengths or counts
// beyond it) is refused before anything is pasted.
#include "editor/score_clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "editor/score_session.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/object_kinds.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/staff_head_view.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "score/symbol_edits.h"
#include "score/system_view.h"
#include "score/text_style_table.h"
#include "support/demo_scores.h"
#include "support/score_checks.h"

namespace {

class ScoreClipTest : public ::testing::Test {
 protected:
  kvtest::ScoreBuilder b = kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff);
  ScopedCurrentScore current{b.Header()};
  CScoreSession session{b.Header(), b.Score()};

  void SetUp() override { ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false)); }

  // Selects the chords of a staff of page 0 whose left edge lies in [from, to).
  int SelectChords(int system, int staff, int from, int to)
  {
    int n = 0;
    EXPECT_TRUE(GoToPosition(b.Score(), 3, 0, 0, system, staff, 0, false));
    const StaffRecords r = StaffRecords::OfRow(b.Score(), 3);
    for (int off = 0; r && off >= 0; off = r.Next(off)) {
      const int left = ConstRecordHeadView(r.At(off)).Rect().left;
      if (r.KindAt(off) == kKindVrte && left >= from && left < to) {
        r.At(off)[5] |= 1;
        ++n;
      }
    }
    return n;
  }

  std::vector<std::string> ChordSteps(int system, int staff)
  {
    std::vector<std::string> chords;
    EXPECT_TRUE(GoToPosition(b.Score(), 3, 0, 0, system, staff, 0, false));
    const StaffRecords r = StaffRecords::OfRow(b.Score(), 3);
    for (int off = 0; r && off >= 0; off = r.Next(off)) {
      if (r.KindAt(off) == kKindVrte)
        chords.emplace_back();
      else if (r.KindAt(off) == kKindNote && !chords.empty())
        chords.back() += std::to_string(r.At(off)[chord::kNoteStep]) + " ";
    }
    return chords;
  }
};

TEST_F(ScoreClipTest, SelectedChordsPasteOntoAnotherStaffWithTheirStepsAndFreshBeamIds)
{
  ASSERT_GT(SelectChords(0, 1, 0, 1220 - 130), 3);
  const std::vector<uint8_t> data = CopyScoreSelection(session);
  ASSERT_FALSE(data.empty());
  const std::optional<ClipLayout> clip = CheckScoreClip(data);
  ASSERT_TRUE(clip);
  ASSERT_EQ(clip->firstTag, clip::kRegionBlock);
  ASSERT_EQ(clip->regions.size(), 1u);
  EXPECT_EQ(clip->regions[0].staffHeight, 80);
  EXPECT_EQ(clip->regions[0].clef, 2);

  const std::vector<std::string> source = ChordSteps(0, 1);
  // The empty third measure of the lower staff of the second system.
  ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 1, 1, 0, false));
  const std::vector<std::string> before = ChordSteps(1, 1);
  const int x = 350 + 130 + 1240;
  ASSERT_EQ(PasteClipRegions(session, *clip, x, true, {}), 1);
  EXPECT_TRUE(kvtest::ScoreIsWhole(b.Score()));
  const std::vector<std::string> after = ChordSteps(1, 1);
  ASSERT_GT(after.size(), before.size());
  // Everything copied that fits before the staff's end went in after the
  // chords already there, in order.
  const size_t pasted = after.size() - before.size();
  for (size_t i = 0; i < pasted; ++i) EXPECT_EQ(after[before.size() + i], source[i]) << i;
  // The pasted beam groups take ids of their own on the target staff.
  std::set<int> oldIds, pastedIds;
  ASSERT_TRUE(GoToPosition(b.Score(), 3, 0, 0, 1, 1, 0, false));
  const StaffRecords r = StaffRecords::OfRow(b.Score(), 3);
  for (int off = 0; r && off >= 0; off = r.Next(off))
    if (r.KindAt(off) == kKindBeam)
      (ConstRecordHeadView(r.At(off)).Rect().left >= x - 350 ? pastedIds : oldIds)
          .insert(kv::LoadU16LE(r.At(off), chord::kGroupHeadId));
  EXPECT_FALSE(pastedIds.empty());
  for (int id : pastedIds) EXPECT_FALSE(oldIds.count(id)) << id;
}

// Chords copied from a staff of height 80 and pasted onto one of 120 have
// their y values scaled by 1.5 and keep their syllables.
TEST_F(ScoreClipTest, ChordsPastedOntoATallerStaffAreScaledToItAndKeepTheirSyllables)
{
  ASSERT_GT(SelectChords(0, 1, 0, 1220 - 130), 3);
  const auto firstOffset = [&](int kind, int from) {
    const StaffRecords r = StaffRecords::OfRow(b.Score(), 3);
    for (int off = 0; r && off >= 0; off = r.Next(off))
      if (r.KindAt(off) == kind && ConstRecordHeadView(r.At(off)).Rect().left >= from)
        return off;
    return -1;
  };
  ASSERT_TRUE(GoToPosition(b.Score(), 3, 0, 0, 0, 1, 0, false));
  {
    CVrteObj chordObject;
    ASSERT_GE(chordObject.SetPosition(&session, 3, firstOffset(kKindVrte, 0)), 0);
    chordObject.SetString("la");
  }
  const Rect16 sourceStem =
      ConstRecordHeadView(StaffRecords::OfRow(b.Score(), 3).At(firstOffset(kKindStem, 0))).Rect();
  const std::vector<uint8_t> data = CopyScoreSelection(session);
  const std::optional<ClipLayout> clip = CheckScoreClip(data);
  ASSERT_TRUE(clip);

  ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 1, 1, 0, false));
  const Rect16 staff = ConstStaffHeadView(CursorBlock(b.Score(), 0, kLevelStaff)).Rect();
  StaffHeadView(CursorBlock(b.Score(), 0, kLevelStaff)).SetRect({staff.left, staff.top, staff.right, int16_t(staff.top + 120)});
  const int x = 350 + 130 + 1240;
  ASSERT_EQ(PasteClipRegions(session, *clip, x, true, {}), 1);
  EXPECT_TRUE(kvtest::ScoreIsWhole(b.Score()));

  ASSERT_TRUE(GoToPosition(b.Score(), 3, 0, 0, 1, 1, 0, false));
  const int pastedStem = firstOffset(kKindStem, x - 350);
  ASSERT_GT(pastedStem, 0);
  const Rect16 stem = ConstRecordHeadView(StaffRecords::OfRow(b.Score(), 3).At(pastedStem)).Rect();
  EXPECT_EQ(stem.top, int(sourceStem.top * 1.5));
  EXPECT_EQ(stem.bottom, int(sourceStem.bottom * 1.5));
  CVrteObj pasted;
  ASSERT_GE(pasted.SetPosition(&session, 3, firstOffset(kKindVrte, x - 350)), 0);
  ASSERT_TRUE(pasted.GetString());
  EXPECT_EQ(*pasted.GetString(), "la");
}

// One chord of a beamed run copied alone pastes as a chord of its own: no
// beam record is left waiting for members that did not come along, and the
// stem shows its flag again.
TEST_F(ScoreClipTest, AChordCopiedOutOfABeamedRunPastesUnbeamed)
{
  ASSERT_TRUE(GoToPosition(b.Score(), 3, 0, 0, 0, 1, 0, false));
  const StaffRecords source = StaffRecords::OfRow(b.Score(), 3);
  int chordOfBeam = -1, chordAt = -1;
  for (int off = 0; source && off >= 0 && chordOfBeam < 0; off = source.Next(off)) {
    if (source.KindAt(off) == kKindVrte)
      chordAt = off;
    else if (source.KindAt(off) == kKindBeam)
      chordOfBeam = chordAt;
  }
  ASSERT_GT(chordOfBeam, 0);
  source.At(chordOfBeam)[5] |= 1;
  const std::vector<uint8_t> data = CopyScoreSelection(session);
  const std::optional<ClipLayout> clip = CheckScoreClip(data);
  ASSERT_TRUE(clip);

  ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 1, 1, 0, false));
  const int x = 350 + 130 + 1240;
  ASSERT_EQ(PasteClipRegions(session, *clip, x, true, {}), 1);
  EXPECT_TRUE(kvtest::ScoreIsWhole(b.Score()));
  ASSERT_TRUE(GoToPosition(b.Score(), 3, 0, 0, 1, 1, 0, false));
  const StaffRecords r = StaffRecords::OfRow(b.Score(), 3);
  int stems = 0;
  bool pasted = false;
  for (int off = 0; r && off >= 0; off = r.Next(off)) {
    pasted |= r.KindAt(off) == kKindVrte && ConstRecordHeadView(r.At(off)).Rect().left >= x - 350;
    if (!pasted)
      continue;
    EXPECT_NE(r.KindAt(off), kKindBeam);
    EXPECT_NE(r.KindAt(off), kKindBeamCont);
    if (r.KindAt(off) == kKindStem) {
      ++stems;
      EXPECT_EQ(r.At(off)[chord::kStemFlags] & 0x03, chord::kStemNotBeamed);
    }
  }
  EXPECT_EQ(stems, 1);
}

// Upper staff 0, lower staff 1 of each system; the staves start at page x
// 350. Empty measures to paste into: the lower staff's third measure of the
// second system (page x 1700 to 2180), the upper staff's last measure of
// the second system (2180 to 2396).
constexpr int kLowerEmptyX = 1750, kUpperEmptyX = 2200;

// The records of a staff of page 0 from staff x on.
std::vector<const uint8_t*> RecordsFrom(ScoreBuffer* score, int system, int staff, int from)
{
  std::vector<const uint8_t*> out;
  EXPECT_TRUE(GoToPosition(score, 3, 0, 0, system, staff, 0, false));
  const StaffRecords r = StaffRecords::OfRow(score, 3);
  bool on = false;
  for (int off = 0; r && off >= 0; off = r.Next(off)) {
    const ConstRecordHeadView head(r.At(off));
    on |= !head.IsContinuation() && head.Rect().left >= from;
    if (on)
      out.push_back(r.At(off));
  }
  return out;
}

int CountTag(const std::vector<const uint8_t*>& records, const char* tag)
{
  return int(std::count_if(records.begin(), records.end(),
                           [&](const uint8_t* r) { return std::memcmp(r, tag, 4) == 0; }));
}

// A hairpin copied with the chords under it pastes with both its ends,
// which keep one id (new on the target staff).
TEST_F(ScoreClipTest, AHairpinPastesWithBothItsEnds)
{
  ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 1, 0, false));
  ASSERT_GT(InsertMarkingAtPoint(&session, {650, 800}, {850, 800}, kMarkingHairpin, 0), 0);
  ASSERT_TRUE(GoToPosition(b.Score(), 3, 0, 0, 0, 1, 0, false));
  const StaffRecords r = StaffRecords::OfRow(b.Score(), 3);
  for (int off = 0; r && off >= 0; off = r.Next(off)) {
    const ConstRecordHeadView head(r.At(off));
    if (!head.IsContinuation() && head.Rect().left >= 250 && head.Rect().left < 560)
      r.At(off)[5] |= 1;
  }
  const std::vector<uint8_t> data = CopyScoreSelection(session);
  const std::optional<ClipLayout> clip = CheckScoreClip(data);
  ASSERT_TRUE(clip);

  ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 1, 1, 0, false));
  ASSERT_EQ(PasteClipRegions(session, *clip, kLowerEmptyX, true, {}), 1);
  EXPECT_TRUE(kvtest::ScoreIsWhole(b.Score()));
  const std::vector<const uint8_t*> pasted = RecordsFrom(b.Score(), 1, 1, kLowerEmptyX - 350);
  ASSERT_EQ(CountTag(pasted, "dyna"), 1);
  ASSERT_EQ(CountTag(pasted, "dyn-"), 1);
  const auto id = [&](const char* tag) {
    for (const uint8_t* record : pasted)
      if (std::memcmp(record, tag, 4) == 0)
        return kv::LoadU16LE(record, 16);
    return uint16_t(0);
  };
  EXPECT_EQ(id("dyna"), id("dyn-"));
  EXPECT_NE(id("dyna"), 0);
}

// A chord of the lower staff whose top head is drawn on the staff above:
// pasted onto a system's first staff that head has nowhere to go and is
// left out; pasted onto the lower staff it comes along and the staff above
// counts it.
TEST_F(ScoreClipTest, AHeadDrawnOnTheStaffAboveIsLeftOutOnAFirstStaff)
{
  // The lower staff's fourth chord: three heads.
  ASSERT_TRUE(GoToPosition(b.Score(), 3, 0, 0, 0, 1, 0, false));
  const StaffRecords r = StaffRecords::OfRow(b.Score(), 3);
  int chords = 0;
  for (int off = 0; r && off >= 0; off = r.Next(off)) {
    if (r.KindAt(off) != kKindVrte || ++chords != 4)
      continue;
    r.At(off)[5] |= 1;
    const std::vector<size_t> stems = chord::StemOffsets(r.Bytes(), size_t(off));
    ASSERT_EQ(stems.size(), 1u);
    const std::vector<size_t> heads = chord::NoteOffsets(r.Bytes(), stems[0]);
    ASSERT_EQ(heads.size(), 3u);
    r.At(int(heads[0]))[chord::kNotePlacement] |= chord::kOnStaffAbove;
  }
  const std::vector<uint8_t> data = CopyScoreSelection(session);
  const std::optional<ClipLayout> clip = CheckScoreClip(data);
  ASSERT_TRUE(clip);

  struct Case {
    int staff, x;
    int heads;
  };
  for (const Case c : {Case{0, kUpperEmptyX, 2}, Case{1, kLowerEmptyX, 3}}) {
    ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 1, c.staff, 0, false));
    ASSERT_EQ(PasteClipRegions(session, *clip, c.x, true, {}), 1) << c.staff;
    EXPECT_TRUE(kvtest::ScoreIsWhole(b.Score()));
    const std::vector<const uint8_t*> pasted = RecordsFrom(b.Score(), 1, c.staff, c.x - 350);
    EXPECT_EQ(CountTag(pasted, "vrte"), 1) << c.staff;
    EXPECT_EQ(CountTag(pasted, "not~"), c.heads) << c.staff;
    for (const uint8_t* record : pasted) {
      if (std::memcmp(record, "stem", 4) == 0) {
        EXPECT_EQ(record[chord::kStemFlags] >> 4, c.heads) << c.staff;
      }
    }
  }
  // The upper staff of the second system counts the head drawn on it.
  ASSERT_TRUE(GoToPosition(b.Score(), 3, 0, 0, 1, 0, 0, false));
  EXPECT_EQ(kv::LoadI16LE(CursorBlock(b.Score(), 3, kLevelStaff), ConstStaffHeadView::kNeighbourBelow), 1);
}

// The staff's own opening clef is never pasted; a clef change is.
TEST_F(ScoreClipTest, OnlyClefChangesArePasted)
{
  ASSERT_TRUE(GoToPosition(b.Score(), 3, 0, 0, 0, 1, 0, false));
  const StaffRecords r = StaffRecords::OfRow(b.Score(), 3);
  int clef = -1;
  for (int off = 0; r && off >= 0 && clef < 0; off = r.Next(off))
    if (r.KindAt(off) == kKindClef)
      clef = off;
  ASSERT_GT(clef, 0);
  r.At(clef)[5] |= 1;
  for (const bool change : {false, true}) {
    uint8_t& type = StaffRecords::OfRow(b.Score(), 3).At(clef)[ConstClefRecordView::kType];
    type = uint8_t(change ? type | 0x80 : type & 0x7f);
    const std::vector<uint8_t> data = CopyScoreSelection(session);
    const std::optional<ClipLayout> clip = CheckScoreClip(data);
    ASSERT_TRUE(clip);
    ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 1, 0, 0, false));
    const int before = CountTag(RecordsFrom(b.Score(), 1, 0, 0), "clef");
    EXPECT_EQ(PasteClipRegions(session, *clip, kUpperEmptyX, true, {}), change ? 1 : 0);
    EXPECT_EQ(CountTag(RecordsFrom(b.Score(), 1, 0, 0), "clef"), before + (change ? 1 : 0)) << change;
    ASSERT_TRUE(GoToPosition(b.Score(), 3, 0, 0, 0, 1, 0, false));
  }
}

// The data's used styles map onto the score's equal styles (a name equal
// up to its end, whatever bytes follow it), or are added; a name that
// differs in case only is another style; unused styles are not mapped.
TEST_F(ScoreClipTest, UsedStylesMapOntoEqualStylesOrAreAdded)
{
  TextStyleEntry lyric;
  lyric.SetName("Lyric");
  lyric.SetFaceName("Serif");
  lyric.SetHeight(-40);
  const int existing = session.m_Styles.Add(lyric);
  const int count = session.m_Styles.Count();
  TextStyleEntry used = lyric;
  used.SetFlags(TextStyleEntry::kFlagUsedByCopy);
  TextStyleEntry trailing = used;
  trailing.MutableBytes()[20] = 'x';  // after the name's end
  TextStyleEntry upper = used;
  upper.SetName("LYRIC");
  std::vector<uint8_t> styles;
  for (const TextStyleEntry* e : {&trailing, &upper, &lyric})
    styles.insert(styles.end(), e->Bytes().begin(), e->Bytes().end());
  ClipLayout clip;
  clip.styles = styles;
  const ClipStyleMap map = ReadClipHeader(session, clip);
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map[0], existing);
  EXPECT_EQ(map[1], count);
  EXPECT_EQ(map[2], -1);
  EXPECT_EQ(session.m_Styles.Count(), count + 1);
  EXPECT_EQ(session.m_Styles.At(count)->Name(), "LYRIC");
  EXPECT_EQ(session.m_Styles.At(count)->Flags() & TextStyleEntry::kFlagUsedByCopy, 0u);
}

// The staff under a paste point: inside a system's frame a staff of that
// system, even when a staff of the system above lies nearer; between
// frames the nearest staff.
TEST_F(ScoreClipTest, APastePointTakesAStaffOfTheSystemWhoseFrameHoldsIt)
{
  // The first system's frame ends at y 775, 5 below its lower staff (690
  // to 770); the second's starts at 780, its upper staff at 1050.
  for (const int s : {0, 1}) {
    ASSERT_TRUE(GoToPosition(b.Score(), 3, 0, 0, s, 0, 0, false));
    CloseStaff(b.Score(), 3);
    uint8_t* system = CursorBlock(b.Score(), 3, kLevelSystem);
    Rect16 frame = ConstSystemView(system).Frame();
    (s == 0 ? frame.bottom : frame.top) = int16_t(s == 0 ? 775 : 780);
    SystemView(system).SetFrame(frame);
  }
  struct Case {
    int y, system, staff;
  };
  for (const Case c : {Case{778, 0, 1}, Case{800, 1, 0}, Case{460, 0, 0}, Case{1400, 1, 1}}) {
    ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
    ASSERT_EQ(SeekStaffAtPoint(b.Score(), {500, int16_t(c.y)}), 1) << c.y;
    EXPECT_EQ(GetSystemIndex(b.Score(), 0), c.system) << c.y;
    EXPECT_EQ(GetStaffIndex(b.Score(), 0), c.staff) << c.y;
  }
}

TEST_F(ScoreClipTest, NothingSelectedCopiesNothing)
{
  EXPECT_TRUE(CopyScoreSelection(session).empty());
}

// Each strict prefix of a good copy, and each of a few damaged copies, is
// refused whole.
TEST_F(ScoreClipTest, DataCutShortOrOutOfBoundsIsRefused)
{
  ASSERT_GT(SelectChords(0, 0, 0, 2000), 0);
  const std::vector<uint8_t> regions = CopyScoreSelection(session);
  ASSERT_TRUE(CheckScoreClip(regions));
  ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
  uint8_t* page = CursorBlock(b.Score(), 0, kLevelPage);
  page[0] |= 0x40;
  CursorBlock(b.Score(), 0, kLevelSystem)[0] |= 0x80;
  const std::vector<uint8_t> systems = CopyScoreSelection(session);
  const std::optional<ClipLayout> layout = CheckScoreClip(systems);
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->systems.size(), 1u);
  EXPECT_EQ(layout->systems[0].staves.size(), 2u);

  for (const std::vector<uint8_t>* data : {&regions, &systems})
    for (size_t n = 0; n < data->size(); ++n)
      ASSERT_FALSE(CheckScoreClip({data->data(), n})) << n;

  const size_t styles = 2 + size_t(kv::LoadU16LE(regions.data(), 0)) * clip::kStyleSize;
  const size_t firstRecord = styles + 1 + clip::kRegionHeaderSize;
  const size_t firstStaff = styles + 1 + 3 + clip::kContextSize + 532 + 1;
  struct Damage {
    const char* what;
    const std::vector<uint8_t>* data;
    size_t at;
    std::vector<uint8_t> bytes;
  };
  const Damage cases[] = {
      {"style count past the data", &regions, 0, {0xff, 0xff}},
      {"record of length 0", &regions, firstRecord + 4, {0}},
      {"record longer than the data", &regions, firstRecord + 4, {0xff}},
      {"unknown record tag", &regions, firstRecord, {'z', 'z', 'z', 'z'}},
      {"unknown block after a region", &regions, regions.size() - 1, {7}},
      {"system count 0", &systems, styles + 1, {0, 0}},
      {"staff type past the table", &systems, styles + 4 + clip::kContextSize + 2 + 8 + 3, {9}},
      {"staff block size past the data", &systems, firstStaff + 34, {0xff, 0x7f}},
      {"staff block size below its head", &systems, firstStaff + 34, {10, 0}},
      {"staff stream length 0", &systems, firstStaff + 44 + 4, {0}},
  };
  for (const Damage& c : cases) {
    std::vector<uint8_t> bad = *c.data;
    std::memcpy(bad.data() + c.at, c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(CheckScoreClip(bad)) << c.what;
  }
}

// A paste that a staff cannot take changes nothing.
TEST_F(ScoreClipTest, ARegionTooLargeForTheStaffIsRefusedWithTheStaffUnchanged)
{
  ASSERT_GT(SelectChords(0, 1, 0, 2000), 0);
  const std::vector<uint8_t> data = CopyScoreSelection(session);
  std::optional<ClipLayout> clip = CheckScoreClip(data);
  ASSERT_TRUE(clip);
  // Many copies of the region's records make more than a staff can hold.
  std::vector<uint8_t> records;
  while (records.size() < 40000)
    records.insert(records.end(), clip->regions[0].records.begin(), clip->regions[0].records.end());
  clip->regions[0].records = records;
  ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 1, 1, 0, false));
  const uint8_t* block = CursorBlock(b.Score(), 0, kLevelStaff);
  const std::vector<uint8_t> before(block, block + ConstStaffHeadView(block).Size());
  EXPECT_EQ(PasteClipRegions(session, *clip, 350, true, {}), -1);
  block = CursorBlock(b.Score(), 0, kLevelStaff);
  EXPECT_EQ(std::vector<uint8_t>(block, block + ConstStaffHeadView(block).Size()), before);
}

}  // namespace
