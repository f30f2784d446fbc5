// The main frame's bars with a behaviour of their own: the Image tool bar
// with its line-width combo box, and the status bar whose panes open the
// Go To, Page Setup, Image Information and zoom commands when clicked.
#pragma once

#include <QComboBox>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QToolBar>

/// The width combo's items: a black bar as thick as the width (at most 10
/// pixels) and the width in digits.
class CBarComboBox : public QComboBox {
  Q_OBJECT
 public:
  static constexpr int kControlId = 19;
  static constexpr int kWidths[] = {1, 2, 3, 4, 5, 7, 10, 15, 20, 30, 50};

  explicit CBarComboBox(QWidget* parent = nullptr);
  /// The chosen width in pixels.
  int CurrentWidth() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class CPaletteBar : public QToolBar {
  Q_OBJECT
 public:
  explicit CPaletteBar(QWidget* parent = nullptr) : QToolBar(parent) {}
  /// Puts the width combo box at the end of the bar; false when it exists.
  bool CreateWidthCombo();
  CBarComboBox* WidthCombo() const { return m_combo; }

 private:
  CBarComboBox* m_combo = nullptr;
};

/// The VAV tool bar: its voice button shows the voice glyph of the music
/// font and the voice number, in the voice's colour.
class CFontToolBar : public QToolBar {
  Q_OBJECT
 public:
  static constexpr int kVoiceButton = 32839;

  explicit CFontToolBar(QWidget* parent = nullptr);
  /// Paints the voice button for voice (1 to 4); the button keeps its text
  /// when the bar has no such button or the music font is missing.
  void ShowVoiceGlyph(int voice);
  /// The voice the button shows (0 before ShowVoiceGlyph).
  int ShownVoice() const { return m_voice; }

 private:
  void ShowIconOnly();

  int m_voice = 0;
};

/// Draws one width item (also used for the closed combo box).
void DrawWidthItem(QPainter& painter, const QRect& rect, int width, bool selected, const QPalette& palette);

class CScoreStatusBar : public QStatusBar {
  Q_OBJECT
 public:
  using QStatusBar::QStatusBar;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};
