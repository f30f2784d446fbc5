#include "score/staff_scanner.h"

#include <cstdlib>

#include "score/object_records.h"
#include "score/row_walk.h"

namespace {

// Visits staff s of every system of every page of the row's current part,
// from the first page; the row must stand at part level or below.
// visit(records) returns true to stop the walk.
template <typename Visit>
void ForEachPartStaff(ScoreBuffer* score, int row, int staff, Visit visit)
{
  if (GetCursorLevel(score, row) < kLevelPart)
    return;
  ClosePage(score, row);
  while (SeekPage(score, row, kNextIndex)) {
    while (SeekSystem(score, row, kNextIndex)) {
      int s = FindStaffByPartNumber(score, row, staff < 0 ? 0 : staff);
      if (s < 0 || !SeekStaff(score, row, s))
        break;
      if (visit(StaffRecords::OfRow(score, row)))
        return;
      CloseStaff(score, row);
    }
  }
}

}  // namespace

void CStaffScanner::Init(ScoreSessionCore* context, int row)
{
  m_pContext = context;
  m_nRow = row;
}

int CStaffScanner::PartWalk(int kind, int measure, int staff, int fallback)
{
  if (!m_pContext)
    return fallback;
  SessionScope scope(m_pContext);
  ScoreBuffer* score = m_pContext->m_pScore;
  RowPositionGuard guard(score, m_nRow);
  const int limit = measure < 1 ? 1 : measure;
  int result = fallback;
  ForEachPartStaff(score, m_nRow, staff, [&](const StaffRecords& records) {
    for (int off = 0; off >= 0; off = records.Next(off)) {
      const uint8_t* record = records.At(off);
      if (kind == kKindKysg && records.AtKind(off, kKindKysg, ConstKeySigRecordView::kSize))
        result = ConstKeySigRecordView(record).Key();
      else if (kind == kKindClef && records.AtKind(off, kKindClef, ConstClefRecordView::kSize))
        result = ConstClefRecordView(record).Type();
      else if (records.AtKind(off, kKindBarl, ConstBarlineRecordView::kSize) &&
               std::abs(ConstBarlineRecordView(record).MeasureNumber()) > limit)
        return true;
    }
    return false;
  });
  return result;
}

int CStaffScanner::FindKeySigInForce(int measure, int staff)
{
  return PartWalk(kKindKysg, measure, staff, kNoKey);
}

int CStaffScanner::FindClefInForce(int measure, int staff)
{
  return PartWalk(kKindClef, measure, staff, kDefaultClef);
}

namespace {

// The first record of the kind (at least size long) on the row's staff after
// `from` for which accept(record, offset) holds; -1 when none.
template <typename Accept>
int FindOnRowStaff(const ScoreSessionCore* context, int row, int from, int kind, int size, Accept accept)
{
  if (!context)
    return -1;
  SessionScope scope(context);
  StaffRecords records = StaffRecords::OfRow(context->m_pScore, row);
  if (!records)
    return -1;
  for (int off = 0; off >= 0; off = records.Next(off)) {
    const uint8_t* record = records.AtKind(off, kind, size);
    if (off > from && record && accept(record, off))
      return off;
  }
  return -1;
}

}  // namespace

int CStaffScanner::GetStaffKeySig()
{
  int key = kNoKey;
  FindOnRowStaff(m_pContext, m_nRow, 0, kKindKysg, ConstKeySigRecordView::kSize, [&](const uint8_t* r, int) {
    key = ConstKeySigRecordView(r).Key();
    return true;
  });
  return key;
}

int CStaffScanner::GetStaffClef()
{
  int clef = kDefaultClef;
  FindOnRowStaff(m_pContext, m_nRow, 0, kKindClef, ConstClefRecordView::kSize, [&](const uint8_t* r, int) {
    clef = ConstClefRecordView(r).Type();
    return true;
  });
  return clef;
}

namespace {

// Steps of the sharps 1..7 and flats 1..7 for each clef group.
constexpr uint8_t kKeyTables[7][2][7] = {
    {{136, 133, 137, 134, 131, 135, 132}, {132, 135, 131, 134, 130, 133, 129}},  // E
    {{134, 131, 135, 132, 129, 133, 130}, {130, 133, 129, 132, 128, 131, 127}},  // G
    {{133, 130, 134, 131, 135, 132, 136}, {129, 132, 128, 131, 134, 137, 133}},  // A
    {{135, 132, 136, 133, 130, 134, 131}, {131, 134, 130, 133, 129, 132, 128}},  // F
    {{130, 134, 131, 135, 132, 136, 133}, {133, 136, 132, 135, 131, 134, 130}},  // D
    {{131, 128, 132, 129, 133, 130, 134}, {134, 130, 133, 129, 132, 128, 131}},  // C
    {{132, 129, 133, 130, 134, 131, 135}, {128, 131, 127, 130, 133, 129, 132}},  // B
};

}  // namespace

int KeyGroupOfClef(int clefType)
{
  // 1, 6, 7, 10, 15 and unknown E; 2, 8, 9, 13 G; 3 A; 4 F; 5 D; 11 C; 12, 14 B.
  static constexpr int kGroupOfClef[16] = {0, 0, 1, 2, 3, 4, 0, 0, 1, 1, 0, 5, 6, 1, 6, 0};
  return clefType >= 0 && clefType < 16 ? kGroupOfClef[clefType] : 0;
}

int KeyStepInGroup(int group, bool sharps, int index)
{
  if (group < 0 || group >= 7 || index < 0 || index > 6)
    return 0;
  return kKeyTables[group][sharps ? 0 : 1][index];
}

int KeyAccidentalAt(int clefType, int i)
{
  if (clefType < 1 || clefType > 15 || i == 0 || i < -7 || i > 7)
    return 0;
  return i > 0 ? KeyStepInGroup(KeyGroupOfClef(clefType), true, i - 1)
               : KeyStepInGroup(KeyGroupOfClef(clefType), false, -i - 1);
}
