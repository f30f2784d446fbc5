/*
 * Connects the object model's layout requests to the functions that do the work. The relayout
 * methods first make the engine's score current for the length of the call, then find the record
 * with FindStaffRecord, and do nothing if it is not there. LayoutNoteGroup passes its request
 * straight on.
 */
#include "notation/notation_object_services.h"

#include "notation/glyph_tables.h"
#include "notation/guitar_chords.h"
#include "notation/marks.h"
#include "notation/row_layout.h"
#include "notation/staff_draw_context.h"
#include "platform/core/bytes.h"
#include "score/cursors.h"
#include "score/score_session_core.h"
#include "score/store_blocks.h"

uint8_t* FindStaffRecord(ScoreSessionCore& context, int row, int offset, uint32_t tag)
{
  if (!context.m_pScore || offset < 0)
    return nullptr;
  uint8_t* staff = CursorBlock(context.m_pScore, row, kLevelStaff);
  if (!staff)
    return nullptr;
  StaffHeadView head(staff);
  const int used = head.Used();
  // The 16-byte minimum must lie inside the used stream before the tag and the length byte at +4
  // are read.
  if (offset + 16 > used)
    return nullptr;
  uint8_t* record = head.Stream() + offset;
  // With 60 bytes used, a record at 40 passes the test above but is refused here if its length is
  // 24, since 64 > 60.
  if (record[4] < 16 || offset + record[4] > used || kv::LoadU32LE(record, 0) != tag)
    return nullptr;
  return record;
}

char32_t NotationObjectServices::MusicGlyphCodePoint(int code)
{
  // Codes outside one byte, and characters without a glyph or form, end up in the base class.
  const int glyph = code >= 0 && code <= 0xFF ? notation::GlyphCodeForCharacter(uint8_t(code)) : -1;
  if (const notation::SmuflForm* form = glyph >= 0 ? notation::FindSmuflForm(glyph) : nullptr)
    return form->codePoints[0];
  return IObjectServices::MusicGlyphCodePoint(code);
}

void NotationObjectServices::RelayoutStaffMark(ScoreSessionCore& context, int row, uint32_t tag, int offset)
{
  ScopedCurrentScore current(context.m_pEngine);
  uint8_t* record = FindStaffRecord(context, row, offset, tag);
  if (!record)
    return;
  CStaffDrawContext ctx;
  ctx.Init(context, row, nullptr);
  RelayoutStaffMarkRecord(record, ctx);
}

void NotationObjectServices::RelayoutTempoMarking(ScoreSessionCore& context, int row, int offset, int left)
{
  ScopedCurrentScore current(context.m_pEngine);
  uint8_t* record = FindStaffRecord(context, row, offset, kv::FourCC("temk"));
  std::optional<RowStaff> staff = OpenRowStaff(context, row);
  if (!record || !staff)
    return;
  // left is already relative to the staff, hence true. The numbered stream lets the mark rise over
  // a measure number.
  RelayoutTempoMarkingRecord(record, staff->ctx, left, true, staff->NumberedStream(), staff->measureOffset);
}

void NotationObjectServices::RelayoutGuitarChord(ScoreSessionCore& context, int row, int offset, int left)
{
  ScopedCurrentScore current(context.m_pEngine);
  uint8_t* record = FindStaffRecord(context, row, offset, kv::FourCC("guch"));
  // Only records of exactly 72 bytes are laid out; others stay unchanged.
  if (!record || record[4] != 72)
    return;
  CStaffDrawContext ctx;
  ctx.Init(context, row, nullptr);
  RelayoutGuitarChordRecord(record, ctx, left, true);
}

int NotationObjectServices::LayoutNoteGroup(ScoreSessionCore& context, int row, int chordOffset, int mode)
{
  return LayoutNoteGroupOnRow(context, row, chordOffset, mode);
}
