/*
 * Assigns a track's voices to entries of a small table of 16-bit keys and derives the staff count
 * and the voice colours from it. FindVoiceKey fills the table as keys turn up, and the other
 * methods read it, so their results depend on the lookups made before.
 */
#include <algorithm>

#include "midi/midi_doc_context.h"
#include "midi/midi_track.h"

namespace {

// Black, red, green, blue, cyan, magenta, yellow, orange, grey, dark red,
// dark green, dark blue, teal, purple, olive, silver.
constexpr uint32_t kVoiceColors[16] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00, 0xFF00FF,
                                       0x00FFFF, 0x0080FF, 0x808080, 0x000080, 0x008000, 0x800000,
                                       0x808000, 0x800080, 0x008080, 0xC0C0C0};

}  // namespace

int CMidiTrack::FindVoiceKey(int low, int high, int mode)
{
  // Low byte and high byte packed together: low 3 and high 0x3C give 0x3C03.
  const uint16_t key = uint16_t((low & 0xFF) | (high & 0xFF) << 8);
  if (mode == 0) {
    // Mode 0 uses entry 0 alone: the first call sets its high byte and keeps its low byte, later
    // calls change nothing.
    if (m_voiceKeyCount == 0) {
      m_voiceKeys[0] = uint16_t((m_voiceKeys[0] & 0xFF) | (high & 0xFF) << 8);
      m_voiceKeyCount = 1;
    }
    return 0;
  }
  if (mode == 2 || mode == 5) {
    // A staff slot the score gives one voice plays on one entry.
    int single = 255;
    MidiCurrentDoc().GetScoreVoiceOfTrack(m_chNumber, single);
    // 255 means no single voice; another value cuts the table back to entry 0.
    if (single != 255) {
      m_voiceKeys[0] = uint16_t((single & 0xFF) | (high & 0xFF) << 8);
      m_voiceKeyCount = 1;
      return 0;
    }
  }
  for (int i = 0; i < m_voiceKeyCount; ++i)
    if (m_voiceKeys[size_t(i)] == key)
      return i;
  // Once the table is full, further keys share entry 0.
  if (m_voiceKeyCount >= int(m_voiceKeys.size()))
    return 0;
  m_voiceKeys[size_t(m_voiceKeyCount)] = key;
  return m_voiceKeyCount++;
}

uint16_t CMidiTrack::GetVoiceKey(int index) const
{
  return index >= 0 && index < m_voiceKeyCount ? m_voiceKeys[size_t(index)] : 0;
}

int CMidiTrack::GetStaffCount(int mode, int channelCount, bool scoreLinked) const
{
  if (!scoreLinked)
    return channelCount;
  switch (mode) {
    case 2:
      // Six keys on four channels give 4; an empty table also gives 4.
      return m_voiceKeyCount ? std::min(m_voiceKeyCount, channelCount) : 4;
    case 1:
      return std::min(channelCount, 4);
    case 5:
      return m_voiceKeyCount ? m_voiceKeyCount : 4;
    case 4:
      return 4;
    default:
      return channelCount;
  }
}

uint32_t CMidiTrack::GetVoiceColor(int voice, int mode, bool scoreLinked) const
{
  if (!scoreLinked)
    return kVoiceColors[size_t(voice & 15)];
  if (mode == 0 || mode == 4 || mode == 5)
    return 0;
  // The key's low four bits pick the colour: 0x3C03 gives entry 3, blue. An unknown voice has key
  // 0, black.
  return kVoiceColors[size_t(GetVoiceKey(voice) & 15)];
}
