// The score document's template dialogs: Edit > Instrument Templates (also
// Options > Define Colors > Part Color) and Stave Templates (Master System
// with Shift and Ctrl held).
#include <QApplication>
#include <algorithm>
#include <array>
#include <cstring>

#include "app/score_app.h"
#include "app/score_doc.h"
#include "app/score_nav_host.h"
#include "app/score_view.h"
#include "app/shaded_score_view.h"
#include "app/startup_platform.h"
#include "dialogs/instrument_templates_dlg.h"
#include "dialogs/stave_templates_dlg.h"
#include "editor/score_session.h"
#include "midi_ui/console/track_strip.h"
#include "midi_ui/instrument_settings_dlg.h"
#include "platform/qt/app_base.h"
#include "platform/qt/mdi_frame.h"
#include "platform/core/block_table.h"
#include "score/cursors.h"
#include "score/instrument_renumbering.h"
#include "score/instruments.h"
#include "score/part_view.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/structure_tables.h"
#include "score_midi/score_to_midi.h"

namespace {

// A staff named after an instrument that was renamed takes the new name:
// its slot is linked to the instrument (its label then follows the table).
void RelinkRenamedInstruments(ScoreBuffer* score, const uint8_t* oldTable)
{
  const InstrumentTable before(const_cast<uint8_t*>(oldTable));
  const InstrumentTable after(ScoreView(score).Instruments());
  const int count = std::min(before.Count(), after.Count());
  ConstScoreView view(score);
  for (int p = 0; p < view.PartCount(); ++p) {
    uint8_t* part = kv::BlockTable::Global().Data(view.Part(p));
    if (!part)
      continue;
    uint8_t* table = PartView(part).StaffTable();
    for (int slot = 0; slot < kStaffSlots; ++slot) {
      StaffSlotView s(table, slot);
      if (s.InstrumentIndex() != -1 || s.Name().empty())
        continue;
      for (int i = 0; i < count; ++i) {
        const bool renamed = before.Name(i) != after.Name(i) || before.ShortName(i) != after.ShortName(i);
        if (renamed && s.Name() == before.Name(i)) {
          SetSlotInstrumentIndex(table, ScoreView(score).Instruments(), slot, i);
          break;
        }
      }
    }
  }
}

}  // namespace

void CEMFDoc::InstrumentTemplatesWithDialog()
{
  if (!Score())
    return;
  // The opening row: the instrument of the current staff's first voice.
  int row = 0;
  {
    ScopedCurrentScore current(m_pHeader.get());
    const int staff = GetStaffIndex(Score(), 0);
    if (uint8_t* list = GetEffectiveStaffList(Score(), 0); list && staff >= 0 && staff < StaffList(list).Count())
      row = StaffList(list).Entry(staff).VoiceInstrument(0);
  }
  CInstrumentTemplatesDlg dialog(ScoreView(Score()).Instruments(), false, row, QApplication::activeWindow());
  ScoreNavHost host(*this);
  dialog.SetNavHost(&host);
  dialog.SetInstrumentSettings([&dialog] {
    // The consoles' strips list the names of their banks' sets again.
    if (EditPortInstrumentSettings(&dialog))
      NotifyTrackStripsByChannel(0, 10, 0, 127, 255);
  });
  // While the dialog walks the staves, the active view shades the systems
  // away from the edit cursor.
  int answer = 0;
  {
    ShadedScoreView shaded(*this);
    answer = dialog.exec();
  }
  // A table left as it was makes no undo step.
  if (answer != QDialog::Accepted ||
      std::memcmp(ScoreView(Score()).Instruments(), dialog.Table().data(), InstrumentTable::kSize) == 0)
    return;
  EditWholeScore([&](CScoreSession& context) {
    std::array<uint8_t, InstrumentTable::kSize> before;
    std::memcpy(before.data(), ScoreView(context.m_pScore).Instruments(), InstrumentTable::kSize);
    std::memcpy(ScoreView(context.m_pScore).Instruments(), dialog.Table().data(), InstrumentTable::kSize);
    RenumberStaffInstruments(context.m_pScore);
    RelinkRenamedInstruments(context.m_pScore, before.data());
  });
  ScopedCurrentScore current(m_pHeader.get());
  ConvertScoreToMidi(Score(), 0, 256);
  UpdateAllViews(nullptr);
}

void CEMFDoc::StaveTemplatesWithDialog()
{
  if (!Score())
    return;
  CStaveTemplatesDlg dialog(ScoreView(Score()).StaffTypes(), QApplication::activeWindow());
  if (dialog.exec() != QDialog::Accepted ||
      std::memcmp(ScoreView(Score()).StaffTypes(), dialog.Table().data(), StaffTypeTable::kSize) == 0)
    return;
  EditWholeScore([&](CScoreSession& context) {
    std::memcpy(ScoreView(context.m_pScore).StaffTypes(), dialog.Table().data(), StaffTypeTable::kSize);
  });
  ScopedCurrentScore current(m_pHeader.get());
  ConvertScoreToMidi(Score(), 0, 256);
  UpdateAllViews(nullptr);
}
