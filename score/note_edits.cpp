/*
 * Adds, changes, moves and erases stems, heads, grace chords and whole-measure rests in the byte
 * stream of a staff. An edit maps the page point to staff coordinates, finds the chord, stem and
 * head through cursor row 0, inserts or deletes raw records there, and then has the measure solved
 * again. Cursor row 3 is the second row, used to probe a place or to walk the staves of a system.
 * Inserting or deleting shifts the bytes behind it, so records are looked up again by offset
 * afterwards, and offsets that must survive a solve are held in FollowedOffsets. The stem count of
 * a chord, the head count in the high nibble of a stem's flags, the voice counter and the beam
 * group records have to change together with the records they describe. A refused edit returns -1.
 */
#include "score/note_edits.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/chord_walkers.h"
#include "score/cursors.h"
#include "score/edit_rows.h"
#include "score/edit_sync.h"
#include "score/object_kinds.h"
#include "score/object_records.h"
#include "score/part_view.h"
#include "score/point_edit_callbacks.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_head_view.h"
#include "score/staff_neighbours.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"
#include "score/system_records.h"
#include "score/system_view.h"
#include "score/symbol_edits.h"
#include "score/undo_log.h"
#include "score/barline_columns.h"
#include "score/beam_tuplet_records.h"
#include "score/score_session_core.h"

using namespace edit_rows;

namespace {

constexpr uint8_t kEditedStem = 0x08;  // record flag of a stem an edit made or changed
// Compared with the low seven bits of the part's first flag byte.
constexpr uint8_t kRecognisedPart = 8;
// Shares its byte with the stem limit: the low seven bits hold the limit, this top bit records
// that it was hit.
constexpr uint8_t kVoiceLimitReached = 0x80;

// The result can be null, so a caller tests it or asks IsRecognisedPart first.
uint8_t* PartBlock(ScoreBuffer* score)
{
  return CursorBlock(score, 0, kLevelPart);
}

bool IsRecognisedPart(ScoreBuffer* score)
{
  const uint8_t* part = PartBlock(score);
  // The top bit is masked off before the comparison, so 0x08 and 0x88 both count as recognised.
  return part && (ConstPartView(part).Flags(0) & 0x7f) == kRecognisedPart;
}

// The id of the first tie record that follows the head at note, 0 when none.
int FollowingTieId(std::span<const uint8_t> stream, size_t note)
{
  const int length = chord::RecordLengthAt(stream, note);
  if (length <= 0)
    return 0;
  // A tie stands directly behind its head, so only the very next record is looked at; a tie
  // further on belongs to another head.
  const size_t next = note + size_t(length);
  const uint32_t tag = chord::TagAt(stream, next);
  // The length is tested before the id is read, so a record too short to hold an id counts as no
  // tie.
  if ((tag == chord::kTieStartTag || tag == chord::kTieEndTag) &&
      chord::RecordLengthAt(stream, next) >= chord::kTieLength)
    return kv::LoadU16LE(stream.data(), next + chord::kTieId);
  return 0;
}

// Takes away the tie that follows the head, and a second one when one
// still follows; the head's offset may change (ties before it went too),
// so it is found again by find().
template <typename Find>
void RemoveFollowingTies(ScoreBuffer* score, Find find)
{
  for (int pass = 0; pass < 2; ++pass) {
    const int note = find();
    if (note < 0)
      return;
    const int id = FollowingTieId(Stream(score, 0), size_t(note));
    // Stops as soon as no tie is left or the callback reports that it removed nothing; the second
    // pass would only meet the same tie again.
    if (id == 0 || CurrentPointEditCallbacks().RemoveTie(score, id) == 0)
      return;
  }
}

// Reduces the callback's answer to 0 or 1, the form in which it is stored in a head's display
// byte.
int RowDrawFlag()
{
  return CurrentPointEditCallbacks().DrawFlags() ? 1 : 0;
}

// The bit is added to the flags already there, so marking a stem twice changes nothing and its
// other flags survive.
void MarkEdited(uint8_t* stem)
{
  RecordHeadView(stem).SetFlags(uint8_t(stem[chord::kFlagsOffset] | kEditedStem));
}

// The direction flags are worked out through row 3, which is given a copy of row 0's position
// first. Row 3's former position is lost, so a caller that still needs it must keep it.
void PlaceHeads(ScoreBuffer* score, int chordOffset, int stem)
{
  SetPosition(score, 0, chordOffset, stem, 0);
  CopyCursorPosition(score, 0, 3);
  SetStemDirectionFlags(score, 3);
}

// The zone test of a note click: the object's x range (a chord's head
// extent) against the click box. 1 overlap, 0 none, -1 an unknown record.
int ZoneOverlaps(ScoreBuffer* score, int off, const Rect16& box, int h)
{
  const uint8_t* record = At(score, 0, off);
  if (!record || GetObjectType(record) < 0)
    return -1;
  Rect16 zone = ConstRecordHeadView(record).Rect();
  // Vertically the zone is generous, since only x is meant to decide: with a staff height of 64 it
  // runs from -128 to 192.
  zone.top = int16_t(-2 * h);
  zone.bottom = int16_t(3 * h);
  // GetChordHeadExtent is given no offset and works from row 0's position, so the object has to be
  // set before the call.
  Position(score, 0).SetObject(off);
  RECT extent;
  const int t = GetChordHeadExtent(score, extent);
  // No head extent means there is nothing to overlap, which is an ordinary 0 and not an error.
  if (t <= 0)
    return 0;
  zone.left = int16_t(extent.left);
  zone.right = int16_t(extent.right);
  return RectsOverlap(box, zone) ? 1 : 0;
}

// The chord a new stem at the staff point joins: its offset, -2 to make a
// new one, -1 refused.
int ChordForNewStem(ScoreBuffer* score, POINT16 p, int h)
{
  if (!GetStaffRecordAtX(score, 0, p.x))
    return -1;
  const int r = GetCurrentObjectOffset(score, 0);
  // The click box grows with the staff. For h = 64, d is (64 + 8) >> 4 = 4 and the extra width is
  // (64 + 16) >> 5 = 2, so the box reaches 6 units to each side and 4 up and down.
  const int d = (h + 8) >> 4;
  Rect16 box;
  box.Set(p.x - d - ((h + 16) >> 5), p.y - d, p.x + d + ((h + 16) >> 5), p.y + d);
  Rect16 clipped = box;
  // Without a page image there is nothing to clip to.
  if (ClipRectToImage(clipped, box))
    box = clipped;
  // The object found at x is tried first, and the one before it only when this one does not
  // overlap.
  const int hit = ZoneOverlaps(score, r, box, h);
  if (hit < 0)
    return -1;
  // An overlapping object that is not an ordinary chord refuses the click, because a new chord
  // there would collide with it.
  if (hit > 0)
    return TagOf(At(score, 0, r)) == chord::kVrteTag ? r : -1;
  // Row 0 is put back on the object found at x, so that the step to the previous object starts
  // from there.
  SeekObjectOffset(score, 0, r);
  Position(score, 0).SetObject(r);
  if (!GetPrevObject(score, 0))
    return -2;
  const int prev = GetCurrentObjectOffset(score, 0);
  const uint8_t* before = At(score, 0, prev);
  // Offset 0 can't be a chord to join, and an object whose right edge lies left of the click is
  // out of reach. In both cases a new chord is made.
  if (prev <= 0 || !before || ConstRecordHeadView(before).Rect().right < p.x)
    return -2;
  const int again = ZoneOverlaps(score, prev, box, h);
  if (again < 0)
    return -1;
  if (again > 0)
    return TagOf(before) == chord::kVrteTag ? prev : -1;
  return -2;
}

// Writes a new stem's bytes and counts it; the rectangle is set by the caller.
void FillStem(uint8_t* staffHead, uint8_t* chordRecord, uint8_t* stem, int code, int dots, int flags, int beams)
{
  stem[chord::kStemNoteValue] = uint8_t(code);
  stem[chord::kStemDots] = uint8_t(dots);
  // Only the low four flag bits are taken. The high nibble counts heads and has to start at 0,
  // because AddHead raises it by 0x10 for each head it makes.
  stem[chord::kStemFlags] = uint8_t(flags & 0x0F);
  // A stem without the beamed flag has zero beam levels, whatever the caller passed.
  stem[chord::kStemBeamLevels] = (flags & chord::kStemBeamed) ? uint8_t(beams) : 0;
  chordRecord[chord::kChordStemCount] = uint8_t(chordRecord[chord::kChordStemCount] + 1);
  // The stem is entered under voice 0. When InsertNoteAtPoint has to take the stem out again, it
  // lowers the counter of that same voice.
  chord::AssignRecordVoice(staffHead, stem, 0);
}

// A flag "beam" of its own behind the stem: the stem's box 50 units wider,
// a quarter of its height at the stem's end.
bool AddFlagBeam(ScoreBuffer* score, int stemOffset)
{
  // The beam record goes right behind the stem's fixed bytes and so in front of any heads.
  uint8_t* beam = CreateAtOffset(score, 0, stemOffset + chord::kStemLength, chord::kBeamLength, kKindBeam);
  if (!beam)
    return false;
  // The stem is looked up only after the insertion, so no pointer from before it is used.
  const uint8_t* stem = At(score, 0, stemOffset);
  Rect16 box = ConstRecordHeadView(stem).Rect();
  box.right = int16_t(box.right + 50);
  // A box from 100 to 180 has a quarter of 20: an up stem's beam takes 100 to 120, a down stem's
  // 160 to 180.
  const int quarter = (box.bottom - box.top) / 4;
  if (stem[chord::kStemFlags] & chord::kStemUp)
    box.bottom = int16_t(box.top + quarter);
  else
    box.top = int16_t(box.bottom - quarter);
  RecordHeadView(beam).SetRect(box);
  return true;
}

// The beam group of the id on row 0's staff, from its "beam" head at or
// after `from`, made whole: the head's count and class (the group's
// largest note value less 3), each continuation's count and index.
void MendBeamGroup(ScoreBuffer* score, int id, int from)
{
  // In each member, first is the offset of the stem and second the offset of its beam record. The
  // first member is written as the group's head, so the search must begin at or before the head's
  // stem.
  std::vector<GroupMember> members;
  CollectGroupMembers(StaffBlock(score, 0), from, kKindBeam, id, members, 255);
  std::span<uint8_t> stream = Stream(score, 0);
  int largest = 0;
  for (const GroupMember& m : members)
    largest = std::max(largest, stream[size_t(m.first) + chord::kStemNoteValue] & 0x0F);
  for (size_t i = 0; i < members.size(); ++i) {
    uint8_t* record = stream.data() + members[i].second;
    if (i == 0) {
      record[chord::kGroupHeadCount] = uint8_t(members.size());
      // The low nibble takes the class and the high nibble is left as it was. A largest note value
      // of 5 gives class 2, and 3 or less gives 0.
      record[chord::kBeamClass] =
          uint8_t((record[chord::kBeamClass] & 0xF0) | (std::max(largest - 3, 0) & 0x0F));
    } else {
      record[chord::kGroupContCount] = uint8_t(members.size());
      // The head counts as index 0, so in a group of three the continuations get 1 and 2 and all
      // three records hold the count 3.
      record[chord::kGroupContIndex] = uint8_t(i);
    }
  }
}

// The beamed stem's record joins the group of the stem before it: when the
// new stem is beamed to its left and the nearest earlier chord of its kind
// in the measure that holds heads has a beamed stem, the new stem's flag
// record becomes that group's next continuation and that stem is beamed to
// its right. Otherwise the flag record heads a group of its own. The group's count, indices, id and class
// (its largest note value less 3) are written whole, so that the solver and
// the beam layout meet one group.
void JoinBeamGroup(ScoreBuffer* score, int chordOffset, int stemOffset)
{
  std::span<uint8_t> stream = Stream(score, 0);
  // The stem must already have the flag record that AddFlagBeam makes. A stem without one, or with
  // a continuation, is left alone.
  const int own = chord::FindStemBeamRecord(stream, size_t(stemOffset));
  if (own < 0 || chord::TagAt(stream, size_t(own)) != chord::kBeamTag)
    return;
  const uint32_t chordTag = chord::TagAt(stream, size_t(chordOffset));
  const uint8_t* newStem = stream.data() + stemOffset;
  // The stems with heads of the nearest earlier chord in the measure.
  std::vector<size_t> before;
  // Walks the stream from its start to the new chord, remembering the latest suitable chord. A
  // record length of 0 ends the walk, since it could not advance.
  for (size_t at = 0; at < size_t(chordOffset);) {
    const int length = chord::RecordLengthAt(stream, at);
    if (!length)
      break;
    const int kind = GetObjectType(stream.data() + at);
    // A barline or the start of the system forgets what was found, so a group never reaches back
    // into an earlier measure.
    if (kind == kKindBarl || kind == kKindSbeg) {
      before.clear();
    } else if (chord::TagAt(stream, at) == chordTag) {
      // A chord whose stems have no heads leaves the earlier find in place, so a rest between two
      // beamed chords does not keep them apart.
      std::vector<size_t> headed;
      for (size_t s : chord::StemOffsets(stream, at))
        if (stream[s + chord::kStemFlags] >> 4)
          headed.push_back(s);
      if (!headed.empty())
        before = headed;
    }
    // A chord is stepped over whole, with its stems and heads; if its full length can't be had,
    // the walk moves on by the single record.
    const int whole = chord::IsChordTag(chord::TagAt(stream, at)) ? chord::SkipChord(stream, at) : 0;
    at += size_t(whole > 0 ? whole : length);
  }
  int partner = -1;
  // The high nibble of the beam levels stands for beams to the left and the low nibble for beams
  // to the right. Without left beams no partner is looked for.
  if (newStem[chord::kStemBeamLevels] >> 4) {
    for (size_t s : before) {
      const uint8_t* stem = stream.data() + s;
      if (!(stem[chord::kStemFlags] & chord::kStemBeamed) || chord::FindStemBeamRecord(stream, s) < 0)
        continue;
      // Of several, the one pointing the new stem's way.
      if (partner < 0 || ((stem[chord::kStemFlags] ^ newStem[chord::kStemFlags]) & 0x0C) == 0)
        partner = int(s);
    }
  }
  uint8_t* block = StaffBlock(score, 0);
  int headStem = stemOffset;
  int id = 0;
  if (partner >= 0) {
    const int record = chord::FindStemBeamRecord(stream, size_t(partner));
    id = GroupIdOf(stream.data() + record);
    // The partner heads a group, perhaps a lone flag. An id of 0 means it has never been numbered,
    // so it is given a free one before anybody can join it.
    if (chord::TagAt(stream, size_t(record)) == chord::kBeamTag) {
      headStem = partner;
      if (id == 0) {
        id = FreeStaffGroupId(block);
        kv::StoreU16LE(stream.data() + record, chord::kGroupHeadId, uint16_t(id));
      }
    } else {
      // The partner is a continuation, so the stem of its group's head is found by collecting the
      // group from the start of the stream. With no id or no members there is no group to join,
      // and the new stem heads its own.
      std::vector<GroupMember> members;
      CollectGroupMembers(block, 0, kKindBeam, id, members, 1);
      if (id == 0 || members.empty())
        partner = -1;
      else
        headStem = members.front().first;
    }
  }
  if (partner < 0) {
    id = FreeStaffGroupId(block);
    headStem = stemOffset;
  } else {
    // The group's last stem so far is beamed to its right from now on.
    uint8_t& levels = stream[size_t(partner) + chord::kStemBeamLevels];
    // Right beams the partner already has are kept. Otherwise it gets the new stem's note value
    // less 4, but at least one: value 6 gives 2, and 4 or 5 gives 1.
    if (!(levels & 0x0F))
      levels = uint8_t(levels | std::max((newStem[chord::kStemNoteValue] & 0x0F) - 4, 1));
    // A head record and a continuation record have different layouts, so the flag record is
    // deleted and a continuation made in its place. Both the partner and the group's head lie
    // earlier in the stream, so their offsets still hold.
    DeleteAtOffset(score, 0, own, chord::kBeamLength);
    if (!CreateAtOffset(score, 0, stemOffset + chord::kStemLength, chord::kBeamContLength, kKindBeamCont))
      return;
    // Only the id is written here; MendBeamGroup finds the record by that id and fills in its
    // count and index.
    kv::StoreU16LE(At(score, 0, stemOffset + chord::kStemLength), chord::kGroupContId, uint16_t(id));
    block = StaffBlock(score, 0);
  }
  if (partner < 0)
    kv::StoreU16LE(At(score, 0, own), chord::kGroupHeadId, uint16_t(id));
  MendBeamGroup(score, id, headStem);
}

// A new head of the step on the stem; its offset, -1 when it cannot be made.
int AddHead(ScoreBuffer* score, int chordOffset, int stemOffset, int step, uint8_t crossBits, bool displayFlag)
{
  // The insert position is looked for on the row's current stem, so the stem is made current
  // first.
  SetPosition(score, 0, chordOffset, stemOffset, 0);
  // Only a negative result stops here. A result of 0, meaning a head already stands on the step,
  // does not, so a caller adding to a stem that has heads must rule that out first, as
  // AddHeadToStem does.
  if (SeekNoteInsertPosition(score, 0, step) < 0)
    return -1;
  // The offset is read from the cursor, which the seek has set, and CreateRawObject inserts at
  // that same position.
  const int place = Position(score, 0).Record();
  uint8_t* note = CreateRawObject(score, 0, chord::kNoteLength, kKindNote);
  if (!note)
    return -1;
  // The argument is the effective step, while the record stores the step on the staff where the
  // head is drawn. An effective step of 70 with the staff-above bit is stored as 6, and 6 with the
  // staff-below bit as 70.
  note[chord::kNoteStep] = uint8_t(step - (crossBits & chord::kOnStaffAbove ? 64 : 0) +
                                   (crossBits & chord::kOnStaffBelow ? 64 : 0));
  note[chord::kNotePlacement] = crossBits;
  note[chord::kNoteVelocity] = chord::kDefaultVelocity;
  note[chord::kNoteStoredVelocity] = chord::kDefaultVelocity;
  note[chord::kNoteDisplay] = displayFlag ? 1 : 0;
  uint8_t* stem = At(score, 0, stemOffset);
  // Adds one to the head count in the high nibble and leaves the low flag bits alone: 0x13 becomes
  // 0x23.
  stem[chord::kStemFlags] = uint8_t(stem[chord::kStemFlags] + 0x10);
  return place;
}

// Closes an edit: solves the measure and leaves row 0 on the chord and stem. The chord offset
// returned is the one after the solve and can differ from the one passed in, so callers must go on
// with the result.
int SolveAndLeave(ScoreBuffer* score, int chordOffset, int stem, int solveOffset)
{
  // Beam records the solve inserts or removes before the chord move it.
  const FollowedOffsets followed(score, 0, {chordOffset, stem});
  SolveMeasureAt(score, 0, solveOffset);
  SetPosition(score, 0, followed[0], followed[1], 0);
  return followed[0];
}

// The row's current chord, stem and a head by effective step on it (-1).
int HeadOfStep(std::span<const uint8_t> stream, size_t stem, uint8_t step)
{
  // Compares effective steps, so a head drawn on a neighbouring staff is found by its place
  // relative to this one.
  for (size_t note : chord::NoteOffsets(stream, stem))
    if (chord::EffectiveStepOf(stream.data() + note) == step)
      return int(note);
  return -1;
}

int BeamGroupId(std::span<const uint8_t> stream, size_t stem)
{
  // The result 0 stands both for a stem without a beam record and for a record without an id, so
  // callers treat 0 as no group.
  const int beam = chord::FindStemBeamRecord(stream, stem);
  return beam >= 0 ? GroupIdOf(stream.data() + beam) : 0;
}

// The row's current chord with its stems; false when the row is not on a
// chord of a staff.
bool CurrentChord(ScoreBuffer* score, int row, std::span<uint8_t>& stream, int& chordOffset,
                  std::vector<size_t>& stems)
{
  // The offsets handed back are good only until the next insertion or deletion on this staff.
  if (!OnStaff(score, row))
    return false;
  stream = Stream(score, row);
  chordOffset = Position(score, row).Object();
  if (!IsChord(At(score, row, chordOffset)))
    return false;
  stems = chord::StemOffsets(stream, size_t(chordOffset));
  return true;
}

}  // namespace

// ---- helpers

int CanAddStemAtPoint(ScoreBuffer* score, POINT16 point)
{
  if (!OnStaff(score, 0))
    return -1;
  const POINT16 p = ToStaff(score, 0, point);
  const uint8_t* r = GetStaffRecordAtX(score, 0, p.x);
  if (!r)
    return -1;
  // A measure rest is a chord with a single stem whose note value has the top bit set. If the
  // record at x is a chord, its first stem comes next; otherwise the record before may be that
  // stem. Either way a measure holding such a rest takes no further stems. The cursor of row 0 is
  // moved by this look.
  const uint8_t* look = TagOf(r) == chord::kVrteTag ? NextRecord(score, 0) : PrevRecord(score, 0);
  if (look && TagOf(look) == chord::kStemTag && (look[chord::kStemNoteValue] & 0x80))
    return -1;
  return 1;
}

// Puts the row's record position behind the last stem of the current chord, where CreateRawObject
// will then insert, and returns it.
int SeekStemAppendPosition(ScoreBuffer* score, int row)
{
  std::span<uint8_t> stream;
  int chordOffset = 0;
  std::vector<size_t> stems;
  if (!CurrentChord(score, row, stream, chordOffset, stems))
    return -1;
  int place = chordOffset + chord::kChordLength;
  if (!stems.empty()) {
    // The last stem is skipped with everything it carries, as its beam record and heads follow its
    // fixed bytes.
    const int last = chord::SkipStem(stream, stems.back());
    if (last <= 0)
      return -1;
    place = int(stems.back()) + last;
  }
  Position(score, row).SetRecord(place);
  return place;
}

// Finds the place that keeps the stems of a chord in order and sets the row's record position
// there. Up stems come before down stems, and within one direction the stem with the higher step
// comes first. The result is -1 when a stem of the same direction already has a head on the new
// step, or when the flags name no usable direction.
int SeekStemInsertPosition(ScoreBuffer* score, int row, POINT16 p, int flags, int withHead)
{
  std::span<uint8_t> stream;
  int chordOffset = 0;
  std::vector<size_t> stems;
  if (!CurrentChord(score, row, stream, chordOffset, stems))
    return -1;
  auto place = [&](int off) {
    Position(score, row).SetRecord(off);
    return off;
  };
  if (stems.empty())
    return place(chordOffset + chord::kChordLength);
  const uint8_t newStep = StaffYToStep(score, row, p);
  const int fourBits = flags & 0x0F;
  for (size_t s : stems) {
    const uint8_t* stem = stream.data() + s;
    const Rect16 box = ConstRecordHeadView(stem).Rect();
    // For a stem box from 100 to 180 the middle is 140, so a point at 139 counts as above it and
    // one at 140 does not.
    const bool above = p.y < (box.top + box.bottom) / 2;
    const chord::StemDirection dir = chord::DirectionOf(stem[chord::kStemFlags]);
    const std::vector<size_t> heads = chord::NoteOffsets(stream, s);
    const bool samePitch = std::any_of(heads.begin(), heads.end(),
                                       [&](size_t n) { return stream[n + chord::kNoteStep] == newStep; });
    // SeekNoteInsertPosition keeps heads in falling order, so the last one has the lowest step of
    // the stem.
    const uint8_t lastStep = heads.empty() ? 0 : stream[heads.back() + chord::kNoteStep];
    // Used for stems that point neither way: the new stem goes before one that has no low flag
    // bits or no heads, provided the point is above its middle.
    auto neither = [&]() {
      return above && ((stem[chord::kStemFlags] & 0x0F) == 0 || heads.empty());
    };
    // Without a head there is no step to compare. An up stem goes before the first down stem, and
    // otherwise the height of the point decides.
    if (!withHead) {
      if (((flags & chord::kStemUp) && dir == chord::StemDirection::Down) || above)
        return place(int(s));
      continue;
    }
    if (flags & chord::kStemUp) {
      // Up stems whose last heads are at 40 and 30 and a new step of 35: the first is passed over
      // and the new stem goes before the second.
      if (dir == chord::StemDirection::Up) {
        if (samePitch)
          return -1;
        if (!heads.empty() && lastStep < newStep)
          return place(int(s));
      } else if (dir == chord::StemDirection::Down) {
        return place(int(s));
      } else if (neither()) {
        return place(int(s));
      }
      continue;
    }
    // A head on a stem without any low flag bits is sorted by height alone.
    if (fourBits == 0) {
      if (above)
        return place(int(s));
      continue;
    }
    // Flags that are set but contain neither direction give no order to sort by, so the stem is
    // refused.
    if (!(flags & chord::kStemDown))
      return -1;
    if (dir == chord::StemDirection::Up)
      continue;
    if (dir == chord::StemDirection::Down) {
      if (samePitch)
        return -1;
      if (!heads.empty() && lastStep < newStep)
        return place(int(s));
    } else if (neither()) {
      return place(int(s));
    }
  }
  // No stem had to come after the new one, so it goes to the end of the chord.
  const int last = chord::SkipStem(stream, stems.back());
  return last > 0 ? place(int(stems.back()) + last) : -1;
}

// Finds where a head of the effective step belongs on the row's current stem and sets the record
// position there. Heads stand in falling order of step: with 40, 36 and 30, step 34 goes before 30
// and step 20 after the last. The result is 0 when a head is already on that step and -1 when the
// row has no stem.
int SeekNoteInsertPosition(ScoreBuffer* score, int row, int step)
{
  if (!OnStaff(score, row))
    return -1;
  std::span<uint8_t> stream = Stream(score, row);
  const int stem = Position(score, row).Stem();
  if (stem <= 0 || chord::TagAt(stream, size_t(stem)) != chord::kStemTag)
    return -1;
  auto place = [&](int off) {
    Position(score, row).SetRecord(off);
    return off;
  };
  const std::vector<size_t> heads = chord::NoteOffsets(stream, size_t(stem));
  // On a stem without heads the first one goes behind whatever else the stem carries, such as its
  // beam record.
  if (heads.empty()) {
    const int length = chord::SkipStem(stream, size_t(stem));
    return length > 0 ? place(stem + length) : -1;
  }
  for (size_t n : heads) {
    const uint8_t e = chord::EffectiveStepOf(stream.data() + n);
    if (e == uint8_t(step)) {
      // The cursor still moves to the head that was found, although the returned value is 0 and
      // not its offset.
      place(int(n));
      return 0;
    }
    if (e < uint8_t(step))
      return place(int(n));
  }
  // The last head is skipped together with the ties behind it, so the new head does not come
  // between a head and its ties.
  return place(int(heads.back()) + chord::SkipNote(stream, heads.back()));
}

// ---- insertion

int InsertNoteAtPoint(ScoreBuffer* score, POINT16 point, int code, int dots, int flags, int withHead, int beams,
                      int order)
{
  if (!OnStaff(score, 0))
    return -1;
  // The frame is half open: a click exactly on its right edge is already outside.
  const Rect16 frame = ConstSystemView(CursorBlock(score, 0, kLevelSystem)).Frame();
  if (point.x < frame.left || point.x >= frame.right)
    return -1;
  // The top bit of the code selects a measure rest, which goes on every staff of the system. The
  // dots argument then carries the half width of the rest.
  if (code & 0x80)
    return InsertMeasureRestColumn(score, point, code, dots & 0xFF);
  if (CanAddStemAtPoint(score, point) < 0)
    return -1;
  const int h = StaffHeight(score, 0);
  const POINT16 p = ToStaff(score, 0, point);
  int chordOffset = ChordForNewStem(score, p, h);
  if (chordOffset == -1)
    return -1;
  // Remembers that the chord is new, so a later failure can take it away again and not leave a
  // chord without stems.
  const bool made = chordOffset == -2;
  if (made) {
    if (!CreateObjectAt(score, 0, p.x, chord::kChordLength, kKindVrte))
      return -1;
    chordOffset = GetCurrentObjectOffset(score, 0);
  } else {
    const int n = At(score, 0, chordOffset)[chord::kChordStemCount];
    if (n >= kMaxChordStems)
      return -1;
    // In a recognised part the part block sets its own limit as well. With the limit byte at 0x02
    // a chord of two stems refuses a third, and the byte becomes 0x82; masking with 0x7f keeps the
    // limit readable afterwards.
    if (IsRecognisedPart(score)) {
      uint8_t& limit = PartBlock(score)[ConstPartView::kRecognitionFlags];
      if (n >= (limit & 0x7f)) {
        limit = uint8_t(limit | kVoiceLimitReached);
        return -1;
      }
    }
  }
  // Deletes only the fixed bytes of a new chord, so a stem made in it has to be removed before
  // this is called. A chord that was there before stays.
  auto refuse = [&]() {
    if (made)
      DeleteAtOffset(score, 0, chordOffset, chord::kChordLength);
    return -1;
  };
  SetPosition(score, 0, chordOffset, 0, 0);
  // The order flag asks for a sorted place; without it the stem is appended, and the sorted place
  // is only the fallback. The withHead argument is cut to its low byte wherever it is used.
  int place = (order & kOrderedStem) ? SeekStemInsertPosition(score, 0, p, flags, withHead & 0xFF)
                                     : SeekStemAppendPosition(score, 0);
  if (!(order & kOrderedStem) && place <= 0)
    place = SeekStemInsertPosition(score, 0, p, flags, withHead & 0xFF);
  // The place is tested first, so nothing is inserted when the seek failed and left the record
  // position unset.
  if (place <= 0 || !CreateRawObject(score, 0, chord::kStemLength, kKindStem))
    return refuse();
  const int stemOffset = place;
  FillStem(StaffBlock(score, 0), At(score, 0, chordOffset), At(score, 0, stemOffset), code, dots & 0xFF, flags,
           beams & 0xFF);
  Rect16 box;
  // With a head only x is known yet, so the box is 8 wide and has no height. A rest gets a box of
  // 8 by 8 around the point.
  if (withHead & 0xFF)
    box.Set(p.x - 4, 0, p.x + 4, 0);
  else
    box.Set(p.x - 4, p.y - 4, p.x + 4, p.y + 4);
  RecordHeadView(At(score, 0, stemOffset)).SetRect(box);
  if ((flags & chord::kStemBeamed) && !AddFlagBeam(score, stemOffset)) {
    // Without its flag record the stem would break the beam invariant.
    LowerVoiceCounter(StaffBlock(score, 0), 0);
    // Nothing but the fixed bytes of the stem exists at this point, so its fixed length is enough
    // to delete.
    DeleteAtOffset(score, 0, stemOffset, chord::kStemLength);
    At(score, 0, chordOffset)[chord::kChordStemCount]--;
    return refuse();
  }
  if (withHead & 0xFF) {
    const uint8_t step = StaffYToStep(score, 0, p);
    // The new stem has no heads yet, so AddHead can't meet a head on the same step here.
    if (AddHead(score, chordOffset, stemOffset, step, 0, RowDrawFlag() != 0) < 0) {
      LowerVoiceCounter(StaffBlock(score, 0), 0);
      // Unlike the failure above, the stem may already carry a beam record, so it is deleted by
      // its full length.
      DeleteAtOffset(score, 0, stemOffset, chord::SkipStem(Stream(score, 0), size_t(stemOffset)));
      At(score, 0, chordOffset)[chord::kChordStemCount]--;
      return refuse();
    }
    chord::ChangeStemVoice(StaffBlock(score, 0), At(score, 0, stemOffset), 0);
    PlaceHeads(score, chordOffset, stemOffset);
  }
  // The group is joined after the head is in place and before the solve. The exchange of beam
  // records happens behind the stem's own bytes, so the offsets of chord and stem stay valid.
  if (flags & chord::kStemBeamed)
    JoinBeamGroup(score, chordOffset, stemOffset);
  MarkEdited(At(score, 0, stemOffset));
  // A chord made under a lyric extender takes the extender's line. Bulk
  // work (recognition, imports) switches the sync off and leaves lyrics be.
  if (!IsScoreMidiSyncSuspended()) {
    ScoreSessionCore context(CurScoreGet(), score);
    NotifyObjChanged(&context, 0);
  }
  return SolveAndLeave(score, chordOffset, stemOffset, chordOffset);
}

int InsertGraceNoteAtPoint(ScoreBuffer* score, POINT16 point, int code, int dots, int flags, int withHead,
                           int beams)
{
  if (!OnStaff(score, 0))
    return -1;
  const int h = StaffHeight(score, 0);
  const POINT16 p = ToStaff(score, 0, point);
  // Objects of the kinds from kKindDyns up are passed over until something else turns up. That
  // object must be a chord, or no grace chord is made here.
  const uint8_t* r = GetStaffRecordAtX(score, 0, p.x);
  while (r && GetObjectType(r) >= kKindDyns) r = NextObject(score, 0);
  if (!IsChord(r))
    return -1;
  // The grace chord must contain the point in x, while its height is stretched to reach from two
  // staff heights above to three below the staff's top.
  auto holds = [&](const uint8_t* record) {
    Rect16 zone = ConstRecordHeadView(record).Rect();
    zone.top = int16_t(-2 * h);
    zone.bottom = int16_t(3 * h);
    return TagOf(record) == chord::kGrcnTag && PtInRect16(zone, p);
  };
  int chordOffset = -1;
  if (holds(r)) {
    // GetPrevObject moves the cursor along with its result, so in both branches the current object
    // is the grace chord that was hit.
    chordOffset = GetCurrentObjectOffset(score, 0);
  } else if (const uint8_t* prev = GetPrevObject(score, 0); prev && holds(prev)) {
    chordOffset = GetCurrentObjectOffset(score, 0);
  }
  const bool made = chordOffset < 0;
  if (made) {
    if (!CreateObjectAt(score, 0, p.x, chord::kChordLength, kKindGrcn))
      return -1;
    chordOffset = GetCurrentObjectOffset(score, 0);
  } else if (At(score, 0, chordOffset)[chord::kChordStemCount] >= kMaxChordStems) {
    return -1;
  }
  SetPosition(score, 0, chordOffset, 0, 0);
  // A grace stem is put in sorted order in every case, with no choice of appending.
  const int place = SeekStemInsertPosition(score, 0, p, flags, withHead & 0xFF);
  if (place <= 0 || !CreateRawObject(score, 0, chord::kStemLength, kKindStem)) {
    if (made)
      DeleteAtOffset(score, 0, chordOffset, chord::kChordLength);
    return -1;
  }
  const int stemOffset = place;
  FillStem(StaffBlock(score, 0), At(score, 0, chordOffset), At(score, 0, stemOffset), code, dots & 0xFF, flags,
           beams & 0xFF);
  const bool beamed = (flags & chord::kStemBeamed) && AddFlagBeam(score, stemOffset);
  if (withHead & 0xFF) {
    // The cross-staff bits are 0: a new grace head belongs to the staff it was clicked on.
    AddHead(score, chordOffset, stemOffset, StaffYToStep(score, 0, p), 0, false);
    SetPosition(score, 0, chordOffset, stemOffset, 0);
    SetStemDirectionFlags(score, 0);
  }
  // Joining needs the flag record, so it depends on AddFlagBeam having succeeded. JoinBeamGroup
  // compares chord tags, so a grace stem joins only other grace chords.
  if (beamed)
    JoinBeamGroup(score, chordOffset, stemOffset);
  MarkEdited(At(score, 0, stemOffset));
  return SolveAndLeave(score, chordOffset, stemOffset, chordOffset);
}

namespace {

// One staff's measure around staff x for a measure-rest column.
struct RestPlace {
  // Stays true only when nothing but signs and markings stands between the measure's boundaries.
  bool empty = true;
  int e = 0;  // right boundary: the left edge of the record that ends the measure
  int g = 1;  // the right edges of what opens it
};

// A range test, so it relies on the marking kinds being numbered without a gap from kKindTril to
// kKindReptEnd.
bool IsMarkingKind(int kind)
{
  return kind >= kKindTril && kind <= kKindReptEnd;
}

// Starts at the object at x and scans right, then left, up to the barline or the end of the staff.
// Markings are ignored, and clefs, key signatures and meters narrow the free space. Any other
// object means the measure is not empty, and the edges are then of no use.
RestPlace MeasureAround(ScoreBuffer* score, int row, int x)
{
  RestPlace place;
  const StaffRecords r = StaffRecords::OfRow(score, row);
  // With no record at x no measure can be measured, which is reported as not empty so that the
  // caller refuses.
  if (!GetStaffRecordAtX(score, row, x)) {
    place.empty = false;
    return place;
  }
  const int start = GetCurrentObjectOffset(score, row);
  // Objects in stream order (continuations belong to their head).
  std::vector<int> objects;
  for (int off = 0; off >= 0; off = r.Next(off))
    if (!ConstRecordHeadView(r.At(off)).IsContinuation())
      objects.push_back(off);
  const auto at = std::find(objects.begin(), objects.end(), start);
  if (at == objects.end()) {
    place.empty = false;
    return place;
  }
  const Rect16 staff = r.StaffRect();
  // Two units inside the staff's right end, for a last measure that no barline closes.
  place.e = staff.right - staff.left - 2;
  for (auto it = at; it != objects.end(); ++it) {
    const int kind = r.KindAt(*it);
    if (kind == kKindSend)
      break;
    if (IsMarkingKind(kind))
      continue;
    // A clef, key or meter changed at the measure's end: the rest stands
    // before it.
    if (kind == kKindClef || kind == kKindKysg || kind == kKindTmsg) {
      // The smaller edge wins: a key signature at 470 before a barline at 500 gives 470, and the
      // barline then does not raise it again.
      place.e = std::min(place.e, int(ConstRecordHeadView(r.At(*it)).Rect().left));
      continue;
    }
    if (kind == kKindBarl) {
      place.e = std::min(place.e, int(ConstRecordHeadView(r.At(*it)).Rect().left));
      break;
    }
    place.empty = false;
    return place;
  }
  // Begins with the object before the start, as the start itself was judged by the scan to the
  // right.
  for (auto it = at; it != objects.begin();) {
    --it;
    const int kind = r.KindAt(*it);
    const int right = ConstRecordHeadView(r.At(*it)).Rect().right;
    if (IsMarkingKind(kind))
      continue;
    if (kind == kKindClef || kind == kKindKysg || kind == kKindTmsg) {
      place.g = std::max(place.g, right);
      continue;
    }
    if (kind == kKindSbeg || kind == kKindBarl) {
      // The opening barline or system start ends the scan, but its right edge still counts.
      place.g = std::max(place.g, right);
      break;
    }
    place.empty = false;
    return place;
  }
  return place;
}

// Row 3 walks the staves of row 0's system; the function runs on each.
template <typename F>
bool ForEachSystemStaff(ScoreBuffer* score, F f)
{
  // Row 3 loses its position here, which is why the callers hold a RowPositionGuard on it. The
  // first staff that can't be reached, or for which the function returns false, ends the walk, and
  // false then means not every staff was done.
  CopyCursorPosition(score, 0, 3);
  const int count = GetStaffCount(score, 3);
  for (int i = 0; i < count; ++i) {
    if (SeekStaff(score, 3, i) <= 0 || !f(i))
      return false;
  }
  return true;
}

// One offset per staff of row 0's system (index i on staff i), each followed
// across the solves that insert or remove beam records on its staff; row 0
// is left on staff 0.
class ColumnOffsets {
 public:
  ColumnOffsets(ScoreBuffer* score, const std::vector<int>& offsets)
  {
    // FollowedOffsets takes the staff that row 0 is on, so the row visits each staff while its
    // offset is registered.
    for (size_t i = 0; i < offsets.size(); ++i) {
      SeekStaff(score, 0, int(i));
      m_followed.emplace_back(score, 0, std::vector<int>{offsets[i]});
    }
    SeekStaff(score, 0, 0);
  }
  int operator[](size_t i) const { return m_followed.at(i)[0]; }

 private:
  std::deque<FollowedOffsets> m_followed;  // never moved: each is registered by address
};

}  // namespace

// Puts the same rest on every staff of the system or on none. A first walk checks that the measure
// is empty on all staves, a second makes the chord and stem records, and a third lays out and
// solves each staff. The result is the offset of the rest's chord on staff 0.
int InsertMeasureRestColumn(ScoreBuffer* score, POINT16 point, int code, int halfWidth)
{
  if (!OnStaff(score, 0))
    return -1;
  RowPositionGuard guard(score, 3);
  int g = 1, e = 0;
  const bool allEmpty = ForEachSystemStaff(score, [&](int) {
    const RestPlace place = MeasureAround(score, 3, point.x - StaffRect(score, 3).left);
    // The largest left boundary of all staves counts, so the rests line up and clear the widest
    // signature.
    g = std::max(g, place.g);
    e = place.e;
    return place.empty;
  });
  if (!allEmpty)
    return -1;
  // The middle of the free space: with boundaries 120 and 470 the rest is centred on x = 295.
  const int m = (e + g) / 2;
  std::vector<std::pair<int, int>> made;  // staff index, chord offset
  const bool whole = ForEachSystemStaff(score, [&](int i) {
    // The page's y is made relative to each staff's own top, so the value differs from staff to
    // staff.
    const int y = point.y - StaffRect(score, 3).top;
    if (!GetStaffRecordAtX(score, 3, m))
      return false;
    // The chord goes in front of the record found at the middle, at that record's offset.
    const int off = GetCurrentObjectOffset(score, 3);
    uint8_t* chordRecord = CreateAtOffset(score, 3, off, chord::kChordLength, kKindVrte);
    if (!chordRecord)
      return false;
    Rect16 box;
    // A box without width or height whose corner lies half a rest left of the middle, so that a
    // rest drawn from it is centred.
    box.Set(m - halfWidth, y, m - halfWidth, y);
    RecordHeadView(chordRecord).SetRect(box);
    if (!CreateAtOffset(score, 3, off + chord::kChordLength, chord::kStemLength, kKindStem)) {
      // This staff is not in the list yet, so the rollback below would miss its chord; it is
      // deleted on the spot.
      DeleteAtOffset(score, 3, off, chord::kChordLength);
      return false;
    }
    made.emplace_back(i, off);
    uint8_t* stem = At(score, 3, off + chord::kChordLength);
    stem[chord::kStemNoteValue] = uint8_t(code);
    RecordHeadView(stem).SetRect(box);
    At(score, 3, off)[chord::kChordStemCount] = 1;
    chord::AssignRecordVoice(StaffBlock(score, 3), stem, 0);
    return true;
  });
  if (!whole) {
    // A staff that could not grow: the rests already made go again.
    for (auto [i, off] : made) {
      SeekStaff(score, 3, i);
      // Undoes the voice that was assigned when the rest was made, so the counter matches the
      // stems left on the staff.
      LowerVoiceCounter(StaffBlock(score, 3), 0);
      DeleteAtOffset(score, 3, off, chord::kChordLength + chord::kStemLength);
    }
    return -1;
  }
  // Layout and the solver work on row 0: it visits each staff in turn. A
  // solve may insert or remove beam records before a rest, on its own staff
  // or on the one it pairs with: the rests are followed.
  std::vector<int> chords;
  for (auto [i, off] : made) chords.push_back(off);
  const ColumnOffsets rests(score, chords);
  for (auto [i, off] : made) {
    SeekStaff(score, 0, i);
    // The offset is asked for again on each use, since a solve on an earlier staff may already
    // have moved this rest.
    const int at = rests[size_t(i)];
    SetPosition(score, 0, at, at + chord::kChordLength, 0);
    CurrentPointEditCallbacks().LayoutNoteGroup(score, at);
    // Solving follows the layout, and the offset is read once more in case the layout changed the
    // stream.
    SolveMeasureAt(score, 0, rests[size_t(i)]);
  }
  SeekStaff(score, 0, 0);
  SetPosition(score, 0, rests[0], rests[0] + chord::kChordLength, 0);
  SyncSystemRecords(score, GetPartIndex(score, 0));
  // The position is set again after the synchronisation, so row 0 is left on the rest of staff 0
  // whatever that call did to the cursor.
  SetPosition(score, 0, rests[0], rests[0] + chord::kChordLength, 0);
  return rests[0];
}

// Changes the note value of the measure rest on every staff, or removes the rests when remove is
// set. All staves are checked first, and nothing is touched unless each has a measure rest at that
// x.
int EditMeasureRestColumn(ScoreBuffer* score, POINT16 point, int code, int remove)
{
  if (!OnStaff(score, 0))
    return -1;
  RowPositionGuard guard(score, 3);
  std::vector<int> chords;
  const bool all = ForEachSystemStaff(score, [&](int) {
    const int x = point.x - StaffRect(score, 3).left;
    const uint8_t* r = GetStaffRecordAtX(score, 3, x);
    // A record other than the chord means the point is past the rest. The record before it is then
    // the rest's stem and the one before that its chord, hence two steps back.
    if (r && TagOf(r) != chord::kVrteTag) {
      PrevRecord(score, 3);
      r = PrevRecord(score, 3);
    }
    if (!r || TagOf(r) != chord::kVrteTag)
      return false;
    const int off = GetCurrentObjectOffset(score, 3);
    const std::vector<size_t> stems = chord::StemOffsets(Stream(score, 3), size_t(off));
    // Only a first stem with the top bit in its note value is a measure rest; an ordinary chord on
    // one staff stops the whole edit.
    if (stems.empty() || !(At(score, 3, int(stems.front()))[chord::kStemNoteValue] & 0x80))
      return false;
    chords.push_back(off);
    return true;
  });
  if (!all)
    return -1;
  // Each solve may insert or remove beam records before the chords still to
  // change: they are followed.
  const ColumnOffsets followed(score, chords);
  for (size_t i = 0; i < chords.size(); ++i) {
    SeekStaff(score, 0, int(i));
    const int off = followed[i];
    if (remove) {
      std::span<uint8_t> stream = Stream(score, 0);
      // The voices are read from the stems, so the counters are lowered while the chord is still
      // in the stream.
      for (size_t stem : chord::StemOffsets(stream, size_t(off)))
        LowerVoiceCounter(StaffBlock(score, 0), stream[stem + chord::kStemVoice]);
      DeleteAtOffset(score, 0, off, chord::SkipChord(Stream(score, 0), size_t(off)));
      // The offset is passed negated after the chord there has been removed, the same way
      // RemoveStemAtPoint does it.
      SolveMeasureAt(score, 0, -off);
    } else {
      const std::vector<size_t> stems = chord::StemOffsets(Stream(score, 0), size_t(off));
      At(score, 0, int(stems.front()))[chord::kStemNoteValue] = uint8_t(code);
      SolveMeasureAt(score, 0, off);
    }
  }
  SeekStaff(score, 0, 0);
  SyncSystemRecords(score, GetPartIndex(score, 0));
  SetPosition(score, 0, followed[0], 0, 0);
  return followed[0];
}

// Finds the chord and stem near the point and adds a head to the stem. A nonzero codeFilter
// accepts only stems of that note value which already have a head, and widens the search zone in
// return.
int EditChordAtPoint(ScoreBuffer* score, POINT16 point, int codeFilter)
{
  if (!OnStaff(score, 0))
    return -1;
  const Rect16 frame = ConstSystemView(CursorBlock(score, 0, kLevelSystem)).Frame();
  if (point.x < frame.left || point.x >= frame.right)
    return -1;
  const int h = StaffHeight(score, 0);
  const POINT16 p = ToStaff(score, 0, point);
  const int c = FindChordAtX(score, 0, point);
  if (c <= 0)
    return -1;
  // Tests the point against the object's box grown by dy above and below. For h = 64 and a filter,
  // a box from 0 to 10 grown by 64 becomes -64 to 74; two further steps of 32 make it -128 to 138.
  auto grown = [&](int off, int dy, bool second) {
    Rect16 zone = ConstRecordHeadView(At(score, 0, off)).Rect();
    zone.top = int16_t(zone.top - dy);
    zone.bottom = int16_t(zone.bottom + dy);
    if (second && (zone.bottom - zone.top < h + (h + 1) / 2 || codeFilter)) {
      zone.top = int16_t(zone.top - (h + 1) / 2);
      zone.bottom = int16_t(zone.bottom + (h + 1) / 2);
      if (codeFilter) {
        zone.top = int16_t(zone.top - (h + 1) / 2);
        zone.bottom = int16_t(zone.bottom + (h + 1) / 2);
      }
    }
    return PtInRect16(zone, p) != 0;
  };
  int hit = -1;
  if (grown(c, h, true)) {
    hit = c;
  } else {
    // The cursor goes back to the chord found by x, so that the previous object is the one before
    // it.
    SeekObjectOffset(score, 0, c);
    Position(score, 0).SetObject(c);
    if (GetPrevObject(score, 0)) {
      const int prev = GetCurrentObjectOffset(score, 0);
      // The chord before is accepted within one and a half staff heights, but without the further
      // growth.
      if (prev > 0 && grown(prev, h + (h >> 1), false)) {
        hit = prev;
      } else if (prev > 0 && ConstRecordHeadView(At(score, 0, prev)).TagChar(3) == '-') {
        // A span end between the chords: the object after the chord.
        SeekObjectOffset(score, 0, c);
        Position(score, 0).SetObject(c);
        if (NextObject(score, 0)) {
          const int next = GetCurrentObjectOffset(score, 0);
          // The object behind the chord gets the narrowest margin, half a staff height.
          if (grown(next, (h + 1) / 2, false))
            hit = next;
        }
      }
    }
  }
  if (hit < 0 || !IsChord(At(score, 0, hit)))
    return -1;
  SetPosition(score, 0, hit, 0, 0);
  const int stemOffset = FindStemAtPointInChord(score, 0, p, codeFilter);
  if (stemOffset <= 0)
    return -1;
  const uint8_t* stem = At(score, 0, stemOffset);
  const int heads = stem[chord::kStemFlags] >> 4;
  if (heads >= kMaxStemHeads)
    return -1;
  // The test for a head keeps a rest of the right value from being turned into a note.
  if (codeFilter && (stem[chord::kStemNoteValue] != codeFilter || heads == 0))
    return -1;
  return AddHeadToStem(score, hit, stemOffset, point);
}

// Adds one head at the point to a given stem, possibly on a neighbouring staff, and widens the
// boxes of stem and chord around it. It refuses a full stem and a step that already has a head.
int AddHeadToStem(ScoreBuffer* score, int chordOffset, int stemOffset, POINT16 point)
{
  if (!OnStaff(score, 0))
    return -1;
  const std::span<const uint8_t> stream = Stream(score, 0);
  // The offsets come from the caller, so they are checked against the stream and the record tags
  // before anything is read through them.
  if (chordOffset <= 0 || stemOffset <= chordOffset || size_t(stemOffset) >= stream.size() ||
      !IsChord(At(score, 0, chordOffset)) || chord::TagAt(stream, size_t(stemOffset)) != chord::kStemTag)
    return -1;
  // A valid stem is not enough: it must belong to this very chord, or the chord's box and the
  // solve would be applied to the wrong place.
  const std::vector<size_t> stems = chord::StemOffsets(stream, size_t(chordOffset));
  if (std::find(stems.begin(), stems.end(), size_t(stemOffset)) == stems.end())
    return -1;
  if ((At(score, 0, stemOffset)[chord::kStemFlags] >> 4) >= kMaxStemHeads)
    return -1;
  const int h = StaffHeight(score, 0);
  const POINT16 p = ToStaff(score, 0, point);
  const int hit = chordOffset;
  int flag = 0;
  const int step = StepAtPointAcrossStaves(score, point, flag);
  const uint8_t cross = uint8_t(flag & 0x30);
  // Steps on the staff above count 64 higher and on the staff below 64 lower, modulo 256. Step 10
  // on the staff below becomes 202, and AddHead turns it back: 202 + 64 = 266, stored as 10.
  const int effective = uint8_t(step + (cross == chord::kOnStaffAbove ? 64 : cross == chord::kOnStaffBelow ? -64 : 0));
  SetPosition(score, 0, hit, stemOffset, 0);
  // A result of 0 means the step is taken, so it is refused here together with the errors; AddHead
  // would not refuse it.
  if (SeekNoteInsertPosition(score, 0, effective) <= 0)
    return -1;
  if (AddHead(score, hit, stemOffset, effective, cross, RowDrawFlag() != 0) < 0)
    return -1;
  UpdateCrossStaffLinks(score, 0, 0, cross);
  // An eighth of the staff height, rounded: 8 for a height of 64, so the head claims a square of
  // 16.
  const int half = (h + 4) >> 3;
  Rect16 stemBox = ConstRecordHeadView(At(score, 0, stemOffset)).Rect();
  // The head stands on the stem whatever the point's x.
  const int x = stemBox.right > stemBox.left ? std::clamp(int(p.x), int(stemBox.left), int(stemBox.right)) : p.x;
  Rect16 around;
  around.Set(x - half, p.y - half, x + half, p.y + half);
  UnionRect16(stemBox, stemBox, around);
  RecordHeadView(At(score, 0, stemOffset)).SetRect(stemBox);
  Rect16 chordBox = ConstRecordHeadView(At(score, 0, hit)).Rect();
  // The chord's box takes in the finished stem box, so the stem has to be widened first or the
  // chord would not enclose its new head.
  UnionRect16(chordBox, chordBox, stemBox);
  RecordHeadView(At(score, 0, hit)).SetRect(chordBox);
  PlaceHeads(score, hit, stemOffset);
  return SolveAndLeave(score, hit, stemOffset, hit);
}

// ---- change

namespace {

// The stem at the point in a chord of the wanted kind, with the checks of
// the stem tools; -1 when refused.
int StemForTool(ScoreBuffer* score, POINT16 point, int withHead, int grace, bool needHeads)
{
  // The stem search moves row 0 to the chord and stem it finds, and the callers read the chord
  // from there.
  if (CanAddStemAtPoint(score, point) < 0 || !OnStaff(score, 0))
    return -1;
  const int stem = FindStaffStemAtPoint(score, 0, point);
  if (stem < 0)
    return -1;
  const uint8_t* chordRecord = At(score, 0, Position(score, 0).Object());
  if (TagOf(chordRecord) != (grace ? chord::kGrcnTag : chord::kVrteTag))
    return -1;
  const uint8_t flags = At(score, 0, stem)[chord::kStemFlags];
  // A tool without a head works only on stems whose flags are all zero, which means no heads and
  // no direction.
  if (!withHead && flags != 0)
    return -1;
  // Changing a stem demands at least one head, while removing accepts any flag, so a stem that has
  // only a direction can still be taken away.
  if (withHead && (needHeads ? (flags >> 4) == 0 : flags == 0))
    return -1;
  return stem;
}

// The nearest stem before or after `from` whose beam record passes test.
template <typename Test>
int NearestBeamedChord(std::span<const uint8_t> stream, size_t from, bool forward, Test test)
{
  // All stems are listed in stream order first, so the nearest one can be looked for in either
  // direction. The result is the offset of the chord that holds the stem, not of the stem.
  std::vector<std::pair<size_t, size_t>> stems;  // chord, stem
  for (size_t at = 0; int length = chord::RecordLengthAt(stream, at);) {
    if (chord::IsChordTag(chord::TagAt(stream, at))) {
      for (size_t s : chord::StemOffsets(stream, at)) stems.emplace_back(at, s);
      const int whole = chord::SkipChord(stream, at);
      at += size_t(whole > 0 ? whole : length);
    } else {
      at += size_t(length);
    }
  }
  auto check = [&](size_t i) {
    const auto [chordAt, stem] = stems[i];
    const int beam = chord::FindStemBeamRecord(stream, stem);
    return beam >= 0 && test(stream.data() + stem, stream.data() + beam) ? int(chordAt) : -1;
  };
  if (forward) {
    for (size_t i = 0; i < stems.size(); ++i)
      if (stems[i].second > from)
        if (int c = check(i); c >= 0)
          return c;
  } else {
    for (size_t i = stems.size(); i-- > 0;)
      if (stems[i].second < from)
        if (int c = check(i); c >= 0)
          return c;
  }
  return -1;
}

}  // namespace

// Gives the stem at the point a new value, dots, flags and beams, or with the right button down
// only turns it round. When the change concerns a second chord, the result holds two offsets: that
// chord's in the high 16 bits and the edited one's in the low 16.
int ModifyStemAtPoint(ScoreBuffer* score, POINT16 point, int code, int dots, int flags, int withHead, int beams,
                      int grace)
{
  if (code & 0x80)
    return EditMeasureRestColumn(score, point, code, 0);
  const int stemOffset = StemForTool(score, point, withHead, grace, true);
  if (stemOffset < 0)
    return -1;
  const int chordOffset = Position(score, 0).Object();
  uint8_t* stem = At(score, 0, stemOffset);
  // Read before the flags change. A stem that is not beamed has its flip bit cleared first, as the
  // bit is toggled only within a group.
  const bool wasBeamed = (stem[chord::kStemFlags] & chord::kStemBeamed) != 0;
  if (!wasBeamed)
    stem[chord::kStemFlipByte] &= uint8_t(~0x08);
  if (CurrentPointEditCallbacks().IsRightButtonDown()) {
    // A stem without a direction has nothing to turn, so it is left as it is and still counts as
    // handled.
    if ((stem[chord::kStemFlags] & (chord::kStemUp | chord::kStemDown)) == 0)
      return chordOffset;
    // One of the two bits is set, so inverting both exchanges up and down.
    stem[chord::kStemFlags] ^= chord::kStemUp | chord::kStemDown;
    if (wasBeamed) {
      std::span<uint8_t> stream = Stream(score, 0);
      const int beam = chord::FindStemBeamRecord(stream, size_t(stemOffset));
      // A head record with a count of one or less is a single flag. It has no group to differ
      // from, so the flip bit is cleared and not toggled.
      const bool alone = beam < 0 || (chord::TagAt(stream, size_t(beam)) == chord::kBeamTag &&
                                      stream[size_t(beam) + chord::kGroupHeadCount] <= 1);
      if (alone)
        stem[chord::kStemFlipByte] &= uint8_t(~0x08);
      else
        stem[chord::kStemFlipByte] ^= 0x08;
    }
    // Copied after the flip but before the direction flags and the solve are run, so that their
    // changes to the stem can be undone.
    std::array<uint8_t, chord::kStemLength> saved;
    std::memcpy(saved.data(), stem, saved.size());
    SetPosition(score, 0, chordOffset, stemOffset, 0);
    SetStemDirectionFlags(score, 0);
    MarkEdited(At(score, 0, stemOffset));
    // The record flags are the exception: they are copied after MarkEdited, or the restore below
    // would wipe the edited mark.
    std::memcpy(saved.data() + chord::kFlagsOffset, At(score, 0, stemOffset) + chord::kFlagsOffset, 1);
    // The solve may take beam records out of the group or give the stem one
    // of its own: the chord and the stem are followed to where they stand.
    const FollowedOffsets followed(score, 0, {chordOffset, stemOffset});
    SolveMeasureAt(score, 0, chordOffset);
    if (wasBeamed)
      CurrentPointEditCallbacks().RelayoutNotes(score, followed[1],
                                                (saved[chord::kStemFlags] & chord::kStemUp) ? 1 : -1);
    const int chordAfter = followed[0];
    const int stemAfter = followed[1];
    SetPosition(score, 0, chordAfter, stemAfter, 0);
    // The flip keeps the stem's voice and every byte the solver changed.
    uint8_t* after = StaffRecords::OfRow(score, 0).AtKind(stemAfter, kKindStem, chord::kStemLength);
    if (!after)
      return chordAfter;
    // A voice the solver changed is put back through ChangeStemVoice before the bytes are copied.
    // The copy alone would alter the voice byte without the staff head taking part.
    if (after[chord::kStemVoice] != saved[chord::kStemVoice])
      chord::ChangeStemVoice(StaffBlock(score, 0), after, saved[chord::kStemVoice]);
    std::memcpy(after, saved.data(), saved.size());
    // A solve cut short may have left the stem without its beam record.
    if ((after[chord::kStemFlags] & chord::kStemBeamed) &&
        chord::FindStemBeamRecord(Stream(score, 0), size_t(stemAfter)) < 0)
      after[chord::kStemFlags] &= uint8_t(~chord::kStemBeamed);
    return chordAfter;
  }
  stem[chord::kStemNoteValue] = uint8_t(code);
  stem[chord::kStemDots] = uint8_t(dots);
  if (wasBeamed && !(flags & chord::kStemBeamed)) {
    const int beam = chord::FindStemBeamRecord(Stream(score, 0), size_t(stemOffset));
    // The record may be a head or a continuation, which differ in length, so its own length is
    // used. It lies behind the stem, whose offset stays good, but the pointer is fetched again.
    if (beam >= 0)
      DeleteAtOffset(score, 0, beam, chord::RecordLengthAt(Stream(score, 0), size_t(beam)));
    stem = At(score, 0, stemOffset);
  }
  const uint8_t old = stem[chord::kStemFlags];
  const uint8_t directions = chord::kStemUp | chord::kStemDown;
  uint8_t now;
  // If just one of the old and new flags has a direction, the whole low nibble is replaced.
  // Otherwise the stem keeps the direction it has and takes only the two lowest bits. The head
  // count in the high nibble survives both ways.
  if (((old & directions) != 0) != ((flags & directions) != 0))
    now = uint8_t((old & 0xF0) | (flags & 0x0F));
  else
    now = uint8_t((old & ~0x03) | (flags & 0x03));
  stem[chord::kStemFlags] = now;
  stem[chord::kStemBeamLevels] = (now & chord::kStemBeamed) ? uint8_t(beams) : 0;
  // A stem beamed now carries a beam record: a flag of its own until a
  // group takes it.
  if ((now & chord::kStemBeamed) && chord::FindStemBeamRecord(Stream(score, 0), size_t(stemOffset)) < 0 &&
      !AddFlagBeam(score, stemOffset))
    At(score, 0, stemOffset)[chord::kStemFlags] &= uint8_t(~chord::kStemBeamed);
  // AddFlagBeam may have inserted a record, so the pointer is taken anew.
  stem = At(score, 0, stemOffset);
  int partner = -1;
  if (now & chord::kStemBeamed) {
    std::span<uint8_t> stream = Stream(score, 0);
    const int beam = chord::FindStemBeamRecord(stream, size_t(stemOffset));
    if (beam >= 0) {
      const uint8_t* record = stream.data() + beam;
      const uint16_t id = GroupIdOf(record);
      const uint8_t levels = stem[chord::kStemBeamLevels];
      const uint8_t ownFlags = stem[chord::kStemFlags];
      auto sameId = [&](const uint8_t*, const uint8_t* b) { return GroupIdOf(b) == id; };
      auto sameFlags = [&](bool needDirection) {
        return [&, needDirection](const uint8_t* s, const uint8_t*) {
          return s[chord::kStemFlags] == ownFlags && (s[chord::kStemFlags] & chord::kStemBeamed) &&
                 (!needDirection || (s[chord::kStemFlags] & directions));
        };
      };
      if (chord::TagAt(stream, size_t(beam)) == chord::kBeamContTag) {
        const int count = record[chord::kGroupContCount];
        const int index = record[chord::kGroupContIndex];
        // In a group of four, indices 1 and 2 are inside and 3 is the last. An inner stem beamed
        // only to the left parts from what follows, so the next member is reported; beamed only to
        // the right, the member before it is.
        if (index >= 1 && index <= count - 2) {
          if ((levels & 0xF0) && !(levels & 0x0F))
            partner = NearestBeamedChord(stream, size_t(stemOffset), true, sameId);
          else if ((levels & 0x0F) && !(levels & 0xF0))
            partner = NearestBeamedChord(stream, size_t(stemOffset), false, sameId);
        } else if (index == count - 1) {
          // The last of a group looks back for a beamed stem whose flags equal its own, whatever
          // the group.
          partner = NearestBeamedChord(stream, size_t(stemOffset), false, sameFlags(false));
        }
      } else {
        // A head, or a flag just made, looks forward for a stem with equal flags that also has a
        // direction.
        partner = NearestBeamedChord(stream, size_t(stemOffset), true, sameFlags(true));
      }
    }
  }
  SetPosition(score, 0, chordOffset, stemOffset, 0);
  SetStemDirectionFlags(score, 0);
  MarkEdited(At(score, 0, stemOffset));
  const FollowedOffsets followedPartner(score, 0, {partner});
  const int chordAfter = SolveAndLeave(score, chordOffset, stemOffset, chordOffset);
  partner = followedPartner[0];
  // With the partner at 0x0120 and the chord at 0x0080 the result is 0x01200080. Without a partner
  // it is the plain chord offset.
  return partner >= 0 ? int((uint32_t(partner) << 16) | uint32_t(chordAfter)) : chordAfter;
}

// Moves the head at the first point to the step at the second, keeping it on its stem. A head
// alone on its stem is changed in place and keeps its ties; among others it is taken out and put
// back in order, and its ties are dropped.
int MoveNoteToPoint(ScoreBuffer* score, POINT16 point, POINT16 target)
{
  // EditChordNearPoint is called without a score, so the score given here must be the header's
  // current one.
  if (!OnStaff(score, 0) || score != GetCurrentScore(CurScoreGet()))
    return -1;
  if (FindStaffStemAtPoint(score, 0, point) < 0 || !IsChord(At(score, 0, Position(score, 0).Object())))
    return -1;
  const int found = EditChordNearPoint(0, point);
  if (found < 0)
    return -1;
  // Chord and stem are read only after the head search, which may have settled on another stem
  // than the first search did.
  const int chordOffset = Position(score, 0).Object();
  const int stemOffset = Position(score, 0).Stem();
  const uint8_t* head = At(score, 0, found);
  const uint8_t g = chord::EffectiveStepOf(head);
  const uint8_t oldCross = head[chord::kNotePlacement] & 0x30;
  int flag = oldCross;
  const int step = StepAtPointAcrossStaves(score, target, flag);
  const uint8_t cross = uint8_t(flag & 0x30);
  const uint8_t o = uint8_t(step + (cross == chord::kOnStaffAbove ? 64 : cross == chord::kOnStaffBelow ? -64 : 0));
  // Effective steps are compared, so a target that comes to the same step counts as no move even
  // when it is named from another staff.
  if (o == g)
    return -1;
  std::span<uint8_t> stream = Stream(score, 0);
  const int note = HeadOfStep(stream, size_t(stemOffset), g);
  if (note < 0)
    return -1;
  // The tie ids are collected before the head is deleted, because the tie records behind it go
  // with it.
  std::vector<int> ties;
  if (int first = FollowingTieId(stream, size_t(note)); first > 0) {
    ties.push_back(first);
    // The record after the first tie, read as the head's next follower.
    if (int second = FollowingTieId(stream, size_t(note) + chord::kNoteLength); second > 0 && second != first)
      ties.push_back(second);
  }
  const bool display = RowDrawFlag() != 0;
  const int heads = At(score, 0, stemOffset)[chord::kStemFlags] >> 4;
  if (heads <= 1) {
    uint8_t* n = At(score, 0, note);
    n[chord::kNoteStep] = uint8_t(step);
    // Only the two cross-staff bits are exchanged; the rest of the placement byte stays.
    n[chord::kNotePlacement] = uint8_t((n[chord::kNotePlacement] & ~0x30) | cross);
    if (display)
      n[chord::kNoteDisplay] |= 1;
    UpdateCrossStaffLinks(score, 0, oldCross, cross);
  } else {
    std::array<uint8_t, chord::kNoteLength> saved;
    std::memcpy(saved.data(), At(score, 0, note), saved.size());
    CopyCursorPosition(score, 0, 3);
    // The target step is probed through row 3, so row 0 stays on the head. An occupied step
    // refuses the move before anything has been deleted.
    SetPosition(score, 3, chordOffset, stemOffset, 0);
    if (SeekNoteInsertPosition(score, 3, o) == 0)
      return -1;
    DeleteAtOffset(score, 0, note, chord::SkipNote(stream, size_t(note)));
    uint8_t* stem = At(score, 0, stemOffset);
    // The count goes down with the deletion and up again only once the new record exists, so it is
    // right even if that record can't be made.
    stem[chord::kStemFlags] = uint8_t(stem[chord::kStemFlags] - 0x10);
    SetPosition(score, 0, chordOffset, stemOffset, 0);
    // The place is looked for again on row 0, since the deletion has shifted the records behind
    // the old head.
    SeekNoteInsertPosition(score, 0, o);
    uint8_t* moved = CreateRawObject(score, 0, chord::kNoteLength, kKindNote);
    if (!moved) {
      // The head could not be put back: the stem keeps the heads it has.
      SolveMeasureAt(score, 0, chordOffset);
      return -1;
    }
    std::memcpy(moved, saved.data(), saved.size());
    moved[chord::kNoteStep] = uint8_t(step);
    moved[chord::kNotePlacement] = uint8_t((saved[chord::kNotePlacement] & ~0x30) | cross);
    moved[chord::kNoteTies] = 0;  // its ties stayed behind with the old place
    if (display)
      moved[chord::kNoteDisplay] |= 1;
    stem = At(score, 0, stemOffset);
    stem[chord::kStemFlags] = uint8_t(stem[chord::kStemFlags] + 0x10);
    UpdateCrossStaffLinks(score, 0, oldCross, cross);
    // The other halves of the ties that went with the head go too.
    for (int id : ties) CurrentPointEditCallbacks().RemoveTie(score, id);
  }
  PlaceHeads(score, chordOffset, stemOffset);
  if (!ties.empty())
    CurrentPointEditCallbacks().LayoutNoteGroup(score, chordOffset);
  return SolveAndLeave(score, chordOffset, stemOffset, chordOffset);
}

// ---- removal

int RemoveStemAtPoint(ScoreBuffer* score, POINT16 point, int code, int, int, int withHead, int, int grace)
{
  // For a measure rest the result is 0 on success and not an offset.
  if (code & 0x80)
    return EditMeasureRestColumn(score, point, code, 1) >= 0 ? 0 : -1;
  int stemOffset = StemForTool(score, point, withHead, grace, false);
  if (stemOffset < 0)
    return -1;
  int beamId = 0;
  // The group's id is read while the beam record still exists, as it is needed afterwards to mend
  // the rest of the group.
  if (At(score, 0, stemOffset)[chord::kStemBeamLevels] != 0)
    beamId = BeamGroupId(Stream(score, 0), size_t(stemOffset));
  // Ties of its heads go first (the other halves with them); the stem may
  // move when ties before it go.
  const int headCount = At(score, 0, stemOffset)[chord::kStemFlags] >> 4;
  // The stem and its heads are looked up afresh for every tie. The index is checked against the
  // current list, so a stem that can't be found again simply ends the work on that head.
  for (int i = 0; i < headCount; ++i) {
    RemoveFollowingTies(score, [&]() {
      const int stem = FindStaffStemAtPoint(score, 0, point);
      if (stem < 0)
        return -1;
      const std::vector<size_t> heads = chord::NoteOffsets(Stream(score, 0), size_t(stem));
      return i < int(heads.size()) ? int(heads[size_t(i)]) : -1;
    });
  }
  stemOffset = FindStaffStemAtPoint(score, 0, point);
  if (stemOffset < 0)
    return -1;
  const int chordOffset = Position(score, 0).Object();
  std::span<uint8_t> stream = Stream(score, 0);
  // Saved before the deletion, because the counter is lowered only when the stem is gone.
  const uint8_t voice = stream[size_t(stemOffset) + chord::kStemVoice];
  int w = 0;
  // Other stems remain, so just this one goes and the chord stays as the place to return to. The
  // last stem takes the whole chord with it.
  if (stream[size_t(chordOffset) + chord::kChordStemCount] > 1) {
    stream[size_t(chordOffset) + chord::kChordStemCount]--;
    DeleteAtOffset(score, 0, stemOffset, chord::SkipStem(stream, size_t(stemOffset)));
    w = chordOffset;
  } else {
    // The offset of the object before is fetched now; it lies ahead of the deleted bytes, so it
    // remains valid.
    const int before = [&]() {
      SeekObjectOffset(score, 0, chordOffset);
      Position(score, 0).SetObject(chordOffset);
      return GetPrevObject(score, 0) ? int(GetCurrentObjectOffset(score, 0)) : -1;
    }();
    DeleteAtOffset(score, 0, chordOffset, chord::SkipChord(stream, size_t(chordOffset)));
    // A slur over the removed chord alone goes with it.
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    // True when a slur start and a slur end of the same id stand at the two offsets. The lengths
    // are checked before the ids are read.
    auto isPair = [&](int start, int end) {
      const uint8_t* a = r.At(start);
      const uint8_t* b = r.At(end);
      return a && b && GetObjectType(a) == kKindSlur && GetObjectType(b) == kKindSlurEnd &&
             a[chord::kLengthOffset] >= ConstPairRecordView::kSize &&
             b[chord::kLengthOffset] >= ConstPairRecordView::kSize &&
             ConstPairRecordView(a).Id() == ConstPairRecordView(b).Id();
    };
    int slur = -1;
    // After the deletion the chord's offset names whatever followed it. A slur start just before
    // and its end there now touch, with no chord left between them.
    if (before > 0 && isPair(before, chordOffset))
      slur = before;
    else if (const uint8_t* after = r.At(chordOffset); after && isPair(chordOffset, chordOffset + after[4]))
      slur = chordOffset;
    if (slur >= 0) {
      // The end is deleted first; it lies behind the start, whose offset is therefore still right
      // for the second deletion.
      const int end = slur + r.At(slur)[chord::kLengthOffset];
      DeleteAtOffset(score, 0, end, r.At(end)[chord::kLengthOffset]);
      DeleteAtOffset(score, 0, slur, StaffRecords::OfRow(score, 0).At(slur)[chord::kLengthOffset]);
    }
  }
  LowerVoiceCounter(StaffBlock(score, 0), voice);
  if (beamId != 0) {
    std::span<uint8_t> after = Stream(score, 0);
    // Looks for the first chord whose first stem is still in the group, which becomes the chord to
    // return to. If there is none, the earlier choice stands: the chord itself, or 0 when it is
    // gone.
    for (size_t at = 0; int length = chord::RecordLengthAt(after, at);) {
      if (chord::IsChordTag(chord::TagAt(after, at))) {
        const std::vector<size_t> stems = chord::StemOffsets(after, at);
        if (!stems.empty() && BeamGroupId(after, stems.front()) == beamId) {
          w = int(at);
          break;
        }
        const int whole = chord::SkipChord(after, at);
        at += size_t(whole > 0 ? whole : length);
      } else {
        at += size_t(length);
      }
    }
  }
  // The solve may move w's chord with the beam records it inserts or removes.
  const FollowedOffsets followed(score, 0, {w});
  SolveMeasureAt(score, 0, -chordOffset);
  // The group lost a member: its count, indices and class follow.
  if (beamId != 0)
    MendBeamGroup(score, beamId, 0);
  w = followed[0];
  // An offset of 0 means no chord is left to stand on, so the cursor is not set and 0 is returned,
  // which is still success.
  if (w > 0)
    SetPosition(score, 0, w, 0, 0);
  return w;
}

// Removes the head at the point. If it is the only one, the stem goes with it; otherwise the
// remaining heads are placed anew and the measure is solved.
int RemoveNoteAtPoint(ScoreBuffer* score, POINT16 point)
{
  if (!OnStaff(score, 0) || score != GetCurrentScore(CurScoreGet()))
    return -1;
  const int stemOffset = FindStaffStemAtPoint(score, 0, point);
  const uint8_t* chordRecord = At(score, 0, Position(score, 0).Object());
  if (stemOffset < 0 || !IsChord(chordRecord))
    return -1;
  const bool grace = TagOf(chordRecord) == chord::kGrcnTag;
  const uint8_t* stem = At(score, 0, stemOffset);
  // The head count is the high nibble, so a value below 0x20 means one head at most: 0x1F is one
  // head with all low bits set.
  if (stem[chord::kStemFlags] < 0x20) {
    // A grace chord's only head removes its stem from the grace chord.
    return RemoveStemAtPoint(score, point, stem[chord::kStemNoteValue], stem[chord::kStemDots],
                             stem[chord::kStemFlags] & 0x0F, stem[chord::kStemFlags] & 0xF0,
                             stem[chord::kStemBeamLevels], grace ? 1 : 0);
  }
  if (EditChordNearPoint(0, point) < 0)
    return -1;
  RemoveFollowingTies(score, [&]() { return EditChordNearPoint(0, point); });
  // The ties removed may have stood before the head, so it has to be found again before it is
  // deleted.
  const int note = EditChordNearPoint(0, point);
  if (note < 0)
    return -1;
  const int chordOffset = Position(score, 0).Object();
  const int owner = Position(score, 0).Stem();
  std::span<uint8_t> stream = Stream(score, 0);
  // The links are updated before the deletion because the old staff bits are read from the head
  // itself.
  UpdateCrossStaffLinks(score, 0, stream[size_t(note) + chord::kNotePlacement], 0);
  if (!DeleteAtOffset(score, 0, note, chord::SkipNote(stream, size_t(note))))
    return -1;
  uint8_t* s = At(score, 0, owner);
  s[chord::kStemFlags] = uint8_t(s[chord::kStemFlags] - 0x10);
  PlaceHeads(score, chordOffset, owner);
  return SolveAndLeave(score, chordOffset, owner, chordOffset);
}

// ---- the eraser

namespace {

// One undo step of the eraser on the score's undo log: the staves of the
// scope before, the cursor set, the staves after. Nothing is recorded for a
// score that is not its header's current one.
class EraseUndoStep {
 public:
  // Takes the snapshot at once, so it must be built before the edit, and Commit must follow when
  // the edit is done. The cursor has to be in the same system at both moments.
  EraseUndoStep(ScoreBuffer* score, int scope) : m_header(CurScoreGet()), m_scope(scope)
  {
    if (!m_header || GetCurrentScore(m_header) != score)
      m_header = nullptr;
    Push(true);
  }
  void Commit(bool changed)
  {
    if (!m_header)
      return;
    // A refused edit drops the step that was begun, so undo does not offer a step that changes
    // nothing.
    if (!changed) {
      DropPendingStep(m_header);
      return;
    }
    Push(false);
  }

 private:
  void Push(bool begin)
  {
    if (!m_header)
      return;
    // Recording is switched on only for the snapshot itself, so the edit between the two snapshots
    // is not recorded by this class.
    SetUndoRecording(m_header, 1);
    // Scope 32 records staff data both before and after, scope 512 the current staff, and other
    // values are passed on as a scope.
    if (m_scope == 32)
      PushStaffDataUndoStep(m_header);
    else if (begin)
      PushCursorSetStep(m_header, m_scope);
    else if (m_scope == 512)
      PushCurrentStaffSnapshot(m_header);
    else
      PushScopeSnapshots(m_header, m_scope);
    SetUndoRecording(m_header, 0);
  }
  // Null turns the whole object into a no-op, so callers need not ask whether undo applies.
  ScoreHeaderBuffer* m_header;
  int m_scope;
};

int EraseStem(ScoreBuffer* score, POINT16 point, int stemOffset)
{
  const std::span<uint8_t> stream = Stream(score, 0);
  const int chordOffset = Position(score, 0).Object();
  const std::vector<size_t> stems = chord::StemOffsets(stream, size_t(chordOffset));
  // The first stem of the chord decides whether this is a measure rest, even when the point hit a
  // later stem.
  const size_t first = stems.empty() ? size_t(stemOffset) : stems.front();
  const uint8_t code = stream[first + chord::kStemNoteValue];
  if (code & 0x80) {
    // A measure rest goes from every staff, so the step covers the system and not just one staff.
    EraseUndoStep step(score, 128);
    const int result = RemoveStemAtPoint(score, point, code, 0, 0, 0, 0, 0);
    step.Commit(result >= 0);
    return result >= 0 ? 0 : -1;
  }
  int scope = GetChordTieState(stream, int(first));
  // A tie arriving from the previous system: the step covers that system
  // and this one, taken from the previous system.
  const bool fromPrevious = scope == -256;
  if (fromPrevious)
    scope = 256;
  std::optional<EraseUndoStep> step;
  {
    // Going to the previous system moves row 0, and the removal below still needs it where it was,
    // so the position is saved and put back.
    SavedCursorPosition saved;
    SaveCursorPosition(score, 0, &saved);
    // If there is no previous system to go to, no step is made and the stem is erased without one.
    if (!fromPrevious || StepSystem(score, 0, -1))
      step.emplace(score, scope);
    RestoreCursorPosition(score, 0, &saved);
  }
  // Tries a stem with a head, then one without, then a grace stem; StemForTool refuses the wrong
  // kinds before anything is changed. The code 4 only has to have its top bit clear.
  int result = RemoveStemAtPoint(score, point, 4, 0, 0, 1, 0, 0);
  if (result < 0)
    result = RemoveStemAtPoint(score, point, 4, 0, 0, 0, 0, 0);
  if (result < 0)
    result = RemoveStemAtPoint(score, point, 4, 0, 0, 1, 0, 1);
  // The closing snapshot must be taken from the same system as the opening one, so the cursor
  // makes the same trip again.
  if (step) {
    SavedCursorPosition saved;
    SaveCursorPosition(score, 0, &saved);
    if (fromPrevious)
      StepSystem(score, 0, -1);
    step->Commit(result >= 0);
    RestoreCursorPosition(score, 0, &saved);
  }
  return result >= 0 ? 0 : -1;
}

}  // namespace

int EraseObjectAtPoint(ScoreBuffer* score, POINT16 point)
{
  if (!OnStaff(score, 0))
    return -1;
  const int stemOffset = FindStaffStemAtPoint(score, 0, point);
  // Stems come first, so a chord under the point is erased before any marking that overlaps it.
  if (stemOffset >= 0 && IsChord(At(score, 0, Position(score, 0).Object())))
    return EraseStem(score, point, stemOffset);
  const POINT16 p = ToStaff(score, 0, point);
  const uint8_t* record = FindRecordAtPoint(score, 0, p);
  if (!record)
    return -1;
  const int kind = GetObjectType(record);
  // The marking removal takes a box and not a point, so the click becomes a box one unit wide and
  // high.
  const RECT box{point.x, point.y, point.x + 1, point.y + 1};
  ScoreSessionCore context(CurScoreGet(), score);
  // Each kind the eraser takes: its undo scope (the system for barlines and
  // signatures, which go from every staff, else the staff) and its removal.
  struct Eraser {
    int kind;
    int scope;
    int (*remove)(ScoreBuffer*, POINT16);
  };
  // Entries without a function share the two general removals chosen further down. A kind that is
  // not listed can't be erased.
  static constexpr Eraser erasers[] = {
      {kKindBarl, 128, DeleteBarlineColumn},        {kKindKysg, 128, RemoveKeySignatureAtPoint},
      {kKindTmsg, 128, RemoveTimeSignatureAtPoint}, {kKindClef, 512, RemoveClefAtPoint},
      {kKindDyns, 512, RemoveDynamicsAtPoint},      {kKindTemp, 512, RemoveTempoMarkAtPoint},
      {kKindRepe, 512, RemoveRepeatMarkAtPoint},    {kKindTupl, 512, nullptr},
      {kKindTril, 512, nullptr},                    {kKindTrilEnd, 512, nullptr},
      {kKindSlur, 512, nullptr},                    {kKindSlurEnd, 512, nullptr},
      {kKindDyna, 512, nullptr},                    {kKindDynaEnd, 512, nullptr},
      {kKindRept, 512, nullptr},                    {kKindReptEnd, 512, nullptr},
  };
  const Eraser* eraser = nullptr;
  for (const Eraser& e : erasers)
    if (e.kind == kind)
      eraser = &e;
  // Refused before the undo step is begun, so no pending step has to be dropped.
  if (!eraser)
    return -1;
  EraseUndoStep step(score, eraser->scope);
  int result;
  if (eraser->remove)
    result = eraser->remove(score, point);
  else if (kind == kKindTupl)
    result = RemoveTupletAtPoint(&context, point);
  else
    result = RemoveMarkingAtPoint(score, box, kind, 0);
  // Only -1 counts as failure here; any other result keeps the undo step.
  step.Commit(result != -1);
  return result;
}

