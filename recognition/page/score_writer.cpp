/*
 * Turns the staves and barlines found on a page into systems, staves and barline objects of a
 * score. RecBuildStaves repairs the stave samples, groups joined staves into systems and inserts
 * them; RecPlaceBarlines then matches those systems to the stave table by position. The stave and
 * barline tables share one index, so a removed stave takes its barline block along. Barlines are
 * written column by column across a system and aligned after each column. Score calls depend on
 * where earlier seeks left the cursor, so their order matters.
 */
#include "recognition/page/score_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "recognition/page/barline_alignment.h"
#include "recognition/page/staves.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/hooks.h"
#include "score/object_records.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "score/store_blocks.h"
#include "score/structure_tables.h"

namespace {

// The stave's height: top to bottom line of its first sample, rounded down
// to a multiple of 4.
int StaveHeight(const StaveRecord& r)
{
  // Adding 2 first picks the nearest multiple of 4: a height of 61 gives 60 and 62 gives 64. A
  // quarter of the result is then a whole line space.
  return (r.samples[0].y[4] - r.samples[0].y[0] + 2) / 4 * 4;
}

int LastSampleX(const StaveRecord& r)
{
  return r.samples[std::max(r.sampleCount, 1) - 1].x;
}

// Takes stave k out of both tables at once, because one index serves a stave and its barline
// block. If k was joined on both sides, its neighbours stay joined to each other; if it was the
// first or last of its system, the neighbour inside the system becomes the new end.
void RemoveStave(PageContext& ctx, int k)
{
  StaveTable& st = ctx.staveTable;
  auto rec = [&](int i) -> StaveRecord& { return st.records[static_cast<size_t>(i)]; };
  // The neighbours no longer join through the removed stave's side that was open.
  if (k + 1 < st.count && !rec(k).JoinedAbove())
    rec(k + 1).flagsA &= ~kJoinedAbove;
  if (k > 0 && !rec(k).JoinedBelow())
    rec(k - 1).flagsA &= ~kJoinedBelow;
  for (int i = k; i + 1 < st.count; ++i) {
    rec(i) = rec(i + 1);
    ctx.barlineTable.block[static_cast<size_t>(i)] = ctx.barlineTable.block[static_cast<size_t>(i + 1)];
  }
  --st.count;
  rec(st.count) = StaveRecord{};
  ctx.barlineTable.block[static_cast<size_t>(st.count)] = BarlineBlock{};
}

// Repairs one sample; false when more than one of its spaces is unreliable.
bool RepairSample(StaveSample& s, int space, int unit)
{
  // Finds the spaces more than 4 units off the expected one. An inner line far out of place spoils
  // the spaces on both sides of it, counts twice and makes the sample fail.
  int bad = -1, badCount = 0;
  for (int i = 0; i < 4; ++i)
    if (std::abs(s.y[i + 1] - s.y[i] - space) > 4 * unit) {
      bad = i;
      ++badCount;
    }
  if (badCount == 0)
    return true;
  if (badCount > 1)
    return false;
  // The lines on the longer side of the stray space are kept.
  const int keepFirst = bad < 2 ? bad + 1 : 0;
  const int keepEnd = bad < 2 ? 5 : bad + 1;
  int sum = 0;
  for (int i = keepFirst; i < keepEnd; ++i) sum += s.y[i] - i * space;
  const int offset = static_cast<int>(std::lround(double(sum) / (keepEnd - keepFirst)));
  for (int i = 0; i < 5; ++i)
    if (i < keepFirst || i >= keepEnd)
      s.y[i] = offset + i * space;
  return true;
}

struct SystemGroup {
  int first = 0;
  int end = 0;
};

std::vector<SystemGroup> SystemGroups(const StaveTable& st)
{
  std::vector<SystemGroup> groups;
  for (int k = 0; k < st.count; ++k) {
    if (k == 0 || !st.records[static_cast<size_t>(k - 1)].JoinedBelow())
      groups.push_back({k, k});
    groups.back().end = k + 1;
  }
  return groups;
}

// Staff size index of every stave: heights within an eighth of a cluster's
// mean join it; each cluster takes the closest entry of the size table, or a
// new entry when none is within an eighth of its height and the table has room.
std::vector<int> DeriveStaffSizes(const StaveTable& st, StaffTypeTable types)
{
  struct Cluster {
    int sum = 0;
    int n = 0;
    int Mean() const { return n ? sum / n : 0; }
  };
  std::vector<Cluster> clusters;
  std::vector<int> member(static_cast<size_t>(st.count));
  for (int k = 0; k < st.count; ++k) {
    const int h = StaveHeight(st.records[static_cast<size_t>(k)]);
    // The first cluster close enough wins, and its mean moves as staves join. Heights 64 and 70
    // share a cluster of mean 67; 80 is 13 away, more than 80 / 8, and starts a new one.
    size_t c = 0;
    while (c < clusters.size() && std::abs(clusters[c].Mean() - h) > h / 8) ++c;
    if (c == clusters.size())
      clusters.emplace_back();
    clusters[c].sum += h;
    ++clusters[c].n;
    member[static_cast<size_t>(k)] = static_cast<int>(c);
  }
  std::vector<int> clusterSize;
  for (const Cluster& c : clusters) {
    const int mean = c.Mean();
    int index = FindClosestStaffSize(mean, types);
    if (std::abs(types.Height(index) - mean) > mean / 8) {
      // The new size borrows its other values from the closest entry, or takes 5 and 0 when the
      // table is empty. If FindOrAdd returns a negative index, the closest entry is kept.
      const int lines = types.Count() > 0 ? types.Lines(index) : 5;
      const int third = types.Count() > 0 ? types.Third(index) : 0;
      const int added = types.FindOrAdd(lines, mean, third);
      if (added >= 0)
        index = added;
    }
    clusterSize.push_back(index);
  }
  std::vector<int> sizes;
  for (int k = 0; k < st.count; ++k)
    sizes.push_back(clusterSize[static_cast<size_t>(member[static_cast<size_t>(k)])]);
  return sizes;
}

int Round(double v)
{
  return static_cast<int>(std::lround(v));
}

}  // namespace

// The two bits are set independently: 138, 139, 140 and 145 give 3, 135 gives 1, 134 gives 2, and
// types in neither switch give 0. BarlineWriter::Write passes the bits on as flagA and flagB.
int BarlineRepeatSides(int type)
{
  int sides = 0;
  switch (type) {
    case 135:
    case 137:
    case 138:
    case 139:
    case 140:
    case 144:
    case 145:
      sides |= 1;
      break;
    default:
      break;
  }
  switch (type) {
    case 134:
    case 136:
    case 138:
    case 139:
    case 140:
    case 143:
    case 145:
      sides |= 2;
      break;
    default:
      break;
  }
  return sides;
}

// Only the dots of a count as before and only those of b as after. Thick lines are settled first,
// whatever the distance. Two thin lines without dots pair below 4.5 units: with unit 4 a distance
// of 17 gives kRecBarDouble and 18 gives 0, which makes RecPlaceBarlines treat a alone.
int PairBarlineType(const BarlineEntry& a, const BarlineEntry& b, int unit)
{
  const bool thickA = (a.kind & kBarThick) != 0, thickB = (b.kind & kBarThick) != 0;
  const bool dotsBefore = (a.kind & kBarRepeatDots) != 0, dotsAfter = (b.kind & kBarRepeatDots) != 0;
  if (thickA && thickB) {
    if (dotsBefore && dotsAfter)
      return kRecBarThickDotsBoth;
    if (dotsAfter)
      return kRecBarThickDotsAfter;
    return dotsBefore ? kRecBarThickDotsBefore : kRecBarDouble;
  }
  if (thickA)
    return dotsAfter ? kRecBarLeftRepeat : kRecBarDouble;
  if (thickB)
    return dotsBefore ? kRecBarRightRepeat : kRecBarEnding;
  if (dotsBefore && dotsAfter)
    return kRecBarThinRepeats;
  if (!dotsBefore && !dotsAfter && (b.x0 - a.x0) * 2 < 9 * unit)
    return kRecBarDouble;
  return 0;
}

// Each group gets a member bit, the bit above it for the first stave and the next one for the
// last. For a member bit of 1, a join only to the next stave gives 3, to both sides 1, only to the
// previous 5. The fields are or-ed together, so those higher bits must be free.
uint16_t StaveBracketWord(const StaveRecord& stave)
{
  auto field = [](int32_t flags, uint16_t member) -> uint16_t {
    const bool next = (flags & 0x04) != 0, previous = (flags & 0x08) != 0;
    if (!next && !previous)
      return 0;
    return uint16_t(member | (next && !previous ? member << 1 : 0) | (previous && !next ? member << 2 : 0));
  };
  return uint16_t(field(stave.flagsB, kBarGroupMember) | field(stave.flagsD, kBraceMember) |
                  field(stave.flagsE, kGrandStaffMember));
}

int FindClosestStaffSize(int height, const StaffTypeTable& table)
{
  int best = 0, bestDiff = -1;
  for (int i = 0; i < table.Count(); ++i) {
    const int d = std::abs(table.Height(i) - height);
    if (bestDiff < 0 || d < bestDiff) {
      best = i;
      bestDiff = d;
    }
  }
  return best;
}

// Measures samples against the line space of the stave's first sample and removes a stave that has
// no samples or one beyond repair. The index advances only after a good stave, since a removal
// slides the next one into place k.
int RepairStaveSamples(PageContext& ctx)
{
  StaveTable& st = ctx.staveTable;
  for (int k = 0; k < st.count;) {
    StaveRecord& r = st.records[static_cast<size_t>(k)];
    const int space = (StaveHeight(r) + 2) / 4;
    bool ok = r.sampleCount > 0;
    for (int s = 0; ok && s < r.sampleCount; ++s) ok = RepairSample(r.samples[s], space, ctx.U());
    if (ok)
      ++k;
    else
      RemoveStave(ctx, k);
  }
  return st.count;
}

int RecBuildStaves(PageContext& ctx, ScoreHeaderBuffer* header, ScoreBuffer* score)
{
  // The repair comes before any sample is read, so that each stave left has at least sample 0.
  if (!score || RepairStaveSamples(ctx) == 0)
    return 0;
  const StaveTable& st = ctx.staveTable;
  auto rec = [&](int k) -> const StaveRecord& { return st.records[static_cast<size_t>(k)]; };
  StaffTypeTable types(ScoreView(score).StaffTypes());
  const std::vector<int> sizes = DeriveStaffSizes(st, types);

  int left = rec(0).samples[0].x, top = rec(0).samples[0].y[0], right = LastSampleX(rec(0));
  for (int k = 1; k < st.count; ++k) {
    left = std::min(left, rec(k).samples[0].x);
    top = std::min(top, rec(k).samples[0].y[0]);
    right = std::max(right, LastSampleX(rec(k)));
  }
  CloseSystem(score, 0);
  if (uint8_t* d = GetEffectiveDescriptor(score, 0)) {
    LevelDescriptor page(d);
    page.SetWord(LevelDescriptor::kLeftMargin, int16_t(left));
    page.SetWord(LevelDescriptor::kTopMargin, int16_t(top));
    page.SetWord(LevelDescriptor::kBottomMargin, 0);
    page.SetWord(LevelDescriptor::kRightMargin, int16_t(std::max(0, ctx.PageW() - right)));
  }

  for (const SystemGroup& g : SystemGroups(st)) {
    int sysLeft = rec(g.first).samples[0].x, sysRight = LastSampleX(rec(g.first));
    for (int k = g.first + 1; k < g.end; ++k) {
      sysLeft = std::min(sysLeft, rec(k).samples[0].x);
      sysRight = std::max(sysRight, LastSampleX(rec(k)));
    }
    const int sysTop = rec(g.first).samples[0].y[0];
    Rect16 frame;
    frame.Set(sysLeft, sysTop, sysRight, rec(g.end - 1).samples[0].y[4]);
    // Moves to the last system first so that the new one follows it in page order, which
    // RecPlaceBarlines needs to match staves by counting.
    const int systems = GetSystemCount(score, 0);
    if (systems > 0)
      SeekSystem(score, 0, systems - 1);
    if (!InsertSystem(header, score, systems > 0 ? kNextIndex : 0, frame))
      return 0;
    for (int k = g.first; k < g.end; ++k) {
      Rect16 r;
      r.Set(sysLeft, rec(k).samples[0].y[0], sysRight, rec(k).samples[0].y[4]);
      if (!InsertStaff(score, k == g.first ? 0 : kNextIndex, r))
        return 0;
    }
    CloseStaff(score, 0);
    StaffList list(GetStaffList(score, 0));
    if (!list)
      return 0;
    list.SetSetWord(1);
    list.SetCount(g.end - g.first);
    int sum = 0;
    for (int k = g.first; k < g.end; ++k) {
      StaffListEntry e = list.Entry(k - g.first);
      const int size = sizes[static_cast<size_t>(k)];
      // The distance is at least two staff heights, and the last staff, with gap 0, gets that
      // minimum. For two staves of size height 64 and a gap of 150 the sum is 150 + 128 = 278, so
      // a system starting at 200 gets bottom 478.
      const int gap = k + 1 < g.end ? rec(k + 1).samples[0].y[0] - rec(k).samples[0].y[4] : 0;
      const int distance = std::max(gap, 2 * types.Height(size));
      e.SetPartNumber(uint8_t(k - g.first));
      e.SetStaffNumber(uint8_t(k - g.first));
      e.SetStaffType(uint8_t(size));
      e.SetDistance(int16_t(distance));
      e.SetJoins(StaveBracketWord(rec(k)));
      sum += distance;
    }
    frame.bottom = int16_t(sysTop + sum);
    SystemView(CursorBlock(score, 0, kLevelSystem)).SetFrame(frame);
  }
  CloseSystem(score, 0);
  return 1;
}

namespace {

// Writes the barlines of one system. Staff numbers i count within the system; firstStave turns
// them into indexes of the page-wide tables.
struct BarlineWriter {
  PageContext& ctx;
  ScoreBuffer* score;
  int firstStave;  // stave of the system's first staff
  int staves;

  BarlineBlock& Block(int i) { return ctx.barlineTable.block[static_cast<size_t>(firstStave + i)]; }

  // Writes a barline from page columns x0 .. x1 on staff i; the record, or
  // null when it could not be created.
  uint8_t* Write(int i, int x0, int x1, int y0, int y1, int type, int raise, BarlineEntry* entry)
  {
    const int u = ctx.U();
    if (SeekStaff(score, 0, i) != kLevelStaff)
      return nullptr;
    StaffHeadView head(CursorBlock(score, 0, kLevelStaff));
    const Rect16 sr = head.Rect();
    // Page columns become offsets from the staff's left. A line narrower than 2 units is widened
    // about its centre: with unit 4, offsets 100 to 103 become 97 to 105.
    int left = x0 - sr.left, right = x1 - sr.left;
    if (right - left < 2 * u) {
      left = (left + right) / 2 - u;
      right = left + 2 * u;
    }
    // Kept inside the staff.
    const int width = right - left;
    left = std::clamp(left, 0, std::max(0, sr.right - sr.left - width));
    right = left + width;
    uint8_t* rec = CreateObjectAt(score, 0, left, ConstBarlineRecordView::kSize, kKindBarl);
    if (!rec)
      return nullptr;
    BarlineRecordView view(rec);
    Rect16 box;
    box.Set(left, y0 - sr.top - raise, right, y1 - sr.top);
    view.Head().SetRect(box);
    view.Head().SetAnchor(int16_t((right - left) / 2));
    view.SetXCopy(0);
    view.SetKindCode(uint8_t(type));
    const int sides = BarlineRepeatSides(type);
    MirrorNoteRequest req;
    req.flagA = sides & 1;
    req.flagB = (sides >> 1) & 1;
    req.part = GetPartIndex(score, 0);
    req.page = GetPageIndex(score, 0);
    req.system = GetSystemIndex(score, 0);
    req.staff = i;
    req.staffIndex = i;
    const int offset = GetCurrentObjectOffset(score, 0);
    req.recordOffset = offset;
    const int16_t id = CurrentScoreMidiFacade().MirrorNote(CurScoreGet(), score, req);
    RecordHeadView(GetCurrentObject(score, 0)).SetIdentifier(id);
    // The measures on both sides of the new barline.
    int16_t before = int16_t(offset);
    if (FindMeasureStartBefore(CursorBlock(score, 0, kLevelStaff), &before))
      SolveMeasureAt(score, 0, before);
    SolveMeasureAt(score, 0, offset);
    // Puts the cursor back on the new barline after the solving, because the returned record and
    // RecAlignSystemBarlines both depend on it.
    SeekObjectOffset(score, 0, offset);
    // Gives the table entry the box as written, in page coordinates again, so later steps see the
    // widened and shifted position.
    if (entry) {
      entry->x0 = int16_t(sr.left + left);
      entry->x1 = int16_t(sr.left + right);
      entry->y0 = int16_t(sr.top + box.top);
      entry->y1 = int16_t(sr.top + box.bottom);
    }
    return GetCurrentObject(score, 0);
  }
};

bool Usable(const BarlineEntry& e)
{
  return e.kind != 0 && !(e.kind & kBarDoubtful);
}

}  // namespace

// Expects the current object of each staff to be the barline just written, as BarlineWriter::Write
// leaves it. The first loop only reads, so when a staff has no barline there, 0 is returned with
// nothing moved.
int RecAlignSystemBarlines(PageContext& ctx, ScoreBuffer* score, int row)
{
  (void)ctx;
  const int count = GetStaffCount(score, row);
  if (count <= 0)
    return 0;
  struct Bar {
    int x, w, anchor, staffWidth, staffHeight;
  };
  std::vector<Bar> bars;
  for (int i = 0; i < count; ++i) {
    if (SeekStaff(score, row, i) != kLevelStaff)
      return 0;
    const uint8_t* rec = GetCurrentObject(score, row);
    if (!rec || GetObjectType(rec) != kKindBarl)
      return 0;
    ConstRecordHeadView head(rec);
    const Rect16 sr = StaffHeadView(CursorBlock(score, row, kLevelStaff)).Rect();
    bars.push_back({head.Rect().left, head.Rect().right - head.Rect().left, head.Anchor(), sr.right - sr.left,
                    sr.bottom - sr.top});
  }
  double centre = 0;
  for (const Bar& b : bars) centre += b.x + b.anchor;
  const int mc = Round(centre / count);
  const Bar& last = bars.back();
  // The last staff alone decides whether the bar closes the system. With staff width 1000, height
  // 80 and a bar of width 8 at 960, 32 is under 40, so each bar ends flush with its own staff,
  // here at x = 992. Otherwise centres at 500 and 504 meet at 502.
  const bool final = last.staffWidth - (last.x + last.w) < last.staffHeight / 2;
  for (int i = 0; i < count; ++i) {
    const Bar& b = bars[static_cast<size_t>(i)];
    int x = final ? b.staffWidth - b.w : mc - b.anchor;
    x = std::clamp(x, 0, std::max(0, b.staffWidth - b.w));
    SeekStaff(score, row, i);
    BarlineRecordView view(GetCurrentObject(score, row));
    Rect16 box = view.Rect();
    box.Offset(x - b.x, 0);
    view.Head().SetRect(box);
    view.SetXCopy(int16_t(x));
  }
  return 1;
}

int RecPlaceBarlines(PageContext& ctx, ScoreBuffer* score, bool endings)
{
  const int u = ctx.U();
  CloseSystem(score, 0);
  const int systems = GetSystemCount(score, 0);
  std::vector<int> counts;
  for (int s = 0; s < systems; ++s) {
    SeekSystem(score, 0, s);
    counts.push_back(GetStaffCount(score, 0));
  }
  AlignGroupBarlineTables(ctx, counts, ctx.staveTable, ctx.barlineTable);

  int firstStave = 0;
  // firstStave advances in the loop header, so a skipped system still steps over its staves.
  for (int s = 0; s < systems; firstStave += counts[static_cast<size_t>(s)], ++s) {
    const int c = counts[static_cast<size_t>(s)];
    if (SeekSystem(score, 0, s) != kLevelSystem || c <= 0 || firstStave + c > ctx.staveTable.count)
      continue;
    if (SeekStaff(score, 0, 0) != kLevelStaff)
      continue;
    const Rect16 firstRect = StaffHeadView(CursorBlock(score, 0, kLevelStaff)).Rect();
    if (firstRect.right - firstRect.left <
        MinStaveLength(ctx, ctx.staveTable.records[static_cast<size_t>(firstStave)].staffSpace))
      continue;
    BarlineWriter w{ctx, score, firstStave, c};
    auto stave = [&](int i) -> const StaveRecord& {
      return ctx.staveTable.records[static_cast<size_t>(firstStave + i)];
    };
    // Only columns present on all staves of the system are used; entries count from 1.
    int n = kMaxBarlineEntry;
    for (int i = 0; i < c; ++i) n = std::min(n, w.Block(i).Count());

    int j = 1;
    for (; j <= n; ++j) {
      bool left = false;
      for (int i = 0; i < c; ++i) left |= w.Block(i)[j].x1 < stave(i).xLeft - 2 * u;
      if (!left)
        break;
    }
    for (int i = 0; i < c; ++i) w.Block(i).ReadCursor() = int16_t(j);
    // The column at the first stave's left end becomes a single barline, raised by half a staff
    // height on the top staff only.
    if (j <= n && std::abs(w.Block(0)[j].x0 - stave(0).xLeft) <= 4 * u) {
      for (int i = 0; i < c; ++i) {
        BarlineEntry& e = w.Block(i)[j];
        const int height = stave(i).samples[0].y[4] - stave(i).samples[0].y[0];
        if (w.Write(i, e.x0, e.x1, e.y0, e.y1, kRecBarSingle, i == 0 ? height / 2 : 0, &e))
          e.kind = int16_t(e.kind & ~kBarThin);
      }
      RecAlignSystemBarlines(ctx, score, 0);
      ++j;
    }

    // Counts successive written columns with hooks on the first staff; a written column without
    // hooks resets it, a rejected one does not.
    int run = 0;
    while (j <= n) {
      // A column is written when its lines are barlines on most staves:
      // no line 5U wide, at most a quarter of the staves wider than 3U
      // unless the lines are thick ones, and not doubtful everywhere.
      int wide = 0, usable = 0;
      bool tooWide = false;
      for (int i = 0; i < c; ++i) {
        const BarlineEntry& e = w.Block(i)[j];
        const int width = e.x1 - e.x0;
        tooWide |= width >= 5 * u;
        wide += width > 3 * u && !(e.kind & kBarThick);
        usable += Usable(e);
      }
      // The first staff decides type and span for the whole system: thin, thick, thin with steps
      // under 8 units take three columns, otherwise PairBarlineType may take two.
      int span = 1, type = 0;
      const BarlineEntry& a = w.Block(0)[j];
      if (j + 2 <= n && w.Block(0)[j + 1].x0 - a.x0 < 8 * u &&
          w.Block(0)[j + 2].x0 - w.Block(0)[j + 1].x0 < 8 * u && !(a.kind & kBarThick) &&
          (w.Block(0)[j + 1].kind & kBarThick) && !(w.Block(0)[j + 2].kind & kBarThick)) {
        span = 3;
        type = kRecBarDoubleRepeat;
      } else if (j + 1 <= n && w.Block(0)[j + 1].x0 - a.x0 < 8 * u) {
        type = PairBarlineType(a, w.Block(0)[j + 1], u);
        span = type ? 2 : 1;
      }
      // One staff allows no wide line, two to five allow one, six allow two. A rejected column
      // advances by 1 only, so the line after it is still tried.
      if (tooWide || wide > (c + 2) / 4 || usable == 0) {
        j += 1;
        continue;
      }
      const bool isFinal = j + span - 1 == n;
      if (span == 1)
        type = isFinal ? kRecBarSingle : ((a.kind & (kBarThin | kBarThick)) ? kRecBarSingle : kRecBarPlain);
      const int hooks = a.kind & (kBarHookLeft | kBarHookRight);
      run = hooks ? run + 1 : 0;
      for (int i = 0; i < c; ++i) {
        BarlineEntry& first = w.Block(i)[j];
        const BarlineEntry& last = w.Block(i)[j + span - 1];
        int x0 = first.x0, x1 = last.x1;
        if (isFinal) {
          const int height = stave(i).samples[0].y[4] - stave(i).samples[0].y[0];
          // Snaps the final bar to the stave's right end: with xRight 1000, height 64 and a bar
          // from 990 to 994, it becomes 996 to 1000. x0 is shifted first because it needs the old
          // x1.
          if (std::abs(stave(i).xRight - x1) <= height / 8) {
            x0 += stave(i).xRight - x1;
            x1 = stave(i).xRight;
          }
        }
        uint8_t* rec =
            w.Write(i, x0, x1, std::min(first.y0, last.y0), std::max(first.y1, last.y1), type, 0, &first);
        if (rec && endings && hooks) {
          // The left hook fills the high four bits with the previous number, the right hook the
          // low four with the current one: both at run 2 give 16 + 2 = 18.
          int ending = 0;
          if (hooks & kBarHookLeft)
            ending |= (run - 1) * 16;
          if (hooks & kBarHookRight)
            ending |= run;
          BarlineRecordView(rec).SetEnding(uint8_t(ending));
        }
      }
      // Runs after the inner loop, since it reads the current object of each staff in the system.
      RecAlignSystemBarlines(ctx, score, 0);
      j += span;
    }
  }
  CloseSystem(score, 0);
  DropStaffStartBarlines(ctx, score);
  return 1;
}

// Removes entry 1 of a block when it starts before 4 units into the staff; the score's barline
// objects stay. stave advances even for a staff that cannot be reached, to keep in step with the
// tables.
int DropStaffStartBarlines(PageContext& ctx, ScoreBuffer* score)
{
  const int u = ctx.U();
  CloseSystem(score, 0);
  int result = 1, stave = 0;
  for (int s = 0; (result = SeekSystem(score, 0, s)) != 0; ++s) {
    const int c = GetStaffCount(score, 0);
    for (int i = 0; i < c && stave < ctx.staveTable.count; ++i, ++stave) {
      if (SeekStaff(score, 0, i) != kLevelStaff)
        continue;
      const Rect16 sr = StaffHeadView(CursorBlock(score, 0, kLevelStaff)).Rect();
      BarlineBlock& blk = ctx.barlineTable.block[static_cast<size_t>(stave)];
      if (blk.Count() == 0 || blk[1].x0 >= sr.left + 4 * u)
        continue;
      // Next is taken as one past the last entry. With Next 5, entries 2 to 4 move to 1 to 3, slot
      // 4 is cleared and Next becomes 4. The read cursor moves down too unless it is at 1 or
      // below.
      for (int j = 1; j + 1 < blk.Next(); ++j) blk[j] = blk[j + 1];
      blk[blk.Next() - 1] = BarlineEntry{};
      --blk.Next();
      if (blk.ReadCursor() > 1)
        --blk.ReadCursor();
    }
  }
  CloseSystem(score, 0);
  return result;
}
