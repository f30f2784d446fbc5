/*
 * Turns a console action into matching changes of a document's channel state, song, timing library
 * and, for a mirror, score. Pure helpers convert tempos and pack 32-bit timer messages, and the
 * strip functions build on them. A strip setter generally resolves its channel key, leaves early
 * if nothing changes, updates the state, writes the score through WriteBack, then refreshes the
 * strips and sends messages. The state belongs to the key, so entries sharing a key share program,
 * volume, pan and transposition. Score writes pass through a replaceable runner; that runner, two
 * other hooks and the console sink are process-wide.
 */
#include "midi/console_control.h"

#include <algorithm>
#include <limits>

#include "midi/channel_events.h"
#include "midi/midi_track.h"

namespace console {
namespace {

constexpr uint32_t kCodeMute = 0x81;
constexpr uint32_t kCodeTranspose = 0x82;
constexpr uint32_t kCodeTempo = 0x89;
constexpr uint32_t kCodeKeyMoved = 0x9C;
constexpr uint32_t kCodeTempoScale = 0x9D;
// A tick is or-ed into the low 31 bits of kTempoAtTick, whose top bit marks it; all ones says that
// the tempo belongs to the running playback.
constexpr uint32_t kTempoWhilePlaying = 0xFFFFFFFF;
constexpr uint32_t kTempoAtTick = 0x80000000;
constexpr int kDefaultVolume = 100;
constexpr int kDefaultPan = 64;

// The function-local static is built on first use, so a runner can be installed even during
// another file's static initialisation. The reference lets the setter replace it in place.
ScoreEditRunner& Runner()
{
  static ScoreEditRunner runner;
  return runner;
}

ScoreDefaultsRunner& DefaultsRunner()
{
  static ScoreDefaultsRunner runner;
  return runner;
}

ScoreColourModeSource& ColourModeSource()
{
  static ScoreColourModeSource source;
  return source;
}

CMidiTrack* TrackOf(CMidDoc& doc, int track)
{
  return doc.m_song.GetTrack(track);
}

// Calls visit(track, entry) for every used entry of every track with key.
template <typename Visit>
void ForEachEntryWithKey(CMidDoc& doc, uint16_t key, Visit visit)
{
  // Bit n of the used mask stands for entry n, so an unused entry is skipped even when its stored
  // key matches. The mask is read once per track, before visit runs.
  CMidiSong& song = doc.m_song;
  for (int slot = song.FirstTrack(); slot != CMidiSong::kNoTrack; slot = song.NextTrack(slot)) {
    CMidiTrack* track = song.GetTrack(slot);
    const uint32_t used = track->GetUsedEntries();
    for (int entry = 0; entry < 16; ++entry)
      if ((used >> entry & 1) && track->GetChannelKey(entry) == key)
        visit(*track, entry);
  }
}

// A write into a mirror's score, as one undo step of the score.
void WriteScore(CMidDoc& doc, const std::function<void()>& write)
{
  if (Runner())
    Runner()(doc, write);
  else
    write();
}

// A mirror's score takes one changed property of the strip's voice.
void WriteBack(CMidDoc& doc, StripRef strip, TrackScoreValues values)
{
  // The document counts as modified even without a score, since the callers have already changed
  // its channel state.
  doc.SetModifiedFlag();
  if (!doc.m_pScore)
    return;
  CMidiTrack* track = TrackOf(doc, strip.track);
  if (!track)
    return;
  // The caller fills in just the changed property; the address is added here. The order matters:
  // the instrument lookup needs the part, staff and voice, the voice being the low byte of the
  // voice key.
  doc.GetMirrorTrackSlot(strip.track, values.partSlot, values.staffSlot);
  values.voice = track->GetVoiceKey(strip.entry) & 0xFF;
  values.instrument = doc.GetSlotInstrument(values.partSlot, values.staffSlot, values.voice);
  // The values are captured by copy, so the write doesn't depend on this function's parameter; the
  // document is captured by reference and must outlive the runner's use of the write.
  WriteScore(doc, [&doc, values] { doc.ApplyTrackToScore(values); });
}

void Send(CMidDoc& doc, uint32_t code)
{
  doc.SendTimerMessage(code, 0);
}

// Sets a program or controller of every entry with key at tick 0, as one
// undo step of the song.
void SetSongValueForKey(CMidDoc& doc, uint16_t key, int controller, int value)
{
  ScopedMidiDoc current(doc);
  // The End marker is added before the writes and the Begin marker after them, the order in which
  // an undo working back from the newest record meets them. Swapping them would break the single
  // undo step.
  MidiUndoAddGroupEnd(nullptr, 0);
  ForEachEntryWithKey(doc, key, [&](CMidiTrack& track, int entry) {
    // A negative controller selects the program; SetStripProgram reaches this through StoreInSong
    // with -1.
    if (controller < 0)
      track.SetProgramAt(entry, 0, value);
    else
      track.SetControllerAt(entry, 0, controller, value);
  });
  MidiUndoAddGroupBegin(nullptr, 0);
}

// The song takes a user's value unless a standalone song is playing (the
// value then only holds as the channel's own until the next setup).
void StoreInSong(CMidDoc& doc, uint16_t key, int controller, int value)
{
  // A mirror's song takes the value even during playback; just the standalone song has to be
  // stopped.
  if (doc.m_pScore || !doc.Transport().IsPlaying())
    SetSongValueForKey(doc, key, controller, value);
}

// Moves one entry to newKey and tells the score, the timing library and the strips.
// SetStripChannel and SetStripPort build newKey so that just their half differs; portMove says
// which half goes to the score.
bool MoveKey(CMidDoc& doc, StripRef strip, uint16_t newKey, bool portMove)
{
  CMidiTrack* track = TrackOf(doc, strip.track);
  if (!track)
    return false;
  const uint16_t oldKey = track->GetChannelKey(strip.entry);
  if (newKey == oldKey)
    return false;
  // Users are counted before the entry moves, as afterwards it would itself make the key look
  // occupied. A key already in use keeps its own sound, and the moved entry adopts it.
  if (doc.CountChannelUsers(newKey) == 0) {
    // A free key plays as the strip played.
    const ChannelState old = doc.Channel(oldKey);
    ChannelState& fresh = doc.Channel(newKey);
    // The Strip functions are used rather than the raw state, so that unlocked values come from
    // the song's events at tick 0 and unset ones become real defaults.
    fresh.byProgram = uint8_t(StripProgram(doc, oldKey));
    fresh.byVolume = uint8_t(StripVolume(doc, oldKey));
    fresh.byPan = uint8_t(StripPan(doc, oldKey));
    fresh.byFlags = old.byFlags;
    Send(doc, ProgramChangeMessage(newKey, fresh.byProgram));
    Send(doc, ControllerMessage(newKey, kControllerVolume, fresh.byVolume));
    Send(doc, ControllerMessage(newKey, kControllerPan, fresh.byPan));
    Send(doc, MuteMessage(newKey, fresh.byFlags));
    // A channel move leaves the new key's transposition as it was; a port move carries the old one
    // along.
    if (portMove) {
      fresh.chTranspose = old.chTranspose;
      Send(doc, TransposeMessage(newKey, fresh.chTranspose));
    }
  }
  track->SetChannelKey(strip.entry, newKey);
  TrackScoreValues values;
  if (portMove)
    values.port = newKey >> 4;
  else
    values.channel = newKey & 0x0F;
  WriteBack(doc, strip, values);
  Send(doc, KeyMovedMessage(oldKey, newKey));
  // A solo on the old key is dropped, not carried to the new one. The key is emptied before
  // ClearSolo, as in SetStripSolo.
  if (doc.m_wSoloKey == oldKey) {
    doc.m_wSoloKey = kNoChannelKey;
    doc.ClearSolo();
  }
  doc.NotifyStrips(kNoChannelKey, 2, 14);
  return true;
}

}  // namespace

std::optional<uint32_t> MicrosFromTimeBase(uint16_t timeBase, uint16_t tempoValue)
{
  // The result is rounded to nearest by adding half the divisor: a time base of 240 and a tempo
  // value of 120 give 60000000 / 120 = 500000 microseconds, which is 120 quarters per minute.
  if (tempoValue == 0)
    return std::nullopt;
  const uint64_t micros = (uint64_t(timeBase) * 250000 + tempoValue / 2) / tempoValue;
  if (micros == 0 || micros > std::numeric_limits<uint32_t>::max())
    return std::nullopt;
  return uint32_t(micros);
}

std::optional<uint32_t> QuartersPerMinute(uint32_t micros)
{
  if (micros == 0)
    return std::nullopt;
  return uint32_t((uint64_t(micros) / 2 + 60000000) / micros);
}

std::optional<uint32_t> MicrosPerQuarter(uint32_t quarters)
{
  if (quarters == 0)
    return std::nullopt;
  return uint32_t((uint64_t(quarters) / 2 + 60000000) / quarters);
}

double BeatsFromQuarters(double quarters, int denomPower)
{
  // Code 2, the quarter note, gives shift 0. With 120 quarters per minute, eighths (code 3) give
  // 240 beats and half notes (code 1) give 60.
  const int shift = std::clamp(denomPower, 0, 8) - 2;
  return shift >= 0 ? quarters * double(1 << shift) : quarters / double(1 << -shift);
}

uint32_t QuartersFromBeats(uint32_t beats, int denomPower)
{
  // The inverse shift: 60 half notes (code 1) become 120 quarters. One eighth per minute would
  // shift down to 0, so the clamp raises it to 1, while zero beats stay 0 and are later refused by
  // MicrosPerQuarter.
  const int shift = std::clamp(denomPower, 0, 8) - 2;
  const uint64_t quarters = shift >= 0 ? uint64_t(beats) >> shift : uint64_t(beats) << -shift;
  if (beats == 0)
    return 0;
  return uint32_t(std::clamp<uint64_t>(quarters, 1, std::numeric_limits<uint32_t>::max()));
}

std::optional<uint16_t> TempoValueForMicros(uint32_t micros, uint16_t timeBase)
{
  if (micros == 0)
    return std::nullopt;
  // Inverts MicrosFromTimeBase for a fixed time base: 500000 microseconds with base 240 give
  // 60250000 / 500000, truncated to 120.
  const uint64_t value = (uint64_t(micros) / 2 + uint64_t(timeBase) * 250000) / micros;
  if (value == 0 || value > 0xFFFF)
    return std::nullopt;
  return uint16_t(value);
}

std::optional<uint16_t> TimeBaseForMicros(uint32_t micros, uint16_t tempoValue)
{
  // The added 125000 is half the divisor and rounds to nearest. A zero tempo or tempo value gives
  // 0 here and so no result.
  const uint64_t value = (uint64_t(tempoValue) * micros + 125000) / 250000;
  if (value == 0 || value > 0xFFFF)
    return std::nullopt;
  return uint16_t(value);
}

uint32_t ProgramChangeMessage(uint16_t key, int program)
{
  // The low byte is the MIDI status with its channel, the data follows above it and the port sits
  // from bit 24. Key 0x12 (port 1, channel 2) with program 5 gives 0x010005C2.
  return uint32_t(key >> 4) << 24 | uint32_t(program & 0x7F) << 8 | 0xC0u | (key & 0x0Fu);
}

uint32_t ControllerMessage(uint16_t key, int controller, int value)
{
  // Key 0x12, controller 7 and value 100 give 0x016407B2.
  return uint32_t(key >> 4) << 24 | uint32_t(value & 0x7F) << 16 | uint32_t(controller & 0x7F) << 8 | 0xB0u |
         (key & 0x0Fu);
}

uint32_t MuteMessage(uint16_t key, uint8_t flags)
{
  // Codes from 0x80 up share another layout: code in the top byte, key in bits 12..23, argument
  // below. All the flags passed in travel, lock bits included, not just the mute bit.
  return kCodeMute << 24 | uint32_t(key & 0xFFF) << 12 | flags;
}

uint32_t TransposeMessage(uint16_t key, int semitones)
{
  // The shift is sent as a two's complement byte, so -3 becomes 0xFD. The 12-bit key field also
  // has room for kGeneralTransposeKey.
  return kCodeTranspose << 24 | uint32_t(key & 0xFFF) << 12 | (uint32_t(semitones) & 0xFF);
}

uint32_t KeyMovedMessage(uint16_t oldKey, uint16_t newKey)
{
  // The timing library reads the new key in bits 12..23.
  return kCodeKeyMoved << 24 | uint32_t(newKey & 0xFFF) << 12 | (oldKey & 0xFFFu);
}

uint32_t PortVolumeMessage(uint32_t code, int port, int volume)
{
  return code << 24 | uint32_t(port & 0xFFF) << 12 | (uint32_t(volume) & 0xFF);
}

uint32_t TempoScaleMessage(int position)
{
  position = std::clamp(position, 0, 100);
  // Each step away from the middle adds 4 to one side while the other stays at 100: position 75
  // gives faster 200 and slower 100, position 0 gives slower 300.
  const uint32_t faster = position > 50 ? uint32_t(100 + 4 * (position - 50)) : 100;
  const uint32_t slower = position < 50 ? uint32_t(100 + 4 * (50 - position)) : 100;
  return kCodeTempoScale << 24 | faster << 12 | slower;
}

ScoreEditRunner SetScoreEditRunner(ScoreEditRunner runner)
{
  // The earlier runner is handed back so that a caller can restore it; an empty one makes
  // WriteScore write directly again.
  ScoreEditRunner previous = std::move(Runner());
  Runner() = std::move(runner);
  return previous;
}

ScoreDefaultsRunner SetScoreDefaultsRunner(ScoreDefaultsRunner runner)
{
  ScoreDefaultsRunner previous = std::move(DefaultsRunner());
  DefaultsRunner() = std::move(runner);
  return previous;
}

void ApplyScoreDefaults(CMidDoc& doc)
{
  // The runner is tested first because calling an empty std::function throws.
  if (doc.m_pScore && DefaultsRunner())
    DefaultsRunner()(doc);
}

ScoreColourModeSource SetScoreColourModeSource(ScoreColourModeSource source)
{
  ScoreColourModeSource previous = std::move(ColourModeSource());
  ColourModeSource() = std::move(source);
  return previous;
}

int ScoreColorMode()
{
  // The mask keeps whatever the installed source returns within 0..3.
  return ColourModeSource() ? ColourModeSource()() & 3 : 0;
}

uint16_t StripKey(CMidDoc& doc, StripRef strip)
{
  const CMidiTrack* track = TrackOf(doc, strip.track);
  // A missing track gives 0, which is also the key of port 0, channel 0. Callers that change
  // something must therefore check the track separately.
  return track ? uint16_t(track->GetChannelKey(strip.entry) & 0x7FF) : 0;
}

// Not a pure read: unless the program is locked, the song's event at tick 0 is stored in the
// channel state first. StateValues then replaces an unset program by its default.
int StripProgram(CMidDoc& doc, uint16_t key)
{
  ChannelState& state = doc.Channel(key);
  const CMidiEvent* event = doc.m_song.FindProgram(key, 0);
  if (!(state.byFlags & ChannelState::kProgramLocked) && event)
    state.byProgram = static_cast<const CMidiChannelEvent*>(event)->m_byData1 & 0x7F;
  return StateValues(doc, key).program;
}

namespace {

int StripControllerValue(CMidDoc& doc, uint16_t key, int controller)
{
  ChannelState& state = doc.Channel(key);
  const bool volume = controller == kControllerVolume;
  // A reference, so that adopting the song's event below updates the state itself. Any controller
  // other than volume is treated as pan, so callers must pass one of these two.
  uint8_t& value = volume ? state.byVolume : state.byPan;
  const uint8_t lock = volume ? ChannelState::kVolumeLocked : ChannelState::kPanLocked;
  const CMidiEvent* event = doc.m_song.FindController(key, controller, 0);
  if (!(state.byFlags & lock) && event)
    value = static_cast<const CMidiChannelEvent*>(event)->m_byData2 & 0x7F;
  const ChannelValues shown = StateValues(doc, key);
  return volume ? shown.volume : shown.pan;
}

}  // namespace

int StripVolume(CMidDoc& doc, uint16_t key)
{
  return StripControllerValue(doc, key, kControllerVolume);
}

int StripPan(CMidDoc& doc, uint16_t key)
{
  return StripControllerValue(doc, key, kControllerPan);
}

ChannelValues StateValues(CMidDoc& doc, uint16_t key)
{
  const ChannelState& state = doc.Channel(key);
  ChannelValues values;
  // MIDI data has 7 bits, which leaves the top bit free to mark a value that was never set.
  values.program = state.byProgram & 0x80 ? 0 : state.byProgram;
  values.volume = state.byVolume & 0x80 ? kDefaultVolume : state.byVolume;
  values.pan = state.byPan & 0x80 ? kDefaultPan : state.byPan;
  return values;
}

bool SetStripProgram(CMidDoc& doc, StripRef strip, int program)
{
  if (!TrackOf(doc, strip.track) || program < 0 || program > 127)
    return false;
  const uint16_t key = StripKey(doc, strip);
  ChannelState& state = doc.Channel(key);
  // An unset program is shown as 0, so the top bit is tested too; otherwise choosing program 0 for
  // the first time would be taken for no change. StripProgram runs first and may fill the state
  // from the song.
  if (StripProgram(doc, key) == program && !(state.byProgram & 0x80))
    return false;
  state.byProgram = uint8_t(program);
  // The lock makes StripProgram prefer the user's choice to the song's event, which matters when
  // StoreInSong skips a standalone song that is playing.
  state.byFlags |= ChannelState::kProgramLocked;
  StoreInSong(doc, key, -1, program);
  TrackScoreValues values;
  values.program = program;
  WriteBack(doc, strip, values);
  doc.NotifyStrips(key, 7, 7);
  // Notes still sounding are ended before the program changes under them.
  Send(doc, ControllerMessage(key, kControllerAllNotesOff, 0));
  Send(doc, ProgramChangeMessage(key, program));
  Send(doc, MuteMessage(key, state.byFlags));
  return true;
}

bool SetStripMute(CMidDoc& doc, StripRef strip, bool mute)
{
  if (!TrackOf(doc, strip.track))
    return false;
  const uint16_t key = StripKey(doc, strip);
  ChannelState& state = doc.Channel(key);
  if (((state.byFlags & ChannelState::kMuted) != 0) == mute)
    return false;
  state.byFlags = uint8_t(mute ? state.byFlags | ChannelState::kMuted : state.byFlags & ~ChannelState::kMuted);
  TrackScoreValues values;
  values.mute = mute ? 1 : 0;
  WriteBack(doc, strip, values);
  // Runs after the mute flag has changed, so it works on the new state.
  doc.FindSoloChannel();
  Send(doc, ControllerMessage(key, kControllerAllNotesOff, 0));
  Send(doc, MuteMessage(key, state.byFlags));
  doc.NotifyStrips(kNoChannelKey, 8, 9);
  return true;
}

bool SetStripSolo(CMidDoc& doc, StripRef strip, bool solo)
{
  if (!TrackOf(doc, strip.track))
    return false;
  const uint16_t key = StripKey(doc, strip);
  // Switching solo off on a strip that isn't the solo one does nothing, so another strip's solo
  // survives.
  if ((doc.m_wSoloKey == key) == solo)
    return false;
  if (solo) {
    doc.SetSoloChannel(key);
  } else {
    doc.m_wSoloKey = kNoChannelKey;
    doc.ClearSolo();
  }
  TrackScoreValues values;
  values.solo = solo ? 1 : 0;
  WriteBack(doc, strip, values);
  doc.NotifyStrips(kNoChannelKey, 8, 9);
  return true;
}

bool StripLocked(CMidDoc& doc, StripRef strip)
{
  CMidiTrack* track = TrackOf(doc, strip.track);
  if (!doc.m_pScore || !track)
    return false;
  int partSlot = -1, staffSlot = -1;
  doc.GetMirrorTrackSlot(strip.track, partSlot, staffSlot);
  return doc.IsVoiceLocked(partSlot, staffSlot, track->GetVoiceKey(strip.entry) & 0xFF);
}

bool SetStripLock(CMidDoc& doc, StripRef strip, bool lock)
{
  // The score alone holds the lock, so a standalone song has nothing to change, and neither strips
  // nor timing library are told.
  if (!doc.m_pScore || !TrackOf(doc, strip.track) || StripLocked(doc, strip) == lock)
    return false;
  TrackScoreValues values;
  values.lock = lock ? 1 : 0;
  WriteBack(doc, strip, values);
  return true;
}

bool SetStripController(CMidDoc& doc, StripRef strip, int controller, int value)
{
  if (!TrackOf(doc, strip.track) || (controller != kControllerVolume && controller != kControllerPan))
    return false;
  value = std::clamp(value, 0, 127);
  const uint16_t key = StripKey(doc, strip);
  const bool volume = controller == kControllerVolume;
  // The comparison uses the shown value, after any unlocked event at tick 0 has been adopted.
  if (StripControllerValue(doc, key, controller) == value)
    return false;
  ChannelState& state = doc.Channel(key);
  (volume ? state.byVolume : state.byPan) = uint8_t(value);
  state.byFlags |= volume ? ChannelState::kVolumeLocked : ChannelState::kPanLocked;
  StoreInSong(doc, key, controller, value);
  // The score keeps pan relative to the centre: 0, 64 and 127 become -64, 0 and 63. The state,
  // song and message keep the MIDI value.
  TrackScoreValues values;
  if (volume)
    values.volume = value;
  else
    values.pan = value - 64;
  WriteBack(doc, strip, values);
  doc.NotifyStrips(key, volume ? 10 : 12, volume ? 11 : 13);
  Send(doc, ControllerMessage(key, controller, value));
  Send(doc, MuteMessage(key, state.byFlags));
  return true;
}

bool SetStripTranspose(CMidDoc& doc, StripRef strip, int semitones)
{
  if (!TrackOf(doc, strip.track))
    return false;
  // Clamping comes before the comparison, so asking for 30 when 24 is already set changes nothing.
  semitones = std::clamp(semitones, -24, 24);
  const uint16_t key = StripKey(doc, strip);
  ChannelState& state = doc.Channel(key);
  if (state.chTranspose == semitones)
    return false;
  state.chTranspose = int8_t(semitones);
  TrackScoreValues values;
  values.transpose = semitones;
  WriteBack(doc, strip, values);
  doc.NotifyStrips(key, 14, 14);
  // Ends the notes started under the old transposition before the new one takes effect.
  Send(doc, ControllerMessage(key, kControllerAllNotesOff, 0));
  Send(doc, TransposeMessage(key, semitones));
  return true;
}

uint32_t StripColour(CMidDoc& doc, StripRef strip)
{
  const CMidiTrack* track = TrackOf(doc, strip.track);
  if (!track)
    return 0;
  if (doc.m_pScore && ScoreColorMode() == kPartColourMode) {
    int partSlot = -1;
    int staffSlot = -1;
    doc.GetMirrorTrackSlot(strip.track, partSlot, staffSlot);
    const int voice = track->GetVoiceKey(strip.entry) & 0xFF;
    // An instrument without a colour of its own falls through to the track's colour.
    if (const std::optional<uint32_t> colour =
            doc.GetInstrumentColour(doc.GetSlotInstrument(partSlot, staffSlot, voice)))
      return *colour;
  }
  return track->GetVoiceColor(strip.entry, doc.GetChannelMode(), doc.m_pScore != nullptr);
}

bool SetStripColour(CMidDoc& doc, StripRef strip, uint32_t colour)
{
  if (!doc.m_pScore || !TrackOf(doc, strip.track))
    return false;
  TrackScoreValues values;
  // Only the 24 colour bits are kept, so the signed value can't be negative.
  values.colour = int32_t(colour & 0xFFFFFF);
  WriteBack(doc, strip, values);
  doc.NotifyStrips(kNoChannelKey, 1, 1);
  doc.NotifyViews(MidiHintRecord{});
  return true;
}

bool SetStripChannel(CMidDoc& doc, StripRef strip, int channel)
{
  if (channel < 0 || channel > 15)
    return false;
  const uint16_t key = StripKey(doc, strip);
  // Bits 4..10 keep the port: key 0x12 moved to channel 5 becomes 0x15.
  return MoveKey(doc, strip, uint16_t((key & 0x7F0) | channel), false);
}

bool SetStripPort(CMidDoc& doc, StripRef strip, int port)
{
  if (port < 0 || port >= kMaxMidiPorts)
    return false;
  const uint16_t key = StripKey(doc, strip);
  // The channel nibble stays: key 0x12 moved to port 3 becomes 0x32.
  return MoveKey(doc, strip, uint16_t(port << 4 | (key & 0x0F)), true);
}

void SetGeneralTransposition(CMidDoc& doc, int semitones)
{
  semitones = std::clamp(semitones, -24, 24);
  doc.m_nTransposition = int8_t(semitones);
  Send(doc, TransposeMessage(kGeneralTransposeKey, semitones));
  doc.SetModifiedFlag();
  SyncScoreInstruments(doc);
}

void SyncScoreInstruments(CMidDoc& doc)
{
  // The call with false only asks whether the score would change, and the one with true writes.
  // Asking first avoids an empty undo step.
  if (!doc.m_pScore || !doc.SyncScoreInstruments(false))
    return;
  WriteScore(doc, [&doc] { doc.SyncScoreInstruments(true); });
}

void SetScoreTempo(CMidDoc& doc, int quartersPerMinute)
{
  if (!doc.m_pScore || !doc.SetScoreTempo(quartersPerMinute, false))
    return;
  WriteScore(doc, [&doc, quartersPerMinute] { doc.SetScoreTempo(quartersPerMinute, true); });
}

bool SetConsoleTempo(CMidDoc& doc, uint32_t beats, int denomPower, bool live)
{
  const uint32_t quarters = QuartersFromBeats(beats, denomPower);
  const std::optional<uint32_t> micros = MicrosPerQuarter(quarters);
  if (!micros)
    return false;
  const bool running = doc.Transport().IsActivelyPlaying();
  // 0x7FFFFFFF stands for no position: the loop start is tried next, then tick 0.
  int32_t tick = doc.m_nPosition != 0x7FFFFFFF ? doc.m_nPosition : doc.m_nLoopStart;
  if (tick == 0x7FFFFFFF)
    tick = 0;
  doc.SendTimerMessage(kCodeTempo << 24 | (*micros & 0xFFFFFF),
                       running ? kTempoWhilePlaying : kTempoAtTick | uint32_t(tick));
  // One of the two document values stays and the other is fitted to the new tempo. A result that
  // doesn't fit 16 bits leaves both as they were.
  if (doc.m_bTimeBaseFollowsTempo) {
    if (const auto base = TimeBaseForMicros(*micros, doc.m_wCurTempo))
      doc.m_wCurTimeBase = *base;
  } else if (const auto value = TempoValueForMicros(*micros, doc.m_wCurTimeBase)) {
    doc.m_wCurTempo = *value;
  }
  // A drag stops here, with the tempo sent and the document's values updated but no modified flag,
  // song or score write.
  if (live)
    return true;
  doc.m_song.SetTempo(*micros, 0, false);  // the console shows it already
  doc.SetModifiedFlag();
  if (!doc.Transport().IsPlaying() && !doc.Transport().IsRecording())
    SetScoreTempo(doc, int(quarters));
  return true;
}

}  // namespace console

namespace {
// Not owned: nothing here deletes the sink, so whoever installs it must replace it before
// destroying it. Null means that none is installed.
MidiConsoleSink* g_consoleSink = nullptr;
}

MidiConsoleSink* MidiSetConsoleSink(MidiConsoleSink* sink)
{
  MidiConsoleSink* previous = g_consoleSink;
  g_consoleSink = sink;
  return previous;
}

MidiConsoleSink* MidiCurrentConsoleSink()
{
  return g_consoleSink;
}
