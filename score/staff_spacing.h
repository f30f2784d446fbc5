// Staves built from a staff list and the default staff spacing.
#pragma once

struct ScoreBuffer;

int BuildStavesFromStaffList(ScoreBuffer* score);
/// The default spacing: five-line staves of height 90, 200 pixels apart and
/// 300 below the last, for every part's list and every system's effective
/// list. Nothing when no staff type of height 90 can be had.
void ApplyDefaultStaffSpacing(ScoreBuffer* score);
