// Edit > Bracketing > None, Brace and Grand Staff: every staff of the edit
// cursor's part joined by one brace or grand-staff group, or none, in the
// part's staff list and in every system.
#include "app/score_doc.h"
#include "editor/staff_bracketing.h"
#include "score/score_header.h"
#include "score/structure_tables.h"

void CEMFDoc::InstallBracketingCommands()
{
  for (const int id : {kBracketNone, kBracketBrace, kBracketGrandStaff})
    OnCommand(id, [this, id] { SetBracketingCommand(id); }, [this, id](kv::CommandUpdate& u) {
      u.Enable(Score() != nullptr);
      u.SetCheck(m_nBracketingCmd == id);
    });
}

bool CEMFDoc::SetBracketingCommand(int id)
{
  if (!Score() || id == m_nBracketingCmd)
    return false;
  const int kind = id == kBracketBrace ? bracketing::kBrace : id == kBracketGrandStaff ? bracketing::kGrandStaff
                                                                                        : bracketing::kNone;
  const int inForce = m_nBracketingCmd;
  EditWholeScore([kind, inForce](CScoreSession& context) {
    ScopedCurrentScore current(context.m_pEngine);
    const StaffList list(context.GetStaffTable(0));
    if (!list)
      return;
    // A switch between brace and grand staff clears the other first.
    if (kind == bracketing::kNone || inForce != kBracketNone)
      bracketing::SetBracketing(list, bracketing::kNone, true);
    if (kind != bracketing::kNone)
      bracketing::SetBracketing(list, kind, true);
    bracketing::ApplyBracketFlagsToScore(context, 0);
  });
  m_nBracketingCmd = id;
  SetModifiedFlag(true);
  return true;
}
