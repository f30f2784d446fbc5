/*
 * Runs the playback console window, which steers one document's volume, tempo, position,
 * transposition and transport, and routes the document's notifications to it. User input goes from
 * a control to the document and then back to the display, while reports from playback only refresh
 * the display; m_loading is set during such refreshes so that they are not taken for input. At
 * most one console is current at a time, held in g_console, and the sink methods compare its
 * document with the caller's before they pass anything on. The console keeps a reference to its
 * document and must be destroyed first.
 */
#include "midi_ui/console/playback_console.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QShortcut>
#include <cmath>

#include "midi/device_masks.h"
#include "midi/midi_doc.h"
#include "midi_ui/console/al_combo_box.h"
#include "midi_ui/console/al_scroll_bar.h"
#include "midi_ui/console/bitmap_buttons.h"
#include "midi_ui/console/console_combo_box.h"
#include "midi_ui/console/mini_console_bar.h"
#include "midi_ui/console/track_strip.h"
#include "midi_ui/instrument_settings_dlg.h"

namespace {

// These pointers turn null by themselves when Qt destroys the widget, for instance along with its
// parent, so each use tests them first.
QPointer<CPlaybackConsoleDlg> g_console;
QPointer<CMiniConsoleBar> g_miniConsole;
QPointer<QWidget> g_consoleParent;
// The remembered top-left corner of the console; unset until it was placed.
QPoint g_consolePos;
bool g_consolePosSet = false;
// Position reports skipped after the user dragged the position slider.
int g_positionHoldOff = 0;

// Marks a position or loop bound that is not set. It is also the largest 32-bit tick, so it has to
// be tested for before any arithmetic.
constexpr int32_t kUnset = 0x7FFFFFFF;
constexpr uint32_t kCodeReread = 0x98;
// Must equal CConsoleComboBox::kAllDevices, since the item data of the port list is compared with
// it.
constexpr int kAllPorts = 255;

// Dialog units of the console's template to pixels.
QRect Du(int x, int y, int w, int h)
{
  // Each value is cut to whole pixels on its own: x = 3 gives 4, and y = 61 gives 793 / 8 = 99.
  // PanelTop is therefore 102 and Margin 4.
  return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8);
}

// Technology codes above the plain MIDI port (1) are synthesizers and
// mappers; support bit 0 is a volume control, bit 1 separate left and right
// levels.
bool HasVolumeControl(const MidiOutCaps& caps)
{
  return caps.technology > 1 && (caps.support & 3) != 0;
}

// Where the strip panel starts, and the console's margin around it.
int PanelTop()
{
  return Du(0, 61, 0, 0).top() + 3;
}

int Margin()
{
  return Du(3, 0, 0, 0).left();
}

bool HasStereoVolume(const MidiOutCaps& caps)
{
  return caps.technology > 1 && (caps.support & 2) != 0;
}

QLabel* Label(QWidget* parent, const char* text, QRect place)
{
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setGeometry(place);
  return label;
}

}  // namespace

CPlaybackConsoleDlg* PlaybackConsole()
{
  return g_console.data();
}

CPlaybackConsoleDlg::CPlaybackConsoleDlg(CMidDoc& doc, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint), m_doc(doc)
{
  setWindowTitle(QStringLiteral("PLAYBACK CONSOLE"));
  // The layout is made for a small sans-serif face.
  QFont small(QStringLiteral("Liberation Sans"));
  small.setPixelSize(11);
  setFont(small);
  // closeEvent leaves the deletion to MidiShowConsole, so Qt must not delete the window on closing
  // as well.
  setAttribute(Qt::WA_DeleteOnClose, false);
  QPalette dark = palette();
  const QColor face = dark.color(QPalette::Button);
  dark.setColor(QPalette::Window, face.darker(140));
  setPalette(dark);
  setAutoFillBackground(true);
  setMouseTracking(true);

  // Upper area: frames of the face colour with their controls.
  for (const QRect& frame : {Du(3, 3, 252, 18), Du(3, 24, 143, 21), Du(149, 24, 106, 21), Du(258, 3, 94, 42),
                             Du(355, 3, 61, 42), Du(3, 48, 414, 13)}) {
    // The frames are created before the controls because later siblings are stacked on top; the
    // other way round they would cover them.
    auto* panel = new QWidget(this);
    panel->setGeometry(frame);
    panel->setAutoFillBackground(true);
    QPalette light = panel->palette();
    light.setColor(QPalette::Window, face);
    panel->setPalette(light);
  }
  m_close = new QPushButton(QStringLiteral("Close"), this);
  m_close->setGeometry(Du(361, 9, 50, 14));
  connect(m_close, &QPushButton::clicked, this, [this] { close(); });
  m_default = new QPushButton(QStringLiteral("Default"), this);
  m_default->setGeometry(Du(361, 25, 50, 14));
  m_default->setDefault(true);
  connect(m_default, &QPushButton::clicked, this, [this] { OnDefault(); });
  // Space plays and pauses wherever the focus is on the console (a name
  // field types it); the two buttons never hold the focus, so that Space
  // cannot press them.
  m_close->setFocusPolicy(Qt::NoFocus);
  m_default->setFocusPolicy(Qt::NoFocus);
  auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
  space->setContext(Qt::WidgetWithChildrenShortcut);
  connect(space, &QShortcut::activated, this, [this] { m_doc.Transport().TogglePlay(1); });

  Label(this, "General Volume:", Du(10, 7, 56, 8));
  m_volumeBar = new CALScrollBar(Qt::Horizontal, this);
  m_volumeBar->setGeometry(Du(67, 7, 65, 10));
  m_volumeBar->setRange(0, 100);
  m_volumeBar->setPageStep(10);
  connect(m_volumeBar, &QScrollBar::valueChanged, this, [this](int value) {
    if (!m_loading)
      SetGeneralVolume(value);
  });
  m_volumeText = Label(this, "100%", Du(136, 7, 19, 8));
  Label(this, "of MIDI port:", Du(156, 7, 44, 8));
  m_portList = new CConsoleComboBox(this);
  m_portList->setGeometry(Du(205, 4, 44, 12));
  // The activated signal comes only from a choice by the user, so refilling the list from code
  // does not run this.
  connect(m_portList, &QComboBox::activated, this, [this] { UpdateVolumeDisplay(); });
  // Left and right volume choices steer the volume logic; they are not shown.
  m_left = new QCheckBox(QStringLiteral("L"), this);
  m_right = new QCheckBox(QStringLiteral("R"), this);
  m_left->hide();
  m_right->hide();
  // Click toggles one side (never both off); a double click keeps only it.
  for (QCheckBox* box : {m_left, m_right}) {
    box->installEventFilter(this);
    connect(box, &QCheckBox::clicked, this, [this, box] {
      QCheckBox* other = box == m_left ? m_right : m_left;
      // The clicked box has already changed when this runs. If that left both sides off, the other
      // one is switched on.
      if (!box->isChecked() && !other->isChecked())
        other->setChecked(true);
      UpdateVolumeDisplay();
    });
  }

  // The label keeps its whole text; the list and "halftones" follow it.
  QLabel* transposeLabel = Label(this, "General transposition by:", Du(6, 29, 78, 8));
  transposeLabel->adjustSize();
  const int transposeX = std::max(Du(88, 0, 0, 0).left(), transposeLabel->geometry().right() + 4);
  m_transposeList = new CALComboBox(this);
  m_transposeList->setGeometry(QRect(QPoint(transposeX, Du(0, 26, 0, 0).top()), Du(0, 0, 22, 12).size()));
  // Row 0 is +24, row 24 is 0 and row 48 is -24. The value is read from the item data, so the
  // order of rows can change without harm.
  for (int t = 24; t >= -24; --t) m_transposeList->addItem(QString::asprintf("%d", t), t);
  connect(m_transposeList, &QComboBox::activated, this, [this](int index) {
    m_transposition = int8_t(m_transposeList->itemData(index).toInt());
    console::SetGeneralTransposition(m_doc, m_transposition);
  });
  Label(this, "halftones",
        QRect(m_transposeList->geometry().right() + 5, Du(0, 29, 0, 0).top(), 48, Du(0, 0, 0, 8).height()));

  Label(this, "Tempo:", Du(150, 29, 25, 8));
  m_tempoBar = new CALScrollBar(Qt::Horizontal, this);
  m_tempoBar->setGeometry(Du(178, 28, 59, 10));
  m_tempoBar->setRange(20, 300);
  m_tempoBar->setPageStep(10);
  connect(m_tempoBar, &QScrollBar::actionTriggered, this, [this](int action) { OnTempoScroll(action); });
  // -1 matches no QAbstractSlider action, which lets OnTempoScroll tell the release from a drag.
  // Steps arrive through actionTriggered and are treated like a release.
  connect(m_tempoBar, &QScrollBar::sliderReleased, this, [this] { OnTempoScroll(-1); });
  m_tempoText = Label(this, "00", Du(239, 29, 14, 8));

  Label(this, "Measure/Beat:", Du(262, 4, 48, 8));
  m_positionText = Label(this, "0 : 0", Du(312, 4, 40, 8));
  m_positionBar = new CALScrollBar(Qt::Horizontal, this);
  m_positionBar->setGeometry(Du(262, 14, 85, 10));
  connect(m_positionBar, &QScrollBar::actionTriggered, this, [this](int action) { OnPositionScroll(action); });
  connect(m_positionBar, &QScrollBar::sliderReleased, this, [this] { OnPositionScroll(-1); });

  // Pictures per state: Stop lit while there is something to stop, Play
  // showing pause while paused and lit while playing.
  const QSize key = Du(0, 0, 19, 15).size();
  const auto picture = [key](TransportSymbol symbol, const QColor& lit, bool pressed) {
    return TransportPicture(symbol, key, lit, pressed);
  };
  const QColor unlit;
  m_rewind = new CBitmapPushButton(this);
  m_rewind->SetPictures(0, picture(TransportSymbol::Rewind, unlit, false), picture(TransportSymbol::Rewind, unlit, true));
  m_stop = new CBitmapPushButton(this);
  m_stop->SetPictures(0, picture(TransportSymbol::Stop, QColor(150, 150, 150), false),
                      picture(TransportSymbol::Stop, QColor(150, 150, 150), true));
  m_stop->SetPictures(1, picture(TransportSymbol::Stop, QColor(220, 40, 30), false),
                      picture(TransportSymbol::Stop, QColor(220, 40, 30), true));
  m_play = new CBitmapPushButton(this);
  // The picture numbers 0, 1 and 2 are the states that UpdateTransport sets for stopped, paused
  // and playing; both places must change together.
  m_play->SetPictures(0, picture(TransportSymbol::Play, unlit, false), picture(TransportSymbol::Play, unlit, true));
  m_play->SetPictures(1, picture(TransportSymbol::Pause, QColor(235, 160, 0), false),
                      picture(TransportSymbol::Pause, QColor(235, 160, 0), true));
  m_play->SetPictures(2, picture(TransportSymbol::Play, QColor(40, 200, 60), false),
                      picture(TransportSymbol::Play, QColor(40, 200, 60), true));
  m_rewind->setToolTip(QStringLiteral("Jump to the beginning"));
  m_stop->setToolTip(QStringLiteral("Stop playing"));
  m_play->setToolTip(QStringLiteral("Play/Pause playing"));
  int x = 262;
  // x counts in dialog units: the buttons start at 272, 294 and 316, which are pixels 408, 441 and
  // 474. Each is 28 pixels wide, leaving gaps of 5.
  for (CBitmapPushButton* button : {m_rewind, m_stop, m_play}) {
    button->setGeometry(Du(x + 10, 28, 19, 15));
    x += 22;
  }
  connect(m_rewind, &CBitmapPushButton::clicked, this, [this] { ConsoleRewind(m_doc); });
  connect(m_stop, &CBitmapPushButton::clicked, this, [this] { ConsoleStop(m_doc); });
  connect(m_play, &CBitmapPushButton::clicked, this, [this] { ConsolePlay(m_doc); });

  // Strip column headers, over their columns (the strip panel starts a
  // margin in from the console's edge); narrow columns centre theirs.
  struct Header {
    const char* text;
    int column;
    bool centred;
  };
  const int headerTop = Du(0, 50, 0, 8).top();
  const int headerHeight = Du(0, 0, 0, 8).height();
  const int panelLeft = Du(3, 0, 0, 0).left() + 2;
  for (const Header& h :
       {Header{"Track", 0, false}, Header{"Ch/V", 1, true}, Header{"Part Name", 3, false},
        Header{"Chan/Port/Lock", 4, false}, Header{"Mute", 8, true}, Header{"Solo", 9, true},
        Header{"Volume", 10, false}, Header{"Pan", 12, false}, Header{"Transp.", 14, false}}) {
    const CTrackStripPanel::ColumnPlace& place = CTrackStripPanel::kColumns[h.column];
    QLabel* label = Label(this, h.text, QRect(0, headerTop, 10, headerHeight));
    // The width of 10 given above is provisional. The label must take its real width here before
    // the centring below uses it.
    label->adjustSize();
    const int x = h.centred ? place.x + place.width / 2 - label->width() / 2 : place.x;
    label->move(panelLeft + x, headerTop);
  }
  auto* instrument = new QPushButton(QStringLiteral("Set Instrument ..."), this);
  instrument->setGeometry(panelLeft + CTrackStripPanel::kColumns[7].x, Du(0, 49, 0, 0).top(), 100,
                          Du(0, 0, 0, 10).height());
  // Push buttons in a dialog are auto-default, so this one could otherwise take over from Default
  // as the button that Enter presses.
  instrument->setAutoDefault(false);
  connect(instrument, &QPushButton::clicked, this, [this] { OnInstrumentSettings(); });

  // This is the smallest size; BuildStripPanel widens it and sets the height from the strips. The
  // panel is built before loading so that UpdateTransport can already apply the recording lock to
  // it.
  resize(Du(0, 0, 420, 0).width(), Du(0, 0, 0, 64).height());
  BuildStripPanel();
  LoadFromDocument();
}

CPlaybackConsoleDlg::~CPlaybackConsoleDlg()
{
  // Saved here as well as while dragging, so the position is kept whichever way the console is
  // closed, a direct delete included.
  g_consolePos = pos();
  g_consolePosSet = true;
  m_doc.m_bConsoleShown = 0;
}

int CPlaybackConsoleDlg::MinimumHeight() const
{
  // 78 pixels, the top of the row of column headers, so the volume, tempo and transport controls
  // above it stay in view however far the window is shrunk.
  return Du(0, 48, 0, 0).top();
}

void CPlaybackConsoleDlg::FitPanel()
{
  // At the minimum height of 78 the sum is 78 - 102 - 4 = -28, so the panel gets height 0, not a
  // negative one.
  if (m_panel)
    m_panel->setGeometry(Margin(), PanelTop(), width() - 2 * Margin(), std::max(height() - PanelTop() - Margin(), 0));
}

void CPlaybackConsoleDlg::ShrinkBy(int height)
{
  if (height > 0)
    resize(width(), std::max(this->height() - height, MinimumHeight()));
}

void CPlaybackConsoleDlg::BuildStripPanel()
{
  // All strips go with the old panel, so no pointer to a strip may be kept across this call.
  delete m_panel;
  m_panel = new CTrackStripPanel(m_doc, this);
  const int top = PanelTop();
  const int margin = Margin();
  const int wanted = m_panel->ContentHeight() + 2 * m_panel->frameWidth() + 4;
  // The console is tall enough for all strips, but not taller than the screen.
  int screenHeight = 1024;
  if (QScreen* screen = QApplication::primaryScreen())
    screenHeight = screen->availableGeometry().height();
  // At least one strip's height is reserved even for an empty panel, and the screen limit is
  // applied last so that it wins over both.
  const int height = std::min(top + std::max(wanted, CTrackStripPanel::kPitch) + margin, screenHeight);
  // The width only ever grows here: a console that is already wider keeps its width.
  const int width = std::max(this->width(), CTrackStripPanel::kStripWidth + 2 * margin + 24);
  resize(width, height);
  // Needed even after the resize, because an unchanged size brings no resize event and the new
  // panel would be left without its place.
  FitPanel();
  m_panel->show();
  // The keys keep reaching the console when a strip that held the focus
  // went with the old panel.
  m_play->setFocus(Qt::OtherFocusReason);
}

int32_t CPlaybackConsoleDlg::CurrentTick() const
{
  // The reported position comes first, then the loop start, then the beginning of the song.
  if (m_doc.m_nPosition != kUnset)
    return m_doc.m_nPosition;
  return m_doc.m_nLoopStart != kUnset ? m_doc.m_nLoopStart : 0;
}

int CPlaybackConsoleDlg::LoadFromDocument()
{
  // Setting the bars below emits their change signals. Without this flag, showing the volume would
  // write it back to the ports and mark the document as modified.
  m_loading = true;
  UpdateTransport();
  m_transposition = m_doc.m_nTransposition;
  const int index = m_transposeList->findData(int(m_transposition));
  m_transposeList->setCurrentIndex(index < 0 ? 0 : index);

  // The range must be set before the value, since the scroll bar would cut the value to its old
  // limits.
  SetPositionRange();
  m_positionBar->setValue(CurrentTick() >> m_positionShift);
  SetPositionText(CurrentTick());

  LoadTempo(CurrentTick());
  // The opening tempo is kept for OnDefault together with its meter, because the number counts
  // beats of that meter and means nothing without it.
  m_initialTempo = int32_t(std::lround(m_tempo));
  m_initialDenomPower = m_denomPower;
  ShowTempo();

  // With a single chosen port the list has no entry for all ports, and the first entry is selected
  // instead.
  m_portList->FillDevices(kAllPorts);
  m_left->setChecked(true);
  m_right->setChecked(true);
  UpdateVolumeDisplay();
  // Shift and Control held while the console opens forget where it was:
  // it goes to the screen's top-left corner.
  const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
  // MidiShowConsole places the window after construction, so a corner set here still takes effect
  // on this opening.
  if ((held & Qt::ShiftModifier) && (held & Qt::ControlModifier)) {
    QApplication::beep();
    g_consolePos = QPoint(0, 0);
    g_consolePosSet = true;
  }
  m_loading = false;
  return 1;
}

void CPlaybackConsoleDlg::SetPositionRange()
{
  // From the loop start to the loop end or the song's end.
  const int32_t start = m_doc.m_nLoopStart == kUnset ? 0 : m_doc.m_nLoopStart;
  const int32_t end = m_doc.m_nLoopEnd == kUnset ? std::max(m_doc.m_song.GetEndTime(), start) : m_doc.m_nLoopEnd;
  // The bar works in steps of 2^shift ticks so that its values stay within 32767. An end at tick
  // 100000 gives 50000 after one shift and 25000 after two, so one step is then 4 ticks.
  m_positionShift = 0;
  while ((int64_t(end) >> m_positionShift) > 32767) ++m_positionShift;
  // The old flag is put back, not simply cleared, because LoadFromDocument calls this while its
  // own loading is still going on.
  const bool loading = m_loading;
  m_loading = true;
  m_positionBar->setRange(start >> m_positionShift, end >> m_positionShift);
  m_loading = loading;
}

void CPlaybackConsoleDlg::LoadTempo(int32_t tick)
{
  int numerator = 4, power = 2, clocks = 24, thirtySeconds = 8;
  m_doc.m_song.GetTimeSignatureAt(&numerator, &power, &clocks, &thirtySeconds, tick);
  // The denominator is a power of two, as in a MIDI time signature event: 2 stands for quarters
  // and 3 for eighths.
  m_denomPower = uint8_t(power);
  // A zero tempo from the file keeps the tempo shown.
  if (const auto quarters = console::QuartersPerMinute(m_doc.m_song.GetTempoAt(tick)))
    m_tempo = console::BeatsFromQuarters(double(*quarters), m_denomPower);
}

int CPlaybackConsoleDlg::TempoFactor() const
{
  if (!m_doc.m_pScore)
    return 1;
  const bool busy = m_doc.Transport().IsPlaying() || m_doc.Transport().IsRecording();
  int numerator = m_doc.m_nCurNumerator, power = m_doc.m_nCurDenomPower;
  // While busy, the meter that playback reports is used; otherwise the one written in the song at
  // the current position.
  if (!busy) {
    int clocks = 24, thirtySeconds = 8;
    m_doc.m_song.GetTimeSignatureAt(&numerator, &power, &clocks, &thirtySeconds, CurrentTick());
  }
  // Only 2/2 in a document with a score is doubled: a tempo of 60 halves is shown as 120. SetTempo
  // divides by the same factor on the way back.
  return numerator == 2 && power == 1 ? 2 : 1;
}

double CPlaybackConsoleDlg::ShownTempo() const
{
  return TempoFactor() * m_tempo;
}

void CPlaybackConsoleDlg::ShowTempo()
{
  // The text shows the true number even outside the bar's range: at 320 it reads 320 while the
  // slider stops at 300.
  const int shown = int(std::lround(ShownTempo()));
  m_tempoText->setText(QString::asprintf("%3d", shown));
  const bool loading = m_loading;
  m_loading = true;
  m_tempoBar->setValue(shown);
  m_loading = loading;
}

int CPlaybackConsoleDlg::UpdateTempoDisplay()
{
  // A zero tempo or time base keeps the previous display.
  const auto micros = console::MicrosFromTimeBase(m_doc.m_wCurTimeBase, m_doc.m_wCurTempo);
  const auto quarters = micros ? console::QuartersPerMinute(*micros) : std::nullopt;
  if (quarters) {
    // The meter and the tempo change together or not at all, since m_tempo counts beats of
    // m_denomPower. This reads the values playback is using now, whereas LoadTempo reads those
    // stored in the song.
    m_denomPower = m_doc.m_nCurDenomPower;
    m_tempo = console::BeatsFromQuarters(double(*quarters), m_denomPower);
  }
  ShowTempo();
  return 1;
}

void CPlaybackConsoleDlg::SetTempo(double shown, bool live)
{
  // A shown 120 in a 2/2 score becomes 60 beats. The song gets a whole number, but m_tempo keeps
  // the fraction, so an odd 121 is still shown as 121 and not as 122.
  const double tempo = shown / TempoFactor();
  const uint32_t beats = uint32_t(std::lround(std::max(tempo, 0.0)));
  // A refused tempo leaves both m_tempo and the display untouched.
  if (!console::SetConsoleTempo(m_doc, beats, m_denomPower, live))
    return;
  m_tempo = tempo;
  ShowTempo();
}

void CPlaybackConsoleDlg::OnTempoScroll(int action)
{
  if (m_loading)
    return;
  // Qt has moved the slider position for the action already; the console
  // takes that value. A dragged thumb plays at once; its release also
  // gives the song and the score the tempo.
  const int value = std::clamp(m_tempoBar->sliderPosition(), m_tempoBar->minimum(), m_tempoBar->maximum());
  SetTempo(double(value), action == QAbstractSlider::SliderMove);
}

void CPlaybackConsoleDlg::SetPositionText(int32_t tick)
{
  MidiBarInfo bar;
  if (!m_doc.FindBar(tick, bar) || bar.length <= 0) {
    m_positionText->clear();
    return;
  }
  const int beats = std::max(bar.beats, 1);
  // For a bar numbered 3 that starts at 5760 with length 1920 and 4 beats, a beat is 480 ticks;
  // tick 6720 gives 960 / 480 + 1 = 3 and the text "4 : 3". The lower bounds of 1 prevent a
  // division by zero.
  const int32_t beatLength = std::max(bar.length / beats, 1);
  m_positionText->setText(
      QString::asprintf("%lu : %lu", (unsigned long)(bar.number + 1), (unsigned long)((tick - bar.start) / beatLength + 1)));
}

int32_t CPlaybackConsoleDlg::StepByBars(int32_t from, int bars)
{
  MidiBarInfo bar;
  // Past the last bar the last bar's length counts.
  if ((!m_doc.FindBar(from, bar) || bar.length <= 0) && (from <= 0 || !m_doc.FindBar(from - 1, bar)))
    return from;
  // The length of the bar found at the start is used for the whole step: eight bars from a bar of
  // 1920 ticks move 15360, even across a change of meter. The sum is made in 64 bits and limited
  // so that it cannot overflow.
  return int32_t(std::clamp<int64_t>(int64_t(from) + int64_t(bars) * std::max(bar.length, 1), INT32_MIN, INT32_MAX));
}

void CPlaybackConsoleDlg::OnPositionScroll(int action)
{
  if (m_loading)
    return;
  int32_t tick = m_positionBar->sliderPosition() << m_positionShift;
  // A line step moves one bar and a page step eight, from where the slider
  // stood (its value is still the one before the step).
  const int bars = action == QAbstractSlider::SliderSingleStepAdd   ? 1
                   : action == QAbstractSlider::SliderSingleStepSub ? -1
                   : action == QAbstractSlider::SliderPageStepAdd   ? 8
                   : action == QAbstractSlider::SliderPageStepSub   ? -8
                                                                    : 0;
  if (bars != 0) {
    const int32_t current = CurrentTick();
    // The slider is coarser than the tick. With a shift of 2, tick 1001 sits at slider value 250,
    // so the step starts from 1001 and not from the rounded 1000. If the two disagree, the slider
    // counts.
    const int32_t from = current >> m_positionShift == m_positionBar->value()
                             ? current
                             : int32_t(m_positionBar->value()) << m_positionShift;
    tick = std::clamp(StepByBars(from, bars), int32_t(m_positionBar->minimum()) << m_positionShift,
                      int32_t(m_positionBar->maximum()) << m_positionShift);
    // Qt takes the slider position as the new value once this handler returns, so the bar jump has
    // to be written there to replace Qt's own step.
    m_positionBar->setSliderPosition(tick >> m_positionShift);
  }
  if (action == QAbstractSlider::SliderMove) {
    // While the thumb is held only the text follows; the jump waits for the release, which arrives
    // as -1. A move without the thumb held goes on and jumps at once.
    m_tracking = m_positionBar->isSliderDown();
    SetPositionText(tick);
    if (m_tracking)
      return;
  }
  SetPositionText(tick);
  m_tracking = false;
  MidiTransport& transport = m_doc.Transport();
  // Stopped, the player is set up first so that it can jump there.
  if (!transport.IsPlaying() && !transport.IsRecording())
    transport.StartPlayback(nullptr, 1, 0);
  // A running recording is never moved: the text has changed by now, but no jump is made.
  if (transport.IsRecording())
    return;
  m_doc.m_Player.JumpTo(tick);
}

void CPlaybackConsoleDlg::UpdatePositionDisplay()
{
  // The reports still on their way after a drag name the old position.
  if (m_tracking) {
    // Each report during the drag sets the count to 2. After the release the next two reports are
    // dropped, and the third moves the slider again.
    g_positionHoldOff = 2;
    return;
  }
  if (g_positionHoldOff > 0) {
    --g_positionHoldOff;
    return;
  }
  const bool loading = m_loading;
  m_loading = true;
  m_positionBar->setValue(CurrentTick() >> m_positionShift);
  m_loading = loading;
  SetPositionText(CurrentTick());
}

int CPlaybackConsoleDlg::SelectedPort() const
{
  const int value = m_portList->GetSelectedValue();
  // An empty list counts as all ports, so the volume code needs no separate case for it.
  return value < 0 ? kAllPorts : value;
}

int CPlaybackConsoleDlg::UpdateVolumeDisplay()
{
  const int port = SelectedPort();
  int volume = 0;
  const int ports = std::min(MidiOutputPortCount(), kMaxMidiPorts);
  bool stereo = false;
  // For all ports the loudest side of any chosen port is shown: levels of 80/70 and 60/90 give 90.
  if (port == kAllPorts) {
    for (int p = 0; p < ports; ++p)
      if (OutputPortMaskByte >> p & 1)
        volume = std::max(
            {volume, int(g_MidiPortInfo[size_t(p)].leftVolume), int(g_MidiPortInfo[size_t(p)].rightVolume)});
  } else if (port < ports) {
    const MIDIPORTINFO& info = g_MidiPortInfo[size_t(port)];
    stereo = HasStereoVolume(info.caps);
    if (stereo) {
      // A port with its own left and right levels: the boxes choose which.
      if (!m_left->isChecked() && !m_right->isChecked()) {
        m_left->setChecked(true);
        m_right->setChecked(true);
      }
      volume = m_left->isChecked() && m_right->isChecked() ? std::max(info.leftVolume, info.rightVolume)
               : m_left->isChecked()                       ? info.leftVolume
                                                           : info.rightVolume;
    } else {
      volume = std::max(info.leftVolume, info.rightVolume);
    }
  }
  // Without separate levels both sides are ticked and locked. SetGeneralVolume reads these boxes,
  // so a side left off from an earlier port would otherwise miss the new level.
  if (!stereo) {
    m_left->setChecked(true);
    m_right->setChecked(true);
  }
  m_left->setEnabled(stereo);
  m_right->setEnabled(stereo);
  m_generalVolume = uint8_t(std::clamp(volume, 0, 100));
  // valueChanged leads to SetGeneralVolume, which calls this method again; the flag breaks that
  // circle.
  const bool loading = m_loading;
  m_loading = true;
  m_volumeBar->setValue(m_generalVolume);
  m_loading = loading;
  m_volumeText->setText(QString::asprintf("%d%%", int(m_generalVolume)));
  return 1;
}

void CPlaybackConsoleDlg::SetGeneralVolume(int volume)
{
  volume = std::clamp(volume, 0, 100);
  const int port = SelectedPort();
  const int ports = std::min(MidiOutputPortCount(), kMaxMidiPorts);
  // The selected port may no longer exist if the number of devices has dropped since the list was
  // filled.
  if (port != kAllPorts && port >= ports)
    return;
  for (int p = 0; p < ports; ++p) {
    if (!(OutputPortMaskByte >> p & 1) || (port != kAllPorts && p != port))
      continue;
    MIDIPORTINFO& info = g_MidiPortInfo[size_t(p)];
    // The level is stored for every port handled here, but messages 0x83 (left) and 0x84 (right)
    // go only to devices with a volume control. Message 0x85 is sent in either case.
    const bool leveled = HasVolumeControl(info.caps);
    const bool left = port == kAllPorts || m_left->isChecked();
    const bool right = port == kAllPorts || m_right->isChecked();
    if (left) {
      info.leftVolume = uint8_t(volume);
      if (leveled)
        m_doc.SendTimerMessage(console::PortVolumeMessage(0x83, p, volume), 0);
    }
    if (right) {
      info.rightVolume = uint8_t(volume);
      if (leveled)
        m_doc.SendTimerMessage(console::PortVolumeMessage(0x84, p, volume), 0);
    }
    m_doc.SendTimerMessage(console::PortVolumeMessage(0x85, p, volume), 0);
  }
  m_generalVolume = uint8_t(volume);
  // The display is worked out again from the stored levels, so it follows the same choice of port
  // and sides as elsewhere.
  UpdateVolumeDisplay();
  m_doc.SetModifiedFlag();
  console::SyncScoreInstruments(m_doc);
}

void CPlaybackConsoleDlg::ToggleLeftRight(QCheckBox* box, bool only)
{
  QCheckBox* other = box == m_left ? m_right : m_left;
  if (only) {
    box->setChecked(true);
    other->setChecked(false);
  } else {
    box->setChecked(!box->isChecked());
    if (!box->isChecked() && !other->isChecked())
      other->setChecked(true);
  }
  // setChecked does not emit clicked, so the handler connected in the constructor does not run and
  // the display has to be refreshed here.
  UpdateVolumeDisplay();
}

int CPlaybackConsoleDlg::OnMidiDevicesChanged()
{
  m_portList->FillDevices(kAllPorts);
  UpdateVolumeDisplay();
  return m_portList->count() > 0 ? 1 : 0;
}

void CPlaybackConsoleDlg::OnDefault()
{
  g_consolePos = pos();
  g_consolePosSet = true;
  m_doc.ResetAllControllers(true);
  // The first tempo counts beats of the meter it was read in, whatever
  // meter playback has reported since.
  const uint32_t quarters =
      console::QuartersFromBeats(uint32_t(std::max(m_initialTempo, 0)), m_initialDenomPower);
  // If the conversion gives no value, the song and the score keep their tempo, while the rest of
  // the reset still goes on.
  if (const auto micros = console::MicrosPerQuarter(quarters)) {
    m_doc.m_song.SetTempo(*micros, 0);
    // A score's mirror is converted again below, at the score's tempo.
    console::SetScoreTempo(m_doc, int(quarters));
  }
  {
    // The document's current tempo and meter become those of the position,
    // which the next tempo report shows, not those playback left behind.
    ScopedMidiDoc current(m_doc);
    m_doc.m_song.LocateTempo(CurrentTick(), 0, 0, 0);
  }
  // LocateTempo may have changed the current meter, so it is read only now. The quarters are then
  // turned into beats of that meter, multiplied by the factor that SetTempo divides out again.
  m_denomPower = m_doc.m_nCurDenomPower;
  SetTempo(TempoFactor() * console::BeatsFromQuarters(double(quarters), m_denomPower));
  m_doc.SendTimerMessage(kCodeReread << 24, 0);
  console::ApplyScoreDefaults(m_doc);
  // The strips are refreshed last, across all columns, so that they show the values after the
  // controllers and the score defaults were reset.
  for (CTrackStrip* strip : m_panel->Strips()) strip->Update(0, CTrackStrip::kColumnCount - 1);
}

void CPlaybackConsoleDlg::OnInstrumentSettings()
{
  if (!EditPortInstrumentSettings(this))
    return;
  // The strips list the names of their banks' sets again.
  for (CTrackStrip* strip : m_panel->Strips()) {
    strip->FillInstrumentList();
    strip->Update(CTrackStrip::kInstrument, CTrackStrip::kInstrument);
  }
}

void CPlaybackConsoleDlg::UpdateTransport()
{
  const MidiTransport& transport = m_doc.Transport();
  const bool playing = transport.IsActivelyPlaying() || transport.IsActivelyRecording();
  const bool paused = transport.IsPaused();
  m_play->SetState(playing ? 2 : paused ? 1 : 0);
  m_stop->SetState(playing || paused ? 1 : 0);
  // Strips are locked only while the transport is really running in record mode; a pause releases
  // the lock.
  if (m_panel)
    m_panel->SetRecordingLock(playing && m_doc.m_bRecordMode);
}

void CPlaybackConsoleDlg::OnDocNotify(int code, int value)
{
  switch (code) {
    case 12:
      UpdateTransport();
      break;
    case 14:
      BuildStripPanel();
      break;
    case 15:
      // The value packs two numbers, one above bit 16 and one in the lowest byte: 0x00030002
      // passes 3 and 2.
      m_panel->InsertStrip(value >> 16, value & 0xFF);
      BuildStripPanel();
      break;
    case 16:
      // The window shrinks only if a strip was really removed, so a notification for an unknown
      // strip leaves its height alone.
      if (m_panel->RemoveStrip(value >> 16, value & 0xFF))
        ShrinkBy(CTrackStripPanel::kPitch);
      break;
    case 17:
      // The play range or the song's end may have moved.
      SetPositionRange();
      LoadTempo(CurrentTick());
      ShowTempo();
      UpdatePositionDisplay();
      break;
    case 24:
      if (m_doc.m_pScore) {
        // The number has to be taken before the removal; the difference tells how many strips
        // went. Three removed strips shrink the window by three times kPitch.
        const size_t before = m_panel->Strips().size();
        if (m_panel->RemoveTrackStrips(value, 255))
          ShrinkBy(int(before - m_panel->Strips().size()) * CTrackStripPanel::kPitch);
      } else {
        BuildStripPanel();
      }
      break;
    default:
      break;
  }
}

bool CPlaybackConsoleDlg::eventFilter(QObject* watched, QEvent* event)
{
  if (event->type() == QEvent::MouseButtonDblClick && (watched == m_left || watched == m_right)) {
    // The first click of the pair has already toggled the box. That does no harm, since both boxes
    // are set outright here, and returning true keeps the check box from handling the double click
    // too.
    ToggleLeftRight(static_cast<QCheckBox*>(watched), true);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CPlaybackConsoleDlg::keyPressEvent(QKeyEvent* event)
{
  // Handled before QDialog sees the key, so that Escape takes the same route as closing and the
  // document's console flag is cleared.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    MidiShowConsole(m_doc, false);
    return;
  }
  if (event->key() == Qt::Key_Space && !qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
    event->accept();
    m_doc.Transport().TogglePlay(1);
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter is swallowed even in a name field. Passed on to QDialog, it would press the Default
    // button and reset everything while the user only meant to confirm a name.
    event->accept();
    if (!qobject_cast<QLineEdit*>(QApplication::focusWidget()))
      OnDefault();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CPlaybackConsoleDlg::closeEvent(QCloseEvent* event)
{
  event->accept();
  MidiShowConsole(m_doc, false);
}

// The console has neither caption nor frame: it is moved by dragging its
// background and made taller or shorter by dragging its top or bottom edge.
Qt::Edges CPlaybackConsoleDlg::ResizeEdgeAt(QPoint point) const
{
  // The grip is 4 pixels high at the top and at the bottom; anywhere between, a drag moves the
  // window.
  const int grip = Margin();
  if (point.y() >= height() - grip)
    return Qt::BottomEdge;
  if (point.y() < grip)
    return Qt::TopEdge;
  return {};
}

void CPlaybackConsoleDlg::mousePressEvent(QMouseEvent* event)
{
  m_resizing = event->button() == Qt::LeftButton ? ResizeEdgeAt(event->position().toPoint()) : Qt::Edges();
  m_resizeStart = geometry();
  // The stored point has two meanings. For a resize it is the global point of the press; for a
  // move it is the offset within the window: a press at (500, 300) on a window at (450, 200)
  // stores (50, 100), and moving the mouse to (520, 300) puts the window at (470, 200).
  m_dragStart = event->globalPosition().toPoint() - (m_resizing ? QPoint() : pos());
}

void CPlaybackConsoleDlg::mouseMoveEvent(QMouseEvent* event)
{
  // Mouse tracking is on, so moves arrive without a button held; they only set the cursor for the
  // edge under it.
  if (!(event->buttons() & Qt::LeftButton)) {
    setCursor(ResizeEdgeAt(event->position().toPoint()) ? Qt::SizeVerCursor : Qt::ArrowCursor);
    return;
  }
  if (m_resizing) {
    const int dy = event->globalPosition().toPoint().y() - m_dragStart.y();
    // Each move starts again from the geometry at the press, so the edge returns with the mouse
    // after it has hit the minimum height.
    QRect frame = m_resizeStart;
    // QRect::bottom() is top + height - 1, hence the ones. With the bottom at 299 and a minimum of
    // 78 the top stops at 222, and 299 - 222 + 1 = 78.
    if (m_resizing & Qt::TopEdge)
      frame.setTop(std::min(frame.top() + dy, frame.bottom() + 1 - MinimumHeight()));
    else
      frame.setBottom(std::max(frame.bottom() + dy, frame.top() + MinimumHeight() - 1));
    setGeometry(frame);
  } else {
    move(event->globalPosition().toPoint() - m_dragStart);
  }
  // Dragging the top edge moves the corner too, so the position is noted after resizing as well.
  g_consolePos = pos();
  g_consolePosSet = true;
}

void CPlaybackConsoleDlg::mouseReleaseEvent(QMouseEvent* event)
{
  if (event->button() == Qt::LeftButton)
    m_resizing = {};
}

void CPlaybackConsoleDlg::resizeEvent(QResizeEvent* event)
{
  QDialog::resizeEvent(event);
  FitPanel();
}

void MidiShowConsole(CMidDoc& doc, bool show)
{
  if (!show) {
    if (g_console && &g_console->Document() == &doc) {
      CPlaybackConsoleDlg* console = g_console.data();
      // Cleared before hiding, so that any call made from within hide() already finds no current
      // console.
      g_console = nullptr;
      console->hide();
      // This can be reached from the console's own key or close handler, so the object must live
      // until that handler has returned.
      console->deleteLater();
    }
    doc.m_bConsoleShown = 0;
    return;
  }
  // A console belongs to one document for life; for another document it is replaced. The old
  // document's flag is cleared by the old console's destructor.
  if (g_console && &g_console->Document() != &doc) {
    CPlaybackConsoleDlg* old = g_console.data();
    g_console = nullptr;
    old->hide();
    old->deleteLater();
  }
  doc.m_bConsoleShown = 1;
  if (g_console) {
    g_console->raise();
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  g_console = new CPlaybackConsoleDlg(doc, g_consoleParent.data());
  QApplication::restoreOverrideCursor();
  // Read after the constructor has run, because it may have reset the remembered corner. Without
  // one, the console is centred on its parent, or left to the window system if there is no parent.
  if (g_consolePosSet) {
    g_console->move(g_consolePos);
  } else if (QWidget* parent = g_consoleParent.data()) {
    const QRect area = parent->geometry();
    g_console->move(area.center() - QPoint(g_console->width() / 2, g_console->height() / 2));
  }
  g_console->show();
}

// A MIDI file's console acts as its window's transport: Play plays,
// pauses and resumes, Stop ends playback.
void ConsolePlay(CMidDoc& doc)
{
  if (doc.m_pScore)
    doc.Transport().OnPlayToggle();
  else
    doc.Transport().OnPlay(nullptr);
}

void ConsoleRewind(CMidDoc& doc)
{
  doc.Transport().RestartPlayback();
}

void ConsoleStop(CMidDoc& doc)
{
  doc.StopAll();
}

// Registers itself as the receiver of console notifications and keeps the previous one, which the
// destructor puts back. Nested instances must therefore be destroyed in reverse order.
PlaybackConsoles::PlaybackConsoles() : m_previous(MidiSetConsoleSink(this)) {}

PlaybackConsoles::~PlaybackConsoles()
{
  if (g_console) {
    delete g_console.data();
    g_console = nullptr;
  }
  MidiSetConsoleSink(m_previous);
}

void PlaybackConsoles::Show(CMidDoc& doc, bool console, bool mini)
{
  // A request to hide is passed on only if this document's console is the current one; a request
  // to show always is.
  if (console || (g_console && &g_console->Document() == &doc))
    MidiShowConsole(doc, console);
  if (g_miniConsole)
    g_miniConsole->SetDocument(mini ? &doc : nullptr);
}

void PlaybackConsoles::Update(CMidDoc& doc, int code, int value)
{
  if (g_console && &g_console->Document() == &doc)
    g_console->OnDocNotify(code, value);
  // Document() may come from the bar's source, so the bar also follows a document that was never
  // set on it.
  if (g_miniConsole && g_miniConsole->Document() == &doc)
    g_miniConsole->UpdateTransportButtons(code);
}

void PlaybackConsoles::NotifyStrips(CMidDoc& doc, uint16_t key, int first, int last)
{
  if (g_console && &g_console->Document() == &doc)
    NotifyTrackStrips(key, first, last);
}

void PlaybackConsoles::NotifyChannelStrips(CMidDoc& doc, int code, int track, int entry)
{
  if (g_console && &g_console->Document() == &doc)
    NotifyTrackStripsByChannel(0, code, 0, track, entry);
}

void PlaybackConsoles::Forget(CMidDoc& doc)
{
  // Deleted at once, not later: the console refers to the document and its destructor writes to
  // it, so this must be called while the document still exists.
  if (g_console && &g_console->Document() == &doc) {
    delete g_console.data();
    g_console = nullptr;
  }
  if (g_miniConsole && g_miniConsole->Document() == &doc)
    g_miniConsole->SetDocument(nullptr);
}

void PlaybackConsoles::RefreshPosition(CMidDoc& doc)
{
  if (g_console && &g_console->Document() == &doc)
    g_console->UpdatePositionDisplay();
}

void PlaybackConsoles::RefreshTempo(CMidDoc& doc)
{
  if (g_console && &g_console->Document() == &doc)
    g_console->UpdateTempoDisplay();
}

void PlaybackConsoles::DevicesChanged(CMidDoc& doc)
{
  if (g_console && &g_console->Document() == &doc)
    g_console->OnMidiDevicesChanged();
  // Sent outside the test above, so strips are told of the change whichever document was passed.
  NotifyTrackStripsByChannel(0, 13, 0, 127, 255);
}

void PlaybackConsoles::SetMiniConsole(CMiniConsoleBar* bar)
{
  g_miniConsole = bar;
}

void PlaybackConsoles::SetConsoleParent(QWidget* parent)
{
  g_consoleParent = parent;
}
