// The PLAYBACK CONSOLE: the mixing desk of one MIDI document (a score's
// mirror or a MIDI file). Its upper area holds the transport buttons, the
// song position, the general volume of one or all output ports, the
// general transposition and the tempo; below it the strip panel has one
// strip per used channel entry of every track. There is at most one
// console; MidiShowConsole makes and destroys it, and the document's
// notifications reach it through the console sink that PlaybackConsoles
// installs.
#pragma once

#include <QDialog>
#include <functional>

#include "midi/console_control.h"
#include "platform/core/scoped_service.h"

class CBitmapPushButton;
class CConsoleComboBox;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollBar;
class CMidDoc;
class CTrackStripPanel;
class CMiniConsoleBar;

class CPlaybackConsoleDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CPlaybackConsoleDlg(CMidDoc& doc, QWidget* parent = nullptr);
  ~CPlaybackConsoleDlg() override;

  CMidDoc& Document() const { return m_doc; }
  /// Reloads every control from the document.
  int LoadFromDocument();
  /// Console notifications: 12 transport, 14 track set, 15/16 add or remove
  /// the strip of track << 16 | entry, 17 position or tempo, 24 track deleted.
  void OnDocNotify(int code, int value);
  /// Shows the tempo of the document's time base and tempo values.
  int UpdateTempoDisplay();
  void UpdatePositionDisplay();
  int UpdateVolumeDisplay();
  /// The port chosen in the port list; 255 (every port) when none is.
  int SelectedPort() const;
  /// The tempo shown (beats per minute, with the display factor).
  double ShownTempo() const;
  /// Sets the tempo from the slider's units (live: while the thumb is
  /// dragged, only what plays).
  void SetTempo(double shown, bool live = false);
  void SetGeneralVolume(int volume);
  /// The output devices were chosen again: the port list lists them; non-zero
  /// when at least one port is listed.
  int OnMidiDevicesChanged();
  /// L or R clicked (only: double-clicked, that side alone).
  void ToggleLeftRight(QCheckBox* box, bool only);
  QCheckBox* leftBox() const { return m_left; }
  QCheckBox* rightBox() const { return m_right; }
  void BuildStripPanel();
  /// The smallest height the user can size the console to: down to the
  /// strip headers.
  int MinimumHeight() const;

  CTrackStripPanel* panel() const { return m_panel; }
  QScrollBar* tempoBar() const { return m_tempoBar; }
  QScrollBar* volumeBar() const { return m_volumeBar; }
  QScrollBar* positionBar() const { return m_positionBar; }
  QComboBox* transposeList() const { return m_transposeList; }
  CConsoleComboBox* portList() const { return m_portList; }
  QLabel* tempoText() const { return m_tempoText; }
  QLabel* positionText() const { return m_positionText; }
  CBitmapPushButton* playButton() const { return m_play; }
  CBitmapPushButton* stopButton() const { return m_stop; }
  CBitmapPushButton* rewindButton() const { return m_rewind; }
  QPushButton* defaultButton() const { return m_default; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnDefault();
  /// Opens INSTRUMENT SETTINGS for every port and bank.
  void OnInstrumentSettings();
  void OnTempoScroll(int action);
  void OnPositionScroll(int action);
  /// The tick a number of bars (negative: back) from a tick, by the length
  /// of the bar there.
  int32_t StepByBars(int32_t from, int bars);
  /// The position slider's range: the play range, else the whole song.
  void SetPositionRange();
  void LoadTempo(int32_t tick);
  void ShowTempo();
  int32_t CurrentTick() const;
  void SetPositionText(int32_t tick);
  /// The tempo display factor: 2 for a score in 2/2.
  int TempoFactor() const;
  void UpdateTransport();
  /// Places the strip panel in the client area below the headers.
  void FitPanel();
  /// The console loses the height of strips taken away, down to its
  /// minimum height.
  void ShrinkBy(int height);
  /// The top or bottom edge under a point, or none (0).
  Qt::Edges ResizeEdgeAt(QPoint point) const;

  CMidDoc& m_doc;
  CTrackStripPanel* m_panel = nullptr;
  CBitmapPushButton* m_rewind = nullptr;
  CBitmapPushButton* m_stop = nullptr;
  CBitmapPushButton* m_play = nullptr;
  QPushButton* m_close = nullptr;
  QPushButton* m_default = nullptr;
  QScrollBar* m_volumeBar = nullptr;
  QLabel* m_volumeText = nullptr;
  CConsoleComboBox* m_portList = nullptr;
  QCheckBox* m_left = nullptr;
  QCheckBox* m_right = nullptr;
  QComboBox* m_transposeList = nullptr;
  QScrollBar* m_tempoBar = nullptr;
  QLabel* m_tempoText = nullptr;
  QLabel* m_positionText = nullptr;
  QScrollBar* m_positionBar = nullptr;
  QWidget* m_headers = nullptr;
  int m_positionShift = 0;  // ticks >> shift fit the slider's 0..32767
  bool m_tracking = false;
  bool m_loading = false;
  int8_t m_transposition = 0;
  uint8_t m_generalVolume = 100;
  double m_tempo = 120;  // beats per minute, before the display factor
  uint8_t m_denomPower = 2;
  int32_t m_initialTempo = 120;
  uint8_t m_initialDenomPower = 2;  // the meter m_initialTempo counts beats of
  QPoint m_dragStart;
  // A drag on the top or bottom edge sizes the console; its width stays.
  Qt::Edges m_resizing;
  QRect m_resizeStart;
};

/// The console, null when there is none.
CPlaybackConsoleDlg* PlaybackConsole();
/// Shows (making it for doc) or destroys the console; the mini console
/// follows mini.
void MidiShowConsole(CMidDoc& doc, bool show);

// Transport of the console and the mini console on a document.
void ConsolePlay(CMidDoc& doc);
void ConsoleRewind(CMidDoc& doc);
void ConsoleStop(CMidDoc& doc);

/// The program's consoles: the document's console requests and
/// notifications reach the console, its strips and the mini console bar.
class PlaybackConsoles : public MidiConsoleSink {
 public:
  PlaybackConsoles();
  ~PlaybackConsoles() override;
  PlaybackConsoles(const PlaybackConsoles&) = delete;
  PlaybackConsoles& operator=(const PlaybackConsoles&) = delete;

  void Show(CMidDoc& doc, bool console, bool mini) override;
  void Update(CMidDoc& doc, int code, int value) override;
  void NotifyStrips(CMidDoc& doc, uint16_t key, int first, int last) override;
  void NotifyChannelStrips(CMidDoc& doc, int code, int track, int entry) override;
  void Forget(CMidDoc& doc) override;
  void RefreshPosition(CMidDoc& doc) override;
  void RefreshTempo(CMidDoc& doc) override;
  void DevicesChanged(CMidDoc& doc) override;

  /// The main window's mini console bar (not owned; null: none).
  static void SetMiniConsole(CMiniConsoleBar* bar);
  /// Where the console opens (the main window), null for the screen.
  static void SetConsoleParent(QWidget* parent);

 private:
  MidiConsoleSink* m_previous;
};
