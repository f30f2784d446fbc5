/*
 * Gives point edits a small toolkit over the staff that a cursor row stands on. Geometry is read
 * from the staff head, and records are found through StaffRecords. Creation and deletion work at
 * the row's current record, so the offset is written there first and the cursor moves as a side
 * effect.
 */
#include "score/edit_rows.h"

#include <algorithm>

#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/row_walk.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"

namespace edit_rows {

bool OnStaff(ScoreBuffer* score, int row)
{
  return score && GetCursorLevel(score, row) == kLevelStaff;
}

uint8_t* StaffBlock(ScoreBuffer* score, int row)
{
  return CursorBlock(score, row, kLevelStaff);
}

Rect16 StaffRect(ScoreBuffer* score, int row)
{
  return ConstStaffHeadView(StaffBlock(score, row)).Rect();
}

int StaffHeight(ScoreBuffer* score, int row)
{
  const Rect16 r = StaffRect(score, row);
  return r.bottom - r.top;
}

POINT16 ToStaff(ScoreBuffer* score, int row, POINT16 page)
{
  const Rect16 r = StaffRect(score, row);
  return POINT16{int16_t(page.x - r.left), int16_t(page.y - r.top)};
}

std::span<uint8_t> Stream(ScoreBuffer* score, int row)
{
  const StaffRecords r = StaffRecords::OfRow(score, row);
  if (!r)
    return {};
  // The last offset is clamped to 0 through the used size, so a bad value yields a shorter span
  // rather than one past the block.
  return r.Bytes().first(size_t(std::clamp(r.Last(), 0, r.Used())));
}

uint8_t* At(ScoreBuffer* score, int row, int off)
{
  return StaffRecords::OfRow(score, row).At(off);
}

ObjectPositionView Position(ScoreBuffer* score, int row)
{
  return CursorOf(score, row).Position(GetStaffIndex(score, row));
}

void SetPosition(ScoreBuffer* score, int row, int chordOffset, int stem, int note)
{
  ObjectPositionView pos = Position(score, row);
  pos.SetObject(chordOffset);
  pos.SetStem(stem);
  pos.SetNote(note);
  // The deepest positive offset wins: chord 40, stem 56 and note 0 make 56 the current record.
  pos.SetRecord(note > 0 ? note : stem > 0 ? stem : chordOffset);
  pos.SetPrevRecord(pos.Record());
}

uint8_t* CreateAtOffset(ScoreBuffer* score, int row, int offset, int n, int kind)
{
  // CreateRawObject takes no offset; it works from the row's position, so this must be set first.
  Position(score, row).SetRecord(offset);
  return CreateRawObject(score, row, n, kind);
}

bool DeleteAtOffset(ScoreBuffer* score, int row, int offset, int n)
{
  if (n <= 0)
    return false;
  Position(score, row).SetRecord(offset);
  return DeleteBytesAtObject(score, row, n) != nullptr;
}

uint32_t TagOf(const uint8_t* record)
{
  return record ? kv::LoadU32LE(record, 0) : 0;
}

bool IsChord(const uint8_t* record)
{
  return record && chord::IsChordTag(TagOf(record));
}

uint8_t VoiceCounter(uint8_t voice)
{
  // Masking to two bits keeps the counter index within 0 to 3 whatever the byte holds.
  return uint8_t((voice & ~chord::kVoiceExplicit) & 3);
}

void LowerVoiceCounter(uint8_t* staffHead, uint8_t voice)
{
  StaffHeadView head(staffHead);
  const int v = VoiceCounter(voice);
  head.SetVoiceStems(v, int16_t(std::max(0, head.VoiceStems(v) - 1)));
}

}  // namespace edit_rows
