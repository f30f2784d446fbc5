// Track operations over a CMidiTrack's events: its display name, the program,
// controller and key signature in force at a tick and their setting, and the
// check of note pairs. Times are absolute ticks; channel means the track's
// channel entry 0..15.
//
// TODO: these belong on CMidiTrack as members; they live here until the
// track class takes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CMidiEvent;
class CMidiTrack;

namespace track_ops {

// Name flags.
constexpr int kNameWord = 1;        // "Track %2u" rather than "%2u"
constexpr int kNameNumber = 2;      // the number part
constexpr int kNameTrackName = 4;   // the first track-name meta event
constexpr int kNameInstrument = 8;  // the first instrument-name meta event

// The display name; displayNumber is the song's number of the track.
std::string GetName(const CMidiTrack& track, int32_t displayNumber, int flags);
// Replaces (or adds) the track-name event at tick 0, as one undo group.
void SetName(CMidiTrack& track, std::string_view text);

// Absolute time of the latest event; 0x7FFFFFFF for an empty track.
int32_t GetEndTime(const CMidiTrack& track);

// The program of the last program event of the channel at or before the
// time (0 and index 0 when none).
int FindProgramEvent(const CMidiTrack& track, int channel, int32_t time, uint16_t* index = nullptr);
// The value of the last matching controller event at or before the time.
int GetControllerAt(const CMidiTrack& track, int controller, int channel, int32_t time,
                    uint16_t* index = nullptr);
// Places a controller or program event; a matching one at that very time
// takes the new value. The event's index, 0 on failure.
uint16_t SetControllerAt(CMidiTrack& track, int channel, int32_t time, int controller, int value);
uint16_t SetProgramAt(CMidiTrack& track, int channel, int32_t time, int program);

// Sets the channel's program at tick 0 and, with a text, names it: the track
// then reads channel prefix, instrument name, program change. One undo
// group; 1/0.
int SetInstrumentText(CMidiTrack& track, int channel, std::string_view text, int program);
// The channel's program in force at tick 0 (0 and an empty text when none)
// and its name: the instrument-name event placed for it, else the name set's.
int GetInstrumentText(const CMidiTrack& track, int channel, std::string& text);

void SetKeySignature(CMidiTrack& track, int sharps, bool minor, int32_t time);
// The key signature in force at the time (0, major when none).
void GetKeySignature(const CMidiTrack& track, int32_t time, int& sharps, bool& minor);

// Keeps the note whose on half is at index whole against other notes of its
// key and channel (only while the document does not mirror a score): a note
// of no length is removed (22); overlapping notes are shortened, split or
// removed (19 when any changed, else 0).
int FixNoteOverlaps(CMidiTrack& track, uint16_t index);

// 1 when a note-on finds its key and channel already sounding or a note-off
// finds them silent, walking from the earliest event.
int HasBadNotePairs(const CMidiTrack& track);

}  // namespace track_ops
