// The graph pane operations of the engine context object. The panes show
// the velocity and tempo graphs beside, below or behind the staves, as the
// display-mode byte of the view settings says.
#include "editor/score_session.h"

#include "platform/core/resources.h"

namespace {

constexpr uint32_t kStringTempoGraphStale = 122;
constexpr uint32_t kStringDoNotDisplayAgain = 124;
constexpr int kLayoutBackground = 1;
constexpr int kLayoutBeside = 2;
constexpr int kLayoutBelow = 3;
constexpr int kContentVelocity = 0x10;
constexpr int kContentTempo = 0x20;

// True for the two layouts in which LayoutGraphPanes places the panes in an area of their own; the
// background layout is not placed there.
bool PanesOutside(const GraphPaneSettings& s)
{
  return s.Layout() == kLayoutBeside || s.Layout() == kLayoutBelow;
}

}  // namespace

int CScoreSession::AttachGraphPanes(void* host, void* owner)
{
  if (!m_GraphPanes)
    return 0;
  // The view settings are read afresh in each operation that needs them, so a changed display mode
  // takes effect at the next call.
  GraphPaneSettings s = CurrentEditorServices().ViewGraphSettings();
  m_GraphPanes->SetFilter(s.Layout(), s.Content());
  m_GraphPanes->SetHost(host, owner);
  m_GraphPanes->SetShowActiveStaff(s.showActiveStaff);
  if (PanesOutside(s))
    m_GraphPanes->HideAll();
  return 1;
}

int CScoreSession::LayoutGraphPanes(int cx, int cy)
{
  if (!m_GraphPanes)
    return 0;
  GraphPaneSettings s = CurrentEditorServices().ViewGraphSettings();
  if (s.Layout() == kLayoutBeside)
    m_GraphPanes->LayoutBeside(cx, cy);
  else if (s.Layout() == kLayoutBelow)
    m_GraphPanes->LayoutBelow(cx, cy);
  // Runs in every layout, including the background one that is not placed above, so the host set
  // by AttachGraphPanes lasts only until this call.
  m_GraphPanes->SetHost(nullptr, nullptr);
  return 1;
}

int CScoreSession::ScrollGraphPanes(int x, int y)
{
  if (!m_GraphPanes)
    return 0;
  m_GraphPanes->Scroll(x, y);
  return 1;
}

int CScoreSession::RefreshGraphPanes()
{
  if (!m_GraphPanes)
    return 0;
  m_GraphPanes->Refresh();
  return 1;
}

int CScoreSession::ConfigureGraphPanes()
{
  // The reset runs even without panes, because it also attaches the tempo buffer to the score
  // again. The return value tells only whether panes were configured.
  ResetGraphPanes(1);
  if (!m_GraphPanes)
    return 0;
  GraphPaneSettings s = CurrentEditorServices().ViewGraphSettings();
  m_GraphPanes->SetValueRange(s.colour40, s.colour44);
  // Any content other than velocity takes colour52. Both SetPaneColours calls share this second
  // colour and differ only in the first.
  uint32_t second = s.Content() == kContentVelocity ? s.colour48 : s.colour52;
  m_GraphPanes->SetPaneColours(1, s.colour32, second);
  m_GraphPanes->SetPaneColours(0, s.colour24, second);
  return 1;
}

int CScoreSession::ShowActiveStaffInGraphPanes(int flag)
{
  if (!m_GraphPanes)
    return 0;
  m_GraphPanes->SetShowActiveStaff(flag != 0);
  return 1;
}

int CScoreSession::UpdateGraphPanes(int a, int p, int b)
{
  if (!m_GraphPanes)
    return 0;
  m_GraphPanes->Update(a, p, b);
  return 1;
}

int CScoreSession::ApplyToGraphPanes(int value)
{
  if (!m_GraphPanes)
    return 0;
  m_GraphPanes->Apply(value);
  return 1;
}

// The flag chooses which arrangement the caller asks about: nonzero means velocity behind the
// staves, 0 means either outside layout with any content. If the current settings show something
// else, the result is null even though panes exist.
GraphPane* CScoreSession::FindGraphPaneOfStaff(int row, int layoutOneFlag)
{
  if (!m_GraphPanes)
    return nullptr;
  GraphPaneSettings s = CurrentEditorServices().ViewGraphSettings();
  bool shown =
      layoutOneFlag ? s.Content() == kContentVelocity && s.Layout() == kLayoutBackground : PanesOutside(s);
  return shown ? m_GraphPanes->FindPane(GetRowPackedAddress(row)) : nullptr;
}

int CScoreSession::ResetGraphPanes(int reload)
{
  // The tempo buffer does not depend on the panes, so it is attached before the pane check; a
  // result of 0 can still mean that it was reloaded.
  if (reload && m_pTempoBuffer)
    m_pTempoBuffer->AttachToScore(m_pScore, true);
  if (!m_GraphPanes)
    return 0;
  m_GraphPanes->Reset();
  return 1;
}

// Returns 1 only when the notice was shown, which needs the tempo graph behind the staves and the
// notice still enabled.
int CScoreSession::NoteTempoGraphStale()
{
  EditorServices& services = CurrentEditorServices();
  GraphPaneSettings s = services.ViewGraphSettings();
  if (s.Layout() != kLayoutBackground || s.Content() != kContentTempo || !services.TempoGraphNoticeEnabled())
    return 0;
  // A true answer from the notice turns it off through the services.
  if (services.ShowTempoGraphNotice(kv::LoadString(kStringTempoGraphStale),
                                    kv::LoadString(kStringDoNotDisplayAgain)))
    services.DisableTempoGraphNotice();
  return 1;
}

int CScoreSession::DumpTempoBuffer()
{
  if (!m_pTempoBuffer)
    return 0;
  CurrentEditorServices().ShowDiagnostic(m_pTempoBuffer->Dump());
  return 1;
}
