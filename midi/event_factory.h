// The event class for a status byte read from file track data.
#pragma once

#include <memory>

#include "midi/midi_item.h"

/// A new event of the class that reads this status: notes (0x80..0x9F),
/// the channel classes, system exclusive (0xF0 and the 0xF7 escape) and meta
/// (0xFF). Null for data bytes and for 0xF1..0xF6 and 0xF8..0xFE, which are
/// corrupt data in a track.
std::unique_ptr<CMidiEvent> MidiCreateEventForStatus(uint8_t status);
