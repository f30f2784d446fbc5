// The editor services of the running program: every engine context keeps its
// tempo list, the drum-clef warning is a once-only message box, and an
// ending's repeat count comes from the Repeats dialog, a chord symbol from
// the Guitar Chord dialog, a metronome mark from the Tempo dialog; the
// palette state is
// the program's tool palette.
#pragma once

#include "editor/editor_object_services.h"
#include "midi_ui/tempo/tempo_registry.h"
#include "notation/point_edit_layout.h"

class AppEditorServices : public TempoListEditorServices {
 public:
  bool DrumClefNoticeEnabled() override;
  bool ShowDrumClefNotice(std::string_view text, std::string_view checkText) override;
  void DisableDrumClefNotice() override;
  std::optional<int> AskRepeatCount(int initial) override;
  bool EditGuitarChord(uint8_t* guch, int& displayFlags, int& scale) override;
  bool ChangeGuitarChordDiagram(uint8_t* guch, int& displayFlags, int& scale) override;
  bool EditTempoMark(int& beatCode, int& bpm) override;
  std::pair<int, int> GuitarChordDisplay() override;
  GraphPaneSettings ViewGraphSettings() override;
  void SetGuitarChordDisplay(int flags, int scale) override;
  uint32_t PaletteModeWord() override;
  uint8_t ToolFlags(int toolId) override;
  int ToolParameter(int toolId) override;
  std::pair<int, int> LastTimeSignatureValues() override;
  std::pair<int, int> CustomRhythmicGroup() override;
  void SelectTool(int toolId) override;
  int ComputeLabelIndent(CScoreSession& session, int row) override;
  bool AlignLyricsLeft() override;
  std::optional<std::string> ClipboardText() override;
  void SetClipboardText(std::string_view text) override;
  std::unique_ptr<kv::Painter> CreateMeasuringPainter() override;
  void SetEditMode(uint32_t mode) override;
  void ShowDiagnostic(std::string_view text) override;
  std::unique_ptr<IGraphPaneManager> CreateGraphPaneManager(CScoreSession& owner) override;
};

/// The store's point-edit callbacks with the program's settings: heads a
/// note tool places are heard at once while Playback > Sound tone when
/// inserting notes is on.
class AppPointEditCallbacks : public NotationPointEditCallbacks {
 public:
  bool DrawFlags() override;
  /// True while a score view handles a right-button press.
  bool IsRightButtonDown() override;
  bool IsLeftButtonDown() override;
  /// The score view says whether the press it handles is the right button's.
  static void SetRightButtonDown(bool down);
  static void SetLeftButtonDown(bool down);
};

/// The object model's services with what only the program knows: the open
/// document that shows a score, and the voice colours of the view settings.
class AppObjectServices : public EditorObjectServices {
 public:
  /// True when an open score document shows the context's score.
  bool HasEditor(ScoreSessionCore& context) override;
  /// The document's editor brings the lyric lines of the row's staff up to
  /// date (extenders reach every chord they span).
  void RefreshLyricsLine(ScoreSessionCore& context, int row) override;
  /// Voice 1's colour: the colour of a new "Lyric" text style.
  uint32_t FirstVoiceColour() override;
};
