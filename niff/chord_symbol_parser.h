// CChordSymbolParser: the text of a NIFF chord symbol split into the label
// fields of a guitar chord: root, tonality, extension, augmentation and
// bass. Note codes: letter index 1..7 of "CDEFGAB" plus 0x40 for a sharp or
// 0x80 for a flat; 0 for none.
#pragma once

#include <cstdint>
#include <string>

class CChordSymbolParser {
 public:
  uint8_t m_root = 0;
  uint8_t m_bass = 0;
  std::string m_tonality;
  std::string m_extension;
  std::string m_augmentation;

  void Parse(std::string text);

 private:
  uint8_t ReadNote();
  void ReadTonality();
  void ReadExtension();
  void ReadAugmentation();

  std::string m_work;
};

/// The fret entry of one character c of a guitar grid text: "0" no entry,
/// "9" the open-string circle (0x10), "x" or "X" a muted string (0x20), any
/// other character 0x10 | (c - "0") in eight bits (a digit d: the dot on
/// fret d).
uint8_t GuitarGridEntry(char c);
