// The clipboard: records and groups pasted onto a staff either go in whole
// or are refused with the staff unchanged, and the staff stream always
// stays whole; score clipboard data that checks out is pasted into a score
// (as regions onto its staves or as systems), which stays whole.
#include <cstring>

#include "editor/score_clip.h"
#include "editor/score_session.h"
#include "fuzz/fuzz_common.h"
#include "platform/core/bytes.h"
#include "score/cursors.h"
#include "score/multi_part_kinds.h"
#include "score/object_kinds.h"
#include "score/score_session_core.h"
#include "score/staff_stream.h"
#include "score/store_blocks.h"
#include "support/score_checks.h"

namespace {

bool IsSpanHead(uint32_t tag)
{
  for (const char* t : {"all8", "sfzd", "ritt", "acct", "cres"})
    if (tag == kv::LoadU32LE(t, 0))
      return true;
  return false;
}

std::vector<uint8_t> StaffBytes(ScoreBuffer* score)
{
  uint8_t* staff = CursorBlock(score, 0, kLevelStaff);
  return std::vector<uint8_t>(staff, staff + ConstStaffHeadView(staff).Size());
}

// Pastes data as score clipboard data when it checks out.
void PasteScoreClip(std::span<const uint8_t> data)
{
  const std::optional<ClipLayout> clip = CheckScoreClip(data);
  if (!clip)
    return;
  std::unique_ptr<ScoreHeaderBuffer> header = AllocScoreHeader();
  ScopedCurrentScore current(header.get());
  ScoreBuffer* score = InitScore(header.get());
  if (!score || InsertPart(header.get(), score, 0, "Part", "P") <= 0 || InsertPage(header.get(), score, 0) <= 0 ||
      InsertSystem(header.get(), score, 0, Rect16{0, 0, 2000, 600}) <= 0 ||
      InsertStaff(score, 0, Rect16{150, 100, 2400, 180}) <= 0 || SeekStaff(score, 0, 0) <= 0)
    kvfuzz::Fail("the score to paste into cannot be made");
  CScoreSession session(header.get(), score);
  const ClipStyleMap styles = ReadClipHeader(session, *clip);
  if (clip->firstTag == clip::kRegionBlock) {
    // Twice: the second paste meets the chords of the first and joins them.
    PasteClipRegions(session, *clip, 400, true, styles);
    PasteClipRegions(session, *clip, 400, true, styles);
  } else if (clip->firstTag == clip::kSystemBlock) {
    PasteClipSystems(session, *clip, POINT16{400, 500}, styles);
  }
  if (!kvtest::ScoreIsWhole(score))
    kvfuzz::Fail("a paste left the score broken");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  kvfuzz::InstallQuestions();
  PasteScoreClip({data, size});
  std::unique_ptr<ScoreHeaderBuffer> header = AllocScoreHeader();
  ScopedCurrentScore current(header.get());
  ScoreBuffer* score = InitScore(header.get());
  if (!score || InsertPart(header.get(), score, 0, "Part", "P") <= 0 ||
      InsertPage(header.get(), score, 0) <= 0 ||
      InsertSystem(header.get(), score, 0, Rect16{0, 0, 2000, 400}) <= 0 ||
      InsertStaff(score, 0, Rect16{150, 100, 2400, 190}) <= 0)
    kvfuzz::Fail("the staff to paste on cannot be made");
  ScoreSessionCore session(header.get(), score);
  std::span<const uint8_t> rest(data, size);
  // Each packed object starts with its record's tag; paste until one is refused.
  for (int pasted = 0; rest.size() >= 8 && pasted < 64; ++pasted) {
    uint32_t tag = kv::LoadU32LE(rest.data(), 0);
    std::vector<uint8_t> before = StaffBytes(score);
    int used = 0;
    if (IsSpanHead(tag)) {
      CSpanGroup group(&session, 0);
      used = group.Unpack(rest);
    } else if (tag == CPeddGroup::kTag) {
      CPeddGroup group(&session, 0);
      used = group.Unpack(rest);
    } else {
      std::unique_ptr<CScoreObj> object = CreateObjectForTag(tag);
      object->SetPosition(&session, 0, -1);
      int offset = -1;
      used = object->PasteRecord(rest, offset);
    }
    uint8_t* staff = CursorBlock(score, 0, kLevelStaff);
    if (!kvtest::StaffStreamIsWhole(staff,
                                    kv::BlockTable::Global().Size(CursorOf(score, 0).Block(kLevelStaff))))
      kvfuzz::Fail("a paste left the staff stream broken");
    if (used <= 0) {
      if (StaffBytes(score) != before)
        kvfuzz::Fail("a refused paste changed the staff");
      break;
    }
    if (size_t(used) > rest.size())
      kvfuzz::Fail("a paste consumed more than it was given");
    rest = rest.subspan(size_t(used));
  }
  return 0;
}
