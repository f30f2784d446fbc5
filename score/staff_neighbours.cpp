/*
 * Keeps the records on both sides of a staff or system boundary in step: the counters in
 * neighbouring staff heads for notes placed across staves, and the two halves of a tie that runs
 * into another system. The work goes through a row's cursor. The stepping functions leave it in
 * the new system on success, while the tie and selection functions put it back when done. Tie
 * removal finds one half on the current staff, learns from it which way the other lies, and steps
 * there. Each removal re-solves the measure it touched, so stream offsets held across it must be
 * followed.
 */
#include "score/staff_neighbours.h"

#include <algorithm>

#include "platform/core/block_table.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/row_walk.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"
#include "score/system_view.h"

namespace {

// The head of staff i of the row's system, or null.
uint8_t* NeighbourHead(ScoreBuffer* score, int row, int i)
{
  // An index outside the system gives null, so callers may pass staff - 1 for the top staff or
  // staff + 1 for the bottom one without testing. The size test keeps the counter accesses inside
  // the block.
  const uint8_t* system = CursorBlock(score, row, kLevelSystem);
  if (!system || i < 0 || i >= ConstSystemView(system).StaffCount())
    return nullptr;
  kv::BlockTable& table = kv::BlockTable::Global();
  const kv::BlockId id = ConstSystemView(system).Staff(i);
  uint8_t* head = table.Data(id);
  return head && table.Size(id) >= size_t(ConstStaffHeadView::kHeadSize) ? head : nullptr;
}

// The argument word is a byte offset in the head. The sum stops at zero: a count of 0 with delta
// -1 stays 0.
void AddToCounter(uint8_t* head, int word, int delta)
{
  if (!head)
    return;
  StaffHeadView view(head);
  const int value = kv::LoadI16LE(head, size_t(word));
  kv::StoreI16LE(head, size_t(word), int16_t(std::max(0, value + delta)));
}

// Records that may stand between the heads of one chord; GetChordTieState steps over them instead
// of taking them for the chord's end.
bool IsTiePart(uint32_t tag)
{
  return tag == chord::kBeamTag || tag == chord::kBeamContTag || tag == chord::kTupletTag ||
         tag == chord::kTupletContTag || tag == chord::kTieStartTag || tag == chord::kTieEndTag;
}

// An exact comparison, narrower than TieInNibble below: 0xB passes there but not here.
bool CrossesSystem(int nibble)
{
  return nibble == 0x9 || nibble == 0xA;
}

}  // namespace

// Adjusts the counters by the difference between the old and new placement flags, so it must run
// once per change. A note going from the staff above to the staff below takes 1 from the upper
// neighbour's count and adds 1 to the lower one's; an unchanged bit touches nothing.
void UpdateCrossStaffLinks(ScoreBuffer* score, int row, uint8_t oldFlags, uint8_t newFlags)
{
  if (row < 0 || row > 3 || ((oldFlags ^ newFlags) & 0x30) == 0 || GetCursorLevel(score, row) != kLevelStaff)
    return;
  const int staff = GetStaffIndex(score, row);
  auto follow = [&](uint8_t bit, int neighbour, int word) {
    if ((oldFlags ^ newFlags) & bit)
      AddToCounter(NeighbourHead(score, row, neighbour), word, (newFlags & bit) ? 1 : -1);
  };
  // The counter lives in the other staff's head and faces back: a note shown on the staff above is
  // counted there as coming from below.
  follow(chord::kOnStaffAbove, staff - 1, ConstStaffHeadView::kNeighbourBelow);
  follow(chord::kOnStaffBelow, staff + 1, ConstStaffHeadView::kNeighbourAbove);
}

// Replaces the two counters by a full count over this staff's notes, so the result does not depend
// on their earlier values. This staff's own head is left alone, since its counters describe its
// neighbours' notes.
void RecountCrossStaffLinks(ScoreBuffer* score, int row)
{
  const StaffRecords r = StaffRecords::OfRow(score, row);
  if (!r || GetStaffCount(score, row) < 2)
    return;
  int above = 0, below = 0;
  for (int off = 0; off >= 0; off = r.Next(off)) {
    if (r.KindAt(off) != kKindNote)
      continue;
    const uint8_t placement = r.At(off)[chord::kNotePlacement];
    above += (placement & chord::kOnStaffAbove) ? 1 : 0;
    below += (placement & chord::kOnStaffBelow) ? 1 : 0;
  }
  const int staff = GetStaffIndex(score, row);
  if (uint8_t* head = NeighbourHead(score, row, staff - 1))
    kv::StoreI16LE(head, ConstStaffHeadView::kNeighbourBelow, int16_t(above));
  if (uint8_t* head = NeighbourHead(score, row, staff + 1))
    kv::StoreI16LE(head, ConstStaffHeadView::kNeighbourAbove, int16_t(below));
}

// Moves to the system before or after the current one, across a page boundary if needed. No staff
// is sought there; callers must do that themselves. Any direction other than -1 or kNextIndex
// returns 0.
int StepToNeighbourSystem(ScoreBuffer* score, int row, int direction)
{
  if (row < 0 || row > 3 || GetCursorLevel(score, row) < kLevelSystem)
    return 0;
  const int part = GetPartIndex(score, row);
  const int page = GetPageIndex(score, row);
  const int system = GetSystemIndex(score, row);
  // Rebuilds the path from the part down. A negative y asks for the last system of page g, whose
  // number is known once that page is open; a page without systems fails.
  auto seek = [&](int g, int y) {
    ClosePart(score, row);
    if (SeekPart(score, row, part) <= 0 || SeekPage(score, row, g) <= 0)
      return false;
    if (y < 0)
      y = GetSystemCount(score, row) - 1;
    return y >= 0 && SeekSystem(score, row, y) > 0;
  };
  // Going back from system 0 of page 2 lands on the last system of page 1. Going forward, a failed
  // seek on this page is what leads to system 0 of the next.
  bool moved = false;
  if (direction == -1)
    moved = system > 0 ? seek(page, system - 1) : page > 0 && seek(page - 1, -1);
  else if (direction == kNextIndex)
    moved = seek(page, system + 1) || seek(page + 1, 0);
  // A failed attempt has already closed the part, so the old system must be sought again. The
  // staff is not, which is why StepSystem restores it.
  if (!moved)
    seek(page, system);
  return moved ? 1 : 0;
}

int StepSystem(ScoreBuffer* score, int row, int direction)
{
  if (row < 0 || row > 3 || GetCursorLevel(score, row) < kLevelSystem)
    return 0;
  const int staff = GetCursorLevel(score, row) == kLevelStaff ? GetStaffIndex(score, row) : -1;
  const int part = GetPartIndex(score, row), page = GetPageIndex(score, row), system = GetSystemIndex(score, row);
  // The step also fails when the new system has no staff of the same index; the row then returns
  // to its old system and staff.
  if (!StepToNeighbourSystem(score, row, direction) || (staff >= 0 && SeekStaff(score, row, staff) <= 0)) {
    if (staff >= 0)
      GoToPosition(score, row, part, page, system, staff, 0, false);
    return 0;
  }
  return 1;
}

int RemoveTieAcrossSystems(ScoreBuffer* score, uint16_t id)
{
  if (GetCursorLevel(score, 0) != kLevelStaff)
    return 0;
  const ObjectPositionView pos = CursorOf(score, 0).Position(GetStaffIndex(score, 0));
  // The row's chord, stem and note follow the tie records removed and the
  // beam records the solves insert or remove.
  const FollowedOffsets offsets(score, 0, {pos.Object(), pos.Stem(), pos.Note()});
  // Staves are matched by part number, because the same index may belong to another part in the
  // next system. It is read before the row moves; without it just the half on this staff is
  // removed.
  StaffList list(GetEffectiveStaffList(score, 0));
  const int staff = GetStaffIndex(score, 0);
  const int partNumber = list && staff < list.Count() ? list.Entry(staff).PartNumber() : -1;
  const int here = RemoveTieOnStaff(score, 0, id);
  int there = 0;
  // A result of 1 means just the start was here, so the end is sought in the next system; 2 means
  // just the end, so the start is sought in the previous one. With 3 both halves are already gone.
  if (here == 1 || here == 2) {
    RowPositionGuard guard(score, 0);
    if (partNumber >= 0 && StepToNeighbourSystem(score, 0, here == 1 ? kNextIndex : -1)) {
      const int other = FindStaffByPartNumber(score, 0, partNumber);
      if (other >= 0 && SeekStaff(score, 0, other) > 0)
        there = RemoveTieOnStaff(score, 0, id);
    }
  }
  // Runs after the guard's scope has ended, so the row is back on its own staff when the followed
  // offsets are applied.
  FindObjectSpanOffsets(score, 0, offsets[0], offsets[1], offsets[2]);
  return here != 0 || there != 0 ? 1 : 0;
}

// Sums up the heads of one chord: 512 no tie across systems, 256 leaving, -256 arriving, 32 both.
// Heads with tie bytes 0x90 and 0x0A give 256, then -256, hence 32.
int GetChordTieState(std::span<const uint8_t> stream, int stemOffset)
{
  if (stemOffset < 0 || chord::TagAt(stream, size_t(stemOffset)) != chord::kStemTag)
    return 512;
  int summary = 512;
  size_t at = size_t(stemOffset);
  // The length read belongs to the record just handled; adding it reaches the next one. The stem
  // itself is thus skipped first, and a length of zero ends the walk.
  for (int length = chord::RecordLengthAt(stream, at); length > 0; length = chord::RecordLengthAt(stream, at)) {
    at += size_t(length);
    const uint32_t tag = chord::TagAt(stream, at);
    if (IsTiePart(tag))
      continue;
    if (tag != chord::kNoteTag || chord::RecordLengthAt(stream, at) < chord::kNoteLength)
      break;
    const uint8_t ties = stream[at + chord::kNoteTies];
    const bool leaving = CrossesSystem(ties >> 4);
    const bool arriving = CrossesSystem(ties & 0x0F);
    if (!leaving && !arriving)
      continue;
    const int state = leaving && arriving ? 32 : leaving ? 256 : -256;
    // Once ties run both ways the scope stays the widest: a later head
    // tied one way only must not narrow it.
    if (summary == 32 || (state == -summary && state != 32))
      summary = 32;
    else
      summary = state;
  }
  return summary;
}

namespace {

// Tests bit 8 together with bit 2 or bit 1, whatever the other bits hold: 0x9, 0xA and 0xB pass,
// 0x8 and 0x3 do not.
bool TieInNibble(int nibble)
{
  return (nibble & 0xA) == 0xA || (nibble & 0x9) == 0x9;
}

// r so far and a head's state s: a later tie the other way makes 32.
int CombineTieStates(int r, int s)
{
  // A head without such a tie leaves r as it was, so the caller's starting value survives when no
  // head has one.
  if (s == 512)
    return r;
  if (s == 32)
    return 32;
  return r == -s ? 32 : s;
}

}  // namespace

int GetNoteTieState(const uint8_t* record)
{
  if (!record || GetObjectType(record) != kKindNote || record[chord::kLengthOffset] < chord::kNoteLength)
    return 512;
  const uint8_t ties = record[chord::kNoteTies];
  const bool leaving = TieInNibble(ties >> 4);
  const bool arriving = TieInNibble(ties & 0x0F);
  return leaving && arriving ? 32 : arriving ? -256 : leaving ? 256 : 512;
}

// Returns 128 when no selected head has a tie across systems, and 0 when the row has no system
// open; otherwise the codes of GetNoteTieState.
int GetSelectionTieState(ScoreBuffer* score, int row)
{
  if (row < 0 || row > 3 || GetCursorLevel(score, row) < kLevelSystem)
    return 0;
  RowPositionGuard guard(score, row);
  int state = 128;
  const int staves = GetStaffCount(score, row);
  for (int t = 0; t < staves && state != 32; ++t) {
    if (SeekStaff(score, row, t) <= 0)
      continue;
    const StaffRecords r = StaffRecords::OfRow(score, row);
    bool chordSelected = false, stemSelected = false;
    // Both loops must stop at 32, since CombineTieStates would let a later one-way head replace
    // it.
    for (int off = 0; off >= 0 && state != 32; off = r.Next(off)) {
      const uint8_t* record = r.At(off);
      const bool selected = (record[ConstRecordHeadView::kFlags] & 1) != 0;
      const int kind = r.KindAt(off);
      // Selection is inherited downwards: a selected chord covers its stems' heads, a selected
      // stem its own. Clearing stemSelected here keeps the previous chord's last stem from
      // covering the next one's heads.
      if (kind == kKindVrte || kind == kKindGrcn) {
        chordSelected = selected;
        stemSelected = false;
      } else if (kind == kKindStem) {
        stemSelected = selected;
      } else if (kind == kKindNote && (chordSelected || stemSelected || selected)) {
        state = CombineTieStates(state, GetNoteTieState(record));
      }
    }
  }
  return state;
}

// Pairs each tie record with the head before it, as the record holds the identifier and the head's
// tie byte tells whether it crosses. A head with 0x90 followed by a start record of id 7 gives {7,
// kNextIndex}.
std::vector<CrossSystemTie> CrossSystemTies(ScoreBuffer* score, int row)
{
  std::vector<CrossSystemTie> ties;
  const StaffRecords r = StaffRecords::OfRow(score, row);
  uint8_t headTies = 0;
  for (int off = 0; r && off >= 0; off = r.Next(off)) {
    const uint8_t* record = r.At(off);
    const int kind = r.KindAt(off);
    if (kind == kKindNote && record[chord::kLengthOffset] >= chord::kNoteLength) {
      headTies = record[chord::kNoteTies];
    } else if ((kind == kKindTieb || kind == kKindTieEnd) &&
               record[chord::kLengthOffset] >= chord::kTieLength) {
      const bool start = kind == kKindTieb;
      if (TieInNibble(start ? headTies >> 4 : headTies & 0x0F))
        ties.push_back({kv::LoadU16LE(record, chord::kTieId), start ? kNextIndex : -1});
    } else if (kind != kKindBeam && kind != kKindBeamCont && kind != kKindTupl && kind != kKindTuplCont) {
      // Beam and tuplet records may stand between a head and its tie, but another kind ends the
      // head's reach, so its byte must not apply to later ties.
      headTies = 0;
    }
  }
  return ties;
}

// Removes just the far half; the tie on the current staff stays, and the row returns to it.
int RemoveTieHalfInNeighbour(ScoreBuffer* score, int row, const CrossSystemTie& tie)
{
  if (GetCursorLevel(score, row) != kLevelStaff)
    return 0;
  StaffList list(GetEffectiveStaffList(score, row));
  const int staff = GetStaffIndex(score, row);
  const int partNumber = list && staff < list.Count() ? list.Entry(staff).PartNumber() : -1;
  if (partNumber < 0)
    return 0;
  RowPositionGuard guard(score, row);
  if (!StepToNeighbourSystem(score, row, tie.direction))
    return 0;
  const int other = FindStaffByPartNumber(score, row, partNumber);
  if (other < 0 || SeekStaff(score, row, other) <= 0)
    return 0;
  return RemoveTieOnStaff(score, row, tie.id) != 0 ? 1 : 0;
}

// Returns bit 1 for a removed start and bit 2 for a removed end, and stops once it has both.
// Offsets in removedAt are those at the moment of each removal, so a later one already reflects
// the earlier deletion.
int RemoveTieOnStaff(ScoreBuffer* score, int row, uint16_t id, std::vector<int>* removedAt)
{
  int result = 0;
  int note = -1;
  for (int off = 0; result != 3;) {
    // Fetched anew on each turn, because deleting bytes and solving change the stream the view
    // describes.
    const StaffRecords r = StaffRecords::OfRow(score, row);
    uint8_t* record = r.At(off);
    if (!record)
      break;
    const int kind = GetObjectType(record);
    const int length = record[chord::kLengthOffset];
    if ((kind == kKindTieb || kind == kKindTieEnd) && length >= chord::kTieLength &&
        kv::LoadU16LE(record, chord::kTieId) == id) {
      const bool start = kind == kKindTieb;
      if (SeekObjectOffset(score, row, off) != off || !DeleteBytesAtObject(score, row, length))
        break;
      ShiftFollowedOffsets(score, CursorOf(score, row).Block(kLevelSystem), GetStaffIndex(score, row), off, 0,
                           length);
      if (removedAt)
        removedAt->push_back(off);
      if (note >= 0) {
        // Clears the half that went: removing the start turns 0x99 into 0x09. This must precede
        // the solve, which would otherwise still see the head as tied.
        StaffRecords::OfRow(score, row).At(note)[chord::kNoteTies] &= start ? 0x0F : 0xF0;
        // The head no longer holds over: its measure is timed and heard
        // again. The solve may insert or remove beam records before the
        // walk's place, which follows them.
        const FollowedOffsets walk(score, row, {off, note});
        SolveMeasureAt(score, row, note);
        off = walk[0];
        note = walk[1];
      }
      result |= start ? 1 : 2;
      continue;  // the next record now starts at off
    }
    if (kind == kKindNote && length >= chord::kNoteLength)
      note = off;
    if (off == r.Last())
      break;
    off += length;
  }
  return result;
}

// Sets or clears the marks of the cursor's block at the given level and of everything below it.
// The cursor must be open at least that deep, otherwise nothing changes and 0 is returned.
int SetSubtreeSelection(ScoreBuffer* score, int level, int set)
{
  constexpr uint8_t kMarkBit = 0x80, kSystemsMarked = 0x40, kSelectedBit = 0x01;
  if (!score || level < kLevelScore || GetCursorLevel(score, 0) < level)
    return 0;
  RowPositionGuard guard(score, 0);
  // Blocks above the level are walked through, not marked.
  const auto mark = [&](int at, uint8_t alsoCleared) {
    // Clearing may drop more bits than setting adds: a page also loses 0x40, which setting leaves
    // as it is.
    if (uint8_t* block = at >= level ? CursorBlock(score, 0, at) : nullptr)
      block[0] = set ? uint8_t(block[0] | kMarkBit) : uint8_t(block[0] & ~(kMarkBit | alsoCleared));
  };
  const auto staff = [&] {
    mark(kLevelStaff, 0);
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    for (int off = 0; r && off >= 0; off = r.Next(off)) {
      uint8_t& flags = r.At(off)[ConstRecordHeadView::kFlags];
      flags = set ? uint8_t(flags | kSelectedBit) : uint8_t(flags & ~kSelectedBit);
    }
  };
  const auto system = [&] {
    // Each step down follows the cursor's own child until the requested level is reached, and from
    // there visits all children. At staff level just the cursor's staff is handled, so its
    // siblings keep their selection.
    mark(kLevelSystem, 0);
    if (level == kLevelStaff)
      return staff();
    const int count = GetStaffCount(score, 0);
    for (int i = 0; i < count; ++i)
      if (SeekStaff(score, 0, i) > 0)
        staff();
  };
  const auto page = [&] {
    mark(kLevelPage, kSystemsMarked);
    if (level >= kLevelSystem)
      return system();
    const int count = GetSystemCount(score, 0);
    for (int i = 0; i < count; ++i)
      if (SeekSystem(score, 0, i) > 0)
        system();
  };
  const auto part = [&] {
    mark(kLevelPart, 0);
    if (level >= kLevelPage)
      return page();
    const int count = GetPageCount(score, 0);
    for (int i = 0; i < count; ++i)
      if (SeekPage(score, 0, i) > 0)
        page();
  };
  // At score level the walk covers all parts; from part level down it starts at the part already
  // open.
  if (level >= kLevelPart) {
    part();
  } else {
    const int count = GetPartCount(score);
    for (int i = 0; i < count; ++i)
      if (SeekPart(score, 0, i) > 0)
        part();
  }
  return 1;
}
