/*
 * Moves the x positions of a staff's records in place so that signatures, clefs, notes and
 * barlines keep clear of one another. RescaleStaffObjects is the core: it turns a StaffRemap into
 * a left and a right linear map and walks the stream once, moving each kind of record in its own
 * way. The other entry points measure overlaps, fill in a remap and call it. The code here changes
 * no record's length or order, so offsets gathered before a remap stay good after it. The
 * system-wide passes seek the row from staff to staff under a RowPositionGuard.
 */
#include "score/staff_respacing.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/point_edit_callbacks.h"
#include "score/row_walk.h"
#include "score/staff_stream.h"

namespace {

// Byte offsets of signed 16-bit values: the rectangle's left and right in staff coordinates, and
// the anchor as a distance from left.
constexpr int kLeft = 8, kRight = 12, kAnchor = 6;
// A factor at or below this counts as no map for its side.
constexpr double kNoFactor = 0.001;

int LeftOf(const uint8_t* r)
{
  return kv::LoadI16LE(r, kLeft);
}
int RightOf(const uint8_t* r)
{
  return kv::LoadI16LE(r, kRight);
}
void SetLeftRight(uint8_t* r, int left, int right)
{
  kv::StoreI16LE(r, kLeft, int16_t(left));
  kv::StoreI16LE(r, kRight, int16_t(right));
}
void MoveBy(uint8_t* r, int dx)
{
  SetLeftRight(r, LeftOf(r) + dx, RightOf(r) + dx);
}

bool IsAnchored(int kind)
{
  switch (kind) {
    case kKindBarl:
    case kKindClef:
    case kKindGrcn:
    case kKindKysg:
    case kKindStem:
    case kKindTmsg:
    case kKindVrte:
    case kKindDyns:
    case kKindTemp:
    case kKindRepe:
    case kKindText:
    case kKindGuch:
    case kKindPedl:
    case kKindFing:
    case kKindTemk:
      return true;
    default:
      return false;
  }
}

bool IsMultiHead(int kind)
{
  return kind == kKindAll8 || kind == kKindPedd || kind == kKindSfzd || kind == kKindRitt ||
         kind == kKindAcct || kind == kKindCres;
}

bool IsMultiContinuation(int kind)
{
  // These records have no rectangle of their own: byte 8 holds a distance from their head's left,
  // and byte 10 the id that finds the head.
  return kind == kKindAll8End || kind == kKindPeddEnd || kind == kKindSfzdEnd || kind == kKindRittEnd ||
         kind == kKindAcctEnd || kind == kKindCresEnd;
}

bool IsSpan(int kind)
{
  return kind == kKindBeam || kind == kKindTupl || kind == kKindTril || kind == kKindTrilEnd ||
         kind == kKindDyna || kind == kKindDynaEnd || kind == kKindRept || kind == kKindReptEnd ||
         IsMultiHead(kind);
}

bool IsCurve(int kind)
{
  return kind == kKindTieb || kind == kKindTieEnd || kind == kKindSlur || kind == kKindSlurEnd;
}

// The records that bound the room of a signature or a clef.
bool IsStaffSignature(int kind)
{
  return kind == kKindVrte || kind == kKindClef || kind == kKindKysg || kind == kKindTmsg ||
         kind == kKindBarl || kind == kKindSend;
}

// The two x maps of a re-mapping: left l(x) = x * lf, right r(x) = d - (x1 - x) * rf.
struct Maps {
  // The left map is fixed at the staff's left edge, the right one at the range's end, where x1
  // lands on d. With lf 0.5, L(50) is 25; with x1 and d 200 and rf 0.75, R(100) is 200 - 75 = 125.
  double lf = 0, rf = 0;
  int x0 = 0, x1 = 0, d = 0, split = -1;
  bool HasLeft() const { return lf > kNoFactor; }
  bool HasRight() const { return rf > kNoFactor; }
  int L(int x) const { return HasLeft() ? int(x * lf) : x; }
  // There is no fallback as in L: with rf at 0 every x lands on d, so a caller that wants x kept
  // must ask HasRight first.
  int R(int x) const { return d - int((x1 - x) * rf); }
};

// The four curve points' x of a tie or slur record, and its rectangle.
void ScaleCurveRecordX(uint8_t* record, const Maps& m)
{
  int l = LeftOf(record), r = RightOf(record);
  // A curve that starts after the range stays.
  if (l >= m.x1)
    return;
  // Only a record of at least 36 bytes holds the four points, whose x values stand at bytes 20,
  // 24, 28 and 32.
  const bool curve = record[4] >= 36;
  auto eachX = [&](auto map) {
    if (!curve)
      return;
    for (int at = 20; at <= 32; at += 4)
      kv::StoreI16LE(record, at, int16_t(map(int(kv::LoadI16LE(record, at)))));
  };
  // A curve wholly on one side of split takes that side's map throughout. One that straddles it
  // takes the left map before split and the right map from split on, so it stretches over the room
  // opened there. Rectangle ends outside x0 to x1 keep their place.
  if (l < m.split && r < m.split && m.HasLeft()) {
    if (l >= m.x0)
      l = m.L(l);
    if (r <= m.x1)
      r = m.L(r);
    eachX([&](int x) { return m.L(x); });
  } else if (l >= m.split && r >= m.split && m.HasRight()) {
    if (l >= m.x0)
      l = m.R(l);
    if (r <= m.x1)
      r = m.R(r);
    eachX([&](int x) { return m.R(x); });
  } else {
    if (l >= m.x0 && m.HasLeft())
      l = m.L(l);
    if (r <= m.x1 && m.HasRight())
      r = m.R(r);
    eachX([&](int x) { return x < m.split ? (m.HasLeft() ? m.L(x) : x) : (m.HasRight() ? m.R(x) : x); });
  }
  SetLeftRight(record, l, r);
}

struct HeadEntry {
  uint16_t id;
  int oldLeft, newLeft;
};

// A tie start met on the walk, with where its head now stands.
struct TieStart {
  uint16_t id;
  int offset;
  kv::Point anchor;
};
constexpr size_t kMaxTieStarts = 50;

}  // namespace

// The result is in page coordinates, built from the stem's x and the head's step, so it is right
// only once the stem has been moved. {0, 0} doubles as "no anchor" when either record is missing,
// and the tie code in RescaleStaffObjects tests for it.
kv::Point GetNoteAnchor(ScoreBuffer* score, int row, int stemOffset, int noteOffset)
{
  const StaffRecords r = StaffRecords::OfRow(score, row);
  const uint8_t* stem = r ? r.AtKind(stemOffset, kKindStem, int(chord::kStemFlags) + 1) : nullptr;
  const uint8_t* note = r ? r.AtKind(noteOffset, kKindNote, int(chord::kNoteAccidental)) : nullptr;
  if (!stem || !note)
    return {0, 0};
  const Rect16 staff = r.StaffRect();
  const int height = staff.bottom - staff.top;
  int x = GetObjectX(stem) + staff.left;
  if (stem[chord::kStemFlags] & chord::kStemUp)
    x += (height + 2) / 4;
  x += (note[chord::kNotePlacement] & 0x80) ? 1 : -1;
  // One step is an eighth of the staff height, counted up from 128 at the bottom: with height 32,
  // step 130 lies 8 above staff.bottom.
  const int y = staff.bottom - ((height * (int(note[chord::kNoteStep]) - 128)) >> 3);
  return {x, y};
}

// Works in three stages: derive the two factors from the remap, walk the records and move them by
// kind, then optionally close up the excluded records. Ties and the continuations of multi-part
// objects depend on records met earlier in the walk, so stream order matters.
void RescaleStaffObjects(ScoreBuffer* score, int row, const StaffRemap& p)
{
  const StaffRecords records = StaffRecords::OfRow(score, row);
  if (!records)
    return;
  const int width = records.StaffRect().right - records.StaffRect().left;
  Maps m;
  m.x0 = p.x0;
  m.x1 = p.x1;
  m.d = p.newEnd;
  m.split = p.split;
  int reserved = 0;  // the share the left part gives up
  // Without room to open there is just the right map, taking x0..x1 onto newStart..newEnd. For
  // 100..200 onto 120..200 the factor is 0.8, so 100 goes to 120, 150 to 160, and 200 stays.
  if (p.roomAt == -1) {
    if (p.x1 == 0)
      return;
    m.rf = p.x1 == p.x0 ? 0.0 : double(p.newEnd - p.newStart) / (p.x1 - p.x0);
  } else {
    const int range = p.x1 - p.x0, e = p.roomAt;
    if (range == 0 || e == 0)
      return;
    // The room is shared between both sides of roomAt. With range 400, e 100, roomFirst 10 and
    // roomGap 5, room is 20 and half 10, so reserved is int(110 * 20 / 400) = 5. Both factors
    // become 0.95: the left part ends at 95 and the right part begins at 115, which leaves the 20
    // between them.
    const int room = p.roomFirst + 2 * p.roomGap;
    if (range - e <= 0) {
      reserved = std::max(p.roomFirst, 0);
      m.lf = double(e - room) / e;
    } else {
      const int half = (room + 1) / 2;
      reserved = int(double(half + e) * room / range);
      m.lf = double(e - reserved) / e;
      m.rf = double(range - (room - reserved) - e) / (range - e);
    }
  }
  auto excluded = [&](int off) {
    return std::find(p.excluded.begin(), p.excluded.end(), off) != p.excluded.end();
  };
  // The distance the excluded records later move left together. It is capped by the smallest of
  // their left edges, so that none is carried past the staff's left edge.
  int smallest = width;
  bool run = false;
  int runShift = 0;
  std::vector<HeadEntry> heads;
  std::vector<TieStart> ties;
  int stem = -1, note = -1;  // the head a tie record follows
  for (int off = 0; off >= 0; off = records.Next(off)) {
    uint8_t* record = records.At(off);
    const int kind = records.KindAt(off);
    if (!record)
      break;
    // A head's place is read where its tie is met, so track it whether or
    // not its own records move.
    if (kind == kKindStem) {
      stem = off;
      note = -1;
    } else if (kind == kKindNote) {
      note = off;
    }
    // The bytes at 8 and 12 of these kinds are not a left and a right, so they must not be tested
    // against x0.
    const bool rectless =
        kind == kKindBeamCont || kind == kKindTuplCont || kind == kKindNote || IsMultiContinuation(kind);
    if (!rectless && RightOf(record) < p.x0) {
      // left alone
    } else if (excluded(off)) {
      smallest = std::min(smallest, std::min(reserved, LeftOf(record)));
    } else if (IsAnchored(kind)) {
      const int left = LeftOf(record), right = RightOf(record);
      const int anchor = left + kv::LoadI16LE(record, kAnchor);
      const bool signature = kind == kKindKysg || kind == kKindTmsg;
      int shift = 0;
      // A clef without the 0x80 bit stays put and opens a run with shift 0, so the signatures
      // right behind it stay as well.
      if (kind == kKindClef && record[4] > 16 && !(record[16] & 0x80)) {
        run = true;
        runShift = 0;
        continue;
      }
      if (kind == kKindBarl && left < 0)
        continue;
      // A barline at or past the range's end follows that end only in a remap without a split;
      // with one it stays. Its shift is kept in runShift for the signatures that come next.
      if (kind == kKindBarl && right >= p.x1) {
        shift = p.split == -1 ? p.newEnd - p.x1 : 0;
        run = true;
        runShift = shift;
      } else {
        // Signatures in a run take the shift of the record that opened it, so a barline, key and
        // time keep their distances from one another.
        if (signature && run) {
          shift = runShift;
        } else if (anchor < p.x1) {
          // Placed by its anchor: a chord whose flag or dot reaches past the
          // old end still moves with its staff.
          const bool leftPart = p.excluded[0] != -1 ? off < p.excluded[0] : anchor < p.split;
          // With an excluded record in slot 0, stream order decides the side: what comes before
          // that record is the left part, whatever its x. Otherwise the anchor is compared with
          // split. Where the end stays, the shift is the right map's up to rounding: for rf 0.75
          // and an anchor 50 before x1 it is int(12.5) = 12, where R would give 13.
          if (leftPart)
            shift = m.HasLeft() ? m.L(anchor) - anchor : 0;
          else if (p.x1 == p.newEnd)
            shift = int((p.x1 - anchor) * (1.0 - m.rf));
          else
            // The right map, as the spans take it: a range that starts away
            // from 0 keeps its start.
            shift = m.R(anchor) - anchor;
          // Keeps the moved anchor between the staff's left edge and the new end.
          shift = std::clamp(anchor + shift, 0, std::max(p.newEnd, 0)) - anchor;
        }
        // The first signature outside a run opens one with its own shift, as a barline does;
        // another anchored record ends it.
        if (!(signature && run)) {
          run = signature || kind == kKindBarl;
          runShift = shift;
        }
      }
      // Limits a move to the right so that the record's right edge does not pass the staff's; a
      // move to the left is not affected.
      shift = std::min(shift, std::max(width - right, 0));
      if (shift)
        MoveBy(record, shift);
    } else if (IsSpan(kind)) {
      run = false;
      const int oldLeft = LeftOf(record);
      int l = oldLeft, r = RightOf(record);
      // Both ends are mapped on their own, so the span stretches or shrinks with what it covers.
      // One that reaches x1 stays whole, and a left end before x0 stays where it is.
      if (r < p.x1) {
        const bool leftEnd = l < p.split, rightEnd = r < p.split;
        if (l >= p.x0)
          l = leftEnd ? m.L(l) : m.R(l);
        r = rightEnd ? m.L(r) : m.R(r);
        SetLeftRight(record, l, r);
      }
      // Both the old and the new left are kept, because the continuations store their x relative
      // to this head and must be rebased when they are met.
      if (IsMultiHead(kind))
        heads.push_back({uint16_t(record[4] >= 18 ? kv::LoadU16LE(record, 16) : 0), oldLeft, l});
    } else if (IsMultiContinuation(kind)) {
      const uint16_t id = kv::LoadU16LE(record, 10);
      const auto head =
          std::find_if(heads.begin(), heads.end(), [id](const HeadEntry& h) { return h.id == id; });
      if (head == heads.end())
        continue;
      // Back to a staff position by the old left, through the map, then relative to the new left.
      // With the head moved from 100 to 120 and a stored 50, x is 150; if that maps to 160, 40 is
      // stored.
      const int x = head->oldLeft + kv::LoadI16LE(record, 8);
      if (x >= p.x1)
        continue;
      const int moved = x < p.x0 ? x : x < p.split ? m.L(x) : m.R(x);
      kv::StoreI16LE(record, 8, int16_t(moved - head->newLeft));
    } else if (kind == kKindTieb || kind == kKindTieEnd) {
      run = false;
      const uint16_t id = record[4] >= chord::kTieLength ? kv::LoadU16LE(record, chord::kTieId) : 0;
      // The stem and head come before their tie in the stream and have been handled by now, so
      // this anchor is the new one.
      const kv::Point head = GetNoteAnchor(score, row, stem, note);
      if (kind == kKindTieb) {
        // Once the list is full its last entry is overwritten, so the latest start can still be
        // matched with its end.
        if (ties.size() < kMaxTieStarts)
          ties.push_back({id, off, head});
        else
          ties.back() = {id, off, head};
        ScaleCurveRecordX(record, m);
      } else {
        // Both halves here: the tie follows its heads rather than the range.
        const auto start = std::find_if(ties.begin(), ties.end(), [id](const TieStart& t) { return t.id == id; });
        // The last point's y at byte 34 equals the rectangle's top when the arc hangs below its
        // ends; this keeps the curve on the same side when it is laid out again.
        const bool below = record[4] >= chord::kTieLength &&
                           kv::LoadI16LE(record, 34) == ConstRecordHeadView(record).Rect().top;
        const kv::Point none{0, 0};
        // The plain map is the fallback when the start is not on this staff, a head is missing or
        // the layout reports a failure.
        if (start == ties.end() || start->anchor == none || head == none ||
            CurrentPointEditCallbacks().LayoutTieCurve(score, row, start->offset, off, start->anchor.x,
                                                       start->anchor.y, head.x, head.y, below) < 0)
          ScaleCurveRecordX(record, m);
      }
    } else if (IsCurve(kind)) {
      run = false;
      ScaleCurveRecordX(record, m);
    } else if (kind == kKindBeamCont || kind == kKindTuplCont || kind == kKindNote) {
      run = false;
    }
    if (off >= records.Last())
      break;
  }
  // The excluded records were left out of both maps and now move left by one common distance,
  // which keeps their spacing. If the walk met none of them, smallest is still width and nothing
  // moves.
  if (p.close && smallest < width)
    for (int off : p.excluded)
      if (uint8_t* record = off >= 0 ? records.At(off) : nullptr)
        MoveBy(record, -smallest);
}

namespace {

// The offset of the first record after `from` of a staff-signature kind, or
// of the barline kind when `barline`; -1 when none.
int NextOfKind(const StaffRecords& r, int from, bool barline)
{
  for (int off = r.Next(from); off >= 0; off = r.Next(off)) {
    const int kind = r.KindAt(off);
    if (barline ? kind == kKindBarl : IsStaffSignature(kind))
      return off;
    // Tested after the kind, so the closing record itself can be the answer.
    if (off >= r.Last())
      break;
  }
  return -1;
}

}  // namespace

// Only the clef and what follows it up to the next barline move. A negative offset means the row's
// current object; if that is not a clef of at least 16 bytes, nothing happens.
void RespaceAfterCurrent(ScoreBuffer* score, int row, int offset)
{
  const StaffRecords r = StaffRecords::OfRow(score, row);
  const int clef = !r ? -1 : offset >= 0 ? offset : GetCurrentObjectOffset(score, row);
  uint8_t* record = clef >= 0 ? r.AtKind(clef, kKindClef, 16) : nullptr;
  if (!record)
    return;
  const int q = (r.StaffRect().bottom - r.StaffRect().top) / 4;
  // 1. Clear of the object before it.
  const uint8_t* before = nullptr;
  // Stems and the kKindGrcn records count here, although NextOfKind passes over them when it looks
  // ahead.
  for (int off = 0; off >= 0 && off < clef; off = r.Next(off)) {
    const int kind = r.KindAt(off);
    if (kind == kKindBarl || kind == kKindClef || kind == kKindGrcn || kind == kKindKysg ||
        kind == kKindStem || kind == kKindTmsg || kind == kKindVrte)
      before = r.At(off);
  }
  if (before && RightOf(before) > LeftOf(record)) {
    // The clef should end up a quarter height clear of its neighbour. If that would push it into
    // the next object it is centred between the two: with 110 before, the clef at 100..120, q 8
    // and 130 after, need drops from 18 to 120 - 110 = 10.
    int need = RightOf(before) - LeftOf(record) + q;
    const int next = NextOfKind(r, clef, false);
    if (const uint8_t* after = next >= 0 ? r.At(next) : nullptr;
        after && LeftOf(after) < RightOf(record) + need)
      need = (LeftOf(after) + RightOf(before)) / 2 - (LeftOf(record) + RightOf(record)) / 2;
    if (need > 0)
      MoveBy(record, need);
  }
  // 2. What follows up to the barline starts a quarter height after it.
  const int next = NextOfKind(r, clef, false);
  const int barline = NextOfKind(r, clef, true);
  if (next < 0 || RightOf(record) < LeftOf(r.At(next)) || barline < 0)
    return;
  // The stretch from the next object to the barline is squeezed to start at newStart. Its end does
  // not change, so the barline stays. The clef in slot 0 makes the records before it the left
  // part, which has no map and keeps its place.
  StaffRemap remap;
  remap.excluded = {clef, -1, -1, -1};
  remap.x0 = LeftOf(r.At(next));
  remap.x1 = LeftOf(r.At(barline));
  remap.newStart = RightOf(record) + q;
  remap.newEnd = remap.x1;
  remap.roomGap = q;
  RescaleStaffObjects(score, row, remap);
}

namespace {

// Room behind the signatures that are the current records (cur, per staff)
// of the row's system; 1 when the staves were re-mapped.
int RespaceSystemStaves(ScoreBuffer* score, int row, int entry, const std::vector<int>& cur)
{
  const int staves = int(cur.size());
  if (staves == 0)
    return 0;
  int gapSum = 0;
  for (int i = 0; i < staves; ++i) {
    SeekStaff(score, row, i);
    const Rect16 rect = StaffRecords::OfRow(score, row).StaffRect();
    gapSum += (rect.bottom - rect.top + 2) / 4;
  }
  // One gap for the whole system, the mean quarter height of its staves, so that they open the
  // same room.
  const int g = gapSum / staves;
  SeekStaff(score, row, entry);
  const StaffRecords entryStaff = StaffRecords::OfRow(score, row);
  const uint8_t* entryRecord = cur[size_t(entry)] >= 0 ? entryStaff.At(cur[size_t(entry)]) : nullptr;
  // The split position comes from the entry staff alone and is used for the other staves too. At
  // 0, RescaleStaffObjects returns without a change.
  const int e = entryRecord ? LeftOf(entryRecord) : 0;
  const int h0 = entryStaff.StaffRect().bottom - entryStaff.StaffRect().top;

  // The largest overlap of a signature with what follows it.
  int most = -1;
  for (int i = 0; i < staves; ++i) {
    SeekStaff(score, row, i);
    const StaffRecords r = StaffRecords::OfRow(score, row);
    const int at = cur[size_t(i)];
    if (!r || at < 0 || (r.KindAt(at) != kKindKysg && r.KindAt(at) != kKindTmsg))
      continue;
    const int width = r.StaffRect().right - r.StaffRect().left;
    auto overlap = [&](int sig, bool skipSignatures) {
      int next = sig;
      do {
        next = NextOfKind(r, next, false);
      } while (skipSignatures && next >= 0 && (r.KindAt(next) == kKindKysg || r.KindAt(next) == kKindTmsg));
      // With nothing but the closing record behind the signature, the next left is put beyond the
      // staff's right edge, so the end of the staff does not count as an overlap.
      const int nextLeft = next < 0 || r.KindAt(next) == kKindSend ? h0 + width : LeftOf(r.At(next));
      if (nextLeft <= RightOf(r.At(sig)) + g)
        most = std::max(most, RightOf(r.At(sig)) - nextLeft);
      return next;
    };
    // A key followed by a time is measured twice: the key against the time, then the time against
    // the first record that is not a signature.
    const int next = overlap(at, false);
    if (r.KindAt(at) == kKindKysg && next >= 0 && r.KindAt(next) == kKindTmsg)
      overlap(next, true);
  }
  // Signatures that come within the gap without overlapping give 0 or less here and cause no
  // remap.
  if (most <= 0)
    return 0;
  for (int i = 0; i < staves; ++i) {
    SeekStaff(score, row, i);
    const StaffRecords r = StaffRecords::OfRow(score, row);
    if (!r)
      continue;
    const int width = r.StaffRect().right - r.StaffRect().left;
    int barline = -1, key = -1, time = -1, previous = -1;
    const int upTo = cur[size_t(i)];
    // Finds the last barline up to the current record and the signatures after it. A new barline
    // forgets the earlier ones, since only the group at the split must move as one.
    for (int off = r.Next(0); off >= 0 && upTo >= 0 && off <= upTo; off = r.Next(off)) {
      const int kind = r.KindAt(off);
      if (kind == kKindBarl) {
        barline = off;
        key = time = -1;
      } else if (kind == kKindKysg) {
        key = off;
      } else if (kind == kKindTmsg) {
        // A time that its key runs into is left out of the group, so the maps can move it away
        // from the key.
        const bool overlapped =
            previous >= 0 && r.KindAt(previous) == kKindKysg && RightOf(r.At(previous)) > LeftOf(r.At(off));
        if (!overlapped)
          time = off;
      }
      previous = off;
      if (off >= r.Last())
        break;
    }
    // The group's leftmost edge is the split, so what stands before the group takes the left map.
    int split = width;
    if (barline >= 0 && LeftOf(r.At(barline)) >= 0)
      split = std::min(split, LeftOf(r.At(barline)));
    for (int off : {key, time})
      if (off >= 0)
        split = std::min(split, LeftOf(r.At(off)));
    StaffRemap remap;
    remap.excluded = {barline, key, time, -1};
    remap.x1 = width;
    remap.newEnd = width;
    remap.split = split;
    remap.roomAt = e;
    remap.roomFirst = most;
    remap.roomGap = g;
    remap.close = true;
    RescaleStaffObjects(score, row, remap);
  }
  SeekStaff(score, row, entry);
  return 1;
}

}  // namespace

namespace {

constexpr int kNoX = INT_MIN;

// The staff x of a barline's line.
int BarlineLineX(const uint8_t* barline)
{
  return LeftOf(barline) + kv::LoadI16LE(barline, kAnchor);
}

// The page x of a barline's line.
int BarlineX(const StaffRecords& r, int off)
{
  return r.StaffRect().left + BarlineLineX(r.At(off));
}

// Calls f(offset, record, kind) for each record of the staff, in order.
template <class F>
void EachRecord(const StaffRecords& r, F f)
{
  // The callback may change positions but not lengths, because the step to the next record is
  // taken after it.
  for (int off = 0; off >= 0; off = r.Next(off)) {
    const uint8_t* record = r.At(off);
    if (!record)
      break;
    f(off, record, r.KindAt(off));
    if (off >= r.Last())
      break;
  }
}

bool IsNoteColumn(int kind)
{
  return kind == kKindVrte || kind == kKindGrcn || kind == kKindStem;
}

// Half a space: the least room a note keeps from a barline.
int BarlineGap(const Rect16& staff)
{
  return std::max(2, (staff.bottom - staff.top) / 8);
}

}  // namespace

// Works in two stages: barlines are first moved between the notes around them, the same distance
// on each staff, and only then are measures that still touch their barline squeezed. The order
// matters, because the second stage measures from the moved barlines.
void KeepNotesClearOfBarlines(ScoreBuffer* score, int row)
{
  if (!score || GetCursorLevel(score, row) < kLevelSystem)
    return;
  RowPositionGuard keep(score, row);
  const int staves = GetStaffCount(score, row);
  // The barline columns inside the system (its first and last barline
  // excluded), by page x: the right of the notes before each and the left
  // of the notes after it, over all staves.
  struct Column {
    int x = 0, before = kNoX, after = INT_MAX, staves = 0, gap = 0;
  };
  std::vector<Column> columns;
  auto columnAt = [&](int x) -> Column& {
    for (Column& c : columns)
      if (std::abs(c.x - x) <= 2)
        return c;
    columns.push_back({x});
    return columns.back();
  };
  for (int t = 0; t < staves; ++t) {
    if (SeekStaff(score, row, t) != kLevelStaff)
      return;
    const StaffRecords r = StaffRecords::OfRow(score, row);
    const Rect16 staff = r.StaffRect();
    // A barline within half a staff height of the right edge is taken as the system's last and
    // left out.
    const int end = staff.right - (staff.bottom - staff.top) / 2;
    int lastRight = kNoX;
    Column* open = nullptr;
    EachRecord(r, [&](int off, const uint8_t* record, int kind) {
      if (kind == kKindBarl) {
        const int x = BarlineX(r, off);
        // Must be cleared before columnAt, which may grow the vector and leave the old pointer
        // dangling.
        open = nullptr;
        if (LeftOf(record) >= 0 && x < end) {
          Column& c = columnAt(x);
          ++c.staves;
          c.gap = std::max(c.gap, BarlineGap(staff));
          if (lastRight != kNoX)
            c.before = std::max(c.before, staff.left + lastRight);
          open = &c;
        }
        lastRight = kNoX;
      } else if (IsNoteColumn(kind) && RightOf(record) > LeftOf(record)) {
        lastRight = std::max(lastRight, RightOf(record));
        if (open)
          open->after = std::min(open->after, staff.left + LeftOf(record));
      }
    });
  }
  // A column the notes reach moves midway between them, when there is room.
  for (const Column& c : columns) {
    // A column moves only if each staff has it, notes stand on both sides, there is room for two
    // gaps and one side is too close. With gap 4, notes ending at 100 and starting at 120 and the
    // line at 102, it moves by 8 to 110.
    if (c.staves != staves || c.before == kNoX || c.after == INT_MAX || c.after - c.before < 2 * c.gap ||
        (c.x - c.before >= c.gap && c.after - c.x >= c.gap))
      continue;
    const int dx = (c.before + c.after) / 2 - c.x;
    for (int t = 0; t < staves; ++t) {
      SeekStaff(score, row, t);
      const StaffRecords r = StaffRecords::OfRow(score, row);
      EachRecord(r, [&](int off, const uint8_t*, int kind) {
        if (kind == kKindBarl && std::abs(BarlineX(r, off) - c.x) <= 2)
          MoveBy(r.At(off), dx);
      });
    }
  }
  // A measure whose last note still reaches its barline (no room to move
  // the barline) is pressed toward its first note.
  for (int t = 0; t < staves; ++t) {
    SeekStaff(score, row, t);
    const StaffRecords r = StaffRecords::OfRow(score, row);
    if (!r)
      continue;
    const int gap = BarlineGap(r.StaffRect());
    struct Measure {
      int opening, closing, first, lastRight;
    };
    std::vector<Measure> measures;
    int opening = -1, first = kNoX, lastRight = kNoX;
    EachRecord(r, [&](int off, const uint8_t* record, int kind) {
      if (kind == kKindBarl) {
        // Only a measure between two barlines with a note in it is kept; the stretch before the
        // first barline is not.
        if (opening >= 0 && first != kNoX)
          measures.push_back({opening, off, first, lastRight});
        opening = off;
        first = lastRight = kNoX;
      } else if (IsNoteColumn(kind) && RightOf(record) > LeftOf(record)) {
        if (first == kNoX)
          first = LeftOf(record);
        lastRight = std::max(lastRight, RightOf(record));
      }
    });
    for (const Measure& measure : measures) {
      const int x = BarlineLineX(r.At(measure.closing));
      const int target = x - gap - 1;
      // Skips a measure that is already clear, and one that would be left with less than half its
      // width. With the line at 200, gap 4 and notes from 100 to 199, target is 195 and 100..200
      // is mapped onto 100..196.
      if (measure.lastRight <= x - gap || target - measure.first < (measure.lastRight - measure.first) / 2)
        continue;
      StaffRemap remap;
      // Slot 0 stays -1 so that split and not stream order picks the side; the measure's two
      // barlines sit in the other slots and are not moved by the walk.
      remap.excluded = {-1, measure.opening, measure.closing, -1};
      remap.x0 = measure.first;
      remap.x1 = measure.lastRight + 1;
      remap.newStart = measure.first;
      remap.newEnd = target + 1;
      // Only what lies from the first note on moves.
      remap.split = measure.first;
      RescaleStaffObjects(score, row, remap);
    }
  }
}

void AlignSystemSignatures(ScoreBuffer* score, int row)
{
  if (!score || GetCursorLevel(score, row) != kLevelStaff)
    return;
  RowPositionGuard keep(score, row);
  const int entry = GetStaffIndex(score, row);
  const int staves = GetStaffCount(score, row);
  if (staves <= 0)
    return;
  // Opening room shifts the staves' records and can bring signatures out of line again, hence a
  // second pass, made only if the first one opened room.
  for (int pass = 0; pass < 2; ++pass) {
    bool moved = false;
    // For each staff the barline that opens the measure being handled, with 0 for the start of the
    // stream. Each turn of the loop below takes one measure on every staff that has not ended.
    std::vector<int> scan(size_t(staves), 0);
    std::vector<bool> ended(size_t(staves), false);
    for (bool last = false; !last;) {
      last = true;
      std::vector<int> key(size_t(staves), -1), time(size_t(staves), -1), start(scan);
      for (int i = 0; i < staves; ++i) {
        if (ended[size_t(i)] || SeekStaff(score, row, i) < 0)
          continue;
        const StaffRecords r = StaffRecords::OfRow(score, row);
        int off = r.Next(scan[size_t(i)]);
        for (; off >= 0; off = r.Next(off)) {
          const int kind = r.KindAt(off);
          if (kind == kKindKysg)
            key[size_t(i)] = off;
          else if (kind == kKindTmsg)
            time[size_t(i)] = off;
          if (kind == kKindBarl || kind == kKindSend || off >= r.Last())
            break;
        }
        // This staff has no further barline before its closing record. What was found in this last
        // stretch is still aligned below.
        if (off < 0 || r.KindAt(off) != kKindBarl || off >= r.Last()) {
          ended[size_t(i)] = true;
        } else {
          scan[size_t(i)] = off;
          last = false;
        }
      }
      const bool anyKey = std::any_of(key.begin(), key.end(), [](int k) { return k >= 0; });
      const bool anyTime = std::any_of(time.begin(), time.end(), [](int t) { return t >= 0; });
      if (!anyKey && !anyTime)
        continue;
      // The key column goes to the rightmost key, so keys move only to the right.
      int keyX = 0, keyWidth = 0, timeX = 1, heights = 0;
      for (int i = 0; i < staves; ++i) {
        SeekStaff(score, row, i);
        const StaffRecords r = StaffRecords::OfRow(score, row);
        heights += r.StaffRect().bottom - r.StaffRect().top;
        if (key[size_t(i)] >= 0) {
          keyX = std::max(keyX, LeftOf(r.At(key[size_t(i)])));
          keyWidth = std::max(keyWidth, RightOf(r.At(key[size_t(i)])) - LeftOf(r.At(key[size_t(i)])));
        }
        if (time[size_t(i)] >= 0)
          timeX = std::max(timeX, LeftOf(r.At(time[size_t(i)])));
      }
      // With a key on some staff, times on all staves go behind the widest key, also where a staff
      // has no key. Two staves of height 32 give a gap of 64 / 12 = 5.
      if (anyKey)
        timeX = keyX + keyWidth + heights / (4 * staves + 4);
      std::vector<int> cur(size_t(staves), -1);
      for (int i = 0; i < staves; ++i) {
        SeekStaff(score, row, i);
        const StaffRecords r = StaffRecords::OfRow(score, row);
        if (key[size_t(i)] >= 0)
          MoveBy(r.At(key[size_t(i)]), keyX - LeftOf(r.At(key[size_t(i)])));
        if (time[size_t(i)] >= 0)
          MoveBy(r.At(time[size_t(i)]), timeX - LeftOf(r.At(time[size_t(i)])));
        // A staff without a signature here passes the barline that opened the measure, so that it
        // is split at the same place as the others.
        cur[size_t(i)] = key[size_t(i)] >= 0    ? key[size_t(i)]
                         : time[size_t(i)] >= 0 ? time[size_t(i)]
                                                : start[size_t(i)];
      }
      // Runs after the alignment because overlaps are measured from the new positions.
      if (RespaceSystemStaves(score, row, entry, cur) == 1)
        moved = true;
    }
    if (!moved)
      break;
  }
}
