// Walkers that answer the questions layout, editing and conversion keep
// asking about a staff or a part: the clef and key in force at a measure or
// at the start of a staff.
//
// They work on the staff open in one cursor row of an engine context and make
// the context's store current for every call. The part-wide finders move the
// row across pages and systems and put its position back before returning.
// "Staff s" of a part-wide finder is the staff whose StaffList entry has part
// number s in each system (s below 0 is read as 0); a system without it ends
// the walk of that page.
//
// Reads: record tags and lengths; "kysg" +20/+21, "clef" +16, "barl" +20.
// Writes: the row's stream position only.
#pragma once

#include <cstdint>

class ScoreSessionCore;

/// Key told as a signed count: positive sharps, negative flats, 0 none.
inline constexpr int kNoKey = 0;
/// Clef type of a staff that has no clef.
inline constexpr int kDefaultClef = 1;

class CStaffScanner {
 public:
  CStaffScanner() = default;
  CStaffScanner(ScoreSessionCore* context, int row) { Init(context, row); }

  void Init(ScoreSessionCore* context, int row);

  // Over the row's current part.
  int FindKeySigInForce(int measure, int staff);
  int FindClefInForce(int measure, int staff);

  // On the staff open in the row.
  int GetStaffKeySig();
  int GetStaffClef();

 private:
  // The part-wide walk: the value of the last record of the kind on staff s
  // before the first barline numbered above `measure`; fallback when none.
  int PartWalk(int kind, int measure, int staff, int fallback);

  ScoreSessionCore* m_pContext = nullptr;
  int m_nRow = 0;
};

/// Staff step (128 = bottom line) of the i-th sharp (1..7) or the -i-th flat
/// (-1..-7) of a key signature on a staff with the clef type; 0 for a clef
/// type outside 1..15 or i outside those ranges.
int KeyAccidentalAt(int clefType, int i);
/// The group of key positions a clef type uses, by the letter on its bottom
/// line: 0 E, 1 G, 2 A, 3 F, 4 D, 5 C, 6 B.
int KeyGroupOfClef(int clefType);
/// Staff step of accidental `index` (0..6) of a key in a clef group; 0 outside.
int KeyStepInGroup(int group, bool sharps, int index);
