#include "notation/page_layout.h"

#include <algorithm>
#include <vector>

#include "notation/beams.h"
#include "notation/tuplets.h"
#include "platform/core/block_table.h"
#include "score/chord_record.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/store_limits.h"
#include "score/structure_tables.h"
#include "score/system_view.h"

namespace {

uint8_t* BlockBytes(kv::BlockId id, size_t size)
{
  kv::BlockTable& table = kv::BlockTable::Global();
  if (!table.IsLive(id) || table.Size(id) < size)
    return nullptr;
  return table.Data(id);
}

// The hooks of a staff laid out on its own: stems stay where they are, beams
// are laid out in the stream, neighbours come from the system.
class StaffLayoutHooks : public NoteGroupLayoutHooks, public BeamLayoutHooks {
 public:
  StaffLayoutHooks(std::span<uint8_t> stream, const CStaffDrawContext& ctx, std::optional<int> above,
                   std::optional<int> below)
      : m_stream(stream), m_ctx(ctx), m_above(above), m_below(below)
  {
  }
  void SetGrace(bool grace) { m_grace = grace; }
  int CollisionShift(int, bool, int x, int&, int&) override { return x; }
  void LayoutBeamGroup(int stemOffset, int beamMode) override
  {
    LayoutBeamGroupRecords(m_stream, stemOffset, beamMode, m_grace, m_ctx, *this);
  }
  void RelayoutTuplet(int tupletOffset) override { RelayoutTupletRecord(m_stream, tupletOffset, m_ctx); }
  void StemDone(int) override {}
  std::optional<int> NeighbourStaffOffset(int direction) override { return direction > 0 ? m_below : m_above; }

 private:
  std::span<uint8_t> m_stream;
  const CStaffDrawContext& m_ctx;
  std::optional<int> m_above;
  std::optional<int> m_below;
  bool m_grace = false;
};

}  // namespace

int LayoutStaffStream(std::span<uint8_t> stream, const CStaffDrawContext& ctx, std::optional<int> above,
                      std::optional<int> below)
{
  StaffLayoutHooks hooks(stream, ctx, above, below);
  int count = 0;
  for (size_t at = 0; at < stream.size();) {
    const int length = chord::RecordLengthAt(stream, at);
    if (length <= 0)
      break;
    const uint32_t tag = chord::TagAt(stream, at);
    if (chord::IsChordTag(tag)) {
      hooks.SetGrace(tag == chord::kGrcnTag);
      if (LayoutNoteGroupRecords(stream, int(at), ctx, hooks, {}) >= 0)
        ++count;
    }
    at += size_t(length);
  }
  RelayoutStaffTuplets(stream, ctx);
  return count;
}

int LayoutScorePage(ScoreBuffer* score, PageRef ref)
{
  if (!score || ref.part < 0 || ref.page < 0)
    return -1;
  const ConstScoreView view(score);
  if (ref.part >= view.PartCount())
    return -1;
  const uint8_t* part = BlockBytes(view.Part(ref.part), kPartRecordSize);
  if (!part || ref.page >= ConstPartView(part).PageCount())
    return -1;
  const uint8_t* page = BlockBytes(ConstPartView(part).Page(ref.page), kPageRecordSize);
  if (!page)
    return -1;
  StaffTypeTable types(ScoreView(score).StaffTypes());
  int count = 0;
  for (int s = 0; s < ConstPageView(page).SystemCount(); ++s) {
    uint8_t* system = BlockBytes(ConstPageView(page).System(s), kSystemRecordSize);
    if (!system)
      continue;
    const ConstSystemView sys(system);
    StaffList list(SystemView(system).StaffList());
    if (!list.IsSet())
      list = StaffList(const_cast<uint8_t*>(ConstPartView(part).DefaultStaffList()));
    std::vector<uint8_t*> staves;
    std::vector<int> tops;
    for (int i = 0; i < sys.StaffCount(); ++i) {
      uint8_t* staff = BlockBytes(sys.Staff(i), size_t(ConstStaffHeadView::kHeadSize));
      staves.push_back(staff);
      tops.push_back(staff ? ConstStaffHeadView(staff).Rect().top : 0);
    }
    for (size_t i = 0; i < staves.size(); ++i) {
      if (!staves[i])
        continue;
      const kv::BlockId id = sys.Staff(int(i));
      const StaffHeadView head(staves[i]);
      StaffFrameFacts facts;
      head.Rect().ToRect(facts.frame);
      if (int(i) < list.Count()) {
        const int type = list.Entry(int(i)).StaffType();
        if (type < types.Count() && types.Lines(type) > 0) {
          facts.lines = types.Lines(type);
          facts.fixedSpacing = types.Third(type);
        }
      }
      CStaffDrawContext ctx;
      ctx.InitFromFacts(facts, nullptr);
      const size_t room = kv::BlockTable::Global().Size(id) - size_t(ConstStaffHeadView::kHeadSize);
      const size_t used = std::min(size_t(std::max<int>(head.Used(), 0)), room);
      std::span<uint8_t> stream(head.Stream(), used);
      std::optional<int> above, below;
      if (i > 0 && staves[i - 1])
        above = tops[i] - tops[i - 1];
      if (i + 1 < staves.size() && staves[i + 1])
        below = tops[i + 1] - tops[i];
      count += LayoutStaffStream(stream, ctx, above, below);
    }
  }
  return count;
}
