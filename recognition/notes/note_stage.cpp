#include "recognition/notes/note_stage.h"

#include <algorithm>
#include <cmath>

#include "recognition/notes/chord_writer.h"
#include "recognition/symbols/key_signatures.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/signatures.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/store_blocks.h"

namespace {

int TopLine(const StaveRecord& s)
{
  int y = s.samples[0].y[0];
  for (int i = 1; i < std::clamp(int(s.sampleCount), 1, kStaveSampleMax); ++i) y = std::min<int>(y, s.samples[i].y[0]);
  return y;
}

int BottomLine(const StaveRecord& s)
{
  int y = s.samples[0].y[4];
  for (int i = 1; i < std::clamp(int(s.sampleCount), 1, kStaveSampleMax); ++i) y = std::max<int>(y, s.samples[i].y[4]);
  return y;
}

// Right edge (page x) of the opening signs of row 0's staff, and its clef
// record's kind and box, from the records the signature stages wrote.
struct Opening {
  int right = 0;
  int clef = 0;
  Rect16 clefBox{};
  bool hasKey = false;
  bool hasTime = false;
  std::vector<std::pair<int, int>> signs;  // columns of every clef, key and time signature
};

Opening StaffOpening(ScoreBuffer* score)
{
  Opening o;
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  if (!r)
    return o;
  const Rect16 staff = r.StaffRect();
  bool opening = true;
  for (int off = 0; off >= 0; off = r.Next(off)) {
    const int kind = r.KindAt(off);
    if (kind == kKindClef || kind == kKindKysg || kind == kKindTmsg) {
      const Rect16 box = ConstRecordHeadView(r.At(off)).Rect();
      o.signs.emplace_back(staff.left + box.left, staff.left + box.right);
    }
    if (kind == kKindBarl || kind == kKindVrte)
      opening = false;
    if (!opening)
      continue;
    if (kind != kKindClef && kind != kKindKysg && kind != kKindTmsg)
      continue;
    const Rect16 box = ConstRecordHeadView(r.At(off)).Rect();
    o.right = std::max(o.right, staff.left + box.right);
    if (kind == kKindKysg)
      o.hasKey = true;
    if (kind == kKindTmsg)
      o.hasTime = true;
    if (kind == kKindClef && !o.clef) {
      o.clef = r.At(off)[ConstClefRecordView::kType] & 0x7f;
      o.clefBox = MakeRect16(staff.left + box.left, staff.top + box.top, staff.left + box.right,
                             staff.top + box.bottom);
    }
  }
  return o;
}

// A block of ink in both halves of the staff right after the opening signs:
// a time signature no earlier stage read. The x after it, or x.
int SkipUnreadTimeSignature(const StaffBand& band, const StaveGeometry& geo, int x)
{
  const int s = geo.space, t = geo.thickness / 2 + 1;
  auto halfInked = [&](int cx, int from, int to) {
    double y[5];
    geo.LinesAt(cx, y);
    int ink = 0;
    for (int line = from; line < to; ++line)
      ink += band.Count(cx, int(y[line]) + t + 1, cx + 1, int(y[line + 1]) - t);
    return ink > 0;
  };
  int cx = x;
  while (cx < x + 2 * s && !(halfInked(cx, 0, 2) && halfInked(cx, 2, 4))) ++cx;
  if (cx >= x + 2 * s)
    return x;
  // The block ends at the first column holding no more than the lines.
  const int lineInk = int(geo.stave->lineInk);
  auto inked = [&](int column) {
    double y[5];
    geo.LinesAt(column, y);
    return band.Count(column, int(y[0]) - t, column + 1, int(y[4]) + t + 1) > lineInk + 1;
  };
  int end = cx;
  while (end < cx + 3 * s && inked(end)) ++end;
  const int width = end - cx;
  return width >= s / 2 && width <= 5 * s / 2 ? end + 1 : x;
}

}  // namespace

std::vector<RecognizedChord> RecognizeStaveChords(PageContext& ctx, int k, int opening, bool skipTime,
                                                  const ChordParams& p, const std::vector<std::pair<int, int>>& signs)
{
  const StaveTable& st = ctx.staveTable;
  const StaveRecord& stave = st.records[size_t(k)];
  const StaveGeometry geo(stave);
  const int s = geo.space;
  int top = TopLine(stave) - 12 * s, bottom = BottomLine(stave) + 12 * s;
  // A quarter of the gap to a neighbouring stave is left to it.
  if (k > 0) {
    const int prev = BottomLine(st.records[size_t(k - 1)]);
    top = std::max(top, prev + (TopLine(stave) - prev) / 4);
  }
  if (k + 1 < st.count) {
    const int next = TopLine(st.records[size_t(k + 1)]);
    bottom = std::min(bottom, next - (next - BottomLine(stave)) / 4);
  }
  StaffBand band;
  band.Load(ctx, stave.xLeft, top, stave.xRight + 1, bottom);

  std::vector<std::pair<int, int>> skip;
  const BarlineBlock& bars = ctx.barlineTable.block[size_t(k)];
  const int margin = std::max(2, ctx.U() / 2);
  for (int j = 1; j < bars.Next(); ++j)
    if (bars[j].kind != 0 && !(bars[j].kind & kBarDoubtful))
      skip.emplace_back(bars[j].x0 - margin, bars[j].x1 + margin);
  skip.insert(skip.end(), signs.begin(), signs.end());
  int x0 = std::max<int>(opening, stave.xLeft);
  if (skipTime)
    x0 = SkipUnreadTimeSignature(band, geo, x0);
  std::vector<RecognizedChord> chords = RecognizeChordsInRegion(band, geo, x0, stave.xRight, skip, p);
  std::vector<RecognizedChord> whole = FindStemlessHeads(band, geo, x0, stave.xRight, skip, chords, p);
  chords.insert(chords.end(), whole.begin(), whole.end());
  std::sort(chords.begin(), chords.end(),
            [](const RecognizedChord& a, const RecognizedChord& b) { return a.stem.left < b.stem.left; });
  return chords;
}

int NoteRecognitionStage::RecognizeSymbols(PageContext& ctx, ScoreBuffer* score)
{
  if (!PageSymbolStage::RecognizeSymbols(ctx, score))
    return 0;
  std::vector<int16_t> work(3 * static_cast<size_t>(std::max(ctx.PageW(), ctx.PageH())));
  CloseSystem(score, 0);
  int stave = 0;
  for (int sys = 0; SeekSystem(score, 0, sys) == kLevelSystem; ++sys) {
    const int staves = GetStaffCount(score, 0);
    for (int t = 0; t < staves && stave < ctx.staveTable.count; ++t, ++stave) {
      if (SeekStaff(score, 0, t) != kLevelStaff)
        continue;
      const StaveRecord& rec = ctx.staveTable.records[size_t(stave)];
      Opening o = StaffOpening(score);
      // The key signature after the clef, when no earlier stage wrote one.
      if (o.clef && !o.hasKey) {
        AccidentalBoxes boxes{};
        const int key = RecognizeKeySignature(ctx, rec, o.clef, o.clefBox, true, boxes, work);
        const int count = key & 0xff;
        if (count > 0) {
          const Rect16 staff = StaffHeadView(CursorBlock(score, 0, kLevelStaff)).Rect();
          InsertKeySignatureAtX(score, 0, boxes[0].left - staff.left, (key & kKeyFlats) ? 1 : 0, count);
          o.right = std::max<int>(o.right, boxes[size_t(count - 1)].right);
        }
        SeekStaff(score, 0, t);
      }
      const int opening = o.right > 0 ? o.right + std::max(1, int(rec.staffSpace) / 4) : rec.xLeft + 2 * rec.staffSpace;
      for (const RecognizedChord& c : RecognizeStaveChords(ctx, stave, opening, !o.hasTime, params, o.signs))
        chordsInserted += InsertRecognizedChord(score, c);
      SolveStaffMeasures(score);
    }
  }
  CloseSystem(score, 0);
  return 1;
}
