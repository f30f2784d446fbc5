#include "recognition/notes/curve_pass.h"

#include "recognition/notes/note_stage.h"
#include "score/cursors.h"
#include "score/score_session_core.h"

PageCurveCounts RecognizeSlursAndHairpins(PageContext& ctx, ScoreSessionCore& context)
{
  PageCurveCounts counts;
  ScoreBuffer* score = context.m_pScore;
  FoundBoxTable hairpins;
  StaffBand band;
  CloseSystem(score, 0);
  int stave = 0;
  for (int sys = 0; SeekSystem(score, 0, sys) == kLevelSystem; ++sys) {
    const int staves = GetStaffCount(score, 0);
    for (int t = 0; t < staves && stave < ctx.staveTable.count; ++t, ++stave) {
      if (SeekStaff(score, 0, t) != kLevelStaff)
        continue;
      const StaveGeometry geo(ctx.staveTable.records[size_t(stave)]);
      LoadStaveBand(ctx, stave, band);
      counts.hairpins += RecognizeHairpins(context, ctx, stave, band, geo, hairpins);
      const CurveCounts curves = RecognizeTiesAndSlurs(context, band, geo);
      counts.ties += curves.ties;
      counts.slurs += curves.slurs;
    }
  }
  CloseSystem(score, 0);
  return counts;
}
