/*
 * Derives a key's pitch class, octave, colour flag and position from its MIDI number, looks up its
 * display name, and fills the fixed table of 96 keys once at construction.
 */
#include "midi/keyboard.h"

#include <cstdio>

#include "midi/midi_texts.h"
#include "midi/name_sets.h"

namespace {
constexpr const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
}

int CKeyboardKey::CopyFrom(const CMidiObject& source)
{
  if (auto* typed = dynamic_cast<const CKeyboardKey*>(&source))
    *this = *typed;
  return 0;
}

int CKeyboardKey::SetKey(int key)
{
  // Out-of-range numbers wrap rather than fail: 128 becomes key 0.
  m_byKey = static_cast<uint8_t>(key & 0x7F);
  m_nPitchClass = m_byKey % 12;
  m_byOctave = static_cast<uint8_t>(m_byKey / 12);
  // Key 61 gives 128, and key 12 gives -6144, which is kKeyboardBottom.
  m_nPosition = (int32_t(m_byKey) - 60) * 128;
  const int pc = m_nPitchClass;
  m_bBlack = (pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10) ? 1 : 0;
  return m_bBlack;
}

std::string CKeyboardKey::GetName(int nameSet) const
{
  const MidiNameSets& sets = MidiCurrentNameSets();
  if (nameSet == 11)
    return sets.GetCustomDrumName(m_byKey).substr(0, 63);
  const MidiKeyNameSet names = sets.GetKeyNameSet(nameSet);
  // A name table covers count keys from firstKey; a key outside it falls through to the number or
  // note name that mode selects.
  if (names.firstStringId != 0 && m_byKey >= names.firstKey && m_byKey < names.firstKey + names.count)
    return MidiLoadString(names.firstStringId + static_cast<uint32_t>(m_byKey - names.firstKey));
  char text[32];
  if (names.mode == 0) {
    std::snprintf(text, sizeof text, "%3u", unsigned(m_byKey));
    return text;
  }
  if (names.mode == 1) {
    std::snprintf(text, sizeof text, "%s-%d", kNoteNames[m_nPitchClass], int(m_byOctave));
    return text;
  }
  return {};
}

CKeyBoard::CKeyBoard()
{
  for (int i = 0; i < kKeyCount; ++i) m_keys[static_cast<size_t>(i)].SetKey(kFirstKey + i);
}

const CKeyboardKey* CKeyBoard::GetKey(int key) const
{
  if (key < kFirstKey || key >= kFirstKey + kKeyCount)
    return nullptr;
  return &m_keys[static_cast<size_t>(key - kFirstKey)];
}
