// Voices of the selected notes: whether the selection holds notes, and the
// voice popup's engine half that gives the selected stems one voice.
#pragma once

class CScoreSession;

/// True when the selection holds a stem (a note or a rest) on the page of
/// row 0: a whole selected system with a stem, or a selected stem; on every
/// page of the part while the part is marked. Row 0 is put back.
bool HasSelectedNotes(CScoreSession& session);

