// Page lengths in pixels, inches and metres, the paper sizes a page can
// take, and the limits a page descriptor is held to while it is edited.
// Pixels are page pixels at the descriptor's resolution (dots per inch).
#pragma once

#include "score/structure_tables.h"

namespace page_units {
inline constexpr int kPixels = 0;
inline constexpr int kInches = 1;
inline constexpr int kMetres = 2;

inline constexpr int kLetter = 1;
inline constexpr int kA4 = 2;
inline constexpr int kLegal = 3;
inline constexpr int kCustom = 4;

inline constexpr int kPortrait = 1;
inline constexpr int kLandscape = 2;

inline constexpr int kMinPageSize = 128;  // pixels
inline constexpr int kMaxPageSize = 16384;
inline constexpr int kDefaultResolution = 300;
}  // namespace page_units

/// value from one unit to another; the resolution is pixels per inch (or per
/// metre) when one side is pixels. 0 for a pair it does not know.
double ConvertUnits(double value, int from, int to, int resolution);
/// The paper table, n from 1 (Letter) to 4 (Custom); a bad n reads as Letter.
double GetPaperWidthInches(int n);
double GetPaperHeightInches(int n);
int GetPaperWidthPixels(int n, int resolution);
int GetPaperHeightPixels(int n, int resolution);

/// A descriptor read from a file may hold anything: the resolution (<= 0
/// becomes 300), paper (outside 1..4 becomes Custom), orientation (outside
/// 1..2 becomes portrait) and the sizes and margins are brought into range
/// before anything divides by them.
void ClampPageDescriptor(LevelDescriptor page);
/// Width and height into 128..16384, then the margins into what the page
/// leaves: left 0..width, right 0..width - left, top 0..height, bottom
/// 0..height - top.
void ClampPageValues(LevelDescriptor page);
/// Landscape puts the larger side into the width, portrait the smaller.
void ApplyPageOrientation(LevelDescriptor page);
/// Width less both side margins.
int WorkingPageWidth(const LevelDescriptor& page);
