// The symbol stage with notes: in every measure region the page symbol
// stage hands on, the chords on stems and the stemless heads are recognised
// and written into the staff; once the page is done every measure that got
// chords is solved.
#pragma once

#include "recognition/notes/chord_recognition.h"
#include "recognition/notes/curve_pass.h"
#include "recognition/notes/tuplets.h"
#include "recognition/symbols/page_symbols.h"

class NoteRecognitionStage : public PageSymbolStage {
 public:
  int RecognizePage(PageContext& ctx, ScoreBuffer* score) override;
  int RecognizeMeasure(PageContext& ctx, ScoreBuffer* score, const MeasureRegion& region) override;
  void PageDropped() override { m_pageTurn = {}; }

  ChordParams params;
  int chordsInserted = 0;  // over the run
  int tiesInserted = 0, slursInserted = 0, hairpinsInserted = 0;
  int restsInserted = 0;   // over the run
  int tupletsInserted = 0;  // over the run
  int gracesInserted = 0;   // over the run

 private:
  // Puts meter n/d in force on the staff. A compound meter beams its beats
  // in threes: tuplets taken from a group's values there are runs of four
  // or five of the beat's thirds.
  void SetMeter(int staffIndex, int n, int d);
  // A new system of the given staves begins.
  void StartSystem(int staves);

  // The chord parameters of the page: params with the head width the
  // page's first stave with enough stems shows.
  void MeasurePageHeads(PageContext& ctx, int k);
  // Narrows the page's whole-head width where a narrower ring than the
  // usual one holds most of the first two staves' whole heads.
  void MeasurePageWholeHeads(PageContext& ctx, ScoreBuffer* score, int k);

  // The tuplets of a measure's chords and rests, or of one voice's (the
  // other voice's symbols in otherInk): those printed, then, in a run that
  // printed some before (or where crossing: groups run to beams by the
  // other stave), those left unmarked that make the line fill the measure
  // (ticks, 192 a quarter; beat: a compound meter's). A line of two voices
  // (twoVoices) takes no unmarked ones; the line of one voice of two (0
  // upper, 1 lower) takes numbers on its stems' side only.
  std::vector<RecognizedTuplet> TupletsOfLine(const LineFreeInk& ink, int x0, int x1,
                                              const std::vector<RecognizedChord>& chords,
                                              const std::vector<uint8_t>& beamLevels,
                                              const std::vector<RecognizedRest>& rests,
                                              const std::vector<std::pair<int, int>>& skip,
                                              const std::vector<Rect16>& otherInk, bool twoVoices,
                                              bool crossing, int beat, int measure, int voice = -1);

  StaffBand m_band;  // of stave m_bandStave, reused across its measures
  StaffBand m_reach;  // a measure's band run on past the next stave, for stems that leave m_band
  ChordParams m_pageParams;
  bool m_headsMeasured = false;
  int m_headAttempts = 0;  // staves measured on this page
  int m_wholeAttempts = 0;                       // staves whose whole heads were counted
  size_t m_usualWholes = 0, m_narrowWholes = 0;  // whole heads kept at each width
  int m_bandStave = -1;
  // The heads read on each stave of the page so far (page pixels): a note
  // of the stave above hanging on ledger lines into a stave's upper margin
  // is that stave's, not the lower's.
  std::vector<std::vector<Rect16>> m_staveHeads;
  uint16_t m_nextGroupId = 1;  // ids of the run's ties, slurs and hairpins
  PageTurnTies m_pageTurn;     // ties from the last page, to its next
  // The length of a measure of the meter in force per staff index of a
  // system, in ticks (192 a quarter), for finding tuplets left unmarked; 0
  // while none was read.
  std::vector<int> m_meters;
  // Per staff index: the beat of the compound meter in force (a dotted
  // value, in ticks), 0 for a simple one.
  std::vector<int> m_compoundBeats;
  int m_systemStaves = 0;  // staves of the system the last measure was in
  int m_markedTuplets = 0;  // tuplets found by their printed numbers so far

  // A group beamed across two staves prints its tuplet number once: the
  // page's tuplets over such groups are given to the other staff's share
  // of the group once all staves are read.
  struct StaffColumn {
    int system, staff, x;
  };
  struct SharedTuplet {
    int system, staff;  // the staff that receives it
    int left, right;    // the members' middles, page x
    int members, space, actual, normal;
    bool below;
    std::vector<int> places;  // middles of the places kept for its notes
  };
  std::vector<StaffColumn> m_members;      // chords and rests of the page's measures
  std::vector<StaffColumn> m_tupletEdges;  // both ends of each tuplet written
  std::vector<SharedTuplet> m_sharedTuplets;
  // The shared tuplets into the staves that hold the rest of their group.
  void GiveSharedTuplets(ScoreBuffer* score);
};

// The chords of one stave of the page (index k): columns from opening to the
// stave's right end, barlines and the columns of the signs already in the
// staff (signs) left out; skipTime: a time signature right after the opening
// is not yet in the score and is stepped over.
// A block of ink in both halves of the staff right after the opening signs,
// reaching into its top and bottom spaces: a time signature no earlier stage
// read. The x after it, or x.
int SkipUnreadTimeSignature(const StaffBand& band, const StaveGeometry& geo, int x);

// The band of stave k the chord recognisers read: 20 spaces above and below
// its lines, short of a quarter of the gap to a neighbouring stave.
void LoadStaveBand(PageContext& ctx, int k, StaffBand& band, BandTables tables = BandTables::kWithCounts);

// The chords of columns [x0, x1) of a band, stemless heads included, left to
// right; skipTime steps over an unread time signature at x0.
std::vector<RecognizedChord> RecognizeChordsBetween(const StaffBand& band, const StaveGeometry& geo, int x0, int x1,
                                                    bool skipTime, const std::vector<std::pair<int, int>>& skip,
                                                    const ChordParams& p);

std::vector<RecognizedChord> RecognizeStaveChords(PageContext& ctx, int k, int opening, bool skipTime,
                                                  const ChordParams& p = {},
                                                  const std::vector<std::pair<int, int>>& signs = {});
