/*
 * Reads and writes a score block's titles, part count and tempo list in place, at the header's
 * fixed offsets.
 */
#include "score/score_view.h"

#include <algorithm>

#include "score/structure_tables.h"

using kv::BlockId;

int ConstScoreView::PartCount() const
{
  // Part masks its index with 31, so an unclipped count of 40 would reach part 0 again at index
  // 32.
  return std::min<int>(U16(kPartCount), kMaxParts);
}
std::string ConstScoreView::Title() const
{
  return ReadFixedText(m_p + kTitle, 48);
}
std::string ConstScoreView::Subtitle() const
{
  return ReadFixedText(m_p + kSubtitle, 48);
}
void ScoreView::SetSubtitle(std::string_view text) const
{
  WriteFixedText(Writable() + kSubtitle, 48, text);
}
void ScoreView::SetTitle(std::string_view text) const
{
  WriteFixedText(Writable() + kTitle, 48, text);
}

// Only the fields change; the block listed before is not freed here.
void ScoreView::SetTempoList(BlockId id, int16_t size) const
{
  SetU32(kTempoList, id);
  SetU32(kTempoListPointer, 0);
  SetI16(kTempoListSize, size);
}
