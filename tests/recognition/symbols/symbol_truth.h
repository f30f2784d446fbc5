// What the symbol tests share: the clef kind of a truth clef, and judging a
// page's problems against its list of known shortfalls.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "recognition/page/engraved_truth.h"
#include "recognition/symbols/clefs.h"

namespace pagetest {

// The kind recognition gives for a truth clef: the family, its line (staff
// position, 0 the middle line) and octave.
inline int TruthClef(const Json& clef)
{
  const std::string& kind = clef["kind"].text;
  const int position = static_cast<int>(clef["staff_position"].Num());
  const int octave = static_cast<int>(clef["octave"].Num());
  if (kind == "G" && position == -4)
    return octave == 0 ? kClefFrenchViolin : kClefNone;
  if (kind == "G")
    return octave < 0 ? kClefTrebleOctaveDown : (octave > 0 ? kClefTrebleOctaveUp : kClefTreble);
  if (kind == "F" && position != 2)
    return octave != 0 ? kClefNone : position == 0 ? kClefBaritoneF : position == 4 ? kClefSubBass : kClefNone;
  if (kind == "F")
    return octave > 0 ? kClefBassOctaveUp : (octave < 0 ? kClefBassOctaveDown : kClefBass);
  if (kind == "C") {
    switch (position) {
      case -4: return kClefSoprano;
      case -2: return kClefMezzoSoprano;
      case 0: return kClefAlto;
      case 2: return kClefTenor;
      case 4: return kClefBaritoneC;
      default: return kClefNone;
    }
  }
  return kClefNone;
}

// Pages whose clefs fall short of the truth, with the reason. A listed page
// that starts to match fails the test until it leaves the list.
inline const std::map<std::string, std::string> kClefShortfalls = {};

// A page listed as a shortfall must still fall short (its problems are
// reported); any other page must have none.
inline void JudgeAgainstTruth(const std::string& stem, const std::map<std::string, std::string>& shortfalls,
                              const char* what, const std::vector<std::string>& problems)
{
  std::string report;
  for (const auto& s : problems) report += "  " + s + "\n";
  if (shortfalls.count(stem)) {
    EXPECT_FALSE(problems.empty()) << stem << " " << what << " now match their truth";
    std::cout << stem << " " << what << " (known shortfall)\n" << report;
    return;
  }
  EXPECT_TRUE(problems.empty()) << stem << " " << what << ":\n" << report;
}

}  // namespace pagetest
