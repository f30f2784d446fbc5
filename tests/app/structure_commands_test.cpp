// Edit > Unify Signatures: the Unify Score dialog's defaults and control
// states, and the command bringing the opening key of the first system to
// the next system as one undo step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QTimer>

#include "app/score_doc.h"
#include "dialogs/unify_score_dlg.h"
#include "platform/core/block_table.h"
#include "platform/qt/dialog_exchange.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "support/score_builder.h"
#include "tests/app/private_swap_files.h"
#include "tests/app/score_window_fixture.h"

namespace {

// Checks the Unify Score dialog by itself and then the command that runs it on an open score. The
// dialog test needs no document: it reads and clicks the controls of a dialog it makes. The
// command test builds two systems in memory, opens them in a score window and answers the modal
// dialog from a timer. OpeningKeys reads the keys back from the document before the command, after
// it and after undo, so the three results can be compared directly.
class StructureCommandsTest : public apptest::ScoreWindowFixture {
 protected:
  // Callers write the record's own bytes through the returned pointer right away, before they add
  // the next record.
  static uint8_t* Add(kvtest::ScoreBuilder& b, const char* tag, int length, int x)
  {
    return b.AddRecord(tag, length, x);
  }

  // Keys of the first staff of each system.
  static std::vector<int> OpeningKeys(CEMFView& view)
  {
    std::vector<int> keys;
    ScoreBuffer* score = view.Document().Score();
    ScopedCurrentScore current(view.Document().Header());
    // The walk below moves row 3, so the guard is taken before the first GoToPosition.
    RowPositionGuard keep(score, 3);
    for (int system = 0; system < 2; ++system) {
      // Stays 0 when the system can't be reached or has no key record, so a 0 in the result can
      // mean "no key" as well as a key of 0.
      int key = 0;
      if (GoToPosition(score, 3, 0, 0, system, 0, 0, false)) {
        const StaffRecords r = StaffRecords::OfRow(score, 3);
        // A negative offset from Next ends the walk; the break makes the first key on the staff
        // the one reported.
        for (int off = 0; off >= 0; off = r.Next(off))
          if (r.KindAt(off) == kKindKysg) {
            key = ConstKeySigRecordView(r.At(off)).Key();
            break;
          }
      }
      keys.push_back(key);
    }
    return keys;
  }

  apptest::EditingServices editing;
};

TEST_F(StructureCommandsTest, UnifyScoreDialogOpensWithItsDefaultsAndEnablesByCheckBox)
{
  CUnifyScoreDlg dialog;
  dialog.show();
  // The cast goes to the common button base, so one helper serves check boxes and radio buttons.
  auto check = [&](int id) { return qobject_cast<QAbstractButton*>(kv::ControlById(&dialog, id)); };
  EXPECT_TRUE(check(CUnifyScoreDlg::IDC_KEY_TIME)->isChecked());
  EXPECT_TRUE(check(CUnifyScoreDlg::IDC_KEY_TOP_LINE)->isChecked());
  EXPECT_TRUE(check(CUnifyScoreDlg::IDC_KEY_TOP_LINE)->isEnabled());
  EXPECT_FALSE(check(CUnifyScoreDlg::IDC_CLEFS)->isChecked());
  EXPECT_FALSE(check(CUnifyScoreDlg::IDC_CLEF_EVERY_MEASURE)->isEnabled());
  EXPECT_FALSE(check(CUnifyScoreDlg::IDC_RESTS)->isChecked());
  // The every-measure choice is disabled until this click, which must both enable it and leave it
  // chosen.
  check(CUnifyScoreDlg::IDC_CLEFS)->click();
  EXPECT_TRUE(check(CUnifyScoreDlg::IDC_CLEF_EVERY_MEASURE)->isEnabled());
  EXPECT_TRUE(check(CUnifyScoreDlg::IDC_CLEF_EVERY_MEASURE)->isChecked());
  dialog.reject();
}

TEST_F(StructureCommandsTest, UnifySignaturesGivesEverySystemTheKeyInForceAsOneUndoStep)
{
  kvtest::ScoreBuilder b;
  b.Part("Piano", 1).Page();
  for (int system = 0; system < 2; ++system) {
    b.System(Rect16{150, int16_t(400 + 400 * system), 2400, int16_t(700 + 400 * system)});
    b.Staff(Rect16{350, int16_t(450 + 400 * system), 2400, int16_t(514 + 400 * system)});
    Add(b, "clef", 18, 20)[16] = 1;
    // Only the first system gets a key record, so the second reads as 0 and the starting keys are
    // {2, 0}.
    if (system == 0) {
      uint8_t* k = Add(b, "kysg", 24, 60);
      kv::StoreI16LE(k, 16, 60);
      k[20] = 16;
      k[21] = 2;
      k[22] = 1;
    }
    uint8_t* bar = Add(b, "barl", 32, 1900);
    kv::StoreI16LE(bar, 20, int16_t(system + 2));
    bar[22] = 0x84;
  }
  CEMFView* view = OpenScore(std::move(b), "unify.vav");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(OpeningKeys(*view), (std::vector<int>{2, 0}));
  // Queued before the trigger, because the command does not return while its modal dialog is open;
  // the timer fires inside the dialog's own event loop.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<CUnifyScoreDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->accept();
  });
  Command(CEMFDoc::kUnifySignaturesCommand)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(OpeningKeys(*view), (std::vector<int>{2, 2}));
  // Triggered once only: a change logged as several steps would not be back at {2, 0} after it.
  Command(57643)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(OpeningKeys(*view), (std::vector<int>{2, 0}));
}

}  // namespace
