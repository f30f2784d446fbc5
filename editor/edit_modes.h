// The edit modes of the symbol tools: the palettes' mode word masked with
// kEditModeMask gives one of them; bit 16 makes new symbols hidden.
#pragma once

#include <cstdint>

#include "notation/symbol_catalogue.h"  // kEditShapeMode

inline constexpr uint32_t kEditModeMask = 0xBFF8;
inline constexpr uint32_t kInsertMode = 0x10;
inline constexpr uint32_t kChangeMode = 0x20;
inline constexpr uint32_t kDeleteMode = 0x40;
inline constexpr uint32_t kHiddenSymbolsBit = 0x10000;
