/*
 * Converts ticks to bar, beat and tick texts and back through the current document's bar map, so a
 * text names a tick only in relation to that map. Both directions must be given the same fromZero,
 * or bar and beat shift by one. The parsers advance one position through the text and accept it
 * only if that position reaches the end.
 */
#include "midi/midi_texts.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "midi/midi_doc_context.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"

namespace {
// Beat length of a bar; never 0 (a bar map with 0 beats or a bar shorter
// than its beat count would divide by zero).
int32_t BeatStep(const MidiBarInfo& bar)
{
  const int32_t beats = bar.beats > 0 ? bar.beats : 1;
  return std::max<int32_t>(1, bar.length / beats);
}

size_t CopyOut(const std::string& text, char* buffer, size_t size)
{
  // Nothing is written here, not even a terminator; size 0 must also stop before size - 1 wraps
  // around.
  if (buffer == nullptr || size == 0)
    return 0;
  const size_t n = std::min(text.size(), size - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = '\0';
  return n;
}

void SkipSpaces(std::string_view text, size_t& pos)
{
  while (pos < text.size() && text[pos] == ' ') ++pos;
}

// A decimal number of at most 9 digits; false when none is there.
bool ReadNumber(std::string_view text, size_t& pos, int64_t& value)
{
  const size_t start = pos;
  value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // A tenth digit fails the whole number, so the largest value is 999999999, which still fits
    // the int32_t bar number.
    if (pos - start >= 9)
      return false;
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  return pos > start;
}
}  // namespace

std::string MidiFormatTimeText(int32_t tick, int mode, bool fromZero)
{
  if (mode == 0)
    mode = 2;
  if (mode != 2 && mode != 3)
    return {};
  MidiBarInfo bar;
  if (!MidiCurrentDoc().FindBar(tick, bar))
    return {};
  const int32_t step = BeatStep(bar);
  const int64_t offset = int64_t(tick) - bar.start;
  // With four beats of 480 and a bar starting at 1920, tick 2500 has offset 580: beat 2 and rest
  // 100 when counting from one. The rest is never shifted.
  const unsigned long beat = static_cast<unsigned long>(offset / step + (fromZero ? 0 : 1));
  const unsigned long rest = static_cast<unsigned long>(offset % step);
  const unsigned long number = static_cast<unsigned long>(bar.number + (fromZero ? 0 : 1));
  char text[64];
  if (mode == 2)
    std::snprintf(text, sizeof text, "%lu:%lu:%03lu", number, beat, rest);
  else
    std::snprintf(text, sizeof text, "%lu : %lu", number, beat);
  return text;
}

size_t MidiFormatTimeText(int32_t tick, char* buffer, size_t size, int mode, bool fromZero)
{
  return CopyOut(MidiFormatTimeText(tick, mode, fromZero), buffer, size);
}

int32_t MidiParseTimeText(std::string_view text, bool fromZero)
{
  int64_t parts[3] = {0, 0, 0};
  size_t pos = 0;
  int count = 0;
  SkipSpaces(text, pos);
  // The colon is left for the loop below to consume, so ":2:10" reads beat 2 and tick 10.
  if (pos < text.size() && text[pos] == ':') {
    count = 1;  // a leading colon stands for bar 0
  } else {
    if (!ReadNumber(text, pos, parts[0]))
      return kMidiNoValue;
    count = 1;
    SkipSpaces(text, pos);
  }
  while (count < 3 && pos < text.size() && text[pos] == ':') {
    ++pos;
    SkipSpaces(text, pos);
    if (!ReadNumber(text, pos, parts[count]))
      return kMidiNoValue;
    ++count;
    SkipSpaces(text, pos);
  }
  if (pos != text.size())
    return kMidiNoValue;
  if (!fromZero) {
    // Counting from one, a typed 0 is clamped and means the same as 1.
    parts[0] = std::max<int64_t>(0, parts[0] - 1);
    parts[1] = std::max<int64_t>(0, parts[1] - 1);
  }
  MidiBarInfo bar;
  if (!MidiCurrentDoc().GetBar(static_cast<int32_t>(parts[0]), bar))
    return kMidiNoValue;
  // Beat and tick are not limited to the bar: beat 5 of a four-beat bar lands on the next bar's
  // start.
  const int64_t tick = bar.start + int64_t(BeatStep(bar)) * parts[1] + parts[2];
  // The two highest int32_t values are marks, so they can't be returned as times.
  if (tick < 0 || tick >= kMidiTextMark)
    return kMidiNoValue;
  return static_cast<int32_t>(tick);
}

std::string MidiFormatVelocity(uint32_t velocity)
{
  return std::to_string(velocity);
}

size_t MidiFormatVelocity(uint32_t velocity, char* buffer, size_t size)
{
  return CopyOut(MidiFormatVelocity(velocity), buffer, size);
}

uint8_t MidiParseVelocityText(std::string_view text)
{
  size_t pos = 0;
  int64_t value = 0;
  // Leading spaces fail here, while trailing ones are skipped below.
  if (!ReadNumber(text, pos, value))
    return 255;
  SkipSpaces(text, pos);
  if (pos != text.size() || value < 1 || value > 127)
    return 255;
  return static_cast<uint8_t>(value);
}

std::string MidiLoadString(uint32_t id)
{
  return std::string(kv::LoadString(id));
}

int MidiErrorBox(const char* format, ...)
{
  char buffer[132];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string text;
  for (const char* p = buffer; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // Dropped characters leave no gap: "a\nb" shows as "ab".
    if (c >= 0x20 && c <= 0x7F)
      text.push_back(static_cast<char>(c));
  }
  kv::ShowMessage(text, "", kv::MessageIcon::Error);
  return 0;
}
