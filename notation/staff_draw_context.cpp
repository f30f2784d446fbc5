/*
 * Fills the metrics of one staff in staff scale and view scale and converts between the two. Init
 * gathers facts from the score and hands them to InitFromFacts, which sets every value; the
 * scaling functions and drawing helpers then only read them, so one of the two must run first.
 * Horizontal values scale by the zoom ratio, vertical ones by the ratio of the two staff heights.
 * The drawing helpers expect view scale and add the view origin.
 */
#include "notation/staff_draw_context.h"

#include <algorithm>

#include "score/cursors.h"
#include "score/score_session_core.h"
#include "score/store_blocks.h"
#include "score/structure_tables.h"

void CStaffDrawContext::Clear()
{
  *this = CStaffDrawContext{};
  // The defaults of the class are five lines and four gaps; a cleared context has neither until
  // InitFromFacts sets them.
  m_nLines = 0;
  m_nLineGaps = 0;
}

namespace {

// True when both rows stand on the same part, page, system and staff.
bool SameStaff(ScoreBuffer* score, int row, int other)
{
  return GetCursorLevel(score, row) >= kLevelStaff && GetCursorLevel(score, other) >= kLevelStaff &&
         GetPartIndex(score, row) == GetPartIndex(score, other) &&
         GetPageIndex(score, row) == GetPageIndex(score, other) &&
         GetSystemIndex(score, row) == GetSystemIndex(score, other) &&
         GetStaffIndex(score, row) == GetStaffIndex(score, other);
}

}  // namespace

void CStaffDrawContext::Init(ScoreSessionCore& engine, int row, const CRatio* ratio)
{
  StaffFrameFacts facts;
  ScoreBuffer* score = engine.m_pScore;
  // Without a score the context is still filled, from the default facts: five lines and an empty
  // frame.
  if (!score) {
    InitFromFacts(facts, ratio);
    return;
  }
  ScopedCurrentScore current(engine.m_pEngine);
  if (const uint8_t* staff = CursorBlock(score, row, kLevelStaff))
    ConstStaffHeadView(staff).Rect().ToRect(facts.frame);
  uint8_t* listBytes = GetEffectiveStaffList(score, row);
  const int index = GetStaffIndex(score, row);
  StaffTypeTable types(GetScoreHead(score));
  if (listBytes && index >= 0) {
    StaffList list(listBytes);
    StaffListEntry entry = list.Entry(index);
    const int type = entry.StaffType();
    // An entry naming no staff type is laid out as a plain five-line staff.
    if (type < types.Count() && types.Lines(type) > 0) {
      facts.lines = types.Lines(type);
      facts.fixedSpacing = types.Third(type);
    }
    // Read outside the type test, so an entry with no usable staff type still passes on its flag.
    facts.listFlag = entry.Flags() != 0;
  }
  facts.editStaff = SameStaff(score, row, 0);
  InitFromFacts(facts, ratio);
}

void CStaffDrawContext::InitFromFacts(const StaffFrameFacts& facts, const CRatio* ratio)
{
  Clear();
  m_nLines = facts.lines;
  m_bListFlag = facts.listFlag ? 1 : 0;
  m_nLineGaps = std::max(m_nLines - 1, 1);
  m_bEditStaff = facts.editStaff ? 1 : 0;
  m_nStaffX = m_nViewX = facts.frame.left;
  m_nStaffY = m_nViewY = facts.frame.top;
  m_nWidth = m_nViewWidth = facts.frame.right - facts.frame.left;
  m_nHeight = m_nViewHeight = facts.frame.bottom - facts.frame.top;
  // Rounded to the nearest unit: a height of 50 over 4 gaps gives (50 + 2) / 4 = 13.
  m_nSpacing = m_nViewSpacing = (m_nHeight + m_nLineGaps / 2) / m_nLineGaps;
  m_nFixedSpacing = m_nViewFixedSpacing = facts.fixedSpacing != 0 ? facts.fixedSpacing : m_nSpacing;
  m_pRatio = ratio;
  const int base = facts.fixedSpacing != 0 ? facts.fixedSpacing * m_nLineGaps : m_nHeight;
  m_nLineUnit = m_nViewLineUnit = (base + 16) / 32;
  if (ratio && !ratio->IsIdentity()) {
    kv::Point origin = ratio->ScalePoint({facts.frame.left, facts.frame.top});
    m_nViewX = origin.x;
    m_nViewY = origin.y;
    m_nViewSpacing = ratio->Scale(m_nSpacing);
    m_nViewWidth = ratio->Scale(m_nWidth);
    // Built from the rounded spacing so that the staff lines stay evenly spaced in whole units.
    // With a height of 50 and a spacing of 13 that scales to 26, the view height is 104, and
    // ScaleY maps 50 to 104 as well.
    m_nViewHeight = m_nLineGaps * m_nViewSpacing;
    m_nViewLineUnit = std::max(ratio->Scale(m_nLineUnit), 1);
    m_nViewFixedSpacing = ratio->Scale(m_nFixedSpacing);
  }
}

int CStaffDrawContext::ScaleY(int v) const
{
  // A staff of zero height has no vertical extent to scale into.
  if (m_nHeight == 0)
    return 0;
  // Rounded half away from zero on both sides of the staff top, so that a
  // zoom of 1:1 leaves heights above the staff unchanged too.
  const int64_t n = int64_t(v) * m_nViewHeight;
  const int64_t half = m_nHeight / 2;
  return int((n >= 0 ? n + half : n - half) / m_nHeight);
}

kv::Point CStaffDrawContext::ToViewPoint(int32_t packed) const
{
  // The casts to int16_t bring the sign back: 0xFFF60014 gives x 20 and y -10 before scaling.
  const int x = int16_t(uint32_t(packed) & 0xFFFF);
  const int y = int16_t(uint32_t(packed) >> 16);
  return {ScaleX(x), ScaleY(y)};
}

void CStaffDrawContext::ToViewRect(RECT& r) const
{
  if (!m_pRatio || m_pRatio->IsIdentity())
    return;
  r.left = m_pRatio->Scale(r.left);
  r.right = m_pRatio->Scale(r.right);
  r.top = ScaleY(r.top);
  r.bottom = ScaleY(r.bottom);
}

void CStaffDrawContext::FillRect(kv::Painter& dc, const RECT& r, kv::Colour colour) const
{
  dc.FillRect(kv::Rect{r.left + m_nViewX, r.top + m_nViewY, r.right + m_nViewX, r.bottom + m_nViewY}, colour);
}

void CStaffDrawContext::DrawLine(kv::Painter& dc, int x1, int y1, int x2, int y2) const
{
  dc.MoveTo({x1 + m_nViewX, y1 + m_nViewY});
  dc.LineTo({x2 + m_nViewX, y2 + m_nViewY});
}

void CStaffDrawContext::LineTo(kv::Painter& dc, int x, int y) const
{
  dc.LineTo({x + m_nViewX, y + m_nViewY});
}

int CStaffDrawContext::StepYProportional(int step) const
{
  // Step 131 on a height of 100 with 4 gaps gives (500 + 4) / 8 = 63, which is 62.5 rounded.
  return ((136 - step) * m_nHeight + m_nLineGaps) / (2 * std::max(m_nLineGaps, 1));
}

RECT ToViewRectWithOrigin(const CStaffDrawContext& ctx, RECT r)
{
  if (ctx.m_pRatio && !ctx.m_pRatio->IsIdentity()) {
    ctx.ToViewRect(r);
    // A thin mark zoomed out can scale to nothing; it keeps one unit so that it still shows.
    if (r.bottom <= r.top)
      r.bottom = r.top + 1;
    if (r.right <= r.left)
      r.right = r.left + 1;
  }
  r.left += ctx.m_nViewX;
  r.right += ctx.m_nViewX;
  r.top += ctx.m_nViewY;
  r.bottom += ctx.m_nViewY;
  return r;
}
