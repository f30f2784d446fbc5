// Notes of one MIDI track read into quantised voice lists: at most four
// voices, each holding, per bar, its bar marker followed by that bar's
// notes in start order; notes that cross a bar line (and, when asked, a
// beat) are cut into tied pieces.
//
// Reads: the track's note events, the bars of the song, the conversion
// settings. Writes: the four voice lists.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "score_midi/quant_note_list.h"

class CMidiTrack;
class CMidiEvent;

inline constexpr int kMaxConvVoices = 4;
/// The most bars a conversion lays out.
inline constexpr size_t kMaxConvBars = 100000;
/// Channel filter that takes every channel but the drum channel.
inline constexpr uint32_t kAllConvChannels = 0x10000000;
/// Channel 10, which plays drums: its notes are never read as notes.
inline constexpr int kConvDrumChannel = 9;

/// One bar of the song: its tick range and time signature.
struct ConvBar {
  int32_t start = 0;
  int32_t end = 0;
  int numerator = 4;
  int denominator = 4;  // as a value: 1, 2, 4, 8 ...
};

/// What a track's voice lists are built from.
struct VoiceBuildContext {
  MidiConvSettings settings;
  std::vector<ConvBar> bars;  // the song's bars; a final marker follows the last
  int nVoicing = 0;           // 0 multiple voices, 1 single voice
  bool bSplitChords = false;
  bool bSmoothVoices = true;
  /// Some converted track plays on more than one channel: every track's
  /// voices then follow its channels.
  bool bMultiChannelTrack = false;
  /// Channels (bits 0..15) of the track being converted.
  uint32_t trackChannels = 0;
  /// Out, by channel: the voice a channel's notes went to, -1 for none.
  std::array<int8_t, 16> channelVoice{};
  /// Shown once per conversion when a column needs a fifth voice.
  std::function<void()> voiceWarning;
  bool bVoiceWarned = false;
};

using VoiceLists = std::array<CQuantNoteList, kMaxConvVoices>;

/// Reads the notes of a track in time order.
class TrackNoteReader {
 public:
  enum class Read { kEnd, kNote, kOther };
  TrackNoteReader(const CMidiTrack& track, uint32_t channelFilter);
  /// The next event: a note-on with its length gives kNote and fills note;
  /// the end of the track is kEnd (a note of key 0 is a note).
  Read Next(QuantNote& note);

 private:
  const CMidiTrack& m_track;
  uint32_t m_filter;
  uint16_t m_position;
  bool m_started = false;
};

/// Appends the records of source to destination grouped by start, each
/// group highest key first; zero-length notes are dropped. Any number of
/// notes may start together.
void SortIntoList(CQuantNoteList& source, CQuantNoteList& destination);
/// 1 treble, 2 bass, from the average key of the list's notes.
int GuessClef(const CQuantNoteList& list);
/// Deals the columns of a sorted list to the voices by overlap; the highest
/// voice used, -1 for none.
int SeparateByOverlap(VoiceBuildContext& context, CQuantNoteList& list, VoiceLists& voices);
/// Deals the notes of a sorted list to the voices by channel: the track's
/// channels in ascending order take voices 0, 1, 2, 3 (a fifth channel's
/// notes are left out). The highest voice used, -1 for none.
int SeparateByChannel(VoiceBuildContext& context, CQuantNoteList& list, VoiceLists& voices);
/// Cuts note (in list) at t: the piece from t on follows in start order and
/// the note gets the tie mark.
void SplitNoteAt(CQuantNoteList& list, CQuantNoteList::Iterator note, int voice, int bar, int32_t t);
/// True when the whole note divided by the length is a multiple of 3.
bool IsTripletLength(const MidiConvSettings& settings, int32_t length);
/// Bar markers in every voice, splits at bar lines and beats, smoothing and
/// voice numbers. The voice count, 0 without voices.
int InsertBarMarkers(VoiceBuildContext& context, VoiceLists& voices, int highestVoice);
/// The whole reading of one track: notes, quantising, voices and markers.
/// The voice count (0 when the track has no notes); clef gets the clef guess.
int BuildVoiceLists(VoiceBuildContext& context, const CMidiTrack& track, uint32_t channelFilter,
                    VoiceLists& voices, int& clef);
