/*
 * Sends tempo scale messages while the slider is held off centre and turns the transport state
 * into button pictures. Slider movements and the release all pass through MoveSlider, which drops
 * repeats before it messages the document. Transport changes pass through ShowTransport, which
 * compares them with the states last shown before ShowStates draws. The document is looked up
 * afresh on each use, so it may change or be absent between calls.
 */
#include "midi_ui/console/mini_console_bar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QIcon>
#include <QScrollBar>

#include "midi_ui/console/al_scroll_bar.h"
#include "midi_ui/console/bitmap_buttons.h"

#include "midi/console_control.h"
#include "midi/midi_doc.h"

namespace {
// The tempo scale holds until the next change, wherever playback is.
constexpr uint32_t kWhilePlaying = 0xFFFFFFFF;
}  // namespace

CMiniConsoleBar::CMiniConsoleBar(QWidget* parent) : QWidget(parent)
{
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  m_slider = new CALScrollBar(Qt::Horizontal, this);
  m_slider->setObjectName(QStringLiteral("tempoSlider"));
  m_slider->setRange(0, 100);
  m_slider->setValue(kCentre);
  m_slider->setFixedWidth(87);
  m_slider->setToolTip(QStringLiteral("Spring-loaded tempo slider"));
  layout->addWidget(m_slider);
  // Only the thumb moves the slider: steps and pages do nothing.
  connect(m_slider, &QScrollBar::actionTriggered, this, [this](int action) {
    // Qt emits this signal after it has moved the slider position but before it takes that
    // position as the value, so setting the position back to the value cancels the step.
    if (action != QAbstractSlider::SliderMove)
      m_slider->setSliderPosition(m_slider->value());
  });
  connect(m_slider, &QScrollBar::sliderMoved, this, [this](int position) { MoveSlider(position); });
  connect(m_slider, &QScrollBar::sliderReleased, this, [this] { MoveSlider(kCentre); });
}

CMidDoc* CMiniConsoleBar::Document() const
{
  if (m_doc)
    return m_doc;
  return m_source ? m_source() : nullptr;
}

void CMiniConsoleBar::MoveSlider(int position)
{
  // The last position handled is kept on the slider as a dynamic property; until it exists, the
  // slider counts as centred.
  const int previous = m_slider->property("sent").isValid() ? m_slider->property("sent").toInt() : kCentre;
  // Moving the slider from code could emit sliderMoved again and re-enter this method.
  m_slider->blockSignals(true);
  m_slider->setValue(position);
  m_slider->setSliderPosition(position);
  m_slider->blockSignals(false);
  // Positions 50, 60, 60, 50 lead to two messages, one for 60 and one for the return to 50.
  if (position == previous)
    return;
  m_slider->setProperty("sent", position);
  if (CMidDoc* doc = Document())
    doc->SendTimerMessage(console::TempoScaleMessage(position), kWhilePlaying);
}

void CMiniConsoleBar::UpdateTransportButtons(int code)
{
  if (code != 12 || !Document())
    return;
  ShowTransport();
}

void CMiniConsoleBar::ShowTransport()
{
  int play = 0, stop = 0;
  if (const CMidDoc* doc = Document()) {
    const MidiTransport& transport = doc->Transport();
    // Active playing or recording takes precedence over paused, so Play shows 2 even if a pause is
    // reported too.
    const bool playing = transport.IsActivelyPlaying() || transport.IsActivelyRecording();
    const bool paused = transport.IsPaused() || transport.m_Recorder.IsRecordPaused();
    play = playing ? 2 : paused ? 1 : 0;
    stop = playing || paused ? 1 : 0;
  }
  // A button is drawn again only when its state changes.
  if (play == m_playState && stop == m_stopState)
    return;
  m_playState = play;
  m_stopState = stop;
  ShowStates();
}

void CMiniConsoleBar::SetButtons(QAction* rewind, QAction* stop, QAction* play)
{
  m_rewind = rewind;
  m_stop = stop;
  m_play = play;
  // This bypasses the comparison in ShowTransport because newly given actions need pictures even
  // when the state is unchanged.
  ShowStates();
}

void CMiniConsoleBar::ShowStates()
{
  // The console's pictures: Stop lit while there is something to stop,
  // Play lit while playing and showing pause while paused.
  const QSize size(29, 21);
  if (m_rewind)
    m_rewind->setIcon(QIcon(TransportPicture(TransportSymbol::Rewind, size, QColor(), false)));
  if (m_stop)
    m_stop->setIcon(QIcon(TransportPicture(
        TransportSymbol::Stop, size, m_stopState ? QColor(220, 40, 30) : QColor(150, 150, 150), false)));
  if (m_play) {
    const TransportSymbol symbol = m_playState == 1 ? TransportSymbol::Pause : TransportSymbol::Play;
    const QColor lit = m_playState == 2   ? QColor(40, 200, 60)
                       : m_playState == 1 ? QColor(235, 160, 0)
                                          : QColor();
    m_play->setIcon(QIcon(TransportPicture(symbol, size, lit, false)));
  }
}

void CMiniConsoleBar::SetOrientation(Qt::Orientation orientation)
{
  m_horizontal = orientation == Qt::Horizontal;
  // Under the buttons the slider takes the width of their row.
  m_slider->setFixedWidth(87);
  // Only the left and top margins depend on the orientation; the right and bottom ones stay at 4
  // and 2.
  layout()->setContentsMargins(m_horizontal ? 4 : 7, m_horizontal ? 2 : 4, 4, 2);
  updateGeometry();
}
