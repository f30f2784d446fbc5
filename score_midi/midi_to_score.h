// A MIDI song turned into notation in a new, empty score: one part with
// pages, systems and one staff per converted track (or channel), clefs, key
// and time signatures, bar lines, and the notes and rests of every track
// with their values, dots, stems, beams, ties, accidentals and voices.
//
// Reads: the song's tracks, notes, time and key signatures, tempo changes,
// programs, volume and pan controllers, and the MIDI window's channel mix.
// Writes: the editor's score (part, pages, systems, staves, their records,
// title, tempo and tempo list, and every staff's voice settings). Score-to-MIDI mirroring is suspended while it runs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "score_midi/voice_lists.h"

class CMidDoc;
class CMidiSong;
class CScoreEditor;

/// How the song's channels play in its MIDI window, for the score's voices
/// to take over; by channel key (port << 4 | channel).
struct MidiChannelMix {
  struct Channel {
    int volume = -1;  // 0..127; -1: the song's last controller 7 at tick 0, else 100
    int pan = -1;     // 0..127; -1: the song's last controller 10 at tick 0, else 64
    bool muted = false;
    int transpose = 0;  // semitones
  };
  std::array<Channel, 512> channels{};
  int soloKey = 4095;  // 4095: no channel plays solo
};

/// The channel mix a MIDI document plays: volume, pan and mute of every
/// channel and its solo channel.
MidiChannelMix ChannelMixOf(const CMidDoc& doc);

/// The choices of the options dialog.
struct MidiToScoreOptions {
  bool bSmoothVoices = true;
  bool bByChannel = false;  // one staff per channel of a single-track song
  bool bTuplets = false;
  bool bDivideByBeats = true;
  bool bNoQuantize = false;
  int nNoteOnGrid = 6;   // grid list index: 0 "1/128", 1 "1/1" ... 6 "1/16" ... 9 "1/32 Triplet"
  int nNoteOffGrid = 6;
  int nVoicing = 0;            // 0 multiple voices, 1 single voice
  int nQuantMode = 0;          // 0 NoteOn / NoteOff, 1 NoteOn / NoteDuration
  int nDensity = 2;            // 0 shorten, 1 lengthen, 2 justify
  int nMeasuresPerSystem = 0;  // 0 automatic, else 1..6
  int nSystemsPerPage = 0;     // 0 automatic, else that many
  /// Chords of a track written as several voices may be divided between
  /// two of them: set while the MIDI document's mirror option is on (a song
  /// without events divides nothing).
  bool bSplitChords = false;
  /// The MIDI window's channel settings; null: the song's own.
  const MidiChannelMix* mix = nullptr;
};

/// Divisions of a whole note of a grid list index; triplet grids hold the
/// straight and the triplet positions.
int GridDivisions(int index);
/// Ticks of one grid step, at least 1.
int32_t GridTicks(int32_t wholeTicks, int index);

/// kAskAgain: the layout needs more than 64 pages; other options may fit.
enum class MidiToScoreStatus { kBuilt, kCancelled, kRefused, kAskAgain };
struct MidiToScoreOutcome {
  MidiToScoreStatus status = MidiToScoreStatus::kRefused;
  std::string message;  // why it was refused
  std::string caption;  // the refusal's title, empty for the plain one
  int staves = 0;
  int bars = 0;
  int pages = 0;
  int systemsPerPage = 0;
  int staffHeight = 0;
};

/// The page layout of a conversion (page units, 300 a inch, on a page of
/// 2550 x 3300 with 2700 usable).
struct MidiScoreLayout {
  int staves = 1;
  int staffHeight = 64;
  int staffGap = 128;   // between the staves of a system
  int systemGap = 192;  // between systems
  int measuresPerSystem = 4;
  int systemsPerPage = 1;
  int systemsLastPage = 1;
  int pages = 1;
  /// On the first page every staff stands this much higher than the one
  /// before it would: room for the title.
  int firstPageShift = 0;
};
enum class LayoutVerdict { kRefused = 0, kAccepted = 1, kAskAgain = -1 };
/// Layout of bars bars on staves staves. Refused (message set) with 32
/// staves or more; kAskAgain (message set) when it needs more than 64 pages.
LayoutVerdict ComputeLayout(const MidiToScoreOptions& options, int staves, int bars, int gridDivisions,
                            MidiScoreLayout& layout, std::string& message);
/// The layout a conversion of song with options would take, checked as the
/// conversion checks it, before a score is made.
MidiToScoreOutcome PlanMidiToScore(const CMidiSong& song, const MidiToScoreOptions& options);
/// Channels (bits 0..15) the song's notes play on.
uint32_t SongNoteChannels(const CMidiSong& song);
/// The staves a conversion of song with options makes.
int CountConvertedStaves(const CMidiSong& song, const MidiToScoreOptions& options);
/// The title of the refusal of a song with 32 staves or more.
inline constexpr const char* kTooManyTracksCaption = "Too many tracks";

/// The bars of a song from tick 0 to its last note's end.
std::vector<ConvBar> SongBars(const CMidiSong& song, int32_t wholeTicks);

/// progress(stage, done, total) returns false to cancel. Stage 1 writes the
/// notes, stage 2 goes over the written staves again and draws the ties
/// marked on their notes (the score's MIDI mirror, built after, reads them).
using MidiToScoreProgress = std::function<bool(int stage, int done, int total)>;
/// Converts the song into the editor's empty score (its store current).
/// On a refusal or cancel the score may hold a partial build: the caller
/// throws it away.
MidiToScoreOutcome ConvertMidiToScore(CScoreEditor& editor, const CMidiSong& song, const std::string& title,
                                      const MidiToScoreOptions& options, const MidiToScoreProgress& progress = {},
                                      const std::function<void()>& voiceWarning = {});
