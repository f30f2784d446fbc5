#include "app/tool_palette.h"

#include <algorithm>
#include <initializer_list>

namespace {

// The modifier groups; a tool in none of them is a symbol tool.
constexpr std::initializer_list<int> kModifierGroups[] = {
    {16410, 16411, 16412},  // Right, Middle and Left Beam
    {16432, 16433},         // Dot, Double Dot
    {16413},                // Grace Note
    {16421},                // Parenthesis
};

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

}  // namespace

CToolPalette::CToolPalette()
{
  m_flags.fill(kAvailable);
  m_params.fill(1);
  m_secondParams.fill(1);
  SetParameter(kTimeSignatureTool, 4);
  SetSecondParameter(kTimeSignatureTool, 4);
  SetParameter(kRhythmicGroupTool, 3);
  SetSecondParameter(kRhythmicGroupTool, 2);
}

uint8_t CToolPalette::Flags(int tool) const
{
  const int i = Index(tool);
  return i < 0 ? 0 : m_flags[size_t(i)];
}

int CToolPalette::SelectTool(int tool)
{
  const int i = Index(tool);
  if (i < 0 || !(m_flags[size_t(i)] & kAvailable))
    return 0;
  const bool on = !(m_flags[size_t(i)] & kSelected);
  if (on) {
    const auto* group = GroupOf(tool);
    for (int other = 0; other < kToolCount; ++other) {
      const int id = kFirstTool + other;
      const bool sameGroup = group ? std::find(group->begin(), group->end(), id) != group->end() : !GroupOf(id);
      if (sameGroup)
        m_flags[size_t(other)] &= uint8_t(~kSelected);
    }
  }
  m_flags[size_t(i)] = on ? uint8_t(m_flags[size_t(i)] | kSelected) : uint8_t(m_flags[size_t(i)] & ~kSelected);
  return 1;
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
