/*
 * Keeps beam and tuplet records in a staff's byte stream, each placed directly behind the stem it
 * belongs to. Inserting and removing both go through ResizeAt, which changes the stream's length
 * and then moves the stored cursor positions. The members of a group are found by id, and the
 * tuplet operations build or remove a whole group from those single-record steps before having the
 * measure solved again. Since a change shifts whatever lies behind it, groups are edited from the
 * last member back, and offsets needed after the solve are followed through it.
 */
#include "score/beam_tuplet_records.h"

#include <algorithm>
#include <map>

#include "score/edit_sync.h"
#include "score/object_records.h"
#include "score/row_walk.h"

namespace {

bool IsGroupKind(int kind)
{
  return kind == kKindBeam || kind == kKindBeamCont || kind == kKindTupl || kind == kKindTuplCont;
}

// The row's position, kept while the stream cursor is borrowed to open or
// close a gap.
struct SavedOffsets {
  int16_t prevObject, object, stem, note, prevRecord, record;
};

SavedOffsets Save(ObjectPositionView pos)
{
  return {pos.PrevObject(), pos.Object(), pos.Stem(), pos.Note(), pos.PrevRecord(), pos.Record()};
}

void Restore(ObjectPositionView pos, const SavedOffsets& s)
{
  pos.SetPrevObject(s.prevObject);
  pos.SetObject(s.object);
  pos.SetStem(s.stem);
  pos.SetNote(s.note);
  pos.SetPrevRecord(s.prevRecord);
  pos.SetRecord(s.record);
}

ObjectPositionView RowPosition(ScoreBuffer* score, int row)
{
  ScoreCursorView c = CursorOf(score, row);
  return c.Position(c.Index(kLevelStaff));
}

// Opens (delta > 0) or removes (delta < 0) |delta| bytes at a stream offset
// of the row's staff through the stream cursor, which is borrowed and put
// back, then moves every row's positions behind the change; the address of
// the change, or null when it could not be made.
uint8_t* ResizeAt(ScoreBuffer* score, int row, int offset, int delta)
{
  // The staff index and system are read up front, because they name the staff whose positions are
  // to be shifted after the resize.
  const int staffIndex = GetStaffIndex(score, row);
  const kv::BlockId system = CursorOf(score, row).Block(kLevelSystem);
  ObjectPositionView pos = RowPosition(score, row);
  const SavedOffsets saved = Save(pos);
  // The stream calls act at the row's record position, so it is pointed at the place of the change
  // for the length of one call.
  pos.SetRecord(offset);
  uint8_t* at = delta > 0 ? AllocStaffBytes(score, row, delta) : DeleteBytesAtObject(score, row, -delta);
  // The saved offsets go back before the shift, so that this row's real position is moved along
  // with the others and not the borrowed one. They also go back when the resize failed.
  Restore(RowPosition(score, row), saved);
  if (at)
    ShiftStaffPositions(score, system, staffIndex, offset, delta > 0 ? delta : 0, delta < 0 ? -delta : 0);
  return at;
}

}  // namespace

// b is the count for every group kind, c is the index and matters only for continuations, and d
// matters only for "beam". A record shorter than its layout is left unwritten.
void SetBeamOrTupletFields(uint8_t* staffBlock, int offset, int kind, int id, int b, int c, int d)
{
  StaffRecords records = StaffRecordsOfBlock(staffBlock);
  uint8_t* record = records.At(offset);
  if (!record)
    return;
  // The record's own kind decides: a record that is no group record keeps
  // its bytes.
  kind = GetObjectType(record);
  const int length = record[RecordHeadView::kLength];
  switch (kind) {
    case kKindBeam:
      if (length >= ConstGroupHeadRecordView::kBeamSize) {
        GroupHeadRecordView beam(record);
        beam.SetId(uint16_t(id));
        beam.SetCount(uint8_t(b));
        // Stored less 3, so a d of 4 is kept as 1.
        beam.SetBeamClass(uint8_t(d - 3));
      }
      break;
    case kKindTupl:
      if (length >= ConstGroupHeadRecordView::kTupletSize) {
        GroupHeadRecordView tuplet(record);
        tuplet.SetId(uint16_t(id));
        tuplet.SetCount(uint8_t(b));
      }
      break;
    case kKindBeamCont:
    case kKindTuplCont:
      // The beam size serves both continuation kinds, since id, count and index lie within the
      // shorter "bea~" layout.
      if (length >= ConstGroupContRecordView::kBeamSize) {
        GroupContRecordView cont(record);
        cont.SetId(uint16_t(id));
        cont.SetCount(uint8_t(b));
        cont.SetIndex(uint8_t(c));
      }
      break;
    default:
      break;
  }
}

// The kind asked for and the record's own kind must agree, so a "bea~" asked for as "beam" gives
// 0.
int GetBeamOrTupletId(uint8_t* staffBlock, int offset, int kind)
{
  const uint8_t* record = StaffRecordsOfBlock(staffBlock).At(offset);
  if (!record || !IsGroupKind(kind) || GetObjectType(record) != kind)
    return 0;
  return GroupIdOf(record);
}

int InsertBeamOrTupletRecord(ScoreBuffer* score, int row, int stemOffset, int kind, int id, int b, int c,
                             int d)
{
  if (!IsGroupKind(kind))
    return -1;
  StaffRecords records = StaffRecords::OfRow(score, row);
  const uint8_t* stem = records.AtKind(stemOffset, kKindStem, ConstStemRecordView::kSize);
  if (!stem)
    return -1;
  // Directly behind the stem and before its notes: a stem at 200 with length 30 puts the record at
  // 230. The stem's own offset is not changed by the insertion.
  const int place = stemOffset + stem[RecordHeadView::kLength];
  uint8_t* at = ResizeAt(score, row, place, ObjectTagTable[kind].defaultLength);
  if (!at)
    return -1;
  // The tag must be in place before the fields are set, because SetBeamOrTupletFields chooses them
  // by the record's own kind.
  StampObjectTag(at, kind);

  // The records are looked up again after the resize; the stem pointer taken before it is not used
  // from here on.
  records = StaffRecords::OfRow(score, row);
  SetBeamOrTupletFields(records.Block(), place, kind, id, b, c, d);
  StemRecordView stemView(records.At(stemOffset));
  // Only beams mark the stem; a tuplet record leaves the flag alone.
  if (kind == kKindBeam || kind == kKindBeamCont)
    stemView.SetStemFlagBits(ConstStemRecordView::kBeamed, true);
  if (kind == kKindBeam) {
    // The stem's box, 50 units wider, cut to a quarter of its height at the
    // stem's end.
    Rect16 box = stemView.Rect();
    box.right = int16_t(box.right + 50);
    const int quarter = (box.bottom - box.top) / 4;
    // A stem box from 100 to 180 has a quarter of 20, giving 100 to 120 for an up stem and 160 to
    // 180 for a down stem.
    if (stemView.IsUp())
      box.bottom = int16_t(box.top + quarter);
    else
      box.top = int16_t(box.bottom - quarter);
    RecordHeadView(records.At(place)).SetRect(box);
  }
  return place;
}

int RemoveBeamOrTupletRecord(ScoreBuffer* score, int row, int stemOffset, int recordOffset)
{
  StaffRecords records = StaffRecords::OfRow(score, row);
  const uint8_t* record = records.At(recordOffset);
  const int kind = record ? GetObjectType(record) : -1;
  // Offset 0, the first record of the stream, is refused along with records that are no group
  // records.
  if (!IsGroupKind(kind) || recordOffset <= 0)
    return 0;
  // The length is read now, as the record's bytes are gone after the resize.
  const int length = record[RecordHeadView::kLength];
  if (!ResizeAt(score, row, recordOffset, -length))
    return 0;
  if (kind == kKindBeam || kind == kKindBeamCont) {
    records = StaffRecords::OfRow(score, row);
    // A stem behind the removed record has moved forward by its length: with 12 bytes removed at
    // 300, a stem at 340 is now at 328, while one at 260 stays.
    int stem = stemOffset >= recordOffset + length ? stemOffset - length : stemOffset;
    if (uint8_t* stemRecord = records.AtKind(stem, kKindStem, ConstStemRecordView::kSize))
      StemRecordView(stemRecord).SetStemFlagBits(ConstStemRecordView::kBeamed, false);
  }
  return 1;
}

// The stem in each pair is the last one passed since `from`, or -1 if the walk began behind it.
// Given a continuation kind, the search collects continuations only, which the undo in
// InsertTupletInRect relies on.
int CollectGroupMembers(uint8_t* staffBlock, int from, int kind, int id, std::vector<GroupMember>& list,
                        int max)
{
  list.clear();
  StaffRecords records = StaffRecordsOfBlock(staffBlock);
  if (!records || !IsGroupKind(kind))
    return 0;
  int wanted = kind;
  int stem = -1;
  // From the record at or after `from`.
  int off = 0;
  while (off >= 0 && off < from) off = records.Next(off);
  for (; off >= 0 && int(list.size()) < max; off = records.Next(off)) {
    const uint8_t* record = records.At(off);
    const int found = GetObjectType(record);
    if (found == kKindStem) {
      stem = off;
    } else if (found == wanted && GroupIdOf(record) == id) {
      list.emplace_back(stem, off);
      // Once the head is found, only continuations are wanted, so a second head with the same id
      // is not collected.
      if (wanted == kind && (kind == kKindBeam || kind == kKindTupl))
        wanted = kind + 1;
    } else if (found == kKindBarl && !list.empty()) {
      // A barline before the first match does not stop the search, so `from` may lie in an earlier
      // measure.
      break;
    }
    if (off >= records.Last())
      break;
  }
  return int(list.size());
}

int NextObjectGroupId(ScoreSessionCore* context)
{
  return context ? context->TakeGroupId() : 0;
}

int FreeStaffGroupId(uint8_t* staffBlock)
{
  const StaffRecords records = StaffRecordsOfBlock(staffBlock);
  int top = 0;
  for (int off = 0; records && off >= 0; off = records.Next(off)) {
    if (IsGroupKind(GetObjectType(records.At(off))))
      top = std::max(top, int(GroupIdOf(records.At(off))));
    if (off >= records.Last())
      break;
  }
  return top >= 0xFFFF ? 1 : top + 1;
}

int InsertTupletInRect(ScoreSessionCore* context, const RECT& pageRect, int actual, int normal, int voice)
{
  if (!context)
    return -1;
  SessionScope scope(context);
  ScoreBuffer* score = context->m_pScore;
  StaffRecords records = StaffRecords::OfRow(score, 0);
  if (!records)
    return -1;
  Rect16 area;
  area.FromRect(pageRect);
  // The record rectangles are relative to the staff, so the page rectangle is moved by the staff's
  // origin: a left edge at 150 on a staff starting at 50 becomes 100.
  area.Offset(-records.StaffRect().left, -records.StaffRect().top);
  area.Normalize();
  auto meets = [&](const uint8_t* stem) {
    // A negative voice accepts stems of every voice.
    return (voice < 0 || ConstStemRecordView(stem).Voice() == voice) &&
           RectsIntersect16(ConstRecordHeadView(stem).Rect(), area) != 0;
  };

  // A rectangle that takes some but not all stems of an existing tuplet
  // would cut it. Stems of grace chords never count as taken.
  struct Marks {
    bool inside = false;
    bool outside = false;
  };
  std::map<int, Marks> tuplets;
  bool grace = false;
  bool stemMeets = false;
  for (int off = 0; off >= 0; off = records.Next(off)) {
    const uint8_t* record = records.At(off);
    switch (GetObjectType(record)) {
      case kKindVrte:
        grace = false;
        break;
      case kKindGrcn:
        grace = true;
        break;
      case kKindStem:
        stemMeets = !grace && records.AtKind(off, kKindStem, ConstStemRecordView::kSize) && meets(record);
        break;
      case kKindTupl:
      case kKindTuplCont: {
        // The group record is credited to the last stem passed. A stem of a voice not asked for
        // counts as outside, so tuplets in other voices do not block this one.
        Marks& marks = tuplets[GroupIdOf(record)];
        (stemMeets ? marks.inside : marks.outside) = true;
        break;
      }
      default:
        break;
    }
  }
  for (const auto& [id, marks] : tuplets) {
    // A tuplet lying wholly inside or wholly outside does not stop the insertion. This test comes
    // before any change, so returning here leaves the staff untouched.
    if (marks.inside && marks.outside)
      return -1;
  }

  // Of each normal chord the first stem that meets the rectangle, up to the
  // first barline after the first one taken.
  std::vector<int> taken;
  bool normalChord = false;
  bool chordTaken = false;
  for (int off = records.Next(0); off >= 0; off = records.Next(off)) {
    const uint8_t* record = records.At(off);
    const int kind = GetObjectType(record);
    if (kind == kKindVrte || kind == kKindGrcn) {
      normalChord = kind == kKindVrte;
      chordTaken = false;
    } else if (kind == kKindStem) {
      if (normalChord && !chordTaken && records.AtKind(off, kKindStem, ConstStemRecordView::kSize) &&
          meets(record)) {
        taken.push_back(off);
        // Further stems of the same chord are passed over, as a chord is one member of the tuplet.
        chordTaken = true;
      }
    } else if (kind == kKindBarl && !taken.empty()) {
      break;
    }
  }
  if (taken.empty())
    return -1;
  // Count and index are stored in one byte each, so 255 members is the most the records can hold.
  if (taken.size() > 255)
    taken.resize(255);

  const int id = NextObjectGroupId(context);
  const int count = int(taken.size());
  // From the last stem back, so the offsets before each insertion stay put.
  int head = -1;
  for (int k = count - 1; k >= 0; --k) {
    const int kind = k == 0 ? kKindTupl : kKindTuplCont;
    const int at = InsertBeamOrTupletRecord(score, 0, taken[size_t(k)], kind, id, count, k, 0);
    if (at < 0) {
      // Take back what was made: the tuplet is all or nothing.
      std::vector<GroupMember> made;
      // The head is inserted last, so at any failure only continuations can exist and collecting
      // that kind finds what has to be undone.
      CollectGroupMembers(StaffRecords::OfRow(score, 0).Block(), 0, kKindTuplCont, id, made, 256);
      // Removed from the back, so the offsets collected for earlier members remain valid.
      for (auto it = made.rbegin(); it != made.rend(); ++it)
        RemoveBeamOrTupletRecord(score, 0, it->first, it->second);
      return -1;
    }
    uint8_t* record = StaffRecords::OfRow(score, 0).At(at);
    if (k == 0) {
      GroupHeadRecordView tuplet(record);
      // The insertion writes only id, count and index; ratio and layout are filled in here for
      // head and continuations alike.
      tuplet.SetRatio(uint8_t(actual), uint8_t(normal));
      tuplet.ClearTupletLayout();
      // The head gets the staff-relative rectangle, the same coordinates in which
      // RemoveTupletAtPoint tests its point.
      tuplet.Head().SetRect(area);
      head = at;
    } else {
      GroupContRecordView cont(record);
      cont.SetRatio(uint8_t(actual), uint8_t(normal));
      cont.ClearTupletLayout();
    }
  }
  // The solve may insert or remove beam records before the "tupl".
  const FollowedOffsets followed(score, 0, {head});
  SolveMeasureAt(score, 0, head);
  return followed[0];
}

int RemoveTupletAtPoint(ScoreSessionCore* context, POINT16 pagePoint)
{
  if (!context)
    return -1;
  SessionScope scope(context);
  ScoreBuffer* score = context->m_pScore;
  StaffRecords records = StaffRecords::OfRow(score, 0);
  if (!records)
    return -1;
  const POINT16 point{int16_t(pagePoint.x - records.StaffRect().left),
                      int16_t(pagePoint.y - records.StaffRect().top)};
  int stem = -1;
  int id = -1;
  // The walk ends at the first "tupl" that holds the point, which leaves stem on the stem carrying
  // it.
  for (int off = 0; off >= 0 && id < 0; off = records.Next(off)) {
    const uint8_t* record = records.At(off);
    const int kind = GetObjectType(record);
    if (kind == kKindStem) {
      stem = off;
    } else if (kind == kKindTupl && stem >= 0 &&
               records.AtKind(off, kKindTupl, ConstGroupHeadRecordView::kTupletSize) &&
               PtInRect16(ConstRecordHeadView(record).Rect(), point)) {
      id = GroupIdOf(record);
    }
  }
  if (id < 0)
    return -1;
  std::vector<GroupMember> members;
  // Starting at that stem rather than at the head record gives the first pair its stem offset.
  CollectGroupMembers(records.Block(), stem, kKindTupl, id, members, 128);
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    RemoveBeamOrTupletRecord(score, 0, it->first, it->second);
  // The stem lies before all removed records, so its offset still holds here; it is followed
  // because the solve may move it.
  const FollowedOffsets followed(score, 0, {stem});
  SolveMeasureAt(score, 0, stem);
  return followed[0];
}

int StemPitchAnchor(uint8_t* staffBlock, int stemOffset)
{
  StaffRecords records = StaffRecordsOfBlock(staffBlock);
  const uint8_t* stem = records.AtKind(stemOffset, kKindStem, ConstStemRecordView::kSize);
  if (!stem)
    return 127;
  int heads = ConstStemRecordView(stem).HeadCount();
  int lowest = 32767;
  int highest = -32767;
  for (int off = records.Next(stemOffset); off >= 0 && heads > 0; off = records.Next(off)) {
    const int kind = records.KindAt(off);
    if (kind == kKindNote) {
      const int step = ConstNoteRecordView(records.At(off)).Step();
      lowest = std::min(lowest, step);
      highest = std::max(highest, step);
      // Group and tie records may stand between the heads and are stepped over; any other kind
      // ends the stem's run of notes.
      --heads;
    } else if (!IsGroupKind(kind) && kind != kKindTieb && kind != kKindTieEnd) {
      break;
    }
  }
  // For heads at steps 60, 64 and 67 an up stem gives 60 and a down stem 67.
  return ConstStemRecordView(stem).IsUp() ? lowest : highest;
}

// Staff and part are used only for the mirror lookup, measureTime only for chords: a measure time
// of 960 and an onset of 240 give 1200. A record too short for its layout gives -1.
int32_t GetObjectTime(ScoreBuffer* score, const uint8_t* record, int staff, int part, int32_t measureTime)
{
  if (!record)
    return -1;
  const int length = record[RecordHeadView::kLength];
  switch (GetObjectType(record)) {
    case kKindBarl:
    case kKindSbeg:
    case kKindSend:
      if (length < ConstSystemFrameRecordView::kSize)
        return -1;
      return CurrentScoreEditServices().GetMirrorEventTime(score, staff, part,
                                                           ConstSystemFrameRecordView(record).MirrorId());
    case kKindVrte:
    case kKindGrcn:
      if (length < ConstChordRecordView::kSize)
        return -1;
      return measureTime + int32_t(ConstChordRecordView(record).Onset());
    default:
      return -1;
  }
}
