/*
 * Lets the user browse, edit and reorder a chord library and pick one chord from it. m_chord holds
 * the record on show and m_nIndex its entry in m_lib, or -1 without one; the handlers change this
 * pair and then refresh the widgets, with m_updating silencing the slider and index box meanwhile.
 * SetChord belongs before the first show, which runs Initialize to load the library and look the
 * chord up. Library edits raise kLibraryChanged, and done saves them when the dialog closes, on
 * Cancel as well as OK; GetChord then hands back the chord.
 */
#include "dialogs/guitar_chord_dlg.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "dialogs/guch_edit_sheet.h"
#include "dialogs/guch_label_controls.h"
#include "dialogs/guch_preview.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "platform/qt/dialog_exchange.h"
#include "score/guitar_chord_record.h"

using namespace guitar_chord;

namespace {

constexpr int kChordAt = 16;
constexpr uint32_t kIgnoreIndexEdit = 1;
constexpr uint32_t kAddCaption = 102;
constexpr uint32_t kChangeCaption = 103;
constexpr uint32_t kChangesNotSaved = 168;

// A spin box whose edit takes any number typed and shows the nearest one
// in range at once, where a plain spin box drops the keystroke.
class NearestValueSpinBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;

 protected:
  // Replaces an out-of-range number while it is being typed: with a range of 0 to 120, "250"
  // becomes "120". Input that is not a whole number yet, such as a lone minus sign, goes to the
  // plain spin box, so typing a negative value still works.
  QValidator::State validate(QString& input, int& pos) const override
  {
    static const QRegularExpression kNumber(QStringLiteral("^[+-]?[0-9]+$"));
    const QString typed = input.trimmed();
    if (!kNumber.match(typed).hasMatch())
      return QSpinBox::validate(input, pos);
    bool ok = false;
    long long value = typed.toLongLong(&ok);
    // The sign decides which end of the range an overlong number is clamped to.
    if (!ok)  // more digits than a number holds
      value = typed.startsWith('-') ? std::numeric_limits<long long>::min()
                                    : std::numeric_limits<long long>::max();
    if (value >= minimum() && value <= maximum())
      return QSpinBox::validate(input, pos);
    input = QString::number(std::clamp<long long>(value, minimum(), maximum()));
    // The replacement may be shorter than what was typed, so the cursor is moved to its end.
    pos = int(input.size());
    return QValidator::Acceptable;
  }
};

QString Text(uint32_t id)
{
  const std::string_view text = kv::LoadString(id);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Makes an empty record: the tag, the length 72 in byte 4 and zeros elsewhere. Root and grid then
// read as 0, which the dialog treats as no label and no diagram.
void InitGuch(uint8_t* guch)
{
  std::memset(guch, 0, 72);
  std::memcpy(guch, "guch", 4);
  guch[4] = 72;
}

}  // namespace

CGuitarChordDlg::CGuitarChordDlg(int openingCommand, QWidget* parent)
    : QDialog(parent), m_openingCommand(openingCommand)
{
  setWindowTitle(tr("Guitar Chord"));
  InitGuch(m_chord.data());
  auto* layout = new QVBoxLayout(this);
  m_label = new CGuchLabelControls(this);
  m_label->Bind(m_chord.data(), &m_flags);
  connect(m_label, &CGuchLabelControls::LabelChanged, this, [this] { OnLabelChanged(); });
  layout->addWidget(m_label);

  auto* browser = new QHBoxLayout;
  m_slider = new QSlider(Qt::Vertical, this);
  // A vertical slider has its minimum at the bottom; inverted, the first entries are at the top.
  m_slider->setInvertedAppearance(true);
  m_slider->setPageStep(10);
  kv::SetControlId(m_slider, IDC_SLIDER);
  browser->addWidget(m_slider);
  m_preview = new CGuchPreview(this);
  kv::SetControlId(m_preview, IDC_PREVIEW);
  m_preview->setMinimumSize(180, 200);
  m_preview->SetColours(0, 0);
  browser->addWidget(m_preview, 1);
  auto* side = new QGridLayout;
  auto button = [this](int id, const QString& text, uint32_t tip) {
    auto* b = new QPushButton(text, this);
    b->setAutoDefault(false);
    b->setToolTip(Text(tip));
    kv::SetControlId(b, id);
    return b;
  };
  m_add = button(IDC_ADD, tr("&Add..."), 86);
  m_change = button(IDC_CHANGE, tr("C&hange..."), 87);
  m_delete = button(IDC_DELETE, tr("&Delete"), 88);
  m_reorder = button(IDC_REORDER, tr("&Reorder"), 89);
  QPushButton* file = button(IDC_FILE, tr("&File..."), 90);
  m_primary = new QCheckBox(tr("&Primary"), this);
  kv::SetControlId(m_primary, IDC_PRIMARY);
  m_indexLabel = new QLabel(tr("&Index (0..0000)"), this);
  kv::SetControlId(m_indexLabel, IDC_INDEX_LABEL);
  m_index = new NearestValueSpinBox(this);
  m_index->setToolTip(Text(91));
  kv::SetControlId(m_index, IDC_INDEX);
  m_indexLabel->setBuddy(m_index);
  m_counter = new QLabel("999/999", this);
  kv::SetControlId(m_counter, IDC_COUNTER);
  m_scaleStep = new NearestValueSpinBox(this);
  m_scaleStep->setRange(-6, 2);
  m_scaleStep->setToolTip(Text(92));
  kv::SetControlId(m_scaleStep, IDC_SCALE);
  auto* scaleLabel = new QLabel(tr("&Scale (-6..2)"), this);
  scaleLabel->setBuddy(m_scaleStep);
  int row = 0;
  for (QWidget* w : {static_cast<QWidget*>(m_add), static_cast<QWidget*>(m_change),
                     static_cast<QWidget*>(m_delete), static_cast<QWidget*>(m_reorder),
                     static_cast<QWidget*>(m_primary), static_cast<QWidget*>(file)})
    side->addWidget(w, row++, 0, 1, 2);
  side->addWidget(m_indexLabel, row, 0);
  side->addWidget(m_index, row++, 1);
  side->addWidget(m_counter, row++, 1);
  side->addWidget(scaleLabel, row, 0);
  side->addWidget(m_scaleStep, row++, 1);
  side->setRowStretch(row, 1);
  browser->addLayout(side);
  layout->addLayout(browser, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  connect(m_add, &QPushButton::clicked, this, &CGuitarChordDlg::OnAdd);
  connect(m_change, &QPushButton::clicked, this, &CGuitarChordDlg::OnChange);
  connect(m_delete, &QPushButton::clicked, this, &CGuitarChordDlg::OnDelete);
  connect(m_reorder, &QPushButton::clicked, this, &CGuitarChordDlg::OnReorder);
  connect(file, &QPushButton::clicked, this, &CGuitarChordDlg::OnFile);
  // Uses clicked, not toggled, because UpdateCounter sets the box from the library and that must
  // not count as an edit.
  connect(m_primary, &QCheckBox::clicked, this, &CGuitarChordDlg::OnPrimary);
  connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
    if (!m_updating)
      SetIndex(value);
  });
  connect(m_slider, &QSlider::sliderReleased, this, [this] {
    // The slider's range starts at -1, the place for no entry. Letting go there in a library with
    // entries moves on to the first one.
    if (m_slider->value() == -1 && !m_lib.IsEmpty())
      SetIndex(0);
  });
  connect(m_index, &QSpinBox::valueChanged, this, [this](int value) {
    if (m_updating)
      return;
    // Counted from 1; 0 is no entry, which an empty library alone has.
    SetIndex(std::clamp(value - 1, m_lib.IsEmpty() ? -1 : 0, m_lib.Count() - 1));
  });
  connect(m_scaleStep, &QSpinBox::valueChanged, this, [this](int step) {
    // Steps of five percent around 90: -6 gives 60, 0 gives 90 and 2 gives 100.
    m_scale = 90 + 5 * std::clamp(step, -6, 2);
    m_preview->SetChord(m_nIndex >= 0 ? m_chord.data() : nullptr, m_scale);
  });
}

CGuitarChordDlg::~CGuitarChordDlg() = default;

// Takes a copy, so edits in the dialog do not reach the caller's record before GetChord. The entry
// index is not set here; Initialize looks it up.
void CGuitarChordDlg::SetChord(const uint8_t* guch, int displayFlags, int scale)
{
  std::memcpy(m_chord.data(), guch, m_chord.size());
  Sanitize(m_chord.data() + kChordAt);
  m_flags = displayFlags;
  m_scale = std::clamp(scale, 1, 100);
}

void CGuitarChordDlg::GetChord(uint8_t* guch, int& displayFlags, int& scale) const
{
  // Copies the chord part alone, so the first 16 bytes of the caller's record stay as they are.
  std::memcpy(guch + kChordAt, m_chord.data() + kChordAt, size_t(kSize));
  displayFlags = m_flags;
  scale = m_scale;
}

void CGuitarChordDlg::showEvent(QShowEvent* event)
{
  // A dialog that is hidden and shown again keeps its state instead of starting over.
  if (!m_initialized)
    Initialize();
  QDialog::showEvent(event);
}

void CGuitarChordDlg::Initialize()
{
  m_initialized = true;
  m_state &= ~3u;
  // A library that already has entries is kept and not read again.
  if (m_lib.IsEmpty())
    m_lib.Load();
  m_nIndex = -1;
  const ConstChordView chord(m_chord.data() + kChordAt);
  // A chord with root and grid is looked up and, if the library lacks it, added, so that it can be
  // browsed like the rest. A root without a grid keeps its label and has no entry. Without a root,
  // the first library entry is shown.
  if (chord.Root()) {
    if (chord.Grid()) {
      m_nIndex = m_lib.FindChord(m_chord.data());
      if (m_nIndex < 0) {
        m_nIndex = m_lib.Add(m_chord.data());
        m_state |= kLibraryChanged;
      }
    }
  } else if (!m_lib.IsEmpty()) {
    CopyEntryToChord(0);
  }
  // The reverse of the step formula: 100 gives 2, 90 gives 0 and 60 gives -6. If the box changes
  // value, its handler sets m_scale to the step's own percentage, so 83 gives step -1 and becomes
  // 85.
  m_scaleStep->setValue(2 - (100 - m_scale) / 5);
  m_scale = std::clamp(m_scale, 1, 100);
  RefreshAll();
  if (m_openingCommand != kNoCommand) {
    const int command = m_openingCommand;
    // A zero timer waits for the event loop, so the show event finishes before the modal sheet
    // opens on top of the dialog.
    QTimer::singleShot(0, this, [this, command] {
      if (command == IDC_CHANGE)
        OnChange();
      else if (command == IDC_ADD)
        OnAdd();
    });
  }
}

void CGuitarChordDlg::CopyEntryToChord(int index)
{
  // The index moves only when the entry was copied, which keeps m_nIndex and m_chord on the same
  // chord.
  if (m_lib.GetChord(index, m_chord.data()) >= 0)
    m_nIndex = index;
}

void CGuitarChordDlg::RefreshAll()
{
  m_label->RefreshTonalityList();
  m_label->Fill();
  UpdateBrowser();
  // A null record makes the preview show its no-entry text instead of a diagram.
  m_preview->SetChord(m_nIndex >= 0 ? m_chord.data() : nullptr, m_scale);
  UpdateCounter();
  UpdateButtons();
}

void CGuitarChordDlg::UpdateBrowser()
{
  // Setting a range can change the value and fire valueChanged, which would call SetIndex with a
  // half-updated browser.
  m_updating = true;
  const bool any = !m_lib.IsEmpty();
  m_slider->setEnabled(any);
  // Here -1 stands for no entry, while the index box counts one higher and uses 0 for it.
  m_slider->setRange(-1, m_lib.Count() - 1);
  m_slider->setValue(std::min(m_nIndex, m_lib.Count() - 1));
  m_index->setEnabled(any);
  m_index->setRange(0, m_lib.Count());
  m_index->setValue(m_nIndex + 1);
  QString text = m_indexLabel->text();
  // Replaces the part from the bracket on: with 25 entries, "&Index (0..0000)" turns into "&Index
  // (1..25)".
  text = text.left(text.indexOf('(')) + QString("(1..%1)").arg(m_lib.Count());
  m_indexLabel->setText(text);
  m_updating = false;
}

void CGuitarChordDlg::UpdateCounter()
{
  int position = m_nIndex;
  // Returns the size of the group and turns position into the entry's place in it, counted from 0:
  // the third of five shows "3/5", and no entry shows "0/0".
  const int size = m_lib.GetGroupPosition(position);
  m_counter->setText(QString("%1/%2").arg(size ? position + 1 : 0).arg(size));
  const uint8_t* entry = m_lib.Entry(m_nIndex);
  // Entry points at the chord data itself, so kChordAt is not added as it is for a full record.
  m_primary->setChecked(entry && ConstChordView(entry).IsPrimary());
  // Primary marks a choice within a group, so a group of one has nothing to choose.
  m_primary->setEnabled(size > 1);
}

void CGuitarChordDlg::UpdateButtons()
{
  m_change->setEnabled(m_nIndex >= 0);
  m_delete->setEnabled(m_nIndex >= 0);
  m_reorder->setEnabled(m_lib.Count() > 1);
}

void CGuitarChordDlg::SetIndex(int index)
{
  m_nIndex = index;
  ShowEntry();
}

void CGuitarChordDlg::ShowEntry()
{
  // No entry means an empty record, so the label of the previous entry goes too.
  if (m_nIndex < 0)
    InitGuch(m_chord.data());
  else
    m_lib.GetChord(m_nIndex, m_chord.data());
  m_label->Fill();
  UpdateBrowser();
  m_preview->SetChord(m_nIndex >= 0 ? m_chord.data() : nullptr, m_scale);
  UpdateCounter();
  UpdateButtons();
}

void CGuitarChordDlg::OnLabelChanged()
{
  // The first library chord of the new label, else the label alone.
  m_nIndex = m_lib.FindLabel(m_chord.data(), 0);
  if (m_nIndex >= 0)
    m_lib.GetChord(m_nIndex, m_chord.data());
  else
    ClearDiagram(m_chord.data() + kChordAt);
  // Only the preview line is refreshed. Fill would set the text of the box being typed in and
  // disturb its cursor.
  m_label->UpdatePreview();
  UpdateBrowser();
  m_preview->SetChord(m_nIndex >= 0 ? m_chord.data() : nullptr, m_scale);
  UpdateCounter();
  UpdateButtons();
}

void CGuitarChordDlg::OnAdd()
{
  CGuchEditSheet sheet(kAddCaption, this, &m_lib);
  // The sheet works on a copy, so m_chord stays as it was unless the sheet ends on a chord the
  // library holds.
  sheet.Chord() = m_chord;
  uint8_t* chord = sheet.Chord().data() + kChordAt;
  // Without a root the sheet starts on letter 1, C, with the default diagram; with a label but no
  // grid, the label is kept and only the diagram is supplied.
  if (!ConstChordView(chord).Root()) {
    InitGuch(sheet.Chord().data());
    SetLabel(chord, 1, 0, {}, {}, {});
    SetDefaultDiagram(chord);
  } else if (!ConstChordView(chord).Grid()) {
    SetDefaultDiagram(chord);
  }
  sheet.SetDisplayFlags(m_flags);
  sheet.LoadChord();
  const int countBefore = m_lib.Count();
  sheet.exec();
  // The sheet adds to the library itself; what it added is saved even when
  // it ends on a chord it did not add.
  if (m_lib.Count() != countBefore)
    m_state |= kLibraryChanged;
  // The exec result is not used, since Done ends the sheet as a rejection even after chords were
  // added. A final chord found in the library becomes the current one.
  const int found = m_lib.FindChord(sheet.Chord().data());
  if (found >= 0) {
    m_chord = sheet.Chord();
    m_nIndex = found;
    m_state |= kLibraryChanged;
  }
  RefreshAll();
}

void CGuitarChordDlg::OnChange()
{
  int result = QDialog::Rejected;
  if (m_nIndex >= 0) {
    // The null library puts the sheet in change mode, where OK closes it and the library is
    // written here instead.
    CGuchEditSheet sheet(kChangeCaption, this, nullptr);
    sheet.Chord() = m_chord;
    sheet.SetDisplayFlags(m_flags);
    sheet.LoadChord();
    result = sheet.exec();
    if (result == QDialog::Accepted) {
      // Overwrites the entry in place, so m_nIndex still refers to the edited chord.
      m_lib.SetChord(m_nIndex, sheet.Chord().data());
      m_chord = sheet.Chord();
      m_state |= kLibraryChanged;
      RefreshAll();
    }
  }
  // Opened for the diagram editor alone: close with its answer.
  if (m_openingCommand == IDC_CHANGE)
    done(result == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected);
}

void CGuitarChordDlg::OnDelete()
{
  if (!m_lib.Remove(m_nIndex))
    return;
  m_state |= kLibraryChanged;
  // The label stays while the diagram goes, and the search below moves to the first remaining
  // chord of that label. If there is none, the preview shows its no-entry text.
  ClearDiagram(m_chord.data() + kChordAt);
  m_nIndex = m_lib.FindLabel(m_chord.data(), 0);
  if (m_nIndex >= 0)
    m_lib.GetChord(m_nIndex, m_chord.data());
  UpdateBrowser();
  m_preview->SetChord(m_nIndex >= 0 ? m_chord.data() : nullptr, m_scale);
  UpdateCounter();
  UpdateButtons();
}

void CGuitarChordDlg::OnPrimary(bool checked)
{
  if (m_nIndex < 0)
    return;
  m_state |= kLibraryChanged;
  if (checked) {
    m_lib.SetPrimary(m_nIndex);
    // The copy on show gets the bit as well, before OnReorder uses that copy to find the entry
    // again after sorting.
    m_chord[kChordAt + kPosition] |= kPrimary;
    OnReorder();
  } else {
    // The flag is cleared in a copy of the entry that is then stored back, and in m_chord too, so
    // the two stay alike. Unlike setting the flag, this does not sort.
    uint8_t entry[72] = {};
    m_lib.GetChord(m_nIndex, entry);
    ChordView(entry + kChordAt).SetPrimary(false);
    m_lib.SetChord(m_nIndex, entry);
    ChordView(m_chord.data() + kChordAt).SetPrimary(false);
  }
}

void CGuitarChordDlg::OnReorder()
{
  if (m_lib.IsEmpty())
    return;
  m_lib.Sort();
  // Sorting moves entries, so the old index may now belong to another chord; the current one is
  // found again by its contents. Its label and diagram have not changed, so they need no refresh.
  m_nIndex = m_lib.FindChord(m_chord.data());
  m_state |= kLibraryChanged;
  ShowTimedNotice(500, this);
  UpdateBrowser();
  UpdateCounter();
  UpdateButtons();
}

void CGuitarChordDlg::OnFile()
{
  CGuchLibraryDlg manage(m_lib, this);
  const int result = manage.exec();
  // Closed (0) and exported (1) leave the entries alone. Import, reset and clear replace them, so
  // the old index is dropped below.
  if (result < CGuchLibraryDlg::kImported && result >= 0)
    return;
  m_state |= kLibraryChanged;
  m_nIndex = -1;
  if (m_lib.IsEmpty()) {
    InitGuch(m_chord.data());
    // An emptied library leaves the plain label C, letter 1, with no diagram.
    SetLabel(m_chord.data() + kChordAt, 1, 0, {}, {}, {});
  } else {
    CopyEntryToChord(0);
  }
  RefreshAll();
}

void CGuitarChordDlg::done(int result)
{
  // OK, Cancel and closing the window all pass through here, so library edits are saved even if
  // the chosen chord is discarded. Without a library path nothing is written. The flag is cleared
  // afterwards so that another call does not save again.
  if (m_state & kLibraryChanged) {
    // A library that stands in for a file it could not read whole is not
    // written over that file.
    if (const auto path = GetChordLibraryPath()) {
      if (!m_lib.IsIncompleteCopy())
        m_lib.WriteFile(*path);
      else
        kv::ShowMessage(kv::FormatString(kChangesNotSaved, {path->string()}), {}, kv::MessageIcon::Warning);
    }
    m_state &= ~kLibraryChanged;
  }
  QDialog::done(result);
}
