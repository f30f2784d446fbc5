// What the playback console and the mini console do to a MIDI document:
// tempo conversions between the document's time base and tempo values,
// microseconds per quarter note and beats per minute; the timing-library
// messages of a channel key (program, controllers, mute flags,
// transposition, key moves, port volumes, the spring-loaded tempo scale);
// and the strip actions that change one channel entry of a track at once
// in the channel state, the song, the timing library and, for a score's
// mirror, the score.
//
// Units: tempo u in microseconds per quarter note, q in quarter notes per
// minute, b in beats of the time signature per minute; a denominator code d
// is the power of two of the beat unit (2 = quarter note). A channel key is
// port << 4 | channel.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "midi/midi_doc.h"

namespace console {

// Tempo maths. Every divisor comes from a file or the user: a zero divisor
// gives no value, and products are 64-bit.
/// u = (T × 250000 + R / 2) / R from the document's time base T and tempo
/// value R; none when R or the result is 0.
std::optional<uint32_t> MicrosFromTimeBase(uint16_t timeBase, uint16_t tempoValue);
/// q = (u / 2 + 60000000) / u; none for u = 0.
std::optional<uint32_t> QuartersPerMinute(uint32_t micros);
/// u = (q / 2 + 60000000) / q; none for q = 0.
std::optional<uint32_t> MicrosPerQuarter(uint32_t quarters);
/// Beats per minute of q quarter notes per minute under denominator code d
/// (a fraction for half notes and longer).
double BeatsFromQuarters(double quarters, int denomPower);
/// Quarter notes per minute of b beats per minute; at least 1 for b >= 1
/// (a shift would give 0 for slow eighths and make the tempo undefined).
uint32_t QuartersFromBeats(uint32_t beats, int denomPower);
/// The document's tempo value R for u when the time base T stays, or T for
/// u when R stays (tempo mode); none when the result does not fit 16 bits
/// or u is 0.
std::optional<uint16_t> TempoValueForMicros(uint32_t micros, uint16_t timeBase);
std::optional<uint16_t> TimeBaseForMicros(uint32_t micros, uint16_t tempoValue);


// Timing-library messages of a channel key.
uint32_t ProgramChangeMessage(uint16_t key, int program);
uint32_t ControllerMessage(uint16_t key, int controller, int value);
uint32_t MuteMessage(uint16_t key, uint8_t flags);
uint32_t TransposeMessage(uint16_t key, int semitones);
uint32_t KeyMovedMessage(uint16_t oldKey, uint16_t newKey);
/// 0x83 left, 0x84 right, 0x85 general volume of a port (0..31).
uint32_t PortVolumeMessage(uint32_t code, int port, int volume);
/// The mini console's spring-loaded tempo scale for a slider position
/// 0..100 (50 = no change): faster << 12 | slower, each 100..300.
uint32_t TempoScaleMessage(int position);

constexpr int kControllerVolume = 7;
constexpr int kControllerPan = 10;
constexpr int kControllerAllNotesOff = 123;
constexpr uint32_t kGeneralTransposeKey = 0xFFF;

/// One channel entry of a track, as a strip shows it.
struct StripRef {
  int track = 0;  // song slot (negative: an extra track)
  int entry = 0;  // channel entry 0..15
};

/// Writes to the score of a mirror go through this runner, which makes them
/// one undo step of the score (installed by the program; without it the
/// write is made directly).
using ScoreEditRunner = std::function<void(CMidDoc& doc, const std::function<void()>& write)>;
ScoreEditRunner SetScoreEditRunner(ScoreEditRunner runner);

/// After the console's Default, a mirror's score takes its voices' default
/// channels and settings and is converted again (installed by the program;
/// without it nothing happens).
using ScoreDefaultsRunner = std::function<void(CMidDoc& doc)>;
ScoreDefaultsRunner SetScoreDefaultsRunner(ScoreDefaultsRunner runner);
void ApplyScoreDefaults(CMidDoc& doc);

/// The score views' colour mode: 0 part colours in black, 1 voice colours,
/// 2 part colours in colour (installed by the program; without it 0). A
/// mirror's channel mode follows it (CMidDoc::GetChannelMode).
constexpr int kPartColourMode = 2;
using ScoreColourModeSource = std::function<int()>;
ScoreColourModeSource SetScoreColourModeSource(ScoreColourModeSource source);
int ScoreColorMode();

/// The entry's key, 0 for a missing track.
uint16_t StripKey(CMidDoc& doc, StripRef strip);
/// The program, volume and pan a strip shows: the channel state's when the
/// user set them or the song has no event for the key at tick 0, else the
/// event's, which the channel state then takes. Unset values read 0, 100, 64.
int StripProgram(CMidDoc& doc, uint16_t key);
int StripVolume(CMidDoc& doc, uint16_t key);
int StripPan(CMidDoc& doc, uint16_t key);
/// The program, volume and pan of the key's channel state as a strip shows
/// them when it refreshes: what playback reported or the user chose.
struct ChannelValues {
  int program = 0;
  int volume = 100;
  int pan = 64;
};
ChannelValues StateValues(CMidDoc& doc, uint16_t key);

// Strip changes. Each returns false when nothing changed (the track is
// gone or the value is the one already set).
bool SetStripProgram(CMidDoc& doc, StripRef strip, int program);
bool SetStripMute(CMidDoc& doc, StripRef strip, bool mute);
bool SetStripSolo(CMidDoc& doc, StripRef strip, bool solo);
/// controller is kControllerVolume or kControllerPan; value 0..127.
bool SetStripController(CMidDoc& doc, StripRef strip, int controller, int value);
bool SetStripTranspose(CMidDoc& doc, StripRef strip, int semitones);
/// The lock of a mirror's score voice: a locked voice keeps its channel
/// when the score's channels are assigned again. Nothing is sent; false
/// for a standalone song.
bool StripLocked(CMidDoc& doc, StripRef strip);
bool SetStripLock(CMidDoc& doc, StripRef strip, bool lock);
/// The colour a strip's voice label shows (0x00BBGGRR): for a mirror in the
/// part colour mode the colour of the voice's score instrument, else the
/// track's colour of the entry.
uint32_t StripColour(CMidDoc& doc, StripRef strip);
/// Gives a mirror's score voice's instrument a new colour and refreshes
/// every strip's label; false (nothing written) for a standalone song or a
/// missing track.
bool SetStripColour(CMidDoc& doc, StripRef strip, uint32_t colour);
/// Moves the entry to another channel (or port) of the same port (or
/// channel); a free key takes the strip's program, volume and pan.
bool SetStripChannel(CMidDoc& doc, StripRef strip, int channel);
bool SetStripPort(CMidDoc& doc, StripRef strip, int port);

/// The general transposition of every channel (-24..24); a mirror's score
/// keeps it.
void SetGeneralTransposition(CMidDoc& doc, int semitones);
/// A mirror's score takes the output ports' volumes and the general
/// transposition, as one undo step of the score; nothing when they are the
/// score's already.
void SyncScoreInstruments(CMidDoc& doc);
/// A mirror's score takes the tempo (quarter notes per minute), as one undo
/// step; nothing when it is the score's already.
void SetScoreTempo(CMidDoc& doc, int quartersPerMinute);
/// Sets the playing tempo to b beats per minute under the document's
/// denominator code: 0x89 to the timing library, the document's tempo
/// values and the song's tempo at tick 0; while nothing plays a mirror's
/// score takes it too. False (nothing sent) for b = 0. A dragged tempo
/// (live) only plays: the song and the score take the released one.
bool SetConsoleTempo(CMidDoc& doc, uint32_t beats, int denomPower, bool live = false);

}  // namespace console

/// The consoles the document notifies (installed by the user interface).
class MidiConsoleSink {
 public:
  virtual ~MidiConsoleSink() = default;
  virtual void Show(CMidDoc& doc, bool console, bool mini) = 0;
  virtual void Update(CMidDoc& doc, int code, int value) = 0;
  virtual void NotifyStrips(CMidDoc& doc, uint16_t key, int first, int last) = 0;
  /// The strips of a track's entry (255: all its entries) hear a channel
  /// notification.
  virtual void NotifyChannelStrips(CMidDoc& /*doc*/, int /*code*/, int /*track*/, int /*entry*/) {}
  /// The document goes away.
  virtual void Forget(CMidDoc& doc) = 0;
  /// The timing library reported a new play position or tempo.
  virtual void RefreshPosition(CMidDoc& /*doc*/) {}
  virtual void RefreshTempo(CMidDoc& /*doc*/) {}
  /// The output devices were chosen again: port lists and strip keys.
  virtual void DevicesChanged(CMidDoc& /*doc*/) {}
};
MidiConsoleSink* MidiSetConsoleSink(MidiConsoleSink* sink);
MidiConsoleSink* MidiCurrentConsoleSink();
