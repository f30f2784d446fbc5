/*
 * Forwards layout requests that name a record by its offset to the layout functions that work on a
 * cursor row. Note groups, beams and ties use row 0, while signatures take the row from the
 * caller. Code here that touches record bytes itself gets them through RowStream, which limits the
 * span to the staff's block. Offsets are relative to the end of the staff head.
 */
#include "notation/engine_callbacks.h"

#include <algorithm>
#include <span>

#include "notation/curves.h"
#include "notation/row_layout.h"
#include "notation/signatures.h"
#include "notation/staff_draw_context.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/score_header.h"
#include "score/score_session_core.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"

namespace {

// Gives an empty span when there is no score or no staff block at the row's cursor. A block size
// smaller than the head leaves no room instead of a negative length.
std::span<uint8_t> RowStream(ScoreBuffer* score, int row)
{
  uint8_t* staff = score ? CursorBlock(score, row, kLevelStaff) : nullptr;
  if (!staff)
    return {};
  // The stream never reaches past the block the head says it has.
  const ConstStaffHeadView head(staff);
  const int room = std::max(head.Size() - ConstStaffHeadView::kHeadSize, 0);
  return {staff + ConstStaffHeadView::kHeadSize, size_t(std::clamp<int>(head.Used(), 0, room))};
}

}  // namespace

int EngineCallbackLayoutNoteGroup(ScoreSessionCore& context, int chordOffset)
{
  return LayoutNoteGroupOnRow(context, 0, chordOffset, 1);
}

int EngineCallbackLayoutBeamGroup(ScoreSessionCore& context, int stemOffset, int flipChoice)
{
  // Translates the choice to a layout mode: -1 becomes 2, +1 becomes 3, and everything else the
  // plain mode 1.
  const int mode = flipChoice == -1 ? 2 : flipChoice == 1 ? 3 : 1;
  return LayoutBeamGroupOnRow(context, 0, stemOffset, mode);
}

namespace {

// Runs f(stream, ctx) on the staff of the context's row 0, or gives -1.
template <typename F>
int OnEditStaff(ScoreSessionCore& context, F&& f)
{
  // Declared first so that it lives through the stream lookup, the context set-up and f itself.
  ScopedCurrentScore current(context.m_pEngine);
  std::span<uint8_t> stream = RowStream(context.m_pScore, 0);
  if (stream.empty())
    return -1;
  CStaffDrawContext ctx;
  ctx.Init(context, 0, nullptr);
  return f(stream, ctx);
}

}  // namespace

int EngineCallbackLayoutTieCurve(ScoreSessionCore& context, int startRecord, int endRecord, int x1, int y1, int x2,
                                 int, bool below)
{
  // Both ends lie at y1, which is why the second head's y has no name in the parameter list.
  return OnEditStaff(context, [&](std::span<uint8_t> stream, const CStaffDrawContext& ctx) {
    return LayoutTieCurveRecords(stream, startRecord, endRecord, x1, y1, x2, below, ctx);
  });
}

int EngineCallbackRelayoutClef(ScoreSessionCore& context, int offset, int x, int row)
{
  return RelayoutClefOnRow(context, row, offset, x);
}

int EngineCallbackRelayoutKeySig(ScoreSessionCore& context, int offset, int x, int row)
{
  return ComputeKeySignatureRectOnRow(context, row, offset, x);
}

int EngineCallbackRelayoutTimeSig(ScoreSessionCore& context, int offset, int x, int row)
{
  return ComputeTimeSignatureRectOnRow(context, row, offset, x);
}

void NotationSignatureServices::RelayoutSignature(ScoreBuffer* score, int row, int offset, int x)
{
  // The store calls this with its own score current.
  ScoreSessionCore context(CurScoreGet(), score);
  std::span<uint8_t> stream = RowStream(score, row);
  // Checked before the tag is read; an offset without a valid record is ignored silently.
  if (offset < 0 || chord::RecordLengthAt(stream, size_t(offset)) <= 0)
    return;
  const uint32_t tag = chord::TagAt(stream, size_t(offset));
  if (tag == signature::kKeyTag)
    EngineCallbackRelayoutKeySig(context, offset, x, row);
  else if (tag == signature::kTimeTag)
    EngineCallbackRelayoutTimeSig(context, offset, x, row);
  else if (tag == signature::kClefTag)
    EngineCallbackRelayoutClef(context, offset, x, row);
  else
    SignatureEditServices::RelayoutSignature(score, row, offset, x);
}

int DeleteRecordAtOffset(ScoreBuffer* score, int row, int offset)
{
  std::span<uint8_t> stream = RowStream(score, row);
  const int length = offset >= 0 ? chord::RecordLengthAt(stream, size_t(offset)) : 0;
  // The deletion works at the cursor, so the seek must land exactly on offset. If it stops
  // elsewhere nothing is removed, because the length read above belongs to another record.
  if (length <= 0 || SeekObjectOffset(score, row, offset) != offset)
    return 0;
  return DeleteBytesAtObject(score, row, length) ? offset : 0;
}
