// The Lyric tool: syllables typed under the chords of the edit cursor's
// staff (row 0), one verse per line of a chord's text, and the pass that
// keeps extender lines whole along a staff.
#include <algorithm>
#include <vector>

#include "editor/edit_modes.h"
#include "editor/editor_hooks.h"
#include "editor/score_editor.h"
#include "notation/lyric_drawing.h"
#include "notation/text_blocks.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/object_kinds.h"
#include "score/row_walk.h"
#include "score/staff_head_view.h"
#include "score/string_pool.h"
#include "score/system_view.h"
#include "score/text_style_table.h"

using namespace formatted_text;

namespace {

constexpr int kLyricStyle = 1;
constexpr int kGapBelowLastStaff = 20;

uint32_t ModeWord()
{
  return CurrentEditorServices().PaletteModeWord();
}

// The chord records of the row's staff in stream order.
std::vector<int> ChordOffsets(ScoreBuffer* score, int row)
{
  std::vector<int> chords;
  const StaffRecords records = StaffRecords::OfRow(score, row);
  // The walk includes offset 0 and ends on a negative one; a row without a staff gives an empty
  // list.
  for (int offset = 0; records && offset >= 0; offset = records.Next(offset))
    if (records.AtKind(offset, kKindVrte, CVrteObj::kSize))
      chords.push_back(offset);
  return chords;
}

// The box is in staff units. An offset without a record gives the zero rectangle.
Rect16 ChordRect(ScoreBuffer* score, int row, int offset)
{
  const uint8_t* record = StaffRecords::OfRow(score, row).At(offset);
  return record ? ConstRecordHeadView(record).Rect() : Rect16{};
}

}  // namespace

// The result is at least 1, even for a staff without lyrics, so the areas worked out from it have
// room for a first verse.
int CScoreEditor::GetMaxLyricLines(int row)
{
  int most = 1;
  if (!m_pScore)
    return most;
  ScopedCurrentScore current(m_pEngine);
  for (int offset : ChordOffsets(m_pScore, row)) {
    const std::optional<std::string_view> text = CVrteObj(this, row, offset).GetString();
    if (!text)
      continue;
    CFormattedText lines;
    lines.SetText(*text);
    most = std::max(most, lines.GetLineCount());
  }
  return most;
}

// Does more than set the repaint area: when the open lyric edit stands on this chord, its text and
// style are first stored in the chord. TypeIntoLyric commits through this. Returns the offset, or
// -1 when there is nothing to work on.
int CScoreEditor::UpdateLyricEditArea(int row, int offset)
{
  if (offset == -1 || !m_pScore)
    return -1;
  ScopedCurrentScore current(m_pEngine);
  CScoreTextEdit& edit = m_TextEdit;
  // The offset alone isn't enough, since chords on other staves can share it; the packed address
  // must match too.
  const bool editing = edit.IsActive() && edit.m_bLyric && edit.m_nRecordOffset == offset &&
                       uint32_t(edit.m_nAddress) == GetPackedAddress(row);
  CVrteObj chord(this, row, offset);
  if (editing) {
    chord.SetString(edit.m_Text.Text());
    chord.SetStyle(edit.m_nToolValue);
  }
  const TextStyleEntry* style = m_Styles.At(std::max(chord.GetStyle(true), 0));
  // This height stands in when there is no measuring painter or no style.
  int h = 16;
  if (std::unique_ptr<kv::Painter> dc = CurrentEditorServices().CreateMeasuringPainter(); dc && style) {
    dc->SetFont(text_block::ScaleTextFont(*style, PageResolution(row), nullptr));
    h = std::max(1, dc->TextExtent(" ").cy);
  }
  // Counted after the text was stored, so a verse just added already makes the area taller.
  const int n = GetMaxLyricLines(row);
  RECT staff{}, bounds{};
  GetStaffBounds(row, &staff, &bounds);
  RECT area{};
  const uint8_t* system = CursorBlock(m_pScore, row, kLevelSystem);
  const int index = GetStaffIndex(m_pScore, row);
  const bool hasNext = system && index + 1 < ConstSystemView(system).StaffCount();
  if (!hasNext) {
    // Below the last staff there is no neighbour to centre on, so the area hangs from the staff's
    // bottom. With a staff from 100 to 140, lines of 12 and 2 verses, it runs from 140 to 216.
    const int height = staff.bottom - staff.top;
    area = RECT{staff.left, staff.bottom, staff.right, staff.bottom + height + h * (n + 1)};
  } else {
    // Between two staves the area is centred in the gap. A staff bottom of 140 and a next top of
    // 240 give the centre 190; with lines of 12 and 2 verses it runs from 172 to 208.
    const int centre = (staff.bottom + bounds.bottom) / 2;
    const int half = h * (n + 1) / 2;
    area = RECT{staff.left, centre - half, staff.right, centre + half};
  }
  // The margin of 10 on each side is part of the stored area.
  edit.m_nRepaintLeft = area.left - 10;
  edit.m_nRepaintTop = area.top - 10;
  edit.m_nRepaintRight = area.right + 10;
  edit.m_nRepaintBottom = area.bottom + 10;
  return offset;
}

// Finds the chord and verse meant by a press in three tries: a syllable, then the chord itself,
// then the chord whose column lies over the press. The edit mode then decides whether its text is
// opened or removed.
int CScoreEditor::InsertLyric(int, const RECT& rect)
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  // An edit still open is finished first, because the same text edit object is given a new style
  // and the lyric flag just below.
  CommitTextEdit();
  EnsureDefaultTextStyles(m_Styles);
  CScoreTextEdit& edit = m_TextEdit;
  edit.m_nToolValue = kLyricStyle;
  edit.m_bLyric = 1;
  const StaffRecords records = StaffRecords::OfRow(m_pScore, 0);
  if (!records)
    return 0;
  RECT staff{}, bounds{};
  GetStaffBounds(0, &staff, &bounds);
  const kv::Point press{rect.left - staff.left, rect.top - staff.top};  // staff units
  const std::vector<int> chords = ChordOffsets(m_pScore, 0);

  // A press on a syllable picks its verse; the lines lie as drawing puts them.
  int target = -1;
  int verse = 0;
  std::unique_ptr<kv::Painter> dc = CurrentEditorServices().CreateMeasuringPainter();
  if (dc) {
    const uint8_t* system = CursorBlock(m_pScore, 0, kLevelSystem);
    const bool hasNext = system && GetStaffIndex(m_pScore, 0) + 1 < ConstSystemView(system).StaffCount();
    const int staffHeight = staff.bottom - staff.top;
    const int n = GetMaxLyricLines(0);
    bool first = true;
    int h = 0, top = 0;
    for (int offset : chords) {
      CVrteObj chord(this, 0, offset);
      const std::optional<std::string_view> text = chord.GetString();
      const TextStyleEntry* style = m_Styles.At(chord.GetStyle(true));
      if (!text || !style)
        continue;
      // The first chord with text and a style sets the font, the line height and the top for the
      // whole staff; later chords are measured with these.
      if (first) {
        edit.m_nToolValue = int16_t(chord.GetStyle(true));
        dc->SetFont(text_block::ScaleTextFont(*style, PageResolution(0), nullptr));
        h = dc->TextExtent(" ").cy;
        // The verses are centred as a block in the gap. With a staff 40 high, a gap of 100 and 2
        // lines of 12, the top is 40 + (100 - 24) / 2 = 78. Under the last staff it is 60.
        top = hasNext ? staffHeight + (bounds.bottom - staff.bottom - n * h) / 2 : staffHeight + kGapBelowLastStaff;
        // A dragged line keeps the distance stored in the staff head.
        const uint8_t* head = CursorBlock(m_pScore, 0, kLevelStaff);
        // A stored distance of 1 or more replaces the computed top; 0 or less leaves it in force.
        if (const int moved = head ? kv::LoadI16LE(head, ConstStaffHeadView::kLyricLine) : 0; moved >= 1)
          top = moved;
      }
      const Rect16 box = ChordRect(m_pScore, 0, offset);
      const std::vector<LyricLine> lines = SplitLyricLines(*text);
      for (size_t i = 0; i < lines.size(); ++i) {
        // The added space gives even an empty syllable some width to press on.
        const int width = dc->TextExtent(lines[i].text + " ").cx;
        // The staff's first syllables and left-aligned ones start 5 before the chord's box, the
        // others are centred on it: a box from 100 to 120 and a width of 30 give 95.
        const int left = (first || (lines[i].format & kAlignLeftBit)) ? box.left - 5 : (box.left + box.right - width) / 2;
        const int y = top + int(i) * h;
        // The right and bottom edges are excluded, so neighbouring lines don't both claim a press.
        // The loops run on after a hit, which means that the later chord wins where syllables
        // overlap.
        if (press.x >= left && press.x < left + width && press.y >= y && press.y < y + h) {
          target = offset;
          verse = int(i);
        }
      }
      first = false;
    }
  }
  // The verse stays 0 from here on, since a press off the syllables doesn't say which one is
  // meant.
  if (target < 0) {
    CScoreObj probe(this, 0, 0);
    POINT16 point;
    probe.ToStaffCoords(point, rect.left, rect.top);
    target = probe.FindAtPoint(point.x, point.y, kVrteTag);
    // Below the staff, the chord whose column holds the press.
    if (target < 0 && press.y > 0)
      for (int offset : chords) {
        const Rect16 box = ChordRect(m_pScore, 0, offset);
        if (press.x >= box.left && press.x <= box.right) {
          target = offset;
          break;
        }
      }
  }
  switch (ModeWord() & kEditModeMask) {
    case kInsertMode:
    case kChangeMode:
      if (target >= 0) {
        // The step isn't ended here, because the typing that follows belongs to it. Deleting,
        // below, closes its own step at once.
        BeginUndoStep(kScopeStaffSnapshot);
        edit.m_nLine = verse;
        edit.m_nColumn = 0;
        edit.BeginEdit(GetPackedAddress(0), target, CVrteObj(this, 0, target).GetString());
        UpdateLyricEditArea(0, target);
      }
      return 3;
    case kDeleteMode:
      // A chord without text is passed over, so no empty undo step is made. Removing the string
      // takes all verses of the chord with it.
      if (target >= 0 && CVrteObj(this, 0, target).GetString()) {
        BeginUndoStep(kScopeStaffSnapshot);
        CVrteObj(this, 0, target).SetString(std::nullopt);
        EndUndoStep(1);
        SolveMeasureAt(m_pScore, 0, target);
      }
      return 3;
    default:
      return 0;
  }
}

// Handles the keys that leave a syllable or change how it connects to its neighbours. The result
// is 1 when the key was used here and 0 when it was not. A move usually stores the text with
// commit and then calls go, because BeginEdit loads the target chord's text in place of the
// current one.
int CScoreEditor::TypeIntoLyric(int row, int key, int isChar, uint32_t modifiers)
{
  CScoreTextEdit& edit = m_TextEdit;
  if (!m_pScore || !edit.IsActive() || !edit.m_bLyric)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  const bool shift = (modifiers & kModShift) != 0;
  const bool ctrl = (modifiers & kModCtrl) != 0;
  const std::vector<int> chords = ChordOffsets(m_pScore, row);
  const int here = edit.m_nRecordOffset;
  const auto at = std::find(chords.begin(), chords.end(), here);
  // Stores the syllable into the chord being edited now.
  auto commit = [&]() { UpdateLyricEditArea(row, edit.m_nRecordOffset); };
  // Works on the line being edited at the time of the call, so after go it marks the syllable of
  // the new chord.
  auto setKind = [&](uint8_t kind) {
    const int start = edit.GetLineStart();
    edit.m_Text.WriteLineMark(start, WithKind(edit.m_Text.GetFormatAt(start), kind));
  };
  // Starts editing the chord (the one the edit started from when there is none).
  auto go = [&](int offset, int column) {
    if (offset < 0)
      offset = here;
    // A chord left with no syllable in any verse keeps no text.
    if (edit.m_Text.GetLineCount() == 0)
      CVrteObj(this, row, edit.m_nRecordOffset).SetString(std::nullopt);
    edit.m_nColumn = column;
    edit.BeginEdit(uint32_t(edit.m_nAddress), offset, CVrteObj(this, row, offset).GetString());
    UpdateLyricEditArea(row, offset);
  };
  // Both neighbours are those of the chord the key was pressed on and don't change when go moves
  // the edit. At the ends of the staff they are -1, which go turns into staying on the same chord.
  const int previous = at != chords.end() && at != chords.begin() ? *(at - 1) : -1;
  const int next = at != chords.end() && at + 1 != chords.end() ? *(at + 1) : -1;
  const int lineEnd = edit.GetLineLength();

  if (!isChar) {
    // With a selection none of these keys is handled here.
    if (edit.HasSelection())
      return 0;
    switch (key) {
      case vk::kBack:
      case vk::kLeft:
        // Backspace and Left leave the chord only from the start of the line; anywhere else they
        // are not handled here.
        if (shift || edit.m_nColumn != CScoreTextEdit::kLineStart)
          return 0;
        commit();
        go(previous, 0);
        // Backspace across the border also parts the two syllables: the previous one, which go has
        // just opened, loses its hyphen or extender mark. At the first chord there is nothing to
        // change.
        if (key == vk::kBack && previous >= 0) {
          setKind(kKindPlain);
          commit();
        }
        return 1;
      case vk::kTab:
        edit.m_nAnchor = -1;
        commit();
        go(shift ? previous : next, CScoreTextEdit::kLineStart);
        return 1;
      case vk::kReturn:
        if (shift)
          return 0;
        if (ctrl) {
          edit.m_Text.InsertEmptyLine(edit.m_nLine, false, DefaultFormat());
          // The verse number is capped at kMaxLines - 1, so on the last possible verse it stays
          // put.
          edit.m_nLine = std::min(edit.m_nLine + 1, kMaxLines - 1);
          commit();
          go(here, 0);
          return 1;
        }
        commit();
        edit.m_nLine = std::min(edit.m_nLine + 1, kMaxLines - 1);
        // Return works like a new line of text: the next verse is begun at the first chord of the
        // staff.
        go(chords.empty() ? here : chords.front(), 0);
        return 1;
      case vk::kEscape:
        commit();
        CommitTextEdit();
        return 1;
      case vk::kUp:
        if (shift)
          return 0;
        commit();
        // Up on the first verse stays there.
        edit.m_nLine = std::max(edit.m_nLine - 1, 0);
        go(here, 0);
        return 1;
      case vk::kDown:
        if (shift)
          return 0;
        commit();
        if (edit.m_nLine < GetMaxLyricLines(row) - 1)
          ++edit.m_nLine;
        go(here, 0);
        return 1;
      case vk::kDelete:
        if (shift)
          return 0;
        if (ctrl) {
          // Removes this verse from this chord only; the other chords keep theirs.
          edit.m_Text.DeleteLine(edit.m_nLine);
          commit();
          go(here, 0);
          return 1;
        }
        // Delete acts across chords only at the end of the syllable, where it drops the connection
        // to the next one and moves there.
        if (edit.m_nColumn < lineEnd)
          return 0;
        setKind(kKindPlain);
        commit();
        go(next, CScoreTextEdit::kLineStart);
        return 1;
      case vk::kRight:
        if (shift || edit.m_nColumn < lineEnd)
          return 0;
        commit();
        go(next, CScoreTextEdit::kLineStart);
        return 1;
      default:
        return 0;
    }
  }
  // Characters act on the lyrics only in insert and change mode.
  const uint32_t mode = ModeWord() & kEditModeMask;
  if (mode != kInsertMode && mode != kChangeMode)
    return 0;
  switch (key) {
    case ' ':
      setKind(kKindPlain);
      commit();
      go(next, 0);
      // The word ends here, so the next syllable is made plain as well. Without that, a hyphen set
      // earlier would still tie it to this one.
      if (next >= 0) {
        setKind(kKindPlain);
        commit();
      }
      return 1;
    case '-':
      // A hyphen needs a syllable before it; on an empty line it is not handled here.
      if (lineEnd <= CScoreTextEdit::kLineStart)
        return 0;
      setKind(kKindJoined);
      commit();
      go(next, 0);
      // A hyphen joins two syllables, and both sides carry the mark.
      if (next >= 0) {
        setKind(kKindJoined);
        commit();
      }
      return 1;
    case '_': {
      // The syllable is held: the chord after it gets an extender line and
      // typing goes on at the chord after that. An empty syllable is itself
      // the held chord of the one before.
      const bool empty = lineEnd <= CScoreTextEdit::kLineStart;
      int held = next;
      // With chords A, B and C, pressing the key after a syllable on A puts the extender on B and
      // moves to C. Pressing it again on the empty C makes C the held chord and moves past it, so
      // repeated presses extend the line chord by chord.
      if (empty && previous >= 0) {
        held = here;
      } else {
        setKind(kKindPlain);
        commit();
      }
      // On the last chord there is nothing left to hold; the syllable has been stored and the key
      // counts as used.
      if (held < 0)
        return 1;
      go(held, 0);
      edit.m_Text.StoreLine(edit.m_nLine, std::string_view(),
                            WithKind(DefaultFormat(), kKindExtender));
      edit.m_bExtender = 0;
      commit();
      const auto heldAt = std::find(chords.begin(), chords.end(), held);
      // The follower is looked up from the held chord, because next belongs to the chord where the
      // key was pressed. When the held chord is the last one, the edit stays on it.
      const int after = heldAt != chords.end() && heldAt + 1 != chords.end() ? *(heldAt + 1) : -1;
      go(after >= 0 ? after : held, 0);
      return 1;
    }
    default:
      return 0;
  }
}

// Goes through the chords once, carrying one place per verse, and fills the gaps in front of
// extenders. It does nothing during a lyric edit, which holds its own copy of a chord's text and
// would store it over the changes. Returns the number of changes.
int CScoreEditor::NormalizeLyricLines(int row)
{
  if (!m_pScore || (m_TextEdit.IsActive() && m_TextEdit.m_bLyric))
    return 0;
  ScopedCurrentScore current(m_pEngine);
  const std::vector<int> chords = ChordOffsets(m_pScore, row);
  // For each verse, the index in chords of the last chord with a syllable or an extender, or -1
  // before the first.
  std::array<int, kMaxLines> cursor;
  cursor.fill(-1);
  bool first = true;
  int changed = 0;
  for (size_t c = 0; c < chords.size(); ++c) {
    CVrteObj chord(this, row, chords[c]);
    const std::optional<std::string_view> stored = chord.GetString();
    if (!stored)
      continue;
    CFormattedText text;
    text.SetText(*stored);
    const int count = std::max(text.GetLineCount(), 1);
    if (first) {
      // The staff's first syllables start left of their chord.
      first = false;
      bool moved = false;
      for (int i = 0; i < count; ++i) {
        const int start = text.GetLineOffset(i);
        const uint8_t format = text.GetFormatAt(start);
        // A line that starts at the very end of the text has no format to rewrite.
        if (start < text.Length() && !(format & kAlignLeftBit)) {
          text.WriteLineMark(start, uint8_t(format | kAlignLeftBit));
          moved = true;
        }
      }
      // The text is stored only when setting the bit kept its length; text that would grow is left
      // as it is.
      if (moved && text.Text().size() == stored->size()) {
        chord.SetString(text.Text());
        ++changed;
      }
    }
    for (int i = 0; i < count && i < kMaxLines; ++i) {
      const uint8_t kind = text.GetLineFormat(i) & kKindMask;
      if (kind != kKindExtender) {
        // An empty line that is no extender doesn't move the place, so it still counts as a gap if
        // an extender follows.
        if (!text.GetLine(i).empty())
          cursor[size_t(i)] = int(c);
        continue;
      }
      // Every chord between the verse's last syllable (or the staff's start,
      // when the verse has none yet) and this extender holds the line too.
      for (size_t between = size_t(cursor[size_t(i)] + 1); between < c; ++between) {
        CVrteObj held(this, row, chords[between]);
        CFormattedText lines;
        lines.SetText(held.GetString());
        const uint8_t format = WithKind(lines.GetLineFormat(i), kKindExtender);
        // A line already holding an empty extender of this format is neither rewritten nor
        // counted.
        if (lines.GetLineOffset(i) < lines.Length() && lines.GetLineFormat(i) == format && lines.GetLine(i).empty())
          continue;
        const size_t before = held.GetString() ? held.GetString()->size() : 0;
        lines.StoreLine(i, std::string_view(), format);
        held.SetString(lines.Text());
        // The lyric style is set only when the stored text changed in length, as it does for a
        // chord that had none.
        if (lines.Text().size() != before)
          held.SetStyle(kLyricStyle);
        ++changed;
      }
      // The extender becomes the new place, so the next one in this verse fills only the chords
      // after it.
      cursor[size_t(i)] = int(c);
    }
  }
  return changed;
}
