// Services of later subsystems that the editor object and its engine context
// reach through seams: the graphical controllers (tempo buffer and graph
// panes), the view and application settings, the palette mode word, the undo
// log and the label indent of page painting.
//
// The owner of each installs the real one (EditorServicesScope); until then
// the defaults answer as a program without that subsystem would: no tempo
// buffer, no graph panes, the settings' defaults, no undo recording.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>

#include "platform/core/painter.h"
#include "platform/core/scoped_service.h"

class CScoreSession;
class ScoreHeaderBuffer;
struct ScoreBuffer;

/// The working copy of a score's tempo list (graphical controllers).
class ITempoBuffer {
 public:
  virtual ~ITempoBuffer() = default;
  virtual int EntryCount() const = 0;
  virtual void ClearEntries() = 0;
  /// Attaches the buffer to a score; with reload the entries are read again
  /// from the score's tempo list.
  virtual void AttachToScore(ScoreBuffer* score, bool reload) = 0;
  /// Smooths the values by a factor (0 to 1); non-zero when they changed.
  virtual int Smooth(double factor) = 0;
  virtual void StoreToScore() = 0;
  virtual void SetEnabled(int flag) = 0;
  /// A readable listing of the entries (diagnostics).
  virtual std::string Dump() const = 0;
};

/// A pane of the graph pane manager (opaque to the editor).
struct GraphPane;

/// The graph pane manager of a score (velocity and tempo graphs).
class IGraphPaneManager {
 public:
  virtual ~IGraphPaneManager() = default;
  virtual void SetOwner(CScoreSession* owner) = 0;
  /// Pane layout (0 none, 1 background, 2 beside, 3 below) and content filter.
  virtual void SetFilter(int layout, int content) = 0;
  virtual void SetHost(void* host, void* owner) = 0;
  virtual void SetShowActiveStaff(bool show) = 0;
  virtual void HideAll() = 0;
  virtual void LayoutBeside(int cx, int cy) = 0;
  virtual void LayoutBelow(int cx, int cy) = 0;
  virtual void Scroll(int x, int y) = 0;
  virtual void Refresh() = 0;
  virtual void Reset() = 0;
  virtual void SetValueRange(uint32_t low, uint32_t high) = 0;
  virtual void SetPaneColours(int pane, uint32_t first, uint32_t second) = 0;
  virtual void Update(int a, int p, int b) = 0;
  virtual void Apply(int value) = 0;
  /// The pane that shows the staff with this row-packed address, or null.
  virtual GraphPane* FindPane(uint32_t rowPackedAddress) = 0;
};

/// The parts of the view settings that the graph panes read.
struct GraphPaneSettings {
  uint8_t displayMode = 0;  // low 4 bits layout, high 4 bits content filter
  uint8_t spacing = 0;      // two 4-bit staff spacings (filter 0x10 low, 0x20 high)
  bool showActiveStaff = false;
  // Colours (0x00BBGGRR) at view settings bytes 24, 32, 40, 44, 48, 52.
  uint32_t colour24 = 0;
  uint32_t colour32 = 0;
  uint32_t colour40 = 0;
  uint32_t colour44 = 0;
  uint32_t colour48 = 0;
  uint32_t colour52 = 0;

  int Layout() const { return displayMode & 0x0F; }
  int Content() const { return displayMode & 0xF0; }
};

/// The undo log's steps that edit checkpoints record.
class IUndoLog {
 public:
  virtual ~IUndoLog() = default;
  virtual void PushStaffDataUndoStep(CScoreSession& session) = 0;
  virtual void PushCursorSetStep(CScoreSession& session) = 0;
  /// Staff snapshots of a scope: 128 the current system, 256 the current and
  /// the next system, 512 the current staff.
  virtual void PushScopeSnapshots(CScoreSession& session, int scope) = 0;
  virtual void PushCurrentStaffSnapshot(CScoreSession& session) = 0;
  virtual void DropPendingStep(CScoreSession& session) = 0;
  /// The first undo state of the context's score, just read or built; 1
  /// when taken.
  virtual int MakeInitialSnapshot(CScoreSession& session) = 0;
};

class EditorServices {
 public:
  virtual ~EditorServices() = default;

  /// A new tempo buffer for a context object, or null (none is kept).
  virtual std::unique_ptr<ITempoBuffer> CreateTempoBuffer(CScoreSession&) { return nullptr; }
  /// The graph pane manager of a context object, or null (no panes).
  virtual std::unique_ptr<IGraphPaneManager> CreateGraphPaneManager(CScoreSession&) { return nullptr; }
  virtual GraphPaneSettings ViewGraphSettings() { return {}; }
  /// The palette mode word (bit 15: Edit Shape mode).
  virtual uint32_t PaletteModeWord() { return 0; }
  /// Bit 14 of the application settings' first word: show the notice that
  /// a background tempo graph may be stale.
  virtual bool TempoGraphNoticeEnabled() { return false; }
  /// Shows that notice with its "Do not display" box; true when ticked.
  virtual bool ShowTempoGraphNotice(std::string_view /*text*/, std::string_view /*checkText*/)
  {
    return false;
  }
  virtual void DisableTempoGraphNotice() {}
  /// Bit 5 of the application settings' first word: warn where a drum clef
  /// may not go.
  virtual bool DrumClefNoticeEnabled() { return true; }
  /// Shows that warning with its "Do not display" box; true when ticked.
  virtual bool ShowDrumClefNotice(std::string_view text, std::string_view checkText);
  virtual void DisableDrumClefNotice() {}
  /// The numerator and denominator last entered in the time signature
  /// parameter dialog.
  virtual std::pair<int, int> LastTimeSignatureValues() { return {4, 4}; }
  /// The custom rhythmic group: how many notes in the time of how many.
  virtual std::pair<int, int> CustomRhythmicGroup() { return {3, 2}; }
  /// The Repeats dialog: the repeat count (1 to 10) chosen for an ending,
  /// starting from initial; nothing when cancelled. Without a dialog the
  /// ending is not placed.
  virtual std::optional<int> AskRepeatCount(int /*initial*/) { return std::nullopt; }
  /// The Guitar Chord dialog on a 72-byte "guch" record with the chord
  /// symbols' display flags and scale: true on OK, the record's chord and
  /// the two values then replaced. Without a dialog nothing is inserted.
  virtual bool EditGuitarChord(uint8_t* /*guch*/, int& /*displayFlags*/, int& /*scale*/) { return false; }
  /// The same dialog opened straight into its diagram editor for a chord
  /// no library diagram matches (it then joins the library); it closes with
  /// the editor. True on OK, as above.
  virtual bool ChangeGuitarChordDiagram(uint8_t* /*guch*/, int& /*displayFlags*/, int& /*scale*/) { return false; }
  /// The Tempo dialog on a metronome mark: its beat-unit code and beats a
  /// minute in that unit, replaced on OK; false when cancelled. Without a
  /// dialog the mark keeps the values it was given.
  virtual bool EditTempoMark(int& /*beatCode*/, int& /*bpm*/) { return true; }
  /// The score-wide display of chord symbols: flags and scale.
  virtual std::pair<int, int> GuitarChordDisplay() { return {3, 90}; }
  virtual void SetGuitarChordDisplay(int /*flags*/, int /*scale*/) {}
  /// A palette tool's flag byte: 0x20 selected, 0x40 enabled (a modifier
  /// tool is on when both are set).
  virtual uint8_t ToolFlags(int /*toolId*/) { return 0; }
  /// A tool's parameter: the multiple-measure rest's measure count.
  virtual int ToolParameter(int /*toolId*/) { return 1; }
  /// Replaces the palettes' edit modes (the bits under 0xBFF8) and shows
  /// the tool cursor of the new mode.
  virtual void SetEditMode(uint32_t /*mode*/) {}
  /// Makes a palette tool the current one.
  virtual void SelectTool(int /*toolId*/) {}
  /// Shows a diagnostic text in a message box.
  virtual void ShowDiagnostic(std::string_view /*text*/) {}
  /// The document option "Align Lyrics to the Left": new lyric lines start
  /// left of their chord.
  virtual bool AlignLyricsLeft() { return false; }
  /// The plain-text clipboard in the score's 8-bit code page: nothing when
  /// it holds no text. Without a program clipboard a text is kept here.
  virtual std::optional<std::string> ClipboardText() { return m_clipboardText; }
  virtual void SetClipboardText(std::string_view text) { m_clipboardText = std::string(text); }
  /// A painter that measures text the way the score view draws it (page
  /// units at zoom 1); null when there is no view to measure with.
  virtual std::unique_ptr<kv::Painter> CreateMeasuringPainter() { return nullptr; }
  /// The undo log: the score store's own (StoreUndoLog), or null while none
  /// records.
  virtual IUndoLog* UndoLog();
  /// The left indent the part labels of the row's system need (page
  /// painting); 0 without labels.
  virtual int ComputeLabelIndent(CScoreSession&, int /*row*/) { return 0; }

 private:
  std::optional<std::string> m_clipboardText;
};

EditorServices& CurrentEditorServices();
/// Installs services (not owned; nullptr restores the defaults); returns the
/// previous ones.
EditorServices* InstallEditorServices(EditorServices* services);
using ScopedEditorServices = kv::ScopedService<EditorServices, InstallEditorServices>;
