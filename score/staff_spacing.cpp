/*
 * Lays out a system's staves from a staff list and resets staff lists to default distances.
 * Building walks the list once on cursor row 0, carrying a running y from staff to staff. The
 * default spacing rewrites the lists through the shared type table and inserts no staves itself.
 */
#include "score/staff_spacing.h"

#include "score/cursors.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/structure_tables.h"
#include "score/system_view.h"

using kv::BlockTable;

int BuildStavesFromStaffList(ScoreBuffer* score)
{
  if (!score)
    return 0;
  uint8_t* effective = GetEffectiveStaffList(score, 0);
  if (!effective)
    return 1;
  // Staff insertion below does not change the list, but it may be the
  // system's own: work on a copy and write the staff numbers back.
  StaffList list(effective);
  StaffTypeTable types(ScoreView(score).StaffTypes());
  int y = 0;
  for (int i = 0; i < list.Count(); ++i) {
    StaffListEntry entry = list.Entry(i);
    // The height is added before the insertion and the distance after it, so y is each staff's
    // bottom edge: two entries of height 90 and distance 200 give 90 and 380.
    y += types.Height(entry.StaffType());
    int count = GetStaffCount(score, 0);
    if (count > 0)
      SeekStaff(score, 0, count - 1);
    Rect16 rect;
    rect.Set(0, 0, 0, y);
    InsertStaff(score, count > 0 ? kNextIndex : 0, rect);
    y += entry.Distance();
    entry.SetStaffNumber(uint8_t(i));
  }
  return 1;
}

void ApplyDefaultStaffSpacing(ScoreBuffer* score)
{
  if (!score)
    return;
  StaffTypeTable types(ScoreView(score).StaffTypes());
  // Settled before any list is touched, so that a failure here leaves the parts' and systems'
  // lists as they were.
  int plain = types.FindOrAdd(5, 90, 0);
  if (plain < 0)
    return;
  BlockTable& table = BlockTable::Global();
  ScoreView view(score);
  for (int p = 0; p < view.PartCount(); ++p) {
    PartView part(table.Data(view.Part(p)));
    if (!part)
      continue;
    ApplyStaffTypeSpacing(types, StaffList(part.DefaultStaffList()), plain, 90, 200, 300);
    for (int g = 0; g < part.PageCount(); ++g) {
      PageView page(table.Data(part.Page(g)));
      for (int s = 0; page && s < page.SystemCount(); ++s) {
        SystemView system(table.Data(page.System(s)));
        if (system && StaffList(system.StaffList()).IsSet())
          ApplyStaffTypeSpacing(types, StaffList(system.StaffList()), plain, 90, 200, 300);
      }
    }
  }
}
