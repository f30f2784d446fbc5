/*
 * Shows the recognition options and moves them between the controls and the score document
 * settings. The constructor builds the controls, LoadOptions fills them, and both ways of closing
 * go through SaveOptions, so a changed option persists even when the user cancels. The list
 * positions are themselves the stored values (the voice limit is one higher), which ties the order
 * of the list entries to the settings format.
 */
#include "app/recognition_options_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/settings_blocks.h"
#include "platform/qt/dialog_exchange.h"

namespace {

// The check boxes share this one byte of VAVDocumentSettings, one mask each; its other bits belong
// to other settings and must survive a save.
constexpr size_t kOptionBits = 42;
constexpr uint8_t kEndingsBit = 0x02;
constexpr uint8_t kJoinVoicesBit = 0x04;
constexpr uint8_t kTextBit = 0x10;
constexpr uint8_t kTripletsBit = 0x80;

QCheckBox* Check(QWidget* dialog, int id, const QString& text)
{
  auto* box = new QCheckBox(text, dialog);
  kv::SetControlId(box, id);
  return box;
}

}  // namespace

CRecognitionOptionsDlg::CRecognitionOptionsDlg(QWidget* parent) : CRecognitionOptionsDlg(parent, true) {}

// With withLayout false the constructor stops after loading the options: the group is complete,
// but the dialog has no layout or buttons, and the derived dialog must place m_options itself.
CRecognitionOptionsDlg::CRecognitionOptionsDlg(QWidget* parent, bool withLayout) : QDialog(parent)
{
  setWindowTitle(tr("Recognition Options"));
  auto* group = m_options = new QGroupBox(tr("Options"), this);
  m_triplets = Check(this, kTriplets, tr("Tri&plets Recognition"));
  m_endings = Check(this, kEndings, tr("Recognize &Endings"));
  m_joinVoices = Check(this, kJoinVoices, tr("&Join Voices"));
  m_text = Check(this, kTextRecognition, tr("&Text Recognition"));
  m_voices = new QComboBox(this);
  kv::SetControlId(m_voices, kVoiceLimit);
  // Position plus one is stored, so "no limitation" is kept as 4. Reordering the entries would
  // change the meaning of saved settings.
  m_voices->addItems({tr("to one voice"), tr("to two voices"), tr("to three voices"), tr("no limitation")});
  auto* voicesLabel = new QLabel(tr("Limit &Voices"), this);
  voicesLabel->setBuddy(m_voices);
  m_language = new QComboBox(this);
  kv::SetControlId(m_language, kLanguage);
  // The position is stored as it is, 0 to 9; a new entry also needs the clamp in LoadOptions
  // raised.
  m_language->addItems({tr("English"), tr("German"), tr("French"), tr("Swedish"), tr("Spanish"), tr("Danish"),
                        tr("Italian"), tr("Portugese"), tr("Dutch"), tr("No Spell Check")});
  m_languageLabel = new QLabel(tr("&Language Dictionary"), this);
  kv::SetControlId(m_languageLabel, 1089);
  m_languageLabel->setBuddy(m_language);
  connect(m_text, &QCheckBox::toggled, this, [this] { UpdateTextControls(); });

  auto* options = new QVBoxLayout(group);
  options->addWidget(m_triplets);
  options->addWidget(m_endings);
  options->addWidget(m_joinVoices);
  auto* voices = new QHBoxLayout;
  voices->addWidget(voicesLabel);
  voices->addWidget(m_voices);
  options->addLayout(voices);
  options->addWidget(m_text);
  auto* language = new QHBoxLayout;
  language->addWidget(m_languageLabel);
  language->addWidget(m_language);
  options->addLayout(language);
  // Needs every control above to exist, since it sets them all.
  LoadOptions();
  if (!withLayout)
    return;

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* begin = buttons->addButton(tr("&Begin Recognition"), QDialogButtonBox::AcceptRole);
  begin->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel);
  // accept and reject are virtual, so these connections reach the overrides below and the options
  // are saved.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);
}

void CRecognitionOptionsDlg::LoadOptions()
{
  const auto& s = app::Settings().VAVDocumentSettings;
  const uint8_t bits = s[kOptionBits];
  // A stored 0 would give position -1, which selects nothing; the clamp makes it 0, "to one
  // voice".
  m_voices->setCurrentIndex(std::clamp(int(s[app::vav_document::kVoiceLimit]) - 1, 0, 3));
  m_endings->setChecked((bits & kEndingsBit) != 0);
  m_text->setChecked((bits & kTextBit) != 0);
  m_triplets->setChecked((bits & kTripletsBit) != 0);
  m_joinVoices->setChecked((bits & kJoinVoicesBit) != 0);
  m_language->setCurrentIndex(std::clamp(int(s[app::vav_document::kLanguageIndex]), 0, 9));
  // Called directly because toggled fires only on a change: a box that starts unchecked and loads
  // as unchecked sends no signal.
  UpdateTextControls();
}

void CRecognitionOptionsDlg::UpdateTextControls()
{
  m_languageLabel->setEnabled(m_text->isChecked());
  m_language->setEnabled(m_text->isChecked());
}

void CRecognitionOptionsDlg::SaveOptions()
{
  auto& s = app::Settings().VAVDocumentSettings;
  // Clears only the four masks (together 0x96) before setting them anew: a stored 0xFF becomes
  // 0x69, and with Endings alone checked 0x6B is written.
  uint8_t bits = s[kOptionBits] & uint8_t(~(kEndingsBit | kTextBit | kTripletsBit | kJoinVoicesBit));
  bits |= m_endings->isChecked() ? kEndingsBit : 0;
  bits |= m_text->isChecked() ? kTextBit : 0;
  bits |= m_triplets->isChecked() ? kTripletsBit : 0;
  bits |= m_joinVoices->isChecked() ? kJoinVoicesBit : 0;
  s[kOptionBits] = bits;
  s[app::vav_document::kVoiceLimit] = uint8_t(m_voices->currentIndex() + 1);
  s[app::vav_document::kLanguageIndex] = uint8_t(m_language->currentIndex());
}

void CRecognitionOptionsDlg::accept()
{
  SaveOptions();
  QDialog::accept();
}

// Escape ends here too, so it also keeps the options.
void CRecognitionOptionsDlg::reject()
{
  SaveOptions();
  QDialog::reject();
}
