// Staff correction passes: each walks every staff of the score once (part,
// page, system, staff, with the progress display) and repairs one kind of
// fault recognition leaves behind. The score document runs them after
// recognising page images, in this order: stem clean-up, stems inside
// signature zones, Join Voices (when the document settings ask for it),
// slurs moved off beams; the tie pass runs before a transposition.
//
// All passes work on cursor row 0 of the session's score and put the row back
// where it was. Reads and writes: "vrte" and "stem" rectangles, flags (bit 0
// selected) and stem voices; "send" rectangles; "slur"/"slu-" rectangles and
// points; chords removed inside clefs, keys and time signatures; the
// selection marks of staff, system and page records.
#pragma once

#include <cstdint>

#include "score/rect16.h"

class CScoreSession;

class CStaffPass {
 public:
  explicit CStaffPass(CScoreSession& editor) : m_editor(editor) {}
  virtual ~CStaffPass() = default;

  // Works on the staff open at row 0; 0 stops the whole run.
  virtual int Apply() = 0;
  // Every staff of the score; the last Apply result (1 when every staff was
  // processed).
  int Run();

 protected:
  CScoreSession& m_editor;
};

// Selects pairs of single-stem chords a little apart whose stems point
// different ways (two voices written one after the other), for Join
// Selected Stems to put into one column.
class CJoinVoicesPass : public CStaffPass {
 public:
  using CStaffPass::CStaffPass;
  int Apply() override;
  // factor 1..20 in units of a 32nd of the staff height; the previous factor.
  int SetOptions(int factor, int flags);
  int Pairs() const { return m_pairs; }

 private:
  int m_nFactor = 6;
  int m_nMode = 1;
  int m_pairs = 0;
};

// Lays out again chords whose chord or stem rectangle is empty, and moves a
// system-end record that stands inside the staff to its end.
class CStemCleanupPass : public CStaffPass {
 public:
  using CStaffPass::CStaffPass;
  int Apply() override;
};

// Removes stems inside the zones of clefs, key and time signatures (at most
// 32 a staff).
class CSignaturePass : public CStaffPass {
 public:
  using CStaffPass::CStaffPass;
  int Apply() override;
  static constexpr int kMaxZones = 16;

 private:
  int CollectZones();
  bool RemoveOneStem();
  Rect16 m_zones[kMaxZones]{};
  int m_nZones = 0;
};

// Makes 3:2 triplets of beam groups of three stems of one value and dots
// without a tuplet, the number on the stems' side; only in measures that run
// over their time signature and that the triplet does not leave short.
class CBeamTupletPass : public CStaffPass {
 public:
  using CStaffPass::CStaffPass;
  int Apply() override;
};

// Moves a slur that cuts through a beam above or below it, half a line
// space clear.
class CSlurPass : public CStaffPass {
 public:
  using CStaffPass::CStaffPass;
  int Apply() override;
};

// Lays out again each tie of a staff that ends there without beginning
// there (the second half of a tie across a system break), both halves, at
// most 8 a staff; an end whose start is on no staff of the system before
// is removed with its head's arriving tie flags. Reads and writes the
// "tieb"/"tie-" records' points and rectangles and the heads' tie flags.
class CTiePass : public CStaffPass {
 public:
  using CStaffPass::CStaffPass;
  int Apply() override;
  static constexpr int kRingSize = 32;
  static constexpr int kMaxRepairs = 8;

 private:
  // The ids of the ties begun and not yet ended on the staff, oldest first.
  uint16_t m_openIds[kRingSize]{};
  int m_nOpen = 0;
};

// Merges each pair of selected chords of a staff (the later one's stems go
// into the earlier chord, upper voice first, each stem with its voice) and
// solves their measures; the chords merged.
int JoinSelectedStems(CScoreSession& editor);

// The passes after recognition; optionBits is the document settings' option
// byte (kJoinVoicesOption: Join Voices with kRecognitionJoinFactor, 0x80:
// triplets of beam groups).
constexpr uint8_t kJoinVoicesOption = 0x04;
constexpr int kRecognitionJoinFactor = 6;
void RunRecognitionPasses(CScoreSession& editor, uint8_t optionBits);

// The Join Voices command after its dialog: the pass with the factor, then
// the selected pairs joined; the pairs joined.
int JoinVoices(CScoreSession& editor, int factor);
