// Chords built with the engine's own operations (object insertion, raw
// records at a position, voices, head sides, group numbering) must come out
// byte for byte as the score builder's hand-made records, and the walkers and
// measures must find their parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/chord_walkers.h"
#include "score/multi_part_kinds.h"
#include "score/object_kinds.h"
#include "score/objects/object_fixture.h"

namespace {

using kvtest::ObjectFixture;
using namespace chord;

struct StemSpec {
  Rect16 rect;
  uint8_t value;
  uint8_t dots;
  uint8_t flags;  // direction and beam bits
  uint8_t voice;
  std::vector<uint8_t> steps;
  int tieStartAfter = -1;  // head index followed by a "tieb"
  int tieEndAfter = -1;    // head index followed by a "tie-"
  bool beamHead = false, beamCont = false, tupletHead = false, tupletCont = false;
};
struct ChordSpec {
  Rect16 rect;
  std::vector<StemSpec> stems;
};

const Rect16 kTieStart{110, 20, 160, 30};
const Rect16 kTieEnd{150, 20, 200, 30};
constexpr uint8_t kTieGroupId = 7;

std::vector<ChordSpec> Chords()
{
  return {
      {{96, 0, 124, 40},
       {{{100, 0, 108, 30}, 5, 1, kStemUp | kStemBeamed, 0, {131, 130}, 1, -1, true, false, true, false}}},
      {{196, 0, 224, 40},
       {{{200, 10, 208, 40}, 5, 0, kStemDown | kStemBeamed, 1, {126}, -1, 0, false, true, false, true},
        {{200, 0, 208, 20}, 4, 0, kStemUp | kStemNotBeamed, 0x41, {}}}},
      {{296, 0, 324, 40},
       {{{300, 0, 308, 40}, 3, 0, kStemUp | kStemNotBeamed, 0, {136}},
        {{300, 0, 308, 40}, 3, 0, kStemUp | kStemNotBeamed, 1, {132}},
        {{300, 0, 308, 40}, 3, 0, kStemUp | kStemNotBeamed, 2, {128}}}},
      {{396, 0, 424, 40},
       {{{400, 0, 408, 40}, 2, 0, kStemDown | kStemNotBeamed, 0, {135}},
        {{400, 0, 408, 40}, 2, 0, kStemDown | kStemNotBeamed, 1, {133}},
        {{400, 0, 408, 40}, 2, 0, kStemDown | kStemNotBeamed, 2, {131}},
        {{400, 0, 408, 40}, 2, 0, kStemDown | kStemNotBeamed, 3, {129}}}},
  };
}

class ChordBuildTest : public ObjectFixture {
 protected:
  // Opens a record of the kind at the row's stream offset and returns it.
  uint8_t* Raw(int row, int& offset, int kind)
  {
    EXPECT_EQ(SeekObjectOffset(Score(), row, offset), offset);
    uint8_t* r = CreateRawObject(Score(), row, ObjectTagTable[kind].defaultLength, kind);
    EXPECT_NE(r, nullptr);
    offset += ObjectTagTable[kind].defaultLength;
    return r;
  }

  // The engine's way: insertion by x, raw records at the chord's end, voices
  // counted in the staff head, head sides from the stem, beam and tuplet
  // numbering from the context's counter.
  void BuildWithEngine(int row)
  {
    int beamHead = -1, tupletHead = -1;
    for (const ChordSpec& c : Chords()) {
      CVrteObj chordObj(session.get(), row, -1);
      RECT page{kStaffLeft + c.rect.left, kStaffTop[row] + c.rect.top, kStaffLeft + c.rect.right,
                kStaffTop[row] + c.rect.bottom};
      const int chordOffset = chordObj.InsertAt(page, chord::kVrteTag, kChordLength);
      ASSERT_GE(chordOffset, 0);
      chordObj.GetData()[kChordStemCount] = static_cast<uint8_t>(c.stems.size());
      int end = chordOffset + kChordLength;
      for (const StemSpec& s : c.stems) {
        uint8_t* stem = Raw(row, end, kKindStem);
        s.rect.Store(stem + kRectOffset);
        stem[kStemNoteValue] = s.value;
        stem[kStemDots] = s.dots;
        stem[kStemFlags] = static_cast<uint8_t>(s.flags | s.steps.size() << 4);
        AssignRecordVoice(CursorBlock(Score(), row, kLevelStaff), stem, s.voice);
        if (s.beamHead) {
          uint8_t* beam = Raw(row, end, kKindBeam);
          Rect16 r = s.rect;
          r.right = static_cast<int16_t>(r.right + 50);
          r.bottom = static_cast<int16_t>(r.top + (s.rect.bottom - s.rect.top) / 4);
          r.Store(beam + kRectOffset);
          beam[kGroupHeadCount] = 2;
          beam[kBeamClass] = 3;
          beamHead = end - kBeamLength;
        }
        if (s.beamCont)
          Raw(row, end, kKindBeamCont)[kGroupContCount] = 2;
        if (s.tupletHead) {
          uint8_t* tuplet = Raw(row, end, kKindTupl);
          Rect16{100, 0, 200, 10}.Store(tuplet + kRectOffset);
          tuplet[kGroupHeadCount] = 2;
          tuplet[kTupletActual] = 3;
          tuplet[kTupletNormal] = 2;
          tupletHead = end - kTupletLength;
        }
        if (s.tupletCont) {
          uint8_t* cont = Raw(row, end, kKindTuplCont);
          cont[kGroupContCount] = 2;
          cont[kTupletContActual] = 3;
          cont[kTupletContNormal] = 2;
        }
        for (size_t i = 0; i < s.steps.size(); ++i) {
          uint8_t* note = Raw(row, end, kKindNote);
          note[kNoteStep] = s.steps[i];
          note[kNoteVelocity] = note[kNoteStoredVelocity] = kDefaultVelocity;
          bool tieStart = static_cast<int>(i) == s.tieStartAfter;
          bool tieEnd = static_cast<int>(i) == s.tieEndAfter;
          note[kNoteTies] = static_cast<uint8_t>((tieStart ? 0x10 : 0) | (tieEnd ? 0x01 : 0));
          if (tieStart || tieEnd) {
            uint8_t* tie = Raw(row, end, tieStart ? kKindTieb : kKindTieEnd);
            (tieStart ? kTieStart : kTieEnd).Store(tie + kRectOffset);
            kv::StoreU16LE(tie, chord::kTieId, kTieGroupId);
          }
        }
      }
      ObjectPositionView pos = CursorOf(Score(), row).Position(CursorOf(Score(), row).Index(kLevelStaff));
      pos.SetObject(chordOffset);
      StaffHeadView head(kv::BlockTable::Global().Data(CursorOf(Score(), row).Block(kLevelStaff)));
      for (size_t stem : StemOffsets({head.Stream(), size_t(head.Last())}, size_t(chordOffset))) {
        pos.SetStem(int(stem));
        SetStemDirectionFlags(Score(), row);
      }
    }
    ASSERT_EQ(CBeamGroup(session.get(), row, beamHead, kBeamTag).Renumber(), 2);
    ASSERT_EQ(CBeamGroup(session.get(), row, tupletHead, kTupletTag).Renumber(), 2);
  }
};

// The builder's picture, every byte written by hand.
void BuildByHand(kvtest::ScoreBuilder& b)
{
  int at = 18;
  auto add = [&](const char* tag, int length, Rect16 rect, std::initializer_list<std::pair<int, int>> bytes) {
    b.Record(tag, length, 0);
    // The block may have grown and moved.
    uint8_t* r = StaffHeadView(kv::BlockTable::Global().Data(b.LastStaff())).Stream() + at;
    std::memset(r + 5, 0, static_cast<size_t>(length - 5));
    if (tag[3] != '~')
      rect.Store(r + 8);
    for (auto [offset, value] : bytes) r[offset] = static_cast<uint8_t>(value);
    at += length;
  };
  const Rect16 none{};
  // Chord A: up stem, two heads a second apart with a dot, beam and tuplet heads, tie start.
  add("vrte", 24, {96, 0, 124, 40}, {{16, 1}});
  add("stem", 28, {100, 0, 108, 30}, {{16, 5}, {17, 1}, {18, 0x2A}, {19, 0}});
  add("beam", 24, {100, 0, 158, 7}, {{16, 1}, {18, 2}, {19, 3}});
  add("tupl", 30, {100, 0, 200, 10}, {{16, 2}, {18, 2}, {24, 3}, {25, 2}});
  add("not~", 18, none, {{9, 131}, {10, 0x86}, {14, 85}, {15, 85}});
  add("not~", 18, none, {{9, 130}, {10, 0x42}, {11, 0x10}, {14, 85}, {15, 85}});
  add("tieb", 40, kTieStart, {{16, kTieGroupId}});
  // Chord B: a beamed down stem ending the beam, tuplet and tie; an up rest in voice 1 (set explicitly).
  add("vrte", 24, {196, 0, 224, 40}, {{16, 2}});
  add("stem", 28, {200, 10, 208, 40}, {{16, 5}, {18, 0x16}, {19, 1}});
  add("bea~", 12, none, {{8, 1}, {10, 2}, {11, 1}});
  add("tup~", 16, none, {{8, 2}, {10, 2}, {11, 1}, {12, 3}, {13, 2}});
  add("not~", 18, none, {{9, 126}, {10, 0x80}, {11, 0x01}, {14, 85}, {15, 85}});
  add("tie-", 40, kTieEnd, {{16, kTieGroupId}});
  add("stem", 28, {200, 0, 208, 20}, {{16, 4}, {18, 0x09}, {19, 0x41}});
  // Chord C: three up stems of one head each, voices 0 to 2.
  add("vrte", 24, {296, 0, 324, 40}, {{16, 3}});
  for (int v = 0; v < 3; ++v) {
    add("stem", 28, {300, 0, 308, 40}, {{16, 3}, {18, 0x19}, {19, v}});
    add("not~", 18, none, {{9, 136 - 4 * v}, {10, 0x40}, {14, 85}, {15, 85}});
  }
  // Chord D: four down whole notes, voices 0 to 3.
  add("vrte", 24, {396, 0, 424, 40}, {{16, 4}});
  for (int v = 0; v < 4; ++v) {
    add("stem", 28, {400, 0, 408, 40}, {{16, 2}, {18, 0x15}, {19, v}});
    add("not~", 18, none, {{9, 135 - 2 * v}, {10, 0x80}, {14, 85}, {15, 85}});
  }
}

TEST_F(ChordBuildTest, EngineBuiltChordsMatchHandMadeRecordsByteForByte)
{
  BuildWithEngine(1);
  BuildByHand(builder);
  StaffHeadView made(Staff(1));
  StaffHeadView hand(Staff(0));
  // Voice counters: by hand, the number of stems in each voice.
  const int16_t counters[4] = {3, 4, 2, 1};
  for (int v = 0; v < 4; ++v) {
    hand.SetVoiceStems(v, counters[v]);
    EXPECT_EQ(made.VoiceStems(v), counters[v]) << "voice " << v;
  }
  ASSERT_EQ(made.Used(), hand.Used());
  ASSERT_EQ(made.Last(), hand.Last());
  std::vector<uint8_t> madeStream(made.Stream(), made.Stream() + made.Used());
  std::vector<uint8_t> handStream(hand.Stream(), hand.Stream() + hand.Used());
  auto differ = std::mismatch(madeStream.begin(), madeStream.end(), handStream.begin());
  EXPECT_EQ(differ.first, madeStream.end())
      << "first difference at stream offset " << (differ.first - madeStream.begin()) << "\n"
      << kvtest::DumpStaffStream(Staff(1)) << "\n"
      << kvtest::DumpStaffStream(Staff(0));
}

TEST_F(ChordBuildTest, WalkersAndMeasuresFindEveryPart)
{
  BuildByHand(builder);
  StaffHeadView head(Staff(0));
  std::span<const uint8_t> stream(head.Stream(), static_cast<size_t>(head.Last()));
  ObjectPositionView pos = CursorOf(Score(), 0).Position(CursorOf(Score(), 0).Index(kLevelStaff));

  const int chordLengths[4] = {24 + 28 + 24 + 30 + 18 + 18 + 40, 24 + 28 + 12 + 16 + 18 + 40 + 28,
                               24 + 3 * (28 + 18), 24 + 4 * (28 + 18)};
  const int heads[4] = {2, 1, 3, 4};
  int offset = 18;
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    ASSERT_EQ(SkipChord(stream, static_cast<size_t>(offset)), chordLengths[c]);
    pos.SetObject(offset);
    int stems = 0, notes = 0;
    for (size_t stem : StemOffsets(stream, size_t(offset))) {
      ++stems;
      notes += int(NoteOffsets(stream, stem).size());
    }
    EXPECT_EQ(stems, Record(0, offset)[kChordStemCount]);
    CVrteObj chordObj(session.get(), 0, offset);
    int iterated = 0;
    for (uint8_t* stem = chordObj.FirstStem(); stem; stem = chordObj.NextStem()) ++iterated;
    EXPECT_EQ(iterated, stems);
    EXPECT_EQ(notes, heads[c]);
    offset += chordLengths[c];
  }
  EXPECT_EQ(offset, head.Last());

  // The beam record hanging on chord A's stem.
  EXPECT_EQ(FindStemBeamRecord(stream, 18 + 24), 18 + 24 + 28);
  // Stem under a page point, and head extents.
  POINT16 onStemB1{int16_t(kStaffLeft + 204), int16_t(kStaffTop[0] + 30)};
  int stemB1 = 18 + chordLengths[0] + 24;
  EXPECT_EQ(FindStaffStemAtPoint(Score(), 0, onStemB1), stemB1);
  EXPECT_EQ(pos.Object(), 18 + chordLengths[0]);
  RECT extent{};
  pos.SetObject(18);
  EXPECT_EQ(GetChordHeadExtent(Score(), extent), 1);
  EXPECT_EQ(extent.left, 100);
  EXPECT_EQ(extent.right, 100 + 8 + 8);  // the displaced head on the right adds a head width
}

TEST_F(ChordBuildTest, HeadsAreFoundUnderAPointExactlyOrHalfAStepOff)
{
  BuildByHand(builder);
  ObjectPositionView pos = CursorOf(Score(), 0).Position(CursorOf(Score(), 0).Index(kLevelStaff));
  pos.SetObject(18);
  // Chord A: head 131 right of the stem, head 130 left. The up stem's line
  // stands a head's width (10 without a layout) right of its x 100. Step 131
  // lies 3 steps above the bottom line: y = 40 - 3 * 5 = 25 on a 40-high
  // staff.
  struct Case {
    int x, y;
    int expect;
  };
  const int head131 = 18 + 24 + 28 + 24 + 30;
  const int head130 = head131 + 18;
  for (Case c : {Case{115, 25, head131}, Case{105, 30, head130}, Case{115, 27, head131}, Case{105, 25, head130},
                 Case{115, 35, -1}, Case{105, 15, -1}}) {
    pos.SetObject(18);
    POINT16 p{int16_t(kStaffLeft + c.x), int16_t(kStaffTop[0] + c.y)};
    EXPECT_EQ(FindNoteAtPointInChord(0, p), c.expect) << c.x << "," << c.y;
  }
  // Chord D is found by its box; step 132 lies between heads 133 and 131,
  // both one step off: the first in stream order wins.
  struct Near {
    int y;
    int step;
  };
  for (Near n : {Near{5, 135}, Near{22, 133}, Near{35, 129}}) {
    POINT16 onD{int16_t(kStaffLeft + 412), int16_t(kStaffTop[0] + n.y)};
    int found = EditChordNearPoint(0, onD);
    ASSERT_GT(found, 0) << n.y;
    EXPECT_EQ(Record(0, found)[kNoteStep], n.step) << n.y;
  }
}

}  // namespace

namespace {

TEST_F(ChordBuildTest, StepsAcrossStavesComeFromTheStaffThatHoldsThePoint)
{
  // Row 0 is on the lower staff (page y 300..340); the staff above is at 100..140.
  struct Case {
    int y;
    int flagIn;
    int step;
    int flagOut;
  };
  for (Case c :
       {Case{330, 0x20, 130, 0}, Case{120, 0, 132, 0x20}, Case{160, 0x20, 124, 0x20}, Case{345, 0, 127, 0},
        Case{345, 0x10, 127, 0x10}, Case{280, 0, 140, 0}, Case{280, 0x10, 140, 0}}) {
    int flag = c.flagIn;
    EXPECT_EQ(StepAtPointAcrossStaves(Score(), {int16_t(kStaffLeft + 50), int16_t(c.y)}, flag), c.step)
        << c.y;
    EXPECT_EQ(flag, c.flagOut) << c.y;
  }
  EXPECT_EQ(StaffYToStep(Score(), 1, {0, 40}), 128);
  EXPECT_EQ(StaffYToStep(Score(), 1, {0, 0}), 136);
}

}  // namespace
