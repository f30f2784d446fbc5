// Playback > Graphical Controller: the stored velocities of every note of
// the score set back to the default, or drawn toward the middle of their
// range. Cursor row 3 walks the score and is put back.
//
// Reads and writes bytes 14 (velocity in use) and 15 (stored velocity) of
// every head ("not~").
#pragma once

class CScoreSession;

inline constexpr int kDefaultVelocity = 85;

/// Every head whose velocities are not both 85 gets 85 in both; 1 when any
/// head changed.
int ResetVelocities(CScoreSession& session);

/// With lo and hi the least and greatest stored velocity of the score and
/// mid = (lo + hi) / 2, every stored velocity v becomes v + trunc(factor x
/// (mid - v) + 0.5), within 0..127. Nothing for a factor outside (0, 1) or
/// when all velocities are equal; 1 when any head changed.
int NormalizeVelocities(CScoreSession& session, double factor);
