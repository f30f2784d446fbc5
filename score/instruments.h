// Part instruments and MIDI voice settings.
//
// Each part's PartStaffTable (PartRecord + 28, 6344 bytes) holds its default
// StaffList, 32 StaffSlots (instrument index or own names) and 32 x 4
// MidiVoiceSettings (port, channel, program, volume, pan, transposition,
// mute per voice). The score's MIDI area (ScoreView) keeps the use count of
// every (port, channel) pair, the hand-out cursor and the solo pair. These
// functions are the only code that changes those records.
//
// Functions taking (score, row) act on the row's current part; those taking
// a part table act on a table given directly (a dialog's copy). Walks over
// all parts read the part blocks directly and move no cursor row. Bad
// arguments answer 0 (or null) and change nothing; use counts stay in 0..255.
#pragma once

#include <cstdint>
#include <string>

#include "score/store_blocks.h"

inline constexpr int kStaffSlots = 32;
inline constexpr int kVoicesPerSlot = 4;
inline constexpr int kAllVoices = 255;
inline constexpr uint8_t kUnassigned = 255;
inline constexpr int kMidiPorts = 32;
inline constexpr int kMidiChannels = 16;

/// Offsets inside a PartStaffTable.
struct PartStaffTableLayout {
  static constexpr int kStaffList = 0;
  static constexpr int kSlots = 392;
  static constexpr int kSlotSize = 146;
  static constexpr int kVoiceSettings = 5064;
  static constexpr int kVoiceSettingSize = 10;
  static constexpr int kSize = 6344;
  static_assert(kSlots + kStaffSlots * kSlotSize == kVoiceSettings);
  static_assert(kVoiceSettings + kStaffSlots * kVoicesPerSlot * kVoiceSettingSize == kSize);
};

/// A StaffSlot (146 bytes): instrument index (-1: own names), name, short name.
class ConstStaffSlotView : public ConstBlockView {
 public:
  static constexpr int kInstrument = 0;
  static constexpr int kName = 2;  // char[128]
  static constexpr int kNameSize = 128;
  static constexpr int kShortName = 130;  // char[16]
  static constexpr int kShortNameSize = 16;

  ConstStaffSlotView(const uint8_t* table, int slot)
      : ConstBlockView(table + PartStaffTableLayout::kSlots + (slot & 31) * PartStaffTableLayout::kSlotSize)
  {
  }
  int16_t InstrumentIndex() const { return I16(kInstrument); }
  std::string Name() const;
  std::string ShortName() const;
};

class StaffSlotView : public ConstStaffSlotView {
 public:
  StaffSlotView(uint8_t* table, int slot) : ConstStaffSlotView(table, slot) {}
  uint8_t* Bytes() const { return Writable(); }
  void SetInstrumentIndex(int16_t v) const { SetI16(kInstrument, v); }
  void SetName(std::string_view text) const;
  void SetShortName(std::string_view text) const;
};

/// A MidiVoiceSetting (10 bytes).
class ConstMidiVoiceSettingView : public ConstBlockView {
 public:
  static constexpr int kPort = 0;        // ordinal; 255 unassigned
  static constexpr int kChannel = 1;     // 0..15; 255 unassigned; 9 percussion
  static constexpr int kActive = 2;      // counted in the channel table
  static constexpr int kUseProgram = 3;  // take the instrument's program
  static constexpr int kProgram = 4;
  static constexpr int kMute = 5;
  static constexpr int kVolume = 6;
  static constexpr int kPan = 7;           // int8, 0 = centre
  static constexpr int kUseTranspose = 8;  // take the instrument's transposition
  static constexpr int kTranspose = 9;     // int8 semitones
  static constexpr int kSize = 10;

  using ConstBlockView::ConstBlockView;
  uint8_t Port() const { return m_p[kPort]; }
  uint8_t Channel() const { return m_p[kChannel]; }
  uint8_t Byte(int off) const { return m_p[off]; }
  bool IsAssigned() const { return Port() != kUnassigned && Channel() != kUnassigned; }
  bool HasValidPair() const { return Port() < kMidiPorts && Channel() < kMidiChannels; }
};

class MidiVoiceSettingView : public ConstMidiVoiceSettingView {
 public:
  explicit MidiVoiceSettingView(uint8_t* bytes) : ConstMidiVoiceSettingView(bytes) {}
  uint8_t* Bytes() const { return Writable(); }
  void SetByte(int off, uint8_t v) const { Writable()[off] = v; }
};

uint8_t* GetMidiVoiceSettingIn(uint8_t* partTable, int slot, int voice);

// Staff instruments.
int GetStaffInstrumentNames(ScoreBuffer* score, int row, int slot, std::string* name, std::string* shortName);
int SetStaffInstrument(ScoreBuffer* score, int row, int slot, const char* name, const char* shortName);
int SetStaffInstrumentIndex(ScoreBuffer* score, int row, int slot, int index);
int GetSlotInstrumentNames(uint8_t* partTable, uint8_t* instruments, int slot, std::string* name,
                           std::string* shortName);
int SetSlotInstrument(uint8_t* partTable, uint8_t* instruments, int slot, const char* name,
                      const char* shortName);
int SetSlotInstrumentIndex(uint8_t* partTable, uint8_t* instruments, int slot, int index);

// Voice settings.
uint8_t* GetMidiVoiceSetting(ScoreBuffer* score, int row, int slot, int voice);
void InitMidiVoiceSetting(uint8_t* setting, bool full);
int GetVoiceRange(uint8_t* partTable, int slot, int voice, int* first, int* last);
int GetVoiceChannel(ScoreBuffer* score, int row, int slot, int voice, int* port, int* channel);

struct VoicePlaybackSettings {
  int port = 0;  // ordinal
  int channel = 0;
  int program = 0;
  int muted = 0;
  int solo = 0;
  int volume = 0;
  int pan = 0;
  int transpose = 0;
};
int GetVoicePlaybackSettings(ScoreBuffer* score, int row, int slot, int voice, VoicePlaybackSettings* out);
int GetEffectiveProgram(int slot, int voice, uint8_t* instruments, uint8_t* partTable);
int IsDrumVoice(int slot, int voice, uint8_t* partTable);

int SetVoiceChannel(ScoreBuffer* score, int row, int slot, int voice, int port, int channel,
                    bool portIsOrdinal);
int SetVoiceActive(ScoreBuffer* score, int row, int slot, int voice, bool on);
int GetVoiceFlags(ScoreBuffer* score, int row, int slot, int voice);
int SetVoiceProgram(ScoreBuffer* score, int row, int slot, int voice, int program);
int SetVoiceVolume(ScoreBuffer* score, int row, int slot, int voice, int volume);
int SetVoicePan(ScoreBuffer* score, int row, int slot, int voice, int pan);
int SetVoiceTranspose(ScoreBuffer* score, int row, int slot, int voice, int transpose);
int SetVoiceMute(ScoreBuffer* score, int row, int slot, int voice, bool mute);
int SetSlotVoiceProgram(int slot, int voice, int program, uint8_t* partTable);
int UseInstrumentDefaults(int slot, int voice, uint8_t* partTable);
int CopySlotProgram(int fromSlot, int toSlot, uint8_t* partTable);
/// Copies setting's bytes (the active flag excepted) to every other voice of
/// the table on the same pair; returns how many changed.
int ApplyChannelSettings(uint8_t* partTable, const uint8_t* setting);
int PropagateVoiceChannel(ScoreBuffer* score, int row, const uint8_t* setting);

// Channel assignment and defaults for the whole score.
int InitPartVoiceSettings(ScoreBuffer* score, int row);
int InitMidiVoiceSettings(ScoreBuffer* score);
void ResetPortDefaults(ScoreBuffer* score);
int RefreshVoiceDefaults(ScoreBuffer* score);
int ClearChannelAssignments(ScoreBuffer* score, bool clearTable);
int ClearAllVoiceChannels(ScoreBuffer* score);
int AssignMidiChannels(ScoreBuffer* score);
int SetDefaultPans(ScoreBuffer* score);
int FindFreeChannel(ScoreBuffer* score, int* port, int* channel);
int GetNextFreeChannel(ScoreBuffer* score, int* port, int* channel);
int GetSystemVoicesInUse(ScoreBuffer* score, int row, int part, int page, int system, uint8_t used[32][4]);
int GetPartVoicesInUse(ScoreBuffer* score, int row, int part, uint8_t used[32][4]);

// Solo and mute.
int SetSelectedChannelPair(ScoreBuffer* score, int port, int channel);
int ClearSelectedChannelPair(ScoreBuffer* score);
int IsVoiceMuted(ScoreBuffer* score, int row, int slot, int voice);
int IsVoiceSolo(ScoreBuffer* score, int row, int slot, int voice);
int SetVoiceSolo(ScoreBuffer* score, int row, int slot, int voice, bool on);
