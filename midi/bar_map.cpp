#include "midi/bar_map.h"

#include <algorithm>
#include <new>

namespace {

struct BarMapGlobals {
  int32_t endTick = 10000;
};

BarMapGlobals& Globals()
{
  static BarMapGlobals globals;
  return globals;
}

}  // namespace

int32_t BarMapEndTick()
{
  return Globals().endTick;
}
void SetBarMapEndTick(int32_t tick)
{
  Globals().endTick = tick;
}
void ResetBarMapGlobals()
{
  Globals() = BarMapGlobals{};
}

int BAR_INFO::HasJumpOnPass(int pass) const
{
  return jumpTarget < kTaken && (jumpCondition == 0 || jumpCondition == pass) ? 1 : 0;
}

void CBarMap::Release()
{
  m_lockCount = 0;
  m_records.reset();
  m_count = 0;
  m_capacity = 0;
}

BAR_INFO CBarMap::GetBar(int index) const
{
  const BAR_INFO* bar = At(index);
  return bar ? *bar : BAR_INFO{};
}

BAR_INFO* CBarMap::At(int index)
{
  return index >= 0 && index < m_count ? &m_records[index] : nullptr;
}

const BAR_INFO* CBarMap::At(int index) const
{
  return index >= 0 && index < m_count ? &m_records[index] : nullptr;
}

int CBarMap::FindBar(int32_t tick, int first) const
{
  for (int i = std::max(first, 0); i < m_count; ++i) {
    const BAR_INFO& bar = m_records[i];
    if (bar.End() > tick)
      return bar.start <= tick ? i : -1;
  }
  return -1;
}

bool CBarMap::Reserve(int capacity)
{
  if (capacity <= m_capacity)
    return true;
  std::unique_ptr<BAR_INFO[]> grown(new (std::nothrow) BAR_INFO[size_t(capacity)]);
  if (!grown)
    return false;
  std::copy(m_records.get(), m_records.get() + m_count, grown.get());
  m_records = std::move(grown);
  m_capacity = capacity;
  return true;
}

int CBarMap::SetAt(const BAR_INFO& record, int index)
{
  if (index == -1)
    index = m_count;
  if (index < 0 || index >= kMaxBars)
    return -1;
  if (!m_records && !Reserve(kFirstCapacity))
    return -1;
  int capacity = m_capacity;
  while (index >= capacity) capacity += std::max(capacity / 2, 1);
  if (!Reserve(capacity))
    return -1;
  // Bars skipped over by a far index are fresh records.
  for (int i = m_count; i < index; ++i) m_records[i] = BAR_INFO{};
  m_records[index] = record;
  m_records[index].length = std::max<uint32_t>(record.length, 1);
  if (index >= m_count)
    m_count = index + 1;
  return index;
}

int CBarMap::AppendCopiesWhile(bool (*more)(const CBarMap&, int32_t), int32_t limit)
{
  if (m_count == 0)
    return 0;
  while (more(*this, limit) && m_count < kMaxBars) {
    BAR_INFO next = m_records[m_count - 1];
    int64_t start = int64_t(next.start) + next.length;
    if (start >= BAR_INFO::kUnset)
      break;
    next.start = int32_t(start);
    if (SetAt(next) < 0)
      break;
  }
  SetBarMapEndTick(m_records[m_count - 1].End());
  return 1;
}

int CBarMap::Resize(int count)
{
  if (count <= m_count)
    return 0;
  return AppendCopiesWhile([](const CBarMap& map, int32_t n) { return map.m_count < n; }, count);
}

int CBarMap::ExtendTo(int32_t tick)
{
  return AppendCopiesWhile(
      [](const CBarMap& map, int32_t t) { return map.m_records[map.m_count - 1].start < t; }, tick);
}

int CBarMap::Truncate(int index)
{
  if (index < 0 || index >= m_count)
    return 0;
  m_count = index;
  return 1;
}

void CBarMap::ShrinkToFit()
{
  if (m_capacity == m_count)
    return;
  if (m_count == 0) {
    m_records.reset();
    m_capacity = 0;
    return;
  }
  std::unique_ptr<BAR_INFO[]> exact(new (std::nothrow) BAR_INFO[size_t(m_count)]);
  if (!exact)
    return;  // the larger block stays usable
  std::copy(m_records.get(), m_records.get() + m_count, exact.get());
  m_records = std::move(exact);
  m_capacity = m_count;
}

void CBarMap::ResetPassCounters()
{
  for (int i = 0; i < m_count; ++i) {
    m_records[i].passCounter = 0;
    if (m_records[i].jumpTarget != BAR_INFO::kNoJump)
      m_records[i].jumpTarget &= uint16_t(~BAR_INFO::kTaken);
  }
}

int CBarMap::FindFlag(uint8_t mask) const
{
  for (int i = 0; i < m_count; ++i)
    if (m_records[i].flags & mask)
      return i;
  return -1;
}
