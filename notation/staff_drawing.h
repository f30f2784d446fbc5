// Drawing of one staff's object stream: the visibility rule of hidden
// objects, the colour of each object, and the two passes over the records
// (beams and note marks first, then every object by its tag), so that
// chords, ties and marks lie over the beams. View scale, through the
// staff's CStaffDrawContext.
//
// The stream is read only; what the drawings show was written by layout.
#pragma once

#include <cstdint>
#include <span>

#include "notation/barlines.h"
#include "notation/chord_drawing.h"
#include "notation/colour_rules.h"
#include "notation/guitar_chords.h"
#include "notation/staff_draw_context.h"
#include "platform/core/painter.h"

/// Drawing object by object: painting stops after the limit-th object whose
/// rectangle meets the clip and records which object that was. Counts run
/// over every staff of one painting; start each painting from a fresh one.
struct DrawStepLimit {
  int limit = 1;        ///< visible objects to draw, >= 1
  int drawn = 0;        ///< visible objects drawn so far
  bool stopped = false; ///< the limit was reached: nothing more is drawn
  int offset = -1;      ///< the last object's offset in its staff block (the 44-byte head counted)
  uint32_t tag = 0;     ///< the last object's tag, first character in the low byte
};

/// Counts one drawn object when its view rectangle meets the clip, and
/// stops the painting at the limit with the object's offset (stream offset
/// given) and tag. Nothing without a limit.
void CountDrawStep(kv::Painter& dc, DrawStepLimit* steps, const uint8_t* record, int offset,
                   const CStaffDrawContext& ctx);

/// The facts of the painting that decide visibility and colours.
struct StaffDrawSettings {
  ViewColours colours;
  uint32_t modeWord = 0;        ///< the palettes' mode word: bit 15 Edit Shape, bit 16 hidden symbols
  bool printing = false;        ///< hidden objects are never printed
  bool systemSelected = false;  ///< the staff's system is marked selected
  int row = 0;                  ///< the cursor row painted on (3: copies, always plain)
  bool paintingPane = false;    ///< the staff is painted into a graph pane
  int tupletStyle = 4;          ///< 1 curve, 2 bracket through stored heights, 4 bracket, else number only
  bool showTupletRatio = false; ///< tuplets always show "n:m"
  BarlineDrawFacts barlines;    ///< the staff's place in its system for barlines
  GuitarChordDisplay guitarChords;  ///< the score-wide display of chord symbols
  bool objectFrames = false;    ///< F12: every object shows its frame and anchor
  bool solidVoiceLines = false; ///< cross-staff voice lines solid (else dotted)
  bool dragging = false;        ///< an Edit Shape drag runs: selected heads in magenta
  DrawStepLimit* steps = nullptr;  ///< drawing object by object; null draws everything
  /// The colours of the instruments of the staff's four voices, where the
  /// score's instrument table has them (colouring by instrument).
  std::array<std::optional<kv::Colour>, 4> instrumentColours{};

  bool HiddenSymbolMode() const { return (modeWord & 0x10000) != 0; }
};

/// Hidden objects (flag bit 1) are never printed; on screen they are drawn
/// when selected (bit 0) or in hidden-symbol mode.
bool IsStaffRecordDrawn(uint8_t flags, const StaffDrawSettings& settings);
/// The colour of the record at the head of `record` on this staff.
kv::Colour GetObjectColour(const uint8_t* record, const CStaffDrawContext& ctx, const StaffDrawSettings& settings);

/// An object's frame (view rectangle with origin): the area inverted in
/// blue, its outline, and a dotted red line at left + anchor when the
/// anchor is not 0.
void DrawObjectFrame(kv::Painter& dc, const RECT& r, int anchor);

/// Draws every object of a staff stream (the bytes from the first record to
/// the end of "send"). Families this program does not draw yet are passed
/// over. The music font is selected for the staff and restored after.
/// Returns 1.
int DrawStaffStream(kv::Painter& dc, std::span<const uint8_t> stream, const CStaffDrawContext& ctx,
                    const StaffDrawSettings& settings, ChordDrawHooks& chordHooks);

/// Calls f(offset) for each whole record of the stream in order; stops at a
/// record of length 0 or one that runs past the end.
template <typename F>
void ForEachStreamRecord(std::span<const uint8_t> stream, F&& f)
{
  size_t at = 0;
  while (at + 5 <= stream.size()) {
    const size_t length = stream[at + 4];
    if (length < 8 || at + length > stream.size())
      return;
    f(int(at));
    at += length;
  }
}
