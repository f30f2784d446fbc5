/*
 * Rewrites staff records for commands that act on a selection: it beams runs of stems, turns
 * stems, splits two-head stems, joins neighbouring chords and copies accidentals along ties. The
 * row 0 commands share a pattern: a walk goes through the staves of the part, a gathering pass
 * turns the record stream into a list of byte offsets, the bytes are rewritten and changed chords
 * can be laid out again. An offset is good only while nothing before it is inserted or removed, so
 * edits run from the last stem back or gather anew after a change. Sorting a chord's stems works
 * at an offset from its caller, and the accidental pass does its own walk on the row it is given.
 */
#include "editor/selected_note_commands.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "editor/score_editor.h"
#include "notation/page_layout.h"
#include "notation/staff_draw_context.h"
#include "platform/core/bytes.h"
#include "score/beam_tuplet_records.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"

namespace {

// Tested in byte 5 of chord and stem records.
constexpr uint8_t kSelectedBit = 0x01;
// Tested in the first byte of the system's block, not in a record; kHeadRight has the same value
// but belongs to a head's placement byte.
constexpr uint8_t kMarkBit = 0x80;
constexpr uint8_t kFlipBit = 0x08;
// The two side bits of a head's placement byte; the commands rewrite them together and keep the
// low six bits.
constexpr uint8_t kHeadLeft = 0x40;
constexpr uint8_t kHeadRight = 0x80;
// Nibble masks of a stem's beam level byte: the high nibble counts the beams on its left side, the
// low nibble those on its right.
constexpr uint8_t kBeamLeft = 0xF0;
constexpr uint8_t kBeamRight = 0x0F;

/// Calls fn on every staff of every system of row 0's part, with whether
/// its system is marked; row 0 is put back. The sum of fn's results, -1
/// when one of them failed.
int ForEachStaffOfPart(CScoreEditor& editor, const std::function<int(bool wholeSystem)>& fn)
{
  // Without a score, or with the cursor above part level, there is nothing to walk and the result
  // is 0, not a failure.
  ScoreBuffer* score = editor.m_pScore;
  if (!score || GetCursorLevel(score, 0) < kLevelPart)
    return 0;
  ScopedCurrentScore current(editor.m_pEngine);
  SavedCursorPosition saved;
  SaveCursorPosition(score, 0, &saved);
  const int part = GetPartIndex(score, 0);
  int total = 0;
  bool failed = false;
  // The counts of pages, systems and staves are not asked for: each loop ends when the cursor
  // cannot be put at the next index.
  for (int page = 0; GoToPosition(score, 0, part, page, 0, 0, 0, false); ++page)
    for (int system = 0; GoToPosition(score, 0, part, page, system, 0, 0, false); ++system)
      for (int staff = 0; GoToPosition(score, 0, part, page, system, staff, 0, false); ++staff) {
        // Read after the cursor has moved, because the block belongs to the system the cursor
        // stands in.
        const bool whole = (CursorBlock(score, 0, kLevelSystem)[0] & kMarkBit) != 0;
        const int n = fn(whole);
        // A failing staff does not stop the walk. The staves after it are still edited and only
        // the final result turns into -1, so -1 does not mean that nothing changed.
        if (n < 0)
          failed = true;
        else
          total += n;
      }
  RestoreCursorPosition(score, 0, &saved);
  return failed ? -1 : total;
}

/// The beams a stem of its value carries: eighths 1 .. 1/256 6, else 0.
int GetStemBeamCount(const uint8_t* stem)
{
  // The value codes run on by one per extra beam: 5 gives 1 beam, 6 gives 2 and 10 gives 6.
  const int code = stem[chord::kStemNoteValue];
  return code >= 5 && code <= 10 ? code - 4 : 0;
}

// The count sits in the high nibble of the flag byte, so flags of 0x28 mean two heads; 0 marks a
// rest.
int HeadCount(const uint8_t* stem)
{
  return stem[chord::kStemFlags] >> 4;
}

/// The chord and stem offsets of the row's staff, with whether each stem
/// takes part (it, its chord or its system selected).
struct StemPlace {
  int chord;
  int stem;
  bool takesPart;
  bool grace = false;  // of a grace chord
};

// Reads the stream once and remembers the last chord record, which a following stem takes as its
// own until a record that is no part of a chord ends the group. Stems come out in stream order,
// which the callers rely on when they merge them with barlines or walk them backwards. A stem
// whose length byte is below kStemLength is left out, so callers can read the fixed fields without
// a check. Barline offsets are collected only when a list is passed.
std::vector<StemPlace> StemsOf(const StaffRecords& records, bool whole, std::vector<int>* barlines = nullptr)
{
  std::vector<StemPlace> stems;
  int chord = -1;
  bool chordSelected = false;
  bool grace = false;
  for (int off = 0; records && off >= 0; off = records.Next(off)) {
    const uint8_t* r = records.At(off);
    const int kind = records.KindAt(off);
    if (kind == kKindVrte || kind == kKindGrcn) {
      chord = off;
      chordSelected = (r[5] & kSelectedBit) != 0;
      grace = kind == kKindGrcn;
    } else if (kind == kKindStem && r[4] >= chord::kStemLength) {
      stems.push_back({chord, off, whole || chordSelected || (r[5] & kSelectedBit), grace});
    } else if ((kind == kKindBarl || kind == kKindSend) && barlines) {
      barlines->push_back(off);
    } else if (kind != kKindNote && !chord::IsChordPartTag(kv::LoadU32LE(r, 0))) {
      chord = -1;
    }
  }
  return stems;
}

/// The beam record ("beam" or "bea~") a stem carries before the next stem,
/// past a tuplet record that may come first; -1 for none.
int BeamAfter(const StaffRecords& records, int stem)
{
  for (int off = records.Next(stem); off >= 0; off = records.Next(off)) {
    const int kind = records.KindAt(off);
    if (kind == kKindBeam || kind == kKindBeamCont)
      return off;
    if (kind < 0 || kind == kKindStem || kind == kKindVrte || kind == kKindGrcn ||
        !chord::IsChordPartTag(kv::LoadU32LE(records.At(off), 0)))
      return -1;
  }
  return -1;
}

// Lays out each chord once although the list has an entry per stem. Only neighbouring duplicates
// are dropped, so the list must keep the entries of one chord together, as stream order does.
// Entries of -1, stems without a chord, are passed over.
int RelayoutChords(CScoreEditor& editor, const std::vector<int>& chords, int mode)
{
  int laid = 0;
  int last = -1;
  for (int chord : chords) {
    if (chord < 0 || chord == last)
      continue;
    last = chord;
    if (editor.LayoutNoteGroup(chord, mode) >= 0)
      ++laid;
  }
  return laid;
}

/// The slurs over the chords are shaped over them again, on their sides.
void ReshapeSlursOver(CScoreEditor& editor, const std::vector<int>& chords)
{
  // The offsets in the list must be those of the stream as it stands now, since the row's bytes
  // are read afresh here.
  if (chords.empty())
    return;
  CStaffDrawContext ctx;
  ctx.Init(editor, 0, nullptr);
  LayoutStaffCurves(StaffRecords::OfRow(editor.m_pScore, 0).Bytes(), ctx, chords, false);
}

}  // namespace

// Works in three passes over a staff: collect the runs, write one beam record per member, then lay
// out. Take an eighth, an eighth, a rest, an eighth, a quarter and an eighth, all selected in one
// measure: the first three eighths make one run across the rest, the quarter closes it, and the
// last eighth stays alone and is dropped, so the result is 1.
int BeamSelectedNotes(CScoreEditor& editor)
{
  return ForEachStaffOfPart(editor, [&](bool whole) {
    ScoreBuffer* score = editor.m_pScore;
    int groups = 0;
    // Runs are found first, then written from the last so that earlier
    // offsets stay good.
    StaffRecords records = StaffRecords::OfRow(score, 0);
    std::vector<int> barlines;
    const std::vector<StemPlace> stems = StemsOf(records, whole, &barlines);
    // Grace and normal notes beam apart: each has its open run. A barline
    // closes both, a stem that does not join closes its own, and a normal
    // stem closes the grace run too.
    std::vector<std::vector<StemPlace>> runs;
    // Index 0 is the run of normal stems, index 1 that of grace stems.
    std::array<std::vector<StemPlace>, 2> open;
    // A run of a single stem is thrown away here, so a run that gets as far as writing has both a
    // first and a last member.
    const auto close = [&](size_t which) {
      if (open[which].size() > 1)
        runs.push_back(open[which]);
      open[which].clear();
    };
    size_t bar = 0;
    for (const StemPlace& s : stems) {
      // Stems and barlines are both in stream order, so one index moving forward is enough to find
      // the barlines passed since the previous stem.
      while (bar < barlines.size() && barlines[bar] < s.stem) {
        ++bar;
        close(0);
        close(1);
      }
      const uint8_t* stem = records.At(s.stem);
      if (HeadCount(stem) == 0)
        continue;  // a rest neither joins nor breaks a run
      const size_t which = s.grace ? 1 : 0;
      if (s.takesPart && GetStemBeamCount(stem) > 0)
        open[which].push_back(s);
      else
        close(which);
      // The reverse does not hold: a grace stem leaves the normal run open, so a normal beam can
      // span grace notes and the two runs can interleave in the stream.
      if (!s.grace)
        close(1);
    }
    close(0);
    close(1);
    // Every stem is written from the last one back, so that the offsets
    // before each insertion stay good, whichever run it belongs to.
    struct Member {
      int stem;
      uint16_t id;
      int count;
      int index;
    };
    std::vector<Member> members;
    for (const std::vector<StemPlace>& run : runs) {
      // One id is drawn per run and shared by its members; the records store it in 16 bits.
      const uint16_t id = uint16_t(NextObjectGroupId(&editor));
      for (size_t i = 0; i < run.size(); ++i) members.push_back({run[i].stem, id, int(run.size()), int(i)});
    }
    // Sorting by stem rather than by run matters when runs interleave. With normal stems at 100
    // and 300 and grace stems at 180 and 220, the order is 300, 220, 180, 100, and no insertion
    // moves a stem still to be written.
    std::sort(members.begin(), members.end(),
              [](const Member& a, const Member& b) { return a.stem > b.stem; });
    groups = int(runs.size());
    std::vector<int> chords;
    for (const Member& member : members) {
      const int offset = member.stem;
      const int i = member.index;
      const int count = member.count;
      const uint16_t id = member.id;
      records = StaffRecords::OfRow(score, 0);
      const int kind = i == 0 ? kKindBeam : kKindBeamCont;
      const int length = i == 0 ? chord::kBeamLength : chord::kBeamContLength;
      // A beam record of the kind and size the stem keeps is written over
      // where it stands; any other gives way to a new one.
      int place = BeamAfter(records, offset);
      if (place >= 0 && (records.KindAt(place) != kind || records.At(place)[4] != length)) {
        // The record to remove stands after the stem, so the stem's own offset survives the
        // removal and the insertion below.
        if (!RemoveBeamOrTupletRecord(score, 0, offset, place))
          return -1;
        place = -1;
      }
      if (place < 0) {
        place = InsertBeamOrTupletRecord(score, 0, offset, kind, id, count, i, 0);
        if (place < 0)
          return -1;
      }
      records = StaffRecords::OfRow(score, 0);
      // The outer members have beams on their inner side only. Three sixteenths, with n = 2, get
      // the level bytes 0x02, 0x22 and 0x20.
      const uint8_t sides = i == 0 ? kBeamRight : i == count - 1 ? kBeamLeft : (kBeamLeft | kBeamRight);
      // Taken from the view fetched just above, because the removal or insertion changed the
      // stream the earlier view was made for.
      uint8_t* stem = records.At(offset);
      const int n = GetStemBeamCount(stem);
      stem[chord::kStemBeamLevels] =
          uint8_t(((sides & kBeamLeft) ? n << 4 : 0) | ((sides & kBeamRight) ? n : 0));
      stem[chord::kStemFlags] =
          uint8_t((stem[chord::kStemFlags] | chord::kStemBeamed) & ~chord::kStemNotBeamed);
      Rect16 rect = ConstRecordHeadView(stem).Rect();
      std::vector<uint8_t> beam(size_t(length), 0);
      std::memcpy(beam.data(), i == 0 ? "beam" : "bea~", 4);
      beam[4] = uint8_t(length);
      // The first record carries a box: the stem's box widened by 50 to the right and cut to the
      // quarter at the stem's free end. With top 100 and bottom 180, a stem up keeps 100 to 120
      // and any other keeps 160 to 180. The class comes from the first stem alone, 2 for an eighth
      // and 3 for a sixteenth.
      if (i == 0) {
        rect.right = int16_t(rect.right + 50);
        if (stem[chord::kStemFlags] & chord::kStemUp)
          rect.bottom = int16_t(rect.top + ((rect.bottom - rect.top) >> 2));
        else
          rect.top = int16_t(rect.bottom - ((rect.bottom - rect.top) >> 2));
        rect.Store(beam.data() + 8);
        kv::StoreU16LE(beam.data(), chord::kGroupHeadId, id);
        beam[chord::kGroupHeadCount] = uint8_t(count);
        beam[chord::kBeamClass] = uint8_t(n + 1);
      } else {
        kv::StoreU16LE(beam.data(), chord::kGroupContId, id);
        beam[chord::kGroupContCount] = uint8_t(count);
        beam[chord::kGroupContIndex] = uint8_t(i);
      }
      // The whole record is replaced, so bytes not set above become 0, including the flags in byte
      // 5 of a record that was kept. The copy needs the record at place to be exactly length bytes
      // long, which the test above ensures for a kept one.
      std::memcpy(records.At(place), beam.data(), beam.size());
    }
    // Layout after all records are in place: the chords' offsets are
    // found again.
    if (groups > 0) {
      // Every taking-part stem is gathered here, not just the beamed ones, so selected chords
      // outside any run are laid out too.
      records = StaffRecords::OfRow(score, 0);
      for (const StemPlace& s : StemsOf(records, whole))
        if (s.takesPart)
          chords.push_back(s.chord);
      RelayoutChords(editor, chords, 1);
      ReshapeSlursOver(editor, chords);
    }
    return groups;
  });
}

// Changes bytes in place and inserts nothing, so the offsets gathered at the start serve the whole
// command. The beam layouts use them after the chord layouts have run, so a chord layout must not
// move records.
int FlipStems(CScoreEditor& editor)
{
  return ForEachStaffOfPart(editor, [&](bool whole) {
    ScoreBuffer* score = editor.m_pScore;
    StaffRecords records = StaffRecords::OfRow(score, 0);
    struct Flipped {
      int stem;
      uint8_t flipByte;  // byte 27 before the flip
      bool beamed;
    };
    std::vector<Flipped> flipped;
    std::vector<int> chords;
    std::vector<std::pair<int, int>> beamLayouts;  // stem, mode
    for (const StemPlace& s : StemsOf(records, whole)) {
      uint8_t* stem = records.At(s.stem);
      if (!s.takesPart)
        continue;
      const bool beamed = (stem[chord::kStemFlags] & chord::kStemBeamed) != 0;
      // A rest has no stem to turn and is not counted; an unbeamed one only loses its flip bit.
      if (HeadCount(stem) == 0) {
        if (!beamed)
          stem[chord::kStemFlipByte] &= uint8_t(~kFlipBit);
        continue;
      }
      const uint8_t before = stem[chord::kStemFlipByte];
      uint8_t& flags = stem[chord::kStemFlags];
      const bool up = (flags & chord::kStemUp) != 0;
      // A stem with neither direction bit set counts as not up and is turned up.
      flags = uint8_t(up ? (flags & ~chord::kStemUp) | chord::kStemDown : (flags & ~chord::kStemDown) | chord::kStemUp);
      flipped.push_back({s.stem, before, beamed});
      if (!beamed)
        stem[chord::kStemFlipByte] &= uint8_t(~kFlipBit);
      // The flip bit is toggled from its value before the flip only when the beam record names at
      // least two members. Such a stem also asks for a beam layout, with mode 2 if it pointed up
      // before and 3 if not; a group with several flipped stems is therefore laid out once for
      // each of them.
      if (const int beam = BeamAfter(records, s.stem); beam >= 0) {
        const uint8_t* b = records.At(beam);
        const int members = records.KindAt(beam) == kKindBeam ? b[chord::kGroupHeadCount] : b[chord::kGroupContCount];
        if (members < 2) {
          stem[chord::kStemFlipByte] &= uint8_t(~kFlipBit);
        } else {
          stem[chord::kStemFlipByte] = uint8_t(before ^ kFlipBit);
          beamLayouts.push_back({s.stem, up ? 2 : 3});
        }
      }
      // The heads go to the other side of the stem.
      for (size_t note : chord::NoteOffsets(records.Bytes(), size_t(s.stem))) {
        uint8_t& side = records.At(int(note))[chord::kNotePlacement];
        // Left becomes right and right becomes left, so 0x85 turns into 0x45; a head with no side
        // set stays that way. The low six bits are kept.
        side = uint8_t((side & 0x3F) | ((side & kHeadRight) ? kHeadLeft : (side & kHeadLeft) ? kHeadRight : 0));
      }
      chords.push_back(s.chord);
    }
    // When several stems are flipped, the unbeamed ones end with the flip bit cleared. A lone
    // unbeamed stem has it toggled instead, from the byte saved before the loop cleared it: 0x00
    // becomes 0x08, and a second flip brings back 0x00.
    if (flipped.size() == 1 && !flipped[0].beamed)
      records.At(flipped[0].stem)[chord::kStemFlipByte] = uint8_t(flipped[0].flipByte ^ kFlipBit);
    RelayoutChords(editor, chords, 0);
    for (const auto& [stem, mode] : beamLayouts) editor.LayoutBeamGroup(stem, mode);
    ReshapeSlursOver(editor, chords);
    return int(flipped.size());
  });
}

// Leaves the first head with the old stem and opens a new stem record in front of the second head,
// which thereby becomes the new stem's head. No head record is moved or copied.
int SplitVoices(CScoreEditor& editor)
{
  return ForEachStaffOfPart(editor, [&](bool whole) {
    ScoreBuffer* score = editor.m_pScore;
    StaffRecords records = StaffRecords::OfRow(score, 0);
    std::vector<StemPlace> stems = StemsOf(records, whole);
    int split = 0;
    std::vector<int> chords;
    // From the last stem back: each new stem moves only what follows it.
    for (auto s = stems.rbegin(); s != stems.rend(); ++s) {
      records = StaffRecords::OfRow(score, 0);
      uint8_t* stem = records.At(s->stem);
      if (!s->takesPart || HeadCount(stem) != 2 || s->chord < 0)
        continue;
      // The count in the flags and the heads found in the stream must agree; if they do not, the
      // staff is given up before this stem is touched.
      const std::vector<size_t> notes = chord::NoteOffsets(records.Bytes(), size_t(s->stem));
      if (notes.size() != 2)
        return -1;
      uint8_t& first = records.At(int(notes[0]))[chord::kNotePlacement];
      first = uint8_t((first & 0x3F) | kHeadLeft);
      uint8_t& second = records.At(int(notes[1]))[chord::kNotePlacement];
      second = uint8_t((second & 0x3F) | kHeadRight);
      // The new stem (and a copy of the beam record) opens before the
      // second head.
      std::vector<uint8_t> inserted(stem, stem + chord::kStemLength);
      const uint8_t oldFlags = stem[chord::kStemFlags];
      inserted[chord::kStemFlags] = uint8_t((oldFlags & 3) | 0x14);
      inserted[chord::kStemVoice] &= uint8_t(~0x40);
      // The new stem itself is not selected; it is found through its chord, which is marked as
      // selected further down.
      inserted[5] &= uint8_t(~kSelectedBit);
      // The copied beam record keeps its group id and index, so both stems name the same group.
      // Tuplet records in between are skipped and not copied.
      if (stem[chord::kStemBeamLevels] != 0) {
        int beam = records.Next(s->stem);
        while (beam >= 0 && records.KindAt(beam) == kKindTupl) beam = records.Next(beam);
        if (beam >= 0 && (records.KindAt(beam) == kKindBeam || records.KindAt(beam) == kKindBeamCont)) {
          const uint8_t* b = records.At(beam);
          inserted.insert(inserted.end(), b, b + b[4]);
        }
      }
      stem[chord::kStemFlags] = uint8_t((oldFlags & 3) | 0x18);
      stem[chord::kStemVoice] &= uint8_t(~0x40);
      // The bytes open at the cursor's object, so the cursor must stand on the second head before
      // the allocation.
      if (SeekObjectOffset(score, 0, int(notes[1])) < 0)
        return -1;
      uint8_t* at = AllocStaffBytes(score, 0, int(inserted.size()));
      if (!at)
        return -1;
      std::memcpy(at, inserted.data(), inserted.size());
      records = StaffRecords::OfRow(score, 0);
      // This offset held the second head until now; after the insertion it is where the new stem
      // starts, and the head stands behind it.
      chord::AssignRecordVoice(records.Block(), records.At(int(notes[1])), records.At(int(notes[1]))[chord::kStemVoice]);
      uint8_t* chordRecord = records.At(s->chord);
      chordRecord[chord::kChordStemCount] = uint8_t(chordRecord[chord::kChordStemCount] + 1);
      // The selected bit also serves as the mark by which the layout pass finds this chord again
      // once offsets have moved.
      chordRecord[5] |= kSelectedBit;
      chords.push_back(s->chord);
      ++split;
    }
    // Offsets before the last insertion are unchanged; later chords moved.
    if (split > 0) {
      records = StaffRecords::OfRow(score, 0);
      // Chords are picked by their selected bit alone, so one that was selected but not split is
      // laid out as well.
      std::vector<int> laid;
      for (const StemPlace& s : StemsOf(records, whole))
        if (s.chord >= 0 && (records.At(s.chord)[5] & kSelectedBit))
          laid.push_back(s.chord);
      RelayoutChords(editor, laid, 1);
      ReshapeSlursOver(editor, laid);
    }
    return split;
  });
}

namespace {

/// A chord group of a staff as Vertical Alignment sees it.
struct ChordBlock {
  int offset = -1;
  int end = -1;  // the offset after its group
  bool grace = false;
  bool selected = false;  // the chord record, or its whole system
  bool hasStems = false;  // taking-part stems
  Rect16 stems;           // their union
  int narrowest = 0;      // the narrowest of them
};

// Lists every chord group of the staff, selected or not, because joining looks only at direct
// neighbours and a chord in between has to count as one.
std::vector<ChordBlock> ChordBlocksOf(const StaffRecords& records, bool whole)
{
  std::vector<ChordBlock> blocks;
  const std::span<const uint8_t> stream = records.Bytes();
  for (int off = 0; records && off >= 0; off = records.Next(off)) {
    const int kind = records.KindAt(off);
    if (kind != kKindVrte && kind != kKindGrcn)
      continue;
    ChordBlock block;
    block.offset = off;
    // Taking at least the chord record's own length keeps the end behind the record even when the
    // skip gives less.
    block.end = off + std::max(chord::SkipChord(stream, size_t(off)), int(records.At(off)[4]));
    block.grace = kind == kKindGrcn;
    block.selected = whole || (records.At(off)[5] & kSelectedBit);
    for (size_t stem : chord::StemOffsets(stream, size_t(off))) {
      const uint8_t* s = records.At(int(stem));
      if (!whole && !(s[5] & kSelectedBit) && !block.selected)
        continue;
      const Rect16 r = ConstRecordHeadView(s).Rect();
      const int width = r.right - r.left;
      if (!block.hasStems) {
        block.stems = r;
        block.narrowest = width;
      } else {
        block.stems = {std::min(block.stems.left, r.left), std::min(block.stems.top, r.top),
                       std::max(block.stems.right, r.right), std::max(block.stems.bottom, r.bottom)};
        block.narrowest = std::min(block.narrowest, width);
      }
      block.hasStems = true;
    }
    blocks.push_back(block);
  }
  return blocks;
}

/// Whether the later chord joins the earlier one: the same kind, both
/// selected, their stems overlapping within u = 2w + w/4 of the narrower.
bool Joins(const ChordBlock& before, const ChordBlock& after)
{
  // A selected stem is not enough: the chord record's own bit or a marked system is needed on both
  // sides.
  if (before.grace != after.grace || !before.selected || !after.selected || !before.hasStems || !after.hasStems)
    return false;
  // With a narrower width of 12, u is 24 + 3 = 27. If the earlier stems span 100 to 112, the later
  // ones must start left of 139 and end right of 73. Heights play no part.
  const int w = std::min(before.narrowest, after.narrowest);
  const int u = 2 * w + (w >> 2);
  return before.stems.left - u < after.stems.right && after.stems.left < before.stems.right + u;
}

}  // namespace

// Sorts by copying out each stem with everything that hangs on it and writing the pieces back over
// the same range, so the group keeps its length and no offset outside it changes. Nothing is
// written until the pieces are known to fill the range without a gap.
bool SortChordStems(CScoreEditor& editor, int chordOffset)
{
  const StaffRecords records = StaffRecords::OfRow(editor.m_pScore, 0);
  const std::span<uint8_t> stream = records.Bytes();
  const int end = chordOffset + chord::SkipChord(stream, size_t(chordOffset));
  std::vector<std::pair<int, std::vector<uint8_t>>> stems;
  int at = chordOffset + chord::kChordLength;
  for (size_t stem : chord::StemOffsets(stream, size_t(chordOffset))) {
    // Each stem must begin where the previous one ended; otherwise bytes between them would be
    // lost in the rewrite.
    const int length = chord::SkipStem(stream, stem);
    if (int(stem) != at || length <= 0)
      return false;
    const Rect16 r = ConstRecordHeadView(records.At(int(stem))).Rect();
    // The key is the rounded middle of the stem's box: top 100 and bottom 141 give 121. Stems with
    // equal middles keep their order.
    stems.push_back({(r.top + r.bottom + 1) / 2, {stream.begin() + at, stream.begin() + at + length}});
    at += length;
  }
  if (at != end)
    return false;
  std::stable_sort(stems.begin(), stems.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  at = chordOffset + chord::kChordLength;
  for (const auto& stem : stems) {
    std::copy(stem.second.begin(), stem.second.end(), stream.begin() + at);
    at += int(stem.second.size());
  }
  return true;
}

// Each turn joins one pair of neighbouring chords and starts over. A join removes one chord
// record, so the loop comes to an end.
int AlignStems(CScoreEditor& editor, bool layoutJoined)
{
  return ForEachStaffOfPart(editor, [&](bool whole) {
    ScoreBuffer* score = editor.m_pScore;
    int joined = 0;
    // One join at a time; the blocks are read again after each, so that the
    // chord that took a join (still selected) takes a third one as well.
    for (;;) {
      const StaffRecords records = StaffRecords::OfRow(score, 0);
      const std::vector<ChordBlock> blocks = ChordBlocksOf(records, whole);
      size_t after = 1;
      while (after < blocks.size() && !Joins(blocks[after - 1], blocks[after])) ++after;
      if (after >= blocks.size())
        break;
      const ChordBlock& a = blocks[after - 1];
      const ChordBlock& b = blocks[after];
      // The segment from a's chord to the end of b's group is written anew:
      // the records between the groups, a's group, b's stems.
      const uint8_t* base = records.At(a.offset);
      // These are copies because the source bytes are deleted before the new segment is written.
      std::vector<uint8_t> group(base, base + (a.end - a.offset));
      std::vector<uint8_t> segment(records.At(a.end), records.At(a.end) + (b.offset - a.end));
      const uint8_t* second = records.At(b.offset);
      const int secondLength = second[4];
      const Rect16 union16 = [&] {
        const Rect16 x = ConstRecordHeadView(base).Rect(), y = ConstRecordHeadView(second).Rect();
        return Rect16{std::min(x.left, y.left), std::min(x.top, y.top), std::max(x.right, y.right),
                      std::max(x.bottom, y.bottom)};
      }();
      group[chord::kChordStemCount] = uint8_t(group[chord::kChordStemCount] + second[chord::kChordStemCount]);
      RecordHeadView(group.data()).SetRect(union16);
      segment.insert(segment.end(), group.begin(), group.end());
      // The later chord's own record is dropped and only what follows it is kept. With a at 100 to
      // 160, b at 172 to 230 and a 16-byte record for b, the segment is 12 + 60 + 42 = 114 bytes
      // in place of 130.
      segment.insert(segment.end(), second + secondLength, second + (b.end - b.offset));
      const int oldLength = b.end - a.offset;
      if (SeekObjectOffset(score, 0, a.offset) < 0 || !DeleteBytesAtObject(score, 0, oldLength))
        return -1;
      if (SeekObjectOffset(score, 0, a.offset) < 0)
        return -1;
      uint8_t* at = AllocStaffBytes(score, 0, int(segment.size()));
      if (!at)
        return -1;
      std::memcpy(at, segment.data(), segment.size());
      if (layoutJoined) {
        // The records from between the groups now come first, so the joined chord has moved back
        // by their length: in the example above, 100 + 12 = 112.
        const int chordAt = a.offset + (b.offset - a.end);
        SortChordStems(editor, chordAt);
        editor.LayoutNoteGroup(chordAt, 1);
      }
      ++joined;
    }
    return joined;
  });
}

// Follows ties by remembering, for each step value, the last note a tie leaves from. It has its
// own walk because the shared one is bound to row 0.
void SyncTiedAccidentals(CScoreEditor& editor, int row, bool show)
{
  ScoreBuffer* score = editor.m_pScore;
  if (!score || row < 0 || row > 3 || GetCursorLevel(score, row) < kLevelPart)
    return;
  ScopedCurrentScore current(editor.m_pEngine);
  SavedCursorPosition saved;
  SaveCursorPosition(score, row, &saved);
  constexpr uint8_t kAccidentalBits = 0xFC;
  constexpr uint8_t kTieArrives = 0x08;
  constexpr uint8_t kTieLeaves = 0x80;
  struct Entry {
    bool set = false;
    // Kept in place, not shifted down, so it can be merged into a note's byte directly.
    uint8_t accidental = 0;  // bits 2..7
    int measure = 0;
  };
  const int part = GetPartIndex(score, row);
  for (int page = 0; GoToPosition(score, row, part, page, 0, 0, 0, false); ++page)
    for (int system = 0; GoToPosition(score, row, part, page, system, 0, 0, false); ++system)
      for (int staff = 0; GoToPosition(score, row, part, page, system, staff, 0, false); ++staff) {
        // Table and measure count start anew on each staff, so a tie is matched only within one
        // staff's stream. The 256 entries cover every value of the step byte, so the index needs
        // no check.
        std::array<Entry, 256> table{};
        int measure = 0;
        const StaffRecords records = StaffRecords::OfRow(score, row);
        for (int off = 0; records && off >= 0; off = records.Next(off)) {
          const int kind = records.KindAt(off);
          if (kind == kKindBarl || kind == kKindSend) {
            ++measure;
            continue;
          }
          uint8_t* note = kind == kKindNote ? records.AtKind(off, kKindNote, int(chord::kNoteAccidental) + 1) : nullptr;
          if (!note)
            continue;
          Entry& entry = table[note[chord::kNoteStep]];
          uint8_t& accidental = note[chord::kNoteAccidental];
          // Arrival is handled before departure, because a note in the middle of a chain does
          // both: it must read the entry of the note before it and then put its own in its place.
          // In the other order it would match itself.
          if ((note[chord::kNoteTies] & kTieArrives) && entry.set) {
            if (entry.measure != measure) {
              // The low two bits belong to the note and stay: 0x05 with a stored 0x08 becomes
              // 0x09.
              if (show)
                accidental = uint8_t((accidental & ~kAccidentalBits) | entry.accidental);
              else if ((accidental & kAccidentalBits) == entry.accidental)
                accidental &= uint8_t(~kAccidentalBits);
            }
            // The entry is used up even when the measure is the same, so a later note on this step
            // needs a new tie start to be matched.
            entry = {};
          }
          if (note[chord::kNoteTies] & kTieLeaves)
            entry = {true, uint8_t(accidental & kAccidentalBits), measure};
        }
      }
  RestoreCursorPosition(score, row, &saved);
}
