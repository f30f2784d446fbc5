/*
 * Turns channel messages into editable track events and back into message words and file bytes. An
 * event stores a channel entry, not a real channel, and its track translates the entry when the
 * event is played or written. Tracks count the users of their entries, so linking, attaching,
 * detaching and channel edits keep those counts in step. A column edit runs from text through a
 * range check to a value setter, which records undo before it touches a field. Derived classes
 * handle their own data columns and pass the others down to the channel level.
 */
#include "midi/channel_events.h"

#include <cstdio>

#include "midi/keyboard.h"
#include "midi/midi_stream.h"
#include "midi/midi_track.h"
#include "midi/name_sets.h"

namespace {
// Pads with blanks to four places, so 64 becomes two blanks and 64; longer values are not cut.
std::string Format4u(unsigned value)
{
  char text[16];
  std::snprintf(text, sizeof text, "%4u", value);
  return text;
}
}  // namespace

uint16_t CMidiChannelEvent::GetChannelKey() const
{
  // An event in no existing track plays on port 0 with its entry as channel.
  const CMidiTrack* track = GetTrack();
  return track != nullptr ? track->GetChannelKey(m_byEntry) : uint16_t(m_byEntry & 0xF);
}

uint8_t CMidiChannelEvent::OutputChannel() const
{
  const CMidiTrack* track = GetTrack();
  return track != nullptr ? track->GetFileChannel(m_byEntry) : uint8_t(m_byEntry & 0xF);
}

void CMidiChannelEvent::SetChannel(int entry)
{
  entry &= 0xF;
  CMidiTrack* track = GetTrack();
  // The counts move only if the track really holds this object at its index. An event that merely
  // refers to a track, without being stored there, just changes its field.
  if (track != nullptr && IsChannelUser() && track->GetEvent(m_wIndex) == this) {
    // Adding comes before removing, so setting the same entry again does not leave it without this
    // user in between. Both calls must precede the assignment below, which overwrites the old
    // entry.
    track->AddEntryUser(entry, IsNote() != 0);
    track->RemoveEntryUser(m_byEntry, IsNote() != 0);
  }
  m_byEntry = static_cast<uint8_t>(entry);
}

void CMidiChannelEvent::AttachChannel(CMidiTrack* track)
{
  // A null track stands for the event's own. Unlike SetChannel, this does not check that the track
  // holds the event, so the caller must balance each attach with a detach.
  if (track == nullptr)
    track = GetTrack();
  if (track != nullptr && IsChannelUser())
    track->AddEntryUser(m_byEntry, IsNote() != 0);
}

void CMidiChannelEvent::DetachChannel(CMidiTrack* track)
{
  if (track == nullptr)
    track = GetTrack();
  // Uses the entry stored now, so it has to run before the field is changed directly.
  if (track != nullptr && IsChannelUser())
    track->RemoveEntryUser(m_byEntry, IsNote() != 0);
}

uint16_t CMidiChannelEvent::LinkToTrack(CMidiTrack& track, bool laterSide, uint16_t anchor)
{
  const uint16_t index = CMidiEvent::LinkToTrack(track, laterSide, anchor);
  // Index 0 is taken as not linked, and the entry then gains no user.
  if (index != 0 && IsChannelUser())
    track.AddEntryUser(m_byEntry, IsNote() != 0);
  return index;
}

uint32_t CMidiChannelEvent::ChannelMessage() const
{
  const uint32_t key = GetChannelKey();
  // Moves the port from bits 4..10 of the key to bits 24..30. Port 2, channel 5 is key 0x25, and
  // with status 0xB0 the result is 0x020000B5.
  return (key & 0x7F0) << 20 | m_byStatus | (key & 0xF);
}

uint32_t CMidiChannelEvent::GetPlayMessage(int /*direction*/) const
{
  // Data goes above the status byte: controller 7 with value 100 on that key gives 0x026407B5. A
  // one-byte message leaves bits 16..23 zero.
  uint32_t message = ChannelMessage() | uint32_t(m_byData1) << 8;
  if (DataCount() == 2)
    message |= uint32_t(m_byData2) << 16;
  return message;
}

int CMidiChannelEvent::SetFromMessage(uint32_t message)
{
  // Takes the message's channel nibble directly as the entry; port and status are ignored. The
  // fields are set without an undo record and without moving user counts.
  m_byEntry = message & 0xF;
  m_byData1 = (message >> 8) & 0x7F;
  m_byData2 = DataCount() == 2 ? (message >> 16) & 0x7F : 0;
  return 1;
}

int CMidiChannelEvent::Read(MidiInStream& file, uint8_t status, int32_t delta)
{
  // The low nibble is the channel, so 0xB3 suits an event with status 0xB0. Values from 0xF0 up
  // carry no channel and are refused before anything is read.
  if ((status & 0xF0) != (m_byStatus & 0xF0) || status >= 0xF0)
    return 0;
  try {
    if (!ReadCommon(file, status, delta))
      return 0;
    const int count = DataCount();
    // Both bytes go into locals first, so a read error leaves the entry and data fields as they
    // were. A byte that the message kind lacks keeps its present value.
    const uint8_t data1 = count >= 1 ? MidiReadDataByte(file) : m_byData1;
    const uint8_t data2 = count >= 2 ? MidiReadDataByte(file) : m_byData2;
    TakeFileValues(status, data1, data2);
    return 1;
  } catch (const CMidiObject::CmmioError&) {
    return 0;
  }
}

int CMidiChannelEvent::Write(MidiOutStream& file, uint8_t& runningStatus, int32_t& lastTime,
                             int32_t timeOffset, int /*part*/) const
{
  try {
    const uint8_t status = static_cast<uint8_t>(m_byStatus | OutputChannel());
    const int32_t time = EventTime() - timeOffset;
    // A delta cannot be negative, so an event earlier than the last one written gets 0.
    MidiWriteDelta(file, time > lastTime ? static_cast<uint32_t>(time - lastTime) : 0, runningStatus);
    if (status != runningStatus)
      MidiWriteByte(file, status);
    runningStatus = status;
    // Keeps the later time: after 480, an event at 470 is written with delta 0 and lastTime stays
    // 480, so one at 500 gets delta 20.
    lastTime = std::max(lastTime, time);
    const int count = DataCount();
    if (count >= 1)
      MidiWriteByte(file, m_byData1 & 0x7F);
    if (count >= 2)
      MidiWriteByte(file, m_byData2 & 0x7F);
    return 1;
  } catch (const CMidiObject::CmmioError&) {
    return 0;
  }
}

std::string CMidiChannelEvent::GetChannelText() const
{
  char text[16];
  // Text counts channels from 1 while the column value counts from 0: entry 0 is shown as 1.
  std::snprintf(text, sizeof text, "%2u", unsigned(m_byEntry) + 1);
  return text;
}

std::string CMidiChannelEvent::GetColumnTitle(int column) const
{
  return column == 1 ? MidiLoadString(20711) : CMidiEvent::GetColumnTitle(column);
}

int32_t CMidiChannelEvent::GetColumnValue(int column) const
{
  return column == 1 ? m_byEntry : CMidiEvent::GetColumnValue(column);
}

bool CMidiChannelEvent::CheckColumnText(int column, std::string_view text) const
{
  if (column != 1)
    return CMidiEvent::CheckColumnText(column, text);
  // The first character must be a digit, so empty text, a sign or a leading blank is refused.
  if (text.empty() || text[0] < '0' || text[0] > '9')
    return false;
  int value = 0;
  // Stops after four digits, which rules out overflow, and ignores what follows the number. "10x"
  // gives 10 and so value 9; "0" gives -1 and fails the range check.
  for (size_t i = 0; i < text.size() && i < 4 && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + (text[i] - '0');
  return IsValidColumnValue(1, value - 1);
}

bool CMidiChannelEvent::IsValidColumnValue(int column, int32_t value) const
{
  return column == 1 ? value >= 0 && value <= 15 : CMidiEvent::IsValidColumnValue(column, value);
}

int CMidiChannelEvent::SetColumnText(int column, std::string_view text)
{
  if (column != 1)
    return CMidiEvent::SetColumnText(column, text);
  if (!CheckColumnText(column, text))
    return 0;
  int value = 0;
  // Must parse just as CheckColumnText does, or the value set could differ from the one checked.
  for (size_t i = 0; i < text.size() && i < 4 && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + (text[i] - '0');
  return SetColumnValue(1, value - 1);
}

int CMidiChannelEvent::SetColumnValue(int column, int32_t value)
{
  if (column != 1)
    return CMidiEvent::SetColumnValue(column, value);
  // An unchanged channel returns 0 before any undo record is made.
  if (!IsValidColumnValue(1, value) || value == m_byEntry)
    return 0;
  UndoRecordModify(nullptr);
  CMidiTrack* track = GetTrack();
  // The same count transfer as in SetChannel, but after the undo record, which has to see the old
  // entry.
  if (track != nullptr && IsChannelUser() && track->GetEvent(m_wIndex) == this) {
    track->AddEntryUser(value, IsNote() != 0);
    track->RemoveEntryUser(m_byEntry, IsNote() != 0);
  }
  m_byEntry = static_cast<uint8_t>(value);
  MarkModified();
  return kHintEventChanged;
}

// The field is one of this event's own data bytes. Callers check the range first, because the cast
// would cut a larger value to 8 bits.
int CMidiChannelEvent::ChangeData(uint8_t& field, int32_t value)
{
  if (value == field)
    return 0;
  UndoRecordModify(nullptr);
  field = static_cast<uint8_t>(value);
  MarkModified();
  return kHintEventChanged;
}

// Poly pressure.
std::string CMidiPolyPressureEvent::GetStatusText() const
{
  return MidiLoadString(20486);
}

std::string CMidiPolyPressureEvent::GetP1Text() const
{
  const CMidiTrack* track = GetTrack();
  // Key names depend on the name set of the event's channel entry; without a track, set 0 is used.
  return CKeyboardKey(m_byData1).GetName(track != nullptr ? track->GetNameSet(m_byEntry) : 0);
}

std::string CMidiPolyPressureEvent::GetP2Text() const
{
  return Format4u(m_byData2);
}

std::string CMidiPolyPressureEvent::GetColumnTitle(int column) const
{
  if (column == 4)
    return MidiLoadString(20718);
  if (column == 5)
    return MidiLoadString(20720);
  return CMidiChannelEvent::GetColumnTitle(column);
}

int32_t CMidiPolyPressureEvent::GetColumnValue(int column) const
{
  if (column == 4)
    return m_byData1;
  if (column == 5)
    return m_byData2;
  return CMidiChannelEvent::GetColumnValue(column);
}

int CMidiPolyPressureEvent::SetColumnValue(int column, int32_t value)
{
  // An out-of-range value is not clamped here but falls through to the base setter.
  if ((column == 4 || column == 5) && IsValidColumnValue(column, value))
    return ChangeData(column == 4 ? m_byData1 : m_byData2, value);
  return CMidiChannelEvent::SetColumnValue(column, value);
}

// Controller.
CMidiControllerEvent CMidiControllerEvent::Init(int entry, int controller, int value)
{
  CMidiControllerEvent event;
  // Masks rather than rejects: entry 16 becomes 0 and value 128 becomes 0. The event returned is
  // not linked to a track.
  event.m_byEntry = static_cast<uint8_t>(entry & 0xF);
  event.m_byData1 = static_cast<uint8_t>(controller & 0x7F);
  event.m_byData2 = static_cast<uint8_t>(value & 0x7F);
  return event;
}

int CMidiControllerEvent::Matches(const CMidiEvent& other) const
{
  // Compares the controller number and channel entry but not the value, so two settings of one
  // controller match.
  return other.IsInTypeMask(1u << 2) && other.IsController(m_byData1) && other.GetChannel() == m_byEntry ? 1
                                                                                                         : 0;
}

std::string CMidiControllerEvent::GetStatusText() const
{
  // Each controller number has its own string: controller 7 uses 20587.
  return MidiLoadString(20580 + m_byData1);
}
std::string CMidiControllerEvent::GetP2Text() const
{
  return Format4u(m_byData2);
}

int32_t CMidiControllerEvent::GetColumnValue(int column) const
{
  return column == 5 ? m_byData2 : CMidiChannelEvent::GetColumnValue(column);
}

int CMidiControllerEvent::SetColumnValue(int column, int32_t value)
{
  if (column == 5 && IsValidColumnValue(column, value))
    return ChangeData(m_byData2, value);
  return CMidiChannelEvent::SetColumnValue(column, value);
}

// Program.
int CMidiProgramEvent::Matches(const CMidiEvent& other) const
{
  // The program number is not compared; two different programs on one entry match.
  return other.IsInTypeMask(1u << 5) && other.GetChannel() == m_byEntry ? 1 : 0;
}

std::string CMidiProgramEvent::GetStatusText() const
{
  return MidiLoadString(20488);
}

std::string CMidiProgramEvent::GetP2Text() const
{
  const CMidiTrack* track = GetTrack();
  // The track looks the name up by entry and program; without one, the current name sets serve.
  // Names are cut to 39 characters.
  const std::string name = track != nullptr ? track->GetInstrumentName(m_byEntry, m_byData1)
                                            : MidiCurrentNameSets().GetInstrumentName(m_byData1, 0);
  return name.substr(0, 39);
}

std::string CMidiProgramEvent::GetColumnTitle(int column) const
{
  // Column 5 is headed by the instrument name itself rather than by a fixed title.
  return column == 5 ? GetP2Text() : CMidiChannelEvent::GetColumnTitle(column);
}

int32_t CMidiProgramEvent::GetColumnValue(int column) const
{
  return column == 5 ? m_byData1 : CMidiChannelEvent::GetColumnValue(column);
}

int CMidiProgramEvent::SetColumnValue(int column, int32_t value)
{
  if (column == 5 && IsValidColumnValue(column, value))
    return ChangeData(m_byData1, value);
  return CMidiChannelEvent::SetColumnValue(column, value);
}

// Channel pressure.
std::string CMidiChannelPressureEvent::GetStatusText() const
{
  return MidiLoadString(20489);
}
std::string CMidiChannelPressureEvent::GetP2Text() const
{
  return Format4u(m_byData1);
}

int32_t CMidiChannelPressureEvent::GetColumnValue(int column) const
{
  // The single data byte appears in column 5, where two-byte events show their second one.
  return column == 5 ? m_byData1 : CMidiChannelEvent::GetColumnValue(column);
}

int CMidiChannelPressureEvent::SetColumnValue(int column, int32_t value)
{
  if (column == 5 && IsValidColumnValue(column, value))
    return ChangeData(m_byData1, value);
  return CMidiChannelEvent::SetColumnValue(column, value);
}

// Pitch wheel.
std::string CMidiPitchWheelEvent::GetStatusText() const
{
  return MidiLoadString(20490);
}
std::string CMidiPitchWheelEvent::GetP2Text() const
{
  // The first byte holds the low 7 bits and the second the high 7: bytes 0 and 64 give 8192.
  return Format4u(m_byData1 + m_byData2 * 128u);
}

int32_t CMidiPitchWheelEvent::GetColumnValue(int column) const
{
  return column == 5 ? m_byData1 + m_byData2 * 128 : CMidiChannelEvent::GetColumnValue(column);
}

bool CMidiPitchWheelEvent::IsValidColumnValue(int column, int32_t value) const
{
  // The limit is two full 7-bit bytes: 127 + 127 * 128 = 16383.
  return column == 5 ? value >= 0 && value <= 16383 : CMidiChannelEvent::IsValidColumnValue(column, value);
}

int CMidiPitchWheelEvent::SetColumnValue(int column, int32_t value)
{
  if (column != 5)
    return CMidiChannelEvent::SetColumnValue(column, value);
  // Both bytes change under one undo record, which is why ChangeData, made for a single byte, is
  // not used. The range check also keeps the high byte within 127.
  if (!IsValidColumnValue(5, value) || value == GetColumnValue(5))
    return 0;
  UndoRecordModify(nullptr);
  // For example, 8193 splits into 1 and 64.
  m_byData1 = static_cast<uint8_t>(value & 0x7F);
  m_byData2 = static_cast<uint8_t>(value / 128);
  MarkModified();
  return kHintEventChanged;
}

// System.
int CMidiSystemEvent::Read(MidiInStream& /*file*/, uint8_t /*status*/, int32_t /*delta*/)
{
  return 0;
}

int CMidiSystemEvent::Write(MidiOutStream& /*file*/, uint8_t& /*runningStatus*/, int32_t& /*lastTime*/,
                            int32_t /*timeOffset*/, int /*part*/) const
{
  // Reports success with the running status and last time untouched, so the next event's delta
  // still counts from the last event really written.
  return 1;
}

std::string CMidiSystemEvent::GetStatusText() const
{
  return MidiLoadString(20496);
}

CMidiControllerEvent* AsControllerEvent(CMidiEvent* event)
{
  // The status test spares other events the cast; the cast still gives null for an event with this
  // status but another class.
  return event != nullptr && (event->m_byStatus & 0xF0) == 0xB0 ? dynamic_cast<CMidiControllerEvent*>(event)
                                                                : nullptr;
}

CMidiProgramEvent* AsProgramEvent(CMidiEvent* event)
{
  return event != nullptr && (event->m_byStatus & 0xF0) == 0xC0 ? dynamic_cast<CMidiProgramEvent*>(event)
                                                                : nullptr;
}
