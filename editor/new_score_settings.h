// The settings of the new-score and insert-part dialogs, from which a new
// score or part is built (score_session.h: BuildNewScore, BuildPartFromSetup).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "score/structure_tables.h"

struct NewScoreSettings {
  int systemsPerPage = 1;
  int stavesPerSystem = 1;
  std::string title;        // at most 47 bytes are kept
  std::string secondTitle;  // at most 47 bytes are kept
  std::string partName;     // at most 127 bytes are kept
  int staffTypeMode = 0;    // 1: one staff type for all staves
  int commonStaffHeight = 0;
  uint8_t partByte1 = 0;
  uint8_t partByte2 = 0;
  bool showTitle = false;
  bool showSecondTitle = false;
  bool thirdFlag = false;
  std::array<int16_t, LevelDescriptor::kWords> descriptor{};
  int staffTypeCount = 1;
  std::array<uint8_t, StaffList::kSize> staffList{};  // entries give staff type and voice instruments
  int defaultTempo = 120;
  int clefTemplate = 0;  // the clefs and keys of a blank score: RCDATA 240 + n and 260 + n
  int lineSpacing = 0;   // height of staff type 0; 0 keeps the table's
  // The opening signatures: a clef code per staff (all 0: the clef
  // template's), the key (-7..7, negative flats) and the meter (0 / 4:
  // common time). Without insertClefs the staves open bare.
  bool insertClefs = true;
  std::array<uint8_t, 32> clefs{};
  int keySignature = 0;
  int timeNumerator = 0;
  int timeDenominator = 4;
};

/// The staff-type table the settings ask for: the default types, as many as
/// the staff-type count (at most 8), each of the common staff height when
/// the mode is 1. Mode 1 with a one-staff list counts as mode 0.
void BuildSetupStaffTypes(const NewScoreSettings& settings, uint8_t* table);
/// The settings' staff-type mode, with a one-staff list taken as mode 0.
int EffectiveStaffTypeMode(const NewScoreSettings& settings);
