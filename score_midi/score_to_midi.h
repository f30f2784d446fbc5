// Score-to-MIDI conversion: a whole score into its mirror, or the staff,
// system, page or part just edited. Each staff of a system is mirrored as bar
// markers, one per barline, system begin and system end; the measures
// between them are then filled by the store's rhythm solver, which hands each
// solved measure to the mirror hook (ScoreMidiLinkFacade). The four
// conversion options of the Playback menu live here.
//
// Functions take the score data and a cursor row (restored on return); the
// score context is the current one (CurScoreGet). They return 0 while
// mirroring is off or when a level cannot be reached; a score without a
// mirror converts to nothing and the walks still succeed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "score/rect16.h"
#include "score/solver_options.h"

class ScoreHeaderBuffer;
struct ScoreBuffer;

/// The conversion options: 1 lock measure lengths to the time signature, 2
/// grace notes before the beat, 3 swing, 4 trills from the upper note.
struct MidiConvOptions {
  int option1 = 1;
  int option2 = 1;
  int option3 = 0;
  int option4 = 1;
};
MidiConvOptions& CurrentMidiConvOptions();
/// Start-up: the option byte of the document settings (bit 1 option 1, bit 2
/// option 2, bit 6 option 3, bit 0 option 4).
void InitMidiConvOptions(uint8_t settingsByte);
int GetMidiConvOption1();
int GetMidiConvOption2();
int GetMidiConvOption3();
int GetMidiConvOption4();
/// Stores a changed option and converts the score again (when given); the
/// conversion's result, 0 when nothing changed.
int SetMidiConvOption1(int value, ScoreBuffer* data, int row, int message);
int SetMidiConvOption2(int value, ScoreBuffer* data, int row, int message);
int SetMidiConvOption3(int value, ScoreBuffer* data, int row, int message);
int SetMidiConvOption4(int value, ScoreBuffer* data, int row, int message);

/// The MIDI track of the row's staff: its staff-list track byte when 32 or
/// less and no other staff of its system has it, else its staff index.
int GetStaffMidiTrack(ScoreBuffer* data, int row);

/// Empties the mirror and converts every part (message: a string id for the
/// progress window shown from 20 staves on, 0 for 256). 1 when all parts
/// converted.
int ConvertScoreToMidi(ScoreBuffer* data, int row, int message);
/// The same walk as the refresh of a mirror: the progress message is 256
/// and the score's tempo is written only when it keeps no tempo list.
int ConvertScoreToMidiQuiet(ScoreBuffer* data, int row);
/// ConvertScoreToMidiQuiet with the row's staff list kept as it was.
int ReconvertScoreKeepingStaffData(ScoreBuffer* data, int row);
int SyncPartPagesToMidi(ScoreBuffer* data, int row, int part);
int SyncPageSystemsToMidi(ScoreBuffer* data, int row, int page, int part);
int SyncSystemStavesToMidi(ScoreBuffer* data, int row, int system, int page, int part);
/// The markers and measures of one staff of one system.
int SyncObjectToMidi(ScoreBuffer* data, int row, int staff, int system, int page, int part);
/// The markers and measures of one staff from the system of a start
/// position to that of an end position of the same part, across system and
/// page ends, each system taking the state in force where the one before
/// ended. The staff of a later system is the one with the same staff-line
/// number. An end offset with bit 15 set (or a negative one) leaves the end
/// open: the part's last system. 0 while mirroring is off, when the end is
/// in another part or the start cannot be reached.
int SyncBarRangeToMidi(ScoreBuffer* data, int row, int staff, int startOffset, int startSystem, int startPage,
                       int part, int endOffset, int endSystem, int endPage, int endPart);
/// Track names, channels, programs, volumes and pans of every staff.
int SetScoreTrackNames(ScoreBuffer* data, int row, int withVolume);

/// Names the instrument of a staff slot of a part (at most 128 characters);
/// the slot keeps a name of its own from then on, so that a staff sharing
/// its instrument keeps that one's name. 0 when the part or slot is missing.
int SetPartNameText(ScoreBuffer* data, int row, int part, int staff, std::string_view name);
/// Gives the chord at a page point of the edit cursor's staff (row 0) voice
/// 1..4: the stem under the point (else the chord's first) takes the voice
/// as set explicitly, another stem of the chord that had it takes the old
/// one, and the measure is solved again. The chord's offset; 0xFFFF when
/// the cursor is above staff level, no chord is there or the voice is not
/// 1..4.
int MoveChordToVoice(ScoreBuffer* data, POINT16 point, int voice);

/// The track byte of a staff-list entry of the row's system, -1 without
/// that entry; the first entry with a track byte, -1 when none has it.
int GetStaffTrackByte(ScoreBuffer* data, int row, int entry);
int FindStaffByMidiTrack(ScoreBuffer* data, int row, int track);

// What the rhythm solver records while it converts.
/// Statistics on, both voice masks cleared; off with the masks (bit v: voice
/// v ended before or after its time signature) stored where given.
void BeginMidiConvStats();
void EndMidiConvStats(uint8_t* shortMask, uint8_t* longMask);
/// 1 when a measure was solved since the last reset.
int GetMidiConvCounter();
void ResetMidiConvCounter();
/// Measures solved since the reset with more voices than their part's limit
/// (the notes past it were put into the allowed voices).
int GetVoiceOverflowCount();
void ResetVoiceOverflowCount();
void EnableObjectNumbering();
void DisableObjectNumbering();

/// Writes the score's mirror as a Standard MIDI File (format 1), converting
/// first when it is out of step. 1, or 0 without a mirror or on a write
/// error.
int SaveScoreMidiFile(ScoreHeaderBuffer* context, ScoreBuffer* data, const std::filesystem::path& path);
