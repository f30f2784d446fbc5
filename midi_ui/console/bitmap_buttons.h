// Owner-drawn buttons of the consoles. A push button draws one of several
// picture sets chosen by its state index (normal and pressed picture per
// state); a toggle button draws its pressed picture while toggled. Where
// no picture was given the button draws a lamp of its colour, lit when
// pressed or toggled.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <vector>

/// Transport symbols drawn as button pictures: a dark symbol on the face,
/// or lit in the given colour.
enum class TransportSymbol { Rewind, Stop, Play, Pause };
QPixmap TransportPicture(TransportSymbol symbol, QSize size, const QColor& lit, bool pressed);

class CBitmapPushButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit CBitmapPushButton(QWidget* parent = nullptr);

  /// Pictures of a state: normal and pressed.
  void SetPictures(int state, const QPixmap& normal, const QPixmap& pressed);
  /// The picture of a state while the button is disabled; a state without
  /// one shows the disabled picture of state 0.
  void SetDisabledPicture(int state, const QPixmap& picture);
  /// The lamp colour used where no picture was given.
  void SetLampColor(const QColor& color) { m_lamp = color; }
  static constexpr int kLastState = 2;
  /// Redraws only when the state changes; states beyond 0..2 are ignored.
  void SetState(int state);
  int State() const { return m_state; }

  QSize sizeHint() const override { return {16, 16}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  /// Drawn pressed: held down, or toggled for a toggle button.
  virtual bool ShownPressed() const { return isDown(); }

 private:
  struct Pictures {
    QPixmap normal;
    QPixmap pressed;
    QPixmap disabled;
  };
  const QPixmap* PictureToDraw() const;
  std::vector<Pictures> m_pictures;
  QColor m_lamp{Qt::green};
  int m_state = 0;
};

class CBitmapToggleButton : public CBitmapPushButton {
  Q_OBJECT
 public:
  explicit CBitmapToggleButton(QWidget* parent = nullptr);

 protected:
  bool ShownPressed() const override { return isChecked() || isDown(); }
};
