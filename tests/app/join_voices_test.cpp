// Edit > Join Voices in a score window: its dialog offers the factor of the
// program's run, refuses one outside 1..20, and on OK joins the close pair
// of opposite stems into one chord as one undo step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <cstring>

#include "app/app_editor_services.h"
#include "app/join_voices_dlg.h"
#include "app/score_app.h"
#include "app/score_doc.h"
#include "editor/swap_files.h"
#include "notation/point_edit_layout.h"
#include "platform/qt/dialog_exchange.h"
#include "score/chord_record.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "support/score_builder.h"
#include "editor/vav_writer.h"
#include "tests/app/private_swap_files.h"
#include "tests/app/score_window_fixture.h"

namespace {

class JoinVoicesTest : public apptest::ScoreWindowFixture {
 protected:
  // One staff 80 high: a chord with its stem up at 400 and one with its
  // stem down at 461, whose laid-out boxes (stem and head) stand 10 units
  // apart, then a barline.
  CEMFView* OpenTwoVoices()
  {
    kvtest::ScoreBuilder b;
    b.Part("Piano", 1).Page();
    b.System(Rect16{150, 400, 2400, 700});
    b.Staff(Rect16{350, 450, 2400, 530});
    const Rect16 stems[2] = {{400, 10, 403, 50}, {461, 40, 464, 80}};
    const uint8_t flags[2] = {chord::kStemUp | chord::kStemNotBeamed | 0x10,
                              chord::kStemDown | chord::kStemNotBeamed | 0x10};
    for (int i = 0; i < 2; ++i) {
      b.Record("vrte", chord::kChordLength, stems[i].left, {1});
      b.Record("stem", chord::kStemLength, stems[i].left, {4, 0, flags[i], 0});
      b.Record("not~", chord::kNoteLength, stems[i].left);
    }
    b.Record("barl", 32, 1900, {0, 0, 0x84, 0x03, 0xFF, 0xFF, 129});
    {
      ScopedCurrentScore current(b.Header());
      GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false);
      const StaffRecords r = StaffRecords::OfRow(b.Score(), 0);
      int stem = 0, note = 0;
      for (int off = 0; off >= 0; off = r.Next(off)) {
        uint8_t* record = r.At(off);
        if (r.KindAt(off) == kKindStem)
          RecordHeadView(record).SetRect(stems[stem++]);
        if (r.KindAt(off) == kKindNote) {
          std::memset(record + 8, 0, chord::kNoteLength - 8);
          record[chord::kNoteStep] = uint8_t(note++ == 0 ? 134 : 130);
          record[chord::kNotePlacement] = chord::kSideLeft;
          record[chord::kNoteVelocity] = record[chord::kNoteStoredVelocity] = chord::kDefaultVelocity;
        }
      }
    }
    const auto path = scratch / "voices.vav";
    if (!WriteVavFile(path.string(), b.Score()))
      return nullptr;
    return Open(path);
  }

  // Stems per chord of the first staff, in order.
  static std::vector<int> ChordStems(CEMFView& view)
  {
    std::vector<int> out;
    ScoreBuffer* score = view.Document().Score();
    ScopedCurrentScore current(view.Document().Header());
    if (!GoToPosition(score, 3, 0, 0, 0, 0, 0, false))
      return out;
    const StaffRecords r = StaffRecords::OfRow(score, 3);
    for (int off = 0; r && off >= 0; off = r.Next(off))
      if (r.KindAt(off) == kKindVrte)
        out.push_back(r.At(off)[chord::kChordStemCount]);
    return out;
  }

  // Answers the next Join Voices dialog with the factor; shown receives the
  // factor it offered.
  static void Answer(const QString& factor, QString& shown, bool& refused)
  {
    QTimer::singleShot(0, [factor, &shown, &refused] {
      auto* dialog = qobject_cast<CJoinVoicesDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      auto* edit = qobject_cast<QLineEdit*>(kv::ControlById(dialog, CJoinVoicesDlg::IDC_FACTOR));
      ASSERT_NE(edit, nullptr);
      shown = edit->text();
      dialog->grab().save(QString("%1/join-voices-dialog.png").arg(KV_BUILD_DIR));
      edit->setText(factor);
      dialog->accept();
      // A refused factor keeps the dialog open.
      refused = dialog->isVisible();
      if (refused)
        dialog->reject();
    });
  }

  apptest::EditingServices editing;
};

TEST_F(JoinVoicesTest, TheDialogsFactorDecidesAndTheJoinIsOneUndoStep)
{
  CEMFView* view = OpenTwoVoices();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(ChordStems(*view), (std::vector<int>{1, 1}));
  QAction* command = Command(CEMFDoc::kJoinVoicesCommand);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->text().remove('&').section('\t', 0, 0), "Join Voices");
  ASSERT_TRUE(command->isEnabled());

  // Out of range: refused, nothing joined.
  QString shown;
  bool refused = false;
  Answer("25", shown, refused);
  command->trigger();
  QApplication::processEvents();
  EXPECT_EQ(shown, "6");
  EXPECT_TRUE(refused);
  EXPECT_EQ(ChordStems(*view), (std::vector<int>{1, 1}));

  // 3 units of a 32nd of the staff height reach 9 units: too short.
  Answer("3", shown, refused);
  command->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(refused);
  EXPECT_EQ(ChordStems(*view), (std::vector<int>{1, 1}));
  EXPECT_EQ(CScoreApp::Get()->m_nJoinVoicesFactor, 3);

  // 4 reach 12: one chord with both stems; the next dialog offers 4.
  Answer("4", shown, refused);
  command->trigger();
  QApplication::processEvents();
  EXPECT_EQ(shown, "3");
  EXPECT_EQ(ChordStems(*view), (std::vector<int>{2}));

  ASSERT_TRUE(Command(CEMFView::kUndoCommand)->isEnabled());
  Command(CEMFView::kUndoCommand)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(ChordStems(*view), (std::vector<int>{1, 1}));
}

}  // namespace
