// Seeking a cursor row at a level given by its code.
#pragma once

struct ScoreBuffer;

/// SeekPart, SeekPage, SeekSystem or SeekStaff by level code (32 to 256);
/// 0 for any other code.
int SeekLevel(ScoreBuffer* score, int row, int level, int index);
