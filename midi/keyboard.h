// CKeyBoard: the 96 key records for MIDI keys 12..107, and CKeyboardKey, one
// key with its pitch class, octave, black-key flag, position in pitch space
// (128 units per semitone, 0 at middle C, key 60) and display name.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "midi/midi_object.h"

/// Pitch-space bounds: 48 semitones above and below middle C.
constexpr int32_t kKeyboardTop = 6144;
constexpr int32_t kKeyboardBottom = -6144;

class CKeyboardKey : public CMidiItem {
 public:
  CKeyboardKey() { SetKey(60); }
  explicit CKeyboardKey(int key) { SetKey(key); }

  size_t GetSize() const override { return sizeof(*this); }
  std::unique_ptr<CMidiObject> Clone() const override { return std::make_unique<CKeyboardKey>(*this); }
  int CopyFrom(const CMidiObject& source) override;

  /// Sets key, pitch class, octave, position and black flag; the black flag.
  int SetKey(int key);
  /// The display name in a name set (see name_sets.h).
  std::string GetName(int nameSet) const;

  uint8_t m_byKey = 60;
  int32_t m_nPosition = 0;
  int32_t m_nUnused = 0;
  int32_t m_bBlack = 0;
  int32_t m_nPitchClass = 0;
  uint8_t m_byOctave = 5;
};

class CKeyBoard {
 public:
  static constexpr int kFirstKey = 12;
  static constexpr int kKeyCount = 96;

  CKeyBoard();
  /// The record of a MIDI key, null outside 12..107.
  const CKeyboardKey* GetKey(int key) const;
  const CKeyboardKey& operator[](int i) const { return m_keys[static_cast<size_t>(i)]; }

 private:
  std::array<CKeyboardKey, kKeyCount> m_keys;
};
