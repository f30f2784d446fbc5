/*
 * Cuts records out of a staff's packed stream and repairs what counted or followed them: the
 * head's size words, the voice counters, a chord's stem count, a stem's head count and the tie
 * nibbles. DeleteStaffObjects is the walk that decides and repairs, two thin wrappers choose its
 * mode, and RemoveRecordAt makes the single-record cut. PurgeChordPartsInLevel first lists the
 * staves in its scope, then edits them with MIDI sync off, and last syncs the changed ones. An
 * offset held across a cut stays good only for records that lie before the cut.
 */
#include "score/staff_purge.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/edit_rows.h"
#include "score/edit_sync.h"
#include "score/object_records.h"
#include "score/point_edit_callbacks.h"
#include "score/row_walk.h"
#include "score/staff_head_view.h"
#include "score/staff_neighbours.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"

using namespace edit_rows;

int RemoveRecordAt(uint8_t* staffBlock, int offset)
{
  StaffRecords r = StaffRecordsOfBlock(staffBlock);
  const uint8_t* record = r.At(offset);
  // The first record and the closing one are refused, so the stream keeps both its ends. With used
  // 100, last 90 and a 20-byte record at 40, bytes 60 to 99 slide down to 40, bytes 80 to 99 are
  // zeroed, and used and last become 80 and 70.
  if (!record || offset <= 0 || offset >= r.Last())
    return 0;
  const int length = record[chord::kLengthOffset];
  StaffHeadView head(staffBlock);
  uint8_t* stream = head.Stream();
  std::memmove(stream + offset, stream + offset + length, size_t(r.Used() - offset - length));
  std::memset(stream + r.Used() - length, 0, size_t(length));
  head.SetUsed(r.Used() - length);
  head.SetLast(r.Last() - length);
  head.SetFree(head.Free() + length);
  return length;
}

// A kept record advances off by its length; after a cut off stays, because the next record has
// slid into that place. lastHead, stemAt and chordAt remember kept records that a later cut has to
// repair.
int DeleteStaffObjects(ScoreBuffer* score, int row, int mode, const VoiceFlags& voices, int* out)
{
  uint8_t* block = StaffBlock(score, row);
  if (!OnStaff(score, row) || !block)
    return 0;
  int removed = 0;
  int lastHead = -1;
  int chordAt = -1;
  int stemAt = -1;
  bool crossStaff = false;
  for (int off = 0;;) {
    // Taken afresh on each turn, since a cut in the turn before changes the stream's length and
    // its closing offset.
    const StaffRecords r = StaffRecords::OfRow(score, row);
    uint8_t* record = r.At(off);
    if (!record || off >= r.Last())
      break;
    const int kind = GetObjectType(record);
    const int length = record[chord::kLengthOffset];
    // In mode 0 heads and ties are never chosen by themselves; they go only along with a stem or
    // its chord.
    const bool selected = mode == 1 ? (record[chord::kFlagsOffset] & 1) != 0 : kind == kKindStem || kind == kKindVrte;
    if (!selected) {
      if (kind == kKindNote)
        lastHead = off;
      else if (kind == kKindStem)
        stemAt = off;
      else if (kind == kKindVrte || kind == kKindGrcn)
        chordAt = off;
      off += length;
      continue;
    }
    switch (kind) {
      case kKindBarl:
      case kKindBeam:
      case kKindBeamCont:
      case kKindKysg:
      case kKindSbeg:
      case kKindSend:
      case kKindTmsg:
        off += length;
        continue;
      case kKindClef:
        if (!(record[ConstClefRecordView::kType] & 0x80)) {
          off += length;
          continue;
        }
        break;
      case kKindVrte:
      case kKindGrcn:
        // A chord is not cut on its own mark: the mark is dropped and its stems decide, the chord
        // going with the last of them.
        record[chord::kFlagsOffset] &= uint8_t(~1);
        chordAt = off;
        off += length;
        continue;
      case kKindStem: {
        const uint8_t voice = record[chord::kStemVoice];
        if (mode != 1 && !voices[VoiceCounter(voice)]) {
          stemAt = off;
          off += length;
          continue;
        }
        LowerVoiceCounter(block, voice);
        block = StaffBlock(score, row);
        if ((record[chord::kStemFlags] >> 4) == 0 &&
            (record[chord::kStemNoteValue] == 1 || (record[chord::kStemNoteValue] & 0x80)) && out)
          *out = 1;
        std::span<uint8_t> stream = Stream(score, row);
        // The placement bits must be read before the cut, because the heads go with the stem. The
        // neighbours' counters are then recounted once, after the walk.
        for (size_t n : chord::NoteOffsets(stream, size_t(off)))
          crossStaff = crossStaff || (stream[n + chord::kNotePlacement] & 0x30) != 0;
        if (chordAt < 0 || !IsChord(r.At(chordAt))) {
          // A stem outside any chord goes alone.
          const int n = RemoveRecordAt(block, off);
          removed += n;
          if (n == 0)
            off += length;
          continue;
        }
        // With two chosen stems the first cut lowers the count from 2 to 1 and the second takes
        // the whole chord, so no empty chord stays behind.
        if (stream[size_t(chordAt) + chord::kChordStemCount] > 1) {
          const int n = chord::SkipStem(stream, size_t(off));
          stream[size_t(chordAt) + chord::kChordStemCount]--;
          DeleteAtOffset(score, row, off, n);
          removed += n;
          if (row == 0)
            CurrentPointEditCallbacks().LayoutNoteGroup(score, chordAt);
        } else {
          const int n = chord::SkipChord(stream, size_t(chordAt));
          DeleteAtOffset(score, row, chordAt, n);
          removed += n;
        }
        block = StaffBlock(score, row);
        // A kept chord is walked again with its remaining stems; after a whole chord has gone, the
        // next record stands here. The head and stem offsets behind this point are stale and are
        // forgotten.
        off = chordAt;
        lastHead = -1;
        stemAt = -1;
        continue;
      }
      case kKindNote: {
        // A selected head goes with its ties; its stem counts one fewer.
        const int n = chord::SkipNote(Stream(score, row), size_t(off));
        // The head count is the high nibble, so taking off 0x10 turns 0x30 into 0x20 and leaves
        // the low flag bits alone.
        if (stemAt >= 0) {
          uint8_t* stem = r.At(stemAt);
          stem[chord::kStemFlags] = uint8_t(stem[chord::kStemFlags] - 0x10);
        }
        crossStaff = crossStaff || (record[chord::kNotePlacement] & 0x30) != 0;
        DeleteAtOffset(score, row, off, n);
        removed += n;
        block = StaffBlock(score, row);
        continue;
      }
      case kKindTieb:
      case kKindTieEnd:
        // A tie start clears the high nibble of its head's tie byte and a tie end the low one, so
        // the head's other tie survives: 0x21 becomes 0x01 for a start.
        if (lastHead >= 0)
          r.At(lastHead)[chord::kNoteTies] &= kind == kKindTieb ? 0x0F : 0xF0;
        break;
      default:
        break;
    }
    const int n = RemoveRecordAt(block, off);
    removed += n;
    if (n == 0)
      off += length;
  }
  if (crossStaff)
    RecountCrossStaffLinks(score, row);
  return removed;
}

int DeleteMarkedStaffObjects(ScoreBuffer* score, int row, int* out)
{
  // Mode 1 does not read the voice flags, so an empty set will do.
  return DeleteStaffObjects(score, row, 1, VoiceFlags{}, out);
}

int DeleteVoiceStems(ScoreBuffer* score, int row, const VoiceFlags& voices, int* out)
{
  return DeleteStaffObjects(score, row, 0, voices, out);
}

int PurgeChordPartsInLevel(ScoreBuffer* score, int level, const VoiceFlags* table)
{
  if (!score || !table)
    return 0;
  // Level 4 is smaller than the other level numbers, so tests such as level >= kLevelPage are
  // false for it and it needs its own clauses. From page 2, system 1 it takes that page from
  // system 1 on and the part's later pages whole.
  const int rowLevel = GetCursorLevel(score, 0);
  if (level == 4 ? rowLevel < kLevelSystem : rowLevel < level)
    return 0;
  RowPositionGuard guard(score, 0);
  const int part = GetPartIndex(score, 0);
  const int page = GetPageIndex(score, 0);
  const int system = GetSystemIndex(score, 0);
  const int staff = rowLevel == kLevelStaff ? GetStaffIndex(score, 0) : -1;
  struct Place {
    int part, page, system, staff;
  };
  // Places are kept as indices and gathered before the first cut, so the scope does not depend on
  // the row, which the visits move.
  std::vector<Place> places;
  const int parts = GetPartCount(score);
  for (int p = 0; p < parts; ++p) {
    if (level != kLevelScore && p != part)
      continue;
    ClosePart(score, 0);
    if (SeekPart(score, 0, p) <= 0)
      continue;
    const int pages = GetPageCount(score, 0);
    for (int g = 0; g < pages; ++g) {
      if ((level >= kLevelPage && g != page) || (level == 4 && g < page))
        continue;
      ClosePart(score, 0);
      if (SeekPart(score, 0, p) <= 0 || SeekPage(score, 0, g) <= 0)
        continue;
      const int systems = GetSystemCount(score, 0);
      for (int y = 0; y < systems; ++y) {
        if ((level >= kLevelSystem && y != system) || (level == 4 && g == page && y < system))
          continue;
        if (SeekPage(score, 0, g) <= 0 || SeekSystem(score, 0, y) <= 0)
          continue;
        const int staves = GetStaffCount(score, 0);
        for (int t = 0; t < staves; ++t)
          if (level != kLevelStaff || t == staff)
            places.push_back({p, g, y, t});
      }
    }
  }
  // The former setting is put back before the second loop, which syncs the changed staves from
  // their finished streams.
  const int wasOn = EnableScoreMidiSync(0);
  int removed = 0;
  std::vector<Place> changed;
  for (const Place& at : places) {
    if (!GoToPosition(score, 0, at.part, at.page, at.system, at.staff, 0, false))
      continue;
    // A part number past the table's 32 slots purges nothing.
    StaffList list(GetEffectiveStaffList(score, 0));
    const int slot = list && at.staff < list.Count() ? list.Entry(at.staff).PartNumber() : kMaxStaves;
    if (slot >= kMaxStaves)
      continue;
    int rest = 0;
    const int n = DeleteVoiceStems(score, 0, table[slot], &rest);
    removed += n;
    if (n > 0)
      changed.push_back(at);
  }
  EnableScoreMidiSync(wasOn);
  for (const Place& at : changed)
    if (GoToPosition(score, 0, at.part, at.page, at.system, at.staff, 0, false))
      CurrentPointEditCallbacks().SyncNoteSpanToMidi(score, 0, 0, -1);
  return removed;
}
