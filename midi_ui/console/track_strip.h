// The playback console's strip panel: one strip per used channel entry of
// every track of a MIDI document, ordered by (track, entry). A strip shows
// the track number, the voice colour, the part name, channel, port, lock,
// instrument, mute, solo, volume, pan and transposition of its entry and
// applies every change at once through the console actions
// (midi/console_control.h). Strips are addressed by (strip, column), never
// by a numeric control id, so any number of tracks fits.
#pragma once

#include <QScrollArea>
#include <QWidget>
#include <vector>

#include "midi/console_control.h"

class CBitmapToggleButton;
class CColorLabel;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollBar;
class QStandardItemModel;
class QStringListModel;
class CMidDoc;
class CTrackStripPanel;

class CTrackStrip : public QWidget {
  Q_OBJECT
 public:
  // Columns.
  enum Column {
    kTrackNumber = 0,
    kVoiceLabel = 1,
    kNameStore = 2,
    kName = 3,
    kChannel = 4,
    kPort = 5,
    kLock = 6,
    kInstrument = 7,
    kMute = 8,
    kSolo = 9,
    kVolume = 10,
    kVolumeText = 11,
    kPan = 12,
    kPanText = 13,
    kTranspose = 14,
    kColumnCount = 15,
  };

  CTrackStrip(CTrackStripPanel& panel, CMidDoc& doc, int track, int entry);

  /// "Changing of voice color is available only when current color mode is Part/Color."
  static constexpr uint32_t kColourModeMessage = 126;

  int Track() const { return m_strip.track; }
  int Entry() const { return m_strip.entry; }
  uint16_t Key() const { return m_key; }
  /// Refreshes columns first to last from the document.
  void Update(int first, int last);
  /// A change of the document's channels: 9 and 10 the instrument names,
  /// 13 the devices (the key and the port list are read again), 26 the
  /// track's name.
  void OnChannelNotify(int code);
  /// The instrument list with the 128 drum names for a drum key, else the
  /// 128 instrument names.
  void FillInstrumentList();
  bool IsDrumKey(uint16_t key) const;
  void LockForRecording(bool on);

  QComboBox* channelList() const { return m_channel; }
  QComboBox* portList() const { return m_port; }
  QComboBox* instrumentList() const { return m_instrument; }
  QComboBox* transposeList() const { return m_transpose; }
  CBitmapToggleButton* muteButton() const { return m_mute; }
  CBitmapToggleButton* soloButton() const { return m_solo; }
  CBitmapToggleButton* lockButton() const { return m_lock; }
  QScrollBar* volumeBar() const { return m_volume; }
  QScrollBar* panBar() const { return m_pan; }
  QLabel* volumeText() const { return m_volumeText; }
  QLabel* panText() const { return m_panText; }
  QLineEdit* nameField() const { return m_name; }
  QLabel* numberLabel() const { return m_number; }
  CColorLabel* voiceLabel() const { return m_label; }

 private:
  QString NameText() const;
  void OnName();
  /// A click on the voice label: a new colour for the voice's instrument.
  void OnVoiceLabel();
  void OnScroll(int column, int value);
  // The strip's own writes do not come back as commands.
  template <typename Action>
  void Apply(Action action);

  CTrackStripPanel& m_panel;
  CMidDoc& m_doc;
  console::StripRef m_strip;
  uint16_t m_key = 0;
  int m_voice = 0;
  bool m_updating = false;

  QLabel* m_number = nullptr;
  CColorLabel* m_label = nullptr;
  QLineEdit* m_name = nullptr;
  QString m_committedName;
  QComboBox* m_channel = nullptr;
  QComboBox* m_port = nullptr;
  CBitmapToggleButton* m_lock = nullptr;
  QComboBox* m_instrument = nullptr;
  CBitmapToggleButton* m_mute = nullptr;
  CBitmapToggleButton* m_solo = nullptr;
  QScrollBar* m_volume = nullptr;
  QLabel* m_volumeText = nullptr;
  QScrollBar* m_pan = nullptr;
  QLabel* m_panText = nullptr;
  QComboBox* m_transpose = nullptr;
};

class CTrackStripPanel : public QScrollArea {
  Q_OBJECT
 public:
  /// Column x offsets and widths in pixels, from the strip's left edge.
  struct ColumnPlace {
    int x;
    int width;
  };
  static const ColumnPlace kColumns[CTrackStrip::kColumnCount];
  static constexpr int kStripHeight = 22;
  /// Pixels between strip tops.
  static constexpr int kPitch = kStripHeight + kStripHeight / 4;
  static constexpr int kStripWidth = 684;

  CTrackStripPanel(CMidDoc& doc, QWidget* parent);
  ~CTrackStripPanel() override;

  /// The strips in display order.
  const std::vector<CTrackStrip*>& Strips() const { return m_strips; }
  /// Adds the strip of (track, entry) in order; false when it exists.
  bool InsertStrip(int track, int entry);
  bool RemoveStrip(int track, int entry);
  /// Every strip of the track (of one entry unless entry is 255).
  bool RemoveTrackStrips(int track, int entry);
  /// On: the strips of the recorder's targets lock their transposition;
  /// off: every strip unlocks it.
  void SetRecordingLock(bool on);
  /// Height of all strips.
  int ContentHeight() const;
  /// The background of band 0 (lighter) and band 1 (darker); the strips of
  /// one track share a band and bands alternate.
  QColor BandColour(int band) const;

  // Shared item lists of the strips' combo boxes.
  QStringListModel* ChannelItems() const { return m_channelItems; }
  QStringListModel* TransposeItems() const { return m_transposeItems; }
  QStringListModel* InstrumentItems(bool drums, int port, int bank);
  QStringListModel* PortItems() const { return m_portItems; }
  /// The port numbers behind the port items.
  const std::vector<int>& PortNumbers() const { return m_portNumbers; }
  /// Lists the output ports chosen now.
  void RefillPorts();

 private:
  void Relayout();
  int TrackBandCount() const;

  CMidDoc& m_doc;
  QWidget* m_content = nullptr;
  std::vector<CTrackStrip*> m_strips;
  bool m_recordingLock = false;
  QStringListModel* m_channelItems = nullptr;
  QStringListModel* m_transposeItems = nullptr;
  QStringListModel* m_portItems = nullptr;
  std::vector<int> m_portNumbers;
  struct NameList {
    bool drums;
    int instrumentSet;
    QStringListModel* model;
  };
  std::vector<NameList> m_nameLists;
};

/// Every strip of every open panel showing key (4095: all) refreshes
/// columns first to last.
int NotifyTrackStrips(uint16_t key, int first, int last);
/// Every strip of track (127: any) and entry (255: any) takes a channel
/// notification (CTrackStrip::OnChannelNotify).
int NotifyTrackStripsByChannel(int extra, int code, int value, int track, int entry);
