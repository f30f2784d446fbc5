// Edit > Transpose in a score window: the sheet offers the cursor staff's key,
// OK transposes the part as one undo step (notes, key signature, chord
// symbol), Undo gives the staff's bytes back, and a run
// that carries a note out of range is taken back with a message.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "app/program_services.h"
#include "app/score_app.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "chords/guitar_chord_lib.h"
#include "dialogs/guch_edit_sheet.h"
#include "dialogs/guitar_chord_dlg.h"
#include "dialogs/transpose_sheet.h"
#include "editor/pitch_spelling.h"
#include "midi/midi_doc.h"
#include "midi/midi_item.h"
#include "midi/midi_track.h"
#include "midi/score_mirror_link.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "platform/midi/midi_devices.h"
#include "platform/midi/midi_port.h"
#include "platform/qt/dialog_exchange.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/guitar_chord_record.h"
#include "score/instruments.h"
#include "score/object_records.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"
#include "score/system_records.h"
#include "score/system_view.h"
#include "score_midi/score_midi_link.h"
#include "support/demo_scores.h"
#include "support/score_builder.h"
#include "tests/app/manual_playback.h"
#include "tests/app/private_swap_files.h"
#include "tests/app/score_window_fixture.h"

namespace {

class TransposeCommandTest : public apptest::ScoreWindowFixture {
 protected:
  static uint8_t* Add(kvtest::ScoreBuilder& b, const char* tag, int length, int x)
  {
    return b.AddRecord(tag, length, x);
  }

  // One treble staff in the key given: a chord symbol, then one quarter
  // note a measure at each step, the first two tied over the barline.
  CEMFView* OpenStaff(int key, std::vector<int> steps, uint8_t firstAccidental = 0, bool slurs = false)
  {
    kvtest::ScoreBuilder b;
    b.Part("Piano", 1).Page();
    b.System(Rect16{150, 400, 2400, 700});
    b.Staff(Rect16{350, 450, 2400, 514});
    {
      // The system lists its staff, so that the mirror plays it.
      const uint8_t* part = kv::BlockTable::Global().Data(ConstScoreView(b.Score()).Part(0));
      const uint8_t* page = kv::BlockTable::Global().Data(ConstPartView(part).Page(0));
      StaffList list(SystemView(kv::BlockTable::Global().Data(ConstPageView(page).System(0))).StaffList());
      list.SetSetWord(1);
      list.SetCount(1);
      StaffListEntry e = list.Entry(0);
      e.SetStaffType(0);
      e.SetPartNumber(0);
      e.SetStaffNumber(0);
      e.SetJoins(0);
    }
    Add(b, "clef", 18, 20)[16] = 1;
    if (key) {
      uint8_t* k = Add(b, "kysg", 24, 60);
      k[20] = key < 0 ? 1 : 16;
      k[21] = uint8_t(std::abs(key));
      k[22] = 1;
    }
    uint8_t* meter = Add(b, "tmsg", 20, 130);
    meter[18] = 1;  // one quarter a measure
    meter[19] = 4;
    uint8_t* symbol = Add(b, "guch", 72, 180);
    symbol[16] = 0x83;  // E flat
    int x = 200, measure = 1;
    // With slurs: one over each of the first two notes, ids 7 and 8.
    auto slur = [&](const char* tag, int id) {
      uint8_t* record = Add(b, tag, 40, x - 10);
      kv::StoreU16LE(record, 16, uint16_t(id));
      kv::StoreI16LE(record, 10, -20);
      kv::StoreI16LE(record, 14, 0);
      for (int at : {22, 26, 30, 34}) kv::StoreI16LE(record, size_t(at), int16_t(at == 26 || at == 30 ? -20 : -5));
    };
    for (size_t i = 0; i < steps.size(); ++i) {
      if (slurs && i < 2)
        slur("slur", 7 + int(i));
      Add(b, "vrte", chord::kChordLength, x)[chord::kChordStemCount] = 1;
      uint8_t* stem = Add(b, "stem", chord::kStemLength, x);
      stem[chord::kStemNoteValue] = 4;
      stem[chord::kStemFlags] = 0x08 | 0x01 | 0x10;
      uint8_t* note = Add(b, "not~", chord::kNoteLength, x);
      note[chord::kNoteStep] = uint8_t(steps[i]);
      note[chord::kNoteAccidental] = i == 0 ? firstAccidental : 0;
      note[chord::kNoteVelocity] = note[chord::kNoteStoredVelocity] = chord::kDefaultVelocity;
      if (i < 2) {
        note[chord::kNoteTies] = i == 0 ? 0xC0 : 0x0C;
        kv::StoreU16LE(Add(b, i == 0 ? "tieb" : "tie-", 40, x), 16, 5);
      }
      if (slurs && i < 2)
        slur("slu-", 7 + int(i));
      uint8_t* bar = Add(b, "barl", 32, x + 150);
      kv::StoreI16LE(bar, 18, int16_t(x + 150));
      kv::StoreI16LE(bar, 20, int16_t(++measure));
      bar[22] = 0x84;
      x += 300;
    }
    CEMFView* view = OpenScore(std::move(b), "transpose.vav");
    if (view) {
      ScopedCurrentScore current(view->Document().Header());
      // Barlines numbered as every edit and undo leaves them.
      SyncSystemRecords(view->Document().Score(), 0);
      GoToPosition(view->Document().Score(), 0, 0, 0, 0, 0, 0, false);
    }
    return view;
  }

  // The keys the score's MIDI mirror plays, in time order.
  static std::vector<int> MirrorKeys(CEMFView& view)
  {
    std::vector<std::pair<uint32_t, int>> timed;
    CMidDoc* mirror = FindScoreMidDoc(view.Document().Header(), view.Document().Score());
    if (!mirror)
      return {};
    CMidiSong& song = mirror->m_song;
    for (int t = song.FirstTrack(); t != CMidiSong::kNoTrack; t = song.NextTrack(t)) {
      const CMidiTrack* track = song.GetTrack(t);
      for (uint16_t i = track->Events().TailIndex(); i; i = track->Events().PrevIndex(i))
        if (const CMidiEvent* e = track->GetEvent(i); e && e->IsNote() && e->IsNoteOn())
          timed.emplace_back(uint32_t(e->EventTime()), e->GetKey());
    }
    std::sort(timed.begin(), timed.end());
    std::vector<int> keys;
    for (const auto& k : timed) keys.push_back(k.second);
    return keys;
  }

  // The open Transpose sheet, turned to its Limits page as the user does.
  static CTransposeSheet* SheetOnLimitsPage()
  {
    auto* sheet = qobject_cast<CTransposeSheet*>(QApplication::activeModalWidget());
    if (sheet) {
      sheet->Tabs()->setCurrentWidget(&sheet->LimitsPage());
      QApplication::processEvents();
    }
    return sheet;
  }

  static std::vector<uint8_t> StaffBytes(CEMFView& view)
  {
    ScoreBuffer* score = view.Document().Score();
    ScopedCurrentScore current(view.Document().Header());
    RowPositionGuard keep(score, 3);
    if (!GoToPosition(score, 3, 0, 0, 0, 0, 0, false))
      return {};
    const StaffRecords r = StaffRecords::OfRow(score, 3);
    return {r.Bytes().begin(), r.Bytes().end()};
  }

  static std::vector<std::vector<uint8_t>> Records(CEMFView& view, int kind)
  {
    std::vector<std::vector<uint8_t>> out;
    ScoreBuffer* score = view.Document().Score();
    ScopedCurrentScore current(view.Document().Header());
    RowPositionGuard keep(score, 3);
    if (!GoToPosition(score, 3, 0, 0, 0, 0, 0, false))
      return out;
    const StaffRecords r = StaffRecords::OfRow(score, 3);
    for (int off = 0; off >= 0; off = r.Next(off))
      if (r.KindAt(off) == kind)
        out.emplace_back(r.At(off), r.At(off) + r.At(off)[4]);
    return out;
  }

  ~TransposeCommandTest() override
  {
    scoreApp.reset();
    ResetScoreMidiLinks();
  }

  // The services the program installs at start-up, the score-MIDI link
  // with them.
  ProgramServices services;
};

TEST_F(TransposeCommandTest, UpAMajorSecondFromEFlatMajorIsOneUndoStep)
{
  // E flat, E flat tied, A flat, D in E flat major.
  CEMFView* view = OpenStaff(-3, {128, 128, 131, 127});
  ASSERT_NE(view, nullptr);
  const std::vector<uint8_t> before = StaffBytes(*view);
  const std::vector<int> keysBefore = MirrorKeys(*view);
  ASSERT_FALSE(keysBefore.empty());
  QAction* command = Command(CEMFDoc::kTransposeCommand);
  ASSERT_NE(command, nullptr);
  ASSERT_TRUE(command->isEnabled());

  QString major;
  int barShown = 99;
  QTimer::singleShot(0, [&] {
    auto* sheet = qobject_cast<CTransposeSheet*>(QApplication::activeModalWidget());
    ASSERT_NE(sheet, nullptr);
    auto* bar = qobject_cast<QScrollBar*>(kv::ControlById(&sheet->TypePage(), CTransposeTypePage::IDC_BAR));
    barShown = bar->value();
    major = qobject_cast<QLabel*>(kv::ControlById(&sheet->TypePage(), CTransposeTypePage::IDC_MAJOR))->text();
    // Two lines up the bar: two flats fewer, F major.
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    sheet->grab().save(QString("%1/transpose-sheet.png").arg(KV_BUILD_DIR));
    sheet->accept();
  });
  command->trigger();
  QApplication::processEvents();
  EXPECT_EQ(barShown, 3);
  EXPECT_EQ(major, "Eb Major");

  std::vector<int> steps;
  for (const auto& n : Records(*view, kKindNote)) {
    steps.push_back(n[chord::kNoteStep]);
    EXPECT_EQ(n[chord::kNoteAccidental] & 0xFC, 0);
  }
  EXPECT_EQ(steps, (std::vector<int>{129, 129, 132, 128}));  // F, F, B flat, E
  const auto keys = Records(*view, kKindKysg);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(ConstKeySigRecordView(keys[0].data()).Key(), -1);
  EXPECT_EQ(Records(*view, kKindGuch).at(0)[16], 0x04);  // E flat becomes F
  EXPECT_EQ(Records(*view, kKindTieb).size(), 1u);
  EXPECT_EQ(Records(*view, kKindTieEnd).size(), 1u);
  EXPECT_TRUE(view->Document().IsModified());
  // The mirror plays every note a whole tone higher.
  std::vector<int> raised = keysBefore;
  for (int& key : raised) key += 2;
  EXPECT_EQ(MirrorKeys(*view), raised);

  QAction* undo = Command(57643);
  ASSERT_NE(undo, nullptr);
  ASSERT_TRUE(undo->isEnabled());
  undo->trigger();
  QApplication::processEvents();
  EXPECT_EQ(StaffBytes(*view), before);
  EXPECT_EQ(MirrorKeys(*view), keysBefore);
}

// A run that carries a key past seven flats or a note past the staff's steps
// is taken back, with a message that tells which.
TEST_F(TransposeCommandTest, ARunThatLeavesTheRangeIsTakenBackWithItsMessage)
{
  const std::string keyMessage = "Transposition failed. Try to unify signatures first and then try again.";
  const std::string staffMessage =
      "Transposition failed. A note would leave the range of its staff; try a smaller interval.";
  struct Case {
    const char* what;
    int key, step;
    TransposeSettings::Type type;
    int halfSteps, targetKey;
    const std::string& message;
  };
  const Case cases[] = {
      {"an octave up from the top", 0, 250, TransposeSettings::kPitch, 12, 0, staffMessage},
      {"100 half steps (58 steps) up", 0, 200, TransposeSettings::kPitch, 100, 0, staffMessage},
      {"100 half steps down", 0, 50, TransposeSettings::kPitch, -100, 0, staffMessage},
      {"G flat major down to nine flats", -6, 128, TransposeSettings::kKey, 0, -9, keyMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CEMFView* view = OpenStaff(c.key, {c.step});
    ASSERT_NE(view, nullptr);
    const std::vector<uint8_t> before = StaffBytes(*view);
    CEMFDoc::TransposeRequest request;
    request.settings.type = c.type;
    request.settings.halfSteps = c.halfSteps;
    request.key = c.targetKey;
    questions.shown.clear();
    EXPECT_EQ(view->Document().Transpose(request), CEMFDoc::TransposeResult::Failed);
    EXPECT_EQ(StaffBytes(*view), before);
    ASSERT_FALSE(questions.shown.empty());
    EXPECT_EQ(questions.shown.back().text, c.message);
    // Nothing is left to redo.
    EXPECT_FALSE(Command(57644)->isEnabled());
    view->Document().SetModifiedFlag(false);
    scoreApp->CloseTemplates(~0);
  }
}

TEST_F(TransposeCommandTest, TheSheetRefusesMeasuresOutsideTheScore)
{
  CTransposeSheet sheet(8, 0, 0, nullptr);
  sheet.LimitsPage().m_nFirstMeasure = 6;
  sheet.LimitsPage().m_nLastMeasure = 4;  // before the first
  sheet.show();
  sheet.accept();
  EXPECT_TRUE(sheet.isVisible());
  sheet.LimitsPage().m_nLastMeasure = 7;
  sheet.LimitsPage().UpdateData(false);
  sheet.accept();
  EXPECT_FALSE(sheet.isVisible());
}

TEST_F(TransposeCommandTest, TheKeyBarPagesThroughTheCircle)
{
  CTransposeSheet sheet(8, 0, 0, nullptr);
  sheet.TypePage().SetKey(-3);
  sheet.show();
  auto* bar = qobject_cast<QScrollBar*>(kv::ControlById(&sheet.TypePage(), CTransposeTypePage::IDC_BAR));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->value(), 3);
  const int expected[] = {0, -7};
  for (int value : expected) {
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(bar->value(), value);
  }
  for (int value : {0, 7}) {
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(bar->value(), value);
  }
  EXPECT_EQ(sheet.TypePage().GetKey(), -7);
  sheet.reject();
}

// On a grand staff in E flat major: the part list names the parts; choosing
// the lower part shows its clef and key on the Type page and keeps what was
// typed there; OK transposes that part by the half steps typed. A page is
// read when it is left: a refused value keeps it open.
TEST_F(TransposeCommandTest, ChoosingAPartShowsItsClefAndKeepsWhatWasTyped)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "grand.vav");
  ASSERT_NE(view, nullptr);
  {
    ScoreBuffer* score = view->Document().Score();
    ScopedCurrentScore current(view->Document().Header());
    ASSERT_EQ(SeekPart(score, 3, 0), kLevelPart);
    ASSERT_EQ(SetStaffInstrument(score, 3, 0, "Right hand", "R.H."), 1);
    ASSERT_EQ(SetStaffInstrument(score, 3, 1, "Left hand", "L.H."), 1);
    ResetCursor(score, 3);
    SyncSystemRecords(score, 0);
  }
  const auto staffBytes = [view](int staff) {
    ScoreBuffer* score = view->Document().Score();
    ScopedCurrentScore current(view->Document().Header());
    RowPositionGuard keep(score, 3);
    if (!GoToPosition(score, 3, 0, 0, 0, staff, 0, false))
      return std::vector<uint8_t>{};
    const StaffRecords r = StaffRecords::OfRow(score, 3);
    return std::vector<uint8_t>(r.Bytes().begin(), r.Bytes().end());
  };
  const std::vector<uint8_t> upper = staffBytes(0), lower = staffBytes(1);

  QStringList parts;
  int clefShown = 0, keyShown = 0, halfStepsBack = 0, strategyBack = 0;
  QString major, refused;
  bool stayed = false;
  apptest::WhenModal<CTransposeSheet>([&](CTransposeSheet* sheet) {
    CTransposeTypePage& type = sheet->TypePage();
    CTransposeLimitsPage& limits = sheet->LimitsPage();
    QTabBar* tabs = sheet->Tabs()->tabBar();
    const auto turnTo = [tabs](int page) {
      QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
      QApplication::processEvents();
    };
    qobject_cast<QRadioButton*>(kv::ControlById(&type, CTransposeTypePage::IDC_PITCH))->click();
    auto* half = qobject_cast<QSpinBox*>(kv::ControlById(&type, CTransposeTypePage::IDC_HALF_STEPS));
    half->setValue(5);
    auto* strategy = qobject_cast<QComboBox*>(kv::ControlById(&type, CTransposeTypePage::IDC_STRATEGY));
    strategy->setCurrentIndex(1);
    turnTo(1);
    auto* part = qobject_cast<QComboBox*>(kv::ControlById(&limits, CTransposeLimitsPage::IDC_PART));
    for (int i = 0; i < part->count(); ++i) parts << part->itemText(i);
    part->setCurrentIndex(2);
    emit part->activated(2);
    clefShown = type.GetClef();
    keyShown = type.GetKey();
    major = qobject_cast<QLabel*>(kv::ControlById(&type, CTransposeTypePage::IDC_MAJOR))->text();
    // Measures 3 to 2: leaving the page is refused.
    qobject_cast<QRadioButton*>(kv::ControlById(&limits, CTransposeLimitsPage::IDC_MEASURE))->click();
    qobject_cast<QSpinBox*>(kv::ControlById(&limits, CTransposeLimitsPage::IDC_FIRST))->setValue(3);
    qobject_cast<QSpinBox*>(kv::ControlById(&limits, CTransposeLimitsPage::IDC_LAST))->setValue(2);
    turnTo(0);
    stayed = sheet->Tabs()->currentWidget() == &limits;
    refused = questions.shown.empty() ? QString() : QString::fromStdString(questions.shown.back().text);
    qobject_cast<QRadioButton*>(kv::ControlById(&limits, CTransposeLimitsPage::IDC_ENTIRE))->click();
    qobject_cast<QSpinBox*>(kv::ControlById(&limits, CTransposeLimitsPage::IDC_FIRST))->setValue(1);
    turnTo(0);
    halfStepsBack = half->value();
    strategyBack = strategy->currentIndex();
    sheet->accept();
  });
  Run(CEMFDoc::kTransposeCommand);
  EXPECT_EQ(parts, (QStringList{"All Parts", "Right hand", "Left hand"}));
  EXPECT_EQ(clefShown, 2);
  EXPECT_EQ(keyShown, -3);
  EXPECT_EQ(major, "Eb Major");
  EXPECT_TRUE(stayed);
  EXPECT_EQ(refused, "Please enter an integer between 3 and 9.");
  EXPECT_EQ(halfStepsBack, 5);
  EXPECT_EQ(strategyBack, 1);
  EXPECT_EQ(staffBytes(0), upper);
  EXPECT_NE(staffBytes(1), lower);

  // The sheet opens again with the half steps OK took.
  apptest::WhenModal<CTransposeSheet>([&](CTransposeSheet* sheet) {
    halfStepsBack =
        qobject_cast<QSpinBox*>(kv::ControlById(&sheet->TypePage(), CTransposeTypePage::IDC_HALF_STEPS))
            ->value();
    sheet->reject();
  });
  Run(CEMFDoc::kTransposeCommand);
  EXPECT_EQ(halfStepsBack, 5);
}

// The preview draws the clef and key signature in the music font: the
// treble clef reaches well above and below the staff, and each sharp puts
// ink beside the clef.
TEST_F(TransposeCommandTest, ThePreviewDrawsTheClefAndKeyInTheMusicFont)
{
  CTransposeSheet sheet(8, 0, 0, nullptr);
  sheet.TypePage().SetClef(1);
  sheet.TypePage().SetKey(3);
  sheet.show();
  QApplication::processEvents();
  QWidget* preview = kv::ControlById(&sheet.TypePage(), CTransposeTypePage::IDC_PREVIEW);
  ASSERT_NE(preview, nullptr);
  const QImage picture = preview->grab().toImage();
  picture.save(QString("%1/transpose-preview.png").arg(KV_BUILD_DIR));
  // The height of the ink in a band of columns, the staff lines' rows
  // left out (the lines run the whole width); grey ink counts.
  const auto inkRows = [&picture](int left, int right) {
    int top = picture.height(), bottom = -1;
    for (int y = 0; y < picture.height(); ++y) {
      if (qGray(picture.pixel(picture.width() - 10, y)) < 230)
        continue;
      for (int x = left; x < right; ++x)
        if (qGray(picture.pixel(x, y)) < 230) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    }
    return bottom - top;
  };
  EXPECT_GT(inkRows(2, 30), 55);
  EXPECT_GT(inkRows(32, 32 + 3 * 12), 20);
  EXPECT_LT(inkRows(32 + 3 * 12 + 4, picture.width() / 2), 0);
  sheet.reject();
}

// Measures selected with the band in Select mode are the sheet's "Selected
// Area": the Limits page shows them, and only their notes move.
TEST_F(TransposeCommandTest, TheSelectedAreaTransposesOnlyTheSelectedMeasures)
{
  CEMFView* view = OpenStaff(0, {128, 128, 131, 133});
  ASSERT_NE(view, nullptr);
  scoreApp->Router().Route(CEMFView::kSelectModeCommand);
  // The staff starts at page x 350; the third and fourth chords stand at
  // staff x 800 and 1100, the barline between them at 950.
  const QPoint centre = ShowPagePoint(*view, 350 + 975, 485);
  const QPoint from = centre - QPoint(200, 100), to = centre + QPoint(200, 100);
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), view->viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                   Qt::LeftButton, {});
  QApplication::sendEvent(view->viewport(), &move);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
  QApplication::processEvents();
  int first = 0, last = 0;
  QTimer::singleShot(0, [&] {
    CTransposeSheet* sheet = SheetOnLimitsPage();
    ASSERT_NE(sheet, nullptr);
    CTransposeLimitsPage& limits = sheet->LimitsPage();
    first = qobject_cast<QSpinBox*>(kv::ControlById(&limits, CTransposeLimitsPage::IDC_FIRST))->value();
    last = qobject_cast<QSpinBox*>(kv::ControlById(&limits, CTransposeLimitsPage::IDC_LAST))->value();
    qobject_cast<QRadioButton*>(kv::ControlById(&limits, CTransposeLimitsPage::IDC_SELECTED))->click();
    qobject_cast<QRadioButton*>(kv::ControlById(&sheet->TypePage(), CTransposeTypePage::IDC_PITCH))->click();
    qobject_cast<QSpinBox*>(kv::ControlById(&sheet->TypePage(), CTransposeTypePage::IDC_HALF_STEPS))
        ->setValue(2);
    sheet->accept();
  });
  Run(CEMFDoc::kTransposeCommand);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 4);
  std::vector<int> steps;
  for (const auto& n : Records(*view, kKindNote)) steps.push_back(n[chord::kNoteStep]);
  // A and C a whole tone up to B and D; the first two measures stay.
  EXPECT_EQ(steps, (std::vector<int>{128, 128, 132, 134}));
}

// "Selected Area" takes the measures the sheet was given, whatever the
// Measure fields show, and only those measures change.
TEST_F(TransposeCommandTest, TheSelectedAreaTransposesOnlyItsMeasures)
{
  CEMFView* view = OpenStaff(0, {128, 130, 132, 134, 136});
  ASSERT_NE(view, nullptr);
  CTransposeSheet sheet(5, 2, 3, nullptr);
  sheet.show();
  auto* selected =
      qobject_cast<QRadioButton*>(kv::ControlById(&sheet.LimitsPage(), CTransposeLimitsPage::IDC_SELECTED));
  ASSERT_NE(selected, nullptr);
  EXPECT_TRUE(selected->isEnabled());
  selected->click();
  sheet.LimitsPage().m_nFirstMeasure = 4;
  sheet.LimitsPage().m_nLastMeasure = 5;
  sheet.LimitsPage().UpdateData(false);
  sheet.accept();
  ASSERT_FALSE(sheet.isVisible());
  EXPECT_EQ(sheet.LimitsPage().ChosenRange(), std::make_pair(2, 3));
  // Without a selection the choice is not offered.
  CTransposeSheet none(5, 0, 0, nullptr);
  none.show();
  EXPECT_FALSE(kv::ControlById(&none.LimitsPage(), CTransposeLimitsPage::IDC_SELECTED)->isEnabled());
  none.reject();

  CEMFDoc::TransposeRequest request;
  request.settings.type = TransposeSettings::kPitch;
  request.settings.halfSteps = 2;
  std::tie(request.firstMeasure, request.lastMeasure) = *sheet.LimitsPage().ChosenRange();
  ASSERT_EQ(view->Document().Transpose(request), CEMFDoc::TransposeResult::Done);
  std::vector<int> steps;
  for (const auto& n : Records(*view, kKindNote)) steps.push_back(n[chord::kNoteStep]);
  EXPECT_EQ(steps, (std::vector<int>{128, 131, 133, 134, 136}));
}

// The Limits page counts measures as the score shows them: with a start
// measure of 11 the range starts at 11, with a pickup at 0, and the
// measure entered is the one transposed.
TEST_F(TransposeCommandTest, TheMeasureRangeCountsAsTheScoreShowsMeasures)
{
  for (const int offset : {10, -1}) {
    SCOPED_TRACE(offset);
    CEMFView* view = OpenStaff(0, {128, 131, 133});
    ASSERT_NE(view, nullptr);
    kv::StoreI16LE(ScoreView(view->Document().Score()).Bytes(), ConstScoreView::kMeasureOffset, int16_t(offset));
    int shownFirst = -100, lowest = -100;
    QTimer::singleShot(0, [&] {
      CTransposeSheet* sheet = SheetOnLimitsPage();
      ASSERT_NE(sheet, nullptr);
      CTransposeLimitsPage& limits = sheet->LimitsPage();
      auto* first = qobject_cast<QSpinBox*>(kv::ControlById(&limits, CTransposeLimitsPage::IDC_FIRST));
      shownFirst = first->value();
      lowest = first->minimum();
      qobject_cast<QRadioButton*>(kv::ControlById(&limits, CTransposeLimitsPage::IDC_MEASURE))->click();
      // The first measure as shown, alone.
      limits.m_nFirstMeasure = limits.m_nLastMeasure = 1 + offset;
      limits.UpdateData(false);
      qobject_cast<QRadioButton*>(kv::ControlById(&sheet->TypePage(), CTransposeTypePage::IDC_PITCH))->click();
      qobject_cast<QSpinBox*>(kv::ControlById(&sheet->TypePage(), CTransposeTypePage::IDC_HALF_STEPS))->setValue(2);
      sheet->accept();
      if (sheet->isVisible())
        sheet->reject();
    });
    Run(CEMFDoc::kTransposeCommand);
    EXPECT_EQ(shownFirst, 1 + offset);
    EXPECT_EQ(lowest, 1 + offset);
    std::vector<int> steps;
    for (const auto& n : Records(*view, kKindNote)) steps.push_back(n[chord::kNoteStep]);
    EXPECT_EQ(steps, (std::vector<int>{129, 131, 133}));  // the first measure alone
    view->Document().SetModifiedFlag(false);
    scoreApp->CloseTemplates(~0);
  }
}

// Half steps typed beyond the arrows' twelve are taken as typed; a shift
// no note could make is refused with the limits in the message.
TEST_F(TransposeCommandTest, HalfStepsBeyondAnOctaveAreTakenAsTyped)
{
  CEMFView* view = OpenStaff(0, {128, 131});
  ASSERT_NE(view, nullptr);
  bool refused = false;
  int arrowsTop = 0;
  QTimer::singleShot(0, [&] {
    auto* sheet = qobject_cast<CTransposeSheet*>(QApplication::activeModalWidget());
    ASSERT_NE(sheet, nullptr);
    CTransposeTypePage& type = sheet->TypePage();
    qobject_cast<QRadioButton*>(kv::ControlById(&type, CTransposeTypePage::IDC_PITCH))->click();
    auto* half = qobject_cast<QSpinBox*>(kv::ControlById(&type, CTransposeTypePage::IDC_HALF_STEPS));
    half->setValue(11);
    half->stepUp();
    half->stepUp();
    arrowsTop = half->value();
    type.m_nHalfSteps = 300;
    type.UpdateData(false);
    sheet->accept();
    refused = sheet->isVisible();
    half->setFocus();
    half->selectAll();
    QTest::keyClicks(half, "14");
    sheet->accept();
  });
  Run(CEMFDoc::kTransposeCommand);
  EXPECT_EQ(arrowsTop, 12);
  EXPECT_TRUE(refused);
  ASSERT_FALSE(questions.shown.empty());
  EXPECT_EQ(questions.shown.front().text, "Please enter an integer between -255 and 255.");
  std::vector<int> steps;
  for (const auto& n : Records(*view, kKindNote)) steps.push_back(n[chord::kNoteStep]);
  EXPECT_EQ(steps, (std::vector<int>{136, 139}));  // an octave and a whole tone up
  view->Document().SetModifiedFlag(false);
}

// A transposition of one measure moves the slurs over its notes and no
// other: the slur of the measure before stays where it was.
TEST_F(TransposeCommandTest, OnlyTheSlursOverMovedNotesMove)
{
  CEMFView* view = OpenStaff(0, {128, 131, 133}, 0, true);
  ASSERT_NE(view, nullptr);
  const auto slurs = [&] {
    auto records = Records(*view, kKindSlur);
    for (auto& end : Records(*view, kKindSlurEnd)) records.push_back(end);
    return records;  // ids 7, 8, then their ends
  };
  const auto before = slurs();
  ASSERT_EQ(before.size(), 4u);
  CEMFDoc::TransposeRequest request;
  request.settings.type = TransposeSettings::kPitch;
  request.settings.halfSteps = 2;
  request.firstMeasure = request.lastMeasure = 2;
  ASSERT_EQ(view->Document().Transpose(request), CEMFDoc::TransposeResult::Done);
  std::vector<int> steps;
  for (const auto& n : Records(*view, kKindNote)) steps.push_back(n[chord::kNoteStep]);
  EXPECT_EQ(steps, (std::vector<int>{128, 132, 133}));  // measure 2 alone, one step up
  const auto after = slurs();
  ASSERT_EQ(after.size(), 4u);
  for (size_t i : {0u, 2u}) EXPECT_EQ(after[i], before[i]) << "measure 1's slur record " << i;
  for (size_t i : {1u, 3u})
    for (int at : {10, 14, 22, 26, 30, 34})
      EXPECT_LT(kv::LoadI16LE(after[i].data(), size_t(at)), kv::LoadI16LE(before[i].data(), size_t(at)))
          << "measure 2's slur record " << i << " at " << at;
  // Measure 1's chord symbol stays E flat.
  EXPECT_EQ(Records(*view, kKindGuch).at(0)[16], 0x83);
}

// Treble to bass: the notes go 12 steps up the staff and the slurs over
// them with them; a slur over a note of a measure not transposed stays.
TEST_F(TransposeCommandTest, ClefModeSlursFollowTheirNotes)
{
  CEMFView* view = OpenStaff(0, {128, 131}, 0, true);
  ASSERT_NE(view, nullptr);
  const auto before = Records(*view, kKindSlur);
  const auto beforeEnds = Records(*view, kKindSlurEnd);
  ASSERT_EQ(before.size(), 2u);
  CEMFDoc::TransposeRequest request;
  request.settings.type = TransposeSettings::kClef;
  request.clef = 2;
  request.firstMeasure = request.lastMeasure = 1;
  ASSERT_EQ(view->Document().Transpose(request), CEMFDoc::TransposeResult::Done);
  std::vector<int> steps;
  for (const auto& n : Records(*view, kKindNote)) steps.push_back(n[chord::kNoteStep]);
  EXPECT_EQ(steps, (std::vector<int>{140, 131}));
  const auto after = Records(*view, kKindSlur);
  const auto afterEnds = Records(*view, kKindSlurEnd);
  ASSERT_EQ(after.size(), 2u);
  ASSERT_EQ(afterEnds.size(), 2u);
  // 12 steps of half a line space (8 pixels on this staff) up.
  for (int at : {10, 14, 22, 26, 30, 34}) {
    EXPECT_EQ(kv::LoadI16LE(after[0].data(), size_t(at)), kv::LoadI16LE(before[0].data(), size_t(at)) - 96)
        << at;
    EXPECT_EQ(kv::LoadI16LE(afterEnds[0].data(), size_t(at)),
              kv::LoadI16LE(beforeEnds[0].data(), size_t(at)) - 96)
        << at;
  }
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(afterEnds[1], beforeEnds[1]);
}

// With "Ask for New Symbol" a chord symbol whose new chord the library has
// no diagram for opens the Guitar Chord dialog on it; OK keeps what the
// dialog shows. Without it, or with an empty library, no dialog opens.
TEST_F(TransposeCommandTest, AskForNewSymbolOpensTheGuitarChordDialog)
{
  setenv("XDG_DATA_HOME", scratch.Path().c_str(), 1);  // the built-in library
  const std::optional<std::filesystem::path> libraryPath = GetChordLibraryPath();
  ASSERT_TRUE(libraryPath);
  struct Case {
    bool ask;
    bool emptyLibrary;
    int opened;
  };
  for (const auto [ask, emptyLibrary, expectOpened] :
       {Case{true, false, 1}, Case{false, false, 0}, Case{true, true, 0}}) {
    std::filesystem::remove(*libraryPath);
    if (emptyLibrary) {
      ASSERT_TRUE(CGuitarChordLib().WriteFile(*libraryPath));
      CGuitarChordLib read;
      ASSERT_EQ(read.Load(), 0);
    }
    CEMFView* view = OpenStaff(0, {128, 130});
    ASSERT_NE(view, nullptr);
    {
      // An extension no library chord has.
      ScoreBuffer* score = view->Document().Score();
      ScopedCurrentScore current(view->Document().Header());
      ASSERT_TRUE(GoToPosition(score, 3, 0, 0, 0, 0, 0, false));
      const StaffRecords r = StaffRecords::OfRow(score, 3);
      for (int off = 0; off >= 0; off = r.Next(off))
        if (r.KindAt(off) == kKindGuch) {
          std::memcpy(r.At(off) + 16 + guitar_chord::kExtension, "q", 2);
          guitar_chord::ChordView(r.At(off) + 16).SetGrid(0x65);
          guitar_chord::ChordView(r.At(off) + 16).SetPositionByte(1);
          RecordHeadView(r.At(off)).SetRect(Rect16{150, -300, 420, -20});  // resized by the user
        }
    }
    CEMFDoc::TransposeRequest request;
    request.settings.type = TransposeSettings::kPitch;
    request.settings.halfSteps = 2;
    request.settings.transposeSymbols = 1;
    request.settings.askForNewSymbol = ask ? 1 : 0;
    int opened = 0;
    uint8_t root = 0;
    QTimer poll;
    // The dialog opens straight into its diagram editor, and closes with it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* sheet = qobject_cast<CGuchEditSheet*>(QApplication::activeModalWidget())) {
        ++opened;
        root = sheet->Chord()[16];
        EXPECT_NE(qobject_cast<CGuitarChordDlg*>(sheet->parentWidget()), nullptr);
        sheet->accept();
      }
    });
    poll.start(5);
    EXPECT_EQ(view->Document().Transpose(request), CEMFDoc::TransposeResult::Done);
    poll.stop();
    EXPECT_EQ(opened, expectOpened) << ask << emptyLibrary;
    if (expectOpened) {
      EXPECT_EQ(root, 0x04);  // E flat became F before the dialog opened
    }
    EXPECT_EQ(Records(*view, kKindGuch).at(0)[16], 0x04);
    const Rect16 kept = ConstRecordHeadView(Records(*view, kKindGuch).at(0).data()).Rect();
    EXPECT_EQ(std::tuple(kept.left, kept.top, kept.right, kept.bottom), std::tuple(150, -300, 420, -20));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    view->Document().SetModifiedFlag(false);
    scoreApp->CloseTemplates(~0);
  }
  unsetenv("XDG_DATA_HOME");
}

// A chord added to the library in the Guitar Chord dialog after a first
// transposition gives the next transposition its diagram.
TEST_F(TransposeCommandTest, ATranspositionTakesTheDiagramOfAChordAddedInTheDialog)
{
  setenv("XDG_DATA_HOME", scratch.Path().c_str(), 1);  // the built-in library
  CEMFView* view = OpenStaff(0, {128, 130});
  ASSERT_NE(view, nullptr);
  auto symbol = [&]() -> uint8_t* {
    ScoreBuffer* score = view->Document().Score();
    ScopedCurrentScore current(view->Document().Header());
    if (!GoToPosition(score, 3, 0, 0, 0, 0, 0, false))
      return nullptr;
    const StaffRecords r = StaffRecords::OfRow(score, 3);
    for (int off = 0; off >= 0; off = r.Next(off))
      if (r.KindAt(off) == kKindGuch)
        return r.At(off);
    return nullptr;
  };
  ASSERT_NE(symbol(), nullptr);
  std::memcpy(symbol() + 16 + guitar_chord::kExtension, "q", 2);  // a chord no library has
  CEMFDoc::TransposeRequest request;
  request.settings.type = TransposeSettings::kPitch;
  request.settings.halfSteps = 2;
  request.settings.transposeSymbols = 1;
  ASSERT_EQ(view->Document().Transpose(request), CEMFDoc::TransposeResult::Done);
  ASSERT_EQ(symbol()[16], 0x04);  // F
  EXPECT_EQ(symbol()[16 + guitar_chord::kGrid], 0);

  // Guitar Chord Library: Add "Gq" with a diagram of its own.
  const uint16_t strings[6] = {0x20, 0x13, 0x12, 0x10, 0x11, 0x13};
  apptest::WhenModal<CGuitarChordDlg>([&strings](CGuitarChordDlg* dialog) {
    apptest::WhenModal<CGuchEditSheet>([&strings](CGuchEditSheet* sheet) {
      uint8_t* chord = sheet->Chord().data() + 16;
      guitar_chord::SetLabel(chord, 0x05, 0, "", "q", "");
      const guitar_chord::ChordView view(chord);
      view.SetGrid(0x65);
      view.SetPositionByte(3);
      for (int i = 0; i < 6; ++i) view.SetStringEntry(i, strings[i]);
      sheet->LoadChord();
      sheet->accept();
      sheet->reject();
    });
    qobject_cast<QPushButton*>(kv::ControlById(dialog, CGuitarChordDlg::IDC_ADD))->click();
    dialog->accept();
  });
  Run(CEMFView::kGuitarChordLibraryCommand);

  ASSERT_EQ(view->Document().Transpose(request), CEMFDoc::TransposeResult::Done);
  const uint8_t* chord = symbol() + 16;
  ASSERT_EQ(chord[0], 0x05);  // G
  const guitar_chord::ConstChordView taken(chord);
  EXPECT_EQ(taken.Grid(), 0x65);
  EXPECT_EQ(taken.Position(), 3);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(taken.StringEntry(i), strings[i]) << i;
  view->Document().SetModifiedFlag(false);
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
