// Note-group layout: where each stem of a chord stands, how long it is,
// where its heads, dots and accidentals go, and the box of the whole chord.
// The geometry is written into the records (stem and chord rectangles and
// anchor offsets, accidental offsets in note byte 13); drawing, hit-testing
// and dragging only read it. Staff scale, relative to the staff origin.
//
// Reads: chord ("vrte"/"grcn") tag; stem bytes 16 (value), 17 (dots), 18
// (flags and head count), 21-25 (articulations, ornaments, fermata); note
// bytes 9 (step), 10 (side and cross-staff bits), 12 (accidental).
// Writes: chord and stem rectangles and anchor offsets, note byte 13.
//
// The work that belongs to other families (collision shifts between voices,
// beam layout, tuplets, the edit cursor) is asked of the hooks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "notation/staff_draw_context.h"

class NoteGroupLayoutHooks {
 public:
  virtual ~NoteGroupLayoutHooks() = default;
  /// The stem's x after moving it clear of another voice's notes; stateA and
  /// stateB carry the collision state from stem to stem (-1 before the first).
  virtual int CollisionShift(int stemOffset, bool grace, int x, int& stateA, int& stateB) = 0;
  /// Lays out the beam group of a beamed stem.
  virtual void LayoutBeamGroup(int stemOffset, int beamMode) = 0;
  /// Lays out the tuplet whose record (or continuation) is at the offset.
  virtual void RelayoutTuplet(int tupletOffset) = 0;
  /// Called after each stem group (the edit cursor goes back onto it).
  virtual void StemDone(int stemOffset) = 0;
  /// The distance between this staff and the next staff (direction +1) or
  /// the previous one (-1) of the system, in staff scale (positive: the next
  /// lies that far below, the previous that far above); nothing when there
  /// is none.
  virtual std::optional<int> NeighbourStaffOffset(int direction) = 0;
};

struct NoteGroupLayoutOptions {
  int beamMode = 1;
  int accidentalWindow = 0;  ///< the arrangement window setting, 0 = off
};

/// Places one stem group at x (its x anchor); the stem's offset, or -1 when
/// the offset is negative or not a stem.
int LayoutStemRecord(std::span<uint8_t> stream, int stemOffset, int x, bool grace, const CStaffDrawContext& ctx,
                     NoteGroupLayoutHooks& hooks);
/// Lays out the chord at chordOffset with all its stems; chordOffset, or -1
/// when it is negative or not a chord.
int LayoutNoteGroupRecords(std::span<uint8_t> stream, int chordOffset, const CStaffDrawContext& ctx,
                           NoteGroupLayoutHooks& hooks, const NoteGroupLayoutOptions& options);
