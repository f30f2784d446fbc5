#include "recognition/notes/curve_pass.h"

#include <map>

#include "recognition/notes/note_stage.h"
#include "score/cursors.h"
#include "score/score_session_core.h"

PageCurveCounts RecognizeSlursAndHairpins(PageContext& ctx, ScoreSessionCore& context, PageTurnTies* turn)
{
  PageCurveCounts counts;
  ScoreBuffer* score = context.m_pScore;
  FoundBoxTable hairpins;
  std::vector<StaveOctaveLines> octaves;
  StaffBand band;
  CloseSystem(score, 0);
  int stave = 0;
  // Ties and slurs running off the end of each staff of the system before,
  // by staff.
  std::map<int, BrokenCurves> broken, next;
  // Ties from the page before, their first halves written there.
  std::map<int, std::vector<BrokenTieStart>> turned;
  const int part = GetPartIndex(score, 0), page = GetPageIndex(score, 0);
  if (turn && turn->part == part && turn->page + 1 == page)
    turned = std::move(turn->ties);
  if (turn)
    *turn = {};
  int lastSystem = -1;
  for (int sys = 0; !counts.cancelled && SeekSystem(score, 0, sys) == kLevelSystem; ++sys) {
    const int staves = GetStaffCount(score, 0);
    for (int t = 0; t < staves && stave < ctx.staveTable.count && !counts.cancelled; ++t, ++stave) {
      counts.cancelled = !ReportStaffProgress(stave, ctx.staveTable.count, kMeasuresProgressTo, kCurvesProgressTo);
      if (counts.cancelled || SeekStaff(score, 0, t) != kLevelStaff)
        continue;
      const StaveGeometry geo(ctx.staveTable.records[size_t(stave)]);
      LoadStaveBand(ctx, stave, band);
      counts.hairpins += RecognizeHairpins(context, ctx, stave, band, geo, hairpins);
      octaves.push_back(FindStaveOctaveLines(band, geo, sys, t));
      if (const auto open = turned.find(t); sys == 0 && open != turned.end())
        JoinBrokenTies(context, band, geo, open->second, -1);
      if (const auto open = broken.find(t); open != broken.end()) {
        std::vector<ArcTrace> tieHalves;
        counts.ties += JoinBrokenTies(context, band, geo, open->second.ties, sys - 1, &tieHalves);
        counts.slurs += JoinBrokenSlurs(context, band, geo, open->second.slurs, tieHalves, sys - 1);
      }
      const CurveCounts curves = RecognizeTiesAndSlurs(context, band, geo, &next[t]);
      counts.ties += curves.ties;
      counts.slurs += curves.slurs;
    }
    broken.swap(next);
    next.clear();
    lastSystem = sys;
  }
  if (!counts.cancelled)
    counts.octaveLines = InsertOctaveLines(context, octaves);
  // The last system's ties run on to the next page: their first halves are
  // written now, so that a tie at the end of the job still shows.
  if (!counts.cancelled && turn && lastSystem >= 0 && SeekSystem(score, 0, lastSystem) == kLevelSystem) {
    for (auto& [t, curves] : broken) {
      if (curves.ties.empty() || SeekStaff(score, 0, t) != kLevelStaff)
        continue;
      counts.ties += WriteTieStartsAtStaffEnd(context, curves.ties);
      std::vector<BrokenTieStart>& written = turn->ties[t];
      for (const BrokenTieStart& start : curves.ties)
        if (start.id != 0)
          written.push_back(start);
    }
    turn->part = part;
    turn->page = page;
  }
  CloseSystem(score, 0);
  return counts;
}
