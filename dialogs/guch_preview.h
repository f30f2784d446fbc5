// CGuchPreview: draws a chord's fretboard diagram inside a dialog. With a
// diagram tool set (the chord edit sheet's pages), a left click puts a
// string or mute marker, a left drag with the barre tool draws a barre and
// a right click clears the string; every change calls the changed callback.
#pragma once

#include <functional>

#include <QWidget>

#include "platform/core/painter.h"

class CGuchPreview : public QWidget {
  Q_OBJECT
 public:
  enum Tool : int { kNoTool = 0, kStringTool = 1024, kMuteTool = 1025, kBarreTool = 1026 };

  explicit CGuchPreview(QWidget* parent = nullptr);

  /// The 72-byte "guch" record to draw (not owned), or null for the
  /// no-entry text; scale in percent.
  void SetChord(uint8_t* guch, int scale);
  uint8_t* Chord() const { return m_chord; }
  void SetColours(kv::Colour lines, kv::Colour markers);
  /// The tool of the next click, with its cursor.
  void SetTool(int tool);
  int Tool() const { return m_tool; }
  void SetChangedCallback(std::function<void()> changed) { m_changed = std::move(changed); }
  /// The diagram rectangle: the client area less 2 pixels, scaled.
  kv::Rect DiagramRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The string and row under a point; false without a drawable grid.
  bool Cell(const QPoint& p, int& string, int& row) const;
  void Changed();

  uint8_t* m_chord = nullptr;
  int m_scale = 100;
  kv::Colour m_lines = 0;
  kv::Colour m_markers = 0;
  int m_tool = kNoTool;
  int m_barreStart = -1;
  std::function<void()> m_changed;
};
