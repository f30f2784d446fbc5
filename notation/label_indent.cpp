/*
 * Works out how far a system's staves must be indented to make room for the part labels.
 * ComputeLabelIndent checks that the part shows labels, has MeasurePartNameWidth find the widest
 * one, adds clearance and takes off the left margin already there. Both use the same staff list
 * and first-system test, so width and indent concern the same labels.
 */
#include "notation/label_indent.h"

#include <algorithm>
#include <string>

#include "notation/text_font_selector.h"
#include "score/cursors.h"
#include "score/instruments.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/structure_tables.h"

namespace {

constexpr int kLabelFont = 7;
constexpr int kFirstSystemSize = 25;
constexpr int kOtherSystemSize = 18;
constexpr size_t kFullNameCut = 16;
constexpr uint8_t kNoLabels = 0x08;

bool IsFirstSystem(ScoreBuffer* score, int row)
{
  return GetPageIndex(score, row) == 0 && GetSystemIndex(score, row) == 0;
}

StaffList RowStaffList(ScoreBuffer* score, int row)
{
  // A system being built has no staves yet: its part's list stands in.
  StaffList list(GetStaffList(score, row));
  if (!list.IsSet() || list.Count() == 0) {
    if (uint8_t* part = CursorBlock(score, row, kLevelPart))
      list = StaffList(PartView(part).DefaultStaffList());
  }
  return list;
}

}  // namespace

int MeasurePartNameWidth(ScoreBuffer* score, int row, kv::Painter& dc, int shortCut)
{
  const StaffList list = RowStaffList(score, row);
  if (!list.IsSet())
    return 0;
  const bool first = IsFirstSystem(score, row);
  CTextFontSelector font(dc, kLabelFont, first ? kFirstSystemSize : kOtherSystemSize, 0);
  if (!font.IsSelected())
    return 0;
  int widest = 0;
  for (int i = 0; i < list.Count(); ++i) {
    std::string name, shortName;
    GetStaffInstrumentNames(score, row, list.Entry(i).PartNumber(), &name, &shortName);
    std::string label = first ? name : shortName;
    // The cut only ever shortens, counting bytes; the clamp to 0 keeps a negative shortCut from
    // becoming a huge size_t.
    label.resize(std::min(label.size(), first ? kFullNameCut : size_t(std::max(shortCut, 0))));
    widest = std::max(widest, dc.TextExtent(label).cx);
  }
  return widest;
}

int ComputeLabelIndent(ScoreBuffer* score, int row, kv::Painter& dc)
{
  const uint8_t* part = CursorBlock(score, row, kLevelPart);
  if (!part || (ConstPartView(part).Flags(0) & kNoLabels))
    return 0;
  const StaffList list = RowStaffList(score, row);
  if (!list.IsSet() || list.Count() == 0)
    return 0;
  StaffTypeTable types(ScoreView(score).StaffTypes());
  const int a = types.Height(list.Entry(list.Count() - 1).StaffType()) / 4 + 12;
  const uint8_t* descriptor = GetEffectiveDescriptor(score, row);
  const int left = descriptor ? LevelDescriptor(const_cast<uint8_t*>(descriptor)).Word(LevelDescriptor::kLeftMargin) : 0;
  if (IsFirstSystem(score, row))
    return MeasurePartNameWidth(score, row, dc) + a;
  int w = MeasurePartNameWidth(score, row, dc, 3);
  // Three letters stay only where the margin already holds them. With w = 20, a = 20 and left = 0,
  // 0 < 52 leads to two letters; if those measure 14, the result is 14 + 12 + 20 - 0 = 46.
  if (left < w + a + 12)
    w = MeasurePartNameWidth(score, row, dc, 2);
  // A margin of 1 to 11 is added here and taken off again below, which leaves exactly w + a.
  w += (left >= 1 && left <= 11) ? left : 12;
  return std::max(0, w + a - left);
}
