// A structural edit as one transaction: the current score's tree is copied
// into the scratch score (sharing the staves), the edit changes the copy,
// and the commit makes it a new ring score laid out on pages, one undo step.
#pragma once

class CScoreEditor;
class CScoreSession;
struct SystemFitRequest;

/// Points the context (an editor or an edit context of its store) at a
/// scratch copy of the store's current score; 1, or 0 (the context stays
/// on the current score).
int BeginStructuralEdit(CScoreSession& context);
/// Records the step and lays the scratch tree out into the new current
/// score. 0 when the step cannot be recorded or the user cancelled a page
/// enlargement: the score is then as before the edit. The editor ends on
/// the current score either way.
int CommitStructuralEdit(CScoreEditor& editor, SystemFitRequest* request);
/// Drops the scratch copy; the editor goes back to the current score.
void CancelStructuralEdit(CScoreEditor& editor);
