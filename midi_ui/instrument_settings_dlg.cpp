/*
 * Edits which instrument set, drum set and drum channels each bank of a MIDI output port uses.
 * EditPortInstrumentSettings fills m_ports with copies of the global port data, calls Open to fill
 * the controls, and copies the data back only after OK. The port list, the bank controls and the
 * All box set m_nPort and m_nBank, where -1 stands for all; ShowBank then loads the controls from
 * the copies and UpdateBankControls adjusts the bank controls. The set and channel choices are
 * read in accept alone, so moving to another port or bank replaces choices not yet stored.
 */
#include "midi_ui/instrument_settings_dlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "midi/midi_doc.h"
#include "midi_ui/instrument_names_dlg.h"
#include "platform/core/questions.h"

namespace {

// Set numbers run through both kinds: 0 to 5 fill the instrument list and 6 to 11 the drum list,
// so position 2 in the drum list is set 8.
constexpr int kFirstDrumSet = 6;
constexpr int kNameSets = 6;

// The name file to save to or load from: ".CIF" added to a name typed
// without it; the dialog starts on the last name file, or in the program's
// folder when there is none.
QString ChooseNameFile(QWidget* parent, bool save)
{
  QFileDialog dialog(parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QStringLiteral("CIF"));
  dialog.setNameFilters(
      {QStringLiteral("Custom Instrument Files (*.CIF)"), QStringLiteral("All Files (*.*)")});
  // The program's folder is the one main hands to the application.
  dialog.setDirectory(QCoreApplication::applicationDirPath());
  // Comes after setDirectory so that the last name file's own path takes precedence over the
  // program's folder.
  if (const std::filesystem::path& last = GetLastNameFile(); !last.empty())
    dialog.selectFile(QString::fromStdString(last.string()));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return {};
  return dialog.selectedFiles().front();
}

}  // namespace

QString NameSetTitleText(int set)
{
  // Zero-filled, so the title is empty rather than random if nothing is written to it.
  char buffer[64] = {};
  LoadNameSetTitle(buffer, sizeof buffer, set);
  return QString::fromLatin1(buffer);
}

// Accepts decimal digits alone; empty text or any other character gives no value. "007" yields 7,
// and a number above kMaxBank yields kMaxBank. Holding the running value at kMaxBank + 1 keeps a
// long row of digits from overflowing the int.
std::optional<int> ParseBankNumber(const QString& text)
{
  if (text.isEmpty())
    return std::nullopt;
  int value = 0;
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      return std::nullopt;
    // Once past the largest bank the number stays there.
    value = std::min(value * 10 + (c.unicode() - '0'), CInstrumentSettingsDlg::kMaxBank + 1);
  }
  return std::min(value, int(CInstrumentSettingsDlg::kMaxBank));
}

CInstrumentSettingsDlg::CInstrumentSettingsDlg(QWidget* parent) : QDialog(parent)
{
  setWindowTitle(QStringLiteral("INSTRUMENT SETTINGS"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("MIDI Port:"), this));
  m_portList = new QComboBox(this);
  top->addWidget(m_portList);
  m_bankLabel = new QLabel(QStringLiteral("Bank:"), this);
  top->addWidget(m_bankLabel);
  m_bankEdit = new QLineEdit(this);
  m_bankEdit->setMaxLength(39);
  m_bankEdit->setFixedWidth(60);
  top->addWidget(m_bankEdit);
  m_bankArrows = new QScrollBar(Qt::Vertical, this);
  m_bankArrows->setRange(-1, 1);
  m_bankArrows->setFixedHeight(22);
  top->addWidget(m_bankArrows);
  m_all = new QCheckBox(QStringLiteral("All"), this);
  top->addWidget(m_all);
  top->addStretch();
  layout->addLayout(top);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Instrument:"), this), 1, 0);
  grid->addWidget(new QLabel(QStringLiteral("Drum Kit:"), this), 2, 0);
  m_instrumentList = new QComboBox(this);
  m_drumList = new QComboBox(this);
  grid->addWidget(m_instrumentList, 1, 1);
  grid->addWidget(m_drumList, 2, 1);
  for (int channel = 0; channel < 16; ++channel) {
    grid->addWidget(new QLabel(QString::number(channel + 1), this), 0, channel + 2, Qt::AlignHCenter);
    m_channels[size_t(channel)] = new QButtonGroup(this);
    for (int row = 0; row < 2; ++row) {
      auto* radio = new QRadioButton(this);
      // The row doubles as the button id: 0 is the instrument row, 1 the drum row. PlaysDrums and
      // SetPlaysDrums rely on this.
      m_channels[size_t(channel)]->addButton(radio, row);
      grid->addWidget(radio, row + 1, channel + 2, Qt::AlignHCenter);
    }
  }
  layout->addLayout(grid);

  auto* names = new QGroupBox(QStringLiteral("Custom Instrument Names"), this);
  auto* nameButtons = new QHBoxLayout(names);
  auto* save = new QPushButton(QStringLiteral("&Save"), names);
  auto* load = new QPushButton(QStringLiteral("&Load"), names);
  auto* edit = new QPushButton(QStringLiteral("&Edit"), names);
  for (QPushButton* b : {save, load, edit}) nameButtons->addWidget(b);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  ok->setDefault(true);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(names);
  bottom->addStretch();
  bottom->addWidget(ok);
  bottom->addWidget(cancel);
  layout->addLayout(bottom);

  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save, &QPushButton::clicked, this, [this] { SaveNames(); });
  connect(load, &QPushButton::clicked, this, [this] { LoadNames(); });
  connect(edit, &QPushButton::clicked, this, [this] {
    // The names are stored by that dialog's own OK, before this dialog is accepted.
    CInstrumentNamesDlg names(this);
    names.exec();
  });
  connect(m_portList, &QComboBox::activated, this, [this] { OnPortChosen(); });
  // The clicked signal comes from the user only, so the setChecked call in UpdateBankControls does
  // not run this again. Clearing the box starts at bank 0.
  connect(m_all, &QCheckBox::clicked, this, [this](bool on) {
    m_nBank = on ? -1 : 0;
    ShowBank();
    UpdateBankControls();
  });
  // The arrows only step: the bar springs back to its middle.
  connect(m_bankArrows, &QScrollBar::actionTriggered, this, [this](int action) {
    // The upper arrow sends SliderSingleStepSub and raises the bank; the lower one lowers it, down
    // to 0. The signal arrives before the bar's value follows its slider position, so putting the
    // position back to 0 leaves room to step either way again.
    if (action == QAbstractSlider::SliderSingleStepSub)
      m_nBank = std::min(std::max(m_nBank, 0) + 1, int(kMaxBank));
    else if (action == QAbstractSlider::SliderSingleStepAdd)
      m_nBank = std::max(m_nBank - 1, 0);
    else
      return;
    m_bankArrows->setSliderPosition(0);
    ShowBank();
    UpdateBankControls();
  });
  connect(m_bankEdit, &QLineEdit::editingFinished, this, [this] { OnBankEdited(); });
  // Each keystroke is checked: anything but digits is undone with a beep.
  connect(m_bankEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Keeps the last acceptable text for the handler below to restore. Empty text is refused as
    // well, except while the edit is disabled, when UpdateBankControls blanks it for all banks.
    if (!m_bankEdit->isEnabled() || ParseBankNumber(text.left(39)))
      m_bankText = text;
  });
  connect(m_bankEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (!m_bankEdit->isEnabled() || ParseBankNumber(text.left(39)))
      return;
    QApplication::beep();
    // The text before the refused change comes back, with nothing to undo.
    m_bankEdit->setText(m_bankText);
    m_bankEdit->selectAll();
  });
  m_bankEdit->installEventFilter(this);
}

bool CInstrumentSettingsDlg::eventFilter(QObject* watched, QEvent* event)
{
  // The whole number is selected on entering the edit, however it is
  // entered (a click places the cursor after focus arrives).
  if (watched == m_bankEdit && event->type() == QEvent::FocusIn)
    QTimer::singleShot(0, m_bankEdit, [edit = m_bankEdit] { edit->selectAll(); });
  return QDialog::eventFilter(watched, event);
}

// Fills the lists and shows the starting port. m_nPortCount and m_ports have to be set before,
// because the port list and ShowBank read them.
void CInstrumentSettingsDlg::Open()
{
  m_filling = true;
  m_portList->clear();
  int listed = 0;
  // Counts the ports that exist and have their mask bit set: mask 5 with four ports gives 2. The
  // entry for all devices is offered only when there is more than one.
  for (int port = 0; port < m_nPortCount && port < kMaxMidiPorts; ++port) listed += OutputPortMaskByte >> port & 1;
  if (listed > 1)
    m_portList->addItem(QStringLiteral("All devices"), kAllPorts);
  for (int port = 0; port < kMaxMidiPorts; ++port)
    if (OutputPortMaskByte >> port & 1)
      m_portList->addItem(QString(QChar('A' + port)), port);
  m_nFirstValidPort = 0;
  for (int i = 0; i < m_portList->count(); ++i)
    if (const int data = m_portList->itemData(i).toInt(); data < m_nPortCount) {
      m_nFirstValidPort = data;
      break;
    }
  if (m_nPort == -1) {
    // The first entry is either the one for all devices or, without it, a single port, in which
    // case m_nPort changes from -1 to that port.
    m_portList->setCurrentIndex(0);
    const int data = m_portList->currentData().toInt();
    m_nPort = data == kAllPorts ? -1 : data;
  } else {
    m_portList->setCurrentIndex(m_portList->findData(m_nPort));
  }
  // Runs before ShowBank because it sets m_nBank to -1 when all ports are chosen.
  UpdateBankControls();
  m_instrumentList->clear();
  m_drumList->clear();
  for (int set = 0; set < kNameSets; ++set) {
    m_instrumentList->addItem(NameSetTitleText(set));
    m_drumList->addItem(NameSetTitleText(set + kFirstDrumSet));
  }
  m_filling = false;
  ShowBank();
}

// Loads the controls from the stored data of the current port and bank. All ports are represented
// by the first valid one and all banks by bank 0. If even bank 0 has no entry, the sets and the
// mask last held are shown.
void CInstrumentSettingsDlg::ShowBank()
{
  const int port = m_nPort < 0 ? m_nFirstValidPort : m_nPort;
  const MIDIPORTINFO& info = m_ports[size_t(std::clamp(port, 0, kMaxMidiPorts - 1))];
  // A bank without an entry shows the port's bank 0, so that OK never
  // stores sets from nowhere.
  const BANKINFO* bank = info.GetBank(std::max(m_nBank, 0));
  if (!bank)
    bank = info.GetBank(0);
  if (bank) {
    m_nInstrumentSet = bank->instrumentSet;
    m_nDrumSet = bank->drumSet;
    m_wDrumMask = bank->drumChannels;
  }
  m_instrumentList->setCurrentIndex(std::clamp(m_nInstrumentSet, 0, kNameSets - 1));
  m_drumList->setCurrentIndex(std::clamp(m_nDrumSet - kFirstDrumSet, 0, kNameSets - 1));
  // Bit n of the mask stands for the channel labelled n + 1: a mask of 0x0200 marks channel 10.
  for (int channel = 0; channel < 16; ++channel) SetPlaysDrums(channel, m_wDrumMask >> channel & 1);
}

// Brings the bank controls in line with m_nPort and m_nBank. All ports implies all banks, so a
// single bank cannot be picked there.
void CInstrumentSettingsDlg::UpdateBankControls()
{
  if (m_nPort == -1)
    m_nBank = -1;
  m_all->setEnabled(m_nPort != -1);
  m_bankLabel->setEnabled(m_nPort != -1);
  const bool all = m_nBank == -1;
  m_all->setChecked(all);
  // Enabled or disabled before the text is set, because the textChanged handler judges the new
  // text by that state.
  m_bankEdit->setEnabled(!all);
  m_bankArrows->setEnabled(!all);
  m_bankEdit->setText(all ? QString() : QString::number(m_nBank));
}

void CInstrumentSettingsDlg::OnPortChosen()
{
  const int data = m_portList->currentIndex() < 0 ? kAllPorts : m_portList->currentData().toInt();
  m_nPort = data == kAllPorts ? -1 : data;
  m_nBank = -1;
  ShowBank();
  UpdateBankControls();
}

void CInstrumentSettingsDlg::OnBankEdited()
{
  // A disabled edit is blank and stands for all banks; reading it would be refused with a beep.
  if (!m_bankEdit->isEnabled())
    return;
  const std::optional<int> bank = ParseBankNumber(m_bankEdit->text().left(39));
  if (!bank) {
    // Refused: the previous bank comes back.
    QApplication::beep();
    m_bankEdit->setText(QString::number(std::max(m_nBank, 0)));
    m_bankEdit->selectAll();
    return;
  }
  m_nBank = *bank;
  ShowBank();
  // Also rewrites the text from the parsed number, so "007" turns into "7".
  UpdateBankControls();
}

bool CInstrumentSettingsDlg::PlaysDrums(int channel) const
{
  return m_channels[size_t(channel)]->checkedId() == 1;
}

void CInstrumentSettingsDlg::SetPlaysDrums(int channel, bool drums)
{
  // The two buttons of a channel share an exclusive group, so checking one clears the other.
  m_channels[size_t(channel)]->button(drums ? 1 : 0)->setChecked(true);
}

// Writes the chosen sets and mask into the dialog's copy of one port; a port out of range is
// ignored. A specific bank is requested through MakeBank, while for all banks the GetBank test
// limits the change to banks that already have an entry.
void CInstrumentSettingsDlg::ApplyToPort(int port)
{
  if (port < 0 || port >= m_nPortCount || port >= kMaxMidiPorts)
    return;
  MIDIPORTINFO& info = m_ports[size_t(port)];
  const BANKINFO chosen{m_nInstrumentSet, m_nDrumSet, m_wDrumMask};
  if (m_nBank >= 0) {
    if (BANKINFO* bank = info.MakeBank(m_nBank))
      *bank = chosen;
    return;
  }
  for (int bank = 0; bank < info.BankCount(); ++bank)
    if (info.GetBank(bank))
      *info.MakeBank(bank) = chosen;
}

// Collects the choices from the controls, stores them in the port copies and closes the dialog.
// The global data is still unchanged at this point.
void CInstrumentSettingsDlg::accept()
{
  m_wDrumMask = 0;
  for (int channel = 0; channel < 16; ++channel)
    if (PlaysDrums(channel))
      m_wDrumMask = uint16_t(m_wDrumMask | 1u << channel);
  // The clamp turns -1, the index of a list with no selection, into the first set.
  m_nInstrumentSet = std::clamp(m_instrumentList->currentIndex(), 0, kNameSets - 1);
  m_nDrumSet = std::clamp(m_drumList->currentIndex(), 0, kNameSets - 1) + kFirstDrumSet;
  if (m_nPort >= 0) {
    ApplyToPort(m_nPort);
  } else {
    // Goes through the listed entries, so ports missing from the list keep their settings;
    // ApplyToPort skips entries outside the port range.
    for (int i = 0; i < m_portList->count(); ++i) ApplyToPort(m_portList->itemData(i).toInt());
  }
  QDialog::accept();
}

void CInstrumentSettingsDlg::SaveNames()
{
  const QString path = ChooseNameFile(this, true);
  if (path.isEmpty())
    return;
  if (!SaveInstrumentNameFile(kCustomInstrumentSet, kCustomDrumSet, path.toStdString()))
    kv::ShowMessage(("Cannot save instrument names to file:\n" + path).toStdString(), {}, kv::MessageIcon::None);
}

void CInstrumentSettingsDlg::LoadNames()
{
  const QString path = ChooseNameFile(this, false);
  if (path.isEmpty())
    return;
  if (!LoadInstrumentNameFileRaw(path.toStdString()))
    kv::ShowMessage(("Cannot load instrument names from file:\n" + path).toStdString(), {}, kv::MessageIcon::None);
  m_instrumentList->setCurrentIndex(kCustomInstrumentSet);
  // The drum list starts at kFirstDrumSet, so the set number is turned into a list position.
  m_drumList->setCurrentIndex(kCustomDrumSet - kFirstDrumSet);
}

// Returns true only if the settings were accepted and written back. The port count is held to
// kMaxMidiPorts, which keeps both copy loops within the arrays.
bool EditPortInstrumentSettings(QWidget* parent)
{
  CInstrumentSettingsDlg dialog(parent);
  dialog.m_nPortCount = std::min(MidiOutputPortCount(), kMaxMidiPorts);
  for (int port = 0; port < dialog.m_nPortCount; ++port)
    CopyPortInfo(dialog.m_ports[size_t(port)], g_MidiPortInfo[size_t(port)]);
  // Has to follow the copying, since it already shows a bank from m_ports.
  dialog.Open();
  if (dialog.exec() != QDialog::Accepted)
    return false;
  for (int port = 0; port < dialog.m_nPortCount; ++port)
    CopyPortInfo(g_MidiPortInfo[size_t(port)], dialog.m_ports[size_t(port)]);
  return true;
}
