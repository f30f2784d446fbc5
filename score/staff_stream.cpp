/*
 * Walks and edits the record stream of a staff: tagged records that carry their own length, stored
 * behind the staff head and ended by a closing record. Functions given a cursor row open the
 * stream through it and share the offsets the row keeps for that staff; those given a staff block
 * read it without a row. Creation finds the place by x, opens zeroed bytes there, growing the
 * block if room is short, then stamps tag and length. Growth can move or replace the block, so
 * record pointers must be fetched again after an insertion.
 */
#include "score/staff_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/core/questions.h"
#include "score/chord_record.h"
#include "score/object_records.h"
#include "score/store_globals.h"
#include "score/structure_tables.h"

using kv::BlockId;
using kv::BlockTable;

// An entry's position is its kind number: GetObjectType returns the index of the matching tag, so
// reordering the entries renumbers the kinds. The number beside a tag is the length StampObjectTag
// writes.
const ObjectTagEntry ObjectTagTable[kObjectKinds] = {
    {"arpg", 18}, {"barl", 32}, {"beam", 24}, {"bea~", 12}, {"clef", 18}, {"grcn", 24}, {"kysg", 24},
    {"not~", 18}, {"sbeg", 18}, {"send", 18}, {"stem", 28}, {"stdr", 16}, {"tmsg", 20}, {"tupl", 30},
    {"tup~", 16}, {"vrte", 24}, {"dyns", 18}, {"temp", 18}, {"repe", 18}, {"tieb", 40}, {"tie-", 40},
    {"tril", 20}, {"tri-", 20}, {"slur", 40}, {"slu-", 40}, {"dyna", 20}, {"dyn-", 20}, {"all8", 22},
    {"all^", 16}, {"rept", 20}, {"rep-", 20}, {"text", 20}, {"guch", 72}, {"pedl", 18}, {"pedd", 22},
    {"ped^", 16}, {"fing", 18}, {"temk", 20}, {"bowg", 18}, {"brth", 18}, {"sfzd", 22}, {"sfz^", 16},
    {"ritt", 22}, {"rit^", 16}, {"acct", 22}, {"acc^", 16}, {"cres", 22}, {"cre^", 16},
};

namespace {

// Stream offsets count from the first byte behind the staff head, so offset 0 is the opening
// record.
constexpr int kHead = StaffHeadView::kHeadSize;

// The row's open staff with its bounds. used and last are clipped to the
// block, so a corrupt head never sends a walk outside it.
struct Stream {
  uint8_t* block = nullptr;
  int blockSize = 0;
  int used = 0;
  // Offset of the closing record, not of the end of the bytes; used is that end.
  int last = 0;
  int staffIndex = 0;
  // Writes through to the row's stored offsets, so setting it moves the row. It stays null in a
  // stream made from a block address, where it must not be touched.
  ObjectPositionView pos{nullptr};

  uint8_t* At(int off) const { return block + kHead + off; }
  // A record head (16 bytes) can be read at off.
  bool Readable(int off) const
  {
    return off >= 0 && off < used && kHead + off + RecordHeadView::kHeadSize <= blockSize;
  }
  // Gives -1 both for an offset outside the stream and for bytes that carry no known tag, so
  // callers need no separate bounds check.
  int KindAt(int off) const { return Readable(off) ? GetObjectType(At(off)) : -1; }
  // A length of 0 is the stop signal of the walks: stepping on by it would loop forever.
  int LengthAt(int off) const { return Readable(off) ? At(off)[RecordHeadView::kLength] : 0; }
  StaffHeadView Head() const { return StaffHeadView(block); }
};

// A block smaller than the head gets room 0, hence used 0 and last 0, and no offset in it is
// readable.
Stream StreamOf(uint8_t* block, size_t size)
{
  Stream s;
  s.block = block;
  s.blockSize = int(std::min<size_t>(size, kStaffMaxSize));
  StaffHeadView head(block);
  int room = std::max(0, s.blockSize - kHead);
  s.used = std::clamp<int>(head.Used(), 0, room);
  s.last = std::clamp<int>(head.Last(), 0, s.used);
  return s;
}

// Yields nothing unless the row stands at staff level with a block that holds at least a head. The
// stream keeps a raw block address, so it has to be opened again after anything that can
// reallocate the block.
std::optional<Stream> OpenStream(ScoreBuffer* score, int row)
{
  if (!score || row < 0 || row >= kCursorRows)
    return std::nullopt;
  ScoreCursorView c = CursorOf(score, row);
  if (c.Level() < kLevelStaff)
    return std::nullopt;
  BlockId id = c.Block(kLevelStaff);
  BlockTable& table = BlockTable::Global();
  size_t size = table.Size(id);
  if (size < size_t(kHead))
    return std::nullopt;
  Stream s = StreamOf(table.Data(id), size);
  s.staffIndex = c.Index(kLevelStaff);
  s.pos = c.Position(s.staffIndex);
  return s;
}

// A stream over a staff block reached by address only: its size word is the
// bound (the block table is not asked).
Stream StreamOfRecord(const uint8_t* staffRecord)
{
  // A negative size word counts as 0 and gives an empty stream. The const is cast away only
  // because Stream holds a plain pointer; callers with a const block just read.
  ConstStaffHeadView head(staffRecord);
  return StreamOf(const_cast<uint8_t*>(staffRecord), size_t(std::max<int>(head.Size(), 0)));
}

bool IsChordHead(int kind)
{
  return kind == kKindVrte || kind == kKindGrcn;
}

// Length of the object at off: the whole chord group for a chord, measured
// as the chord records measure it, up to the closing record.
int ObjectLengthAt(const Stream& s, int off)
{
  int length = s.LengthAt(off);
  // The closing record is never measured as a group, since the span handed to SkipChord ends where
  // that record starts.
  if (length == 0 || !IsChordHead(s.KindAt(off)) || off >= s.last)
    return length;
  int group = chord::SkipChord(std::span<const uint8_t>(s.At(0), size_t(s.last)), size_t(off));
  // A chord that cannot be measured falls back to the length of its head record, so a walk still
  // moves on, into the chord's own records.
  return group > 0 ? group : length;
}

void ShowGrowthRefused()
{
  ShowScoreAllocFailure();
}

uint32_t TagOf(int kind)
{
  return kv::LoadU32LE(ObjectTagTable[kind].tag, 0);
}

}  // namespace

// Enlarges the row's staff block by one step and returns the new size, or 0 when refused. Rows
// standing on the staff are closed before the block changes and reopened afterwards, so none keeps
// the old address. Stream offsets stay the same; only the pool at the block's end shifts.
int GrowStaffRecord(ScoreBuffer* score, int row)
{
  std::optional<Stream> s = OpenStream(score, row);
  if (!s)
    return 0;
  ScoreCursorView c = CursorOf(score, row);
  BlockTable& table = BlockTable::Global();
  BlockId oldId = c.Block(kLevelStaff);
  int oldSize = int(table.Size(oldId));
  int newSize = oldSize + kStaffGrowStep;
  // Sizes are signed 16-bit words in the head and in files.
  if (newSize > kStaffMaxSize) {
    ShowGrowthRefused();
    return 0;
  }
  int staffIndex = s->staffIndex;
  bool reopen[kCursorRows] = {};
  for (int r = 0; r < kCursorRows; ++r) {
    ScoreCursorView other = CursorOf(score, r);
    // Rows are matched by staff index alone, so a row at the same index of another system is
    // closed and reopened too, within its own system.
    if (other.Level() >= kLevelStaff && other.Index(kLevelStaff) == staffIndex) {
      reopen[r] = true;
      CloseStaff(score, r);
    }
  }
  // A block shared with a kept snapshot is copied: the snapshot keeps its
  // bytes, as a moved block would leave them.
  bool shared = StaffBlockHolders(oldId) > 1;
  BlockId newId = oldId;
  bool grown;
  if (shared) {
    newId = table.Duplicate(oldId);
    grown = newId != kv::kNoBlock && table.Realloc(newId, size_t(newSize));
    // If the copy cannot be enlarged it is dropped, and the system goes on using the old block.
    if (!grown && newId != kv::kNoBlock)
      table.Free(newId);
  } else {
    grown = table.Realloc(oldId, size_t(newSize));
  }
  if (grown && shared) {
    // The system must name the new block before the rows are reopened below, or they would open
    // the old one again.
    SystemView(CursorBlock(score, row, kLevelSystem)).SetStaff(staffIndex, newId);
    ReleaseStaffBlock(oldId);
  }
  // Runs after a failed growth as well, so the rows closed above are open again before the refusal
  // is reported.
  for (int r = 0; r < kCursorRows; ++r) {
    if (reopen[r])
      SeekStaff(score, r, staffIndex);
  }
  if (!grown) {
    ShowGrowthRefused();
    return 0;
  }
  uint8_t* block = table.Data(newId);
  StaffHeadView head(block);
  int pool = std::clamp<int>(head.PoolSize(), 0, oldSize - kHead);
  // The pool is kept flush with the block's end. The gap this opens is exactly one step wide and
  // ends where the moved pool starts, so clearing it touches no pool byte, even when the pool is
  // larger than the step and the two places overlap.
  std::memmove(block + newSize - pool, block + oldSize - pool, size_t(pool));
  std::memset(block + oldSize - pool, 0, size_t(kStaffGrowStep));
  head.SetSize(newSize);
  head.SetFree(newSize - kHead - std::clamp<int>(head.Used(), 0, oldSize - kHead) - pool);
  return newSize;
}

// Opens n zeroed bytes at the row's current record and returns their address; that record and
// those after it move up by n. The row's offset is not changed, so it now stands on the new bytes.
// Inserting at the closing record is allowed, behind it is not.
uint8_t* AllocStaffBytes(ScoreBuffer* score, int row, int n)
{
  std::optional<Stream> s = OpenStream(score, row);
  if (!s || n < 0)
    return nullptr;
  int cur = s->pos.Record();
  if (cur < 0 || cur > s->last)
    return nullptr;
  // Grow until the request fits with the usual reserve. A request that
  // cannot fit below the size limit is refused before anything changes.
  {
    StaffHeadView head = s->Head();
    int pool = std::clamp<int>(head.PoolSize(), 0, s->blockSize - kHead - s->used);
    int free = s->blockSize - kHead - s->used - pool;
    int wanted = std::max(n, kStaffMinFree);
    // Rounded up to whole steps, so a shortage of one byte counts as a full step. Without this
    // forecast the loop below could enlarge the block several times and then still fail at the
    // size limit.
    int steps = free >= wanted ? 0 : (wanted - free + kStaffGrowStep - 1) / kStaffGrowStep;
    if (s->blockSize + steps * kStaffGrowStep > kStaffMaxSize) {
      ShowGrowthRefused();
      return nullptr;
    }
  }
  for (;;) {
    StaffHeadView head = s->Head();
    int pool = std::clamp<int>(head.PoolSize(), 0, s->blockSize - kHead - s->used);
    int free = s->blockSize - kHead - s->used - pool;
    if (free >= kStaffMinFree && free >= n)
      break;
    if (!GrowStaffRecord(score, row))
      return nullptr;
    // Growth may have moved or replaced the block, so the old stream is stale. The offset in cur
    // still holds, because growing does not shift the records.
    s = OpenStream(score, row);
    if (!s)
      return nullptr;
  }
  StaffHeadView head = s->Head();
  uint8_t* at = s->At(cur);
  std::memmove(at + n, at, size_t(s->used - cur));
  std::memset(at, 0, size_t(n));
  head.SetUsed(s->used + n);
  head.SetLast(s->last + n);
  head.SetFree(head.Free() - n);
  return at;
}

// Removes n bytes at the current record and returns the address where the following record now
// stands. The opening and closing records cannot be removed: with last at 100 and the row at 80, n
// may be 20 but not 21. The count has to cover whole records, or the walk would land inside one.
uint8_t* DeleteBytesAtObject(ScoreBuffer* score, int row, int n)
{
  std::optional<Stream> s = OpenStream(score, row);
  if (!s || n <= 0)
    return nullptr;
  int cur = s->pos.Record();
  int first = s->LengthAt(0);
  if (first == 0 || cur < first || cur + n > s->last)
    return nullptr;
  uint8_t* at = s->At(cur);
  std::memmove(at, at + n, size_t(s->used - cur - n));
  // The bytes freed at the old end are cleared so that no remains of a record lie behind the used
  // part.
  std::memset(s->At(s->used - n), 0, size_t(n));
  StaffHeadView head = s->Head();
  head.SetUsed(s->used - n);
  head.SetLast(s->last - n);
  head.SetFree(head.Free() + n);
  return at;
}

void StampObjectTag(uint8_t* record, int kind)
{
  if (!record || kind < 0 || kind >= kObjectKinds)
    return;
  std::memcpy(record, ObjectTagTable[kind].tag, 4);
  RecordHeadView(record).SetLength(ObjectTagTable[kind].defaultLength);
}

uint8_t* CreateRawObject(ScoreBuffer* score, int row, int n, int kind)
{
  if (kind < 0 || kind >= kObjectKinds || n < 5)
    return nullptr;
  // The length field is a single byte. Refusing here, before any bytes are opened, leaves the
  // stream unchanged.
  if (n > 255)
    return nullptr;
  uint8_t* record = AllocStaffBytes(score, row, n);
  if (record) {
    StampObjectTag(record, kind);
    // The length is that of the bytes opened: a default length that differs
    // would make the walk step into the middle of the next record.
    RecordHeadView(record).SetLength(uint8_t(n));
  }
  return record;
}

uint8_t* CreateObjectAt(ScoreBuffer* score, int row, int x, int n, int kind)
{
  // The same tests as in CreateRawObject, made earlier so that a bad request does not move the
  // row.
  if (kind < 0 || kind >= kObjectKinds || n < 5)
    return nullptr;
  // The row now stands on the first object at or beyond x, or on the closing record, and the new
  // record is opened in front of it.
  if (!SeekObjectAtX(score, row, x))
    return nullptr;
  uint8_t* record = CreateRawObject(score, row, n, kind);
  if (!record)
    return nullptr;
  char last = ObjectTagTable[kind].tag[3];
  // Records whose tag ends in '~' or '^', and those too short for a full record head, get no box.
  if (last != '~' && last != '^' && n >= RecordHeadView::kHeadSize) {
    int u = StoreGlobals().pageUnit;
    StaffHeadView head(CursorBlock(score, row, kLevelStaff));
    RecordHeadView view(record);
    Rect16 box;
    // Box and anchor are chosen so that GetObjectX gives back x: for x 300 and a page unit of 8
    // the box runs from 292 to 308 with anchor 8, and 292 + 8 is 300.
    box.Set(x - u, 0, x + u, head.Height());
    view.SetRect(box);
    view.SetAnchor(int16_t(u));
  }
  return record;
}

int GetObjectType(const uint8_t* record)
{
  if (!record)
    return -1;
  // Every walk over a staff asks this for each record: the tags (distinct)
  // are hashed into a table of 1024 slots, probed linearly.
  constexpr size_t kSize = 1024;
  struct Hashed {
    std::array<uint32_t, kSize> tags{};
    std::array<int16_t, kSize> kinds{};
    // Keeps the top ten bits of the 32-bit product, which is a slot from 0 to 1023.
    static size_t Slot(uint32_t tag) { return size_t((tag * 0x9E3779B1u) >> 22); }  // 10 bits
    Hashed()
    {
      // A negative kind marks a free slot; the tag array cannot tell, since its free slots simply
      // hold 0.
      kinds.fill(-1);
      for (int kind = 0; kind < kObjectKinds; ++kind) {
        size_t at = Slot(TagOf(kind));
        while (kinds[at] >= 0) at = (at + 1) % kSize;
        tags[at] = TagOf(kind);
        kinds[at] = int16_t(kind);
      }
    }
  };
  // At most a quarter of the slots is filled, so a search for an unknown tag meets a free slot and
  // the endless loop below ends.
  static_assert(size_t(kObjectKinds) * 4 <= kSize);
  static const Hashed hashed;
  const uint32_t tag = kv::LoadU32LE(record, 0);
  for (size_t at = Hashed::Slot(tag);; at = (at + 1) % kSize) {
    if (hashed.kinds[at] < 0)
      return -1;
    if (hashed.tags[at] == tag)
      return hashed.kinds[at];
  }
}

int GetRecordLength(const uint8_t* record)
{
  return record ? record[RecordHeadView::kLength] : 0;
}

int GetStaffObjectLength(ScoreBuffer* score, int row, int offset)
{
  std::optional<Stream> s = OpenStream(score, row);
  return s && s->Readable(offset) ? ObjectLengthAt(*s, offset) : 0;
}

// The counterpart of GetStaffObjectLength for a bare record address: limit is the number of bytes
// that may be read from the record on, and a negative one counts as 0.
int GetObjectLength(const uint8_t* record, int limit)
{
  if (!record)
    return 0;
  int length = record[RecordHeadView::kLength];
  if (length == 0 || !IsChordHead(GetObjectType(record)))
    return length;
  int group = chord::SkipChord(std::span<const uint8_t>(record, size_t(std::max(limit, 0))), 0);
  return group > 0 ? group : length;
}

// The x is the box's left edge plus the anchor. Continuation records answer -1, as they have no
// position of their own.
int GetObjectX(const uint8_t* record)
{
  if (!record)
    return -1;
  ConstRecordHeadView view(record);
  if (view.IsContinuation())
    return -1;
  return view.Rect().left + view.Anchor();
}

int FindSpanStartX(const uint8_t* staffRecord, const uint8_t* tag, int identifier)
{
  if (!staffRecord || !tag)
    return -1;
  Stream s = StreamOfRecord(staffRecord);
  for (int off = 0; s.Readable(off);) {
    uint8_t* record = s.At(off);
    int length = record[RecordHeadView::kLength];
    if (length == 0)
      break;
    ConstRecordHeadView view(record);
    // A start and its end share the first three letters, as "slur" and "slu-" do, so only these
    // are compared. The length test makes sure the record is long enough to hold an identifier
    // before that is read.
    if (std::memcmp(record, tag, 3) == 0 && !view.IsSpanEnd() && length >= ConstPairRecordView::kSize &&
        view.Identifier() == identifier)
      return RecordHeadView(record).Rect().left;
    off += length;
  }
  return -1;
}

int GetRecordXInStaff(const uint8_t* staffRecord, int offset)
{
  if (!staffRecord)
    return -1;
  Stream s = StreamOfRecord(staffRecord);
  if (!s.Readable(offset))
    return -1;
  ConstRecordHeadView view(s.At(offset));
  if (view.IsSpanEnd()) {
    // An end record stores its x as a distance from the left edge of its start: a start at 120 and
    // an offset of 80 give 200. Moving the start therefore moves the end with it.
    int start =
        FindSpanStartX(staffRecord, view.Bytes(), kv::LoadI16LE(view.Bytes(), RecordHeadView::kSpanStart));
    return start < 0 ? -1 : start + kv::LoadI16LE(view.Bytes(), RecordHeadView::kSpanOffset);
  }
  return GetObjectX(view.Bytes());
}

int GetStaffObjectX(ScoreBuffer* score, int row, int offset)
{
  uint8_t* staff = CursorBlock(score, row, kLevelStaff);
  return staff ? GetRecordXInStaff(staff, offset) : -1;
}

uint8_t* FirstObject(ScoreBuffer* score, int row)
{
  std::optional<Stream> s = OpenStream(score, row);
  if (!s)
    return nullptr;
  s->pos.Clear();
  return s->At(0);
}

namespace {

// The next offset after cur by step bytes at which a known tag stands, up to
// the last record; -1 at the end or on a zero step.
int StepForward(const Stream& s, int cur, int step)
{
  if (cur < 0 || cur >= s.last || step <= 0)
    return -1;
  // Bytes without a known tag are passed one at a time: from 40 with length 18 the search begins
  // at 58, then tries 59, 60 and so on, at most up to the closing offset.
  int next = cur + step;
  if (next > s.last)
    return -1;
  while (next < s.last && s.KindAt(next) < 0) ++next;
  // A closing offset that holds no record (a corrupt head) ends the walk.
  return s.Readable(next) ? next : -1;
}

}  // namespace

// Steps by the record's own length, so it goes into a chord's stems and notes, where NextObject
// passes the whole group. Only the record offsets move; object, stem and note stay.
uint8_t* NextRecord(ScoreBuffer* score, int row)
{
  std::optional<Stream> s = OpenStream(score, row);
  if (!s)
    return nullptr;
  int cur = s->pos.Record();
  int next = StepForward(*s, cur, s->LengthAt(cur));
  if (next < 0)
    return nullptr;
  s->pos.SetPrevRecord(cur);
  s->pos.SetRecord(next);
  return s->At(next);
}

namespace {

// Moves the position one object on; false at the end.
bool AdvanceObject(const Stream& s)
{
  int cur = s.pos.Record();
  int next = StepForward(s, cur, ObjectLengthAt(s, cur));
  if (next < 0)
    return false;
  s.pos.SetPrevObject(s.pos.Object());
  s.pos.SetObject(next);
  s.pos.SetPrevRecord(cur);
  s.pos.SetRecord(next);
  // Offset 0 stands for no stem and no note, as the opening record is there.
  s.pos.SetStem(0);
  s.pos.SetNote(0);
  return true;
}

}  // namespace

uint8_t* NextObject(ScoreBuffer* score, int row)
{
  std::optional<Stream> s = OpenStream(score, row);
  if (!s || !AdvanceObject(*s))
    return nullptr;
  return s->At(s->pos.Record());
}

namespace {

// Steps through the stream from its start by lengthAt and returns the last
// two offsets before end (-1 where there is none); stops at a zero length.
template <typename LengthAt>
std::pair<int, int> LastTwoStepsBefore(const Stream& s, int end, LengthAt lengthAt)
{
  // With records at 0, 18 and 50 and end 50, the result is 0 and 18. The second is the record
  // wanted, the first its own predecessor.
  int before = -1;
  int prev = -1;
  for (int off = 0; off < end && s.Readable(off);) {
    const int length = lengthAt(off);
    if (length == 0)
      break;
    before = prev;
    prev = off;
    off += length;
  }
  return {before, prev};
}

}  // namespace

uint8_t* PrevRecord(ScoreBuffer* score, int row)
{
  std::optional<Stream> s = OpenStream(score, row);
  if (!s)
    return nullptr;
  int cur = s->pos.Record();
  if (cur <= 0)
    return nullptr;
  // Records hold no link backward, so the one before is found by walking from the start of the
  // stream up to the current offset.
  auto [before, prev] = LastTwoStepsBefore(*s, cur, [&](int off) { return s->LengthAt(off); });
  if (prev < 0)
    return nullptr;
  s->pos.SetRecord(prev);
  s->pos.SetPrevRecord(std::max(before, 0));
  return s->At(prev);
}

uint8_t* GetPrevObject(ScoreBuffer* score, int row)
{
  std::optional<Stream> s = OpenStream(score, row);
  if (!s)
    return nullptr;
  // Starts from the object offset, not the record offset: a row standing on a note inside a chord
  // goes to the object before that chord.
  int cur = s->pos.Object();
  if (cur <= 0 || s->KindAt(cur) < 0)
    return nullptr;
  auto [before, prev] = LastTwoStepsBefore(*s, cur, [&](int off) { return ObjectLengthAt(*s, off); });
  if (prev < 0)
    return nullptr;
  s->pos.SetObject(prev);
  s->pos.SetRecord(prev);
  s->pos.SetPrevObject(std::max(before, 0));
  s->pos.SetStem(0);
  s->pos.SetNote(0);
  return s->At(prev);
}

uint8_t* GetCurrentObject(ScoreBuffer* score, int row)
{
  std::optional<Stream> s = OpenStream(score, row);
  if (!s)
    return nullptr;
  int cur = s->pos.Record();
  return cur >= 0 && cur <= s->used ? s->At(cur) : nullptr;
}

uint8_t* GetStaffObjectStream(ScoreBuffer* score, int row)
{
  std::optional<Stream> s = OpenStream(score, row);
  return s ? s->At(0) : nullptr;
}

int16_t SeekObjectOffset(ScoreBuffer* score, int row, int offset)
{
  std::optional<Stream> s = OpenStream(score, row);
  if (!s)
    return -1;
  // Both the present position and the target must hold a known tag; otherwise the row's position
  // is cleared. On success only the record offsets change, so the object offset may still name
  // another object.
  if (s->KindAt(s->pos.Record()) >= 0 && offset <= s->last && s->KindAt(offset) >= 0) {
    s->pos.SetRecord(offset);
    s->pos.SetPrevRecord(offset);
    return static_cast<int16_t>(offset);
  }
  s->pos.Clear();
  return -1;
}

int16_t GetCurrentObjectOffset(ScoreBuffer* score, int row)
{
  std::optional<Stream> s = OpenStream(score, row);
  return s ? s->pos.Record() : int16_t(-1);
}

int16_t GetChordOffset(ScoreBuffer* score, int row)
{
  std::optional<Stream> s = OpenStream(score, row);
  if (!s)
    return -1;
  int off = s->pos.Object();
  return IsChordHead(s->KindAt(off)) ? int16_t(off) : int16_t(-1);
}

int16_t GetCurrentStemOffset(ScoreBuffer* score, int row)
{
  std::optional<Stream> s = OpenStream(score, row);
  if (!s)
    return -1;
  int off = s->pos.Stem();
  return s->KindAt(off) == kKindStem ? int16_t(off) : int16_t(-1);
}

// Puts the row on a chord, one of its stems and a note, checking the kinds from the outside in.
// The chord's offset is returned only if all three fit. At the first mismatch that level and those
// below are cleared and the result is 0; -1 means the chord offset could not be reached.
int16_t FindObjectSpanOffsets(ScoreBuffer* score, int row, int chordOffset, int stemOffset, int noteOffset)
{
  if (SeekObjectOffset(score, row, chordOffset) < 0)
    return -1;
  std::optional<Stream> s = OpenStream(score, row);
  ObjectPositionView pos = s->pos;
  if (!IsChordHead(s->KindAt(chordOffset))) {
    pos.SetObject(0);
    pos.SetStem(0);
    pos.SetNote(0);
    return 0;
  }
  pos.SetObject(chordOffset);
  if (s->KindAt(stemOffset) != kKindStem) {
    pos.SetStem(0);
    pos.SetNote(0);
    return 0;
  }
  pos.SetStem(stemOffset);
  if (s->KindAt(noteOffset) != kKindNote) {
    pos.SetNote(0);
    return 0;
  }
  pos.SetNote(noteOffset);
  return static_cast<int16_t>(chordOffset);
}

int16_t FindChordOfStem(ScoreBuffer* score, int row, int offset)
{
  std::optional<Stream> s = OpenStream(score, row);
  if (!s || s->KindAt(offset) != kKindStem)
    return -1;
  // A grace chord's stem belongs to its "grcn".
  for (int off = offset - 1; off >= 0; --off) {
    if (IsChordHead(s->KindAt(off)))
      return static_cast<int16_t>(off);
  }
  // Tells a stem with no chord head before it from an offset that holds no stem, which gives -1.
  return -2;
}

int16_t FindChordAtX(ScoreBuffer* score, int row, POINT16 point)
{
  std::optional<Stream> s = OpenStream(score, row);
  if (!s)
    return 0;
  s->pos.Clear();
  // Boxes are relative to the staff: with the staff's left edge at 100, a point at 340 is tested
  // as 240. The right edge of a box is excluded.
  int x = point.x - s->Head().Rect().left;
  int off = 0;
  for (int step = ObjectLengthAt(*s, 0); (off = StepForward(*s, off, step)) >= 0;
       step = ObjectLengthAt(*s, off)) {
    if (IsChordHead(s->KindAt(off))) {
      Rect16 r = RecordHeadView(s->At(off)).Rect();
      if (r.left <= x && x < r.right)
        return static_cast<int16_t>(off);
    }
  }
  // 0 can mean not found because the search starts behind the opening record. The row's position
  // is left cleared, not set to the chord found.
  return 0;
}

namespace {

// The walk of SeekObjectAtX and GetStaffRecordAtX: the first object whose x
// is at or beyond x, or the closing record when x lies within a page unit
// past it.
//
// SeekObjectAtX places insertions, and nothing is ever inserted before the
// opening record: its walk starts after it. Streams are kept in x order, so
// when the row already stands on an object left of x (the place of the
// previous insertion, as records arrive in x order) every object before it
// lies left of x too, and the walk goes on from there instead of from the
// start; the place found is the same.
uint8_t* WalkToX(ScoreBuffer* score, int row, int x, bool tolerant)
{
  std::optional<Stream> s = OpenStream(score, row);
  if (!s)
    return nullptr;
  int u = StoreGlobals().pageUnit;
  if (tolerant) {
    s->pos.Clear();
    uint8_t* part = CursorBlock(score, row, kLevelPart);
    // Shifting x left by a quarter of the staff height accepts objects slightly before the point:
    // at height 90, x 300 becomes 278, so an object at 280 is still found.
    if (part && (PartView(part).Flags(3) & 8))
      x -= s->Head().Height() >> 2;
  } else {
    if (GetRecordXInStaff(s->block, 0) > x) {
      s->pos.Clear();
      return nullptr;
    }
    const int cur = s->pos.Record();
    // Going on from the row's place needs it to be a whole object, not a record inside a chord,
    // and strictly left of x. At an equal x an earlier object could share that x and would be the
    // right answer.
    const bool fromCursor = cur > 0 && cur < s->last && cur == s->pos.Object() && s->KindAt(cur) >= 0 &&
                            GetRecordXInStaff(s->block, cur) < x;
    if (!fromCursor) {
      s->pos.Clear();
      if (!AdvanceObject(*s)) {
        s->pos.Clear();
        return nullptr;
      }
    }
  }
  for (;;) {
    int d = s->pos.Record();
    if (d > s->last || !s->Readable(d)) {
      s->pos.Clear();
      return nullptr;
    }
    // With the closing record at 800 and a page unit of 8, x 808 still finds it and 809 does not.
    // In the latter case the row stays on the closing record.
    if (d == s->last)
      return GetRecordXInStaff(s->block, d) + u >= x ? s->At(d) : nullptr;
    // A record without an x answers -1 here and is therefore passed over for any x from 0 up.
    if (GetRecordXInStaff(s->block, d) >= x)
      return s->At(d);
    if (!AdvanceObject(*s)) {
      s->pos.Clear();
      return nullptr;
    }
  }
}

}  // namespace

uint8_t* SeekObjectAtX(ScoreBuffer* score, int row, int x)
{
  return WalkToX(score, row, x, false);
}
uint8_t* GetStaffRecordAtX(ScoreBuffer* score, int row, int x)
{
  return WalkToX(score, row, x, true);
}

int FindStaffByPartNumber(ScoreBuffer* score, int row, int partNumber)
{
  StaffList list(GetEffectiveStaffList(score, row));
  if (!list)
    return -1;
  for (int i = 0; i < list.Count(); ++i) {
    if (list.Entry(i).PartNumber() == partNumber)
      return i;
  }
  return -1;
}

// Goes down from part to staff and reopens only the levels whose index differs from the target. A
// failure on the way leaves the row at the level it had reached.
uint8_t* GoToPosition(ScoreBuffer* score, int row, int part, int page, int system, int staff, int offset,
                      bool byPartNumber)
{
  if (!score || row < 0 || row >= kCursorRows || offset < 0 || staff < 0)
    return nullptr;
  ScoreCursorView c = CursorOf(score, row);
  if (c.Level() < kLevelScore)
    ResetCursor(score, row);
  const int levels[] = {kLevelPart, kLevelPage, kLevelSystem, kLevelStaff};
  int targets[] = {part, page, system, staff};
  for (int i = 0; i < 4; ++i) {
    int level = levels[i];
    if (level == kLevelStaff && byPartNumber) {
      // The part number can be looked up only now, when the target system is open, because the
      // same part may be a different staff in each system.
      targets[i] = FindStaffByPartNumber(score, row, staff);
      if (targets[i] < 0)
        return nullptr;
    }
    if (c.Level() >= level && c.Index(level) == targets[i])
      continue;
    int16_t (*seek)(ScoreBuffer*, int, int) = i == 0   ? SeekPart
                                              : i == 1 ? SeekPage
                                              : i == 2 ? SeekSystem
                                                       : SeekStaff;
    // level >> 1 is the level above, so this asks whether something is already open at this level.
    // It has to be closed before another index is sought.
    if (c.Level() > (level >> 1)) {
      int16_t (*close)(ScoreBuffer*, int) = i == 0   ? ClosePart
                                            : i == 1 ? ClosePage
                                            : i == 2 ? CloseSystem
                                                     : CloseStaff;
      close(score, row);
    }
    if (!seek(score, row, targets[i]))
      return nullptr;
  }
  std::optional<Stream> s = OpenStream(score, row);
  // The offset is only checked against the closing record and turned into an address; the row's
  // record offset is not set to it.
  if (!s || offset > s->last)
    return nullptr;
  return s->At(offset);
}

int16_t SaveCursorPosition(ScoreBuffer* score, int row, SavedCursorPosition* saved)
{
  if (!score || !saved || row < 0 || row >= kCursorRows)
    return 0;
  *saved = SavedCursorPosition();
  saved->part = GetPartIndex(score, row);
  saved->page = GetPageIndex(score, row);
  saved->system = GetSystemIndex(score, row);
  saved->staff = GetStaffIndex(score, row);
  // Without an open staff the offsets keep their defaults, and the call still succeeds.
  if (saved->staff >= 0) {
    ObjectPositionView pos = CursorOf(score, row).Position(saved->staff);
    saved->prevObject = pos.PrevObject();
    saved->object = pos.Object();
    saved->stem = pos.Stem();
    saved->note = pos.Note();
    saved->prevRecord = pos.PrevRecord();
    saved->record = pos.Record();
    saved->recordAgain = pos.Record();
  }
  return 1;
}

int16_t RestoreCursorPosition(ScoreBuffer* score, int row, const SavedCursorPosition* saved)
{
  if (!saved)
    return 0;
  if (!GoToPosition(score, row, saved->part, saved->page, saved->system, saved->staff, 0, false))
    return 0;
  ObjectPositionView pos = CursorOf(score, row).Position(saved->staff);
  // The offsets are written back unchecked, so they fit only if no bytes were inserted or removed
  // before them since the save.
  pos.SetPrevObject(saved->prevObject);
  pos.SetObject(saved->object);
  pos.SetStem(saved->stem);
  pos.SetNote(saved->note);
  pos.SetPrevRecord(saved->prevRecord);
  // Taken from the second copy of the record offset; a change to saved->record alone has no effect
  // here.
  pos.SetRecord(saved->recordAgain);
  return 1;
}

int16_t CopyCursorPosition(ScoreBuffer* score, int fromRow, int toRow)
{
  SavedCursorPosition saved;
  if (GetStaffIndex(score, fromRow) < 0 || !SaveCursorPosition(score, fromRow, &saved))
    return -1;
  return RestoreCursorPosition(score, toRow, &saved) ? 1 : -1;
}

uint8_t* NextRecordInBlock(uint8_t* staffRecord, int16_t* offset)
{
  if (!staffRecord || !offset)
    return nullptr;
  Stream s = StreamOfRecord(staffRecord);
  // An offset outside the stream, such as -1, starts the walk at the opening record. At the end
  // the offset rests on the closing record, and further calls keep returning null.
  if (*offset > s.last || *offset < 0) {
    *offset = 0;
    return s.At(0);
  }
  int length = s.LengthAt(*offset);
  int next = *offset + length;
  if (length == 0 || next > s.last) {
    *offset = int16_t(s.last);
    return nullptr;
  }
  *offset = int16_t(next);
  return s.At(next);
}

uint8_t* FindMeasureStartBefore(uint8_t* staffRecord, int16_t* offset)
{
  if (!staffRecord || !offset)
    return nullptr;
  Stream s = StreamOfRecord(staffRecord);
  int found = -1;
  // The comparison is strict, so a barline at the given offset does not count and repeated calls
  // go back measure by measure: with starts at 0, 200 and 400, an offset of 400 gives 200, then 0,
  // then -1 and null.
  for (int off = 0; off < *offset && off <= s.last && s.Readable(off);) {
    int kind = s.KindAt(off);
    if (kind == kKindBarl || kind == kKindSbeg || kind == kKindSend)
      found = off;
    int length = s.LengthAt(off);
    if (length == 0)
      break;
    off += length;
  }
  *offset = int16_t(found);
  return found >= 0 ? s.At(found) : nullptr;
}
