/*
 * Keeps the instrument names and MIDI voice settings stored in each part's staff table, and hands
 * out port and channel pairs to voices. Voices that share a pair also share their settings, so the
 * score-level setters change one voice and then copy it to the others on that pair across the
 * parts. The score itself holds the use count of each pair, the solo pair and the cursor of the
 * hand-out walk. Use counts follow active voices with a valid pair, so the active flag, the pair
 * and the count must change together. AssignMidiChannels builds on this by finding the voices that
 * have stems and giving the unassigned ones a pair.
 */
#include "score/instruments.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "score/cursors.h"
#include "score/hooks.h"
#include "score/structure_tables.h"

using kv::BlockTable;
using Setting = MidiVoiceSettingView;

namespace {

uint8_t* ScoreBytes(ScoreBuffer* score)
{
  return reinterpret_cast<uint8_t*>(score);
}

uint8_t* RowPartTable(ScoreBuffer* score, int row)
{
  uint8_t* part = CursorBlock(score, row, kLevelPart);
  return part ? PartView(part).StaffTable() : nullptr;
}

bool ValidSlot(int slot)
{
  return slot >= 0 && slot < kStaffSlots;
}

// The part tables of every part, in order.
void ForEachPartTable(ScoreBuffer* score, const std::function<void(uint8_t*)>& visit)
{
  ScoreView view(score);
  for (int p = 0; p < view.PartCount(); ++p) {
    // Fetches each block by handle and skips a part whose data is not available, so visitors never
    // receive a null table from here.
    uint8_t* part = BlockTable::Global().Data(view.Part(p));
    if (part)
      visit(PartView(part).StaffTable());
  }
}

void ForEachSetting(uint8_t* table, const std::function<void(Setting)>& visit)
{
  for (int slot = 0; slot < kStaffSlots; ++slot) {
    for (int v = 0; v < kVoicesPerSlot; ++v) visit(Setting(GetMidiVoiceSettingIn(table, slot, v)));
  }
}

// The counts form one row of kMidiChannels bytes per port. There is no range check, so port and
// channel must be tested before the call.
uint8_t& UseCount(ScoreBuffer* score, int port, int channel)
{
  return ScoreBytes(score)[ScoreView::kChannelTable + port * kMidiChannels + channel];
}

uint8_t& SoloPort(ScoreBuffer* score)
{
  return ScoreBytes(score)[ScoreView::kSoloPort];
}
uint8_t& SoloChannel(ScoreBuffer* score)
{
  return ScoreBytes(score)[ScoreView::kSoloChannel];
}
// 255 in either byte means that no pair is solo.
bool HasSolo(ScoreBuffer* score)
{
  return SoloPort(score) != 255 && SoloChannel(score) != 255;
}

bool IsSoloPair(ScoreBuffer* score, Setting s)
{
  return HasSolo(score) && s.Port() == SoloPort(score) && s.Channel() == SoloChannel(score);
}

int StaffListCount(uint8_t* table)
{
  return StaffList(table + PartStaffTableLayout::kStaffList).Count();
}

void ChangeUseCount(ScoreBuffer* score, int port, int channel, int delta)
{
  // Pairs outside the table are ignored, which keeps the index of UseCount in range.
  if (port >= kMidiPorts || channel >= kMidiChannels)
    return;
  uint8_t& count = UseCount(score, port, channel);
  // Clamping stops a byte from wrapping: taking 1 from a count of 0 leaves 0, not 255.
  count = uint8_t(std::clamp(count + delta, 0, 255));
}

// Copies the bytes of from into to, the active flag excepted.
void CopySettings(Setting to, Setting from)
{
  // The active flag belongs to the single voice and is reflected in the use counts. Copying it
  // along would change the flag without changing the count. The two settings must be different
  // records, since memcpy does not allow overlap.
  uint8_t active = to.Byte(Setting::kActive);
  std::memcpy(to.Bytes(), from.Bytes(), Setting::kSize);
  to.SetByte(Setting::kActive, active);
}

// Runs change on each voice of the range; propagates every changed one.
int ChangeVoices(ScoreBuffer* score, int row, int slot, int voice, const std::function<bool(Setting)>& change)
{
  uint8_t* table = RowPartTable(score, row);
  int first = 0, last = 0;
  if (!table || !GetVoiceRange(table, slot, voice, &first, &last))
    return 0;
  // The callback returns true only when it altered the setting, and only then is the change
  // spread. If two voices of the range share a pair, the first one's propagation already updates
  // the second, whose callback then finds nothing to do. The result is 1 even when no voice
  // changed.
  for (int v = first; v <= last; ++v) {
    Setting s(GetMidiVoiceSettingIn(table, slot, v));
    if (change(s))
      PropagateVoiceChannel(score, row, s.Bytes());
  }
  return 1;
}

void InitPartTable(uint8_t* part)
{
  uint8_t* table = PartView(part).StaffTable();
  ForEachSetting(table, [](Setting s) { InitMidiVoiceSetting(s.Bytes(), true); });
  // With flag bit 3 set and exactly two list entries, even slots are panned to 30 and odd slots to
  // -30. This runs after the general reset, which would otherwise put the pan back to 0. The byte
  // stores -30 as 226, and readers cast it back to int8_t.
  if ((PartView(part).Flags(0) & 8) && StaffListCount(table) == 2) {
    for (int slot = 0; slot < kStaffSlots; ++slot) {
      int8_t pan = slot % 2 == 0 ? 30 : -30;
      for (int v = 0; v < kVoicesPerSlot; ++v)
        Setting(GetMidiVoiceSettingIn(table, slot, v)).SetByte(Setting::kPan, uint8_t(pan));
    }
  }
}

void SetInPart(ScoreBuffer* score, uint8_t* table, int slot, int voice, int port, int channel)
{
  Setting s(GetMidiVoiceSettingIn(table, slot, voice));
  if (s.Port() == port && s.Channel() == channel)
    return;
  bool active = s.Byte(Setting::kActive) != 0;
  // The old pair must be released before it is overwritten, because afterwards its count could no
  // longer be found. Inactive voices were never counted, so they are left out here and in the
  // matching increment below.
  if (s.HasValidPair() && active)
    ChangeUseCount(score, s.Port(), s.Channel(), -1);
  // Solo is stored as a pair and not as a voice, so moving a voice off that pair ends solo for the
  // whole score.
  if (IsSoloPair(score, s))
    ClearSelectedChannelPair(score);
  s.SetByte(Setting::kPort, uint8_t(port));
  s.SetByte(Setting::kChannel, uint8_t(channel));
  if (active && s.HasValidPair())
    ChangeUseCount(score, port, channel, +1);
  if (!s.IsAssigned())
    return;
  // Adopt the settings of a voice already playing on that pair.
  bool adopted = false;
  // The first match in part, slot and voice order wins, and the adopted flag turns the remaining
  // visits into no-ops. The address comparison keeps the voice from finding itself. The voice that
  // moves takes over the settings already in force on the pair; the others stay as they are.
  auto adoptFrom = [&](uint8_t* other) {
    if (adopted)
      return;
    ForEachSetting(other, [&](Setting o) {
      if (!adopted && o.Bytes() != s.Bytes() && o.Port() == s.Port() && o.Channel() == s.Channel()) {
        CopySettings(s, o);
        adopted = true;
      }
    });
  };
  if (ScoreView(score).PartCount() <= 1)
    adoptFrom(table);
  else
    ForEachPartTable(score, adoptFrom);
}

// Steps the hand-out walk from (port, channel) until a free pair or back at
// the start; stores the cursor.
void AdvanceCursor(ScoreBuffer* score, uint8_t port, uint8_t channel, int direction)
{
  ScoreMidiFacade& midi = CurrentScoreMidiFacade();
  uint8_t p = port, c = channel;
  // The guard bounds the walk even if the start pair is never met again. If port 0 channels 1 and
  // 2 are in use and the start is channel 0, the walk passes both and stores channel 3.
  for (int guard = 0; guard < 4 * kMidiPorts * kMidiChannels; ++guard) {
    midi.StepChannelPort(p, c, direction);
    // The range tests come before UseCount because it indexes the score's bytes directly. Reaching
    // the start again means no other free pair was found, and the start itself is stored.
    if ((p == port && c == channel) || p >= kMidiPorts || c >= kMidiChannels || UseCount(score, p, c) == 0)
      break;
  }
  uint8_t* bytes = ScoreBytes(score);
  bytes[ScoreView::kMidiNextPort] = p;
  bytes[ScoreView::kMidiNextChannel] = c;
  // The direction is stored with the pair since the walk runs both ways. A value other than 0 also
  // tells GetNextFreeChannel that the cursor is set.
  kv::StoreI16LE(bytes, ScoreView::kMidiDirection, int16_t(direction));
}

}  // namespace

std::string ConstStaffSlotView::Name() const
{
  return ReadFixedText(m_p + kName, kNameSize);
}
std::string ConstStaffSlotView::ShortName() const
{
  return ReadFixedText(m_p + kShortName, kShortNameSize);
}
void StaffSlotView::SetName(std::string_view text) const
{
  WriteFixedText(Writable() + kName, kNameSize, text);
}
void StaffSlotView::SetShortName(std::string_view text) const
{
  WriteFixedText(Writable() + kShortName, kShortNameSize, text);
}

// Settings lie slot by slot, so slot 2 voice 1 is 2 * kVoicesPerSlot + 1 records past the start.
// Out of range arguments give null; callers that skip the null test have already limited slot and
// voice.
uint8_t* GetMidiVoiceSettingIn(uint8_t* partTable, int slot, int voice)
{
  if (!partTable || !ValidSlot(slot) || voice < 0 || voice >= kVoicesPerSlot)
    return nullptr;
  return partTable + PartStaffTableLayout::kVoiceSettings +
         (slot * kVoicesPerSlot + voice) * PartStaffTableLayout::kVoiceSettingSize;
}

int GetSlotInstrumentNames(uint8_t* partTable, uint8_t* instruments, int slot, std::string* name,
                           std::string* shortName)
{
  if (!partTable || !instruments || !ValidSlot(slot))
    return 0;
  StaffSlotView s(partTable, slot);
  int index = s.InstrumentIndex();
  // Index -1 means that the slot carries its own names; other indexes refer to the instrument
  // table. An index outside the table returns 0 and leaves both strings untouched.
  if (index == -1) {
    if (name)
      *name = s.Name();
    if (shortName)
      *shortName = s.ShortName();
    return 1;
  }
  InstrumentTable table(instruments);
  if (index < 0 || index >= table.Count())
    return 0;
  if (name)
    *name = table.Name(index);
  if (shortName)
    *shortName = table.ShortName(index);
  return 1;
}

int SetSlotInstrument(uint8_t* partTable, uint8_t* instruments, int slot, const char* name,
                      const char* shortName)
{
  if (!partTable || !ValidSlot(slot))
    return 0;
  StaffSlotView s(partTable, slot);
  // Before the slot leaves the table, the names it showed are copied into it, so that a null
  // argument keeps the current text. A slot showing "Flute" and "Fl." that receives only the name
  // "Piccolo" ends with "Piccolo" and "Fl.". This must happen before the index becomes -1.
  if (s.InstrumentIndex() != -1 && (!name || !shortName) && instruments) {
    InstrumentTable table(instruments);
    int index = s.InstrumentIndex();
    if (index >= 0 && index < table.Count()) {
      s.SetName(table.Name(index));
      s.SetShortName(table.ShortName(index));
    }
  }
  s.SetInstrumentIndex(-1);
  if (name)
    s.SetName(name);
  if (shortName)
    s.SetShortName(shortName);
  return 1;
}

int SetSlotInstrumentIndex(uint8_t* partTable, uint8_t* instruments, int slot, int index)
{
  if (!partTable || !instruments || !ValidSlot(slot) || index < 0 ||
      index >= InstrumentTable(instruments).Count())
    return 0;
  StaffSlotView s(partTable, slot);
  s.SetInstrumentIndex(int16_t(index));
  // The slot's own names are emptied because the lookup takes them from the table from now on.
  s.SetName("");
  s.SetShortName("");
  return 1;
}

int GetStaffInstrumentNames(ScoreBuffer* score, int row, int slot, std::string* name, std::string* shortName)
{
  return GetSlotInstrumentNames(RowPartTable(score, row), GetInstrumentTable(score), slot, name, shortName);
}

int SetStaffInstrument(ScoreBuffer* score, int row, int slot, const char* name, const char* shortName)
{
  return SetSlotInstrument(RowPartTable(score, row), GetInstrumentTable(score), slot, name, shortName);
}

int SetStaffInstrumentIndex(ScoreBuffer* score, int row, int slot, int index)
{
  return SetSlotInstrumentIndex(RowPartTable(score, row), GetInstrumentTable(score), slot, index);
}

uint8_t* GetMidiVoiceSetting(ScoreBuffer* score, int row, int slot, int voice)
{
  return GetMidiVoiceSettingIn(RowPartTable(score, row), slot, voice);
}

void InitMidiVoiceSetting(uint8_t* setting, bool full)
{
  if (!setting)
    return;
  Setting s(setting);
  s.SetByte(Setting::kUseProgram, 1);
  s.SetByte(Setting::kProgram, 0);
  s.SetByte(Setting::kMute, 0);
  s.SetByte(Setting::kVolume, 100);
  s.SetByte(Setting::kPan, 0);
  s.SetByte(Setting::kUseTranspose, 1);
  s.SetByte(Setting::kTranspose, 0);
  // A partial reset keeps the pair and the active flag, so the use counts of the score stay valid.
  // A full reset drops both without touching any count, as no score is at hand here.
  if (full) {
    s.SetByte(Setting::kPort, kUnassigned);
    s.SetByte(Setting::kChannel, kUnassigned);
    s.SetByte(Setting::kActive, 0);
  }
}

int GetVoiceRange(uint8_t* partTable, int slot, int voice, int* first, int* last)
{
  if (!partTable || !ValidSlot(slot) || !first || !last)
    return 0;
  int count = StaffListCount(partTable);
  // An empty staff list sets no limit beyond kStaffSlots; otherwise the slot must lie inside the
  // list.
  if (count != 0 && slot >= count)
    return 0;
  if (voice >= 0 && voice < kVoicesPerSlot) {
    *first = *last = voice;
    return 1;
  }
  if (voice != kAllVoices)
    return 0;
  *first = 0;
  *last = 0;
  // All voices means the unbroken run of assigned voices from voice 0. With voices 0, 1 and 3
  // assigned the range is 0 to 1, because voice 2 ends the run. With none assigned it is still 0
  // to 0, so a setter always has one voice to work on.
  for (int v = 0; v < kVoicesPerSlot && Setting(GetMidiVoiceSettingIn(partTable, slot, v)).IsAssigned(); ++v)
    *last = v;
  return 1;
}

int GetVoiceChannel(ScoreBuffer* score, int row, int slot, int voice, int* port, int* channel)
{
  // A request for all voices is answered from voice 0.
  uint8_t* setting = GetMidiVoiceSetting(score, row, slot, voice == kAllVoices ? 0 : voice);
  if (!setting)
    return 0;
  Setting s(setting);
  // The setting stores a port ordinal and callers here get the device. GetVoicePlaybackSettings
  // hands out the ordinal unchanged.
  if (port)
    *port = CurrentScoreMidiFacade().PortOrdinalToDevice(s.Port());
  if (channel)
    *channel = s.Channel();
  return 1;
}

int GetVoicePlaybackSettings(ScoreBuffer* score, int row, int slot, int voice, VoicePlaybackSettings* out)
{
  uint8_t* table = RowPartTable(score, row);
  uint8_t* setting = GetMidiVoiceSettingIn(table, slot, voice);
  if (!setting || !out)
    return 0;
  Setting s(setting);
  InstrumentTable instruments(GetInstrumentTable(score));
  int index = StaffList(table).Entry(slot).VoiceInstrument(voice);
  // An index past the table falls back to the first instrument.
  if (index >= instruments.Count())
    index = 0;
  out->port = s.Port();
  out->channel = s.Channel();
  // The two use flags choose between the instrument's value and the voice's own, separately for
  // program and transposition.
  out->program = s.Byte(Setting::kUseProgram) ? instruments.Program(index) : s.Byte(Setting::kProgram);
  out->transpose =
      s.Byte(Setting::kUseTranspose) ? instruments.Transpose(index) : int8_t(s.Byte(Setting::kTranspose));
  out->volume = s.Byte(Setting::kVolume);
  out->pan = int8_t(s.Byte(Setting::kPan));
  out->muted = IsVoiceMuted(score, row, slot, voice);
  // Mute outranks solo: a voice on the solo pair whose own mute flag is set is reported as muted
  // and not as solo.
  out->solo = out->muted ? 0 : IsVoiceSolo(score, row, slot, voice);
  return 1;
}

int GetEffectiveProgram(int slot, int voice, uint8_t* instruments, uint8_t* partTable)
{
  uint8_t* setting = GetMidiVoiceSettingIn(partTable, slot, voice);
  if (!setting || !instruments)
    return 0;
  Setting s(setting);
  if (!s.Byte(Setting::kUseProgram))
    return s.Byte(Setting::kProgram);
  InstrumentTable table(instruments);
  int index = StaffList(partTable).Entry(slot).VoiceInstrument(voice);
  // A voice instrument past the table gives program 0 here, not the program of the first
  // instrument.
  return index < table.Count() ? table.Program(index) : 0;
}

int IsDrumVoice(int slot, int voice, uint8_t* partTable)
{
  uint8_t* setting = GetMidiVoiceSettingIn(partTable, slot, voice);
  // Channels count from 0, so 9 is MIDI channel 10, the percussion channel of General MIDI. The
  // port plays no part in the test.
  return setting && Setting(setting).Channel() == 9;
}

int SetVoiceChannel(ScoreBuffer* score, int row, int slot, int voice, int port, int channel,
                    bool portIsOrdinal)
{
  uint8_t* table = RowPartTable(score, row);
  int first = 0, last = 0;
  if (!table || !GetVoiceRange(table, slot, voice, &first, &last))
    return 0;
  if (!portIsOrdinal)
    port = CurrentScoreMidiFacade().DeviceToPortOrdinal(port);
  // The masks bring both values to the byte form that is stored, so SetInPart compares like with
  // like; -1 becomes 255. The range was fixed before the loop, so voices assigned on the way do
  // not extend it.
  for (int v = first; v <= last; ++v) SetInPart(score, table, slot, v, port & 0xff, channel & 0xff);
  return 1;
}

int SetVoiceActive(ScoreBuffer* score, int row, int slot, int voice, bool on)
{
  uint8_t* table = RowPartTable(score, row);
  int first = 0, last = 0;
  if (!table || !GetVoiceRange(table, slot, voice, &first, &last))
    return 0;
  for (int v = first; v <= last; ++v) {
    Setting s(GetMidiVoiceSettingIn(table, slot, v));
    // A voice without a valid pair cannot be switched, as there is no count to adjust. Skipping
    // voices already in the wanted state keeps the same voice from being counted twice.
    if (!s.HasValidPair() || (s.Byte(Setting::kActive) != 0) == on)
      continue;
    s.SetByte(Setting::kActive, on ? 1 : 0);
    ChangeUseCount(score, s.Port(), s.Channel(), on ? 1 : -1);
  }
  return 1;
}

int GetVoiceFlags(ScoreBuffer* score, int row, int slot, int voice)
{
  uint8_t* setting = GetMidiVoiceSetting(score, row, slot, voice);
  return setting ? Setting(setting).Byte(Setting::kActive) : 0;
}

int SetVoiceProgram(ScoreBuffer* score, int row, int slot, int voice, int program)
{
  return ChangeVoices(score, row, slot, voice, [&](Setting s) {
    // The comparison includes the use flag: a voice that follows its instrument must still change
    // when the program number is already equal, because its own program is to take over.
    if (!s.Byte(Setting::kUseProgram) && s.Byte(Setting::kProgram) == uint8_t(program))
      return false;
    s.SetByte(Setting::kUseProgram, 0);
    s.SetByte(Setting::kProgram, uint8_t(program));
    return true;
  });
}

namespace {
int SetVoiceByte(ScoreBuffer* score, int row, int slot, int voice, int off, uint8_t value)
{
  return ChangeVoices(score, row, slot, voice, [&](Setting s) {
    if (s.Byte(off) == value)
      return false;
    s.SetByte(off, value);
    return true;
  });
}
}  // namespace

int SetVoiceVolume(ScoreBuffer* score, int row, int slot, int voice, int volume)
{
  return SetVoiceByte(score, row, slot, voice, Setting::kVolume, uint8_t(volume));
}

int SetVoicePan(ScoreBuffer* score, int row, int slot, int voice, int pan)
{
  // The signed pan is stored as a byte, so -64 is kept as 192 and read back through int8_t.
  return SetVoiceByte(score, row, slot, voice, Setting::kPan, uint8_t(int8_t(pan)));
}

int SetVoiceTranspose(ScoreBuffer* score, int row, int slot, int voice, int transpose)
{
  return ChangeVoices(score, row, slot, voice, [&](Setting s) {
    uint8_t value = uint8_t(int8_t(transpose));
    if (!s.Byte(Setting::kUseTranspose) && s.Byte(Setting::kTranspose) == value)
      return false;
    s.SetByte(Setting::kUseTranspose, 0);
    s.SetByte(Setting::kTranspose, value);
    return true;
  });
}

int SetVoiceMute(ScoreBuffer* score, int row, int slot, int voice, bool mute)
{
  return ChangeVoices(score, row, slot, voice, [&](Setting s) {
    if ((s.Byte(Setting::kMute) != 0) == mute)
      return false;
    s.SetByte(Setting::kMute, mute ? 1 : 0);
    // Muting a voice on the solo pair ends solo. Otherwise the solo would go on silencing all
    // other pairs while its own pair was muted, and nothing would sound.
    if (mute && IsSoloPair(score, s))
      ClearSelectedChannelPair(score);
    return true;
  });
}

// Works on a bare part table, so the change reaches voices on the same pair in this part only.
// SetVoiceProgram is the variant that covers the whole score.
int SetSlotVoiceProgram(int slot, int voice, int program, uint8_t* partTable)
{
  int first = 0, last = 0;
  if (!GetVoiceRange(partTable, slot, voice, &first, &last))
    return 0;
  for (int v = first; v <= last; ++v) {
    Setting s(GetMidiVoiceSettingIn(partTable, slot, v));
    if (!s.Byte(Setting::kUseProgram) && s.Byte(Setting::kProgram) == uint8_t(program))
      continue;
    s.SetByte(Setting::kUseProgram, 0);
    s.SetByte(Setting::kProgram, uint8_t(program));
    ApplyChannelSettings(partTable, s.Bytes());
  }
  return 1;
}

int UseInstrumentDefaults(int slot, int voice, uint8_t* partTable)
{
  int first = 0, last = 0;
  if (!GetVoiceRange(partTable, slot, voice, &first, &last))
    return 0;
  for (int v = first; v <= last; ++v) {
    Setting s(GetMidiVoiceSettingIn(partTable, slot, v));
    if (s.Byte(Setting::kUseProgram) && s.Byte(Setting::kUseTranspose))
      continue;
    // Only the flags change; the voice's own program and transposition bytes stay stored but are
    // no longer consulted.
    s.SetByte(Setting::kUseProgram, 1);
    s.SetByte(Setting::kUseTranspose, 1);
    if (s.IsAssigned())
      ApplyChannelSettings(partTable, s.Bytes());
  }
  return 1;
}

int CopySlotProgram(int fromSlot, int toSlot, uint8_t* partTable)
{
  if (!partTable || !ValidSlot(fromSlot) || !ValidSlot(toSlot))
    return 0;
  int count = StaffListCount(partTable);
  // Both slots must be within the staff list, so an empty list always gives 0, unlike in
  // GetVoiceRange.
  if (fromSlot >= count || toSlot >= count)
    return 0;
  if (fromSlot == toSlot)
    return 1;
  for (int v = 0; v < kVoicesPerSlot; ++v) {
    Setting from(GetMidiVoiceSettingIn(partTable, fromSlot, v));
    Setting to(GetMidiVoiceSettingIn(partTable, toSlot, v));
    if (to.Byte(Setting::kUseProgram) == from.Byte(Setting::kUseProgram) &&
        to.Byte(Setting::kProgram) == from.Byte(Setting::kProgram))
      continue;
    to.SetByte(Setting::kUseProgram, from.Byte(Setting::kUseProgram));
    to.SetByte(Setting::kProgram, from.Byte(Setting::kProgram));
    // The target voice keeps its own pair, so the new program must also reach the voices of this
    // part that share that pair.
    if (to.IsAssigned())
      ApplyChannelSettings(partTable, to.Bytes());
  }
  return 1;
}

int ApplyChannelSettings(uint8_t* partTable, const uint8_t* setting)
{
  if (!partTable || !setting)
    return 0;
  // The cast only serves to build the view; the source setting is read and not written.
  Setting source(const_cast<uint8_t*>(setting));
  if (!source.IsAssigned())
    return 0;
  int changed = 0;
  ForEachSetting(partTable, [&](Setting s) {
    // The address test leaves out the source itself. The result counts every other voice on the
    // pair, including those that already held the same values.
    if (s.Bytes() != setting && s.Port() == source.Port() && s.Channel() == source.Channel()) {
      CopySettings(s, source);
      ++changed;
    }
  });
  return changed;
}

int PropagateVoiceChannel(ScoreBuffer* score, int row, const uint8_t* setting)
{
  if (!score || !setting || !Setting(const_cast<uint8_t*>(setting)).IsAssigned())
    return 0;
  // With a single part, the table of the row's part is enough; otherwise voices on the same pair
  // may sit in other parts. The result is 1 even if no other voice shares the pair.
  if (ScoreView(score).PartCount() <= 1) {
    ApplyChannelSettings(RowPartTable(score, row), setting);
    return 1;
  }
  ForEachPartTable(score, [&](uint8_t* table) { ApplyChannelSettings(table, setting); });
  return 1;
}

int InitPartVoiceSettings(ScoreBuffer* score, int row)
{
  uint8_t* part = CursorBlock(score, row, kLevelPart);
  if (!part)
    return 0;
  InitPartTable(part);
  return 1;
}

int InitMidiVoiceSettings(ScoreBuffer* score)
{
  if (!score)
    return 0;
  ScoreView view(score);
  for (int p = 0; p < view.PartCount(); ++p) {
    uint8_t* part = BlockTable::Global().Data(view.Part(p));
    if (part)
      InitPartTable(part);
  }
  ResetPortDefaults(score);
  return 1;
}

void ResetPortDefaults(ScoreBuffer* score)
{
  if (!score)
    return;
  std::memset(ScoreBytes(score) + ScoreView::kPortTable, 80, kMidiPorts);
  ScoreBytes(score)[ScoreView::kMidiFlag] = 0;
}

int RefreshVoiceDefaults(ScoreBuffer* score)
{
  if (!score)
    return 0;
  ResetPortDefaults(score);
  ForEachPartTable(score, [](uint8_t* table) {
    // The partial reset keeps pairs and active flags, so the channel table needs no change here.
    ForEachSetting(table, [](Setting s) { InitMidiVoiceSetting(s.Bytes(), false); });
  });
  ClearSelectedChannelPair(score);
  return 1;
}

int ClearChannelAssignments(ScoreBuffer* score, bool clearTable)
{
  if (!score)
    return 0;
  uint8_t* bytes = ScoreBytes(score);
  bytes[ScoreView::kMidiNextPort] = 0;
  bytes[ScoreView::kMidiNextChannel] = 0;
  // Direction 0 marks the cursor as unset, and the next request for a channel searches from the
  // first pair again.
  kv::StoreI16LE(bytes, ScoreView::kMidiDirection, 0);
  // Use counts may only be zeroed when the caller also clears the active flags, as
  // ClearAllVoiceChannels does. AssignMidiChannels passes false because its active voices keep
  // their pairs.
  if (clearTable)
    std::memset(bytes + ScoreView::kChannelTable, 0, kMidiPorts * kMidiChannels);
  ClearSelectedChannelPair(score);
  return 1;
}

int ClearAllVoiceChannels(ScoreBuffer* score)
{
  if (!ClearChannelAssignments(score, true))
    return 0;
  ForEachPartTable(score, [](uint8_t* table) {
    ForEachSetting(table, [](Setting s) {
      s.SetByte(Setting::kPort, kUnassigned);
      s.SetByte(Setting::kChannel, kUnassigned);
      s.SetByte(Setting::kActive, 0);
    });
  });
  return 1;
}

namespace {

// Marks voice v of each staff's slot whose stem counter v is not zero.
void MarkSystemVoices(uint8_t* partDefaultList, uint8_t* system, uint8_t used[32][4])
{
  SystemView view(system);
  StaffList list(view.StaffList());
  // A system's own staff list takes precedence over the part's default list. Staves beyond the
  // chosen list have no slot and are skipped.
  if (!list.IsSet())
    list = StaffList(partDefaultList);
  for (int t = 0; t < view.StaffCount(); ++t) {
    uint8_t* staff = BlockTable::Global().Data(view.Staff(t));
    if (!staff || t >= list.Count())
      continue;
    int slot = list.Entry(t).PartNumber();
    if (slot >= kStaffSlots)
      continue;
    StaffHeadView head(staff);
    for (int v = 0; v < kVoicesPerSlot; ++v) {
      // Marks are only set, never cleared, so one array can gather several systems. The caller
      // must zero it before the first call.
      if (head.VoiceStems(v) != 0)
        used[slot][v] = 1;
    }
  }
}

void MarkPartVoices(uint8_t* part, uint8_t used[32][4])
{
  PartView view(part);
  for (int g = 0; g < view.PageCount(); ++g) {
    PageView page(BlockTable::Global().Data(view.Page(g)));
    if (!page)
      continue;
    for (int s = 0; s < page.SystemCount(); ++s) {
      uint8_t* system = BlockTable::Global().Data(page.System(s));
      if (system)
        MarkSystemVoices(view.DefaultStaffList(), system, used);
    }
  }
}

uint8_t* PartAt(ScoreBuffer* score, int part)
{
  if (!score || part < 0 || part >= ScoreView(score).PartCount())
    return nullptr;
  return BlockTable::Global().Data(ScoreView(score).Part(part));
}

}  // namespace

int AssignMidiChannels(ScoreBuffer* score)
{
  if (!ClearChannelAssignments(score, false))
    return 0;
  ScoreView view(score);
  for (int p = 0; p < view.PartCount(); ++p) {
    uint8_t* part = BlockTable::Global().Data(view.Part(p));
    if (!part)
      continue;
    uint8_t* table = PartView(part).StaffTable();
    ForEachSetting(table, [](Setting s) {
      // Active voices keep their pair, and so do inactive ones on channel 9, which would otherwise
      // lose their drum channel: the walk never hands out 9.
      if (s.Byte(Setting::kActive) == 0 && s.Channel() != 9) {
        s.SetByte(Setting::kPort, kUnassigned);
        s.SetByte(Setting::kChannel, kUnassigned);
      }
    });
    uint8_t used[32][4] = {};
    MarkPartVoices(part, used);
    for (int slot = 0; slot < StaffListCount(table); ++slot) {
      for (int v = 0; v < kVoicesPerSlot; ++v) {
        Setting s(GetMidiVoiceSettingIn(table, slot, v));
        // Only voices that have stems somewhere in the part and no pair yet receive one, which
        // saves channels for music that is really there.
        if (!used[slot][v] || s.IsAssigned())
          continue;
        int port = 0, channel = 0;
        // SetInPart counts active voices only, so for inactive ones it is the moving cursor that
        // keeps successive pairs apart. With one port and nothing in use, fifteen voices get
        // channels 0 to 8 and 10 to 15; the sixteenth gets 14 again and adopts the settings found
        // there.
        GetNextFreeChannel(score, &port, &channel);
        SetInPart(score, table, slot, v, port, channel);
      }
    }
  }
  return 1;
}

int SetDefaultPans(ScoreBuffer* score)
{
  if (!score)
    return 0;
  ForEachPartTable(score, [&](uint8_t* table) {
    int count = StaffListCount(table);
    const int two[] = {64, -64};
    const int three[] = {0, 64, -64};
    // Two staves are panned to 64 and -64, three to 0, 64 and -64. Parts with another number of
    // staves keep their pans.
    const int* pans = count == 2 ? two : count == 3 ? three : nullptr;
    if (!pans)
      return;
    for (int slot = 0; slot < count; ++slot) {
      int first = 0, last = 0;
      if (!GetVoiceRange(table, slot, kAllVoices, &first, &last))
        continue;
      for (int v = first; v <= last; ++v) {
        Setting s(GetMidiVoiceSettingIn(table, slot, v));
        if (s.Byte(Setting::kPan) == uint8_t(int8_t(pans[slot])))
          continue;
        s.SetByte(Setting::kPan, uint8_t(int8_t(pans[slot])));
        // Voices on the same pair in any part must follow. If parts share a pair but want
        // different pans, the part visited last decides.
        ForEachPartTable(score, [&](uint8_t* other) { ApplyChannelSettings(other, s.Bytes()); });
      }
    }
  });
  return 1;
}

int FindFreeChannel(ScoreBuffer* score, int* port, int* channel)
{
  if (!score || !port || !channel)
    return 0;
  ScoreMidiFacade& midi = CurrentScoreMidiFacade();
  uint8_t p = 0, c = 0;
  int direction = 1;
  ScoreMidiFacade::InitChannelPort(p, c, direction);
  for (int guard = 0; guard < 4 * kMidiPorts * kMidiChannels; ++guard) {
    if (p >= kMidiPorts || c >= kMidiChannels)
      break;
    // The count of the pair found is still 0 at this point. AdvanceCursor steps before it tests,
    // so the next request moves on from this pair.
    if (UseCount(score, p, c) == 0) {
      *port = p;
      *channel = c;
      AdvanceCursor(score, p, c, direction);
      return 1;
    }
    midi.StepChannelPort(p, c, direction);
    // Back at the first pair, the walk has gone up and down without finding a free one.
    if (p == 0 && c == 0)
      break;
  }
  *port = 0;
  *channel = 0;
  uint8_t* bytes = ScoreBytes(score);
  bytes[ScoreView::kMidiNextPort] = 0;
  bytes[ScoreView::kMidiNextChannel] = 0;
  // Storing direction 1 with pair 0/0 marks the cursor as set. Later calls of GetNextFreeChannel
  // then go round the pairs from there, shared or not, and do not repeat the failed search.
  kv::StoreI16LE(bytes, ScoreView::kMidiDirection, 1);
  return 0;
}

int GetNextFreeChannel(ScoreBuffer* score, int* port, int* channel)
{
  if (!score || !port || !channel)
    return 0;
  uint8_t* bytes = ScoreBytes(score);
  int direction = kv::LoadI16LE(bytes, ScoreView::kMidiDirection);
  if (direction == 0)
    return FindFreeChannel(score, port, channel);
  uint8_t p = bytes[ScoreView::kMidiNextPort];
  uint8_t c = bytes[ScoreView::kMidiNextChannel];
  if (p >= kMidiPorts || c >= kMidiChannels) {
    *port = 0;
    *channel = 0;
    return 0;
  }
  *port = p;
  *channel = c;
  // The stored pair is handed out without testing its count again; it was chosen when the cursor
  // last moved. The cursor must move on now, or the next voice would get the same pair.
  AdvanceCursor(score, p, c, direction);
  return 1;
}

int GetSystemVoicesInUse(ScoreBuffer* score, int row, int part, int page, int system, uint8_t used[32][4])
{
  (void)row;
  uint8_t* partBytes = PartAt(score, part);
  if (!partBytes || !used)
    return 0;
  PartView partView(partBytes);
  if (page < 0 || page >= partView.PageCount())
    return 0;
  PageView pageView(BlockTable::Global().Data(partView.Page(page)));
  if (!pageView || system < 0 || system >= pageView.SystemCount())
    return 0;
  uint8_t* systemBytes = BlockTable::Global().Data(pageView.System(system));
  if (!systemBytes)
    return 0;
  // Adds to whatever used already holds, so the caller clears the array first.
  MarkSystemVoices(partView.DefaultStaffList(), systemBytes, used);
  return 1;
}

int GetPartVoicesInUse(ScoreBuffer* score, int row, int part, uint8_t used[32][4])
{
  (void)row;
  uint8_t* partBytes = PartAt(score, part);
  if (!partBytes || !used)
    return 0;
  MarkPartVoices(partBytes, used);
  return 1;
}

int SetSelectedChannelPair(ScoreBuffer* score, int port, int channel)
{
  if (!score || port < 0 || port >= kMidiPorts || channel < 0 || channel >= kMidiChannels)
    return 0;
  SoloPort(score) = uint8_t(port);
  SoloChannel(score) = uint8_t(channel);
  return 1;
}

int ClearSelectedChannelPair(ScoreBuffer* score)
{
  if (!score)
    return 0;
  SoloPort(score) = 255;
  SoloChannel(score) = 255;
  return 1;
}

int IsVoiceMuted(ScoreBuffer* score, int row, int slot, int voice)
{
  uint8_t* setting = GetMidiVoiceSetting(score, row, slot, voice);
  if (!setting)
    return 0;
  Setting s(setting);
  // A voice is silent by its own flag or because another pair is solo. With 0/3 solo, a voice on
  // 0/4 counts as muted although its flag is 0.
  return s.Byte(Setting::kMute) != 0 || (HasSolo(score) && !IsSoloPair(score, s));
}

int IsVoiceSolo(ScoreBuffer* score, int row, int slot, int voice)
{
  uint8_t* setting = GetMidiVoiceSetting(score, row, slot, voice);
  return setting && Setting(setting).IsAssigned() && IsSoloPair(score, Setting(setting));
}

int SetVoiceSolo(ScoreBuffer* score, int row, int slot, int voice, bool on)
{
  uint8_t* table = RowPartTable(score, row);
  if (!table || !ValidSlot(slot))
    return 0;
  if (!on)
    return ClearSelectedChannelPair(score);
  // The staff's voices may lie on several pairs, but only one pair can be solo. The whole staff is
  // therefore isolated by muting every other slot in all parts, with the solo pair cleared. The
  // mute flags of the staff itself stay as they are.
  if (voice == kAllVoices) {
    ClearSelectedChannelPair(score);
    ForEachPartTable(score, [&](uint8_t* other) {
      for (int s = 0; s < kStaffSlots; ++s) {
        if (other == table && s == slot)
          continue;
        for (int v = 0; v < kVoicesPerSlot; ++v)
          Setting(GetMidiVoiceSettingIn(other, s, v)).SetByte(Setting::kMute, 1);
      }
    });
    return 1;
  }
  uint8_t* setting = GetMidiVoiceSettingIn(table, slot, voice);
  if (!setting || !Setting(setting).IsAssigned())
    return 0;
  Setting solo(setting);
  SetSelectedChannelPair(score, solo.Port(), solo.Channel());
  ForEachPartTable(score, [&](uint8_t* other) {
    ForEachSetting(other, [&](Setting s) {
      // IsVoiceMuted tests the mute flag before solo, so a flag left set would silence the pair
      // just chosen. It is cleared for each voice on the pair, in every part, since they share
      // their settings.
      if (s.Port() == solo.Port() && s.Channel() == solo.Channel())
        s.SetByte(Setting::kMute, 0);
    });
  });
  return 1;
}
