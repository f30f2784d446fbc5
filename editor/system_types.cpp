/*
 * Gives each system type its list text, staff count and starting layout: staff types, staff list,
 * clefs and margins. Types 0 and 1 take their tables from resources, while the others are built
 * from the instrument lists below. A type number out of range is treated as type 0 throughout.
 */
#include "editor/system_types.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "editor/page_units.h"
#include "platform/core/resources.h"

namespace {

// A sign, two digits for the staves, then the name. "-11Small Orchestra" is not a part, has 11
// staves, and its name starts at index 3. The digits equal the length of the instrument list at
// the same index, so change both together.
constexpr const char* kEntries[kSystemTypeCount] = {
    "+01Solo / Part", "+02Piano",    "-03Vocal, Piano", "-03Solo, Piano", "-02SA, TB",
    "-04SA, TB, Piano", "-04S, A, T, B", "-06S, A, T, B, Piano", "+02Duet", "+03Organ",
    "-04Quartet", "-05Quintet", "-11Small Orchestra", "-16Orchestra", "-01Custom",
    "-16Piano (Voices)",
};

// Instruments (indexes of the default instrument table) of the built-in
// types beyond the two the resources hold.
constexpr uint8_t kPianoR = 0, kPianoL = 1;
const std::vector<uint8_t>& TypeInstruments(int typeId)
{
  static const std::vector<uint8_t> kTypes[kSystemTypeCount] = {
      {kPianoR},
      {kPianoR, kPianoL},
      {57, kPianoR, kPianoL},
      {21, kPianoR, kPianoL},
      {63, 64},
      {63, 64, kPianoR, kPianoL},
      {57, 58, 59, 60},
      {57, 58, 59, 60, kPianoR, kPianoL},
      {46, 47},
      {4, 5, 6},
      {46, 47, 48, 49},
      {46, 47, 48, 49, 50},
      {21, 24, 27, 30, 33, 37, 39, 53, 46, 48, 49},
      {23, 21, 24, 27, 30, 33, 37, 39, 44, 53, 52, 46, 47, 48, 49, 50},
      {kPianoR},
      {kPianoR, kPianoL, kPianoR, kPianoL, kPianoR, kPianoL, kPianoR, kPianoL,
       kPianoR, kPianoL, kPianoR, kPianoL, kPianoR, kPianoL, kPianoR, kPianoL},
  };
  // The index is not checked here; the caller has already brought it into range.
  return kTypes[typeId];
}

// Clef codes: 1 treble, 2 bass, 4 C clef on the third line.
int ClefFor(uint8_t instrument)
{
  switch (instrument) {
    case kPianoL: case 5: case 6: case 12: case 13: case 14: case 19: case 20: case 29: case 30:
    case 31: case 39: case 40: case 44: case 45: case 49: case 50: case 51: case 53: case 60: case 64:
      return 2;
    case 48:
      return 4;
    default:
      return 1;
  }
}

void Load(std::span<uint8_t> into, uint32_t id)
{
  const std::span<const uint8_t> data = kv::LoadRcData(id);
  std::fill(into.begin(), into.end(), 0);
  // A short resource leaves zeros at the end, and a long one is cut to fit.
  std::copy_n(data.begin(), std::min(data.size(), into.size()), into.begin());
}

}  // namespace

const char* SystemTypeEntry(int typeId)
{
  return kEntries[typeId >= 0 && typeId < kSystemTypeCount ? typeId : 0];
}

std::string SystemTypeName(int typeId)
{
  return std::string(SystemTypeEntry(typeId) + 3);
}

int SystemTypeStaves(int typeId)
{
  const char* entry = SystemTypeEntry(typeId);
  return (entry[1] - '0') * 10 + (entry[2] - '0');
}

bool SystemTypeIsPart(int typeId)
{
  return SystemTypeEntry(typeId)[0] == '+';
}

bool LoadSystemTypeDefaults(int typeId, int paper, SystemTypeDefaults& out)
{
  // An unknown type still fills out with the values of type 0, and only the return value tells the
  // caller.
  const bool known = typeId >= 0 && typeId < kSystemTypeCount;
  if (!known)
    typeId = 0;
  const bool a4 = paper == page_units::kA4;
  out = {};
  out.margins = {150, 400, 150, 0};
  const std::vector<uint8_t>& instruments = TypeInstruments(typeId);
  const int staves = std::min<int>(int(instruments.size()), kMaxStaffListEntries);
  if (typeId <= 1) {
    // Type 1 reads resources 181 and 221 on A4, and 161 and 201 on any other paper.
    Load(out.staffTypes, uint32_t((a4 ? 180 : 160) + typeId));
    Load(out.staffList, uint32_t((a4 ? 220 : 200) + typeId));
  } else {
    StaffTypeTable types(out.staffTypes.data());
    types.SetCount(1);
    types.SetEntry(0, 5, 100, 0);
    StaffList list(out.staffList.data());
    // As many systems as fit a letter page at the usual spacing.
    const int systemHeight = staves * 100 + (staves - 1) * 175 + 240;
    // Three staves are 300 + 350 + 240 = 890 high, so 3 systems fit. Sixteen staves come to 4465,
    // which divides to 0 and is raised to 1.
    list.SetSetWord(uint16_t(std::clamp(2700 / systemHeight, 1, 8)));
    list.SetCount(staves);
    // The join bits come out as 3, 1, 5 for three staves, and as 7 for a single one.
    for (int i = 0; i < staves; ++i) {
      StaffListEntry e = list.Entry(i);
      e.SetFlags(0);
      e.SetPartNumber(uint8_t(i));
      e.SetStaffNumber(uint8_t(i));
      e.SetStaffType(0);
      for (int v = 0; v < 4; ++v) e.SetVoiceInstrument(v, instruments[size_t(i)]);
      e.SetDistance(int16_t(i + 1 == staves ? (a4 ? 255 : 240) : 175));
      // One barline group over the system: member, with its first and last.
      e.SetJoins(uint16_t(1 | (i == 0 ? 2 : 0) | (i + 1 == staves ? 4 : 0)));
    }
  }
  for (int i = 0; i < staves; ++i) out.clefs[size_t(i)] = uint8_t(ClefFor(instruments[size_t(i)]));
  // Each paper has 8 bytes, four low-byte-first words. Paper 2's second margin is in bytes 10 and
  // 11. A missing or short resource, or another paper number, keeps the margins set above.
  if (const std::span<const uint8_t> margins = kv::LoadRcData(uint32_t(280 + typeId));
      margins.size() >= 32 && paper >= 1 && paper <= 4)
    for (int k = 0; k < 4; ++k)
      out.margins[size_t(k)] = int16_t(margins[size_t(8 * (paper - 1) + 2 * k)] |
                                       margins[size_t(8 * (paper - 1) + 2 * k + 1)] << 8);
  return known;
}
