// The mini console's own controls beside its Rewind, Stop and Play/Pause
// buttons: the spring-loaded tempo slider, which speeds playback up or
// slows it down while it is held off centre and springs back to the middle
// (no change) when released, and the transport state the buttons follow.
// The document it controls is the one the consoles were shown for, else
// the one its source names (the active score's mirror).
#pragma once

#include <QWidget>
#include <functional>

class QAction;
class QScrollBar;
class CMidDoc;

class CMiniConsoleBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTempoSliderId = 1175;
  static constexpr int kCentre = 50;

  explicit CMiniConsoleBar(QWidget* parent = nullptr);

  void SetDocument(CMidDoc* doc) { m_doc = doc; }
  /// Names the document when none was set (the active window's).
  void SetDocumentSource(std::function<CMidDoc*()> source) { m_source = std::move(source); }
  CMidDoc* Document() const;
  /// Transport notification (code 12): playing, paused, stopped.
  void UpdateTransportButtons(int code);
  /// The buttons show the transport of the document the bar controls now;
  /// stopped without one.
  void ShowTransport();
  /// 0 stopped, 1 paused, 2 playing: the Play/Pause button's state.
  int PlayState() const { return m_playState; }
  /// 0 nothing to stop, 1 playing or paused: the Stop button's state.
  int StopState() const { return m_stopState; }
  /// The bar's Rewind, Stop and Play/Pause buttons, which then show the
  /// transport state in their pictures.
  void SetButtons(QAction* rewind, QAction* stop, QAction* play);
  /// Docked at a side the bar lays out vertically: the slider under the
  /// buttons.
  void SetOrientation(Qt::Orientation orientation);
  bool IsHorizontal() const { return m_horizontal; }
  QScrollBar* tempoSlider() const { return m_slider; }

 private:
  void MoveSlider(int position);

  CMidDoc* m_doc = nullptr;
  std::function<CMidDoc*()> m_source;
  void ShowStates();

  QScrollBar* m_slider = nullptr;
  QAction* m_rewind = nullptr;
  QAction* m_stop = nullptr;
  QAction* m_play = nullptr;
  int m_playState = 0;
  int m_stopState = 0;
  bool m_horizontal = true;
};
