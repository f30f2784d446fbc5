// Packed score addresses: part << 24 | page << 16 | system << 8 | staff, and
// the row-packed form with the cursor row in bits 30 and 31 and the part in
// bits 24 to 29. A part is sought by the low five bits of its byte.
#include "editor/score_session.h"

#include "editor/level_seek.h"
#include "score/cursors.h"
#include "score/score_header.h"

namespace {

constexpr int kPartMask = 0x1F;

struct AddressParts {
  int part, page, system, staff;
};

AddressParts Split(uint32_t address)
{
  return {int(address >> 24) & kPartMask, int(address >> 16) & 0xFF, int(address >> 8) & 0xFF,
          int(address) & 0xFF};
}

}  // namespace

uint32_t PackScoreAddress(int part, int page, int system, int staff)
{
  return PackedScoreAddress(part, page, system, staff);
}

uint32_t CScoreSession::GetRowPackedAddress(int row)
{
  if (!m_pScore)
    return 0;
  uint32_t address = GetPackedCursorAddress(m_pScore, row);
  return uint32_t(row & 3) << 30 | (address & 0x3FFFFFFF);
}

int CScoreSession::UnpackAddress(int* part, int* page, int* system, int* staff, uint32_t address, int row)
{
  AddressParts a = Split(address);
  if (part)
    *part = a.part;
  if (page)
    *page = a.page;
  if (system)
    *system = a.system;
  if (staff)
    *staff = a.staff;
  if (row == -1)
    return 1;
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  return SeekPart(m_pScore, row, a.part) && SeekPage(m_pScore, row, a.page) &&
                 SeekSystem(m_pScore, row, a.system) && SeekStaff(m_pScore, row, a.staff)
             ? 1
             : 0;
}

int CScoreSession::SeekPackedAddress(uint32_t address, int row)
{
  return UnpackAddress(nullptr, nullptr, nullptr, nullptr, address, row);
}

int CScoreSession::GotoPackedAddress(int row, uint32_t address)
{
  AddressParts a = Split(address);
  if (a.part != m_nCurrentPart || !m_pScore)
    return kAddressMismatch;
  ScopedCurrentScore current(m_pEngine);
  const int wanted[] = {a.part, a.page, a.system, a.staff};
  const int levels[] = {kLevelPart, kLevelPage, kLevelSystem, kLevelStaff};
  int sought = 0;
  for (int i = 0; i < 4; ++i) {
    // A level whose index matches but that a seek above closed is sought
    // too: the row must end on the addressed staff.
    if (RowIndex(row, levels[i]) == wanted[i] && sought == 0)
      continue;
    if (!SeekLevel(m_pScore, row, levels[i], wanted[i]))
      return kAddressMismatch;
    sought |= levels[i];
  }
  return sought;
}

int CScoreSession::ComparePackedAddress(int row, uint32_t address)
{
  AddressParts a = Split(address);
  if (a.part != m_nCurrentPart)
    return kAddressMismatch;
  if (RowIndex(row, kLevelPart) != a.part)
    return 480;
  if (RowIndex(row, kLevelPage) != a.page)
    return 448;
  if (RowIndex(row, kLevelSystem) != a.system)
    return 384;
  if (RowIndex(row, kLevelStaff) != a.staff)
    return 256;
  return 0;
}
