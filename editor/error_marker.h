// The position and rectangle of the object that the error check points at.
#pragma once

#include <cstdint>

#include "score/rect16.h"

struct CErrorMarker {
  uint32_t address = 0;  // packed score address of the staff
  int offset = -1;       // stream offset of the record; -1 for none
  Rect16 rect;           // the record's box on the page

  bool IsSet() const { return offset >= 0; }
  void Clear() { *this = CErrorMarker(); }
};
