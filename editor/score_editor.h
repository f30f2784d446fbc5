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
#include <optional>

#include "editor/score_session.h"
#include "editor/score_text_edit.h"
#include "platform/core/painter.h"
#include "notation/page_painting.h"

struct SystemFitRequest;

// The note, rest and accidental tools and the palette modifiers they read.
inline constexpr int kNoteToolFirst = 16400;  // Note 2/1 .. Note 1/128
inline constexpr int kNoteToolLast = 16408;
inline constexpr int kClusterTool = 16409;
inline constexpr int kRightBeamTool = 16410;
inline constexpr int kMiddleBeamTool = 16411;
inline constexpr int kLeftBeamTool = 16412;
inline constexpr int kGraceNoteTool = 16413;
inline constexpr int kParenthesisTool = 16421;
inline constexpr int kRestToolFirst = 16422;  // Rest 2/1 .. Rest 1/128
inline constexpr int kMultiRestTool = 16431;
inline constexpr int kDotTool = 16432;
inline constexpr int kDoubleDotTool = 16433;

/// Adds the "Default" and "Lyric" styles a table lacks (a score read
/// without styles), so that text blocks and lyrics have their styles.
void EnsureDefaultTextStyles(CTextStyleTable& styles);

/// True while a note tool places a note or rest (InsertNoteOrRest): the
/// heads the store makes then are marked to be heard at once.
bool IsPlacingNoteWithTool();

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
  int EnableTempoBuffer(int flag);

  // Undo checkpoints around an edit; both do nothing during a drag.
  int BeginUndoStep(int scope);
  int EndUndoStep(int commit);

  /// Copies source into this editor's score part by part, laying the
  /// systems out one under another and starting a new page where one does
  /// not fit (page_fit.cpp); 1, or 0 when the user refused to enlarge a page.
  int FitSystemsToPages(ScoreBuffer* source, SystemFitRequest* request);

  // Addresses and lookups.
  uint32_t GetPackedAddress(int row);
  int FindStaffInPreviousSystem(uint32_t address, uint32_t* out, int byPart, int row);
  int ToDisplayIndex(int n);
  int GetStaffPartNumber(int row, int i);

  // Layout on the edit cursor's staff (row 0).
  int LayoutNoteGroup(int chordOffset, int mode);
  int LayoutBeamGroup(int stemOffset, int mode);

  // Clefs, key and time signatures (signature_tools.cpp). The tools take a
  // page point and act by the palettes' edit mode; each answers an
  // insertion result code (0 nothing, 1 one object, 2 the staff, 3 the
  // system, 4 the whole view) inside one undo step.
  int InsertClef(int toolId, int x, int y);
  int InsertKeySignature(int toolId, int x, int y);
  int InsertTimeSignature(int toolId, int x, int y);
  int RelayoutClef(int offset, int x, int row);
  int ComputeKeySignatureRect(int offset, int x, int row);
  int ComputeTimeSignatureRect(int offset, int x, int row);
  int RelayoutKeySignatureColumn(int offset);
  int RelayoutTimeSignatureColumn(int offset);
  /// 1 when a clef operation may go on; drum is 1 when a drum clef is
  /// placed, -1 when one is removed or replaced, else 0.
  int CheckDrumClef(int mode, int clefCode, kv::Point p, int& drum);
  bool IsBeforeLastOfTag(int row, int x, uint32_t tag);
  /// Hides (mode 1) or shows the record at offset of the row's staff.
  int SetObjectHidden(int row, int offset, int mode);
  // New blank scores: the template clefs and keys, the opening meter and the
  // barlines at the start and end of every system.
  int ApplyClefToStaves(int templateNumber);
  int ApplyTemplateToSystem(int templateNumber);
  int InsertDefaultTimeSignature();
  /// A new score's opening signatures on every system of the edit cursor's
  /// part: staff i takes clefs[i] (1 when 0) and, when key is not 0, a key
  /// signature of key sharps (flats when negative) after it. The number of
  /// clefs made.
  int ApplyStartSignatures(const uint8_t* clefs, int key);
  /// A time signature of numerator / denominator (0 / 4: common time) on
  /// the first system of the edit cursor's part; -1 when it cannot be made.
  int InsertStartTimeSignature(int numerator, int denominator);
  int RelayoutSystemBarlines();
  int ApplyBarlinesToStaves();

  // Barlines, endings and repeat marks (barline_tools.cpp).
  int InsertBarline(int toolId, int x, int y);
  int InsertEnding(int toolId, int x, int y);
  int InsertRepeatMark(int toolId, int x, int y);
  int RelayoutBarline(int offset);
  int RelayoutStaffBarlines();
  int RelayoutBarlinesInScope(int level);
  int SetEndingOnColumn(int key, int endingByte, int count);
  int SetBarlineKindForEnding(int key, int endingByte);
  int RenumberEndings();
  int RelayoutRepeatMark(int offset);
  /// (system index << 16) | barline offset of the barline on the page of
  /// row 0 whose ending label box holds the page point; 0 when none.
  int FindEndingMarkAtPoint(int x, int y);

  // Notes, rests, clusters and accidentals (note_tools.cpp), by the
  // palettes' edit mode and modifier tools; page points; an insertion
  // result code inside one undo step.
  int InsertNoteOrRest(int toolId, int x, int y);
  /// Gives the chord at the page point of the edit cursor's staff the voice
  /// (1..4) in one undo step; true when a chord took it.
  bool SetVoiceAtPoint(int x, int y, int voice);
  /// Gives every selected stem of the edit cursor's part voice 0..3, set
  /// explicitly, without solving the rhythm again (voice_tools.cpp); the
  /// number of stems changed, -1 for a bad voice or a staff without its
  /// closing record.
  int SetVoice(int voice);
  /// Lets the rhythm solver choose the voices of the selected stems again:
  /// each loses its explicit voice and every measure holding one is solved
  /// (voice_tools.cpp). The number of measures solved, -1 when a staff has
  /// no closing record.
  int DefaultVoices();
  /// r: the press (left, top) and the release (right, bottom).
  int InsertCluster(int toolId, const RECT& r);
  int InsertAccidental(int toolId, int x, int y);

  // Tempo words and dynamics (word_tools.cpp).
  int InsertTempoWord(int toolId, int x, int y);
  int InsertDynamicsMark(int toolId, int x, int y);
  int RelayoutTempoWord(int offset);
  int RelayoutDynamicsMark(int offset);

  // Articulations on stems, trills and hairpins (mark_tools.cpp). The
  // articulation tool takes a click (0 or 2); trills and hairpins a dragged
  // page rectangle (0, 1 inserted, 2 the staff).
  int InsertArticulation(int toolId, int x, int y);
  int InsertTrill(int toolId, const RECT& area);
  int InsertHairpin(int toolId, const RECT& area);
  /// packed: the start record's offset in the low 16 bits, its partner's in
  /// the high 16; both answer the start's offset. A hairpin keeps the
  /// rectangle it was given.
  int RelayoutTrill(int packed);
  int RelayoutHairpin(int packed);
  /// The accidental tool on a trill line at the page point: the trill pair's
  /// kind bytes take the accidental's trill code (none when deleting, or for
  /// double or bracketed accidentals); (partner offset << 16) | trill
  /// offset, -1 when no trill pair holds the point.
  int SetTrillAccidental(int mode, int accidental, POINT16 point);
  /// The accidental tool on a chord's ornament: the first ornament byte
  /// (turn, mordent, inverted mordent) of the chord's stem nearest the page
  /// point takes the accidental's bits; the stem's offset, -1 when no chord,
  /// no stem with heads or no ornament is there.
  int SetChordOrnamentAccidental(int mode, int accidental, int x, int y);

  // Guitar chord symbols and pedal lines (guitar_chord_tools.cpp). The chord
  // tool takes a click and opens the Guitar Chord dialog (0 or 3); the pedal
  // tool a dragged page rectangle (0, 2 the staff).
  int InsertGuitarChord(int toolId, int x, int y);
  /// Places the chord symbol at offset of the row's staff from x (a page x
  /// unless relative); the offset, -1 when negative.
  int RelayoutGuitarChord(int row, int offset, int x, bool relative);
  /// Tool 16534 a bracket with change notches, 16535 a wedge; clicking an
  /// existing bracket in Insert or Change mode adds a change there.
  int InsertPedalMark(int toolId, const RECT& area);

  // Tuplets, line marks, staff marks and tempo markings (line_mark_tools.cpp).
  int InsertTuplet(int toolId, const RECT& area);
  int InsertLineMark(int toolId, const RECT& area);
  int InsertStaffMark(int toolId, int x, int y);
  int InsertTempoMarking(int toolId, int x, int y);

  // Text blocks (text_tools.cpp). Page rectangles and points; the first
  // argument of the tools is not used. 3 when the view must repaint.
  int InsertTextBlock(int toolId, const RECT& rect);
  /// Measures the block at offset of the row's staff; offset, or -1 without
  /// a view to measure with.
  int RelayoutTextBlock(int row, int offset);
  int RelayoutAllTextBlocks();
  /// Ends the in-place edit of a text block or lyric and closes its undo
  /// step; 0 when nothing was being edited, else 1.
  int CommitTextEdit();
  /// Gives every selected text block the style; with testOnly, only tells
  /// whether there is one. True when a block was found.
  bool ApplyStyleToSelectedTexts(int style, bool testOnly);
  /// The style of the first selected text block; -1 when none is selected.
  int SelectedTextStyle();
  /// The page's dots per inch on the row (300 when unknown).
  int PageResolution(int row);
  /// The edited text as page painting draws it; nothing while no edit runs.
  std::optional<PagePaintSettings::EditedText> EditedTextMarks();

  // Lyrics (lyric_tools.cpp).
  int InsertLyric(int toolId, const RECT& rect);
  /// A key (isChar 0: a virtual key with modifiers) or a character typed
  /// while a syllable is edited; 1 when lyric entry took it.
  int TypeIntoLyric(int row, int key, int isChar, uint32_t modifiers = 0);
  int UpdateLyricEditArea(int row, int offset);
  int GetMaxLyricLines(int row);
  int NormalizeLyricLines(int row);

  /// Paints the page cursor row `row` is on with the view's settings; the
  /// edit cursor and the row are filled in here. 1, or 0 without a page.
  int PaintPage(int row, kv::Painter& dc, const CRatio& ratio, bool fillInactive, PagePaintSettings view);
  /// Paints a page given by part and page index for cursor row 0 (the edit
  /// cursor marks its staff and system); 0 without a score or such a page.
  int PaintPageAt(PageRef page, kv::Painter& dc, const CRatio& ratio, bool fillInactive, PagePaintSettings view);
  /// Paints the staff at the packed address (lines and objects) into a
  /// graph pane's rectangle at the ratio, behind the pane's curve; 0 when
  /// the address names no staff (the rectangle is filled all the same).
  int PaintStaffInGraphPane(kv::Painter& dc, const kv::Rect& rect, uint32_t address, const CRatio& ratio,
                            PagePaintSettings view);

  int32_t m_nSelCount = 0;
  int32_t m_nSecondWord = 1;
  int32_t m_nEditState = 0;  // 1 in Edit Shape mode, 2 and 3 during drags
  int32_t m_nDragOffset = kNoDrag;
  int32_t m_nDragPressOffset = kNoDrag;
  // The Edit Shape drag under way (shape_drag.cpp).
  struct ShapeDrag {
    int lastX = 0, lastY = 0;  // page point of the press or the last move
    Rect16 press{};            // the dragged record's rectangle at the press
    int handle = -1;           // the handle dragged, -1 the whole symbol
    int kind = -1;             // the tool id naming what is dragged
    uint32_t staff = 0;        // packed address of row 0's staff
    int tolerance = 3;         // three screen pixels in page units
    int tupletStyle = 4;       // the document's tuplet style: 2 flat brackets have no handles
  } m_shapeDrag;
  int32_t m_nModeBeforeText = 0;
  void* m_pView = nullptr;  // not owned: the score view, set by its first update
  std::array<uint8_t, kChordTemplateSize> m_ChordTemplate{};
  uint16_t m_wVavVersion = 0;
  int32_t m_nCurrentVoice = 1;  // 1..4: the voice a click in voice mode gives
  // Edits kept, undone or redone through this editor and its document; the
  // document compares it with its count at the last save.
  uint32_t m_editCount = 0;
  // The in-place text editor of text blocks and lyric syllables.
  CScoreTextEdit m_TextEdit;
};
