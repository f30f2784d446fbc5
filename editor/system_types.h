// The system types a new score or part is built from: each a template of
// staves per system with their staff types, spacing, instruments, clefs and
// page margins. Types 0 and 1 come from the resources (letter and A4 sets);
// the others are built here in the same form.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "score/structure_tables.h"

inline constexpr int kSystemTypeCount = 16;
inline constexpr int kCustomSystemType = 14;

/// The list entry of type id: '+' (one part) or '-', two digits of staves,
/// then the name shown.
const char* SystemTypeEntry(int typeId);
/// The entry's name, its staff count and whether it can form one part.
std::string SystemTypeName(int typeId);
int SystemTypeStaves(int typeId);
bool SystemTypeIsPart(int typeId);

struct SystemTypeDefaults {
  std::array<uint8_t, StaffTypeTable::kSize> staffTypes{};
  std::array<uint8_t, StaffList::kSize> staffList{};  // word 0: systems a page
  std::array<int16_t, 4> margins{};                  // left, top, right, bottom
  std::array<uint8_t, kMaxStaffListEntries> clefs{};  // clef code per staff
};

/// The defaults of type id for a page of the paper size (2: A4 set). False
/// for an id outside the list (the defaults are then those of type 0).
bool LoadSystemTypeDefaults(int typeId, int paper, SystemTypeDefaults& out);
