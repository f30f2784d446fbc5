/*
 * Asks how to transpose and where, on a sheet with two tabs: one for the kind and size of the
 * shift, one for measures, part and voice. Each page holds its choices in members, and
 * DoDataExchange moves most of them to and from the controls; the sheet saves a page when its tab
 * is left and saves both on OK. The pages also steer each other: choosing a type sets the part on
 * the Limits page, and choosing a part there brings the clef and key in force back to the Type
 * page. One scroll bar serves for both clef and key, and its minimum (1 or -7) tells which of them
 * it holds at the moment.
 */
#include "dialogs/transpose_sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/pitch_spelling.h"
#include "notation/glyph_tables.h"
#include "platform/core/resources.h"
#include "platform/qt/program_fonts.h"
#include "score/staff_scanner.h"

namespace {

constexpr uint32_t kStrTranspose = 24609;
constexpr uint32_t kStrMajor = 24693;  // " Major"
constexpr uint32_t kStrMinor = 24692;  // " Minor"

QString Loaded(uint32_t id, const char* fallback)
{
  // An empty result gives way to the built-in text, which is read as Latin-1, while a loaded
  // string is read as UTF-8.
  const std::string text(kv::LoadString(id));
  return text.empty() ? QString::fromLatin1(fallback) : QString::fromStdString(text);
}

template <typename T>
T* Control(QWidget* page, int id)
{
  // Gives null when the widget found is not a T. GetType and SetType test for that; the direction
  // methods count on the constructor having made their controls.
  return qobject_cast<T*>(kv::ControlById(page, id));
}

QRadioButton* Radio(QWidget* parent, const QString& text, int id)
{
  auto* radio = new QRadioButton(text, parent);
  kv::SetControlId(radio, id);
  return radio;
}

QCheckBox* Check(QWidget* parent, const QString& text, int id)
{
  auto* check = new QCheckBox(text, parent);
  kv::SetControlId(check, id);
  return check;
}

QSpinBox* Spin(QWidget* parent, int id, int min, int max)
{
  auto* spin = new QSpinBox(parent);
  spin->setRange(min, max);
  kv::SetControlId(spin, id);
  return spin;
}

// A spin box whose arrows keep to a narrower range than what may be typed.
class ArrowRangeSpinBox : public QSpinBox {
 public:
  ArrowRangeSpinBox(QWidget* parent, int arrowLimit) : QSpinBox(parent), m_arrowLimit(arrowLimit) {}
  // A typed value beyond the limit comes back to it with one step: with a limit of 12, stepping
  // down from 40 gives 39, which is clamped to 12.
  void stepBy(int steps) override { setValue(std::clamp(value() + steps, -m_arrowLimit, m_arrowLimit)); }

 protected:
  // Judged by the arrow limit, not by the box's range; otherwise the up arrow would stay live at
  // the limit and do nothing.
  StepEnabled stepEnabled() const override
  {
    StepEnabled enabled = StepNone;
    if (value() < m_arrowLimit)
      enabled |= StepUpEnabled;
    if (value() > -m_arrowLimit)
      enabled |= StepDownEnabled;
    return enabled;
  }

 private:
  int m_arrowLimit;
};

// Half steps and octaves are taken as typed up to the shifts the engine
// can still carry out: any note moved further leaves the 256 staff steps.
// The edits take larger numbers, for the exchange to refuse with a message.
constexpr int kMaxHalfSteps = 255, kMaxOctaves = 36;

QSpinBox* ShiftSpin(QWidget* parent, int id, int arrowLimit)
{
  auto* spin = new ArrowRangeSpinBox(parent, arrowLimit);
  spin->setRange(-9999, 9999);
  kv::SetControlId(spin, id);
  return spin;
}

// The text of a music-font character: its glyph's code points.
QString MusicText(char character)
{
  // Without a glyph code or a form for it the text stays empty, and drawing it leaves no mark.
  const int code = notation::GlyphCodeForCharacter(uint8_t(character));
  const notation::SmuflForm* form = code >= 0 ? notation::FindSmuflForm(code) : nullptr;
  QString text;
  for (int i = 0; form && i < form->Count(); ++i) text += QString::fromUcs4(&form->codePoints[size_t(i)], 1);
  return text;
}

// Staff step of the line each clef sits on: G clefs on the second line,
// F clefs on the fourth, C clefs on the line of middle C.
int ClefLineStep(int clef)
{
  // In paintEvent step 136 is the top line and neighbouring lines are two steps apart, so 134 is
  // the fourth line from the bottom and 130 the second.
  switch (clef) {
    case 2:
    case 8:
    case 9:
      return 134;
    case 3:
    case 4:
    case 5:
      return pitch::kMiddleCStep + pitch::ClefStepOffset(clef);
    default:
      return 130;
  }
}

// The clef's glyph; a clef with an octave mark takes the font's glyph that
// carries the mark.
QString ClefGlyph(int clef)
{
  // Clefs 6 to 9 name their code points directly; the others go through the music font's character
  // table.
  switch (clef) {
    case 6:
      return QString(QChar(0xE053));
    case 7:
      return QString(QChar(0xE052));
    case 8:
      return QString(QChar(0xE065));
    case 9:
      return QString(QChar(0xE064));
    case 2:
      return MusicText('p');
    case 3:
    case 4:
    case 5:
      return MusicText('q');
    default:
      return MusicText('o');
  }
}

// Where the key signature starts after each clef.
constexpr int kKeyStart[] = {0, 32, 38, 36, 36, 36, 32, 32, 38, 38};

}  // namespace

void CKeySigStatic::paintEvent(QPaintEvent*)
{
  QPainter p(this);
  // A change of pitch involves neither clef nor key, so the field is left as plain button face.
  if (m_nType == TransposeSettings::kPitch) {
    p.fillRect(rect(), palette().button());
    return;
  }
  if (kv::MusicFontFamily().isEmpty())
    return;
  p.fillRect(rect(), palette().base());
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::black);
  constexpr int kSpace = 10;
  // Centres the staff: four gaps of 10 make 40, so a height of 100 puts the lines at 30 to 70 with
  // the middle one at 50.
  const int top = height() / 2 - 2 * kSpace;
  for (int i = 0; i < 5; ++i) p.drawLine(2, top + kSpace * i, width() - 3, top + kSpace * i);
  // The music font's origin is the line or space a symbol stands for.
  const auto stepY = [top](int step) { return top + (136 - step) * kSpace / 2; };
  p.setFont(kv::MusicFont(notation::MusicEmForSpacing(kSpace)));
  const QColor strong = palette().color(QPalette::WindowText);
  const QColor weak = palette().color(QPalette::Disabled, QPalette::WindowText);
  const bool clefMode = m_nType == TransposeSettings::kClef;
  // The clef picks the entry of kKeyStart below, so it is brought into range before use.
  const int clef = std::clamp(m_nClef, 1, pitch::kMaxClef);
  // The quantity the bar changes is drawn strong and the other one in the disabled colour; the
  // pens swap once the clef is drawn.
  p.setPen(clefMode ? strong : weak);
  p.drawText(QPoint(2, stepY(ClefLineStep(clef))), ClefGlyph(clef));
  p.setPen(clefMode ? weak : strong);
  const int key = std::clamp(m_nKey, -7, 7);
  const QString accidental = MusicText(key > 0 ? 'r' : 't');
  for (int i = 1; i <= std::abs(key); ++i) {
    // Sharps are set 12 apart and flats 10: after clef 1 three sharps stand at 32, 44 and 56,
    // three flats at 32, 42 and 52.
    const int x = kKeyStart[clef] + (i - 1) * (key > 0 ? 12 : 10);
    p.drawText(QPoint(x, stepY(KeyAccidentalAt(clef, key > 0 ? i : -i))), accidental);
  }
}

CTransposeTypePage::CTransposeTypePage(CTransposeLimitsPage* limits, QWidget* parent)
    : kv::ExchangeDialog(parent), m_limits(limits)
{
  // The page is a dialog by class; these flags make it a plain child that can sit inside a tab,
  // not a window of its own.
  setWindowFlags(Qt::Widget);
  setWindowTitle(tr("Type"));
  auto* grid = new QGridLayout(this);
  auto* typeBox = new QGroupBox(tr("Transpose by"), this);
  auto* typeLayout = new QVBoxLayout(typeBox);
  // GetType returns an id's distance from IDC_CLEF, so the ids must be consecutive and in the
  // order of the type values.
  for (auto [text, id] : {std::pair{tr("&Clef"), int(IDC_CLEF)}, {tr("&Key"), int(IDC_KEY)},
                          {tr("Change &Pitch"), int(IDC_PITCH)}}) {
    QRadioButton* radio = Radio(typeBox, text, id);
    typeLayout->addWidget(radio);
    connect(radio, &QRadioButton::clicked, this, &CTransposeTypePage::OnTypeClicked);
  }
  grid->addWidget(typeBox, 0, 0, 2, 1);

  m_bar = new QScrollBar(Qt::Vertical, this);
  kv::SetControlId(m_bar, IDC_BAR);
  m_bar->setPageStep(1);
  // actionTriggered comes before the bar takes its new value, which lets OnBarAction put its own
  // step in place of the bar's. Changes made by setValue do not pass through it.
  connect(m_bar, &QScrollBar::actionTriggered, this, &CTransposeTypePage::OnBarAction);
  m_preview = new CKeySigStatic(this);
  kv::SetControlId(m_preview, IDC_PREVIEW);
  m_major = new QLabel(this);
  kv::SetControlId(m_major, IDC_MAJOR);
  m_minor = new QLabel(this);
  kv::SetControlId(m_minor, IDC_MINOR);
  auto* keyBox = new QHBoxLayout;
  keyBox->addWidget(m_bar);
  auto* names = new QVBoxLayout;
  names->addWidget(m_preview);
  names->addWidget(m_major);
  names->addWidget(m_minor);
  keyBox->addLayout(names);
  grid->addLayout(keyBox, 0, 1, 2, 1);

  QCheckBox* move = Check(this, tr("&Move notes"), IDC_MOVE_NOTES);
  // Up and Down have the page as their parent and so exclude each other, but not the type buttons,
  // which are grouped by their box.
  QRadioButton* up = Radio(this, tr("&Up"), IDC_UP);
  QRadioButton* down = Radio(this, tr("&Down"), IDC_DOWN);
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(move), static_cast<QAbstractButton*>(up),
                             static_cast<QAbstractButton*>(down)})
    connect(b, &QAbstractButton::clicked, this, [this] {
      m_nDirection = GetDirection();
      SetControlStates();
    });
  auto* direction = new QHBoxLayout;
  direction->addWidget(move);
  direction->addWidget(up);
  direction->addWidget(down);
  grid->addLayout(direction, 2, 0, 1, 2);

  auto* values = new QGridLayout;
  auto* halfLabel = new QLabel(tr("&Half steps:"), this);
  QSpinBox* half = ShiftSpin(this, IDC_HALF_STEPS, 12);
  halfLabel->setBuddy(half);
  values->addWidget(halfLabel, 0, 0);
  values->addWidget(half, 0, 1);
  values->addWidget(Check(this, tr("&Enharmonically"), IDC_ENHARMONIC), 0, 2);
  auto* octaveLabel = new QLabel(tr("&Octaves:"), this);
  QSpinBox* octaves = ShiftSpin(this, IDC_OCTAVES, 2);
  octaveLabel->setBuddy(octaves);
  values->addWidget(octaveLabel, 1, 0);
  values->addWidget(octaves, 1, 1);
  grid->addLayout(values, 3, 0, 1, 2);

  grid->addWidget(Check(this, tr("Adjust &Stems"), IDC_ADJUST_STEMS), 4, 0);
  QCheckBox* symbols = Check(this, tr("&Transpose Symbols"), IDC_SYMBOLS);
  connect(symbols, &QCheckBox::clicked, this, [this] { SetControlStates(); });
  grid->addWidget(symbols, 5, 0);
  grid->addWidget(Check(this, tr("Ask for &New Symbol"), IDC_ASK_SYMBOL), 5, 1);
  m_strategy = new QComboBox(this);
  m_strategy->addItems({tr("Keep Intervals Exact"), tr("Link accidentals to key")});
  kv::SetControlId(m_strategy, IDC_STRATEGY);
  grid->addWidget(m_strategy, 6, 0, 1, 2);
}

// Fills members only. Type and direction reach their buttons in the first showEvent, so a load
// after that no longer changes what those buttons show. Clef and key are not part of the settings;
// they come through SetClef and SetKey.
void CTransposeTypePage::Load(const TransposeSettings& s)
{
  m_nType = s.type;
  m_nDirection = s.direction;
  m_nHalfSteps = s.halfSteps;
  m_bEnharmonically = s.enharmonically;
  m_nOctaves = s.octaves;
  m_bAdjustStems = s.adjustStems;
  m_bTransposeSymbols = s.transposeSymbols;
  m_bAskForNewSymbol = s.askForNewSymbol;
  m_nStrategy = s.strategy;
}

void CTransposeTypePage::Store(TransposeSettings& s) const
{
  // Type and direction are read from the buttons, while the other values are those of the last
  // successful save, so this belongs after OK.
  s.type = GetType();
  s.direction = GetDirection();
  s.halfSteps = m_nHalfSteps;
  s.enharmonically = m_bEnharmonically;
  s.octaves = m_nOctaves;
  s.adjustStems = m_bAdjustStems;
  s.transposeSymbols = m_bTransposeSymbols;
  s.askForNewSymbol = m_bAskForNewSymbol;
  s.strategy = m_nStrategy;
}

void CTransposeTypePage::DoDataExchange(kv::DataExchange& exchange)
{
  // Taken as typed beyond the arrows' range, up to what the engine can
  // carry out; the range message tells those limits.
  exchange.Int(IDC_HALF_STEPS, m_nHalfSteps, -kMaxHalfSteps, kMaxHalfSteps);
  exchange.Check(IDC_ENHARMONIC, m_bEnharmonically);
  exchange.Int(IDC_OCTAVES, m_nOctaves, -kMaxOctaves, kMaxOctaves);
  exchange.Check(IDC_ADJUST_STEMS, m_bAdjustStems);
  exchange.Check(IDC_SYMBOLS, m_bTransposeSymbols);
  exchange.Check(IDC_ASK_SYMBOL, m_bAskForNewSymbol);
  // A list with no row chosen is saved as the first strategy.
  if (exchange.Saving())
    m_nStrategy = std::max(0, m_strategy->currentIndex());
  else
    m_strategy->setCurrentIndex(m_nStrategy);
}

void CTransposeTypePage::showEvent(QShowEvent* event)
{
  kv::ExchangeDialog::showEvent(event);
  // The page is shown again whenever its tab is chosen. Running the rest again would, for a clef
  // change, replace the part picked on the Limits page with the cursor's part.
  if (m_bOpened)
    return;
  // Type, direction, key and clef are the controls' own from here on.
  m_bOpened = true;
  // The order matters: ConfigureBar goes by the type set just before it, and ShowKeyNames reads
  // clef and key back from the configured bar.
  SetDirection(m_nDirection);
  SetType(m_nType);
  ConfigureBar();
  ShowKeyNames();
  SetControlStates();
  if (m_nType == TransposeSettings::kClef && m_limits)
    m_limits->SelectCursorPart();
}

int CTransposeTypePage::GetType() const
{
  for (int id = IDC_CLEF; id <= IDC_PITCH; ++id)
    if (auto* r = Control<QRadioButton>(const_cast<CTransposeTypePage*>(this), id); r && r->isChecked())
      return id - IDC_CLEF;
  // Before the first show no button is checked, and the member answers instead.
  return m_nType;
}

void CTransposeTypePage::SetType(int type)
{
  // setChecked does not raise clicked, so OnTypeClicked does not run; the caller has to set up the
  // bar and the control states itself.
  m_nType = type;
  if (auto* r = Control<QRadioButton>(this, IDC_CLEF + std::clamp(type, 0, 2)))
    r->setChecked(true);
  m_preview->m_nType = type;
}

int CTransposeTypePage::GetDirection() const
{
  auto* self = const_cast<CTransposeTypePage*>(this);
  // An unticked box gives 0 whatever Up and Down show. With the box ticked, anything but Down
  // counts as up.
  if (!Control<QCheckBox>(self, IDC_MOVE_NOTES)->isChecked())
    return 0;
  return Control<QRadioButton>(self, IDC_DOWN)->isChecked() ? -1 : 1;
}

void CTransposeTypePage::SetDirection(int direction)
{
  m_nDirection = direction;
  Control<QCheckBox>(this, IDC_MOVE_NOTES)->setChecked(direction != 0);
  // With 0 the two buttons keep their state, as the unticked box already settles the matter.
  if (direction != 0)
    Control<QRadioButton>(this, direction < 0 ? IDC_DOWN : IDC_UP)->setChecked(true);
}

int CTransposeTypePage::GetKey() const
{
  // The bar holds the key negated, because a vertical bar has its minimum at the top: three sharps
  // are the value -3, above the middle. When the bar holds something else, the member has the key.
  return m_bar->minimum() == -7 ? -m_bar->value() : m_nKey;
}

void CTransposeTypePage::SetKey(int key)
{
  m_nKey = std::clamp(key, -7, 7);
  // The bar is moved only while it holds keys; otherwise the member waits until ConfigureBar. The
  // preview gets the value but is not repainted here, so ShowKeyNames should follow.
  if (m_bar->minimum() == -7)
    m_bar->setValue(-m_nKey);
  m_preview->m_nKey = m_nKey;
}

int CTransposeTypePage::GetClef() const
{
  // A fresh bar starts at minimum 0, which matches neither test, so before ConfigureBar both clef
  // and key come from their members.
  return m_bar->minimum() == 1 ? m_bar->value() : m_nClef;
}

void CTransposeTypePage::SetClef(int clef)
{
  m_nClef = std::clamp(clef, 1, pitch::kMaxClef);
  if (m_bar->minimum() == 1)
    m_bar->setValue(m_nClef);
  m_preview->m_nClef = m_nClef;
}

void CTransposeTypePage::ConfigureBar()
{
  QSignalBlocker block(m_bar);
  if (m_nType == TransposeSettings::kClef) {
    // The range has to change before the value: clef 8 set while the bar still ran from -7 to 7
    // would be cut to 7.
    m_bar->setRange(1, pitch::kMaxClef);
    // For a pitch change neither branch runs, so the bar keeps its last range and GetKey and
    // GetClef still read it correctly.
    m_bar->setValue(m_nClef);
  } else if (m_nType == TransposeSettings::kKey) {
    m_bar->setRange(-7, 7);
    m_bar->setValue(-m_nKey);
  }
}

void CTransposeTypePage::ShowKeyNames()
{
  // Works from the bar through GetKey and GetClef, so it must run after the bar has moved. It is
  // the one place that repaints the preview after a change of key, clef or type.
  const int key = GetKey();
  m_major->setText(QString::fromLatin1(pitch::MajorKeyName(key)) + Loaded(kStrMajor, " Major"));
  m_minor->setText(QString::fromLatin1(pitch::MinorKeyName(key)) + Loaded(kStrMinor, " Minor"));
  m_preview->m_nKey = GetKey();
  m_preview->m_nClef = GetClef();
  m_preview->update();
}

void CTransposeTypePage::SetControlStates()
{
  // Each type has its own controls: octaves go with a clef change, moving the notes with a key
  // change, half steps and the enharmonic choice with a pitch change. Disabling does not clear a
  // value, and Store hands it on all the same.
  const int type = GetType();
  const bool pitchType = type == TransposeSettings::kPitch;
  m_major->setEnabled(!pitchType);
  m_minor->setEnabled(!pitchType);
  m_bar->setEnabled(!pitchType);
  for (int id : {int(IDC_OCTAVES)}) kv::ControlById(this, id)->setEnabled(type == TransposeSettings::kClef);
  kv::ControlById(this, IDC_MOVE_NOTES)->setEnabled(type == TransposeSettings::kKey);
  // Up and Down need both the key type and a ticked Move notes box, which is why a click on that
  // box also comes here.
  const bool moves = type == TransposeSettings::kKey && GetDirection() != 0;
  kv::ControlById(this, IDC_UP)->setEnabled(moves);
  kv::ControlById(this, IDC_DOWN)->setEnabled(moves);
  kv::ControlById(this, IDC_HALF_STEPS)->setEnabled(pitchType);
  kv::ControlById(this, IDC_ENHARMONIC)->setEnabled(pitchType);
  kv::ControlById(this, IDC_ASK_SYMBOL)->setEnabled(Control<QCheckBox>(this, IDC_SYMBOLS)->isChecked());
}

void CTransposeTypePage::OnTypeClicked()
{
  // Read before anything changes, as the bar still has the range of the previous type. With the
  // bar at -3 for a key, m_nKey becomes 3 and is there again when the user returns to keys.
  const int chosen = GetType();
  // The bar's value is kept before it shows the other quantity.
  if (m_bar->minimum() == -7)
    m_nKey = GetKey();
  else if (m_bar->minimum() == 1)
    m_nClef = GetClef();
  m_nType = chosen;
  m_preview->m_nType = chosen;
  ConfigureBar();
  ShowKeyNames();
  SetControlStates();
  // A clef change starts with the part at the cursor, the other types with all parts; this
  // replaces an earlier part choice.
  if (m_limits) {
    if (chosen == TransposeSettings::kClef)
      m_limits->SelectCursorPart();
    else
      m_limits->m_nPart = 0;
    // A hidden page needs no refresh, since OnPageChanged loads it from its members when its tab
    // is entered.
    if (m_limits->isVisible())
      m_limits->UpdateData(false);
  }
}

void CTransposeTypePage::OnBarAction(int action)
{
  const int min = m_bar->minimum(), max = m_bar->maximum(), p = m_bar->value();
  // A page step stops at the middle before it goes to the end: with keys, from -3 it goes down to
  // 0 and from there to 7, and from 3 up to 0 and then to -7.
  const int mid = (min + max) >> 1;
  int next = p;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      next = p - 1;
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      next = p + 1;
      break;
    case QAbstractSlider::SliderPageStepSub:
      next = mid >= p ? min : mid;
      break;
    case QAbstractSlider::SliderPageStepAdd:
      next = p < mid ? mid : max;
      break;
    case QAbstractSlider::SliderMove:
      next = m_bar->sliderPosition();
      break;
    default:
      return;
  }
  next = std::clamp(next, min, max);
  // The action's own step would follow: the position set here wins.
  m_bar->setSliderPosition(next);
  m_bar->setValue(next);
  // The member follows the bar at once, with the sign turned back for a key, so that a later
  // change of type loses nothing.
  if (min == -7)
    m_nKey = -next;
  else if (min == 1)
    m_nClef = next;
  ShowKeyNames();
}

// A selection bound of 0 means there is none, and the measure field then starts with the score's
// own bound. The score's last measure is held at or above its first, so the spin boxes always get
// an ordered range.
CTransposeLimitsPage::CTransposeLimitsPage(int lastMeasure, int selectionFirst, int selectionLast,
                                           QWidget* parent, int firstMeasure)
    : kv::ExchangeDialog(parent),
      m_nFirstMeasure(selectionFirst ? selectionFirst : firstMeasure),
      m_nLastMeasure(selectionLast ? selectionLast : lastMeasure),
      m_nScoreFirstMeasure(firstMeasure),
      m_nScoreLastMeasure(std::max(firstMeasure, lastMeasure)),
      m_nSelectionFirst(std::max(0, selectionFirst)),
      m_nSelectionLast(std::max(0, selectionLast))
{
  setWindowFlags(Qt::Widget);
  setWindowTitle(tr("Limits"));
  auto* grid = new QGridLayout(this);
  auto* rangeBox = new QGroupBox(tr("Range"), this);
  auto* rangeLayout = new QGridLayout(rangeBox);
  int row = 0;
  for (auto [text, id] : {std::pair{tr("&Entire Score"), int(IDC_ENTIRE)}, {tr("&Selected Area"), int(IDC_SELECTED)},
                          {tr("&Measure"), int(IDC_MEASURE)}}) {
    QRadioButton* radio = Radio(rangeBox, text, id);
    rangeLayout->addWidget(radio, row++, 0);
    // Saving first puts the new choice, and any measures already typed, into the members before
    // the fields are enabled or disabled.
    connect(radio, &QRadioButton::clicked, this, [this] {
      UpdateData(true);
      SetControlStates();
    });
  }
  rangeLayout->addWidget(Spin(rangeBox, IDC_FIRST, m_nScoreFirstMeasure, m_nScoreLastMeasure), 2, 1);
  rangeLayout->addWidget(new QLabel(tr("to"), rangeBox), 2, 2);
  rangeLayout->addWidget(Spin(rangeBox, IDC_LAST, m_nScoreFirstMeasure, m_nScoreLastMeasure), 2, 3);
  grid->addWidget(rangeBox, 0, 0, 1, 2);
  auto* partLabel = new QLabel(tr("&Part:"), this);
  grid->addWidget(partLabel, 1, 0);
  m_partCombo = new QComboBox(this);
  partLabel->setBuddy(m_partCombo);
  m_partCombo->addItem(tr("All Parts"));
  kv::SetControlId(m_partCombo, IDC_PART);
  connect(m_partCombo, &QComboBox::activated, this, &CTransposeLimitsPage::OnPartChanged);
  grid->addWidget(m_partCombo, 1, 1);
  auto* voiceLabel = new QLabel(tr("&Voice:"), this);
  grid->addWidget(voiceLabel, 2, 0);
  m_voiceCombo = new QComboBox(this);
  voiceLabel->setBuddy(m_voiceCombo);
  m_voiceCombo->addItems({tr("All Voices"), tr("Voice 1"), tr("Voice 2"), tr("Voice 3"), tr("Voice 4")});
  kv::SetControlId(m_voiceCombo, IDC_VOICE);
  grid->addWidget(m_voiceCombo, 2, 1);
  // "Selected Area" needs measures to transpose.
  kv::ControlById(this, IDC_SELECTED)->setEnabled(HasSelection());
}

void CTransposeLimitsPage::showEvent(QShowEvent* event)
{
  // Tells accept() that the controls have been filled, so that it does not load the members over
  // what the user entered.
  m_bShown = true;
  kv::ExchangeDialog::showEvent(event);
}

void CTransposeLimitsPage::SetParts(const std::vector<QString>& names, int cursorRow)
{
  // The names go after "All Parts", so part row r is list index r + 1. They are added to what is
  // there, and a second call would list them twice.
  for (const QString& name : names) m_partCombo->addItem(name);
  m_nCursorRow = cursorRow;
}

void CTransposeLimitsPage::SelectCursorPart()
{
  // Sets only the member; the list follows at the next UpdateData(false). Cursor row 0 gives index
  // 1, and a list without part names gives 0, all parts.
  m_nPart = m_partCombo->count() > 1 ? m_nCursorRow + 1 : 0;
}

void CTransposeLimitsPage::DoDataExchange(kv::DataExchange& exchange)
{
  exchange.Radio(IDC_ENTIRE, m_nRange);
  // Checked whatever the range choice, as the measure fields always are.
  exchange.Int(IDC_FIRST, m_nFirstMeasure, m_nScoreFirstMeasure, m_nScoreLastMeasure);
  // The lower bound is the first measure exchanged just before, so the order of these two calls
  // matters: with 5 as the first measure, 3 as the last is refused.
  exchange.Int(IDC_LAST, m_nLastMeasure, m_nFirstMeasure, m_nScoreLastMeasure);
  // After a refused measure the part and voice members keep their former values.
  if (exchange.Failed())
    return;
  if (exchange.Saving()) {
    m_nPart = std::max(0, m_partCombo->currentIndex());
    m_nVoice = std::max(0, m_voiceCombo->currentIndex());
  } else {
    // Part names may not have been added, or fewer than the member expects, so the index is held
    // within the list.
    m_partCombo->setCurrentIndex(std::clamp(m_nPart, 0, m_partCombo->count() - 1));
    m_voiceCombo->setCurrentIndex(std::clamp(m_nVoice, 0, 4));
    SetControlStates();
  }
}

std::optional<std::pair<int, int>> CTransposeLimitsPage::ChosenRange() const
{
  // Reads members, not controls, so it reflects the last successful save. An empty result stands
  // for the entire score, and also covers Selected Area when there is no selection.
  if (m_nRange == kMeasures)
    return std::pair{m_nFirstMeasure, m_nLastMeasure};
  if (m_nRange == kSelectedArea && HasSelection())
    return std::pair{m_nSelectionFirst, m_nSelectionLast};
  return std::nullopt;
}

void CTransposeLimitsPage::SetControlStates()
{
  // "Selected Area" needs measures to transpose.
  kv::ControlById(this, IDC_SELECTED)->setEnabled(HasSelection());
  const bool measures = Control<QRadioButton>(this, IDC_MEASURE)->isChecked();
  kv::ControlById(this, IDC_FIRST)->setEnabled(measures);
  kv::ControlById(this, IDC_LAST)->setEnabled(measures);
  // A voice can be chosen only within a single part, so all parts puts the voice back to All
  // Voices.
  const bool allParts = m_partCombo->currentIndex() <= 0;
  if (allParts)
    m_voiceCombo->setCurrentIndex(0);
  m_voiceCombo->setEnabled(!allParts);
}

void CTransposeLimitsPage::OnPartChanged()
{
  if (m_type && m_keyAndClefInForce) {
    // Saved first so that the look-up uses the first measure as it is typed now.
    UpdateData(true);
    // Takes off the "All Parts" entry: index 1 is row 0. All Parts itself uses the cursor's row,
    // as one clef and key must be shown.
    const int row = m_partCombo->currentIndex() > 0 ? m_partCombo->currentIndex() - 1 : m_nCursorRow;
    int clef = 1, key = 0;
    m_keyAndClefInForce(row, m_nFirstMeasure, clef, key);
    // Only the clef and key change: what was typed on the Type page stays.
    m_type->SetClef(clef);
    m_type->SetKey(key);
    m_type->ShowKeyNames();
  }
  SetControlStates();
}

CTransposeSheet::CTransposeSheet(int lastMeasure, int selectionFirst, int selectionLast, QWidget* parent,
                                 int firstMeasure)
    : QDialog(parent)
{
  setWindowTitle(Loaded(kStrTranspose, "Transpose"));
  auto* layout = new QVBoxLayout(this);
  m_tabs = new QTabWidget(this);
  // The Limits page is made first because the Type page takes it in its constructor; SetTypePage
  // then closes the circle. The tabs are added the other way round, with Type in front.
  m_limits = new CTransposeLimitsPage(lastMeasure, selectionFirst, selectionLast, m_tabs, firstMeasure);
  m_type = new CTransposeTypePage(m_limits, m_tabs);
  m_limits->SetTypePage(m_type);
  m_tabs->addTab(m_type, m_type->windowTitle());
  m_tabs->addTab(m_limits, m_limits->windowTitle());
  layout->addWidget(m_tabs);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CTransposeSheet::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Connected after both tabs are in, since adding the first tab already reports a change of page.
  connect(m_tabs, &QTabWidget::currentChanged, this, &CTransposeSheet::OnPageChanged);
}

void CTransposeSheet::OnPageChanged(int index)
{
  // Turning back below changes the page again and re-enters this method; without the flag the
  // refused page would be saved, and complained about, a second time.
  if (m_bTurningBack)
    return;
  // The tab widget has already switched, so the page being left is known only from m_nPage, which
  // is moved on once that page has been saved.
  auto* left = qobject_cast<kv::ExchangeDialog*>(m_tabs->widget(m_nPage));
  if (left && !left->UpdateData(true)) {
    m_bTurningBack = true;
    m_tabs->setCurrentIndex(m_nPage);
    m_bTurningBack = false;
    return;
  }
  m_nPage = index;
  // Values the other page changed meanwhile (the part choice) are shown.
  if (auto* entered = qobject_cast<kv::ExchangeDialog*>(m_tabs->widget(index)))
    entered->UpdateData(false);
}

void CTransposeSheet::accept()
{
  // Both pages must save before the sheet closes. The first one that refuses is brought to the
  // front, and the dialog stays open for correction.
  if (!m_type->UpdateData(true)) {
    m_tabs->setCurrentWidget(m_type);
    return;
  }
  // A Limits page never shown still holds its members: load them first so
  // that the check reads what the page would have shown.
  if (!m_limits->WasShown())
    m_limits->UpdateData(false);
  if (!m_limits->UpdateData(true)) {
    m_tabs->setCurrentWidget(m_limits);
    return;
  }
  QDialog::accept();
}
