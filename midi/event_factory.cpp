/*
 * Picks the event class from a status byte, first by its high four bits for channel messages, then
 * by the whole byte.
 */
#include "midi/event_factory.h"

#include "midi/meta_events.h"
#include "midi/note_events.h"

std::unique_ptr<CMidiEvent> MidiCreateEventForStatus(uint8_t status)
{
  // Masking drops the channel, so 0x93 is handled as 0x90. A data byte such as 0x45 becomes 0x40
  // and ends up as null.
  switch (status & 0xF0) {
    case 0x80:
    case 0x90:
      return std::make_unique<CMidiNoteEvent>();
    case 0xA0:
      return std::make_unique<CMidiPolyPressureEvent>();
    case 0xB0:
      return std::make_unique<CMidiControllerEvent>();
    case 0xC0:
      return std::make_unique<CMidiProgramEvent>();
    case 0xD0:
      return std::make_unique<CMidiChannelPressureEvent>();
    case 0xE0:
      return std::make_unique<CMidiPitchWheelEvent>();
    default:
      break;
  }
  if (status == 0xF0 || status == 0xF7)
    return std::make_unique<CMidiSysExEvent>();
  if (status == 0xFF)
    return std::make_unique<CMidiMetaEvent>();
  return nullptr;
}
