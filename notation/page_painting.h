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

/// The view's colours and options that painting uses.
struct PagePaintSettings {
  ViewColours colours;             ///< standard: objects (colour 3); graph: colour 4
  kv::Colour staffLines = 0;       ///< staff lines, brackets and braces
  kv::Colour paneStaffLines = 0;   ///< staff lines beside graph panes
  kv::Colour inactiveFill = 0xF0F0F0;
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
  /// Drawing object by object (see DrawStepLimit); null draws everything.
  DrawStepLimit* steps = nullptr;
  int measureNumbers = 0;          ///< 0 none, 1 at each system's first barline, 2 at every barline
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

/// Draws a brace "{" filling the rectangle (view scale); false without a
/// usable rectangle.
bool DrawBrace(kv::Painter& dc, const RECT& r, kv::Colour colour);
