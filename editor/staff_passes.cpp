#include "editor/staff_passes.h"

#include <algorithm>
#include <vector>

#include "editor/pos_guard.h"
#include "editor/score_editor.h"
#include "platform/core/bytes.h"
#include "platform/core/progress.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/note_edits.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"

namespace {

constexpr uint32_t kStrProcessing = 268;
constexpr int kMaxSignatureZones = 16;
constexpr int kMaxStemRemovals = 32;
// Slur records: the four curve points (x, y) from byte 20, the id at 16.
constexpr size_t kSlurId = 16;
constexpr size_t kSlurStartY = 22, kSlurFirstY = 26, kSlurSecondY = 30, kSlurEndY = 34;

Rect16 RectOf(const uint8_t* record)
{
  return Rect16::Load(record + chord::kRectOffset);
}

int StaveCount(ScoreBuffer* score, int row)
{
  int n = 0;
  CloseSystem(score, row);
  ClosePage(score, row);
  ClosePart(score, row);
  for (int p = 0; SeekPart(score, row, p) == kLevelPart; ++p)
    for (int g = 0; SeekPage(score, row, g) == kLevelPage; ++g)
      for (int s = 0; SeekSystem(score, row, s) == kLevelSystem; ++s) n += std::max<int>(0, GetStaffCount(score, row));
  ResetCursor(score, row);
  return n;
}

}  // namespace

ScoreBuffer* CStaffPass::Score() const
{
  return m_editor.m_pScore;
}

int CStaffPass::Run()
{
  ScoreBuffer* score = Score();
  if (!score)
    return 0;
  ScopedCurrentScore current(m_editor.m_pEngine);
  CScorePosGuard guard(&m_editor, m_nRow, true);
  const int staves = std::min(StaveCount(score, m_nRow), 32767);
  kv::BeginProgress(kStrProcessing, false);
  kv::SetProgressRange(0, std::max(staves, 1));
  kv::SetProgressStep(1);
  int result = 1;
  ResetCursor(score, m_nRow);
  for (int p = 0; result && SeekPart(score, m_nRow, p) == kLevelPart; ++p)
    for (int g = 0; result && SeekPage(score, m_nRow, g) == kLevelPage; ++g)
      for (int s = 0; result && SeekSystem(score, m_nRow, s) == kLevelSystem; ++s)
        for (int t = 0; result && SeekStaff(score, m_nRow, t) == kLevelStaff; ++t) {
          kv::StepProgress();
          result = Apply();
        }
  kv::EndProgress();
  return result;
}

// ---- CStemCleanupPass

int CStemCleanupPass::Apply()
{
  ScoreBuffer* score = Score();
  std::vector<int> unlaid;
  {
    const StaffRecords r = StaffRecords::OfRow(score, m_nRow);
    if (!r)
      return 1;
    const std::span<const uint8_t> stream = r.Bytes();
    for (int off = 0; off >= 0; off = r.Next(off)) {
      const int kind = r.KindAt(off);
      if (kind != kKindVrte && kind != kKindGrcn)
        continue;
      bool empty = IsRectEmpty16(RectOf(r.At(off))) != 0;
      for (size_t s : chord::StemOffsets(stream, size_t(off))) empty |= IsRectEmpty16(RectOf(stream.data() + s)) != 0;
      if (empty)
        unlaid.push_back(off);
    }
  }
  // Layout changes no record's length: the offsets stay good.
  if (!unlaid.empty() && CopyCursorPosition(score, m_nRow, 0) == 1)
    for (int off : unlaid) m_editor.LayoutNoteGroup(off, 0);
  const StaffRecords r = StaffRecords::OfRow(score, m_nRow);
  const Rect16 staff = r.StaffRect();
  const int width = staff.right - staff.left, h = staff.bottom - staff.top;
  for (int off = 0; off >= 0; off = r.Next(off)) {
    if (r.KindAt(off) != kKindSend)
      continue;
    Rect16 end = RectOf(r.At(off));
    if (end.left < width) {
      end.left = int16_t(width + h);
      end.right = int16_t(width + h + 1);
      end.Store(r.At(off) + chord::kRectOffset);
    }
  }
  return 1;
}

// ---- CSignaturePass

int CSignaturePass::Apply()
{
  ScoreBuffer* score = Score();
  std::vector<Rect16> zones;
  {
    const StaffRecords r = StaffRecords::OfRow(score, m_nRow);
    if (!r)
      return 1;
    const int h = r.StaffRect().bottom - r.StaffRect().top;
    for (int off = 0; off >= 0 && int(zones.size()) < kMaxSignatureZones; off = r.Next(off)) {
      const int kind = r.KindAt(off);
      if (kind != kKindClef && kind != kKindKysg && kind != kKindTmsg)
        continue;
      Rect16 z = RectOf(r.At(off));
      z.Normalize();
      if (z.left < 2 * h) {
        z.left = std::min<int16_t>(z.left, 0);
        z.top = int16_t(std::min(int(z.top), -h));
        z.bottom = int16_t(std::max(int(z.bottom), 2 * h));
      }
      auto meets = std::find_if(zones.begin(), zones.end(), [&](const Rect16& e) { return RectsIntersect16(e, z); });
      if (meets != zones.end())
        meets->UnionShort(z);
      else
        zones.push_back(z);
    }
  }
  if (zones.empty())
    return 1;
  if (CopyCursorPosition(score, m_nRow, 0) != 1)
    return 1;
  for (int round = 0; round < kMaxStemRemovals; ++round) {
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    const std::span<const uint8_t> stream = r.Bytes();
    const Rect16 staff = r.StaffRect();
    int chordOff = -1, stemOff = -1;
    for (int off = 0; off >= 0 && stemOff < 0; off = r.Next(off)) {
      const int kind = r.KindAt(off);
      if (kind == kKindVrte || kind == kKindGrcn)
        chordOff = off;
      if (kind != kKindStem || chordOff < 0)
        continue;
      const Rect16 box = RectOf(r.At(off));
      for (const Rect16& z : zones)
        if (RectsIntersect16(box, z)) {
          stemOff = off;
          break;
        }
    }
    if (stemOff < 0)
      break;
    const uint8_t* stem = stream.data() + stemOff;
    const Rect16 box = RectOf(stem);
    const POINT16 middle{int16_t(staff.left + (box.left + box.right) / 2),
                         int16_t(staff.top + (box.top + box.bottom) / 2)};
    const bool grace = r.KindAt(chordOff) == kKindGrcn;
    const int removed = RemoveStemAtPoint(score, middle, stem[chord::kStemNoteValue], stem[chord::kStemDots],
                                          stem[chord::kStemFlags] & 0x0f, stem[chord::kStemFlags] >> 4,
                                          stem[chord::kStemBeamLevels], grace ? 1 : 0);
    if (removed < 0) {
      // The whole chord goes.
      const int length = chord::SkipChord(stream, size_t(chordOff));
      if (length <= 0 || SeekObjectOffset(score, 0, chordOff) <= 0 || !DeleteBytesAtObject(score, 0, length))
        break;
    }
  }
  return 1;
}

// ---- CSlurPass

int CSlurPass::Apply()
{
  const StaffRecords r = StaffRecords::OfRow(Score(), m_nRow);
  if (!r)
    return 1;
  const int s = chord::LineSpace(r.StaffRect().bottom - r.StaffRect().top);
  int slurs[2] = {-1, -1}, beams[2] = {-1, -1};
  int nextSlur = 0, nextBeam = 0;
  for (int off = 0; off >= 0; off = r.Next(off)) {
    const int kind = r.KindAt(off);
    if (kind == kKindSlur)
      slurs[nextSlur++ & 1] = off;
    else if (kind == kKindBeam && chord::TagAt(r.Bytes(), size_t(off)) == chord::kBeamTag)
      beams[nextBeam++ & 1] = off;
    else
      continue;
    for (int b : beams)
      for (int sl : slurs) {
        if (b < 0 || sl < 0)
          continue;
        uint8_t* slur = r.At(sl);
        const Rect16 beam = RectOf(r.At(b));
        Rect16 box = RectOf(slur);
        if (!RectsIntersect16(beam, box))
          continue;
        const int inner = std::min(kv::LoadI16LE(slur, kSlurFirstY), kv::LoadI16LE(slur, kSlurSecondY));
        const int ends = std::max(kv::LoadI16LE(slur, kSlurStartY), kv::LoadI16LE(slur, kSlurEndY));
        const int dy = inner < ends ? beam.top - box.bottom - s / 2 : beam.bottom + s / 2 - box.top;
        auto shift = [&](uint8_t* rec) {
          for (size_t y : {kSlurStartY, kSlurFirstY, kSlurSecondY, kSlurEndY})
            kv::StoreI16LE(rec, y, int16_t(kv::LoadI16LE(rec, y) + dy));
        };
        box.Offset(0, dy);
        box.Store(slur + chord::kRectOffset);
        shift(slur);
        const uint16_t id = kv::LoadU16LE(slur, kSlurId);
        for (int e = r.Next(sl); e >= 0; e = r.Next(e))
          if (r.KindAt(e) == kKindSlurEnd && kv::LoadU16LE(r.At(e), kSlurId) == id) {
            box.Store(r.At(e) + chord::kRectOffset);
            shift(r.At(e));
            break;
          }
      }
  }
  return 1;
}
