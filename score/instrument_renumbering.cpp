/*
 * Brings instrument indexes that point past the score's instrument table back into range by taking
 * them modulo the table's count. Cursor row 3 visits each part, where the slots and the default
 * staff list are folded, and then each page and system, whose own staff lists are folded too. The
 * result also reports whether a part has staff list entries, so 1 does not prove that an index
 * changed.
 */
#include "score/instrument_renumbering.h"

#include "score/cursors.h"
#include "score/instruments.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"
#include "score/system_view.h"

int RenumberStaffInstruments(ScoreBuffer* score)
{
  if (!score)
    return 0;
  int n = InstrumentTable(ScoreView(score).Instruments()).Count();
  bool folded = false;
  bool anyEntries = false;
  auto foldVoices = [&](StaffList list, int entries) {
    for (int i = 0; i < entries; ++i) {
      StaffListEntry e = list.Entry(i);
      for (int v = 0; v < 4; ++v) {
        // With 5 instruments, index 7 becomes 2. An empty table leaves n at 0, and the test for it
        // also prevents a modulo by zero.
        if (n > 0 && e.VoiceInstrument(v) >= n) {
          e.SetVoiceInstrument(v, uint8_t(e.VoiceInstrument(v) % n));
          folded = true;
        }
      }
    }
  };
  // Row 3 walks the score and is put back where it stood.
  SavedCursorPosition saved;
  SaveCursorPosition(score, 3, &saved);
  ResetCursor(score, 3);
  ClosePart(score, 3);
  while (SeekPart(score, 3, kNextIndex)) {
    ClosePage(score, 3);
    PartView part(CursorBlock(score, 3, kLevelPart));
    uint8_t* table = part.StaffTable();
    for (int slot = 0; slot < kMaxStaffListEntries; ++slot) {
      StaffSlotView s(table, slot);
      int index = s.InstrumentIndex();
      if (index != -1 && n > 0 && index >= n) {
        s.SetInstrumentIndex(int16_t(index % n));
        folded = true;
      }
    }
    StaffList defaults(part.DefaultStaffList());
    if (defaults.Count() > 0)
      anyEntries = true;
    // Folds the full capacity of the list, not just its counted entries.
    foldVoices(defaults, kMaxStaffListEntries);
    while (SeekPage(score, 3, kNextIndex)) {
      CloseSystem(score, 3);
      while (SeekSystem(score, 3, kNextIndex))
        foldVoices(StaffList(SystemView(CursorBlock(score, 3, kLevelSystem)).StaffList()),
                   kMaxStaffListEntries);
    }
  }
  ClosePart(score, 3);
  if (saved.staff >= 0)
    RestoreCursorPosition(score, 3, &saved);
  return folded || anyEntries ? 1 : 0;
}
