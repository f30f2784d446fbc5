/*
 * Turns part, page and system indices into the measure number found on staff 0, and searches
 * forward for a measure. The setters store the indices that are given, move the row there through
 * Apply, read the barlines and let a RowPositionGuard return the row. SetPageLast fills in the
 * page and hands over to SetSystemLast, which fills in the system and hands over to
 * SetLastMeasure. Each lookup makes the context's store current for its own duration.
 */
#include "score/score_location.h"

#include <cstdlib>

#include "score/object_records.h"
#include "score/row_walk.h"

namespace {

// The absolute number of the first (or last) barline of the staff; -1 none.
// With a minimum, the first positive number of at least it.
int BarlineNumber(const StaffRecords& records, bool last, int minimum = 0)
{
  int found = -1;
  for (int off = 0; off >= 0; off = records.Next(off)) {
    const uint8_t* record = records.AtKind(off, kKindBarl, ConstBarlineRecordView::kSize);
    if (!record)
      continue;
    int number = ConstBarlineRecordView(record).MeasureNumber();
    if (minimum > 0) {
      // Negative numbers are passed over in this mode, while the plain mode below drops the sign:
      // -12 is reported there as 12.
      if (number > 0 && number >= minimum)
        return number;
      continue;
    }
    found = std::abs(number);
    if (!last)
      return found;
  }
  return found;
}

}  // namespace

CScoreLocation::CScoreLocation(ScoreSessionCore* context, int row) : m_pContext(context), m_nRow(row)
{
  if (context) {
    SessionScope scope(context);
    m_nPart = GetPartIndex(context->m_pScore, row);
    m_nPage = GetPageIndex(context->m_pScore, row);
    m_nSystem = GetSystemIndex(context->m_pScore, row);
  }
  Set(-1, -1, -1);
}

// Just -1 means keep. Other negative values are stored and later raised to 0 by Apply.
void CScoreLocation::Keep(int part, int page, int system)
{
  if (part != -1)
    m_nPart = part;
  if (page != -1)
    m_nPage = page;
  if (system != -1)
    m_nSystem = system;
}

int CScoreLocation::Apply()
{
  if (m_nPart < 0)
    m_nPart = 0;
  if (m_nPage < 0)
    m_nPage = 0;
  if (m_nSystem < 0)
    m_nSystem = 0;
  if (m_pContext) {
    SessionScope scope(m_pContext);
    GoToPosition(m_pContext->m_pScore, m_nRow, m_nPart, m_nPage, m_nSystem, 0, 0, false);
  }
  // This is the number from the last lookup; moving the row does not read the barlines again.
  return m_nMeasure;
}

int CScoreLocation::ReadMeasure(bool last)
{
  if (!m_pContext)
    return m_nMeasure = -1;
  SessionScope scope(m_pContext);
  ScoreBuffer* score = m_pContext->m_pScore;
  // Declared after the scope and so destroyed before it: the row is put back while this context's
  // store is still current.
  RowPositionGuard guard(score, m_nRow);
  Apply();
  StaffRecords records = StaffRecords::OfRow(score, m_nRow);
  m_nMeasure = records ? BarlineNumber(records, last) : -1;
  return m_nMeasure;
}

int CScoreLocation::Set(int part, int page, int system)
{
  Keep(part, page, system);
  return ReadMeasure(false);
}

int CScoreLocation::SetLastMeasure(int part, int page, int system)
{
  Keep(part, page, system);
  return ReadMeasure(true);
}

int CScoreLocation::SetSystemLast(int part, int page)
{
  Keep(part, page, -1);
  if (m_pContext) {
    SessionScope scope(m_pContext);
    ScoreBuffer* score = m_pContext->m_pScore;
    RowPositionGuard guard(score, m_nRow);
    // The seek aims at staff 0 of system 0. Even if it fails there, a row that reached the page
    // can still tell its system count. Three systems give index 2; a count of 0 keeps the old
    // index.
    if (GoToPosition(score, m_nRow, m_nPart < 0 ? 0 : m_nPart, m_nPage < 0 ? 0 : m_nPage, 0, 0, 0, false) ||
        GetCursorLevel(score, m_nRow) >= kLevelPage) {
      int systems = GetSystemCount(score, m_nRow);
      if (systems > 0)
        m_nSystem = systems - 1;
    }
  }
  return SetLastMeasure(-1, -1, -1);
}

int CScoreLocation::SetPageLast(int part)
{
  Keep(part, -1, -1);
  if (m_pContext) {
    SessionScope scope(m_pContext);
    ScoreBuffer* score = m_pContext->m_pScore;
    RowPositionGuard guard(score, m_nRow);
    ResetCursor(score, m_nRow);
    // Stops at the part, which is enough for the page count. The new page index must be stored
    // before SetSystemLast uses it.
    if (SeekPart(score, m_nRow, m_nPart < 0 ? 0 : m_nPart)) {
      int pages = GetPageCount(score, m_nRow);
      if (pages > 0)
        m_nPage = pages - 1;
    }
  }
  return SetSystemLast(-1, -1);
}

int CScoreLocation::FindMeasure(int measure, int part, int page, int system)
{
  Keep(part, page, system);
  if (!m_pContext)
    return -1;
  SessionScope scope(m_pContext);
  ScoreBuffer* score = m_pContext->m_pScore;
  RowPositionGuard guard(score, m_nRow);
  Apply();
  if (GetCursorLevel(score, m_nRow) < kLevelPage)
    return -1;
  // From the location's system on: the rest of its page, then later pages.
  CloseSystem(score, m_nRow);
  // Read after Apply, which has raised a negative index to 0.
  int firstSystem = m_nSystem;
  do {
    for (int s = firstSystem; SeekSystem(score, m_nRow, s) && SeekStaff(score, m_nRow, 0); ++s) {
      // The minimum is at least 1, because 0 would switch BarlineNumber to its plain mode. Looking
      // for 10 where one system has 5 and 9 and the next has 13 returns 13.
      int found = BarlineNumber(StaffRecords::OfRow(score, m_nRow), false, measure < 1 ? 1 : measure);
      if (found > 0) {
        m_nPage = GetPageIndex(score, m_nRow);
        m_nSystem = s;
        m_nMeasure = found;
        return found;
      }
    }
    // The starting system applies to the first page; later pages are searched from their first
    // system.
    firstSystem = 0;
    CloseSystem(score, m_nRow);
  } while (SeekPage(score, m_nRow, kNextIndex));
  // A failed search leaves the location at the requested place, with its earlier measure number.
  return -1;
}
