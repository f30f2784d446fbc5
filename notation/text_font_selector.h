// CTextFontSelector: selects one of the program's eight drawing fonts into
// a painter for a scope, with its text alignment, a text colour and a
// background mode; the destructor restores the painter's settings.
//
// Index: face, size factor, alignment
//   0 music font, 116, baseline     1 "Times New Roman Bold Italic", 40, top left
//   2 "Arial", 30, centred          3 "Times New Roman Bold", 72, centred
//   4 "Times New Roman Italic", 48, right   5 music font, 72, centred
//   6 "Arial Bold", 30, top left    7 "Times New Roman Bold Italic", 32, baseline
// A text font of size s has a point size of factor x s x 4 / 100, drawn at
// 96 pixels per inch: an em of factor x s x 16 / 300 pixels. The music font
// (0) has an em of four times s, as SMuFL fonts are designed on a four-space
// em; font 5 is that em scaled by 72 / 116.
#pragma once

#include <optional>

#include "platform/core/painter.h"

/// The font of an index at a size; nothing for an index outside 0..7.
std::optional<kv::FontSpec> ProgramFontSpec(int index, int size);
/// The text alignment of an index (left top for an index outside 0..7).
uint32_t ProgramFontAlign(int index);

class CTextFontSelector {
 public:
  CTextFontSelector(kv::Painter& dc, int index, int size, kv::Colour textColour, bool opaqueBackground = false);
  ~CTextFontSelector();
  CTextFontSelector(const CTextFontSelector&) = delete;
  CTextFontSelector& operator=(const CTextFontSelector&) = delete;

  /// False when the index names no font (the painter is unchanged then).
  bool IsSelected() const { return m_selected; }

 private:
  kv::Painter& m_dc;
  bool m_selected = false;
};
