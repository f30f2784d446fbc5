/*
 * Turns a packed note value and dot count into duration units.
 */
#include "score/note_value_units.h"

int NoteValueToUnits(int code)
{
  int value = code & 0xff;
  if (value == 0)
    value = 4;
  // Values above 18 keep this 0.
  int base = 0;
  if (value <= 4)
    base = kQuarterUnits << (4 - value);
  else if (value - 4 < 15)
    base = kQuarterUnits >> (value - 4);
  int dots = (code >> 8) & 0x0f;
  int units = base;
  // Two dots give base + base/2 + base/4.
  for (int i = 1; i <= dots; ++i) units += base >> i;
  return units;
}
