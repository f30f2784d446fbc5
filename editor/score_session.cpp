/*
 * Binds an engine and its current score to the tempo buffer and graph panes that the editor
 * services create, and runs the part marks and tempo operations on them. Work on the score goes
 * through m_pScore, which SetScore exchanges, so methods test it or hand it on at each call.
 * Marking walks the part with cursor row 3 and leaves the caller's row as the source of the
 * position. Tempo changes are made in the buffer and then stored back to the score.
 */
#include "editor/score_session.h"

#include "platform/core/resources.h"
#include "score/cursors.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/system_view.h"

namespace {

constexpr uint8_t kMarkBit = 0x80;

void SetMark(uint8_t* block, int on)
{
  // Changes bit 7 alone: 0x05 becomes 0x85 when on and 0x05 again when off.
  block[0] = uint8_t(on ? block[0] | kMarkBit : block[0] & ~kMarkBit);
}

// The score's tempo list block goes with its entries.
void ReleaseTempoList(ScoreBuffer* score)
{
  ScoreView view(score);
  if (view.TempoList() != kv::kNoBlock)
    kv::BlockTable::Global().Free(view.TempoList());
  // The entry is reset together with the free, so the score keeps no reference to a released
  // block.
  view.SetTempoList(kv::kNoBlock, 0);
}

}  // namespace

CScoreSession::CScoreSession(ScoreHeaderBuffer* engine, ScoreBuffer* score) : ScoreSessionCore(engine, score)
{
  EditorServices& services = CurrentEditorServices();
  m_pTempoBuffer = services.CreateTempoBuffer(*this);
  m_GraphPanes = services.CreateGraphPaneManager(*this);
  if (m_GraphPanes)
    m_GraphPanes->SetOwner(this);
  ConfigureGraphPanes();
  m_bPaintingPane = 0;
  m_nUndoScope = 0;
}

CScoreSession::~CScoreSession()
{
  // The panes are reset while the manager and the tempo buffer still exist; both are destroyed
  // afterwards.
  ResetGraphPanes(0);
  m_pTempoBuffer.reset();
  m_GraphPanes.reset();
}

void CScoreSession::SetScore(ScoreBuffer* score)
{
  m_pScore = score;
}

int CScoreSession::RowIndex(int row, int level)
{
  if (!m_pScore || GetCursorLevel(m_pScore, row) < level)
    return -1;
  return CursorOf(m_pScore, row).Index(level);
}

int CScoreSession::MarkPart(int row, int on)
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  // Row 3 is the working cursor, and its former position is lost. Anything but an exact part level
  // ends the call before a mark is written.
  if (SyncCursor(3, row, kLevelPart) != kLevelPart)
    return 0;
  uint8_t* part = CursorBlock(m_pScore, 3, kLevelPart);
  if (!part)
    return 0;
  SetMark(part, on);
  // Closing the page level first lets the kNextIndex seeks run through the part from its start;
  // the systems of each page are handled the same way.
  ClosePage(m_pScore, 3);
  while (SeekPage(m_pScore, 3, kNextIndex)) {
    uint8_t* page = CursorBlock(m_pScore, 3, kLevelPage);
    // A failure here or below returns 0 with the marks written so far left in place.
    if (!page)
      return 0;
    SetMark(page, on);
    CloseSystem(m_pScore, 3);
    while (SeekSystem(m_pScore, 3, kNextIndex)) {
      uint8_t* system = CursorBlock(m_pScore, 3, kLevelSystem);
      if (!system)
        return 0;
      SetMark(system, on);
    }
    CloseSystem(m_pScore, 3);
  }
  return 1;
}

int CScoreSession::IsPartMarked(int row)
{
  if (!m_pScore)
    return 0;
  const uint8_t* part = CursorBlock(m_pScore, row, kLevelPart);
  // The result is 0x80 or 0, so test it for non-zero and not against 1.
  return part ? part[0] & kMarkBit : 0;
}

int CScoreSession::ClearTempoData()
{
  if (m_pTempoBuffer && m_pTempoBuffer->EntryCount() > 0)
    m_pTempoBuffer->ClearEntries();
  if (m_pScore)
    ReleaseTempoList(m_pScore);
  return 1;
}

int CScoreSession::SmoothTempo(double factor)
{
  if (!m_pTempoBuffer)
    return 0;
  // Attaching on each call passes the score that is bound now, which SetScore may have changed
  // since the last one.
  m_pTempoBuffer->AttachToScore(m_pScore, false);
  if (m_pTempoBuffer->EntryCount() == 0)
    return 0;
  int result = m_pTempoBuffer->Smooth(factor);
  // The score is written just when Smooth reports a change.
  if (result)
    m_pTempoBuffer->StoreToScore();
  return result;
}

int CScoreSession::ReloadTempoBuffer()
{
  if (!m_pTempoBuffer)
    return 0;
  m_pTempoBuffer->AttachToScore(m_pScore, true);
  return 1;
}

int CScoreSession::TakeFirstSnapshot()
{
  IUndoLog* log = CurrentEditorServices().UndoLog();
  return log && m_pEngine && m_pScore ? log->MakeInitialSnapshot(*this) : 0;
}

int CScoreSession::FromDisplayIndex(int n)
{
  // With a measure offset of 4, display number 10 gives 6; without a score n comes back unchanged.
  return m_pScore ? n - ConstScoreView(m_pScore).MeasureOffset() : n;
}
