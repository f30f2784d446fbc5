// The editor object of one score document: its engine context object
// (CScoreEditor is a CScoreSession, so a pointer to the editor is a pointer
// to its context) and the editing state beside it.
//
// Member mapping: the in-place text editor, the play-note queue and the
// score view belong to later work; the editor keeps their place here only
// through m_pView (not owned). Destroying the editor ends its own state
// before the context object's, so nothing of an edit outlives the binding.
// Init and Teardown are the constructor and the destructor.
#pragma once

#include <array>
#include <cstdint>

#include "editor/score_session.h"
#include "notation/page_painting.h"

class CScoreEditor : public CScoreSession {
 public:
  static constexpr int kChordTemplateSize = 72;
  static constexpr int kNoDrag = -1;
  // Undo scopes.
  static constexpr int kScopeStaffData = 32;
  static constexpr int kScopeSystem = 128;
  static constexpr int kScopeTwoSystems = 256;
  static constexpr int kScopeStaffSnapshot = 512;

  /// A new or opened score's editor; score is null when a file is about to
  /// be read (the reader creates the first score).
  CScoreEditor(ScoreHeaderBuffer* engine, ScoreBuffer* score);

  // Tempo buffer.
  int SmoothTempo(double factor);
  int EnableTempoBuffer(int flag);

  // Undo checkpoints around an edit; both do nothing during a drag.
  int BeginUndoStep(int scope);
  int EndUndoStep(int commit);

  // Addresses and lookups.
  uint32_t GetPackedAddress(int row);
  int FindStaffInPreviousSystem(uint32_t address, uint32_t* out, int byPart, int row);
  int ToDisplayIndex(int n);
  int GetStaffPartNumber(int row, int i);

  // Layout on the edit cursor's staff (row 0).
  int LayoutNoteGroup(int chordOffset, int mode);
  int LayoutBeamGroup(int stemOffset, int mode);

  /// Paints the page cursor row `row` is on with the view's settings; the
  /// edit cursor and the row are filled in here. 1, or 0 without a page.
  int PaintPage(int row, kv::Painter& dc, const CRatio& ratio, bool fillInactive, PagePaintSettings view);

  int32_t m_nSelCount = 0;
  int32_t m_nSecondWord = 1;
  int32_t m_nEditState = 0;  // 1 in Edit Shape mode, 2 and 3 during drags
  int32_t m_nDragOffset = kNoDrag;
  int32_t m_nDragPressOffset = kNoDrag;
  int32_t m_nModeBeforeText = 0;
  void* m_pView = nullptr;  // not owned: the score view, set by its first update
  std::array<uint8_t, kChordTemplateSize> m_ChordTemplate{};
  uint16_t m_wVavVersion = 0;
};
