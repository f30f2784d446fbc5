/*
 * Carries changes made on the MIDI side of a mirror back into its score, and answers the MIDI
 * side's questions about instruments and voice settings. Calls start from the document's score
 * pointer and do nothing, or give a neutral answer, when it is null. Part-based calls first place
 * cursor row 3 on the part, because the store's staff and voice functions work from where that row
 * stands. They leave the row there, so no method may count on finding it where it was before.
 */
#include "score_midi/score_write_back.h"

#include <algorithm>
#include <optional>

#include "midi/midi_item.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/instruments.h"
#include "score/part_view.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/store_alloc.h"
#include "score/structure_tables.h"
#include "score_midi/score_midi_link.h"
#include "score_midi/score_to_midi.h"

namespace {

// Write-back works on the score's cursor row 3.
constexpr int kRow = 3;
// Pan and transposition have a mark of their own for no change; 0 is a real value for both and is
// written.
constexpr int kNoPanOrTransposeChange = 127;
constexpr int kUnchanged = 255;

// The document holds its score as an untyped pointer, so the result must be checked for null
// before use.
ScoreBuffer* ScoreOf(CMidDoc& doc)
{
  return static_cast<ScoreBuffer*>(doc.m_pScore);
}

// The 32-bit field after the instrument's default transposition.
constexpr int kPatchField = InstrumentTable::kTranspose + 2;

// Puts row 3 in a part; false for a slot outside 0 to the part count less one. A row already
// inside the part is left at its level, so a caller may find it on a page, system or staff and
// must not assume part level.
bool SeekPartRow(ScoreBuffer* score, int partSlot)
{
  if (partSlot < 0 || partSlot >= GetPartCount(score))
    return false;
  if (GetCursorLevel(score, kRow) >= kLevelPart && GetPartIndex(score, kRow) == partSlot)
    return true;
  ResetCursor(score, kRow);
  return SeekPart(score, kRow, partSlot) != 0;
}

}  // namespace

// The 0 given for a missing score or instrument cannot be told from an instrument that does not
// transpose.
int ScoreWriteBack::InstrumentTranspose(CMidDoc& doc, int instrument)
{
  ScoreBuffer* score = ScoreOf(doc);
  if (!score)
    return 0;
  const InstrumentTable table(GetInstrumentTable(score));
  if (!table || instrument < 0 || instrument >= table.Count())
    return 0;
  return table.Transpose(instrument);
}

// An empty result keeps a missing instrument apart from one whose colour is 0.
std::optional<uint32_t> ScoreWriteBack::InstrumentColour(CMidDoc& doc, int instrument)
{
  ScoreBuffer* score = ScoreOf(doc);
  if (!score)
    return std::nullopt;
  const InstrumentTable table(GetInstrumentTable(score));
  if (!table || instrument < 0 || instrument >= table.Count())
    return std::nullopt;
  return table.Colour(instrument);
}

// The cast is repeated here because ScoreOf takes a document that is not const.
int ScoreWriteBack::InstrumentCount(const CMidDoc& doc)
{
  auto* score = static_cast<ScoreBuffer*>(doc.m_pScore);
  if (!score)
    return 0;
  const InstrumentTable table(GetInstrumentTable(score));
  return table ? table.Count() : 0;
}

// Reads the staff table in the part's own block, so row 3 must reach the part first. The voice
// wraps into 0 to 3 (5 reads voice 1); -1 means that the score, part or slot is missing.
int ScoreWriteBack::SlotInstrument(CMidDoc& doc, int partSlot, int staffSlot, int voice)
{
  ScoreBuffer* score = ScoreOf(doc);
  if (!score || staffSlot < 0 || staffSlot >= kStaffSlots || !SeekPartRow(score, partSlot))
    return -1;
  uint8_t* part = CursorBlock(score, kRow, kLevelPart);
  if (!part)
    return -1;
  return StaffList(PartView(part).StaffTable()).Entry(staffSlot).VoiceInstrument(voice & 3);
}

// The tests run left to right, so the flags are read only once row 3 stands in the part. A missing
// score, part or slot counts as unlocked.
bool ScoreWriteBack::VoiceLocked(CMidDoc& doc, int partSlot, int staffSlot, int voice)
{
  ScoreBuffer* score = ScoreOf(doc);
  return score && staffSlot >= 0 && staffSlot < kStaffSlots && SeekPartRow(score, partSlot) &&
         GetVoiceFlags(score, kRow, staffSlot, voice) != 0;
}

// Looks for the single voice of a track's slot that has a port or channel assigned. The voice is 0
// to 3 when exactly one has, else 255; the result is 1 when a later assigned voice differs from
// the first. With voices 0 and 2 assigned and unlike, the voice ends as 255 and the result is 1.
int ScoreWriteBack::SlotSingleVoice(CMidDoc& doc, int partSlot, int track, int& voice)
{
  voice = 255;
  ScoreBuffer* score = ScoreOf(doc);
  uint8_t* part = score && SeekPartRow(score, partSlot) ? CursorBlock(score, kRow, kLevelPart) : nullptr;
  if (!part)
    return 0;
  uint8_t* table = PartView(part).StaffTable();
  // The slot that plays on the track: the one whose own track number it is
  // (a shared or out-of-range number plays on the slot's index).
  const StaffList list(table);
  // If slots 0 and 1 both carry number 5, they play on tracks 0 and 1; if slot 2 alone carries 7,
  // it plays on track 7.
  const auto trackOf = [&list](int s) {
    const int number = list.Entry(s).PartNumber();
    for (int other = 0; other < list.Count(); ++other)
      if (number > 32 || (other != s && list.Entry(other).PartNumber() == number))
        return s;
    return number;
  };
  int slot = 0;
  while (slot < list.Count() && trackOf(slot) != track) ++slot;
  // When no slot plays on the track, the track number itself serves as the slot index, within the
  // table's fixed slots.
  if (slot >= list.Count())
    slot = track;
  if (slot < 0 || slot >= kStaffSlots)
    return 0;
  const uint8_t* first = nullptr;
  int assigned = 0, differ = 0;
  for (int v = 0; v < 4; ++v) {
    const uint8_t* setting = GetMidiVoiceSettingIn(table, slot, v);
    const ConstMidiVoiceSettingView view(setting);
    if (!setting || (view.Port() == kUnassigned && view.Channel() == kUnassigned))
      continue;
    if (++assigned == 1) {
      first = setting;
      voice = v;
      continue;
    }
    // The active byte is left out, so voices that differ only there count as equal.
    for (int b = 0; b < ConstMidiVoiceSettingView::kSize; ++b)
      if (b != ConstMidiVoiceSettingView::kActive && setting[b] != first[b])
        differ = 1;
  }
  if (assigned != 1)
    voice = 255;
  return differ;
}

void ScoreWriteBack::TrackName(CMidDoc& doc, int partSlot, int track, std::string_view name)
{
  // The staff of the part's first system that plays on the track.
  ScoreBuffer* score = ScoreOf(doc);
  if (!score || !SeekPartRow(score, partSlot) || SeekPage(score, kRow, 0) <= 0 || SeekSystem(score, kRow, 0) <= 0)
    return;
  // The track is asked of the row's current staff, so each staff has to be sought first. The first
  // match takes the name and ends the search.
  for (int staff = 0, staves = GetStaffCount(score, kRow); staff < staves; ++staff)
    if (SeekStaff(score, kRow, staff) > 0 && GetStaffMidiTrack(score, kRow) == track) {
      SetPartNameText(score, kRow, partSlot, staff, name);
      return;
    }
}

// Without write this only compares. The result tells whether anything differed, and stays true
// when the difference has just been written. Volumes past the 32nd are ignored, and a shorter list
// leaves the remaining bytes alone.
bool ScoreWriteBack::PlaybackSettings(CMidDoc& doc, const std::vector<uint8_t>& volumes, int8_t transposition,
                                      bool write)
{
  ScoreBuffer* score = ScoreOf(doc);
  if (!score)
    return false;
  auto* bytes = reinterpret_cast<uint8_t*>(score);
  bool differs = false;
  for (size_t k = 0; k < volumes.size() && k < 32; ++k) {
    uint8_t& stored = bytes[ScoreView::kPortTable + k];
    if (stored == volumes[k])
      continue;
    differs = true;
    if (write)
      stored = volumes[k];
  }
  uint8_t& stored = bytes[ScoreView::kMidiFlag];
  // The stored byte is compared as signed: 254 equals a transposition of -2, where an unsigned
  // comparison would report a difference on every call.
  if (int8_t(stored) != transposition) {
    differs = true;
    if (write)
      stored = uint8_t(transposition);
  }
  return differs;
}

// A bpm of 120 over a stored -96 gives -120, and 40000 is held at 32767 to fit 16 bits. Zero or
// less is refused because the sign is used for hiding.
bool ScoreWriteBack::Tempo(CMidDoc& doc, int bpm, bool write)
{
  ScoreBuffer* score = ScoreOf(doc);
  if (!score || bpm <= 0)
    return false;
  ScoreView view(score);
  // A hidden tempo mark keeps its tempo negated.
  const int16_t wanted = int16_t(view.Tempo() < 0 ? -std::min(bpm, 32767) : std::min(bpm, 32767));
  if (view.Tempo() == wanted)
    return false;
  if (write)
    view.SetTempo(wanted);
  return true;
}

void ScoreWriteBack::Reconvert(CMidDoc& doc)
{
  ScoreBuffer* score = ScoreOf(doc);
  if (!score || !doc.m_pScoreKey)
    return;
  // The conversion takes its context from the current score, so this document's must be current
  // during the call.
  ScopedCurrentScore current(static_cast<ScoreHeaderBuffer*>(doc.m_pScoreKey));
  ReconvertScoreKeepingStaffData(score, kRow);
}

void ScoreWriteBack::EventVelocity(CMidDoc& doc, const CMidiEvent& event)
{
  ScoreBuffer* score = ScoreOf(doc);
  MirrorScorePlace place;
  if (!score || !FindMirrorEventPlace(event, place))
    return;
  // The conversion walks row 3 itself: seek only when the note lies on
  // another staff, and put the row back.
  std::optional<RowPositionGuard> guard;
  // Every level is compared, since the same staff index occurs again in other systems, pages and
  // parts.
  if (GetCursorLevel(score, kRow) < kLevelStaff || GetPartIndex(score, kRow) != place.part ||
      GetPageIndex(score, kRow) != place.page || GetSystemIndex(score, kRow) != place.system ||
      GetStaffIndex(score, kRow) != place.staff) {
    // The guard is set before the reset, so the early return after a failed seek also restores the
    // row.
    guard.emplace(score, kRow);
    ResetCursor(score, kRow);
    if (!SeekPart(score, kRow, place.part) || !SeekPage(score, kRow, place.page) ||
        !SeekSystem(score, kRow, place.system) || !SeekStaff(score, kRow, place.staff))
      return;
  }
  const StaffRecords records = StaffRecords::OfRow(score, kRow);
  uint8_t* note = records ? records.AtKind(place.offset, kKindNote, int(chord::kNoteVelocity) + 1) : nullptr;
  if (note)
    note[chord::kNoteVelocity] = uint8_t(std::clamp(event.GetVelocity(), 0, 127));
}

// Each value is written only when it lacks its mark for no change: -1 for patch and colour, null
// for the name, bit 7 for port and channel, 127 for pan and transposition, 255 for the rest. Patch
// and colour go into the instrument's entry, the other settings to the staff slot or its voice.
void ScoreWriteBack::ApplyTrack(CMidDoc& doc, const TrackScoreValues& v)
{
  ScoreBuffer* score = ScoreOf(doc);
  if (!score || !SeekPartRow(score, v.partSlot))
    return;
  const int slot = v.staffSlot;
  const int voice = v.voice;
  if (v.patch != -1) {
    InstrumentTable table(GetInstrumentTable(score));
    if (table && v.instrument < table.Count())
      kv::StoreLE<uint32_t>(table.Entry(v.instrument) + kPatchField, uint32_t(v.patch));
  }
  // Part/Color drawing paints a voice in its instrument's colour.
  if (v.colour != -1) {
    InstrumentTable table(GetInstrumentTable(score));
    if (table && v.instrument < table.Count())
      kv::StoreLE<uint32_t>(table.Entry(v.instrument) + InstrumentTable::kColour, uint32_t(v.colour) & 0xFFFFFF);
  }
  if (v.name)
    SetStaffInstrument(score, kRow, slot, v.name, nullptr);

  // An unchanged port or channel (bit 7 set) keeps the voice's own.
  int port = 0;
  int channel = 0;
  bool channelChanged = false;
  // For a voice on port 1, channel 4, a request of port 0x80 and channel 9 gives port 1, channel
  // 9. A request that matches what the voice has makes no call and so no notice to the consoles.
  if (GetVoiceChannel(score, kRow, slot, voice, &port, &channel)) {
    const int newPort = v.port & 0x80 ? port : v.port;
    const int newChannel = v.channel & 0x80 ? channel : v.channel;
    if (newPort != port || newChannel != channel)
      channelChanged = SetVoiceChannel(score, kRow, slot, voice, newPort, newChannel, false) != 0;
  }
  if (v.program != kUnchanged)
    SetVoiceProgram(score, kRow, slot, voice, v.program);
  if (v.mute != kUnchanged)
    SetVoiceMute(score, kRow, slot, voice, v.mute != 0);
  if (v.solo != kUnchanged)
    SetVoiceSolo(score, kRow, slot, voice, v.solo != 0);
  if (v.volume != kUnchanged)
    SetVoiceVolume(score, kRow, slot, voice, v.volume);
  if (v.lock != kUnchanged)
    SetVoiceActive(score, kRow, slot, voice, v.lock != 0);
  if (v.pan != kNoPanOrTransposeChange)
    SetVoicePan(score, kRow, slot, voice, v.pan);
  if (v.transpose != kNoPanOrTransposeChange)
    SetVoiceTranspose(score, kRow, slot, voice, v.transpose);
  // The consoles show the channels again when a voice moved.
  if (channelChanged)
    doc.NotifyStrips(kNoChannelKey, 2, 14);
}
