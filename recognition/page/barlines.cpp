#include "recognition/page/barlines.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "recognition/page/barline_alignment.h"
#include "recognition/page/barline_runs.h"
#include "recognition/page/projections.h"
#include "recognition/page/recog_strings.h"
#include "recognition/page/stave_barlines.h"
#include "recognition/page/staves.h"
#include "recognition/page/system_barlines.h"

namespace {

void MeasureLineInk(PageContext& ctx, StaveRecord& st)
{
  const int u = ctx.g_nRecogUnit;
  st.lineInk = u < 4 ? 2 : u / 2;
  const Rect16 r = StaveRect(ctx, st);
  const int h = r.bottom - r.top;
  if (h >= 2000 || h <= 0 || r.right <= r.left)
    return;
  const Projection p = ProjectColumns(ctx, r.left, r.top, r.right, r.bottom);
  if (p.Empty())
    return;
  // One bin per value 0 .. h: a column black over the whole rectangle fits.
  std::vector<int16_t> hist(static_cast<size_t>(h) + 9, 0);
  const int fullest = BuildValueHistogram(p.rect, p.v.data(), hist);
  hist[6] = static_cast<int16_t>(st.staffSpace);
  hist[7] = static_cast<int16_t>(fullest);
  st.lineInk = FindProfilePeak(hist);
}

void FindGapLines(PageContext& ctx, int k)
{
  StaveTable& t = ctx.staveTable;
  const int u = ctx.g_nRecogUnit;
  const int dpi = ctx.g_nRecogDpi;
  StaveRecord& st = t.records[static_cast<size_t>(k)];
  StaveRecord& prev = t.records[static_cast<size_t>(k - 1)];
  const int S = st.staffSpace;
  const StaveSample& pFirst = prev.samples[0];
  const StaveSample& pLast = prev.samples[prev.sampleCount - 1];
  const StaveSample& kFirst = st.samples[0];
  const StaveSample& kLast = st.samples[st.sampleCount - 1];
  const Rect16 sr = StaveRect(ctx, st);
  int top = std::max(std::min(pFirst.y[4], pLast.y[4]) - u, 0);
  int bottom = std::min<int>(std::max(kFirst.y[0], kLast.y[0]) + u, ctx.pageInfo.height);
  const int clear = std::min(kFirst.y[0], kLast.y[0]) - std::max(pFirst.y[4], pLast.y[4]);
  if (dpi > ctx.params.coarseDpi && clear > 2 * S && bottom - top > 4 * S) {
    top += (bottom - 4 * S - top) / 4;
    bottom -= (bottom - 4 * S - top) / 4;
  }
  const Projection p = ProjectColumns(ctx, sr.left, top, sr.right, bottom);
  BarlineBlock& blk = ctx.spaceBarLines.block[static_cast<size_t>(k)];
  blk.Next() = 1;
  if (p.Empty())
    return;
  const int h = p.Height();
  const int threshold = dpi > ctx.params.coarseDpi ? h / 2 : ((h / 2) + p.mean) / 2;
  ColumnRunList& runs = ctx.columnRuns;
  FindColumnRuns(threshold, p.rect, p.v.data(), runs);
  t.current = k;
  int made = 0;
  int inside = 0;  // lines right of the stave start
  int i = 2;
  auto add = [&](BarlineEntry e, int kind) {
    e.y0 = static_cast<int16_t>(p.rect.top);
    e.y1 = static_cast<int16_t>(p.rect.bottom);
    e.kind = static_cast<int16_t>(kind);
    if (AppendBarline(ctx, blk, e))
      ++made;
  };
  for (; i <= runs.v[0] && runs.X(i) + runs.Width(i) <= st.xLeft - u / 2; i += 2) {
    BarlineEntry e{runs.X(i), 0, static_cast<int16_t>(runs.X(i) + runs.Width(i)), 0, 0};
    const int c = ClassifyGapLine(ctx, i, made + 1, S, e);
    add(e, c == 2 || c == 4 ? kBarWide : 0);
  }
  if (i <= runs.v[0] && runs.X(i) <= st.xLeft + u) {
    BarlineEntry e{runs.X(i), 0, static_cast<int16_t>(runs.X(i) + runs.Width(i)), 0, 0};
    const int c = ClassifyGapLine(ctx, i, made + 1, S, e);
    const int cap = std::max(2 * u, 6);
    if (runs.Width(i) > cap) {
      e.x0 = static_cast<int16_t>(st.xLeft - (cap + 1) / 2);
      e.x1 = static_cast<int16_t>(e.x0 + cap);
    }
    add(e, c == 0 ? 1 : c);
    i += 2;
  }
  for (; i <= runs.v[0]; i += 2) {
    if (runs.Width(i) >= S)
      continue;
    BarlineEntry e{runs.X(i), 0, static_cast<int16_t>(runs.X(i) + runs.Width(i)), 0, 0};
    const bool besideLine = blk.Next() > 1 && runs.X(i) - blk[blk.Next() - 1].x1 <= S / 2;
    const int c = ClassifyGapLine(ctx, i, made + 1, S, e, besideLine);
    if (c != 0) {
      add(e, c);
      inside += c == 2 || c == 4;
    }
  }
  // Staves paired by lines through their gap take any two entries; staves
  // only joined at their left ends need two thin or thick lines right of the
  // start line and the bracket, which every such gap holds.
  if ((st.flagsB & kPairLower) ? made >= 2 : inside >= 2) {
    prev.flagsC |= kGapLinesBelow;
    st.flagsC |= kGapLinesAbove;
  }
}

// Barlines of stave k from its own column runs. Returns false when the stave
// has no run at all.
bool FindStaveBarlines(PageContext& ctx, int k)
{
  StaveTable& t = ctx.staveTable;
  const int u = ctx.g_nRecogUnit;
  t.current = k;
  StaveRecord& st = t.Current();
  const int S = st.staffSpace, L = st.lineInk;
  const Rect16 r = StaveRect(ctx, st);
  const Projection p = ProjectColumns(ctx, r.left, r.top, r.right, r.bottom);
  if (p.Empty())
    return false;
  int threshold = 2 * L - L / 8;
  if (ctx.g_nRecogDpi > ctx.params.coarseDpi && 2 * S > threshold)
    threshold = 2 * S;
  ColumnRunList& runs = ctx.columnRuns;
  if (FindColumnRuns(threshold, p.rect, p.v.data(), runs) == 0)
    return false;
  const int a = L / 8 + S;
  const int tooWide = TooWideForBarline(ctx);
  BarlineBlock& blk = ctx.barlineTable.block[static_cast<size_t>(k)];
  blk.Next() = 1;
  const bool system = (st.flagsA & (kJoinedBelow | kJoinedAbove)) != 0;
  int i = 2;
  for (; i <= runs.v[0] && runs.X(i) <= st.xLeft - (u + 2) / 4 - 2 * u; i += 2) {
    BarlineEntry e{runs.X(i), 0, static_cast<int16_t>(runs.X(i) + runs.Width(i)), 0, 0};
    if (runs.Width(i) < 1000)
      VerifyStaveBarline(ctx, i, blk.Next(), a, e, blk);
    e.kind = 0;
    AppendBarline(ctx, blk, e);
  }
  for (; i <= runs.v[0] && runs.X(i) < st.xLeft + u / 2 + u && runs.Width(i) < tooWide; i += 2) {
    BarlineEntry e{};
    const int kind = VerifyStaveBarline(ctx, i, blk.Next(), a, e, blk);
    if (kind == 0)
      continue;
    e.kind = kind == 1 ? kBarDoubtful : kBarStart;
    if (kind != 1 && runs.Width(i) > 2 * u) {
      e.x0 = static_cast<int16_t>(st.xLeft);
      e.x1 = static_cast<int16_t>(st.xLeft + u);
    }
    AppendBarline(ctx, blk, e);
  }
  // Within two spaces of the start stands the clef: the strokes of a C clef
  // are no barline.
  for (; i <= runs.v[0]; i += 2) {
    if (runs.Width(i) >= tooWide || runs.X(i) < st.xLeft + 2 * S)
      continue;
    BarlineEntry e{};
    const int kind = system ? VerifyStaveBarline(ctx, i, blk.Next(), a, e, blk)
                            : VerifySingleStaveBarline(ctx, i, blk.Next(), a, e, blk);
    if (kind == 0)
      continue;
    e.kind = static_cast<int16_t>(kind);
    AppendBarline(ctx, blk, e);
  }
  return true;
}

// Does the system pass hold a barline right of the stave's start line?
bool HasInnerBarline(PageContext& ctx, int k)
{
  const StaveRecord& st = ctx.staveTable.records[static_cast<size_t>(k)];
  const BarlineBlock& blk = ctx.barlineTable.block[static_cast<size_t>(k)];
  for (int j = 1; j < blk.Next(); ++j)
    if (blk[j].kind != 0 && blk[j].x0 > st.xLeft + 2 * st.staffSpace)
      return true;
  return false;
}

// A bracket and the start line cross every gap of a choir system, but its
// barlines may stop at each stave (lyrics lie between them). When the system
// pass found nothing past the start on any stave of a group, the group's
// barlines are looked for stave by stave.
void ReleaseEmptySystemGroups(PageContext& ctx)
{
  StaveTable& t = ctx.staveTable;
  for (int g = 0; g < t.count;) {
    int e = g + 1;
    while (e < t.count && t.records[static_cast<size_t>(e)].JoinedAbove()) ++e;
    bool empty = true;
    for (int k = g; k < e && empty; ++k)
      empty = (t.records[static_cast<size_t>(k)].flagsC & kSystemBarlines) && !HasInnerBarline(ctx, k);
    if (empty)
      for (int k = g; k < e; ++k) t.records[static_cast<size_t>(k)].flagsC &= ~kSystemBarlines;
    g = e;
  }
}

}  // namespace

namespace {

int FindBarlines(PageContext& ctx, std::span<const int> systemStaffCounts)
{
  StaveTable& t = ctx.staveTable;
  for (int k = 0; k < t.count; ++k) {
    t.current = k;
    MeasureLineInk(ctx, t.records[static_cast<size_t>(k)]);
  }
  for (int k = 1; k < t.count; ++k)
    if (t.records[static_cast<size_t>(k)].flagsB & kPairLower ||
        t.records[static_cast<size_t>(k)].JoinedAbove())
      FindGapLines(ctx, k);
  MergeSystemGapLines(ctx);
  ProcessSystemGroups(ctx);
  ReleaseEmptySystemGroups(ctx);

  int groupFirst = 0;
  int counted = 0;
  for (int k = 0; k < t.count; ++k) {
    StaveRecord& st = t.records[static_cast<size_t>(k)];
    if (!st.JoinedAbove()) {
      groupFirst = k;
      counted = 0;
    }
    bool groupEndCheck = false;
    if (st.flagsC & kSystemBarlines) {
      groupEndCheck = true;
    } else if (FindStaveBarlines(ctx, k)) {
      ++counted;
      groupEndCheck = true;
    }
    if (groupEndCheck && !st.JoinedBelow() && counted > 0) {
      // The score's systems, when it has them on this page, are the groups.
      if (systemStaffCounts.empty())
        AlignBarlineGroup(ctx, groupFirst, k + 1, ctx.barlineTable);
      else
        AlignGroupBarlineTables(ctx, systemStaffCounts, t, ctx.barlineTable);
      ClassifyGroupBarlineWidths(ctx, groupFirst, k + 1);
    }
  }
  CompactBarlineTables(ctx);
  FindMarginBrackets(ctx);
  return 1;
}

}  // namespace

int RecFindBarlines(PageContext& ctx, std::span<const int> systemStaffCounts)
{
  try {
    return FindBarlines(ctx, systemStaffCounts);
  } catch (const std::bad_alloc&) {
    kv::ShowMessage(kv::LoadString(kStrGetBarlinesNoMemory), kv::LoadString(kStrCaptionError),
                    kv::MessageIcon::Error);
    return 0;
  }
}
