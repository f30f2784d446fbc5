#include "app/tool_palette.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <utility>

namespace {

// The modifier groups; a tool in none of them is a symbol tool.
constexpr std::initializer_list<int> kModifierGroups[] = {
    {16410, 16411, 16412},  // Right, Middle and Left Beam
    {16432, 16433},         // Dot, Double Dot
    {16413},                // Grace Note
    {16421},                // Parenthesis
};

constexpr int kRightBeam = 16410, kLeftBeam = 16412, kGraceNote = 16413, kParenthesis = 16421;
constexpr int kDot = 16432, kDoubleDot = 16433;
constexpr int kNoteFirst = 16400, kNoteLast = 16408, kRestFirst = 16422, kRestLast = 16430;

const std::initializer_list<int>* GroupOf(int tool)
{
  for (const auto& group : kModifierGroups)
    if (std::find(group.begin(), group.end(), tool) != group.end())
      return &group;
  return nullptr;
}

int Index(int tool)
{
  const int i = tool - CToolPalette::kFirstTool;
  return i >= 0 && i < CToolPalette::kToolCount ? i : -1;
}

// Beams, the grace note and parenthesis go beside another tool; every
// other tool (the dots too) takes the others off.
bool IsExclusive(int tool)
{
  return !(tool >= kRightBeam && tool <= kGraceNote) && tool != kParenthesis;
}

bool IsDot(int tool)
{
  return tool == kDot || tool == kDoubleDot;
}

// The note and rest values a dot may go with (not the 2/1 note or rest).
bool TakesDot(int tool)
{
  return (tool > kNoteFirst && tool <= kNoteLast) || (tool > kRestFirst && tool <= kRestLast);
}

std::function<void(int)>& PaletteShower()
{
  static std::function<void(int)> shower;
  return shower;
}

}  // namespace

CToolPalette::CToolPalette()
{
  m_flags.fill(kAvailable);
  // The beams and the grace note wait for a note value that takes them.
  for (int tool = kRightBeam; tool <= kGraceNote; ++tool) m_flags[size_t(Index(tool))] = 0;
  m_params.fill(1);
  m_secondParams.fill(1);
  SetParameter(kTimeSignatureTool, 4);
  SetSecondParameter(kTimeSignatureTool, 4);
  SetParameter(kMultiRestTool, 2);
  SetParameter(kRhythmicGroupTool, 3);
  SetSecondParameter(kRhythmicGroupTool, 1);
}

void CToolPalette::SetPaletteShower(std::function<void(int tool)> show)
{
  PaletteShower() = std::move(show);
}

uint8_t CToolPalette::Flags(int tool) const
{
  const int i = Index(tool);
  return i < 0 ? 0 : m_flags[size_t(i)];
}

bool CToolPalette::IsSelected(int tool) const
{
  return (Flags(tool) & kSelected) != 0;
}

void CToolPalette::SetSelected(int tool, bool on)
{
  if (const int i = Index(tool); i >= 0)
    m_flags[size_t(i)] =
        on ? uint8_t(m_flags[size_t(i)] | kSelected) : uint8_t(m_flags[size_t(i)] & ~kSelected);
}

void CToolPalette::ToggleTool(int tool)
{
  const bool wasSelected = IsSelected(tool);
  if (IsExclusive(tool)) {
    for (int other = kFirstTool; other < kFirstTool + kToolCount; ++other) {
      if (other == tool || !IsExclusive(other) || !IsSelected(other))
        continue;
      // A click on the selected note value takes the value off and keeps
      // its dot; a dot keeps the value it is added to.
      if (IsDot(other) && TakesDot(tool) && wasSelected)
        continue;
      if (IsDot(tool) && TakesDot(other))
        continue;
      SetSelected(other, false);
    }
  }
  SetSelected(tool, !wasSelected);
}

void CToolPalette::KeepOneSelected(int first, int last, int tool)
{
  if (IsExclusive(tool) || !IsSelected(tool) || tool < first || tool > last)
    return;
  for (int other = first; other <= last; ++other) SetSelected(other, false);
  SetSelected(tool, true);
}

void CToolPalette::EnableRangeIfSelected(int srcFirst, int srcLast, int dstFirst, int dstLast)
{
  const bool any = FindSelectedTool(srcFirst, srcLast) != 0;
  for (int tool = dstFirst; tool <= dstLast; ++tool)
    if (const int i = Index(tool); i >= 0)
      m_flags[size_t(i)] =
          any ? uint8_t(m_flags[size_t(i)] | kAvailable) : uint8_t(m_flags[size_t(i)] & ~kAvailable);
}

int CToolPalette::SelectTool(int tool, bool showPalette)
{
  if (Index(tool) < 0)
    return 0;
  // A tool chosen from a hidden palette shows the palette; the dots are
  // on two palettes and show none.
  if (showPalette && !IsDot(tool) && PaletteShower())
    PaletteShower()(tool);
  ToggleTool(tool);
  KeepOneSelected(kRightBeam, kLeftBeam, tool);
  // Beams go with the eighth and shorter notes; a grace note without a beam
  // only with the eighth to the 1/32.
  if (FindSelectedTool(kRightBeam, kLeftBeam)) {
    EnableRangeIfSelected(16404, kNoteLast, kRightBeam, kGraceNote);
  } else {
    EnableRangeIfSelected(16404, kNoteLast, kRightBeam, kLeftBeam);
    EnableRangeIfSelected(16404, 16406, kGraceNote, kGraceNote);
  }
  if ((tool >= kNoteFirst && tool <= kNoteLast) || (tool >= kRestFirst && tool <= kRestLast))
    m_lastNoteTool = tool;
  return 1;
}

void CToolPalette::ToggleTemporaryMode(uint32_t mode)
{
  if (m_mode & mode) {
    RestoreSavedEditMode();
    if (m_mode & mode)
      SetEditMode(kInsertMode);
  } else {
    m_savedEditMode = m_mode & kModeMask;
    SetEditMode(mode);
  }
}

void CToolPalette::RestoreSavedEditMode()
{
  SetEditMode(m_savedEditMode ? m_savedEditMode : kInsertMode);
}

int CToolPalette::GetCurrentTool() const
{
  // A symbol tool first; a modifier alone is current only without one.
  int modifier = 0;
  for (int i = 0; i < kToolCount; ++i) {
    if ((m_flags[size_t(i)] & (kAvailable | kSelected)) != (kAvailable | kSelected))
      continue;
    if (!GroupOf(kFirstTool + i))
      return kFirstTool + i;
    if (!modifier)
      modifier = kFirstTool + i;
  }
  return modifier;
}

int CToolPalette::FindSelectedTool(int first, int last) const
{
  for (int tool = first; tool <= last; ++tool)
    if (Flags(tool) & kSelected)
      return tool;
  return 0;
}

void CToolPalette::ClearToolSelection()
{
  for (uint8_t& flags : m_flags)
    flags &= uint8_t(~kSelected);
}

void CToolPalette::SaveToolState()
{
  if (m_stateSaved)
    return;
  for (size_t i = 0; i < m_flags.size(); ++i) m_savedSelection[i] = m_flags[i] & kSelected;
  m_savedMode = m_mode & kModeMask;
  m_stateSaved = true;
}

void CToolPalette::RestoreToolState()
{
  if (!m_stateSaved)
    return;
  for (size_t i = 0; i < m_flags.size(); ++i)
    m_flags[i] = uint8_t((m_flags[i] & ~kSelected) | m_savedSelection[i]);
  SetEditMode(m_savedMode);
  m_stateSaved = false;
}

int CToolPalette::Parameter(int tool) const
{
  const int i = Index(tool);
  return i < 0 ? 0 : m_params[size_t(i)];
}

void CToolPalette::SetParameter(int tool, int value)
{
  if (const int i = Index(tool); i >= 0)
    m_params[size_t(i)] = value;
}

int CToolPalette::SecondParameter(int tool) const
{
  const int i = Index(tool);
  return i < 0 ? 0 : m_secondParams[size_t(i)];
}

void CToolPalette::SetSecondParameter(int tool, int value)
{
  if (const int i = Index(tool); i >= 0)
    m_secondParams[size_t(i)] = value;
}

CToolPalette& ToolPalette()
{
  static CToolPalette palette;
  return palette;
}
