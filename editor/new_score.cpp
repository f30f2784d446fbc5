// New scores and parts built from the settings of the new-score and
// insert-part dialogs.
#include <algorithm>
#include <cstring>

#include "editor/new_score_settings.h"
#include "editor/score_session.h"
#include "score/cursors.h"
#include "score/part_view.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/structure_tables.h"

namespace {

// Titles are cut to one byte less than this, so a 60-byte title is passed on as its first 47
// bytes.
constexpr int kTitleSize = 48;
constexpr int kDefaultTempoBeat = 4;  // quarter note

}  // namespace

// Reads the list's staff count only, so the const_cast changes nothing. A mode other than 1 passes
// through whatever the list holds.
int EffectiveStaffTypeMode(const NewScoreSettings& settings)
{
  StaffList list(const_cast<uint8_t*>(settings.staffList.data()));
  return settings.staffTypeMode == 1 && list.Count() == 1 ? 0 : settings.staffTypeMode;
}

// The steps override one another in order: default types, appended types, the common height, then
// the line spacing for type 0. With mode 1, three types, common height 40 and line spacing 50, the
// heights end as 50, 40, 40.
void BuildSetupStaffTypes(const NewScoreSettings& settings, uint8_t* table)
{
  int mode = EffectiveStaffTypeMode(settings);
  LoadDefaultStaffTypeTable(table, 0, mode);
  StaffTypeTable types(table);
  // Types are only added here: a default table that already has more than the asked count keeps
  // them. A negative result from Append ends the loop early.
  while (types.Count() < std::min(settings.staffTypeCount, kMaxStaffTypes) && types.Append() >= 0) {
  }
  if (mode == 1 && settings.commonStaffHeight > 0)
    for (int i = 0; i < types.Count(); ++i)
      types.SetEntry(i, types.Lines(i), settings.commonStaffHeight, types.Third(i));
  if (settings.lineSpacing > 0 && types.Count() > 0)
    types.SetEntry(0, types.Lines(0), settings.lineSpacing, types.Third(0));
}

// The tables and the descriptor are filled before the part is built, because BuildPartFromSetup
// reads the top margin and lays out staves from them. A failed insert returns 0 and leaves what
// was already written.
int CScoreSession::BuildNewScore(const NewScoreSettings& settings)
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  ScoreView score(m_pScore);
  LoadDefaultInstrumentTable(score.Instruments());
  BuildSetupStaffTypes(settings, score.StaffTypes());
  LevelDescriptor descriptor(score.Descriptor());
  for (int w = 0; w < LevelDescriptor::kWords; ++w) descriptor.SetWord(w, settings.descriptor[size_t(w)]);
  score.SetTempo(int16_t(settings.defaultTempo));
  score.SetTempoBeat(kDefaultTempoBeat);
  ResetCursor(m_pScore, 0);
  if (!InsertPart(m_pEngine, m_pScore, 0, "", "") || !InsertPage(m_pEngine, m_pScore, 0))
    return 0;
  return BuildPartFromSetup(settings);
}

// Works on the part at row 0, so a caller must have the cursor there. A failed system or staff
// insert returns 0 with the earlier ones still in place.
int CScoreSession::BuildPartFromSetup(const NewScoreSettings& settings)
{
  uint8_t* partBytes = m_pScore ? CursorBlock(m_pScore, 0, kLevelPart) : nullptr;
  if (!partBytes)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  PartView part(partBytes);
  part.SetTitleFlags(uint8_t((settings.showTitle ? 1 : 0) | (settings.showSecondTitle ? 2 : 0) |
                             (settings.thirdFlag ? 4 : 0)));
  ScoreView score(m_pScore);
  score.SetTitle(settings.title.substr(0, kTitleSize - 1));
  score.SetSubtitle(settings.secondTitle.substr(0, kTitleSize - 1));
  WriteFixedText(partBytes + ConstPartView::kName, ConstPartView::kNameSize, settings.partName);
  SetPartStaffList(settings.staffList.data(), 0);
  part.SetFlags(1, settings.partByte1);
  part.SetFlags(2, settings.partByte2);

  // The running y starts at the top margin. LayoutStaffRect returns the y for what follows, so the
  // next staff, or the next system, begins where the last staff left off.
  int y = LevelDescriptor(score.Descriptor()).Word(LevelDescriptor::kTopMargin);
  for (int s = 0; s < settings.systemsPerPage; ++s) {
    // At the end of the page: the first into the empty page, then after the
    // one just built.
    if (!InsertSystemAt(s == 0 ? 0 : 1, nullptr))
      return 0;
    CloseStaff(m_pScore, 0);
    // The system takes its own copy of the part's list first: the indent
    // is the system's, and a list copied in later would lose it.
    StaffList list(GetStaffList(m_pScore, 0));
    // A count of 0 means that the system has no list of its own yet. The pointer comparison avoids
    // copying a list onto itself.
    if (list && list.Count() == 0) {
      const uint8_t* effective = GetEffectiveStaffList(m_pScore, 0);
      if (effective && effective != list.Bytes())
        std::memcpy(list.Bytes(), effective, StaffList::kSize);
    }
    // A negative indent is raised to 0 first, since the cast to an unsigned 16-bit value would
    // turn it into a huge one. The frame below is laid out from this list, so the indent must be
    // set by then.
    list.SetLeftIndent(uint16_t(std::max(0, CurrentEditorServices().ComputeLabelIndent(*this, 0))));
    RECT frame{};
    LayoutSystemRect(&frame, y, list, GetEffectiveDescriptor(m_pScore, 0));
    SetSystemOrigin(0, frame);
    for (int t = 0; t < settings.stavesPerSystem; ++t) {
      if (!InsertStaffAt(t == 0 ? 0 : 1, nullptr))
        return 0;
      RECT rect{};
      y = LayoutStaffRect(&rect, y, t, 0);
      SetStaffOrigin(0, rect);
    }
  }
  return 1;
}
