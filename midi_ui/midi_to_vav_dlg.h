// CMidiToVavDlg, "MIDI To VAV": how a MIDI song is turned into notation.
// The opener sets m_bSmoothVoices, m_bDivideByBeats and m_nSystemsChoices
// and says whether the song has a single track; after OK the members hold
// the choices (list indexes as in the two grid lists below).
//
// Grid lists, by index: 0 "1/128", 1 "1/1", 2 "1/2", 3 "1/4", 4 "1/8",
// 5 "1/8 Triplet", 6 "1/16", 7 "1/16 Triplet", 8 "1/32", 9 "1/32 Triplet".
// The handlers keep both grids in one family (straight or triplet) and the
// NoteOff grid never finer than the NoteOn grid.
#pragma once

#include "platform/qt/dialog_exchange.h"

class QComboBox;

class CMidiToVavDlg : public kv::ExchangeDialog {
  Q_OBJECT
 public:
  enum : int {
    IDD = 178,
    IDC_NONE = 1040,
    IDC_TUPLETS = 1041,
    IDC_BY_CHANNEL = 1042,
    IDC_DIVIDE_BY_BEATS = 1043,
    IDC_SMOOTH_VOICES = 1044,
    IDC_MULTIPLE_VOICES = 1056,
    IDC_SINGLE_VOICE = 1057,
    IDC_NOTE_OFF_MODE = 1059,
    IDC_DURATION_MODE = 1060,
    IDC_SHORTEN = 1061,
    IDC_LENGTHEN = 1062,
    IDC_JUSTIFY = 1063,
    IDC_NOTE_OFF_LABEL = 1088,
    IDC_NOTE_ON_LABEL = 1089,
    IDC_NOTE_ON_GRID = 1136,
    IDC_NOTE_OFF_GRID = 1137,
    IDC_MEASURES = 1138,
    IDC_SYSTEMS = 1139,
  };

  CMidiToVavDlg(bool singleTrack, QWidget* parent = nullptr);

  int m_bSmoothVoices = 1;
  int m_bByChannel = 0;
  int m_bTuplets = 0;
  int m_bDivideByBeats = 1;
  int m_bNoQuantize = 0;
  int m_nNoteOnGrid = -1;
  int m_nNoteOffGrid = -1;
  int m_nVoicing = -1;
  int m_nQuantMode = -1;
  int m_nDensity = -1;
  int m_nMeasuresPerSystem = -1;
  int m_nSystemsPerPage = -1;
  int m_nSystemsChoices = 0;

  void OnNoQuantize();
  void OnNoteOnGrid();
  void OnNoteOffGrid();
  void OnQuantMode();

 protected:
  void DoDataExchange(kv::DataExchange& exchange) override;
  void showEvent(QShowEvent* event) override;

 private:
  void OnInitDialog();
  void SetGrids(int on, int off);
  // The systems-per-page list: "Auto", then 1 to m_nSystemsChoices, keeping
  // the choice where it still fits.
  void FillSystems();

  bool m_singleTrack;
  bool m_initialised = false;
  bool m_busy = false;  // a handler is moving the other list
  QComboBox* m_onGrid = nullptr;
  QComboBox* m_offGrid = nullptr;
  QComboBox* m_measures = nullptr;
  QComboBox* m_systems = nullptr;
};
