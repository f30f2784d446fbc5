// The clef, key signature and time signature tools, their layout on the
// editor's rows, and the template signatures of new blank scores.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "editor/edit_modes.h"
#include "editor/editor_hooks.h"
#include "editor/point_edit_services.h"
#include "editor/pos_guard.h"
#include "editor/score_editor.h"
#include "editor/shape_drag.h"
#include "editor/tool_helpers.h"
#include "notation/barlines.h"
#include "notation/glyph_painter.h"
#include "notation/record_helpers.h"
#include "notation/row_layout.h"
#include "notation/signatures.h"
#include "notation/staff_draw_context.h"
#include "notation/symbol_catalogue.h"
#include "platform/core/resources.h"
#include "score/barline_columns.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/instruments.h"
#include "score/measure_solver.h"
#include "score/multi_part_kinds.h"
#include "score/object_kinds.h"
#include "score/object_services.h"
#include "score/point_edit_callbacks.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/signatures.h"
#include "score/structure_tables.h"
#include "score/symbol_edits.h"

namespace {

// Compared both with a clef tool's code and with the low seven bits of a clef record's code byte.
constexpr int kDrumClef = 10;
// Kind bytes of key signature records.
constexpr int kKeySharpsKind = 16;
constexpr int kKeyFlatsKind = 1;
// Channels count from 0 here, so 9 is MIDI channel 10, the General MIDI percussion channel.
constexpr int kPercussionChannel = 9;
constexpr uint32_t kStringDrumClef = 144;
constexpr uint32_t kStringDoNotShowAgain = 124;

// The palette's mode word; CheckDrumClef gets only the edit mode, cut out of it with
// kEditModeMask.
uint32_t ModeWord()
{
  return CurrentEditorServices().PaletteModeWord();
}

// The record at offset of row 0's staff when it carries the tag.
uint8_t* RecordOnRow(ScoreBuffer* score, int row, int offset, uint32_t tag)
{
  // Null covers a missing staff, a missing record and a record with another tag, so the tools use
  // this to tell whether an insertion really gave them a record. The pointer leads into the
  // staff's own records: fetch it again after an edit or relayout instead of keeping it.
  const StaffRecords r = StaffRecords::OfRow(score, row);
  uint8_t* record = r ? r.At(offset) : nullptr;
  return record && kv::LoadU32LE(record, 0) == tag ? record : nullptr;
}

// Edit Shape: a signature dropped where it does not fit (over a neighbour
// or off its staff) goes back to where it was before the drag.
int SnapBackUnlessFitting(CScoreEditor& editor, uint32_t tag)
{
  // Only the rectangle is put back, from the copy stored at the press; the other bytes of the
  // record stay as they are. A record with another tag is left alone.
  uint8_t* record = RecordOnRow(editor.m_pScore, 0, editor.m_nDragOffset, tag);
  if (record && !CheckRecordFits(editor, nullptr))
    editor.m_shapeDrag.press.Store(record + chord::kRectOffset);
  // The result is 4 whether the signature kept its new place or went back.
  return 4;
}

}  // namespace

// Marks a symbol hidden or shown, widening the change to whatever the symbol belongs to: the tag
// at the start of the record picks the wrapper that reaches the other parts. The group, pair,
// chord and stem branches return -1 even when they did their work, so -1 does not mean failure;
// only a record standing alone gives the result of SetMark.
int CScoreEditor::SetObjectHidden(int row, int offset, int mode)
{
  if (!m_pScore || offset < 0)
    return -1;
  ScopedCurrentScore current(m_pEngine);
  const StaffRecords r = StaffRecords::OfRow(m_pScore, row);
  uint8_t* record = r ? r.At(offset) : nullptr;
  if (!record)
    return -1;
  // Hiding one part of a group hides the whole group.
  const uint32_t tag = kv::LoadU32LE(record, 0);
  // The tag is the record's first four bytes, so the record itself can serve as the text to look
  // up in the catalogue.
  const char* tagText = reinterpret_cast<const char*>(record);
  if (g_LineMarkCatalogue.FindTag(tagText, -1) >= 0 || tag == CPeddGroup::kTag) {
    CObjGroup group(this, row, offset, tag);
    group.SetMarkAll(mode);
    return -1;
  }
  // Each literal is loaded as a little-endian word just like the record's tag, so the comparison
  // is between the same four bytes in the same order.
  for (const char* pairTag : {"tie-", "dyna", "tieb", "tril", "slur"}) {
    if (tag == kv::LoadU32LE(pairTag, 0)) {
      CObjPair pair(this, row, offset, tag);
      pair.SetMark(mode);
      return -1;
    }
  }
  if (tag == chord::kVrteTag || tag == chord::kGrcnTag) {
    CVrteObj chordObject(this, row, offset);
    chordObject.ApplyToStems(mode);
    return -1;
  }
  if (tag == chord::kTupletTag || tag == chord::kBeamTag) {
    CBeamGroup group(this, row, offset, tag);
    group.SetMarkAll(mode);
    return -1;
  }
  if (tag == chord::kStemTag || tag == chord::kNoteTag) {
    CStemObj stem(this, row, offset);
    const uint8_t* stemRecord = stem.GetTyped(kStemTag, CStemObj::kSize);
    // Bit 0x02 of byte 18 decides whether the mark goes to the whole beam group or just to this
    // stem and its notes. The group is opened from stem.Offset(), not from offset, because the
    // given record may be a note.
    if (stemRecord && (stemRecord[18] & 0x02)) {
      const bool hidden = (stemRecord[chord::kFlagsOffset] & 0x02) != 0;
      CBeamGroup group(this, row, stem.Offset(), chord::kBeamTag);
      // Mode 2 is a toggle, settled here from the picked stem and then given to the group as a
      // plain 0 or 1. With the picked stem hidden the whole group gets 0, otherwise 1, so members
      // that differed end up alike.
      group.SetMarkAll(mode == 2 ? (hidden ? 0 : 1) : mode);
    } else {
      stem.SetMarkWithNotes(mode);
    }
    return -1;
  }
  CScoreObj object(this, row, offset);
  return object.SetMark(mode);
}

// Tells whether page x lies left of the staff's last record with this tag; on the last system of
// the part it is true for any x. The signature tools choose the scope they pass to RunToolByMode
// by it. With the staff's left at 100 and the last clef's left at 300, x = 350 gives 250 < 300,
// true, and x = 420 gives 320, false.
bool CScoreEditor::IsBeforeLastOfTag(int row, int x, uint32_t tag)
{
  if (!m_pScore)
    return false;
  ScopedCurrentScore current(m_pEngine);
  if (IsLastSystemOfPart(row))
    return true;
  const StaffRecords r = StaffRecords::OfRow(m_pScore, row);
  if (!r)
    return false;
  int lastLeft = -1;
  bool found = false;
  // The walk starts at offset 0 and ends when Next turns negative. Each match overwrites lastLeft,
  // so the last one in stream order counts, not the one furthest right.
  for (int off = 0; off >= 0; off = r.Next(off))
    if (kv::LoadU32LE(r.At(off), 0) == tag) {
      lastLeft = Rect16::Load(r.At(off) + 8).left;
      found = true;
    }
  return found && x - r.StaffRect().left < lastLeft;
}

int CScoreEditor::RelayoutClef(int offset, int x, int row)
{
  // A negative offset, as a failed insertion or search gives, is handed on as -1 without touching
  // the row.
  return offset < 0 ? -1 : RelayoutClefOnRow(*this, row, offset, x);
}

int CScoreEditor::ComputeKeySignatureRect(int offset, int x, int row)
{
  return offset < 0 ? -1 : ComputeKeySignatureRectOnRow(*this, row, offset, x);
}

int CScoreEditor::ComputeTimeSignatureRect(int offset, int x, int row)
{
  return offset < 0 ? -1 : ComputeTimeSignatureRectOnRow(*this, row, offset, x);
}

int CScoreEditor::RelayoutKeySignatureColumn(int offset)
{
  return RelayoutSignatureColumn(*this, offset, signature::kKeyTag);
}

int CScoreEditor::RelayoutTimeSignatureColumn(int offset)
{
  return RelayoutSignatureColumn(*this, offset, signature::kTimeTag);
}

// Returns 1 when the clef tool may go on and 0 when it must do nothing. drum tells the caller what
// the edit does to the part: 1 it puts a drum clef in, -1 it takes one away, 0 neither. InsertClef
// needs this before the edit, since the old clef can no longer be looked up afterwards.
int CScoreEditor::CheckDrumClef(int mode, int clefCode, kv::Point p, int& drum)
{
  drum = 0;
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  const StaffRecords r = StaffRecords::OfRow(m_pScore, 0);
  if (!r)
    return 0;
  const POINT16 at = ToPoint16(p.x - r.StaffRect().left, p.y - r.StaffRect().top);
  switch (mode) {
    case kInsertMode:
      if (clefCode != kDrumClef)
        return 1;
      drum = 1;
      break;
    case kChangeMode:
    case kDeleteMode:
      // Choosing the drum clef wins over what is under the point, so changing a drum clef to a
      // drum clef still gives 1. Another clef code, or a deletion, gives -1 only when the clef at
      // the point is a drum clef.
      if (mode == kChangeMode && clefCode == kDrumClef) {
        drum = 1;
        break;
      }
      // The top bit of the code byte is masked off so that it cannot hide a drum clef from the
      // comparison.
      if (const uint8_t* clef = FindRecordOfKindAtPoint(m_pScore, 0, at, kKindClef);
          clef && (clef[signature::kClefCode] & 0x7F) == kDrumClef) {
        drum = -1;
        break;
      }
      return 1;
    default:
      return 1;
  }
  bool refused = false;
  // Without a part number there is no voice to look for, so the edit is refused.
  const int partNumber = GetStaffPartNumber(0, GetStaffIndex(m_pScore, 0));
  if (partNumber < 0) {
    refused = true;
  } else {
    // A drum clef belongs to the first staff of its voice in the part.
    CScorePosGuard keep(this, 3, false);
    // The search walks on cursor 3, which leaves cursor 0 on the staff being edited.
    const int part = GetPartIndex(m_pScore, 0);
    const int editPage = GetPageIndex(m_pScore, 0);
    const int editSystem = GetSystemIndex(m_pScore, 0);
    for (int page = 0; page <= editPage && !refused; ++page) {
      if (SeekPart(m_pScore, 3, part) < 0 || SeekPage(m_pScore, 3, page) < 0)
        break;
      // Earlier pages are searched whole, the edit page only up to the system before the edited
      // one. Editing system 1 of page 2, both counted from 0, covers all of pages 0 and 1 and then
      // system 0 of page 2.
      const int systems = page == editPage ? editSystem : GetSystemCount(m_pScore, 3);
      for (int system = 0; system < systems && !refused; ++system) {
        // The cursor is placed again from the part downwards for each system. A seek that fails
        // ends the search of this page without refusing the edit.
        if (SeekPart(m_pScore, 3, part) < 0 || SeekPage(m_pScore, 3, page) < 0 ||
            SeekSystem(m_pScore, 3, system) < 0)
          break;
        // One earlier staff with the same part number is enough to refuse. The list and the
        // system's staff count may differ in length, so the loop stops at the shorter.
        StaffList list(GetEffectiveStaffList(m_pScore, 3));
        for (int i = 0; list && i < list.Count() && i < GetStaffCount(m_pScore, 3); ++i)
          if (list.Entry(i).PartNumber() == partNumber)
            refused = true;
      }
    }
  }
  // An inserted drum clef must also land near the staff's left end, within twice the staff height
  // and at most 100 units to either side. A height of 40 allows -80 to 80; a height of 60 would
  // give 120 and is cut to 100.
  if (!refused && mode == kInsertMode) {
    const int h = r.StaffRect().bottom - r.StaffRect().top;
    const int f = std::min(2 * h, 100);
    refused = at.x < -f || at.x > f;
  }
  if (!refused)
    return 1;
  // The notice is optional but the refusal is not: with the notice turned off the result is still
  // 0. A true answer from the notice turns it off for later refusals.
  EditorServices& services = CurrentEditorServices();
  if (services.DrumClefNoticeEnabled() &&
      services.ShowDrumClefNotice(kv::LoadString(kStringDrumClef), kv::LoadString(kStringDoNotShowAgain)))
    services.DisableDrumClefNotice();
  return 0;
}

int CScoreEditor::InsertClef(int toolId, int x, int y)
{
  const std::optional<signature::ClefTool> tool = signature::FindClefTool(toolId);
  if (!tool || !m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  // Read before the tool runs, because the after step needs the voice of the staff that was
  // edited.
  const int partNumber = GetStaffPartNumber(0, GetStaffIndex(m_pScore, 0));
  int drum = 0;
  if (!CheckDrumClef(int(ModeWord() & kEditModeMask), tool->code, kv::Point{x, y}, drum))
    return 0;
  // ctx, tool and drum are captured by reference in the actions below. That holds because
  // RunToolByMode is called before this function returns.
  CStaffDrawContext ctx;
  ctx.Init(*this, 0, nullptr);
  ToolActions actions;
  actions.insert = [&](uint32_t word) {
    // The value is set by staff-relative x, while SetRecordPoint below takes page coordinates
    // together with the staff's origin.
    const int offset = SetObjectValueAtX(m_pScore, 0, x - ctx.m_nStaffX, tool->code);
    uint8_t* record = RecordOnRow(m_pScore, 0, offset, signature::kClefTag);
    if (!record)
      return 0;
    const int w = CGlyphPainter(ctx).GlyphWidth(tool->glyph);
    // Half the glyph's width is taken off so that the clef is centred on the click: a width of 30
    // at x = 200 starts at 185.
    SetRecordPoint(record, x - w / 2, y, ctx.m_nStaffX, ctx.m_nStaffY, w / 2);
    if (word & kHiddenSymbolsBit)
      SetObjectHidden(0, offset, 1);
    RelayoutClef(offset, RecordRect(record).left, 0);
    // The new clef sounds wherever it reaches, as a changed one does.
    if (!IsScoreMidiSyncSuspended())
      CarryInsertedClef(m_pScore, offset);
    return 3;
  };
  actions.change = [&](uint32_t) {
    const int offset = CurrentPointEditServices().SetClefAtPoint(m_pScore, ToPoint16(x, y), tool->code);
    const uint8_t* record = RecordOnRow(m_pScore, 0, offset, signature::kClefTag);
    return record && RelayoutClef(offset, RecordRect(record).left, 0) >= 0 ? 3 : 0;
  };
  actions.remove = [&](uint32_t) {
    return CurrentPointEditServices().RemoveClefAtPoint(m_pScore, ToPoint16(x, y)) < 0 ? 0 : 2;
  };
  actions.editShape = [&](uint32_t) {
    const uint8_t* record = RecordOnRow(m_pScore, 0, m_nDragOffset, signature::kClefTag);
    // A clef change takes its place among the staff's records; the clef at
    // the staff's start stays in the leading group.
    if (record && (record[signature::kClefCode] & signature::kClefChangeBit)) {
      // The record is moved first and the MIDI sync follows, so that the notes are read with the
      // clef in its final place.
      MoveDraggedRecord(*this, 4);
      CurrentPointEditCallbacks().SyncNoteSpanToMidi(m_pScore, 0, 0, -1);
      // Heads the neighbouring staves draw on this one sound in its clefs.
      ResyncCrossStaffNeighbours(m_pScore);
      return 4;
    }
    return SnapBackUnlessFitting(*this, signature::kClefTag);
  };
  actions.after = [&](int result) {
    // The channel change is skipped when the tool did nothing or no drum clef came or went.
    if (result == 0 || drum == 0)
      return result;
    // The part's voices move to the percussion channel with a drum clef and
    // away from it without one; the mirror is rebuilt.
    UnifyClefs(m_pScore, 0);
    int port = 0, channel = 0;
    // Only the channel changes for a drum clef, and the port stays; leaving one asks for a free
    // port and channel pair. The mirror is invalidated only when SetVoiceChannel reports a change.
    if (partNumber >= 0 && GetVoiceChannel(m_pScore, 0, partNumber, 255, &port, &channel) > 0) {
      if (drum > 0)
        channel = kPercussionChannel;
      else
        GetNextFreeChannel(m_pScore, &port, &channel);
      if (SetVoiceChannel(m_pScore, 0, partNumber, 255, port, channel, true) > 0)
        InvalidateScoreMidi(m_pScore);
    }
    return 4;
  };
  // An edit that brings or removes a drum clef uses kScopeStaffData wherever x lies, since its
  // after step also changes the part's voice channel.
  const bool wide = drum == 0 && IsBeforeLastOfTag(0, x, signature::kClefTag);
  return RunToolByMode(*this, wide ? kScopeSystem : kScopeStaffData, actions);
}

int CScoreEditor::InsertKeySignature(int toolId, int x, int y)
{
  const std::optional<signature::KeyTool> tool = signature::FindKeyTool(toolId);
  if (!tool || !m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  PointEditServices& edits = CurrentPointEditServices();
  ToolActions actions;
  actions.insert = [&](uint32_t word) {
    const int offset = edits.SetUniformKeySignature(m_pScore, ToPoint16(x, y), tool->kind, tool->count);
    if (!RecordOnRow(m_pScore, 0, offset, signature::kKeyTag))
      return 0;
    if (word & kHiddenSymbolsBit)
      SetObjectHidden(0, offset, 1);
    return 3;
  };
  actions.change = [&](uint32_t) {
    const int offset = edits.SetKeySignatureAtPoint(m_pScore, ToPoint16(x, y), tool->kind, tool->count);
    // Offset 0 counts as a change made but gets no column relayout; a negative offset means
    // nothing was changed.
    if (offset > 0)
      RelayoutKeySignatureColumn(offset);
    return offset >= 0 ? 4 : 0;
  };
  actions.remove = [&](uint32_t) {
    return edits.RemoveKeySignatureAtPoint(m_pScore, ToPoint16(x, y)) < 0 ? 0 : 4;
  };
  actions.editShape = [&](uint32_t) { return SnapBackUnlessFitting(*this, signature::kKeyTag); };
  return RunToolByMode(*this, IsBeforeLastOfTag(0, x, signature::kKeyTag) ? kScopeSystem : kScopeStaffData,
                       actions);
}

int CScoreEditor::InsertTimeSignature(int toolId, int x, int y)
{
  // The last used values go into the lookup, and from there on only the numerator and denominator
  // of the tool it returns are used.
  const auto [lastNumerator, lastDenominator] = CurrentEditorServices().LastTimeSignatureValues();
  const std::optional<signature::TimeTool> tool =
      signature::FindTimeTool(toolId, {lastNumerator, lastDenominator});
  if (!tool || !m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  PointEditServices& edits = CurrentPointEditServices();
  ToolActions actions;
  actions.insert = [&](uint32_t word) {
    // Hiding is passed as an argument of the insertion here, where the clef and key tools call
    // SetObjectHidden on the new record.
    const int offset = edits.InsertTimeSignatureRow(m_pScore, ToPoint16(x, y), tool->numerator,
                                                    tool->denominator, (word & kHiddenSymbolsBit) ? 2 : 0);
    return RecordOnRow(m_pScore, 0, offset, signature::kTimeTag) ? 4 : 0;
  };
  actions.change = [&](uint32_t word) {
    const int offset = edits.ReplaceTimeSignatureAtPoint(m_pScore, ToPoint16(x, y), tool->numerator,
                                                         tool->denominator, (word & kHiddenSymbolsBit) ? 2 : 0);
    if (offset < 0)
      return 0;
    RelayoutTimeSignatureColumn(offset);
    return 4;
  };
  actions.remove = [&](uint32_t) {
    return edits.RemoveTimeSignatureAtPoint(m_pScore, ToPoint16(x, y)) < 0 ? 0 : 4;
  };
  actions.editShape = [&](uint32_t) { return SnapBackUnlessFitting(*this, signature::kTimeTag); };
  const int result = RunToolByMode(
      *this, IsBeforeLastOfTag(0, x, signature::kTimeTag) ? kScopeSystem : kScopeStaffData, actions);
  // Any result other than 0 marks the tempo graph stale, and that includes an Edit Shape drag that
  // snapped back.
  if (result != 0)
    NoteTempoGraphStale();
  return result;
}

int CScoreEditor::ApplyClefToStaves(int templateNumber)
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  // A negative part index is taken as part 0.
  const int part = std::max<int>(GetPartIndex(m_pScore, 0), 0);
  if (SeekPart(m_pScore, 0, part) < 0)
    return 0;
  int applied = 0;
  // ApplyTemplateToSystem works on the system cursor 0 stands on, so the walk places the cursor
  // and the callback adds up the clefs made. Afterwards the cursor is sought back to the part.
  ForEachSystemOfPart(m_pScore, 0, part, [&] { applied += ApplyTemplateToSystem(templateNumber); });
  SeekPart(m_pScore, 0, part);
  return applied;
}

// Gives the staves of the system under cursor 0 their clefs and keys from two resources, 240 and
// 260 plus the template number; template 3 reads 243 and 263. Both hold two bytes per staff.
// Returns the number of clefs placed, with cursor 0 left at system level.
int CScoreEditor::ApplyTemplateToSystem(int templateNumber)
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  // 64 bytes are 32 staves of two bytes, which is why the loop below stops at 32. The arrays start
  // as zeros, so a shorter resource reads as no clef and no key for the remaining staves.
  std::array<uint8_t, 64> clefs{};
  std::array<uint8_t, 64> keys{};
  const std::span<const uint8_t> clefData = kv::LoadRcData(240 + uint32_t(templateNumber));
  const std::span<const uint8_t> keyData = kv::LoadRcData(260 + uint32_t(templateNumber));
  std::copy_n(clefData.begin(), std::min(clefData.size(), clefs.size()), clefs.begin());
  std::copy_n(keyData.begin(), std::min(keyData.size(), keys.size()), keys.begin());
  if (GetCursorLevel(m_pScore, 0) < kLevelSystem)
    return 0;
  CloseToLevel(0, kLevelSystem);
  const int count = GetStaffCount(m_pScore, 0);
  int made = 0;
  for (int i = 0; i < count && i < 32; ++i) {
    if (SeekStaff(m_pScore, 0, i) < 0)
      continue;
    CStaffDrawContext ctx;
    ctx.Init(*this, 0, nullptr);
    const int x = ctx.m_bListFlag ? 20 : ctx.m_nSpacing;
    // A template names a clef per staff; staves beyond its list take its
    // first clef.
    const uint8_t own = clefs[size_t(2 * i)];
    const int clef = own != 0 ? own : clefs[0];
    // When the template's first clef is 0 too, clef code 1 is used.
    const int offset = SetObjectValueAtX(m_pScore, 0, x, clef != 0 ? clef : 1);
    const uint8_t* record = RecordOnRow(m_pScore, 0, offset, signature::kClefTag);
    if (!record)
      continue;
    RelayoutClef(offset, RecordRect(record).left, 0);
    ++made;
    // The key entry is the count followed by the kind; the key is left out only when both are 0.
    const int keyCount = keys[size_t(2 * i)];
    const int keyKind = keys[size_t(2 * i + 1)];
    if (keyCount != 0 || keyKind != 0) {
      // RelayoutClef may have changed the clef's rectangle, so the record is fetched again before
      // its right edge is used as the place of the key signature.
      record = RecordOnRow(m_pScore, 0, offset, signature::kClefTag);
      InsertKeySignatureAtX(m_pScore, 0, record ? RecordRect(record).right : x, keyKind, keyCount);
    }
  }
  CloseToLevel(0, kLevelSystem);
  return made;
}

int CScoreEditor::InsertDefaultTimeSignature()
{
  if (!m_pScore)
    return -1;
  ScopedCurrentScore current(m_pEngine);
  const int part = std::max<int>(GetPartIndex(m_pScore, 0), 0);
  // Cursor 0 is taken to the first staff of the part's first system and is not sought back
  // afterwards.
  if (part < 0 || SeekPart(m_pScore, 0, part) < 0 || SeekPage(m_pScore, 0, 0) < 0 ||
      SeekSystem(m_pScore, 0, 0) < 0 || SeekStaff(m_pScore, 0, 0) < 0)
    return -1;
  CStaffDrawContext ctx;
  ctx.Init(*this, 0, nullptr);
  // The point is in page units, four spacings right of the staff's left end: a staff at 100 with a
  // spacing of 10 gives x = 140.
  return InsertTimeSignatureColumn(m_pScore, ToPoint16(ctx.m_nStaffX + 4 * ctx.m_nSpacing, ctx.m_nStaffY), 0,
                                   4, 0);
}

// Puts barlines at both ends of each system of the part that has staves, and returns how many
// columns were made.
int CScoreEditor::RelayoutSystemBarlines()
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  const int part = std::max<int>(GetPartIndex(m_pScore, 0), 0);
  if (part < 0)
    return 0;
  int done = 0;
  ForEachSystemOfPart(m_pScore, 0, part, [&] {
    if (GetStaffCount(m_pScore, 0) > 0)
      done += ApplyBarlinesToStaves();
  });
  SeekPart(m_pScore, 0, part);
  return done;
}

// Inserts a barline column at each end of the system under cursor 0 and lays it out; the result is
// 0 to 2. The cursor must be at system level or deeper.
int CScoreEditor::ApplyBarlinesToStaves()
{
  if (!m_pScore || GetCursorLevel(m_pScore, 0) < kLevelSystem)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  if (SeekStaff(m_pScore, 0, 0) < 0)
    return 0;
  CStaffDrawContext ctx;
  ctx.Init(*this, 0, nullptr);
  int made = 0;
  // The right column is set in by one line unit so that the bar ends with the staff: left 100,
  // width 500 and unit 2 give 100 and 598.
  for (const int x : {ctx.m_nStaffX, ctx.m_nStaffX + ctx.m_nWidth - ctx.m_nLineUnit}) {
    // The seek is repeated for each column so that both insertions start from the top staff,
    // whatever staff cursor 0 was left on by the first.
    SeekStaff(m_pScore, 0, 0);
    const int offset = InsertBarlineColumn(m_pScore, ToPoint16(x, ctx.m_nStaffY), 129);
    if (RecordOnRow(m_pScore, 0, offset, barline::kTag)) {
      RelayoutBarline(offset);
      ++made;
    }
  }
  return made;
}

// Sets the same opening clefs and key in each system of the part. clefs is indexed by staff within
// the system, so it must hold an entry for every staff of the largest system, up to 32; an entry
// of 0 gives clef code 1. key counts sharps when positive and flats when negative, and 0 adds no
// key signature. Returns the number of clefs placed.
int CScoreEditor::ApplyStartSignatures(const uint8_t* clefs, int key)
{
  if (!m_pScore || !clefs)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  const int part = std::max<int>(GetPartIndex(m_pScore, 0), 0);
  if (SeekPart(m_pScore, 0, part) < 0)
    return 0;
  // A key signature has at most seven accidentals, so -9 becomes -7, which is then inserted as
  // seven flats.
  key = std::clamp(key, -7, 7);
  int made = 0;
  ForEachSystemOfPart(m_pScore, 0, part, [&] {
    const int count = GetStaffCount(m_pScore, 0);
    for (int i = 0; i < count && i < 32; ++i) {
      if (SeekStaff(m_pScore, 0, i) < 0)
        continue;
      CStaffDrawContext ctx;
      ctx.Init(*this, 0, nullptr);
      const int x = ctx.m_bListFlag ? 20 : ctx.m_nSpacing;
      const int offset = SetObjectValueAtX(m_pScore, 0, x, clefs[i] != 0 ? clefs[i] : 1);
      const uint8_t* record = RecordOnRow(m_pScore, 0, offset, signature::kClefTag);
      if (!record)
        continue;
      RelayoutClef(offset, RecordRect(record).left, 0);
      ++made;
      if (key != 0) {
        // Fetched again because the relayout may have moved the clef's right edge, where the key
        // signature starts.
        record = RecordOnRow(m_pScore, 0, offset, signature::kClefTag);
        InsertKeySignatureAtX(m_pScore, 0, record ? RecordRect(record).right : x, key > 0 ? kKeySharpsKind : kKeyFlatsKind,
                              std::abs(key));
      }
    }
    // The staff seeks took cursor 0 below the system, so it is closed back to that level before
    // the walk goes on.
    CloseToLevel(0, kLevelSystem);
  });
  SeekPart(m_pScore, 0, part);
  return made;
}

// Inserts the given time signature as a column at the start of the part. Returns -1 when there is
// no score or the first staff cannot be reached, otherwise the result of the insertion; cursor 0
// is not sought back.
int CScoreEditor::InsertStartTimeSignature(int numerator, int denominator)
{
  if (!m_pScore)
    return -1;
  ScopedCurrentScore current(m_pEngine);
  const int part = std::max<int>(GetPartIndex(m_pScore, 0), 0);
  if (SeekPart(m_pScore, 0, part) < 0 || SeekPage(m_pScore, 0, 0) < 0 || SeekSystem(m_pScore, 0, 0) < 0 ||
      SeekStaff(m_pScore, 0, 0) < 0)
    return -1;
  CStaffDrawContext ctx;
  ctx.Init(*this, 0, nullptr);
  // After the widest key signature of the first system's staves.
  int x = ctx.m_nStaffX + 4 * ctx.m_nSpacing;
  return InsertTimeSignatureColumn(m_pScore, ToPoint16(x, ctx.m_nStaffY), numerator, denominator, 0);
}
