// The main window: an MDI frame with the Main, VAV, Text and Controllers,
// Image and Navigator tool bars, the mini console and the status bar. It
// keeps one bar layout per kind of document (0 none, 1 score, 2 MIDI, 3
// image) and switches between them as windows of other kinds become
// active, toggles bars from the View menu, and takes the timing library's
// messages (0x506 to 0x510) for the MIDI side.
#pragma once

#include <QByteArray>
#include <array>

#include "platform/qt/mdi_frame.h"

class QToolBar;

/// Where the frame sends the timing library's messages; the MIDI side
/// installs one. Without one the messages are dropped.
class TimingMessageSink {
 public:
  virtual ~TimingMessageSink() = default;
  virtual intptr_t OnTimingMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

class CMainFrame : public kv::MdiFrame {
  Q_OBJECT
 public:
  // Control-bar ids.
  static constexpr int kNavigatorBar = 16395;
  static constexpr int kMainBar = 128;
  static constexpr int kVavBar = 134;
  static constexpr int kTextBar = 131;
  static constexpr int kImageBar = 133;
  static constexpr int kMiniConsoleBar = 1170;
  static constexpr int kNotesPalette = 16387;
  static constexpr int kRestsPalette = 16388;
  static constexpr int kClefsPalette = 16384;
  static constexpr int kKeysPalette = 16385;
  static constexpr int kTimesPalette = 16386;
  static constexpr int kBarlinesPalette = 16389;
  static constexpr int kArticulationsPalette = 16390;
  static constexpr int kDynamicsPalette = 16391;
  static constexpr int kTextPalette = 16392;
  static constexpr int kLinesPalette = 16393;
  static constexpr int kGuitarChordsPalette = 16394;
  static constexpr int kStatusBar = 59393;
  // Indicator panes.
  static constexpr int kPagePane = 22;
  static constexpr int kPositionPane = 17;
  static constexpr int kSizePane = 18;
  static constexpr int kZoomPane = 16;

  CMainFrame();
  ~CMainFrame() override;

  /// Builds the bars and restores the window and the per-kind layouts;
  /// false when a bar cannot be built.
  bool Create(bool firstRun);

  /// Switches the bars to kind 0..3 (recording the current kind's layout).
  void SwitchBarsToKind(int kind);
  int CurrentKind() const { return m_currentKind; }
  /// Whether a layout of kind k has been recorded.
  bool HasLayout(int kind) const { return kind >= 0 && kind < 4 && m_layouts[size_t(kind)].saved; }

  QToolBar* Bar(int id) const;

  /// Shows or hides every palette but the reserved last one.
  void ShowAllPalettes(bool show);
  /// The palettes go back to their first places when the score bars next
  /// show (at once when they show now): a recognised score opens with the
  /// palettes where a fresh installation puts them.
  void ResetPalettesForNewScore();
  /// Whether the palettes keep their stored visibility at start-up; kept in
  /// the settings.
  bool OpenPalettesAtStartup() const { return m_openPalettesAtStartup; }

  /// The View > Palettes menu at a palette's right-click; with Recycle on,
  /// the palette clicked is the one the next palette shown replaces.
  void ShowPaletteMenu(int paletteId, const QPoint& globalPos);
  /// Whether Recycle is on in the view settings.
  static bool RecyclePalettes();

  /// A click on an indicator pane: Go To with the page or the measure
  /// preselected, Page Setup (Image Information when nothing sets up
  /// pages), or the zoom choices.
  void OnStatusPaneClicked(int id, const QPoint& globalPos);

  /// The MIDI side's handler of the timing messages (not owned; null
  /// removes it).
  void SetTimingMessageSink(TimingMessageSink* sink) { m_timingSink = sink; }
  intptr_t OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void OnActiveChildChanged(kv::MdiChild* child) override;
  uint32_t MenuResourceFor(kv::MdiChild* child) const override;

 private:
  // The mini console's tempo slider on its bar, following the active score
  // window's mirror; the playback console opens over this window
  // (main_frame_console.cpp).
  void AttachMiniConsole(QToolBar* bar);
  // The mini console's buttons show the transport of the window just made
  // active.
  void FollowActiveDocumentOnMiniConsole();
  struct KindLayout {
    bool saved = false;
    QByteArray state;
  };

  void RegisterCommands();
  // Playback > Step Time Keyboard (main_frame_keypad.cpp).
  void RegisterKeypadCommand();
  void ToggleBar(int id);
  void RecordCurrentLayout();
  void BuildDefaultLayout(int kind);
  void LoadDocBarStates();
  void SaveDocBarStates();
  void WorkspaceReset();
  // main_frame_palettes.cpp
  void InstallPaletteMenus();
  /// The visible palette that a palette being shown replaces: the one
  /// right-clicked last, else the highest visible one; none while Shift
  /// and Ctrl are held (with a beep).
  QToolBar* PaletteToRecycle(int shownId);
  /// Palettes > Reset: no palette to recycle, and with a score window the
  /// palettes back at their first places.
  void ResetPalettes();
  /// Shows the first palette holding the tool's button when none that
  /// holds it is shown (with a score window only).
  void ShowPaletteOfTool(int tool);
  void ResetToolsAndPalettes();

  int m_currentKind = -1;
  bool m_openPalettesAtStartup = true;
  // Set at start-up without Open at Startup: the first score layout
  // restored hides its palettes.
  bool m_hidePalettesOnFirstScore = false;
  bool m_resetPalettesOnScore = false;
  std::array<KindLayout, 4> m_layouts;
  TimingMessageSink* m_timingSink = nullptr;
  int m_recycleBar = 0;         // the palette id the next palette shown replaces; 0 none
  int m_paletteMenuDepth = 0;   // palette context menus open
};
