// The edit modes of the symbol tools: the palettes' mode word masked with
// kEditModeMask gives one of them; bit 16 makes new symbols hidden. The
// other bits say how a click is taken before any mode applies.
#pragma once

#include <cstdint>

#include "notation/symbol_catalogue.h"  // kEditShapeMode

inline constexpr uint32_t kEditModeMask = 0xBFF8;
inline constexpr uint32_t kInsertMode = 0x10;
inline constexpr uint32_t kChangeMode = 0x20;
inline constexpr uint32_t kDeleteMode = 0x40;  // Delete by Group
inline constexpr uint32_t kVoiceLineMode = 0x400;
inline constexpr uint32_t kHiddenSymbolsBit = 0x10000;

inline constexpr uint32_t kShiftChangeBit = 0x08;  // the cluster tool takes the click
inline constexpr uint32_t kDeleteAnyBit = 0x80;    // Delete Any erases what is under the click
inline constexpr uint32_t kSelectBit = 0x100;
inline constexpr uint32_t kSelectRightBit = 0x200;
