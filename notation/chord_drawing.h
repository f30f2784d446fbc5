// Drawing of chords: each stem group with its heads, ledger lines,
// accidentals, dots, stem line and flag, or a rest with its dots. View
// scale; (dx, dy) is an extra offset added to every position.
//
// Reads what the note-group layout wrote (stem rectangle and anchor, note
// byte 13) and the stem and note bytes it read. Changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "notation/staff_draw_context.h"
#include "platform/core/painter.h"

class ChordDrawHooks {
 public:
  virtual ~ChordDrawHooks() = default;
  /// The context of the next staff (+1) or the previous one (-1) of the
  /// system, with the same ratio; null when there is none.
  virtual const CStaffDrawContext* NeighbourContext(int direction) = 0;
  /// Draws the articulations of the stem (xs: the stem line's x, 0 for a rest).
  virtual void DrawArticulations(kv::Painter& dc, int stemOffset, int xs, const CStaffDrawContext& ctx, int dx,
                                 int dy) = 0;
};

struct StemDrawStyle {
  kv::Colour colour = 0;    ///< the stem's colour
  bool grace = false;       ///< the stem belongs to a "grcn"
  bool dragging = false;    ///< selected heads are drawn in magenta meanwhile
  bool printing = false;    ///< hidden stems are never printed
  bool hiddenSymbols = false;
  /// When set, each stem's own colour (by its voice) instead of colour.
  std::function<kv::Colour(const uint8_t* stem)> stemColour;
};

/// Draws one stem group; always 1. The music font must be selected.
int DrawStemRecords(kv::Painter& dc, std::span<const uint8_t> stream, int stemOffset, const CStaffDrawContext& ctx,
                    const StemDrawStyle& style, ChordDrawHooks& hooks, int dx, int dy);
/// Draws every drawn stem of the chord at chordOffset; always 1.
int DrawChordRecords(kv::Painter& dc, std::span<const uint8_t> stream, int chordOffset,
                     const CStaffDrawContext& ctx, const StemDrawStyle& style, ChordDrawHooks& hooks);
/// Hidden objects are never printed; on screen they are drawn when selected
/// or in hidden-symbol mode.
bool IsRecordDrawn(uint8_t flags, bool printing, bool hiddenSymbols);
