// The per-staff clean-up passes: records removed by the selection mark or
// the stems of chosen voices, with their chords, heads and ties kept whole,
// and the sweep of those passes over a level of the score.
//
// Reads and writes the row's staff stream, the staff head's voice counters
// and (through RecountCrossStaffLinks) the neighbouring staves' cross-staff
// counters.
#pragma once

#include <array>
#include <cstdint>

struct ScoreBuffer;

/// Removes the record at offset from the staff block (its length byte); the
/// head's used, last and free words follow. The length, 0 when no whole
/// record stands there.
int RemoveRecordAt(uint8_t* staffBlock, int offset);
/// voices: a flag per voice counter (stem byte 19 & 3).
using VoiceFlags = std::array<int32_t, 4>;
/// The clean-up pass on the row's staff: mode 1 removes the selected
/// records, mode 0 the stems of the chosen voices; chords that lose their
/// last stem go, ties and heads go with their stems, barlines, beams,
/// signatures and opening clefs stay. *out becomes 1 when a removed stem was
/// a breve or measure rest. The bytes removed.
int DeleteStaffObjects(ScoreBuffer* score, int row, int mode, const VoiceFlags& voices, int* out);
int DeleteMarkedStaffObjects(ScoreBuffer* score, int row, int* out);
int DeleteVoiceStems(ScoreBuffer* score, int row, const VoiceFlags& voices, int* out);
/// DeleteVoiceStems on every staff under row 0's level (4: from the current
/// system to the part's end; 16 score ... 256 the staff). table: 32 staff
/// slots of four voice flags, chosen by the staff's part number. The sync
/// is off meanwhile and put back as it was; the mirror is then brought up
/// to date for every staff changed. The bytes removed.
int PurgeChordPartsInLevel(ScoreBuffer* score, int level, const VoiceFlags* table);
