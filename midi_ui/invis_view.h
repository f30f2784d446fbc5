// CInvisView: the view of a MIDI document that draws nothing and routes the
// transport commands to the document's transport, with the update state
// (enabled, checked, text) of each command.
#pragma once

#include <QString>
#include <QWidget>

class MidiTransport;

// Command ids.
enum MidiCommand : int {
  kCmdStartPlayback = 22421,
  kCmdResume = 22422,
  kCmdPauseOrPlay = 22423,
  kCmdStopPlayback = 22424,
  kCmdAutoShuttle = 22425,
  kCmdFollow = 22426,
  kCmdMidiDevices = 22433,
  kCmdPlay = 22439,
  kCmdStop = 22440,
  kCmdRewind = 22441,
  kCmdLoop = 22456,
  kCmdInstrumentSettings = 22468,
  kCmdSetPlayRange = 32881,
  kCmdShuttle = 32924,
};

struct CommandState {
  bool enabled = true;
  bool checked = false;
  QString text;  // empty: the command keeps its text
};

class CInvisView : public QWidget {
  Q_OBJECT
 public:
  CInvisView(MidiTransport& transport, QWidget* parent = nullptr);

  /// Runs a command; false when the view does not handle it.
  bool OnCommand(int id);
  CommandState UpdateCommand(int id) const;

  void OnPlay();
  void OnStop();
  void OnRewind();
  /// The bars (counted from 1, 0 for none) the play range dialog opens
  /// with; both 0 when no range is set.
  void GetPlayRangeBars(int& from, int& to) const;
  /// Sets the play range to bars from..to (counted from 1; 0 and 0: the
  /// whole song) and the loop flag.
  void SetPlayRangeBars(int from, int to, bool loop);

 protected:
  void paintEvent(QPaintEvent*) override {}

 private:
  MidiTransport& m_transport;
};
