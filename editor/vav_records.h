// Object records of score files.
//
// A staff's records are stored field by field, big-endian, each record a
// head (tag, length, flags, value, rectangle) and a body whose fields depend
// on the tag and the file version (vav_format.h). Decoding builds the record
// as it lies in memory (staff_stream.h) in a scratch buffer and only then
// copies it into the staff block, after checking it fits: the length byte in
// the file is not trusted, the in-memory length is the one the body reader
// built.
//
// Reads: the file. Writes: the staff block's object area at the record's
// offset, the head's free, used and last-record words when a record's length
// changes, the head's per-voice stem counters (stems), and the highest group
// id met (beams, tuplets, trills, repeats, dynamics, slurs and ties).
#pragma once

#include <cstdint>

#include "editor/vav_file.h"
#include "editor/vav_format.h"
#include "platform/core/block_table.h"

/// In-memory length of the largest record a body reader builds ("guch").
inline constexpr int kVavMaxBodyLength = 72;

/// The state a record read carries across records.
struct VavRecordState {
  uint16_t highestGroupId = 0;  // compared unsigned
};

/// Reads the head and body of one record into the object area of the staff
/// block at stream offset pos. Returns the record's in-memory length, minus
/// the length of a record that was dropped (its bytes are left zero), or 0
/// when reading must stop (the user answered No to the unknown-record
/// question). Throws VavShortRead, or VavReadError when the record does not
/// fit in the staff's object area.
int ReadVavRecord(CVavFile& file, const VavFormat& format, kv::BlockId staff, int pos, VavRecordState& state);

/// The body of the record whose head is already in record (at least 256
/// bytes, zero past the head). Returns the in-memory length, 0 for a tag
/// without a body reader. staffHead receives the stem counters (may be null).
int ReadVavObjectBody(CVavFile& file, const VavFormat& format, uint8_t* staffHead, uint8_t* record);
/// The "guch" body; returns 72.
int ReadVavGuitarChord(CVavFile& file, uint8_t* record);
