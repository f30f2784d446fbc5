// Folding of instrument indexes into the score's instrument table.
#pragma once

struct ScoreBuffer;

/// Folds every slot instrument index and staff list voice instrument that
/// lies past the instrument table back into it (index modulo the count), over
/// every part, page and system. 1 when something was folded or any part has
/// staff list entries, else 0. Cursor row 3 is put back.
int RenumberStaffInstruments(ScoreBuffer* score);
