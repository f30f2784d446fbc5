// Texts of times and velocities as the event lists and consoles show them,
// their parsers, string loading and the error box of the file code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// The "no value" mark of times and column values.
constexpr int32_t kMidiNoValue = 0x7FFFFFFF;
/// The column value of a column whose content is a text.
constexpr int32_t kMidiTextMark = 0x7FFFFFFE;

/// Time display modes: 0 = the display mode (bar:beat:tick), 2 = bar:beat:tick
/// ("%lu:%lu:%03lu"), 3 = bar : beat ("%lu : %lu"). Bars come from the current
/// document's bar map; a tick in no bar gives an empty text.
std::string MidiFormatTimeText(int32_t tick, int mode, bool fromZero);
/// Buffer form: copies at most size - 1 characters and returns the count.
size_t MidiFormatTimeText(int32_t tick, char* buffer, size_t size, int mode, bool fromZero);
/// "bar[:beat[:tick]]" with optional spaces around the colons; kMidiNoValue
/// for invalid text or a bar the bar map does not hold.
int32_t MidiParseTimeText(std::string_view text, bool fromZero);

std::string MidiFormatVelocity(uint32_t velocity);
size_t MidiFormatVelocity(uint32_t velocity, char* buffer, size_t size);
/// 1..127, or 255 for invalid text.
uint8_t MidiParseVelocityText(std::string_view text);

std::string MidiLoadString(uint32_t id);
/// printf-style text (cut at 131 characters, control and non-ASCII
/// characters removed) in an error box with an empty caption; 0.
int MidiErrorBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
