// Positions along one staff: the records of its stream, anchors (barlines,
// chords and the staff end) and the mapping of an x between two anchors to
// a rhythmic position.
#pragma once

#include <cstdint>
#include <vector>

/// A rhythmic position: measure and offset in 1/384 quarter note.
struct TempoPosition {
  int measure = 0;
  int64_t offset = 0;
};

/// A barline, chord or staff end along the walk: its x (staff-relative,
/// clamped to the staff), position, the time at the start of its measure and
/// that measure's length.
struct TempoAnchor {
  int x = 0;
  int measure = 0;
  int64_t offset = 0;
  int64_t time = 0;
  int64_t length = 0;
};

struct StaffWalkRecord {
  int offset = 0;  // stream offset
  int kind = -1;
  const uint8_t* record = nullptr;
};

/// What every walk over one staff starts from.
struct StaffWalkStart {
  std::vector<StaffWalkRecord> records;
  int width = 0;
  bool hasBarline = false;   // after the first record
  int startMeasure = 0;      // the first barline's measure minus one
  int staffEndMeasure = -1;  // the measure the staff end closes
};
/// The staff's records, width and measures.
StaffWalkStart OpenStaffWalk(const uint8_t* staff);

/// The records of a staff block in stream order, bounded by its used bytes
/// and stopped at a record too short to hold a head.
std::vector<StaffWalkRecord> StaffWalkRecords(const uint8_t* staff);
/// The staff rectangle's width; 0 for an inverted one.
int StaffWidth(const uint8_t* staff);
/// Centre of a record's rectangle, clamped to 0..width.
int AnchorX(const uint8_t* record, int width);
/// The position of x between two anchors; the last anchor's position when
/// the next is not after it or both share one x.
TempoPosition InterpolatePosition(const TempoAnchor& last, const TempoAnchor& next, int x);
/// The anchors of a staff in stream order with their positions.
std::vector<TempoAnchor> StaffAnchors(const StaffWalkStart& walk);
