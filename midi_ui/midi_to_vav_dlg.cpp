/*
 * Builds the dialog of options for turning a MIDI song into notation and keeps its controls
 * consistent as the user changes them. The constructor makes and connects the controls, the first
 * showing sets the defaults, and DoDataExchange moves values between controls and members. A
 * change in one grid list can move the other, so the two grid handlers call each other until the
 * lists agree, while m_busy silences the list signals. Ticking None sets both lists to index 0 and
 * disables them.
 */
#include "midi_ui/midi_to_vav_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Index of "1/16" in both grid lists: the default, and the value restored when None is unticked.
constexpr int kStraightSixteenth = 6;

// From index 4 to 9 each triplet grid directly follows the straight grid of the same note value (6
// is "1/16", 7 its triplet), so the handlers change family by adding or subtracting one.
bool IsTripletGrid(int index)
{
  return index == 5 || index == 7 || index == 9;
}

template <typename T>
T* Control(QWidget* dialog, int id)
{
  return qobject_cast<T*>(kv::ControlById(dialog, id));
}

}  // namespace

CMidiToVavDlg::CMidiToVavDlg(bool singleTrack, QWidget* parent) : kv::ExchangeDialog(parent), m_singleTrack(singleTrack)
{
  setWindowTitle(tr("MIDI To VAV"));
  auto* layout = new QVBoxLayout(this);
  auto check = [&](QLayout* into, const QString& text, int id) {
    auto* box = new QCheckBox(text, this);
    kv::SetControlId(box, id);
    into->addWidget(box);
    return box;
  };
  // Radio buttons exclude each other within one parent, and a layout makes them children of the
  // widget it belongs to. The separate group boxes therefore keep the mode, density and voicing
  // choices independent.
  auto radio = [&](QLayout* into, const QString& text, int id) {
    auto* button = new QRadioButton(text, this);
    kv::SetControlId(button, id);
    into->addWidget(button);
    return button;
  };

  auto* quantization = new QGroupBox(tr("Quantization"), this);
  auto* q = new QGridLayout(quantization);
  auto* none = new QCheckBox(tr("&None"), quantization);
  kv::SetControlId(none, IDC_NONE);
  q->addWidget(none, 0, 0);
  auto* onLabel = new QLabel(tr("NoteOn"), quantization);
  kv::SetControlId(onLabel, IDC_NOTE_ON_LABEL);
  auto* offLabel = new QLabel(tr("NoteOff"), quantization);
  kv::SetControlId(offLabel, IDC_NOTE_OFF_LABEL);
  m_onGrid = new QComboBox(quantization);
  m_offGrid = new QComboBox(quantization);
  kv::SetControlId(m_onGrid, IDC_NOTE_ON_GRID);
  kv::SetControlId(m_offGrid, IDC_NOTE_OFF_GRID);
  for (const char* grid :
       {"1/128", "1/1", "1/2", "1/4", "1/8", "1/8 Triplet", "1/16", "1/16 Triplet", "1/32", "1/32 Triplet"}) {
    m_onGrid->addItem(QString::fromLatin1(grid));
    m_offGrid->addItem(QString::fromLatin1(grid));
  }
  q->addWidget(onLabel, 1, 0);
  q->addWidget(m_onGrid, 1, 1);
  q->addWidget(offLabel, 2, 0);
  q->addWidget(m_offGrid, 2, 1);
  auto* modes = new QHBoxLayout;
  radio(modes, tr("NoteOn / Note&Off"), IDC_NOTE_OFF_MODE);
  radio(modes, tr("NoteOn / Note&Duration"), IDC_DURATION_MODE);
  q->addLayout(modes, 3, 0, 1, 2);
  auto* density = new QGroupBox(tr("Density"), quantization);
  auto* d = new QHBoxLayout(density);
  radio(d, tr("S&horten"), IDC_SHORTEN);
  radio(d, tr("&Lengthen"), IDC_LENGTHEN);
  radio(d, tr("&Justify"), IDC_JUSTIFY);
  q->addWidget(density, 4, 0, 1, 2);
  check(q, tr("Interpret &Tuplets"), IDC_TUPLETS);
  layout->addWidget(quantization);

  auto* voicing = new QGroupBox(tr("Staff Voicing"), this);
  auto* v = new QHBoxLayout(voicing);
  radio(v, tr("As &Multiple Voices"), IDC_MULTIPLE_VOICES);
  radio(v, tr("As &Single Voice"), IDC_SINGLE_VOICE);
  layout->addWidget(voicing);
  check(layout, tr("Smooth &Voices"), IDC_SMOOTH_VOICES);
  check(layout, tr("By MIDI &Channel"), IDC_BY_CHANNEL);
  check(layout, tr("Divide by &Beats"), IDC_DIVIDE_BY_BEATS);

  auto* pages = new QGridLayout;
  m_measures = new QComboBox(this);
  m_systems = new QComboBox(this);
  kv::SetControlId(m_measures, IDC_MEASURES);
  kv::SetControlId(m_systems, IDC_SYSTEMS);
  // Index 0 is Auto and each other index equals the number it shows, so the index itself can be
  // stored.
  m_measures->addItems({tr("Auto"), "1", "2", "3", "4", "5", "6"});
  auto* measuresLabel = new QLabel(tr("Measures per S&ystem"), this);
  measuresLabel->setBuddy(m_measures);
  auto* systemsLabel = new QLabel(tr("Systems per &Page"), this);
  systemsLabel->setBuddy(m_systems);
  pages->addWidget(measuresLabel, 0, 0);
  pages->addWidget(m_measures, 0, 1);
  pages->addWidget(systemsLabel, 1, 0);
  pages->addWidget(m_systems, 1, 1);
  layout->addLayout(pages);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CMidiToVavDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // setChecked does not emit clicked, so a grid handler that ticks None must call OnNoQuantize
  // itself.
  connect(none, &QCheckBox::clicked, this, [this] { OnNoQuantize(); });
  // Connected after the lists are filled: the first addItem moves an empty list to index 0, which
  // OnNoteOnGrid would take as a request for no quantization. Changes made in code emit this
  // signal too, hence the m_busy test.
  connect(m_onGrid, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_busy)
      OnNoteOnGrid();
  });
  connect(m_offGrid, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_busy)
      OnNoteOffGrid();
  });
  for (int id : {IDC_NOTE_OFF_MODE, IDC_DURATION_MODE})
    connect(Control<QRadioButton>(this, id), &QRadioButton::clicked, this, [this] { OnQuantMode(); });
}

void CMidiToVavDlg::showEvent(QShowEvent* event)
{
  // The defaults wait for the first showing because m_nSystemsChoices is set after construction;
  // later showings keep the earlier choices.
  if (!m_initialised) {
    m_initialised = true;
    OnInitDialog();
  } else {
    FillSystems();  // the opener may offer other choices on a later showing
  }
  kv::ExchangeDialog::showEvent(event);
}

// Of the public members, m_bSmoothVoices, m_bDivideByBeats and m_nSystemsChoices keep the opener's
// values; the others are overwritten here. OnNoQuantize comes last because it reads the None box,
// which UpdateData(false) must set first.
void CMidiToVavDlg::OnInitDialog()
{
  m_nNoteOnGrid = m_nNoteOffGrid = kStraightSixteenth;
  m_bTuplets = 0;
  m_nQuantMode = 0;
  m_nDensity = 2;
  m_bByChannel = m_singleTrack ? 1 : 0;
  m_nVoicing = 0;
  m_bNoQuantize = 0;
  m_nMeasuresPerSystem = m_nSystemsPerPage = 0;
  FillSystems();
  Control<QCheckBox>(this, IDC_BY_CHANNEL)->setEnabled(m_singleTrack);
  Control<QCheckBox>(this, IDC_TUPLETS)->setEnabled(false);
  UpdateData(false);
  SetGrids(m_nNoteOnGrid, m_nNoteOffGrid);
  m_measures->setCurrentIndex(0);
  m_systems->setCurrentIndex(0);
  OnNoQuantize();
}

void CMidiToVavDlg::FillSystems()
{
  // Read before clear() drops the selection. A choice of 5 with three on offer becomes 3; an empty
  // list gives -1, which becomes 0.
  const int chosen = m_systems->currentIndex();
  m_systems->clear();
  m_systems->addItem(tr("Auto"));
  for (int i = 1; i <= m_nSystemsChoices; ++i) m_systems->addItem(QString::asprintf("%d", i));
  m_systems->setCurrentIndex(std::clamp(chosen, 0, m_nSystemsChoices));
}

// Moves both lists without running their handlers, and so has to store the two indexes itself.
void CMidiToVavDlg::SetGrids(int on, int off)
{
  m_busy = true;
  m_onGrid->setCurrentIndex(on);
  m_offGrid->setCurrentIndex(off);
  m_busy = false;
  m_nNoteOnGrid = on;
  m_nNoteOffGrid = off;
}

void CMidiToVavDlg::OnNoQuantize()
{
  auto* none = Control<QCheckBox>(this, IDC_NONE);
  m_bNoQuantize = none->isChecked() ? 1 : 0;
  const bool enabled = !m_bNoQuantize;
  for (int id : {IDC_NOTE_OFF_MODE, IDC_DURATION_MODE, IDC_SHORTEN, IDC_LENGTHEN, IDC_JUSTIFY, IDC_NOTE_ON_GRID,
                 IDC_NOTE_OFF_GRID, IDC_NOTE_OFF_LABEL, IDC_NOTE_ON_LABEL})
    if (QWidget* w = kv::ControlById(this, id))
      w->setEnabled(enabled);
  Control<QCheckBox>(this, IDC_TUPLETS)->setChecked(m_bTuplets != 0);
  if (m_bNoQuantize) {
    SetGrids(0, 0);
  } else {
    SetGrids(kStraightSixteenth, kStraightSixteenth);
    // The loop above also enabled the density buttons; this disables them again unless duration
    // mode is chosen.
    OnQuantMode();
  }
}

void CMidiToVavDlg::OnQuantMode()
{
  m_nQuantMode = Control<QRadioButton>(this, IDC_NOTE_OFF_MODE)->isChecked() ? 0 : 1;
  for (int id : {IDC_SHORTEN, IDC_LENGTHEN, IDC_JUSTIFY})
    kv::ControlById(this, id)->setEnabled(m_nQuantMode == 1 && !m_bNoQuantize);
  Control<QLabel>(this, IDC_NOTE_OFF_LABEL)->setText(m_nQuantMode == 0 ? tr("NoteOff") : tr("NoteDuration"));
}

void CMidiToVavDlg::OnNoteOnGrid()
{
  const int n = m_onGrid->currentIndex();
  const int d = m_offGrid->currentIndex();
  m_nNoteOnGrid = n;
  if (n == 0) {
    Control<QCheckBox>(this, IDC_NONE)->setChecked(true);
    OnNoQuantize();
    return;
  }
  m_bTuplets = IsTripletGrid(n) ? 1 : 0;
  Control<QCheckBox>(this, IDC_TUPLETS)->setChecked(m_bTuplets != 0);
  // Finds a NoteOff index that suits the new NoteOn index. For n = 7 and d = 6 the families
  // differ, so off = min(7, 7) = 7; for n = 4 and d = 6 both are straight and off becomes 4.
  int off = d;
  if (IsTripletGrid(n) && !IsTripletGrid(d))
    off = std::min(n, d + 1);
  else if (!IsTripletGrid(n) && IsTripletGrid(d))
    off = std::min(n, d - 1);
  else if (n < d)
    off = n;
  if (off != d) {
    SetGrids(n, off);
    OnNoteOffGrid();
  }
}

void CMidiToVavDlg::OnNoteOffGrid()
{
  const int d = m_offGrid->currentIndex();
  const int n = m_onGrid->currentIndex();
  m_nNoteOffGrid = d;
  if (n == 0) {
    Control<QCheckBox>(this, IDC_NONE)->setChecked(true);
    OnNoQuantize();
    return;
  }
  m_bTuplets = IsTripletGrid(d) ? 1 : 0;
  Control<QCheckBox>(this, IDC_TUPLETS)->setChecked(m_bTuplets != 0);
  // Here NoteOn gives way to the chosen NoteOff. For n = 6 and d = 5, on = max(7, 5) = 7; for n =
  // 7 and d = 8, on = max(6, 8) = 8.
  int on = n;
  if (IsTripletGrid(n) && !IsTripletGrid(d))
    on = std::max(n - 1, d);
  else if (!IsTripletGrid(n) && IsTripletGrid(d))
    on = std::max(n + 1, d);
  else if (d > n)
    on = d;
  if (on != n) {
    SetGrids(on, d);
    OnNoteOnGrid();
  }
}

void CMidiToVavDlg::DoDataExchange(kv::DataExchange& exchange)
{
  exchange.Check(IDC_SMOOTH_VOICES, m_bSmoothVoices);
  exchange.Check(IDC_BY_CHANNEL, m_bByChannel);
  exchange.Check(IDC_TUPLETS, m_bTuplets);
  exchange.Check(IDC_DIVIDE_BY_BEATS, m_bDivideByBeats);
  exchange.Check(IDC_NONE, m_bNoQuantize);
  exchange.Radio(IDC_MULTIPLE_VOICES, m_nVoicing);
  exchange.Radio(IDC_NOTE_OFF_MODE, m_nQuantMode);
  exchange.Radio(IDC_SHORTEN, m_nDensity);
  // The lists are only read here; in the other direction SetGrids and OnInitDialog set them.
  if (exchange.Saving()) {
    m_nNoteOnGrid = m_onGrid->currentIndex();
    m_nNoteOffGrid = m_offGrid->currentIndex();
    m_nMeasuresPerSystem = m_measures->currentIndex();
    m_nSystemsPerPage = m_systems->currentIndex();
  }
}
