// The symbol stage of page recognition: after a page's staves, systems and
// barlines are written into the score, it walks the page's staves in a fixed
// order and writes what it recognises into the staff records:
//   pass 1  the clef at the start of every stave;
//   pass 2  the key signature after it and the time signature after that,
//           stored system by system (a meter only where a quarter of the
//           staves show it);
//   pass 3  per measure of every stave: key and time changes after its
//           barline, clef changes, then the measure stage of
//           RecognizeMeasure (notes, filled by note recognition), which
//           gets the ruled grids around the staff as obstacles;
//           then the staff's chord records are tidied (RecFixVerticals).
// Installed into the page driver with ScopedRecognitionStageServices.
#pragma once

#include <array>
#include <vector>

#include "recognition/page/page_recognizer.h"
#include "recognition/symbols/measure_signs.h"
#include "recognition/symbols/search_zones.h"

// The boxes of the signs at the start of a stave (page pixels): slot 0 the
// clef (an empty box at the stave's left end when there is none), slots 1 to
// count the accidentals of its key, slot 7 the key end of its system (left
// and right -1 when no staff of the system has a key), slot 8 the time
// signature (left and right at the end of the key when there is none).
struct SignatureSlots {
  std::array<Rect16, 9> slot{};
};

// What pass 1 and pass 2 found at the start of one stave.
struct StaveSigns {
  int clef = 0;  // ClefKind, 0 none
  int key = 0;   // key code (count | kKeySharps or kKeyFlats), 0 none
  int time = 0;  // time code (numerator * 256 + denominator, 4 common, 2 cut), 0 none
  SignatureSlots boxes;
  // The ink of the clef changes read inside the stave (page pixels): their
  // records hold the typed clef's box.
  std::vector<Rect16> clefChanges;
  // Where the signs end: the largest right of slots 0, 7 and 8.
  int SignsEnd() const;
};

// Digit meters of staves first..end - 1 (one system) that differ only in the
// upper digit, printed the same size, are one meter with a digit misread (a
// staff of its own meter shows other digits, or another lower digit): every
// staff that read one takes the reading most of them give, the upper
// staff's on a tie. u: the recognition unit.
void UniteMisreadMeters(std::vector<StaveSigns>& signs, int first, int end, int u);

// A measure handed to the per-measure stages: the stave (page order), the
// measure (1 = before the first barline), and the region {signs end or the
// previous barline's right, top line - ..., the next barline, ...} in page
// pixels whose rows are those of the stave's time-signature slot.
// The page's progress (0 to 1000) across the measure pass, staff by staff,
// and across the curve pass after it.
inline constexpr int kMeasuresProgressFrom = 900, kMeasuresProgressTo = 970;
inline constexpr int kCurvesProgressTo = 1000;

struct MeasureRegion {
  int stave = 0;
  int measure = 0;
  Rect16 region{};
};

class PageSymbolStage : public RecognitionStageServices {
 public:
  bool HasSymbolStage() const override { return true; }
  // Row 0 on the page just written; 1, 0 when the user cancelled or memory
  // ran out (said in a box; what was written so far stays).
  int RecognizeSymbols(PageContext& ctx, ScoreBuffer* score) final;
  // The store's rests in empty measures and its key unification.
  void InsertEmptyRests(ScoreBuffer* score, int flag) override;
  void UnifyKeySignatures(ScoreBuffer* score, int manyStaves) override;

  // The stage of one measure region, called after its clef changes with
  // row 0 on the region's staff. Note recognition overrides it to find the
  // measure's chords and rests; this one recognises nothing. 1.
  virtual int RecognizeMeasure(PageContext& ctx, ScoreBuffer* score, const MeasureRegion& region);

  // The obstacles around the stave being recognised: ruled grids (chord
  // diagrams) above and below it, stretched over its margins, sorted by
  // left. Their ink is no symbol of the staff.
  const Rect16List& Obstacles() const { return m_area.gridBoxes; }

  // The signs of every stave of the last page.
  const std::vector<StaveSigns>& Signs() const { return m_signs; }
  // The staves of the page's first system.
  int FirstSystemStaves() const { return m_systemStaves.empty() ? 0 : m_systemStaves.front(); }

  // The stages of one page (RecognizeSymbols without the memory guard);
  // they may throw std::bad_alloc.
  virtual int RecognizePage(PageContext& ctx, ScoreBuffer* score);

  // A key or time change found after a barline inside a stave.
  struct SignChange {
    int stave = 0;
    int x = 0;     // where the signs start
    int key = 0;   // new key code, -n for n accidentals cancelled, 0 none
    int time = 0;  // time code, 0 none
  };
  // The changes of the last page, in stave order.
  const std::vector<SignChange>& Changes() const { return m_changes; }

 private:
  // Adds the opening keys of the page's systems to those of the job.
  void NoteOpeningKeys();
  // Whether the staves of the job's systems open with differing keys, the
  // same on every system.
  bool StavesKeepOwnKeys() const;
  void RecognizeClefs(PageContext& ctx, ScoreBuffer* score);
  void RecognizeKeysAndTimes(PageContext& ctx, ScoreBuffer* score);
  // For staff index of a system (firsts: each system's first staff) whose
  // clef was not read: the clef its key signature is read after, where that
  // clef stands (box) and whether the clef is a guess from a neighbouring
  // staff; kClefNone when there is none.
  int KeyClefOfUnreadClef(const PageContext& ctx, const std::vector<size_t>& firsts, size_t system,
                          size_t index, Rect16& box, bool& guessed) const;
  void StoreKeySignatures(PageContext& ctx, ScoreBuffer* score);
  void StoreTimeSignatures(PageContext& ctx, ScoreBuffer* score);
  // False when the user cancelled (checked after each staff).
  bool RecognizeMeasures(PageContext& ctx, ScoreBuffer* score);
  // The key and time changes after the barlines of one stave.
  struct MeasureStart {
    int bar = 0;  // barline index
    MeasureStartSigns signs;
    int keyBefore = 0;  // the key in force before it
  };
  // Recognises the changes of every stave; a time change is kept where a
  // quarter of its system's staves show one.
  void RecognizeMeasureStarts(PageContext& ctx);
  // Writes a change into the staff open at row 0; the column where the
  // measure's content begins.
  int StoreMeasureStart(ScoreBuffer* score, int stave, const MeasureStart& start);

  std::vector<StaveSigns> m_signs;
  std::vector<SignChange> m_changes;
  std::vector<std::vector<MeasureStart>> m_starts;  // per stave
  std::vector<int> m_systemStaves;  // staves per system
  // Per system: its meters are those of the staves that print one (a
  // staff joining the system), the others keep theirs.
  std::vector<bool> m_ownMeters;
  struct OpeningKeys {
    std::vector<int> keys;  // of the first system's staves
    int systems = 0;        // systems seen in the job
    bool same = true;       // every system opened with those keys
  } m_openingKeys;
  std::vector<int16_t> m_work;
  RecognitionWorkArea m_area;
  // The message shown when memory runs out: the measure-start pass has
  // its own.
  uint32_t m_memoryMessage = 0;
};
