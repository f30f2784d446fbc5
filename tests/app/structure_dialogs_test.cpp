// File > New through the New Score dialog, File > Page Setup and
// Edit > Tempo in a score window, as the program runs them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <string>
#include <vector>

#include "app/program_services.h"
#include "app/score_app.h"
#include "app/score_doc.h"
#include "dialogs/page_setup_dlg.h"
#include "dialogs/tempo_dlg.h"
#include "editor/system_types.h"
#include "midi/midi_doc.h"
#include "platform/core/block_table.h"
#include "score/object_records.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/structure_tables.h"
#include "score/system_view.h"
#include "score/undo_log.h"
#include "score_midi/score_midi_link.h"
#include "tests/app/new_score_answer.h"
#include "tests/app/score_window_fixture.h"

namespace {

// Runs the structure dialogs as a user would and checks what they leave in the score, on the
// screen and in the MIDI mirror. The window tests queue an answer for the modal dialog, trigger
// the menu command and then read the document. Reading goes from block ids to bytes through Block,
// down from part to page, system and staff in StavesByPage, and along one staff's records in
// Records. The last two tests need no window and work on a tempo dialog directly.
const uint8_t* Block(kv::BlockId id)
{
  return kv::BlockTable::Global().Data(id);
}

// Every staff of every page, parts in order, by page: the staff blocks.
std::vector<std::vector<const uint8_t*>> StavesByPage(CEMFDoc& doc)
{
  // Holds pointers from the block table, not copies, so the tests collect the staves again after a
  // command has changed the score.
  std::vector<std::vector<const uint8_t*>> pages;
  const ConstScoreView score(doc.Score());
  for (int p = 0; p < score.PartCount(); ++p) {
    const ConstPartView part(Block(score.Part(p)));
    for (int g = 0; g < part.PageCount(); ++g) {
      const ConstPageView page(Block(part.Page(g)));
      // The entry is added before the systems are looked at, so a page without staves still counts
      // and the size of the result is the number of pages.
      auto& staves = pages.emplace_back();
      for (int s = 0; s < page.SystemCount(); ++s) {
        const ConstSystemView system(Block(page.System(s)));
        for (int t = 0; t < system.StaffCount(); ++t) staves.push_back(Block(system.Staff(t)));
      }
    }
  }
  return pages;
}

// The records of a staff with the tag.
std::vector<const uint8_t*> Records(const uint8_t* staff, const char* tag)
{
  std::vector<const uint8_t*> out;
  const ConstStaffHeadView head(staff);
  // Byte 4 of a record is its length, and at least 8 bytes must remain for a record to be read.
  // Records of 18, 24 and 32 bytes are visited at 0, 18 and 42; at 74, with 74 bytes used, the
  // walk ends. A length below 8 ends it too, so a zero length can't loop for ever.
  for (int at = 0; at + 8 <= head.Used() && head.Stream()[at + 4] >= 8; at += head.Stream()[at + 4])
    if (std::memcmp(head.Stream() + at, tag, 4) == 0)
      out.push_back(head.Stream() + at);
  return out;
}

class StructureDialogsTest : public apptest::ScoreWindowFixture {
 protected:
  // This body runs before the members are destroyed, so the application goes while services still
  // exists. The mirror links are reset after that, when the application no longer needs them.
  ~StructureDialogsTest() override
  {
    scoreApp.reset();
    ResetScoreMidiLinks();
  }

  // The answer is registered before the command, which blocks until the dialog closes. The result
  // is null when no score view is active afterwards, as after Cancel.
  CEMFView* NewScore(std::function<void(CNewScoreDlg*)> answer)
  {
    apptest::WhenModal<CNewScoreDlg>([answer](CNewScoreDlg* dialog) { answer(dialog); });
    Command(57600)->trigger();
    QApplication::processEvents();
    return dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
  }

  // Looked up on each call instead of being kept, so a check after a command sees the mirror
  // linked at that moment.
  CMidDoc* Mirror(CEMFView* view) const
  {
    return FindScoreMidDoc(view->Document().Header(), view->Document().Score());
  }

  ProgramServices services;
};

TEST_F(StructureDialogsTest, NewScoreDialogBuildsTheScoreItDescribes)
{
  CEMFView* view = NewScore([](CNewScoreDlg* dialog) {
    auto* type = qobject_cast<QComboBox*>(kv::ControlById(dialog, CNewScoreDlg::IDC_SYSTEM_TYPE));
    // Makes sure that entry 2 is the layout the rest of the test expects, since the entry is
    // chosen by position.
    ASSERT_EQ(type->itemText(2), "Vocal, Piano");
    type->setCurrentIndex(2);
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the test
    // sends it itself.
    emit type->activated(2);
    qobject_cast<QLineEdit*>(kv::ControlById(dialog, CNewScoreDlg::IDC_TITLE))->setText("Evening Song");
    auto* key = qobject_cast<QComboBox*>(kv::ControlById(dialog, CNewScoreDlg::IDC_KEY));
    // The key is found by its data, not its position; the same -2 is expected in each staff's key
    // record below.
    key->setCurrentIndex(key->findData(-2));
    auto* meter = qobject_cast<QComboBox*>(kv::ControlById(dialog, CNewScoreDlg::IDC_METER));
    meter->setCurrentIndex(meter->findText("3/4"));
    // A4 through Page Setup.
    apptest::WhenModal<CPageSetupDlg>([](CPageSetupDlg* setup) {
      // This handler is queued inside the outer one and answers the second dialog, which the click
      // on the Page Setup button opens on top of the first.
      qobject_cast<QComboBox*>(kv::ControlById(setup, CPageSetupDlg::IDC_PAPER))->setCurrentIndex(1);
      EXPECT_EQ(qobject_cast<QLineEdit*>(kv::ControlById(setup, CPageSetupDlg::IDC_WIDTH))->text(), "8.3");
      setup->accept();
    });
    qobject_cast<QPushButton*>(kv::ControlById(dialog, CNewScoreDlg::IDC_PAGE_SETUP))->click();
    dialog->grab().save(QString("%1/new-score-dialog.png").arg(KV_BUILD_DIR));
    dialog->accept();
  });
  ASSERT_NE(view, nullptr);
  view->SetZoomIndex(4);
  view->ScrollToDocPoint(0, 0);
  QApplication::processEvents();
  view->grab().save(QString("%1/new-score-vocal-piano.png").arg(KV_BUILD_DIR));

  CEMFDoc& doc = view->Document();
  const ConstScoreView score(doc.Score());
  EXPECT_EQ(score.Title(), "Evening Song");
  const ConstPartView part(Block(score.Part(0)));
  // StaffList takes a writable pointer, hence the cast; the test only reads through it.
  StaffList master(const_cast<uint8_t*>(part.DefaultStaffList()));
  ASSERT_EQ(master.Count(), 3);
  // Soprano, then the piano's two hands.
  const int instruments[3] = {57, 0, 1};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(master.Entry(i).VoiceInstrument(0), instruments[i]) << i;
  const ConstPageView page(Block(part.Page(0)));
  // The piano's two staves are joined as a grand staff, in every system
  // too, and that is not an undo step; the voice stays outside it.
  StaffList firstSystem(const_cast<uint8_t*>(ConstSystemView(Block(page.System(0))).StaffList()));
  // After masking with 0x700 the piano's staves share bit 0x100, while 0x200 stands on the upper
  // one only and 0x400 on the lower one only. The voice has none of the three.
  const uint16_t grandStaff[3] = {0, 0x300, 0x500};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(master.Entry(i).Joins() & 0x700, grandStaff[i]) << i;
    EXPECT_EQ(firstSystem.Entry(i).Joins() & 0x700, grandStaff[i]) << i;
  }
  EXPECT_FALSE(CanUndo(doc.Header()));
  LevelDescriptor descriptor(const_cast<uint8_t*>(page.Descriptor()));
  // Entry 1 of the paper list is stored as 2. The landscape test below finds the same width and
  // height exchanged.
  EXPECT_EQ(descriptor.Word(LevelDescriptor::kPaperSize), 2);
  EXPECT_EQ(descriptor.Word(LevelDescriptor::kWidth), 2485);
  EXPECT_EQ(descriptor.Word(LevelDescriptor::kHeight), 3514);

  const auto pages = StavesByPage(doc);
  ASSERT_FALSE(pages.empty());
  // With whole systems of three staves, i % 3 gives the staff within its system and i < 3 picks
  // out the first system.
  ASSERT_EQ(pages[0].size() % 3, 0u);
  for (size_t i = 0; i < pages[0].size(); ++i) {
    SCOPED_TRACE(i);
    const auto keys = Records(pages[0][i], "kysg");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(ConstKeySigRecordView(keys[0]).Key(), -2);
    const auto clefs = Records(pages[0][i], "clef");
    ASSERT_EQ(clefs.size(), 1u);
    EXPECT_EQ(clefs[0][16], i % 3 == 2 ? 2 : 1);  // the left hand in bass clef
    const auto meters = Records(pages[0][i], "tmsg");
    // The meter is required on the first system's staves only; nothing is asserted about it on
    // later systems.
    if (i < 3) {
      ASSERT_EQ(meters.size(), 1u);
      EXPECT_EQ(ConstTimeSigRecordView(meters[0]).Numerator(), 3);
      EXPECT_EQ(ConstTimeSigRecordView(meters[0]).Denominator(), 4);
    }
  }
  // The choices are the next score's defaults.
  EXPECT_EQ(app::Settings().VAVDocumentSettings[9], 2);
  EXPECT_EQ(app::Settings().VAVDocumentSettings[app::vav_document::kPaperSize], 2);
}

TEST_F(StructureDialogsTest, SoloPianoScoreBracesThePianoStavesOnlyOverTheirFullHeight)
{
  apptest::AnswerNewScore(3);
  Command(57600)->trigger();
  QApplication::processEvents();
  auto* view = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  const auto pages = StavesByPage(doc);
  ASSERT_FALSE(pages.empty());
  ASSERT_GE(pages[0].size(), 3u);
  const ConstPageView page(Block(ConstPartView(Block(ConstScoreView(doc.Score()).Part(0))).Page(0)));
  StaffList firstSystem(const_cast<uint8_t*>(ConstSystemView(Block(page.System(0))).StaffList()));
  ASSERT_EQ(firstSystem.Count(), 3);
  // The mask is wider than in the test above: the bits 0x070 must be clear as well, on all three
  // staves.
  EXPECT_EQ(firstSystem.Entry(0).Joins() & 0x770, 0);
  EXPECT_EQ(firstSystem.Entry(1).Joins() & 0x770, 0x300);
  EXPECT_EQ(firstSystem.Entry(2).Joins() & 0x770, 0x500);

  // The ink in a band left of the staves, at 50%: none beside the solo
  // staff, and from the right hand's top line down to the left hand's
  // bottom line beside the piano.
  view->SetZoomIndex(8);
  const Rect16 solo = ConstStaffHeadView(pages[0][0]).Rect();
  const Rect16 upper = ConstStaffHeadView(pages[0][1]).Rect();
  const Rect16 lower = ConstStaffHeadView(pages[0][2]).Rect();
  const QRect sheet = view->PageRect(0);
  // Document units are halved at this zoom. The offsets aim to leave 200 pixels to the left of the
  // solo staff and 100 above it, so the band to be searched is in the picture.
  view->ScrollToDocPoint(sheet.left() + solo.left / 2 - 200, sheet.top() + solo.top / 2 - 100);
  QApplication::processEvents();
  const QImage shot = view->viewport()->grab().toImage();
  shot.save(QString("%1/new-score-solo-piano.png").arg(KV_BUILD_DIR));
  // Taken from the scroll position actually reached, so the mapping holds even if the view could
  // not scroll to the point asked for.
  const QPoint origin = sheet.topLeft() - view->ScrollOrigin();
  // Looks for a dark pixel from 80 to 10 units left of the staves, which stops short of the staff
  // lines themselves. A step of 2 units is one pixel at 50%. Points outside the picture are
  // skipped and count as no ink.
  auto inkRow = [&](int y) {
    for (int x = solo.left - 80; x <= solo.left - 10; x += 2)
      if (const QPoint at = origin + QPoint(x, y) / 2; shot.rect().contains(at) && qGray(shot.pixel(at)) < 128)
        return true;
    return false;
  };
  // -1 means that no ink has been met. The first inked row is kept, while the last one moves down
  // with every further inked row.
  int first = -1, last = -1;
  for (int y = solo.top - 40; y <= lower.bottom + 40; y += 2) {
    const bool ink = inkRow(y);
    if (ink && first < 0)
      first = y;
    if (ink)
      last = y;
  }
  // Checked apart from the extent below, so a mark beside the solo staff fails with its own row
  // number.
  for (int y = solo.top; y <= solo.bottom; y += 2) EXPECT_FALSE(inkRow(y)) << y;
  // The tolerance of 10 units is 5 pixels at this zoom.
  EXPECT_NEAR(first, upper.top, 10);
  EXPECT_NEAR(last, lower.bottom, 10);
}

TEST_F(StructureDialogsTest, NewScoreRefusesALayoutTallerThanThePageAndCancelMakesNoScore)
{
  bool refused = false;
  CEMFView* view = NewScore([&refused](CNewScoreDlg* dialog) {
    auto* type = qobject_cast<QComboBox*>(kv::ControlById(dialog, CNewScoreDlg::IDC_SYSTEM_TYPE));
    type->setCurrentIndex(kCustomSystemType);
    emit type->activated(kCustomSystemType);
    // Six staves in each of eight systems make 48 staves on one page, which is what the dialog has
    // to refuse.
    qobject_cast<QSpinBox*>(kv::ControlById(dialog, CNewScoreDlg::IDC_STAVES))->setValue(6);
    qobject_cast<QSpinBox*>(kv::ControlById(dialog, CNewScoreDlg::IDC_SYSTEMS))->setValue(8);
    dialog->accept();
    // An accepted dialog is hidden at once, so being visible here shows that OK was refused. The
    // dialog is then still running, and reject is needed to let the command return.
    refused = dialog->isVisible();
    dialog->reject();
  });
  // The flag starts as false, so this fails as well if the dialog never opened and the handler
  // never ran.
  EXPECT_TRUE(refused);
  EXPECT_EQ(view, nullptr);
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_NE(questions.shown[0].text.find("page size is too small"), std::string::npos);
}

TEST_F(StructureDialogsTest, PageSetupToA4LandscapeRefitsTheSystemsWithoutLosingAMeasure)
{
  apptest::AnswerNewScore(1, 4);
  Command(57600)->trigger();
  QApplication::processEvents();
  auto* view = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  // Collects the staves anew on each call, so the counts before and after the refit both come from
  // the current blocks.
  auto countBarlines = [&doc] {
    int n = 0;
    for (const auto& page : StavesByPage(doc))
      for (const uint8_t* staff : page) n += int(Records(staff, "barl").size());
    return n;
  };
  const int barlines = countBarlines();
  // The score must start on one page for the later checks of two or more pages, and of one page
  // after undo, to mean something.
  ASSERT_EQ(StavesByPage(doc).size(), 1u);

  int verifyAsked = 0;
  apptest::WhenModal<CPageSetupDlg>([&verifyAsked](CPageSetupDlg* setup) {
    qobject_cast<QComboBox*>(kv::ControlById(setup, CPageSetupDlg::IDC_PAPER))->setCurrentIndex(1);
    qobject_cast<QComboBox*>(kv::ControlById(setup, CPageSetupDlg::IDC_ORIENTATION))->setCurrentIndex(1);
    // Landscape exchanges width and height. The right margin takes up the extra width: 3514 less
    // the left margin of 150 and the staves' 2250 leaves 1114.
    EXPECT_EQ(setup->Work().Word(LevelDescriptor::kWidth), 3514);
    EXPECT_EQ(setup->Work().Word(LevelDescriptor::kHeight), 2485);
    // The right margin follows the wider page: the staves keep their width
    // and nothing asks.
    EXPECT_EQ(setup->Work().Word(LevelDescriptor::kRightMargin), 3514 - 150 - 2250);
    // Typing a wider left margin changes the working width: OK asks, and
    // the answer here rearranges.
    qobject_cast<QLineEdit*>(kv::ControlById(setup, CPageSetupDlg::IDC_LEFT))->setText("1.0");
    // Queued before the accept below, which opens this question and waits for it. The counter
    // proves that it was asked exactly once.
    apptest::WhenModal<CVerifyPageWidthDlg>([&verifyAsked](CVerifyPageWidthDlg* verify) {
      ++verifyAsked;
      qobject_cast<QComboBox*>(kv::ControlById(verify, CVerifyPageWidthDlg::IDC_ACTION))->setCurrentIndex(1);
      verify->grab().save(QString("%1/verify-page-width.png").arg(KV_BUILD_DIR));
      verify->accept();
    });
    setup->accept();
  });
  // Triggering a disabled action does nothing in Qt, so the state is checked first and a disabled
  // command fails here with a clear cause.
  ASSERT_TRUE(Command(CEMFDoc::kPageSetupCommand)->isEnabled());
  Command(CEMFDoc::kPageSetupCommand)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(verifyAsked, 1);

  const auto pages = StavesByPage(doc);
  EXPECT_GE(pages.size(), 2u);
  // The systems may move to other pages, but the number of barline records must stay the same.
  EXPECT_EQ(countBarlines(), barlines);
  const ConstPartView part(Block(ConstScoreView(doc.Score()).Part(0)));
  for (int g = 0; g < part.PageCount(); ++g) {
    const ConstPageView page(Block(part.Page(g)));
    const uint8_t* descriptor = page.Descriptor();
    LevelDescriptor d(const_cast<uint8_t*>(descriptor));
    // A page whose descriptor is not set has no width of its own to compare.
    if (d.IsSet()) {
      EXPECT_EQ(d.Word(LevelDescriptor::kWidth), 3514) << g;
    }
    // The last system on each page must end within the new page height of 2485.
    EXPECT_LE(ConstSystemView(Block(page.System(page.SystemCount() - 1))).Frame().bottom, 2485) << g;
  }
  view->SetZoomIndex(6);
  QApplication::processEvents();
  view->grab().save(QString("%1/page-setup-a4-landscape.png").arg(KV_BUILD_DIR));

  // One undo step takes it back.
  Command(CEMFView::kUndoCommand)->trigger();
  QApplication::processEvents();
  // Back to one page after a single undo, so the new page size and the moved systems belong to the
  // same step.
  EXPECT_EQ(StavesByPage(doc).size(), 1u);
}

TEST_F(StructureDialogsTest, TempoDialogChangesTheTempoTheMirrorPlays)
{
  apptest::AnswerNewPianoScore();
  Command(57600)->trigger();
  QApplication::processEvents();
  auto* view = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
  ASSERT_NE(view, nullptr);
  ASSERT_NE(Mirror(view), nullptr);
  // MIDI tempo is in microseconds per quarter note: 60,000,000 / 120 = 500,000.
  EXPECT_EQ(Mirror(view)->m_song.GetTempoAt(0), 500000u);

  QString shown;
  apptest::WhenModal<CTempoDlg>([&shown](CTempoDlg* dialog) {
    auto* edit = qobject_cast<QLineEdit*>(kv::ControlById(dialog, CTempoDlg::IDC_TEMPO));
    shown = edit->text();
    // Half notes at 45: the dialog keeps the speed when the unit changes.
    auto* beat = qobject_cast<QComboBox*>(kv::ControlById(dialog, CTempoDlg::IDC_BEAT));
    // The tempo is typed while the unit is still the quarter. Changing the unit then turns 90
    // quarters into 45 halves; in the opposite order 90 would mean halves.
    edit->setText("90");
    beat->setCurrentIndex(3);
    EXPECT_EQ(edit->text(), "45");
    dialog->grab().save(QString("%1/tempo-dialog.png").arg(KV_BUILD_DIR));
    dialog->accept();
  });
  Command(CEMFDoc::kTempoCommand)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(shown, "120");
  const ConstScoreView score(view->Document().Score());
  // The score keeps the speed in quarters, 90, although the edit reads 45; the half note is stored
  // beside it as beat 3.
  EXPECT_EQ(score.Tempo(), 90);
  EXPECT_EQ(score.TempoBeat(), 3);
  // 60,000,000 / 90 is 666,666.67 microseconds per quarter. Taking the 45 for quarters would have
  // given 1,333,333.
  EXPECT_EQ(Mirror(view)->m_song.GetTempoAt(0), 666667u);  // rounded
}

// OK with the metronome mark ticked shows the mark above the first staff
// and leaves the pages as they were; the preview draws the note itself.
TEST_F(StructureDialogsTest, AShownMetronomeMarkIsDrawnOnThePage)
{
  apptest::AnswerNewPianoScore();
  Command(57600)->trigger();
  QApplication::processEvents();
  auto* view = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  const size_t pages = StavesByPage(doc).size();
  // Runs the tempo dialog once with the mark on or off and returns the page and the preview. The
  // preview is grabbed before OK, while the dialog is open, and the page afterwards, once the
  // change has been applied.
  const auto picture = [&](bool visible) {
    QImage preview;
    apptest::WhenModal<CTempoDlg>([&](CTempoDlg* dialog) {
      auto* box = qobject_cast<QCheckBox*>(kv::ControlById(dialog, CTempoDlg::IDC_VISIBLE));
      // A click toggles the box, so it is sent only when the state differs from the one wanted.
      if (box->isChecked() != visible)
        box->click();
      preview = kv::ControlById(dialog, CTempoDlg::IDC_PREVIEW)->grab().toImage();
      dialog->accept();
    });
    Command(CEMFDoc::kTempoCommand)->trigger();
    QApplication::processEvents();
    view->viewport()->repaint();
    return std::pair{view->viewport()->grab().toImage(), preview};
  };
  // The rectangle is clipped to the image first, so no pixel outside it is read; each comparison
  // adds 0 or 1.
  const auto dark = [](const QImage& image, QRect r) {
    int count = 0;
    r = r.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) count += qGray(image.pixel(x, y)) < 128;
    return count;
  };
  // Both pictures are taken after an OK in the same dialog, so the mark's visibility is the only
  // setting changed between them.
  const auto [hidden, hiddenPreview] = picture(false);
  const auto [shown, shownPreview] = picture(true);
  shown.save(QString("%1/metronome-mark-on-page.png").arg(KV_BUILD_DIR));
  shownPreview.save(QString("%1/tempo-preview.png").arg(KV_BUILD_DIR));
  EXPECT_GT(ConstScoreView(doc.Score()).Tempo(), 0);
  EXPECT_EQ(StavesByPage(doc).size(), pages);
  // At least 31 more dark pixels are required, so a stray pixel or two does not pass for the mark.
  EXPECT_GT(dark(shown, shown.rect()), dark(hidden, hidden.rect()) + 30);
  // The note, stem and all, stands at the preview's left, as tall as the
  // text beside it (a bare head at the text's size would be a dot).
  int inkRows = 0;
  // Counts the rows with ink in the left sixth of the preview. The limit of 192 is lighter than
  // the 128 used for the page, so the grey edges of smoothed shapes count too. For a preview 60
  // pixels high, more than 10 rows must have ink.
  for (int y = 0; y < shownPreview.height(); ++y) {
    bool ink = false;
    for (int x = 0; x < shownPreview.width() / 6; ++x) ink |= qGray(shownPreview.pixel(x, y)) < 192;
    inkRows += ink;
  }
  EXPECT_GT(inkRows, shownPreview.height() / 6) << "rows with ink at the left";
}

// The dialog on its own: clamping and the beat unit keeping the speed.
TEST(TempoDlg, TypedTempiAreClampedAndTheBeatUnitKeepsTheSpeed)
{
  // In startBeat 3 is a half note, 4 a quarter and 5 an eighth. The entries of the unit list are
  // numbered separately, so index 3 is the half but index 0 the eighth.
  struct Case {
    int startBpm;
    int startBeat;
    int index;  // the new beat unit's entry
    int expected;
  };
  // A quarter at 300 as an eighth is 600, held at 300 though the edit
  // already reads 300.
  const Case cases[] = {{200, 4, 3, 100}, {20, 3, 0, 80}, {300, 5, 3, 75}, {80, 4, 2, 53}, {300, 4, 0, 300}};
  // A quarter at 200 is a half at 100, and a half at 20 is an eighth at 80. An eighth at 300 is a
  // half at 75. Entry 2 is the dotted quarter: 80 / 1.5 = 53.3, stored as 53.
  for (const Case& c : cases) {
    CTempoDlg dialog;
    // The mark is filled in before the dialog is shown, so the dialog opens with the case's tempo
    // and unit.
    auto* mark = dialog.m_tempoMark.GetTyped(kTemkTag, CTemkObj::kSize);
    ASSERT_NE(mark, nullptr);
    TempoMarkRecordView(mark).SetBeatWord(uint16_t(c.startBeat));
    TempoMarkRecordView(mark).SetBpm(uint16_t(c.startBpm));
    dialog.show();
    QApplication::processEvents();
    qobject_cast<QComboBox*>(kv::ControlById(&dialog, CTempoDlg::IDC_BEAT))->setCurrentIndex(c.index);
    EXPECT_EQ(dialog.Bpm(), c.expected) << c.startBpm << " " << c.startBeat;
    dialog.reject();
  }
  CTempoDlg dialog;
  dialog.show();
  QApplication::processEvents();
  auto* edit = qobject_cast<QLineEdit*>(kv::ControlById(&dialog, CTempoDlg::IDC_TEMPO));
  EXPECT_EQ(edit->text(), "120");  // a mark without tempo opens at 120, quarter
  // Values below 20 are raised to it and values above 300 lowered to it. After "-5" the tempo is
  // 300, which is also what the entry before it left.
  for (auto [typed, stored] : {std::pair{"10", 20}, std::pair{"1000", 300}, std::pair{"-5", 300}}) {
    edit->setText(typed);
    EXPECT_EQ(dialog.Bpm(), stored) << typed;
  }
  dialog.reject();
}

// The tempo edit takes digits only: letters and signs typed are dropped.
TEST(TempoDlg, TheTempoEditTakesDigitsOnly)
{
  CTempoDlg dialog;
  dialog.show();
  QApplication::processEvents();
  auto* edit = qobject_cast<QLineEdit*>(kv::ControlById(&dialog, CTempoDlg::IDC_TEMPO));
  ASSERT_NE(edit, nullptr);
  // With the old text selected, the first digit typed replaces it instead of being added to it.
  edit->selectAll();
  // Sends real key presses, which pass through the edit's input check one by one. The 1, 5 and 0
  // remain, and 150 lies between 20 and 300, so clamping plays no part in the result.
  QTest::keyClicks(edit, "1a5-0x");
  EXPECT_EQ(edit->text(), "150");
  EXPECT_EQ(dialog.Bpm(), 150);
  dialog.reject();
}

}  // namespace
