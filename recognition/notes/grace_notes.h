// Grace notes: chords of small heads (about seven tenths of a note head)
// on short stems, slashed or plain, standing before a main chord. They are
// found among the chords of a measure by the width of their heads, taken
// out of the measure's timing and written as grace chords ("grcn") before
// their main chord through the grace note edit of the note tools.
//
// Reads the band of the stave and recognised chords (page pixels); writes
// grace chords into the staff open at row 0.
#pragma once

#include <cstdint>
#include <vector>

#include "recognition/notes/chord_recognition.h"

struct ScoreBuffer;

// The ink width of the chord's first head, measured along the rows of its
// middle from the stem outward (staff line rows left out); 0 when the chord
// has no head or no row shows ink.
int MeasureHeadWidth(const StaffBand& band, const StaveGeometry& geo, const RecognizedChord& chord);

// Whether a head of the measured width is a grace head beside note heads
// of the reference width (the measure's commonest): at most this share of
// it, and at least a share of a space (less is the rim of a hollow head).
constexpr double kGraceHeadShare = 0.8;
constexpr double kFilledHeadLeast = 0.55;
bool IsGraceHeadWidth(int width, int reference, const StaveGeometry& geo);

// A grace chord's stem is short: at most this many spaces, a little more
// for a flagged (unbeamed) one, whose stem is lengthened for its flag, and
// half a space more for each beam or flag past the first (a group of grace
// thirty-seconds stands on stems as long as a main eighth's). A beamed or
// flagged chord's stem is measured past the span of its heads.
constexpr double kGraceStemLongest = 2.9;
constexpr double kGraceFlagLonger = 0.4;
constexpr double kGraceStemPerBeam = 0.5;
bool IsGraceStemLength(const RecognizedChord& chord, const StaveGeometry& geo, bool flagged = false);

// Takes the grace chords (chords with grace heads on short stems leading,
// alone or in a group, to a main chord at most four spaces after them) out of a measure's chords (left to right) and
// their beam levels bytes (as LinkBeamedChords gives them); the grace
// chords with theirs in graceLevels, left to right. The reference width is
// the median of the measure's filled head widths, or their upper quartile
// where the median is a grace head beside it (graces outnumber the notes
// they lead to), or that of a note head on the staff (measured, about five
// sixths of headWidth) in a measure of fewer than three.
std::vector<RecognizedChord> TakeGraceChords(const StaffBand& band, const StaveGeometry& geo,
                                             std::vector<RecognizedChord>& chords, std::vector<uint8_t>& levels,
                                             std::vector<uint8_t>& graceLevels, const ChordParams& p = {});

// Chords of grace heads the chord recogniser, looking for note heads, left
// out: the strokes of columns [x0, x1) outside the chords' boxes read with
// the thresholds scaled to grace notes (seven tenths), kept when their heads
// are grace heads on short stems; merged into chords (left to right by
// stem). The chords added.
int AddSmallChords(const StaffBand& band, const StaveGeometry& geo, int x0, int x1,
                   const std::vector<std::pair<int, int>>& skip, std::vector<RecognizedChord>& chords,
                   const ChordParams& p = {});

// Writes each grace chord before the chord after it in the staff at row 0:
// its stem and its first (lowest) head through the grace note edit, with
// the head's accidental and the stem's box; further heads of a grace chord
// are not written. A grace chord with no chord after it is refused by the
// edit and left out. The grace chords written.
int InsertGraceChords(ScoreBuffer* score, const std::vector<RecognizedChord>& graces,
                      const std::vector<uint8_t>& graceLevels);
