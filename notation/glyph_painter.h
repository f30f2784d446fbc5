// CGlyphPainter: measures and draws a SymbolCode on the staff it is
// attached to.
//
// Layout sizes (GlyphWidth, GlyphHeight, GlyphSize) come from the tables in
// percent of the staff height and need no painter. Drawing measures the
// symbol in the painter's font: a music glyph code is drawn in the music
// font so that the top-left corner of its ink lands on the given point; a
// text symbol in the caller's text font, moved by the table's offsets (or,
// for dynamics and ottava marks, in the music font with its ink box placed
// as the text alignment asks).
//
// The music em is that of the music font selected into the painter (face
// "Brevio", see SelectMusicFont), else four view line spaces.
//
// The last measurement is kept in one program-wide cache entry (notation
// globals), keyed on the code, the view height and the font selected: the
// same symbol drawn again is not measured again.
#pragma once

#include <array>
#include <optional>

#include "notation/staff_draw_context.h"
#include "platform/core/painter.h"

/// A symbol's ink and the drawing points of its parts, relative to the
/// drawing point on the baseline (y down).
struct MeasuredSymbol {
  kv::Rect ink;                    ///< black box
  std::array<kv::Point, 4> parts;  ///< drawing point of each SMuFL part
  std::array<int, 4> partEm{};     ///< em of each part
  int partCount = 0;               ///< 0 for a text symbol drawn as words
};

/// The one-entry measurement cache.
struct GlyphMeasureCache {
  int code = -1;  ///< -1 = empty
  int viewHeight = 0;
  kv::FontSpec font;
  int musicEm = 0;
  MeasuredSymbol measured;

  void Clear() { *this = GlyphMeasureCache{}; }
};

class CGlyphPainter {
 public:
  CGlyphPainter() = default;
  explicit CGlyphPainter(const CStaffDrawContext& ctx) : m_pContext(&ctx) {}
  void Attach(const CStaffDrawContext& ctx) { m_pContext = &ctx; }

  /// Layout sizes from the tables (staff scale, or view scale for which = 1);
  /// 0 for codes outside the tables.
  int GlyphWidth(int code) const;
  int GlyphHeight(int code, int which = 0) const;
  kv::Size GlyphSize(int code) const;

  /// Draws the code with the top-left of its ink at (x, y) relative to the
  /// view origin. Codes outside the tables draw nothing.
  void DrawSymbol(kv::Painter& dc, int x, int y, int code) const;
  /// Draws the code centred on (x, y).
  void DrawSymbolCentred(kv::Painter& dc, int x, int y, int code) const;

  /// Measures into the cache; false (and an empty cache) when the code is
  /// outside the tables or the font lacks one of its glyphs.
  bool MeasureSymbol(kv::Painter& dc, int code) const;
  kv::Size MeasureSymbolSize(kv::Painter& dc, int code) const;
  int MeasureSymbolWidth(kv::Painter& dc, int code) const;
  int MeasureSymbolHeight(kv::Painter& dc, int code) const;

  /// The music em this painter draws glyphs at.
  int MusicEm(const kv::Painter& dc) const;

 private:
  const CStaffDrawContext* m_pContext = nullptr;  // not owned
};

/// Selects the music font as the painter's text font at a line spacing of
/// `spacing` pixels (em = four spacings), with baseline alignment.
void SelectMusicFont(kv::Painter& dc, int spacing);

/// The notation subsystem's program-wide state.
struct NotationGlobals {
  GlyphMeasureCache measureCache;
  /// Counts the measurements taken (cache misses), for tests and benchmarks.
  int measurements = 0;
  /// The accidentals of a chord are arranged in windows of this many notes
  /// (the document settings' arrangement window, 0..255); 0 keeps each
  /// accidental beside its head.
  int accidentalWindow = 0;
  /// Options > Overlap Notes: unisons of two voices with different head
  /// sides share one column instead of standing apart.
  bool overlapNotes = false;

  void Reset() { *this = NotationGlobals{}; }
};
NotationGlobals& Notation();
