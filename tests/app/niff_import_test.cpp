// File > Import of NIFF files: a one-page piece for two staves opens as a
// score window whose mirror plays the notes written; damaged files give
// their message and leave no window.
#include <gtest/gtest.h>

#include <cerrno>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>

#include "app/app_editor_services.h"
#include "app/custom_msg_box.h"
#include "app/score_doc.h"
#include "app/score_paint_settings.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "dialogs/master_system_dlg.h"
#include "dialogs/page_setup_dlg.h"
#include "dialogs/score_navigation_dlgs.h"
#include "dialogs/tempo_dlg.h"
#include "midi/midi_doc.h"
#include "midi/midi_item.h"
#include "midi_ui/tempo/tempo_registry.h"
#include "notation/beams.h"
#include "notation/curves.h"
#include "notation/engine_callbacks.h"
#include "notation/page_painting.h"
#include "notation/point_edit_layout.h"
#include "notation/record_helpers.h"
#include "platform/core/bytes.h"
#include "platform/qt/dialog_exchange.h"
#include "platform/qt/program_fonts.h"
#include "platform/qt/qt_painter.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/edit_rows.h"
#include "score/guitar_chord_record.h"
#include "score/object_kinds.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"
#include "score_midi/chord_expansion.h"
#include "score_midi/mirror_events.h"
#include "score_midi/score_midi_link.h"
#include "score_midi/score_write_back.h"
#include "support/niff_writer.h"
#include "support/test_paths.h"
#include "tests/app/app_test_support.h"
#include "tests/app/notes_and_barlines.h"
#include "tests/app/private_swap_files.h"

namespace {

namespace fs = std::filesystem;
using namespace kvtest;
using apptest::BeamsOffTheirStems;
using apptest::Joined;
using apptest::NotesOnBarlines;

class NiffImportTest : public apptest::AppFixture {
 protected:
  apptest::PrivateSwapFiles swaps;
  // The engine services main() installs before the application starts.
  AppEditorServices editorServices;
  ScopedEditorServices editorServicesScope{editorServices};
  ScoreTempoListService tempoLists;
  ScopedTempoListService tempoListsScope{tempoLists};
  NotationSignatureServices signatureLayout;
  ScopedSignatureEditServices signatureLayoutScope{signatureLayout};
  ScoreMidiLinkFacade midiLink;
  ScopedScoreMidiFacade midiLinkScope{midiLink};
  ScoreWriteBack scoreWriteBack;
  ScopedScoreWriteBack scoreWriteBackScope{scoreWriteBack};
  ScoreMidiMirrorLink mirrorLink;
  ScopedScoreMirrorLink mirrorLinkScope{mirrorLink};
  ChordNoteExpansion noteExpansion;
  ScopedNoteExpansion noteExpansionScope{noteExpansion};
  NotationPointEditCallbacks pointEditLayout;
  ScopedPointEditCallbacks pointEditLayoutScope{pointEditLayout};
  fs::path scratch = fs::path(KV_BUILD_DIR) / "test-home" / "tmp" / "niff-import";

  void SetUp() override
  {
    kv::LoadProgramFonts();
    Start();
    frame->resize(900, 700);
    frame->show();
    fs::create_directories(scratch);
  }

  fs::path Write(const std::string& name, const NiffBytes& bytes)
  {
    const fs::path path = scratch / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  QList<CEMFView*> ScoreViews() const { return frame->findChildren<CEMFView*>(); }

  void Import(const fs::path& path)
  {
    scoreApp->ImportNiffFiles({QString::fromStdString(path.string())});
    QApplication::processEvents();
  }
};

// The kinds of record in a staff's stream, counted.
std::map<std::string, int> KindsOfStaff(ScoreBuffer* score, int staff)
{
  std::map<std::string, int> kinds;
  SeekPart(score, 3, 0);
  SeekPage(score, 3, 0);
  SeekSystem(score, 3, 0);
  if (SeekStaff(score, 3, staff) != kLevelStaff)
    return kinds;
  const StaffRecords records = StaffRecords::OfRow(score, 3);
  for (int off = 0; off >= 0; off = records.Next(off))
    if (const uint8_t* r = records.At(off))
      ++kinds[std::string(reinterpret_cast<const char*>(r), 4)];
  return kinds;
}

TEST_F(NiffImportTest, OnePagePieceOpensAsAScoreWhoseMirrorPlaysTheNotesWritten)
{
  Import(Write("piece.nif", kvtest::NiffOnePagePiece()));
  ASSERT_EQ(ScoreViews().size(), 1) << (questions.shown.empty() ? "" : questions.shown.back().text);
  CEMFDoc& doc = ScoreViews()[0]->Document();
  EXPECT_EQ(doc.Title(), QStringLiteral("piece"));
  ScoreBuffer* score = doc.Score();
  ScopedCurrentScore current(doc.Header());
  EXPECT_EQ(ConstScoreView(score).Title(), "Niff Piece");
  EXPECT_EQ(InstrumentTable(ScoreView(score).Instruments()).Name(0), "Piano");
  ASSERT_EQ(GetPartCount(score), 1);
  SeekPart(score, 3, 0);
  ASSERT_EQ(GetPageCount(score, 3), 1);
  SeekPage(score, 3, 0);
  ASSERT_EQ(GetSystemCount(score, 3), 1);
  SeekSystem(score, 3, 0);
  EXPECT_EQ(GetStaffCount(score, 3), 2);

  const auto treble = KindsOfStaff(score, 0);
  EXPECT_EQ(ConstScoreView(score).Tempo(), 96);
  for (const char* kind : {"clef", "kysg", "tmsg", "slur", "tril", "dyns", "tieb", "dyna"})
    EXPECT_GE(treble.count(kind), 1u) << kind;
  // The G7 symbol over its grid: one chord with both, the mutes kept.
  EXPECT_EQ(treble.count("guch"), 1u);
  const StaffRecords records = StaffRecords::OfRow(score, 3);
  // The tie joins the two C5s of the first measure (slices 420 and 620) and
  // runs to neither end of the staff.
  for (int off = 0; off >= 0; off = records.Next(off))
    if (const uint8_t* r = records.At(off); r && std::memcmp(r, "tie", 3) == 0) {
      EXPECT_GE(ConstRecordHeadView(r).Rect().left, 400) << off;
      EXPECT_LE(ConstRecordHeadView(r).Rect().right, 660) << off;
    }
  for (int off = 0; off >= 0; off = records.Next(off))
    if (const uint8_t* r = records.At(off); r && ConstRecordHeadView(r).Tag() == kGuchTag) {
      const guitar_chord::ConstChordView chord(r + CGuchObj::kChordAt);
      EXPECT_EQ(guitar_chord::ComposeLabel(chord.Bytes(), guitar_chord::kShowLabel), "G7");
      EXPECT_EQ(chord.Grid(), 0x65);
      const uint16_t entries[] = {0x13, 0x20, 0x13, 0x14, 0x13, 0x20};
      for (int i = 0; i < 6; ++i) EXPECT_EQ(chord.StringEntry(i), entries[i]) << i;
    }

  CMidDoc* mirror = FindScoreMidDoc(doc.Header(), score);
  ASSERT_NE(mirror, nullptr);
  std::multiset<int> keys;
  CMidiSong& song = mirror->m_song;
  for (int t = song.FirstTrack(); t != CMidiSong::kNoTrack; t = song.NextTrack(t)) {
    const CMidiTrack* track = song.GetTrack(t);
    for (uint16_t i = track->Events().TailIndex(); i; i = track->Events().PrevIndex(i))
      // A tied continuation goes on sounding the note before it.
      if (const CMidiEvent* e = track->GetEvent(i); e && e->IsNote() && e->IsNoteOn() && !e->IsTied())
        keys.insert(e->GetKey());
  }
  // G4 B4, C5 tied (one note), then E5 D5 C#5 in D major under a trill
  // line (which sounds F#5 above E5); D3 and B2.
  EXPECT_EQ(std::set<int>(keys.begin(), keys.end()), (std::set<int>{47, 50, 67, 71, 72, 73, 74, 76, 78}));
  EXPECT_EQ(keys.count(72), 1u);
  EXPECT_EQ(keys.count(67), 1u);

  QImage shot = ScoreViews()[0]->grab().toImage();
  shot.save(QString::fromStdString((scratch / "piece.png").string()));
}

TEST_F(NiffImportTest, ASecondVoicePointsDownAndSlursAndTrillsTakeTheFilesSides)
{
  Import(Write("voices.nif", NiffTwoVoicePiece()));
  ASSERT_EQ(ScoreViews().size(), 1) << (questions.shown.empty() ? "" : questions.shown.back().text);
  CEMFDoc& doc = ScoreViews()[0]->Document();
  ScoreBuffer* score = doc.Score();
  ScopedCurrentScore current(doc.Header());
  ASSERT_FALSE(KindsOfStaff(score, 0).empty());
  const StaffRecords records = StaffRecords::OfRow(score, 3);
  const std::span<const uint8_t> stream = records.Bytes();
  const int h = edit_rows::StaffRect(score, 3).bottom - edit_rows::StaffRect(score, 3).top;
  int up = 0, down = 0;
  std::vector<std::array<int, 2>> slurPoints;
  const uint8_t* trill = nullptr;
  for (int off = 0; off >= 0; off = records.Next(off)) {
    const uint8_t* r = records.At(off);
    const std::string kind(reinterpret_cast<const char*>(r), 4);
    if (chord::IsChordTag(kv::LoadU32LE(r, 0))) {
      for (size_t s : chord::StemOffsets(stream, size_t(off))) {
        const uint8_t flags = stream[s + chord::kStemFlags];
        // The voice decides the direction: voice 0 up, voice 1 down.
        const int voice = stream[s + chord::kStemVoice] & 0x3F;
        if (flags & chord::kStemUp) {
          ++up;
          EXPECT_EQ(voice, 0);
        } else if (flags & chord::kStemDown) {
          ++down;
          EXPECT_EQ(voice, 1);
        }
      }
    } else if (kind == "slur") {
      for (int i = 0; i < 4; ++i)
        slurPoints.push_back({kv::LoadI16LE(r, kCurvePoints + 4 * size_t(i)),
                              kv::LoadI16LE(r, kCurvePoints + 4 * size_t(i) + 2)});
    } else if (kind == "tril") {
      trill = r;
    }
  }
  EXPECT_EQ(up, 4);
  EXPECT_EQ(down, 4);
  // The slur keeps the file's shape through the layout of the opened page:
  // its ends 20 above its stems, its control points 30 higher (the page is
  // not scaled); across, the file's distances shrink with the staff, which
  // gives its part name room before it.
  const std::vector<std::array<int, 2>> shape = {{209, -20}, {246, -50}, {538, -50}, {575, -20}};
  std::sort(slurPoints.begin(), slurPoints.end());
  EXPECT_EQ(slurPoints, shape);
  ASSERT_NE(trill, nullptr);
  EXPECT_EQ(trill[18], 2) << "a trill with a sharp";
  EXPECT_GE(ConstRecordHeadView(trill).Rect().top, h + h / 4) << "below the staff";

  QImage shot = ScoreViews()[0]->grab().toImage();
  shot.save(QString::fromStdString((scratch / "voices.png").string()));
}

TEST_F(NiffImportTest, EveryTruncationGivesItsMessageAndLeavesNoWindow)
{
  const NiffBytes bytes = kvtest::NiffOnePagePiece();
  for (size_t n = 0; n < bytes.size(); ++n) {
    questions.shown.clear();
    Import(Write("cut.nif", NiffBytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(n))));
    ASSERT_TRUE(ScoreViews().empty()) << n;
    ASSERT_EQ(questions.shown.size(), 1u) << n;
  }
}

// A file that cannot be opened is reported with the system's reason, not
// as a file that is no NIFF file; no window opens.
TEST_F(NiffImportTest, AFileThatCannotBeOpenedIsReportedWithItsReason)
{
  questions.shown.clear();
  Import(scratch / "missing.nif");
  EXPECT_TRUE(ScoreViews().empty());
  ASSERT_EQ(questions.shown.size(), 1u);
  const std::string& text = questions.shown[0].text;
  EXPECT_NE(text.find("could not be opened"), std::string::npos) << text;
  EXPECT_NE(text.find(std::strerror(ENOENT)), std::string::npos) << text;
  EXPECT_EQ(text.find("not a valid NIFF"), std::string::npos) << text;
}

TEST_F(NiffImportTest, ThePublicSampleImports)
{
  const fs::path sample = fs::path(KV_CORPUS_DIR) / "niff" / "prelude.nif";
  if (!fs::exists(sample))
    GTEST_SKIP() << "no public NIFF sample at " << sample;
  Import(sample);
  ASSERT_EQ(ScoreViews().size(), 1) << (questions.shown.empty() ? "" : questions.shown.back().text);
  CEMFDoc& doc = ScoreViews()[0]->Document();
  ScopedCurrentScore current(doc.Header());
  SeekPart(doc.Score(), 3, 0);
  SeekPage(doc.Score(), 3, 0);
  EXPECT_EQ(GetSystemCount(doc.Score(), 3), 5);
  ScoreViews()[0]->grab().toImage().save(QString::fromStdString((scratch / "prelude.png").string()));
}

// Where the systems of part 0 stand: page and frame of each, and whether
// every staff and every object of the system lies within its page's width.
struct PlacedSystem {
  int page = 0;
  Rect16 frame{};
  int staves = 0;
  int outside = 0;  // objects reaching past the page's left or right edge
  bool operator==(const PlacedSystem& o) const
  {
    return page == o.page && frame.left == o.frame.left && frame.top == o.frame.top &&
           frame.right == o.frame.right && frame.bottom == o.frame.bottom && staves == o.staves;
  }
};

std::ostream& operator<<(std::ostream& out, const PlacedSystem& s)
{
  return out << "page " << s.page << " [" << s.frame.left << "," << s.frame.top << " " << s.frame.right << ","
             << s.frame.bottom << "] staves " << s.staves << " outside " << s.outside;
}

std::vector<PlacedSystem> PlacedSystems(CEMFDoc& doc)
{
  std::vector<PlacedSystem> placed;
  ScopedCurrentScore current(doc.Header());
  ScoreBuffer* score = doc.Score();
  SeekPart(score, 3, 0);
  for (int g = 0; SeekPage(score, 3, g) == kLevelPage; ++g) {
    const LevelDescriptor d(GetEffectiveDescriptor(score, 3));
    const int width = d ? d.Word(LevelDescriptor::kWidth) : 0;
    for (int s = 0; SeekSystem(score, 3, s) == kLevelSystem; ++s) {
      PlacedSystem system;
      system.page = g;
      system.frame = Rect16::Load(GetSystemPosition(score, 3));
      system.staves = GetStaffCount(score, 3);
      for (int t = 0; SeekStaff(score, 3, t) == kLevelStaff; ++t) {
        const Rect16 staff = Rect16::Load(GetStaffPosition(score, 3));
        const StaffRecords records = StaffRecords::OfRow(score, 3);
        for (int off = 0; off >= 0; off = records.Next(off)) {
          const uint8_t* r = records.At(off);
          // The stream's end mark stands at the staff's end, not on it.
          if (!r || ConstRecordHeadView(r).IsContinuation() || std::memcmp(r, "send", 4) == 0)
            continue;
          const Rect16 box = ConstRecordHeadView(r).Rect();
          if (box.right <= box.left)
            continue;
          if (staff.left + box.left < 0 || staff.left + box.right > width)
            ++system.outside;
        }
      }
      CloseStaff(score, 3);
      placed.push_back(system);
    }
    CloseSystem(score, 3);
  }
  ResetCursor(score, 3);
  return placed;
}

void ExpectEditSystemBarlines(CEMFView* view, const std::filesystem::path& scratch, const char* name);

// Re-formatting the imported prelude (one page of five systems) keeps it
// on its page: a change that moves nothing leaves every system where it
// stands; new margins move every system inside them, the notes and beams
// with them; part names shown make room for themselves.
TEST_F(NiffImportTest, ReformattingThePreludeKeepsItsSystemsOnTheirPage)
{
  const fs::path sample = fs::path(KV_CORPUS_DIR) / "niff" / "prelude.nif";
  if (!fs::exists(sample))
    GTEST_SKIP() << "no public NIFF sample at " << sample;
  Import(sample);
  ASSERT_EQ(ScoreViews().size(), 1);
  CEMFView* view = ScoreViews()[0];
  CEMFDoc& doc = view->Document();
  const std::vector<PlacedSystem> before = PlacedSystems(doc);
  ASSERT_EQ(before.size(), 5u);
  for (const PlacedSystem& s : before) {
    ASSERT_EQ(s.page, 0) << s;
    EXPECT_EQ(s.outside, 0) << s;
  }
  EXPECT_TRUE(NotesOnBarlines(doc).empty()) << Joined(NotesOnBarlines(doc));
  EXPECT_TRUE(BeamsOffTheirStems(doc).empty()) << Joined(BeamsOffTheirStems(doc));
  const auto route = [this](int id) {
    scoreApp->Router().Route(id);
    QApplication::processEvents();
  };

  // Edit > Tempo, OK: nothing moves.
  apptest::WhenModal<CTempoDlg>([](CTempoDlg* dialog) { dialog->accept(); });
  route(CEMFDoc::kTempoCommand);
  EXPECT_EQ(PlacedSystems(doc), before);

  // Page Setup: a left margin half an inch wider, symbols rearranged.
  int left = 0, right = 0;
  {
    ScopedCurrentScore current(doc.Header());
    const LevelDescriptor d(GetEffectiveDescriptor(doc.Score(), 0));
    left = d.Word(LevelDescriptor::kLeftMargin) + d.Word(LevelDescriptor::kResolution) / 2;
    right = d.Word(LevelDescriptor::kWidth) - d.Word(LevelDescriptor::kRightMargin);
  }
  apptest::WhenModal<CPageSetupDlg>([](CPageSetupDlg* dialog) {
    auto* field = qobject_cast<QLineEdit*>(kv::ControlById(dialog, CPageSetupDlg::IDC_LEFT));
    ASSERT_NE(field, nullptr);
    field->setText(QString::number(field->text().toDouble() + 0.5, 'f', 2));
    apptest::WhenModal<CVerifyPageWidthDlg>([](CVerifyPageWidthDlg* verify) {
      qobject_cast<QComboBox*>(kv::ControlById(verify, CVerifyPageWidthDlg::IDC_ACTION))->setCurrentIndex(1);
      verify->accept();
    });
    dialog->accept();
  });
  route(CEMFDoc::kPageSetupCommand);
  const std::vector<PlacedSystem> margins = PlacedSystems(doc);
  ASSERT_EQ(margins.size(), 5u);
  for (const PlacedSystem& s : margins) {
    EXPECT_EQ(s.page, 0) << s;
    EXPECT_GE(s.frame.left, left - 2) << s;
    EXPECT_LE(s.frame.right, right + 2) << s;
    EXPECT_EQ(s.outside, 0) << s;  // the last chord moves in with its staff
  }
  // Each measure's last chord keeps clear of its barline.
  EXPECT_TRUE(NotesOnBarlines(doc).empty()) << Joined(NotesOnBarlines(doc));
  EXPECT_TRUE(BeamsOffTheirStems(doc).empty()) << Joined(BeamsOffTheirStems(doc));
  view->grab().save(QString::fromStdString((scratch / "prelude-margins.png").string()));

  // Part names and abbreviations shown: still one page.
  route(32943);
  const std::vector<PlacedSystem> named = PlacedSystems(doc);
  ASSERT_EQ(named.size(), 5u);
  for (const PlacedSystem& s : named) EXPECT_EQ(s.page, 0) << s;

  // Master System, the lower staff hidden in every system: the systems
  // close up on the same page, nothing past its edges.
  apptest::WhenModal<CMasterSystemDlg>([](CMasterSystemDlg* dialog) {
    auto* list = qobject_cast<QTableWidget*>(kv::ControlById(dialog, CMasterSystemDlg::IDC_LIST));
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->rowCount(), 2);
    list->item(list->rowCount() - 1, CMasterSystemDlg::kColShown)->setCheckState(Qt::Unchecked);
    // OK, in this score, to the question whether a new one should take it.
    apptest::WhenModal<CCustomMsgBox>([](CCustomMsgBox* box) { box->Button(1)->click(); });
    qobject_cast<QPushButton*>(kv::ControlById(dialog, CMasterSystemDlg::IDC_OK))->click();
    if (dialog->isVisible())
      dialog->reject();
  });
  route(CEMFDoc::kMasterSystemCommand);
  const std::vector<PlacedSystem> hidden = PlacedSystems(doc);
  ASSERT_EQ(hidden.size(), 5u);
  for (size_t i = 0; i < hidden.size(); ++i) {
    EXPECT_EQ(hidden[i].page, 0) << hidden[i];
    EXPECT_EQ(hidden[i].outside, 0) << hidden[i];
    EXPECT_LT(hidden[i].staves, named[i].staves) << hidden[i];
  }
  view->grab().save(QString::fromStdString((scratch / "prelude-hidden-staff.png").string()));
  ExpectEditSystemBarlines(view, scratch, "prelude-reformatted-hidden.png");
  view->SetZoomIndex(9);  // 100 %
  view->ScrollToCursorSystem();
  view->ScrollByPixels(450, 0);  // the end of the first measure
  QApplication::processEvents();
  ExpectEditSystemBarlines(view, scratch, "prelude-reformatted-hidden-100.png");
}

// Every barline of the edit system's staves that the window shows is inked
// from the staff's top line to its bottom line; the picture is kept as name.
void ExpectEditSystemBarlines(CEMFView* view, const fs::path& scratch, const char* name)
{
  CEMFDoc& doc = view->Document();
  struct Bar {
    int staff, x, top, bottom;
  };
  std::vector<Bar> bars;
  const int zoom = view->ZoomPercent();
  const auto at = [zoom](int v) { return v * zoom / 100; };
  {
    ScopedCurrentScore current(doc.Header());
    ScoreBuffer* score = doc.Score();
    ASSERT_GE(GetCursorLevel(score, 0), kLevelSystem);
    const QPoint page = view->PageRect(0).topLeft() - view->ScrollOrigin();
    SeekPart(score, 3, GetPartIndex(score, 0));
    SeekPage(score, 3, GetPageIndex(score, 0));
    SeekSystem(score, 3, GetSystemIndex(score, 0));
    for (int t = 0; SeekStaff(score, 3, t) == kLevelStaff; ++t) {
      const Rect16 staff = Rect16::Load(GetStaffPosition(score, 3));
      const StaffRecords records = StaffRecords::OfRow(score, 3);
      for (int off = 0; off >= 0; off = records.Next(off))
        if (const uint8_t* r = records.At(off); r && std::memcmp(r, "barl", 4) == 0)
          // The closing barline is drawn inside the staff's end.
          if (ConstRecordHeadView(r).Rect().left + 40 < staff.right - staff.left)
            bars.push_back(
                {t, page.x() + at(staff.left + ConstRecordHeadView(r).Rect().left + RecordAnchorOffset(r)),
                 page.y() + at(staff.top), page.y() + at(staff.bottom)});
    }
    ResetCursor(score, 3);
  }
  const QImage shot = view->viewport()->grab().toImage();
  shot.save(QString::fromStdString((scratch / name).string()));
  int checked = 0;
  for (const Bar& bar : bars) {
    if (bar.x < 2 || bar.x + 3 >= shot.width() || bar.top < 0 || bar.bottom >= shot.height())
      continue;
    ++checked;
    int inked = 0;
    for (int y = bar.top + 1; y < bar.bottom - 1; ++y) {
      bool dark = false;
      for (int x = bar.x - 1; x <= bar.x + 2; ++x) dark = dark || qGray(shot.pixel(x, y)) < 160;
      inked += dark;
    }
    EXPECT_GE(inked, (bar.bottom - bar.top - 2) * 9 / 10)
        << name << " window x " << bar.x << " y " << bar.top << ".." << bar.bottom << ": staff " << bar.staff
        << " barline at x " << bar.x;
  }
  EXPECT_GE(checked, 1) << name;
}

// Master System hiding the prelude's lower staff in every system: the
// score window at 100 % draws the barlines of the edit system's remaining
// staff from its top line to its bottom line, as it draws the others'.
TEST_F(NiffImportTest, AfterHidingTheLowerStaffTheWindowDrawsTheEditSystemsBarlines)
{
  const fs::path sample = fs::path(KV_CORPUS_DIR) / "niff" / "prelude.nif";
  if (!fs::exists(sample))
    GTEST_SKIP() << "no public NIFF sample at " << sample;
  Import(sample);
  ASSERT_EQ(ScoreViews().size(), 1);
  CEMFView* view = ScoreViews()[0];
  apptest::WhenModal<CMasterSystemDlg>([](CMasterSystemDlg* dialog) {
    auto* list = qobject_cast<QTableWidget*>(kv::ControlById(dialog, CMasterSystemDlg::IDC_LIST));
    ASSERT_NE(list, nullptr);
    list->item(list->rowCount() - 1, CMasterSystemDlg::kColShown)->setCheckState(Qt::Unchecked);
    apptest::WhenModal<CCustomMsgBox>([](CCustomMsgBox* box) { box->Button(1)->click(); });
    qobject_cast<QPushButton*>(kv::ControlById(dialog, CMasterSystemDlg::IDC_OK))->click();
    if (dialog->isVisible())
      dialog->reject();
  });
  scoreApp->Router().Route(CEMFDoc::kMasterSystemCommand);
  QApplication::processEvents();
  // The barlines of the edit system's staves, checked at the zoom the
  // window opened with and at 100 %.
  ExpectEditSystemBarlines(view, scratch, "prelude-hidden-opened.png");
  view->SetZoomIndex(9);  // 100 %
  view->ScrollToCursorSystem();
  QApplication::processEvents();
  ExpectEditSystemBarlines(view, scratch, "prelude-hidden-100.png");
}

// Dark pixels of page 0 painted at a quarter of its size, in the rows
// above the given document y.
int DarkAbove(CEMFDoc& doc, int y)
{
  ScopedCurrentScore current(doc.Header());
  const kv::Size size = doc.PageSize(doc.PageAt(0));
  QImage page(size.cx / 4 + 1, size.cy / 4 + 1, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    kv::QtPainter dc(&page);
    PaintScorePage(doc.Score(), doc.PageAt(0), dc, CRatio{1, 4}, app::ScorePaintSettings(0));
  }
  int dark = 0;
  for (int row = 0; row < std::min(page.height(), y / 4); ++row)
    for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, row)) < 128;
  return dark;
}

// The imported prelude's first system leaves room for its part names, as a
// new score's does: its staves start after the indent the full names need,
// the notes stay on their staves, and the names are painted whole before
// the staves.
TEST_F(NiffImportTest, ThePreludesFirstSystemLeavesRoomForItsPartNames)
{
  const fs::path sample = fs::path(KV_CORPUS_DIR) / "niff" / "prelude.nif";
  if (!fs::exists(sample))
    GTEST_SKIP() << "no public NIFF sample at " << sample;
  Import(sample);
  ASSERT_EQ(ScoreViews().size(), 1);
  CEMFDoc& doc = ScoreViews()[0]->Document();
  for (const PlacedSystem& s : PlacedSystems(doc)) EXPECT_EQ(s.outside, 0) << s;
  ScopedCurrentScore current(doc.Header());
  ScoreBuffer* score = doc.Score();
  SeekPart(score, 3, 0);
  ASSERT_EQ(SeekPage(score, 3, 0), kLevelPage);
  ASSERT_EQ(SeekSystem(score, 3, 0), kLevelSystem);
  const int indent = editorServices.ComputeLabelIndent(*doc.Editor(), 3);
  ASSERT_GT(indent, 0);
  const LevelDescriptor d(GetEffectiveDescriptor(score, 3));
  const int margin = d.Word(LevelDescriptor::kLeftMargin);
  EXPECT_GE(StaffList(GetStaffList(score, 3)).LeftIndent(), indent);
  std::vector<Rect16> staves;
  for (int t = 0; SeekStaff(score, 3, t) == kLevelStaff; ++t) {
    staves.push_back(Rect16::Load(GetStaffPosition(score, 3)));
    EXPECT_GE(staves.back().left, margin + indent) << "staff " << t;
  }
  ResetCursor(score, 3);
  ASSERT_FALSE(staves.empty());

  // Painted with full names on the first system, at half size: each name is
  // inked left of its staff, wider than a cut-down label would be.
  PagePaintSettings settings = app::ScorePaintSettings(0);
  settings.viewFlags = uint16_t((settings.viewFlags & ~0x0C) | (2 << 2));
  const kv::Size size = doc.PageSize(doc.PageAt(0));
  QImage page(size.cx / 2 + 1, size.cy / 2 + 1, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    kv::QtPainter dc(&page);
    PaintScorePage(score, doc.PageAt(0), dc, CRatio{1, 2}, settings);
  }
  page.save(QString::fromStdString((scratch / "prelude-part-names.png").string()));
  for (const Rect16& staff : staves) {
    int first = INT_MAX, last = -1;
    for (int y = staff.top / 2; y <= staff.bottom / 2; ++y)
      for (int x = 0; x < staff.left / 2 - 1; ++x)
        if (qGray(page.pixel(x, y)) < 128) {
          first = std::min(first, x);
          last = std::max(last, x);
        }
    ASSERT_GE(last, 0) << "no name before the staff at " << staff.top;
    EXPECT_GT(2 * (last - first), 100) << "a cut-down label before the staff at " << staff.top;
  }
}

// Edit > Score Header on the imported prelude: the title and the composer
// given show above the first system, which keeps its page.
TEST_F(NiffImportTest, TheScoreHeaderShowsOnTheImportedPrelude)
{
  const fs::path sample = fs::path(KV_CORPUS_DIR) / "niff" / "prelude.nif";
  if (!fs::exists(sample))
    GTEST_SKIP() << "no public NIFF sample at " << sample;
  Import(sample);
  ASSERT_EQ(ScoreViews().size(), 1);
  CEMFDoc& doc = ScoreViews()[0]->Document();
  const int top = PlacedSystems(doc).front().frame.top;
  const int before = DarkAbove(doc, top);
  apptest::WhenModal<CFirstPageHeaderDlg>([](CFirstPageHeaderDlg* dialog) {
    qobject_cast<QLineEdit*>(kv::ControlById(dialog, CFirstPageHeaderDlg::IDC_TITLE))
        ->setText("Prelude in C");
    qobject_cast<QLineEdit*>(kv::ControlById(dialog, CFirstPageHeaderDlg::IDC_COMPOSER))
        ->setText("J. S. Bach");
    qobject_cast<QCheckBox*>(kv::ControlById(dialog, CFirstPageHeaderDlg::IDC_SHOW_TITLE))->setChecked(true);
    qobject_cast<QCheckBox*>(kv::ControlById(dialog, CFirstPageHeaderDlg::IDC_SHOW_COMPOSER))
        ->setChecked(true);
    dialog->accept();
  });
  app::AppSettings().SetFlag(app::app_flags::kWarnHeaderHints, false);
  scoreApp->Router().Route(CEMFDoc::kScoreHeaderCommand);
  QApplication::processEvents();
  {
    ScopedCurrentScore current(doc.Header());
    EXPECT_EQ(ConstScoreView(doc.Score()).Title(), "Prelude in C");
  }
  const std::vector<PlacedSystem> after = PlacedSystems(doc);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back().page, 0);
  const int shown = DarkAbove(doc, after.front().frame.top);
  EXPECT_GT(shown, before + 100) << "no header above the first system";
  ScoreViews()[0]->grab().save(QString::fromStdString((scratch / "prelude-header.png").string()));
}

}  // namespace
