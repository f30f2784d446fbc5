// Painting of one score page: the title block, every system with its staff
// lines, brackets, braces and objects, the part labels and the page number.
// Positions in the store are page units; the zoom turns them into view
// pixels. The score is only read.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "notation/colour_rules.h"
#include "notation/guitar_chords.h"
#include "notation/ratio.h"
#include "notation/staff_draw_context.h"
#include "platform/core/painter.h"

struct ScoreBuffer;
struct DrawStepLimit;
class CTextStyleTable;

/// Where a staff's graph pane lies on its page.
struct GraphPanePlace {
  uint32_t address = 0;  ///< part << 24 | page << 16 | system << 8 | staff
  int system = 0;
  int staff = 0;
  kv::Rect rect;       ///< the pane, view pixels from the page's top-left
  int curveWidth = 0;  ///< the curve's x span, page units: the staff's width, or its system's for tempo
};

/// Draws the picture of a staff's graph behind the staff (graph layout 1).
class GraphBackgroundPainter {
 public:
  virtual ~GraphBackgroundPainter() = default;
  virtual void DrawThumbnail(const GraphPanePlace& place, kv::Painter& dc) = 0;
};

/// The view's colours and options that painting uses.
struct PagePaintSettings {
  ViewColours colours;             ///< standard: objects (colour 3); graph: colour 4
  kv::Colour staffLines = 0;       ///< staff lines, brackets and braces
  kv::Colour paneStaffLines = 0;   ///< staff lines beside graph panes
  kv::Colour inactiveFill = 0xF0F0F0;
  kv::Colour paneBackground = 0xFFFFFF;  ///< score pane background: graph panes and the tempo mark
  kv::Colour windowText = 0;
  /// The view flags word: bit 6 Show Active Staff, bits 2-3 the part label
  /// mode, bit 13 grey frames around the margins and the systems.
  uint32_t viewFlags = 0;
  uint32_t modeWord = 0;           ///< the palettes' mode word (Edit Shape, hidden symbols)
  bool printing = false;
  bool fillInactiveSystems = false;
  bool skipTitles = false;         ///< the view's one-shot flag: no titles, systems or page number
  int row = 0;                     ///< the cursor row painted for (3 paints plain black)
  int tupletStyle = 4;             ///< the document's tuplet style
  bool showTupletRatio = false;
  bool brokenBarlines = false;     ///< barlines broken between staves as the staff list says
  bool solidVoiceLines = false;    ///< cross-staff voice lines solid (else dotted)
  bool dragging = false;           ///< an Edit Shape drag runs: selected heads show it
  /// Drawing object by object (see DrawStepLimit); null draws everything.
  DrawStepLimit* steps = nullptr;
  int measureNumbers = 0;          ///< 0 none, 1 at each system's first barline, 2 at every barline
  /// The graph panes: content 0x10 velocity (a pane per staff) or 0x20
  /// tempo (a pane per system, on its first staff), and the pane height
  /// step 0..6 of that content. With graph layout 1 the background painter
  /// (null: none) draws each staff's graph behind it.
  int graphContent = 0;
  int graphHeightStep = 0;
  GraphBackgroundPainter* graphBackground = nullptr;
  GuitarChordDisplay guitarChords; ///< the score-wide display of chord symbols
  /// The edit cursor's place; a staff index of -1 marks no edit staff.
  int editPage = -1;
  int editSystem = -1;
  int editStaff = -1;
  /// The score's text styles for lyrics; null paints with the two default styles.
  const CTextStyleTable* textStyles = nullptr;
  /// Syllables sounding in playback, drawn in lyricHighlightColour: the
  /// staff's packed address (part << 24 | page << 16 | system << 8 |
  /// staff), the chord's stream offset and the verse (0..3).
  struct LyricHighlight {
    uint32_t staff = 0;
    int chord = -1;
    int verse = 0;
  };
  std::vector<LyricHighlight> lyricHighlights;
  kv::Colour lyricHighlightColour = 0xFF00FF;
  /// The text block or lyric syllable typed in place: drawn on a grey
  /// field with its selection and caret. Columns count from the line's mark.
  struct EditedText {
    uint32_t staff = 0;  ///< packed address as for lyricHighlights
    int record = -1;     ///< the "text" or "vrte" record's stream offset
    bool lyric = false;
    int verse = 0;
    int caretColumn = 2;
    int anchorColumn = -1;
  };
  std::optional<EditedText> editedText;

  int LabelMode() const { return int(viewFlags >> 2) & 3; }
};

/// The page: part index and page index within the part.
struct PageRef {
  int part = 0;
  int page = 0;
};

/// Paints the page; false when the score has no such page (nothing drawn).
bool PaintScorePage(const ScoreBuffer* score, PageRef page, kv::Painter& dc, const CRatio& zoom,
                    const PagePaintSettings& settings = {});

/// The graph panes of a page, in the page's staff order. A pane is its
/// staff's band (top line to bottom line) grown above and below by n/8 of
/// the band's height, n the height step 0..6, so that the staff takes
/// 4/(n+4) of it; it stops half way to a neighbouring staff and at the
/// page's edges, so that no pane covers another staff or leaves the page.
/// With content 0x20 only each system's first staff has one.
std::vector<GraphPanePlace> GraphPanePlaces(const ScoreBuffer* score, PageRef page, const CRatio& zoom,
                                            int content, int heightStep);

/// Paints one staff (lines and objects in the graph pane colour) into a
/// graph pane: rect (view pixels) is filled with the pane background and
/// the staff drawn at the zoom from its left, in the middle of its height
/// (of a pane of GraphPanePlaces, the middle 4/(n+4)). False when the
/// address (top bits: a variant of the staff) names no staff.
bool PaintStaffInGraphPane(const ScoreBuffer* score, uint32_t address, kv::Painter& dc, const kv::Rect& rect,
                           const CRatio& zoom, const PagePaintSettings& settings);

/// Paints the score's default tempo ("note = N", in the staff line colour)
/// above a page's first staff, whose rectangle (page units) is staffRect,
/// moved by (dx, dy) view pixels. Nothing without a default tempo of at
/// least 1 or when the staff's top lies above 151 (no room above it);
/// false then.
bool PaintTempoMark(const ScoreBuffer* score, const RECT& staffRect, kv::Painter& dc, const CRatio& zoom,
                    const PagePaintSettings& settings, int dx, int dy);

/// Draws a brace "{" filling the rectangle (view scale); false without a
/// usable rectangle.
bool DrawBrace(kv::Painter& dc, const RECT& r, kv::Colour colour);
