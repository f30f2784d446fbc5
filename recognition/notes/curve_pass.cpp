#include "recognition/notes/curve_pass.h"

#include <algorithm>
#include <map>

#include "recognition/notes/note_stage.h"
#include "score/cursors.h"
#include "score/score_session_core.h"

PageCurveCounts RecognizeSlursAndHairpins(PageContext& ctx, ScoreSessionCore& context, PageTurnTies* turn)
{
  PageCurveCounts counts;
  ScoreBuffer* score = context.m_pScore;
  FoundBoxTable hairpins;
  // The hairpins each stave's band shows, the stave's note columns and its
  // place: a hairpin between two staves goes to one once both are read.
  const size_t staveCount = size_t(std::max(0, ctx.staveTable.count));
  std::vector<std::vector<FoundHairpin>> staveHairpins(staveCount);
  std::vector<std::vector<int>> noteXs(staveCount);
  std::vector<std::pair<int, int>> places(staveCount, {-1, -1});  // system, staff; -1 unread
  std::vector<StaveOctaveLines> octaves;
  std::vector<Rect16> hairpinBoxes;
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
  // A slur's trace jumps a white gap of up to a recognition unit.
  CurveParams params;
  params.gapColumns = ctx.U();
  for (int sys = 0; !counts.cancelled && SeekSystem(score, 0, sys) == kLevelSystem; ++sys) {
    const int staves = GetStaffCount(score, 0);
    for (int t = 0; t < staves && stave < ctx.staveTable.count && !counts.cancelled; ++t, ++stave) {
      // A cancel is asked for once a staff is finished: its curves are in,
      // and the pass stops before the next.
      const auto finished = [&] {
        counts.cancelled =
            !ReportStaffProgress(stave + 1, ctx.staveTable.count, kMeasuresProgressTo, kCurvesProgressTo);
      };
      if (SeekStaff(score, 0, t) != kLevelStaff) {
        finished();
        continue;
      }
      const StaveGeometry geo(ctx.staveTable.records[size_t(stave)]);
      // Curves, hairpins and octave lines read the pixels alone.
      LoadStaveBand(ctx, stave, band, BandTables::kPixelsOnly);
      staveHairpins[size_t(stave)] = FindStaveHairpins(band, geo);
      for (const ScoreChordColumn& c : ReadStaffChords(score))
        if (!c.heads.empty())
          noteXs[size_t(stave)].push_back((c.box.left + c.box.right) / 2);
      places[size_t(stave)] = {sys, t};
      octaves.push_back(FindStaveOctaveLines(band, geo, sys, t));
      if (const auto open = turned.find(t); sys == 0 && open != turned.end())
        JoinBrokenTies(context, band, geo, open->second, -1, nullptr, params);
      // The hairpins found so far: a band reaches into its neighbours' zones.
      for (const FoundHairpin& h : staveHairpins[size_t(stave)])
        hairpinBoxes.push_back(h.box);
      if (const auto open = broken.find(t); open != broken.end()) {
        std::vector<ArcTrace> tieHalves, slurHalves;
        counts.ties += JoinBrokenTies(context, band, geo, open->second.ties, sys - 1, &tieHalves, params);
        counts.slurs +=
            JoinBrokenSlurs(context, band, geo, open->second.slurs, tieHalves, sys - 1, &slurHalves, params,
                            hairpinBoxes);
        // A tie whose second half is not here (no head of its step opens
        // the staff) stays a tie that runs off its staff's end, unless its
        // arc went into a slur.
        std::erase_if(open->second.ties, [&](const BrokenTieStart& start) {
          auto same = [&](const ArcTrace& a) { return SameArc(a, start.arc, geo.space / 2); };
          return std::any_of(tieHalves.begin(), tieHalves.end(), same) ||
                 std::any_of(slurHalves.begin(), slurHalves.end(), same);
        });
      }
      const CurveCounts curves = RecognizeTiesAndSlurs(context, band, geo, &next[t], params, hairpinBoxes);
      counts.ties += curves.ties;
      counts.slurs += curves.slurs;
      finished();
    }
    // The system before's ties left without a second half (their staff's
    // not read here too) keep their first halves.
    if (!counts.cancelled && sys > 0 && SeekSystem(score, 0, sys - 1) == kLevelSystem)
      for (auto& [t, curves] : broken)
        if (!curves.ties.empty() && SeekStaff(score, 0, t) == kLevelStaff)
          counts.ties += WriteTieStartsAtStaffEnd(context, curves.ties);
    broken.swap(next);
    next.clear();
    lastSystem = sys;
  }
  for (size_t k = 0; k < staveCount; ++k)
    for (const FoundHairpin& h : staveHairpins[k]) {
      const size_t owner = size_t(HairpinStave(ctx.staveTable, int(k), h.box, noteXs, ctx.U()));
      // A staff left unread after a cancel takes none.
      if (places[owner].first < 0 || SeekSystem(score, 0, places[owner].first) != kLevelSystem ||
          SeekStaff(score, 0, places[owner].second) != kLevelStaff)
        continue;
      counts.hairpins += InsertHairpin(context, h, ctx.textCandidates, hairpins);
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
