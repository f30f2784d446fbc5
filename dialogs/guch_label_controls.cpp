/*
 * Translates a chord label between Qt controls and a record that belongs to the owner. Bind
 * supplies the record and flags and has to come first, since RefreshTonalityList uses the flags
 * without a test. Fill carries the record into the controls; a user's change goes through
 * OnControlChanged and Read back into the record, and LabelChanged follows when the label really
 * differs. m_filling marks changes made by the code itself, so that they are not taken for the
 * user's.
 */
#include "dialogs/guch_label_controls.h"

#include <algorithm>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "platform/qt/dialog_exchange.h"
#include "score/guitar_chord_record.h"

using namespace guitar_chord;

namespace {

constexpr int kChordAt = 16;

// Label text is kept as Latin-1 bytes, so this and Text below convert with the same encoding in
// both directions.
QString Latin(std::string_view text)
{
  return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

std::string Text(const QComboBox* combo)
{
  return combo->currentText().toLatin1().toStdString();
}

QComboBox* MakeCombo(QWidget* parent, int id, const QStringList& items, bool editable)
{
  auto* combo = new QComboBox(parent);
  combo->setEditable(editable);
  combo->addItems(items);
  kv::SetControlId(combo, id);
  return combo;
}

QCheckBox* MakeCheck(QWidget* parent, int id, const QString& text)
{
  auto* check = new QCheckBox(text, parent);
  kv::SetControlId(check, id);
  return check;
}

}  // namespace

CGuchLabelControls::CGuchLabelControls(QWidget* parent) : QWidget(parent)
{
  QStringList letters;
  for (char letter : {'C', 'D', 'E', 'F', 'G', 'A', 'B'}) letters << QString(QChar(letter));
  m_root = MakeCombo(this, IDC_ROOT, letters, false);
  m_rootSharp = MakeCheck(this, IDC_ROOT_SHARP, "#");
  m_rootFlat = MakeCheck(this, IDC_ROOT_FLAT, "b");
  // "none" shifts this list by one against the root list: index 1 is C here, while C is index 0
  // there. Fill and Read depend on that difference.
  m_bass = MakeCombo(this, IDC_BASS, QStringList{"none"} + letters, false);
  m_bassSharp = MakeCheck(this, IDC_BASS_SHARP, "#");
  m_bassFlat = MakeCheck(this, IDC_BASS_FLAT, "b");
  m_tonality = MakeCombo(this, IDC_TONALITY, {"", "maj", "min", "dim", "aug"}, true);
  m_extension = MakeCombo(this, IDC_EXTENSION, {"", "6", "7", "9", "11", "13"}, true);
  m_augmentation = MakeCombo(this, IDC_AUGMENTATION,
                             {"", "(b5)", "(#5)", "(add9)", "(add13)", "-5", "+5", "#7", "-9", "+9", "+11", "#", "b",
                              "sus"},
                             true);
  // The limits also apply to text set by Fill, as a QLineEdit cuts longer text at its maximum
  // length.
  m_tonality->lineEdit()->setMaxLength(3);
  m_extension->lineEdit()->setMaxLength(5);
  m_augmentation->lineEdit()->setMaxLength(9);
  m_preview = new QLineEdit(this);
  m_preview->setReadOnly(true);
  kv::SetControlId(m_preview, IDC_LABEL_PREVIEW);
  m_longMinor = MakeCheck(this, IDC_LONG_MINOR, tr("Long &Minor Form (min/m switch)"));

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  int row = 0;
  auto add = [&](const QString& text, QWidget* field, QWidget* sharp = nullptr, QWidget* flat = nullptr) {
    auto* label = new QLabel(text, this);
    label->setBuddy(field);
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    if (sharp)
      grid->addWidget(sharp, row, 2);
    if (flat)
      grid->addWidget(flat, row, 3);
    ++row;
  };
  add(tr("&Root:"), m_root, m_rootSharp, m_rootFlat);
  add(tr("&Bass:"), m_bass, m_bassSharp, m_bassFlat);
  add(tr("&Tonality:"), m_tonality);
  add(tr("&Extension:"), m_extension);
  add(tr("A&ugmentation:"), m_augmentation);
  add(tr("Label Preview:"), m_preview);
  grid->addWidget(m_longMinor, row, 0, 1, 4);

  for (QComboBox* combo : {m_root, m_bass})
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo] { OnControlChanged(combo); });
  // These boxes are editable, and typing changes their text without choosing another index, so
  // they listen to the text.
  for (QComboBox* combo : {m_tonality, m_extension, m_augmentation}) {
    connect(combo, &QComboBox::currentTextChanged, this, [this, combo] { OnControlChanged(combo); });
  }
  // toggled also fires when code calls setChecked, which is why Fill and OnControlChanged raise
  // m_filling.
  for (QCheckBox* check : {m_rootSharp, m_rootFlat, m_bassSharp, m_bassFlat, m_longMinor})
    connect(check, &QCheckBox::toggled, this, [this, check] { OnControlChanged(check); });
}

// Keeps both pointers without owning or copying what they point to, so the record and the flags
// must outlive the controls or be bound anew.
void CGuchLabelControls::Bind(uint8_t* guch, int* displayFlags)
{
  m_guch = guch;
  m_flags = displayFlags;
}

void CGuchLabelControls::Fill()
{
  if (!m_guch)
    return;
  // Otherwise the first control set would trigger Read, which would overwrite the record with the
  // old contents of the controls not yet filled.
  m_filling = true;
  const ConstChordView chord(m_guch + kChordAt);
  // A letter index outside the lists shows the first letter.
  const int root = chord.Root() & kLetterMask;
  // Stored letters count from 1: 3 is E and selects index 2, while 0 selects C.
  m_root->setCurrentIndex(root >= 1 && root <= 7 ? root - 1 : 0);
  m_rootSharp->setChecked(chord.Root() & kSharp);
  m_rootFlat->setChecked(chord.Root() & kFlat);
  const int bass = chord.Bass() & kLetterMask;
  // Here the stored value is the index, because 0 means no bass and "none" is item 0.
  m_bass->setCurrentIndex(bass <= 7 ? bass : 0);
  m_bassSharp->setChecked(chord.Bass() & kSharp);
  m_bassFlat->setChecked(chord.Bass() & kFlat);
  m_tonality->setEditText(Latin(GetTonalityText(chord.Tonality(), *m_flags)));
  m_extension->setEditText(Latin(chord.Extension()));
  m_augmentation->setEditText(Latin(chord.Augmentation()));
  // The box is the reverse of the flag: checked means that kShortMinor is clear.
  m_longMinor->setChecked(!(*m_flags & kShortMinor));
  m_filling = false;
  UpdatePreview();
}

bool CGuchLabelControls::Read()
{
  if (!m_guch)
    return false;
  // F is index 3 and gives 4. With no current item the index is -1, which gives 0, and a root of 0
  // takes no sharp or flat.
  uint8_t root = uint8_t((m_root->currentIndex() + 1) & kLetterMask);
  if (root) {
    root |= m_rootSharp->isChecked() ? kSharp : 0;
    root |= m_rootFlat->isChecked() ? kFlat : 0;
  }
  // With "none" the value stays 0 and the bass accidentals are ignored, even if one is checked.
  uint8_t bass = uint8_t(std::max(m_bass->currentIndex(), 0) & kLetterMask);
  if (bass) {
    bass |= m_bassSharp->isChecked() ? kSharp : 0;
    bass |= m_bassFlat->isChecked() ? kFlat : 0;
  }
  return SetLabel(m_guch + kChordAt, root, bass, Text(m_tonality), Text(m_extension), Text(m_augmentation));
}

// Rewrites the list items in the minor form the flags ask for. The current text is matched against
// the old items before they change, so a listed tonality stays selected and takes the new form;
// typed text that matches no item is left alone.
void CGuchLabelControls::RefreshTonalityList()
{
  m_filling = true;
  const QString current = m_tonality->currentText();
  int match = -1;
  for (int i = 0; i < m_tonality->count(); ++i) {
    const QString item = m_tonality->itemText(i);
    if (match < 0 && item == current)
      match = i;
    const QString shown = Latin(GetTonalityText(item.toLatin1().toStdString(), *m_flags));
    if (shown != item)
      m_tonality->setItemText(i, shown);
  }
  if (match >= 0) {
    m_tonality->setCurrentIndex(match);
    m_tonality->setEditText(m_tonality->itemText(match));
  }
  m_filling = false;
  UpdatePreview();
}

void CGuchLabelControls::UpdatePreview()
{
  if (m_guch)
    m_preview->setText(Latin(ComposeLabel(m_guch + kChordAt, *m_flags)));
}

void CGuchLabelControls::OnControlChanged(QWidget* source)
{
  if (m_filling || !m_guch)
    return;
  // Clearing the opposite box fires toggled, which would enter this handler again in the middle of
  // the change.
  m_filling = true;
  // Sharp and flat exclude each other.
  auto exclusive = [&](QCheckBox* a, QCheckBox* b) {
    // Checking one accidental clears the other; unchecking it leaves the other as it is.
    if (source == a && a->isChecked())
      b->setChecked(false);
  };
  exclusive(m_rootSharp, m_rootFlat);
  exclusive(m_rootFlat, m_rootSharp);
  exclusive(m_bassSharp, m_bassFlat);
  exclusive(m_bassFlat, m_bassSharp);
  m_filling = false;
  if (source == m_longMinor) {
    *m_flags = m_longMinor->isChecked() ? (*m_flags & ~kShortMinor) : (*m_flags | kShortMinor);
    // Comes before Read, so that the tonality is read in the form now shown.
    RefreshTonalityList();
  }
  // Without a change in the label no signal goes out. The Guitar Chord dialog answers the signal
  // by moving to the first entry of the label, which would lose the entry on show.
  if (!Read()) {
    UpdatePreview();
    return;
  }
  UpdatePreview();
  emit LabelChanged();
}
