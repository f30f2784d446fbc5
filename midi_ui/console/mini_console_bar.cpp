#include "midi_ui/console/mini_console_bar.h"

#include <QHBoxLayout>
#include <QScrollBar>

#include "midi_ui/console/al_scroll_bar.h"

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
  const int previous = m_slider->property("sent").isValid() ? m_slider->property("sent").toInt() : kCentre;
  m_slider->blockSignals(true);
  m_slider->setValue(position);
  m_slider->setSliderPosition(position);
  m_slider->blockSignals(false);
  if (position == previous)
    return;
  m_slider->setProperty("sent", position);
  if (CMidDoc* doc = Document())
    doc->SendTimerMessage(console::TempoScaleMessage(position), kWhilePlaying);
}

void CMiniConsoleBar::UpdateTransportButtons(int code)
{
  if (code != 12)
    return;
  CMidDoc* doc = Document();
  if (!doc)
    return;
  const MidiTransport& transport = doc->Transport();
  const bool playing = transport.IsActivelyPlaying() || transport.IsActivelyRecording();
  const bool paused = transport.IsPaused();
  m_playState = playing ? 2 : paused ? 1 : 0;
}
