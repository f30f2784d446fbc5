// The Text Style dialog of Edit > Text Style: one of the score's named text
// styles, or a font made here (face, size in points, bold, italic), for the
// selected text blocks. A font that matches no style becomes a new style
// "StyleNN" at OK; the styles already in use are never changed, so other
// texts keep their look.
#pragma once

#include <QDialog>

class CTextStyleTable;
class QCheckBox;
class QComboBox;
class QFontComboBox;
class QSpinBox;
class TextStyleEntry;

class CTextStyleDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kStyle = 1152;
  static constexpr int kFace = 1153;
  static constexpr int kSize = 1154;
  static constexpr int kBold = 1155;
  static constexpr int kItalic = 1156;
  static constexpr int kMinPoints = 4;
  static constexpr int kMaxPoints = 144;

  /// styles is the score's table; a new style is added to it at OK.
  CTextStyleDlg(CTextStyleTable& styles, int current, QWidget* parent = nullptr);

  /// The style to apply, valid after OK.
  int m_nStyle = 0;

  void accept() override;

 private:
  void ShowStyle(int index);
  /// The style the controls describe, with the name and colour of the base.
  TextStyleEntry Described(const TextStyleEntry& base) const;

  CTextStyleTable& m_styles;
  QComboBox* m_style;
  QFontComboBox* m_face;
  QSpinBox* m_size;
  QCheckBox* m_bold;
  QCheckBox* m_italic;
};

/// The LOGFONT height of a size in points (screen pixels at 96 per inch,
/// negative: the character height), and back.
int StyleHeightOfPoints(int points);
int StylePointsOfHeight(int height);
