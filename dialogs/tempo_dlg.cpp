/*
 * Edits one metronome mark in place, with the record inside m_tempoMark as the single store for
 * beat unit and speed. The slider and the spin box write only to the text field; its textChanged
 * signal runs OnTempoEdited, which clamps the number, stores it in the mark and sets slider and
 * spin box back under signal blockers. A new beat unit goes through OnBeatChanged, which converts
 * the speed and then takes the same path. Until showEvent has set the ranges and
 * m_controlsPresent, these handlers and Exchange leave the mark alone. Changes reach the mark as
 * they are made, so the preview can draw it directly, and accept() saves once more before closing.
 */
#include "dialogs/tempo_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/qt/dialog_exchange.h"
#include "platform/qt/qt_painter.h"
#include "score/note_value_units.h"
#include "score/object_records.h"

namespace {

int ClampBpm(int value)
{
  return std::clamp(value, CTempoDlg::kMinBpm, CTempoDlg::kMaxBpm);
}

}  // namespace

// Keeps the pointer, not a copy, so the mark must outlive its use here. A mark without a tempo
// record counts as none, which lets paintEvent test the pointer alone.
void CTempoPreview::SetObject(CTemkObj* mark, QColor colour)
{
  m_mark = mark && mark->GetTyped(kTemkTag, CTemkObj::kSize) ? mark : nullptr;
  m_colour = colour;
  update();
}

void CTempoPreview::paintEvent(QPaintEvent*)
{
  QPainter screen(this);
  const QRect area = rect().adjusted(1, 1, -1, -1);
  if (!m_mark) {
    screen.fillRect(area, palette().color(QPalette::Button));
    return;
  }
  // Drawn off screen and copied in one step.
  QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(palette().color(QPalette::Base));
  {
    kv::QtPainter painter(&image);
    // The margins scale with the widget: at 180 by 90 the area is 178 by 88, so both come to 11
    // and the mark is drawn between (11, 11) and (167, 77).
    const int dx = area.width() / 16, dy = area.height() / 8;
    const RECT inner{dx, dy, area.width() - dx, area.height() - dy};
    painter.SetTextColour(kv::Rgb(uint8_t(m_colour.red()), uint8_t(m_colour.green()), uint8_t(m_colour.blue())));
    m_mark->Draw(painter, inner, 0, 2);
  }
  screen.drawImage(area.topLeft(), image);
  screen.setPen(palette().color(QPalette::Mid));
  // A one-pixel outline falls one pixel beyond the rectangle's width and height, so the rectangle
  // is made smaller to keep the right and bottom edges visible.
  screen.drawRect(rect().adjusted(0, 0, -1, -1));
}

CTempoDlg::CTempoDlg(QWidget* parent) : QDialog(parent)
{
  setWindowTitle(tr("Tempo"));
  m_tempoMark.CreateDetached();
  auto* layout = new QHBoxLayout(this);
  auto* left = new QGridLayout;
  m_slider = new QSlider(Qt::Horizontal, this);
  kv::SetControlId(m_slider, IDC_SLIDER);
  left->addWidget(m_slider, 0, 0, 1, 3);
  auto* scale = new QLabel(QStringLiteral("20    50    100    150    200    250    300"), this);
  left->addWidget(scale, 1, 0, 1, 3);
  auto* tempoLabel = new QLabel(tr("&Tempo value"), this);
  m_edit = new QLineEdit(this);
  m_edit->setMaximumWidth(60);
  // The empty string passes too, so the field can be cleared while typing; it reads as 0 and the
  // mark takes the lower limit.
  m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_edit));
  kv::SetControlId(m_edit, IDC_TEMPO);
  tempoLabel->setBuddy(m_edit);
  m_spin = new QSpinBox(this);
  m_spin->setFixedWidth(22);
  // Only the arrows are wanted: the number stands in the edit beside them, so the narrow box hides
  // its own.
  m_spin->setStyleSheet("QSpinBox { color: transparent; }");
  kv::SetControlId(m_spin, IDC_TEMPO_SPIN);
  left->addWidget(tempoLabel, 2, 0);
  auto* editRow = new QHBoxLayout;
  editRow->addWidget(m_edit);
  editRow->addWidget(m_spin);
  editRow->addStretch();
  left->addLayout(editRow, 2, 1);
  auto* beatLabel = new QLabel(tr("&Base note"), this);
  m_beat = new QComboBox(this);
  kv::SetControlId(m_beat, IDC_BEAT);
  for (const char* text : {"eighth", "quarter", "dotted quarter", "half"}) m_beat->addItem(tr(text));
  beatLabel->setBuddy(m_beat);
  left->addWidget(beatLabel, 3, 0);
  left->addWidget(m_beat, 3, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  left->addWidget(buttons, 4, 0, 1, 3);
  layout->addLayout(left);
  auto* right = new QVBoxLayout;
  m_preview = new CTempoPreview(this);
  m_preview->setFixedSize(180, 90);
  kv::SetControlId(m_preview, IDC_PREVIEW);
  right->addWidget(m_preview);
  m_visible = new QCheckBox(tr("&Metronome Mark Visibility"), this);
  kv::SetControlId(m_visible, IDC_VISIBLE);
  right->addWidget(m_visible);
  right->addStretch();
  layout->addLayout(right);

  connect(buttons, &QDialogButtonBox::accepted, this, &CTempoDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
    if (!m_filling)
      m_edit->setText(QString::number(position * 10));
  });
  connect(m_spin, &QSpinBox::valueChanged, this, [this](int value) {
    if (!m_filling && m_edit->text() != QString::number(value))
      m_edit->setText(QString::number(value));
  });
  connect(m_edit, &QLineEdit::textChanged, this, [this] { OnTempoEdited(); });
  connect(m_beat, &QComboBox::currentIndexChanged, this, [this](int index) { OnBeatChanged(index); });
  // Uses clicked, not toggled, so the setChecked calls in Exchange do not come back here as a
  // user's choice.
  connect(m_visible, &QCheckBox::clicked, this, [this](bool on) {
    if (m_nVisibility != -1)
      m_nVisibility = on ? 1 : 0;
    RefreshPreview();
  });
}

int CTempoDlg::BeatCode() const
{
  const uint8_t* record = m_tempoMark.GetTyped(kTemkTag, CTemkObj::kSize);
  return record ? ConstTempoMarkRecordView(record).BeatWord() : 0;
}

int CTempoDlg::Bpm() const
{
  const uint8_t* record = m_tempoMark.GetTyped(kTemkTag, CTemkObj::kSize);
  return record ? ConstTempoMarkRecordView(record).Bpm() : 0;
}

void CTempoDlg::showEvent(QShowEvent* event)
{
  QDialog::showEvent(event);
  if (m_controlsPresent)
    return;
  uint8_t* record = m_tempoMark.GetTyped(kTemkTag, CTemkObj::kSize);
  if (!record) {
    // Queued, so that the dialog is turned away after this show event has finished and not in the
    // middle of it.
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    return;
  }
  TempoMarkRecordView mark(record);
  // Zero means not set: an empty mark starts as a quarter at 120, written to the mark itself so
  // that the load below finds it.
  if (mark.BeatWord() == 0)
    mark.SetBeatWord(4);
  if (mark.Bpm() == 0)
    mark.SetBpm(120);
  // Pairs each row with its beat code; Exchange and OnBeatChanged find the unit by this data, not
  // by the row's text.
  for (int i = 0; i < m_beat->count() && m_beat->count() == 4; ++i) m_beat->setItemData(i, kBeatCodes[i]);
  {
    // A new range can move the value and report it, which would put a number into the edit before
    // the mark has been loaded.
    const QSignalBlocker blockSpin(m_spin), blockSlider(m_slider);
    m_spin->setRange(kMinBpm, kMaxBpm);
    m_slider->setRange(2, 30);
  }
  // Must come before the load, as Exchange refuses to run without it.
  m_controlsPresent = true;
  Exchange(false);
}

bool CTempoDlg::Exchange(bool save)
{
  uint8_t* record = m_tempoMark.GetTyped(kTemkTag, CTemkObj::kSize);
  if (!record || !m_controlsPresent)
    return false;
  TempoMarkRecordView mark(record);
  m_filling = !save;
  if (save) {
    if (m_nVisibility != -1)
      m_nVisibility = m_visible->isChecked() ? 1 : 0;
    // With no row chosen, or a row without a code, the unit is a quarter.
    const QVariant code = m_beat->currentIndex() >= 0 ? m_beat->currentData() : QVariant(4);
    mark.SetBeatWord(uint16_t(code.isValid() ? code.toInt() : 4));
    // A negative number counts as a large one.
    mark.SetBpm(uint16_t(ClampBpm(uint16_t(int16_t(m_edit->text().toInt())))));
  } else {
    if (m_nVisibility == -1) {
      m_visible->setChecked(true);
      m_visible->setEnabled(false);
    } else if (m_visible->isChecked() != (m_nVisibility != 0)) {
      m_visible->setChecked(m_nVisibility != 0);
    }
    const int found = m_beat->findData(int(mark.BeatWord()));
    {
      // Blocked because a load must not run OnBeatChanged, which would convert the speed. A code
      // the list lacks shows as the quarter row.
      const QSignalBlocker block(m_beat);
      m_beat->setCurrentIndex(found >= 0 ? found : 1);
    }
    if (m_edit->text() != QString::number(int16_t(mark.Bpm())))
      m_edit->setText(QString::number(int16_t(mark.Bpm())));
    m_filling = false;
    // Called directly because setText reports nothing when the text is the same; slider, spin box
    // and preview are then still brought into line.
    OnTempoEdited();
  }
  m_filling = false;
  return true;
}

void CTempoDlg::OnTempoEdited()
{
  uint8_t* record = m_tempoMark.GetTyped(kTemkTag, CTemkObj::kSize);
  if (!record || !m_controlsPresent)
    return;
  TempoMarkRecordView mark(record);
  // The mark gets the clamped number while the text stays as typed, so "1" on the way to "120"
  // stores 20 without disturbing the typing. "400" stores 300, and "-1" becomes 65535 and so 300
  // as well.
  mark.SetBpm(uint16_t(ClampBpm(uint16_t(int16_t(m_edit->text().toInt())))));
  // Rounds to the slider's steps of ten: 124 gives 12 and 125 gives 13. Unblocked, the slider
  // would write 120 over a typed 124.
  const int position = (mark.Bpm() + 5) / 10;
  {
    const QSignalBlocker blockSlider(m_slider), blockSpin(m_spin);
    if (m_slider->value() != position)
      m_slider->setValue(position);
    m_spin->setValue(mark.Bpm());
  }
  RefreshPreview();
}

void CTempoDlg::OnBeatChanged(int index)
{
  uint8_t* record = m_tempoMark.GetTyped(kTemkTag, CTemkObj::kSize);
  if (!record || !m_controlsPresent || index < 0)
    return;
  TempoMarkRecordView mark(record);
  // The old unit and speed must be read before SetBeatWord replaces the unit they belong to.
  const int oldUnits = NoteValueToUnits(mark.BeatWord());
  const int bpm = mark.Bpm();
  const int code = m_beat->itemData(index).toInt();
  const int newUnits = NoteValueToUnits(code);
  mark.SetBeatWord(uint16_t(code));
  // The speed stays: a quarter at 120 is an eighth at 240.
  const int converted = newUnits > 0 ? int((int64_t(bpm) * oldUnits + newUnits / 2) / newUnits) : bpm;
  // May lie outside the limits for a moment: a quarter at 200 converts to an eighth at 400, the
  // text becomes "300", and OnTempoEdited then stores 300.
  mark.SetBpm(uint16_t(std::max(0, converted)));
  // The mark takes the edit's clamped value even when the edit already
  // reads it (no change is reported then).
  const QString text = QString::number(ClampBpm(converted));
  if (m_edit->text() == text)
    OnTempoEdited();
  else
    m_edit->setText(text);
}

void CTempoDlg::RefreshPreview()
{
  // A hidden mark is still drawn, but in the disabled colour; -1 counts as shown.
  const QColor colour = m_nVisibility != 0 ? palette().color(QPalette::WindowText)
                                           : palette().color(QPalette::Disabled, QPalette::WindowText);
  m_preview->SetObject(&m_tempoMark, colour);
}

void CTempoDlg::accept()
{
  // Without a tempo record, or before the first show, the save fails and the dialog stays open.
  if (Exchange(true))
    QDialog::accept();
}
