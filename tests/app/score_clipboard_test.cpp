// Edit > Copy, Cut, Paste and Delete in score windows, through the
// program's own services: objects pasted over a selection play as the
// copied ones did, Cut is undone to the same bytes, a systems paste that
// finds no room leaves the score as it was, systems pasted into another
// window take that score's instruments, and the selected-note commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "app/program_services.h"
#include "app/score_clipboard.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "app/tool_palette.h"
#include "editor/formatted_text.h"
#include "editor/rect_selection.h"
#include "editor/score_editor.h"
#include "midi/midi_doc.h"
#include "midi/midi_item.h"
#include "midi/midi_track.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "platform/qt/app_base.h"
#include "score/beam_tuplet_records.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/object_kinds.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"
#include "score/symbol_edits.h"
#include "score/system_records.h"
#include "score/system_view.h"
#include "score/undo_log.h"
#include "score_midi/score_midi_link.h"
#include "support/demo_scores.h"
#include "tests/app/new_score_answer.h"
#include "tests/app/notice_catcher.h"
#include "tests/app/score_window_fixture.h"

namespace {

constexpr int kRow = 3;  // the scan row; the view never uses it between events
constexpr int kUndoCommand = 57643;
constexpr int kRedoCommand = 57644;

// The notes of one onset: (key, length in ticks) in key order.
using PlayedChord = std::vector<std::pair<int, int64_t>>;

class ScoreClipboardTest : public apptest::ScoreWindowFixture {
 protected:
  ~ScoreClipboardTest() override
  {
    scoreApp.reset();
    ResetScoreMidiLinks();
  }
  ProgramServices services;

  void SetUp() override
  {
    ToolPalette() = CToolPalette();
    ScoreWindowFixture::SetUp();
  }
  void TearDown() override { ToolPalette() = CToolPalette(); }

  static void Route(int command)
  {
    kv::AppBase::Instance()->Router().Route(command);
    QApplication::processEvents();
  }

  static std::vector<uint8_t> StaffBytes(CEMFView& view, int system, int staff)
  {
    ScoreBuffer* score = view.Document().Score();
    ScopedCurrentScore current(view.Document().Header());
    if (!GoToPosition(score, kRow, 0, 0, system, staff, 0, false))
      return {};
    const uint8_t* block = CursorBlock(score, kRow, kLevelStaff);
    return {block, block + ConstStaffHeadView(block).Size()};
  }

  // The measures' derived fields (barline numbers, chord onsets) as every
  // edit and undo leaves them, so that bytes compare.
  static void SyncMeasures(CEMFView& view)
  {
    ScopedCurrentScore current(view.Document().Header());
    SyncSystemRecords(view.Document().Score(), 0);
  }

  // Selects chords of one staff of page 0, as a band drawn around them
  // would: those for which take(measure, index) holds (measures counted by
  // the barlines after the staff's opening, chords by their order).
  static void SelectChords(CEMFView& view, int system, int staff, const std::function<bool(int, int)>& take)
  {
    CScoreEditor& editor = *view.Document().Editor();
    ScoreBuffer* score = view.Document().Score();
    ScopedCurrentScore current(view.Document().Header());
    ASSERT_TRUE(GoToPosition(score, kRow, 0, 0, system, staff, 0, false));
    RECT frame;
    editor.GetStaffRect(kRow, &frame);
    const StaffRecords r = StaffRecords::OfRow(score, kRow);
    RECT band{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    int measure = 0, index = 0;
    for (int off = 0; r && off >= 0; off = r.Next(off)) {
      measure += r.KindAt(off) == kKindBarl && ConstRecordHeadView(r.At(off)).Rect().left > 200;
      if (r.KindAt(off) != kKindVrte || !take(measure, index++))
        continue;
      const Rect16 box = ConstRecordHeadView(r.At(off)).Rect();
      band = {std::min<int32_t>(band.left, frame.left + box.left), std::min<int32_t>(band.top, frame.top + box.top),
              std::max<int32_t>(band.right, frame.left + box.right),
              std::max<int32_t>(band.bottom, frame.top + box.bottom)};
    }
    ASSERT_LT(band.left, band.right);
    band = {band.left - 4, band.top - 4, band.right + 4, band.bottom + 4};
    ASSERT_TRUE(GoToPosition(score, 0, 0, 0, system, staff, 0, false));
    ASSERT_GT(SelectObjectsInRect(editor, 0, band), 1);
  }

  static void SelectMeasures(CEMFView& view, int system, int staff, int firstMeasure, int lastMeasure)
  {
    SelectChords(view, system, staff, [=](int measure, int) { return measure >= firstMeasure && measure <= lastMeasure; });
  }

  // The notes the mirror plays for one staff of page 0, chord by chord.
  static std::vector<PlayedChord> Played(CEMFView& view, int system, int staff)
  {
    std::map<int64_t, PlayedChord> notes;
    CMidDoc* mirror = FindScoreMidDoc(view.Document().Header(), view.Document().Score());
    if (!mirror)
      return {};
    CMidiSong& song = mirror->m_song;
    for (int t = song.FirstTrack(); t != CMidiSong::kNoTrack; t = song.NextTrack(t)) {
      const CMidiTrack* track = song.GetTrack(t);
      for (uint16_t i = track->Events().TailIndex(); i; i = track->Events().PrevIndex(i)) {
        const CMidiEvent* e = track->GetEvent(i);
        MirrorScorePlace place;
        if (!e || !e->IsNote() || !e->IsNoteOn() || !FindMirrorEventPlace(*e, place) || place.page != 0 ||
            place.system != system || place.staff != staff)
          continue;
        const CMidiEvent* off = e->GetNoteOffPartner();
        notes[int64_t(e->EventTime())].push_back({e->GetKey(), off ? int64_t(off->EventTime() - e->EventTime()) : -1});
      }
    }
    std::vector<PlayedChord> chords;
    for (auto& entry : notes) {
      std::sort(entry.second.begin(), entry.second.end());
      chords.push_back(entry.second);
    }
    return chords;
  }

  // The records of a staff of page 0 whose own x (a chord's records go with
  // it) lies at staff x from or beyond, in stream order.
  static std::vector<std::vector<uint8_t>> RecordsFrom(CEMFView& view, int system, int staff, int from)
  {
    std::vector<std::vector<uint8_t>> out;
    ScoreBuffer* score = view.Document().Score();
    ScopedCurrentScore current(view.Document().Header());
    EXPECT_TRUE(GoToPosition(score, kRow, 0, 0, system, staff, 0, false));
    const StaffRecords r = StaffRecords::OfRow(score, kRow);
    bool on = false;
    for (int off = 0; r && off >= 0; off = r.Next(off)) {
      const ConstRecordHeadView head(r.At(off));
      if (!head.IsContinuation())
        on = head.Rect().left >= from && r.KindAt(off) != kKindBarl && r.KindAt(off) != kKindSend;
      if (on)
        out.emplace_back(r.At(off), r.At(off) + r.At(off)[4]);
    }
    return out;
  }

  // Arms paste mode with Edit > Paste and clicks at the page point.
  static void PasteAt(CEMFView& view, int x, int y)
  {
    kv::AppBase::Instance()->Router().Route(CEMFView::kPasteCommand);
    QApplication::processEvents();
    ASSERT_TRUE(ToolPalette().ModeWord() & CEMFView::kPasteMode);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, ShowPagePoint(view, x, y));
    QApplication::processEvents();
  }
};

// Two measures of the lower staff of the first system, copied and pasted
// over the same two measures of the second system, play there exactly as
// in the first.
TEST_F(ScoreClipboardTest, TwoMeasuresPastedIntoAnotherSystemPlayTheSameNotes)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "copy.vav");
  ASSERT_NE(view, nullptr);
  const std::vector<PlayedChord> source = Played(*view, 0, 1);
  ASSERT_GT(source.size(), 4u);
  ASSERT_NE(Played(*view, 1, 1), source);

  SelectMeasures(*view, 0, 1, 0, 1);
  Route(CEMFView::kCopyCommand);
  ASSERT_TRUE(IsScoreClipAvailable());
  SyncMeasures(*view);
  const std::vector<uint8_t> beforePaste = StaffBytes(*view, 1, 1);
  SelectMeasures(*view, 1, 1, 0, 1);
  ASSERT_TRUE(Command(CEMFView::kPasteCommand)->isEnabled());
  Route(CEMFView::kPasteCommand);

  EXPECT_EQ(Played(*view, 1, 1), source);
  EXPECT_EQ(Played(*view, 0, 1), source);
  // One step takes the paste back, leaving nothing selected.
  Route(kUndoCommand);
  EXPECT_EQ(StaffBytes(*view, 1, 1), beforePaste);
}

// Measures of the treble staff pasted onto the bass staff keep their
// pitches: the notes are written anew for the bass clef.
TEST_F(ScoreClipboardTest, TrebleMeasuresPastedOntoTheBassStaffPlayTheSamePitches)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "clefs.vav");
  ASSERT_NE(view, nullptr);
  const std::vector<PlayedChord> source = Played(*view, 0, 0);
  SelectMeasures(*view, 0, 0, 0, 1);
  Route(CEMFView::kCopyCommand);
  SelectMeasures(*view, 1, 1, 0, 1);
  Route(CEMFView::kPasteCommand);
  const std::vector<PlayedChord> pasted = Played(*view, 1, 1);
  ASSERT_GE(pasted.size(), 4u);
  ASSERT_LE(pasted.size(), source.size());
  EXPECT_EQ(pasted, std::vector<PlayedChord>(source.begin(), source.begin() + long(pasted.size())));
}

// The upper staff's third measure holds a half note tied to a quarter
// (tie 5). Both chords pasted by a click keep the tie, under one new id;
// the half note alone comes without a tie, its head no longer saying it
// has one.
TEST_F(ScoreClipboardTest, APastedTieNeedsBothItsNotes)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "ties.vav");
  ASSERT_NE(view, nullptr);
  SelectMeasures(*view, 0, 0, 2, 2);
  Route(CEMFView::kCopyCommand);
  // The third measure of the lower staff of the second system (staff top 1290).
  PasteAt(*view, 1750, 1330);
  const std::vector<std::vector<uint8_t>> both = RecordsFrom(*view, 1, 1, 1750 - 350 - 10);
  std::vector<uint16_t> starts, ends;
  for (const std::vector<uint8_t>& r : both) {
    if (std::memcmp(r.data(), "tieb", 4) == 0)
      starts.push_back(kv::LoadU16LE(r.data(), chord::kTieId));
    if (std::memcmp(r.data(), "tie-", 4) == 0)
      ends.push_back(kv::LoadU16LE(r.data(), chord::kTieId));
  }
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(ends, starts);

  SelectChords(*view, 0, 0, [first = true](int measure, int) mutable {
    const bool take = measure == 2 && first;
    first &= measure != 2;
    return take;
  });
  Route(CEMFView::kCopyCommand);
  // The last measure of the upper staff of the second system (top 1050).
  PasteAt(*view, 2200, 1090);
  const std::vector<std::vector<uint8_t>> alone = RecordsFrom(*view, 1, 0, 2200 - 350 - 10);
  int heads = 0;
  for (const std::vector<uint8_t>& r : alone) {
    EXPECT_NE(std::memcmp(r.data(), "tieb", 4), 0);
    if (std::memcmp(r.data(), "not~", 4) == 0) {
      ++heads;
      EXPECT_EQ(r[chord::kNoteTies], 0);
    }
  }
  EXPECT_EQ(heads, 1);
}

// Chords of the lower staff pasted by a click onto the same measure of the
// next system, where chords stand at the same places: the notes join those
// chords in voices of their own, so the staff has as many chords as before
// and the mirror plays them at as many onsets.
TEST_F(ScoreClipboardTest, NotesPastedOntoChordsJoinThem)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "join.vav");
  ASSERT_NE(view, nullptr);
  const auto chords = [&] {
    std::vector<std::vector<int>> voices;  // per chord of the first measure
    ScoreBuffer* score = view->Document().Score();
    ScopedCurrentScore current(view->Document().Header());
    EXPECT_TRUE(GoToPosition(score, kRow, 0, 0, 1, 1, 0, false));
    const StaffRecords r = StaffRecords::OfRow(score, kRow);
    for (int off = 0; r && off >= 0 && r.KindAt(off) != kKindBarl; off = r.Next(off)) {
      if (r.KindAt(off) == kKindVrte)
        voices.emplace_back();
      else if (r.KindAt(off) == kKindStem && !voices.empty())
        voices.back().push_back(r.At(off)[chord::kStemVoice] & 3);
    }
    return voices;
  };
  const std::vector<std::vector<int>> before = chords();
  const size_t onsets = Played(*view, 1, 1).size();
  int firstLeft = 0;
  {
    ScopedCurrentScore current(view->Document().Header());
    ASSERT_TRUE(GoToPosition(view->Document().Score(), kRow, 0, 0, 0, 1, 0, false));
    const StaffRecords r = StaffRecords::OfRow(view->Document().Score(), kRow);
    for (int off = 0; r && off >= 0 && !firstLeft; off = r.Next(off))
      if (r.KindAt(off) == kKindVrte)
        firstLeft = ConstRecordHeadView(r.At(off)).Rect().left;
  }
  // The measure's six chords with heads (the target's seventh is a rest
  // standing elsewhere).
  SelectChords(*view, 0, 1, [](int measure, int index) { return measure == 0 && index < 6; });
  Route(CEMFView::kCopyCommand);
  PasteAt(*view, 350 + firstLeft, 1330);

  const std::vector<std::vector<int>> after = chords();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].size(), before[i].size() + (i < 6 ? 1 : 0)) << i;
    std::vector<int> voices = after[i];
    std::sort(voices.begin(), voices.end());
    EXPECT_EQ(std::unique(voices.begin(), voices.end()), voices.end()) << i;
  }
  EXPECT_EQ(Played(*view, 1, 1).size(), onsets);
}

// A system pasted by a click keeps its syllables while the lyric-paste bit
// of the document options is on (as it is at first), and comes without
// them when the bit is off.
TEST_F(ScoreClipboardTest, PastedSystemsKeepTheirSyllablesOnlyWithTheLyricOption)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "lyrics.vav");
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  int systems = 0;
  const auto syllables = [&] {
    int n = 0;
    systems = 0;
    ScopedCurrentScore current(doc.Header());
    for (int i = 0; i < doc.PageCount(); ++i)
      for (int s = 0; GoToPosition(doc.Score(), kRow, doc.PageAt(i).part, doc.PageAt(i).page, s, 0, 0, false); ++s) {
        ++systems;
        const StaffRecords r = StaffRecords::OfRow(doc.Score(), kRow);
        for (int off = 0; r && off >= 0; off = r.Next(off)) {
          CVrteObj chord;
          n += r.KindAt(off) == kKindVrte && chord.SetPosition(doc.Editor(), kRow, off) >= 0 && chord.GetString() &&
               *chord.GetString() == "la";
        }
      }
    return n;
  };
  {
    ScopedCurrentScore current(doc.Header());
    ASSERT_TRUE(GoToPosition(doc.Score(), kRow, 0, 0, 0, 0, 0, false));
    const StaffRecords r = StaffRecords::OfRow(doc.Score(), kRow);
    int first = -1;
    for (int off = 0; r && off >= 0 && first < 0; off = r.Next(off))
      if (r.KindAt(off) == kKindVrte)
        first = off;
    CVrteObj chord;
    ASSERT_GE(chord.SetPosition(doc.Editor(), kRow, first), 0);
    chord.SetString("la");
    ASSERT_TRUE(GoToPosition(doc.Score(), 0, 0, 0, 0, 0, 0, false));
    RECT band{300, 380, 2400, 900};
    SelectSystemsInRect(*doc.Editor(), 0, band);
  }
  Route(CEMFView::kCopyCommand);
  ASSERT_EQ(syllables(), 1);
  uint8_t& options = app::Settings().VAVDocumentSettings[app::vav_document::kViewOptions];
  const uint8_t saved = options;
  ASSERT_TRUE(options & 0x08);
  PasteAt(*view, 1000, 600);
  EXPECT_EQ(syllables(), 2);
  EXPECT_EQ(systems, 3);
  options &= uint8_t(~0x08);
  PasteAt(*view, 1000, 600);
  options = saved;
  EXPECT_EQ(syllables(), 2);
  EXPECT_EQ(systems, 4);
}

// Cut or Delete removes the selection; one Undo gives back the same bytes
// and leaves nothing more to undo.
TEST_F(ScoreClipboardTest, CutRemovesTheSelectionAndUndoGivesBackTheSameBytes)
{
  struct Case {
    int command;
    const char* file;
  };
  for (const Case c : {Case{CEMFView::kCutCommand, "cut.vav"}, Case{CEMFView::kDeleteCommand, "delete.vav"}}) {
    SCOPED_TRACE(c.file);
    CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), c.file);
    ASSERT_NE(view, nullptr);
    SyncMeasures(*view);
    const std::vector<uint8_t> before = StaffBytes(*view, 0, 0);
    EXPECT_FALSE(Command(kUndoCommand)->isEnabled());
    SelectMeasures(*view, 0, 0, 0, 0);
    ASSERT_TRUE(Command(c.command)->isEnabled());
    Route(c.command);
    if (c.command == CEMFView::kCutCommand) {
      EXPECT_TRUE(IsScoreClipAvailable());
    }
    EXPECT_LT(StaffBytes(*view, 0, 0).size() > 0 ? ConstStaffHeadView(StaffBytes(*view, 0, 0).data()).Used() : 0,
              ConstStaffHeadView(before.data()).Used());
    EXPECT_FALSE(Command(CEMFView::kCutCommand)->isEnabled());  // nothing selected now
    ASSERT_TRUE(Command(kUndoCommand)->isEnabled());
    Route(kUndoCommand);
    EXPECT_EQ(StaffBytes(*view, 0, 0), before);
    EXPECT_FALSE(Command(kUndoCommand)->isEnabled());
  }
}

// An edit made on selected notes is undone with its notes plain: the marks
// the step recorded do not come back, so a Delete right after Undo (or
// Redo) takes nothing.
TEST_F(ScoreClipboardTest, UndoAndRedoGiveTheNotesBackUnselected)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "undo-marks.vav");
  ASSERT_NE(view, nullptr);
  SyncMeasures(*view);
  SelectMeasures(*view, 0, 0, 0, 0);
  ASSERT_TRUE(Command(CEMFView::kDeleteCommand)->isEnabled());
  Route(CEMFDoc::kFlipStemCommand);
  for (int command : {kUndoCommand, kRedoCommand}) {
    SCOPED_TRACE(command);
    ASSERT_TRUE(Command(command)->isEnabled());
    Route(command);
    const std::vector<uint8_t> after = StaffBytes(*view, 0, 0);
    EXPECT_FALSE(Command(CEMFView::kCutCommand)->isEnabled());
    Route(CEMFView::kDeleteCommand);
    EXPECT_EQ(StaffBytes(*view, 0, 0), after);
  }
}

// The upper staff's last note of the first system is tied to the first
// note of the second (tie 7). Deleting either note takes the tie's other
// half from the other system too, and one Undo gives both systems back.
TEST_F(ScoreClipboardTest, DeletingANoteTiedAcrossTheSystemBreakIsUndoneInBothSystems)
{
  struct Case {
    const char* name;
    int system;
    bool lastChord;
    const char* file;  // each case opens its own window
  };
  for (const Case c : {Case{"tie leaving the first system", 0, true, "tied-out.vav"},
                       Case{"tie arriving in the second", 1, false, "tied-in.vav"}}) {
    SCOPED_TRACE(c.name);
    CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), c.file);
    ASSERT_NE(view, nullptr);
    auto records = [&](int system, int kind) {
      const std::vector<uint8_t> bytes = StaffBytes(*view, system, 0);
      std::vector<int> found;
      const ConstStaffHeadView head(bytes.data());
      for (int at = 0; at + 8 <= head.Used() && head.Stream()[at + 4] >= 8; at += head.Stream()[at + 4])
        if (GetObjectType(head.Stream() + at) == kind)
          found.push_back(at);
      return found;
    };
    ASSERT_EQ(records(0, kKindTieb).size(), 2u);
    ASSERT_EQ(records(1, kKindTieEnd).size(), 2u);
    SyncMeasures(*view);
    const std::vector<uint8_t> first = StaffBytes(*view, 0, 0), second = StaffBytes(*view, 1, 0);
    const int chords = int(records(c.system, kKindVrte).size());
    SelectChords(*view, c.system, 0, [&](int, int index) { return index == (c.lastChord ? chords - 1 : 0); });
    Route(CEMFView::kDeleteCommand);

    // Both halves of tie 7 are gone; tie 5 inside each system stays.
    EXPECT_EQ(records(0, kKindTieb).size(), 1u);
    EXPECT_EQ(records(1, kKindTieEnd).size(), 1u);
    EXPECT_EQ(records(c.system, kKindVrte).size(), size_t(chords - 1));
    for (int system : {0, 1}) {
      const std::vector<uint8_t> bytes = StaffBytes(*view, system, 0);
      const ConstStaffHeadView head(bytes.data());
      for (int at = 0; at + 8 <= head.Used() && head.Stream()[at + 4] >= 8; at += head.Stream()[at + 4])
        if (GetObjectType(head.Stream() + at) == kKindNote) {
          for (int nibble :
               {head.Stream()[at + chord::kNoteTies] >> 4, head.Stream()[at + chord::kNoteTies] & 0x0F})
            EXPECT_NE(nibble, 0x09) << system << " " << at;
        }
    }

    Route(kUndoCommand);
    SyncMeasures(*view);
    EXPECT_EQ(StaffBytes(*view, 0, 0), first);
    EXPECT_EQ(StaffBytes(*view, 1, 0), second);
    EXPECT_FALSE(Command(kUndoCommand)->isEnabled());
  }
}

// Clipboard data cut short (as another program might leave it) is refused
// whole by Paste: the selection and the score stay as they were.
TEST_F(ScoreClipboardTest, DataCutShortIsNotPastedAndTheScoreStaysAsItWas)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "short.vav");
  ASSERT_NE(view, nullptr);
  SelectMeasures(*view, 0, 1, 0, 1);
  Route(CEMFView::kCopyCommand);
  std::vector<uint8_t> data = TakeScoreClip();
  ASSERT_GT(data.size(), 40u);
  data.resize(data.size() - 20);
  ASSERT_TRUE(PutScoreClip(data));
  SelectMeasures(*view, 1, 1, 0, 1);
  SyncMeasures(*view);
  const std::vector<uint8_t> before = StaffBytes(*view, 1, 1);
  const int couldUndo = CanUndo(view->Document().Header());
  Route(CEMFView::kPasteCommand);
  EXPECT_EQ(StaffBytes(*view, 1, 1), before);
  EXPECT_EQ(CanUndo(view->Document().Header()), couldUndo);
}

// A page that already holds as many systems as a page can take refuses the
// pasted system: nothing of the paste is kept and no step is recorded.
TEST_F(ScoreClipboardTest, ASystemsPasteWithoutRoomLeavesTheScoreAsItWas)
{
  CEMFView* source = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "source.vav");
  ASSERT_NE(source, nullptr);
  {
    ScopedCurrentScore current(source->Document().Header());
    ASSERT_TRUE(GoToPosition(source->Document().Score(), 0, 0, 0, 0, 0, 0, false));
    RECT band{300, 380, 2400, 900};
    SelectSystemsInRect(*source->Document().Editor(), 0, band);
  }
  Route(CEMFView::kCopyCommand);
  ASSERT_TRUE(IsScoreClipAvailable());

  kvtest::ScoreBuilder full;
  full.Part("Piano").Page();
  for (int s = 0; s < kMaxSystems; ++s)
    full.System(Rect16{150, int16_t(100 + 95 * s), 2400, int16_t(180 + 95 * s)})
        .Staff(Rect16{350, int16_t(110 + 95 * s), 2400, int16_t(150 + 95 * s)});
  CEMFView* target = OpenScore(std::move(full), "full.vav");
  ASSERT_NE(target, nullptr);
  std::vector<std::vector<uint8_t>> before;
  for (int s = 0; s < kMaxSystems; ++s) before.push_back(StaffBytes(*target, s, 0));
  const int couldUndo = CanUndo(target->Document().Header());

  Route(CEMFView::kPasteCommand);  // no selection: the next click pastes
  EXPECT_TRUE(ToolPalette().ModeWord() & CEMFView::kPasteMode);
  QTest::mouseClick(target->viewport(), Qt::LeftButton, {}, ShowPagePoint(*target, 800, 130));
  QApplication::processEvents();
  EXPECT_FALSE(ToolPalette().ModeWord() & CEMFView::kPasteMode);

  ScopedCurrentScore current(target->Document().Header());
  ScoreBuffer* score = target->Document().Score();
  ASSERT_TRUE(GoToPosition(score, kRow, 0, 0, 0, 0, 0, false));
  EXPECT_EQ(GetSystemCount(score, kRow), kMaxSystems);
  EXPECT_EQ(GetPageCount(score, kRow), 1);
  for (int s = 0; s < kMaxSystems; ++s) EXPECT_EQ(StaffBytes(*target, s, 0), before[size_t(s)]) << s;
  EXPECT_EQ(CanUndo(target->Document().Header()), couldUndo);
}

// Cut and Paste of whole systems change the system list, which the tempo
// graph behind the staves does not follow: its once-only notice says so.
// A Copy changes nothing and says nothing.
TEST_F(ScoreClipboardTest, SystemsCutAndPastedShowTheTempoGraphNotice)
{
  uint8_t& graphs = app::Settings().VAVViewSettings[app::vav_view::kControllerModes];
  const uint8_t savedGraphs = graphs;
  graphs = 0x21;  // tempo, behind the staves
  app::AppSettings().SetFlag(app::app_flags::kWarnTempoGraph, true);
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "systems.vav");
  ASSERT_NE(view, nullptr);
  const auto systems = [&] {
    ScopedCurrentScore current(view->Document().Header());
    ScoreBuffer* score = view->Document().Score();
    return GoToPosition(score, kRow, 0, 0, 0, 0, 0, false) ? GetSystemCount(score, kRow) : -1;
  };
  const int before = systems();
  ASSERT_GE(before, 2);
  {
    ScopedCurrentScore current(view->Document().Header());
    ASSERT_TRUE(GoToPosition(view->Document().Score(), 0, 0, 0, 0, 0, 0, false));
    RECT band{300, 380, 2400, 900};
    SelectSystemsInRect(*view->Document().Editor(), 0, band);
  }
  apptest::NoticeCatcher notices(false);  // left unticked: it comes again
  Route(CEMFView::kCopyCommand);
  ASSERT_TRUE(IsScoreClipAvailable());
  EXPECT_EQ(notices.shown.size(), 0u);

  // Copy lets the selection go: the system is chosen again.
  {
    ScopedCurrentScore current(view->Document().Header());
    ASSERT_TRUE(GoToPosition(view->Document().Score(), 0, 0, 0, 0, 0, 0, false));
    RECT band{300, 380, 2400, 900};
    SelectSystemsInRect(*view->Document().Editor(), 0, band);
  }
  Route(CEMFView::kCutCommand);
  EXPECT_EQ(systems(), before - 1);
  EXPECT_EQ(notices.shown.size(), 1u);

  Route(CEMFView::kPasteCommand);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ShowPagePoint(*view, 800, 450));
  QApplication::processEvents();
  EXPECT_EQ(systems(), before);
  ASSERT_EQ(notices.shown.size(), 2u);
  EXPECT_TRUE(notices.shown[1].text.startsWith("Graphical controller of tempo"));
  graphs = savedGraphs;
}

// Objects deleted, cut or pasted change the notes the tempo graph behind
// the staves was drawn over: the same notice tells of each of them.
TEST_F(ScoreClipboardTest, ObjectsDeletedCutAndPastedShowTheTempoGraphNotice)
{
  uint8_t& graphs = app::Settings().VAVViewSettings[app::vav_view::kControllerModes];
  const uint8_t savedGraphs = graphs;
  graphs = 0x21;  // tempo, behind the staves
  app::AppSettings().SetFlag(app::app_flags::kWarnTempoGraph, true);
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "objects.vav");
  ASSERT_NE(view, nullptr);
  apptest::NoticeCatcher notices(false);  // left unticked: it comes again
  SelectMeasures(*view, 0, 0, 0, 0);
  Route(CEMFView::kDeleteCommand);
  EXPECT_EQ(notices.shown.size(), 1u);
  SelectMeasures(*view, 0, 1, 0, 0);
  Route(CEMFView::kCutCommand);
  ASSERT_TRUE(IsScoreClipAvailable());
  EXPECT_EQ(notices.shown.size(), 2u);
  PasteAt(*view, 800, 730);
  ASSERT_EQ(notices.shown.size(), 3u);
  EXPECT_TRUE(notices.shown[2].text.startsWith("Graphical controller of tempo"));
  // A Delete with nothing selected changes nothing and says nothing.
  Route(CEMFView::kDeleteCommand);
  EXPECT_EQ(notices.shown.size(), 3u);
  graphs = savedGraphs;
}

// The systems of a whole page pasted into a new score: its instruments
// (a clarinet the new score lacks) come along and the staves name them in
// the new score's table; the pages are fitted again and every object lies
// inside its staff.
TEST_F(ScoreClipboardTest, APagePastedIntoANewScoreBringsItsInstrumentsAndFitsItsPages)
{
  kvtest::ScoreBuilder built = kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff);
  {
    // Every staff of the source plays instrument 7, made a clarinet.
    uint8_t* instruments = ScoreView(built.Score()).Instruments();
    uint8_t* clarinet = InstrumentTable(instruments).Entry(7);
    std::memset(clarinet + InstrumentTable::kName, 0, InstrumentTable::kNameSize);
    std::memcpy(clarinet + InstrumentTable::kName, "Clarinet", 8);
    kv::StoreU16LE(clarinet, InstrumentTable::kProgram, 71);
    kv::BlockTable& blocks = kv::BlockTable::Global();
    uint8_t* part = blocks.Data(ConstScoreView(built.Score()).Part(0));
    std::vector<uint8_t*> lists{PartView(part).DefaultStaffList()};
    const ConstPageView page(blocks.Data(ConstPartView(part).Page(0)));
    for (int s = 0; s < page.SystemCount(); ++s) lists.push_back(SystemView(blocks.Data(page.System(s))).StaffList());
    for (uint8_t* bytes : lists)
      for (int i = 0; i < StaffList(bytes).Count(); ++i)
        for (int v = 0; v < 4; ++v) StaffList(bytes).Entry(i).SetVoiceInstrument(v, 7);
  }
  CEMFView* source = OpenScore(std::move(built), "page.vav");
  ASSERT_NE(source, nullptr);
  Route(CEMFView::kSelectAllCommand);
  Route(CEMFView::kCopyCommand);
  ASSERT_TRUE(IsScoreClipAvailable());

  apptest::AnswerNewPianoScore();
  Command(57600)->trigger();
  QApplication::processEvents();
  auto* target = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
  ASSERT_NE(target, nullptr);
  ASSERT_NE(target, source);
  target->SetZoomIndex(9);
  CEMFDoc& doc = target->Document();
  auto systemCount = [&] {
    int n = 0;
    for (int i = 0; i < doc.PageCount(); ++i) {
      ScopedCurrentScore current(doc.Header());
      GoToPosition(doc.Score(), kRow, doc.PageAt(i).part, doc.PageAt(i).page, 0, 0, 0, false);
      n += GetSystemCount(doc.Score(), kRow);
    }
    return n;
  };
  const int before = systemCount();
  Route(CEMFView::kPasteCommand);
  QTest::mouseClick(target->viewport(), Qt::LeftButton, {}, ShowPagePoint(*target, 1000, 600));
  QApplication::processEvents();
  ASSERT_EQ(systemCount(), before + 2);
  target->SetZoomIndex(4);  // 16 %: both pages
  target->ScrollToDocPoint(0, 0);
  QApplication::processEvents();
  target->grab().save(QString("%1/score-clipboard-paste-page.png").arg(KV_BUILD_DIR));

  ScopedCurrentScore current(doc.Header());
  ScoreBuffer* score = doc.Score();
  const InstrumentTable table(ScoreView(score).Instruments());
  int clarinetStaves = 0;
  for (int i = 0; i < doc.PageCount(); ++i)
    for (int s = 0; GoToPosition(score, kRow, doc.PageAt(i).part, doc.PageAt(i).page, s, 0, 0, false); ++s) {
      StaffList list(GetEffectiveStaffList(score, kRow));
      for (int t = 0; t < list.Count(); ++t) {
        const uint8_t* entry = table.Entry(list.Entry(t).VoiceInstrument(0));
        clarinetStaves += std::strncmp(reinterpret_cast<const char*>(entry + InstrumentTable::kName), "Clarinet", 9) == 0;
      }
      // Every object of every staff lies inside its staff's width.
      for (int t = 0; GoToPosition(score, kRow, doc.PageAt(i).part, doc.PageAt(i).page, s, t, 0, false); ++t) {
        const StaffRecords r = StaffRecords::OfRow(score, kRow);
        const int width = r.StaffRect().right - r.StaffRect().left;
        for (int off = 0; r && off >= 0; off = r.Next(off)) {
          const ConstRecordHeadView head(r.At(off));
          if (head.IsContinuation() || r.KindAt(off) == kKindSbeg || r.KindAt(off) == kKindSend)
            continue;
          // A barline's line stands inside the staff; its box may reach past.
          const int right = r.KindAt(off) == kKindBarl ? head.Rect().left + head.Anchor() : head.Rect().right;
          EXPECT_LE(right, width) << "page " << i << " system " << s << " staff " << t << " "
                                                  << std::string(reinterpret_cast<const char*>(r.At(off)), 4);
        }
      }
    }
  EXPECT_EQ(clarinetStaves, 4);
}

}  // namespace

namespace {

// One staff: two unbeamed eighths (steps 130, 132) and a quarter chord of
// two heads (steps 134 above 130), every stem up in voice 0 set by hand.
kvtest::ScoreBuilder NoteCommandScore()
{
  kvtest::ScoreBuilder b;
  b.Part("Piano").Page().System(Rect16{150, 300, 2400, 700}).Staff(Rect16{350, 400, 2400, 480});
  b.Record("clef", 18, 20, {1});
  const auto chord = [&](int x, uint8_t value, int heads) {
    b.Record("vrte", chord::kChordLength, x, {1});
    b.Record("stem", chord::kStemLength, x,
             {value, 0, uint8_t(chord::kStemUp | chord::kStemNotBeamed | heads << 4), chord::kVoiceExplicit});
    for (int i = 0; i < heads; ++i) b.Record("not~", chord::kNoteLength, x, {0, 0});
  };
  chord(300, 5, 1);
  chord(420, 5, 1);
  chord(600, 4, 2);
  b.Record("barl", 32, 1000);
  // The heads' steps: byte 9 lies in the record head the builder fills.
  uint8_t* block = kv::BlockTable::Global().Data(b.LastStaff());
  StaffRecords r(block, kv::BlockTable::Global().Size(b.LastStaff()));
  const uint8_t steps[] = {130, 132, 134, 130};
  int next = 0;
  for (int off = 0; r && off >= 0; off = r.Next(off))
    if (r.KindAt(off) == kKindNote)
      r.At(off)[chord::kNoteStep] = steps[next++];
  return b;
}

struct StaffRecord {
  std::string tag;
  std::vector<uint8_t> bytes;
};

std::vector<StaffRecord> StaffStream(CEMFView& view)
{
  std::vector<StaffRecord> records;
  ScoreBuffer* score = view.Document().Score();
  ScopedCurrentScore current(view.Document().Header());
  if (!GoToPosition(score, kRow, 0, 0, 0, 0, 0, false))
    return records;
  const StaffRecords r = StaffRecords::OfRow(score, kRow);
  for (int off = 0; r && off >= 0; off = r.Next(off))
    records.push_back({std::string(reinterpret_cast<const char*>(r.At(off)), 4), {r.At(off), r.At(off) + r.At(off)[4]}});
  return records;
}

std::string Tags(const std::vector<StaffRecord>& records)
{
  std::string tags;
  for (const StaffRecord& r : records) tags += r.tag + " ";
  return tags;
}

}  // namespace

// Beam Notes, Flip Stem, Split Voices and Default Voices on the selected
// notes write the records the commands are made of, as one undo step each.
TEST_F(ScoreClipboardTest, SelectedNoteCommandsWriteTheirRecords)
{
  struct Case {
    const char* name;
    int command;
    int firstChord, lastChord;  // the chords selected, by order
    std::function<void(const std::vector<StaffRecord>&)> check;
  };
  const Case cases[] = {
      {"beam", CEMFDoc::kBeamNotesCommand, 0, 1,
       [](const std::vector<StaffRecord>& r) {
         ASSERT_EQ(Tags(r), "sbeg clef vrte stem beam not~ vrte stem bea~ not~ vrte stem not~ not~ barl send ");
         EXPECT_EQ(r[3].bytes[chord::kStemBeamLevels], 0x01);  // one beam to the right
         EXPECT_EQ(r[3].bytes[chord::kStemFlags] & 3, chord::kStemBeamed);
         EXPECT_EQ(r[4].bytes.size(), size_t(chord::kBeamLength));
         EXPECT_EQ(r[4].bytes[chord::kGroupHeadCount], 2);
         EXPECT_EQ(r[7].bytes[chord::kStemBeamLevels], 0x10);  // one beam to the left
         EXPECT_EQ(r[8].bytes.size(), size_t(chord::kBeamContLength));
         EXPECT_EQ(r[8].bytes[chord::kGroupContIndex], 1);
         EXPECT_EQ(kv::LoadU16LE(r[8].bytes.data(), chord::kGroupContId), kv::LoadU16LE(r[4].bytes.data(), chord::kGroupHeadId));
       }},
      {"flip", CEMFDoc::kFlipStemCommand, 0, 0,
       [](const std::vector<StaffRecord>& r) {
         ASSERT_EQ(Tags(r), "sbeg clef vrte stem not~ vrte stem not~ vrte stem not~ not~ barl send ");
         EXPECT_EQ(r[3].bytes[chord::kStemFlags] & (chord::kStemUp | chord::kStemDown), chord::kStemDown);
         EXPECT_EQ(r[6].bytes[chord::kStemFlags] & (chord::kStemUp | chord::kStemDown), chord::kStemUp);  // not selected
       }},
      {"split", CEMFDoc::kSplitVoicesCommand, 2, 2,
       [](const std::vector<StaffRecord>& r) {
         ASSERT_EQ(Tags(r), "sbeg clef vrte stem not~ vrte stem not~ vrte stem not~ stem not~ barl send ");
         EXPECT_EQ(r[8].bytes[chord::kChordStemCount], 2);
         EXPECT_EQ(r[9].bytes[chord::kStemFlags] & 0xFC, 0x18);  // one head, stem up
         EXPECT_EQ(r[10].bytes[chord::kNotePlacement] & 0xC0, 0x40);
         EXPECT_EQ(r[11].bytes[chord::kStemFlags] & 0xFC, 0x14);  // one head, stem down
         EXPECT_EQ(r[12].bytes[chord::kNotePlacement] & 0xC0, 0x80);
         EXPECT_EQ(r[10].bytes[chord::kNoteStep], 134);  // the upper head keeps the stem up
         EXPECT_EQ(r[12].bytes[chord::kNoteStep], 130);
       }},
      {"default voices", CEMFView::kDefaultVoicesCommand, 0, 1,
       [](const std::vector<StaffRecord>& r) {
         ASSERT_EQ(Tags(r), "sbeg clef vrte stem not~ vrte stem not~ vrte stem not~ not~ barl send ");
         EXPECT_EQ(r[3].bytes[chord::kStemVoice] & chord::kVoiceExplicit, 0);  // the solver's to choose
         EXPECT_EQ(r[6].bytes[chord::kStemVoice] & chord::kVoiceExplicit, 0);
         EXPECT_NE(r[9].bytes[chord::kStemVoice] & chord::kVoiceExplicit, 0);  // not selected
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEMFView* view = OpenScore(NoteCommandScore(), (std::string(c.name) + ".vav").c_str());
    ASSERT_NE(view, nullptr);
    const std::vector<StaffRecord> before = StaffStream(*view);
    SelectChords(*view, 0, 0, [&](int, int index) { return index >= c.firstChord && index <= c.lastChord; });
    Route(c.command);
    c.check(StaffStream(*view));
    Route(kUndoCommand);
    EXPECT_EQ(Tags(StaffStream(*view)), Tags(before));
  }
  // Edit > Default Voices answers Ctrl+U.
  ASSERT_NE(Command(CEMFView::kDefaultVoicesCommand), nullptr);
  EXPECT_EQ(Command(CEMFView::kDefaultVoicesCommand)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_U));
}

// Beam Notes pressed again on beamed notes replaces their beam records, also
// on a beamed triplet whose "tupl" sits between the stem and its beam; Flip
// Stem there finds the beam past the tuplet and marks the stem as flipped.
TEST_F(ScoreClipboardTest, BeamNotesAgainKeepsOneBeamRecordPerStem)
{
  CEMFView* view = OpenScore(NoteCommandScore(), "rebeam.vav");
  ASSERT_NE(view, nullptr);
  const auto beamFirstTwo = [&] {
    SelectChords(*view, 0, 0, [](int, int index) { return index <= 1; });
    Route(CEMFDoc::kBeamNotesCommand);
  };
  beamFirstTwo();
  beamFirstTwo();
  EXPECT_EQ(Tags(StaffStream(*view)), "sbeg clef vrte stem beam not~ vrte stem bea~ not~ vrte stem not~ not~ barl send ");

  // A triplet over the two beamed eighths: "tupl" and "tup~" go right after
  // the stems, before their beam records.
  {
    ScoreBuffer* score = view->Document().Score();
    ScopedCurrentScore current(view->Document().Header());
    ASSERT_TRUE(GoToPosition(score, kRow, 0, 0, 0, 0, 0, false));
    std::vector<int> stems;
    const StaffRecords r = StaffRecords::OfRow(score, kRow);
    for (int off = 0; off >= 0; off = r.Next(off))
      if (r.KindAt(off) == kKindStem)
        stems.push_back(off);
    ASSERT_GE(stems.size(), 2u);
    ASSERT_GT(InsertBeamOrTupletRecord(score, kRow, stems[1], kKindTuplCont, 9, 2, 1, 0), 0);
    ASSERT_GT(InsertBeamOrTupletRecord(score, kRow, stems[0], kKindTupl, 9, 2, 0, 0), 0);
  }
  const std::string tuplet = "sbeg clef vrte stem tupl beam not~ vrte stem tup~ bea~ not~ vrte stem not~ not~ barl send ";
  ASSERT_EQ(Tags(StaffStream(*view)), tuplet);
  beamFirstTwo();
  std::vector<StaffRecord> r = StaffStream(*view);
  EXPECT_EQ(Tags(r), tuplet);
  EXPECT_EQ(r[3].bytes[chord::kStemBeamLevels], 0x01);
  EXPECT_EQ(r[8].bytes[chord::kStemBeamLevels], 0x10);

  SelectChords(*view, 0, 0, [](int, int index) { return index <= 1; });
  Route(CEMFDoc::kFlipStemCommand);
  r = StaffStream(*view);
  ASSERT_EQ(Tags(r), tuplet);
  for (int stem : {3, 8}) {
    EXPECT_EQ(r[size_t(stem)].bytes[chord::kStemFlags] & (chord::kStemUp | chord::kStemDown), chord::kStemDown);
    EXPECT_NE(r[size_t(stem)].bytes[chord::kStemFlipByte] & 0x08, 0) << "stem " << stem;  // flipped by the user
  }
}

// Vertical Alignment joins a selected chord to the one before it only when
// their stems stand within 2w + w/4 (stems 20 wide: 45) of each other; with
// Align Joined Voices the joined chord's stems go highest first.
TEST_F(ScoreClipboardTest, VerticalAlignmentJoinsOnlyChordsStandingOverOneAnother)
{
  for (const bool alignJoined : {false, true}) {
    SCOPED_TRACE(alignJoined ? "align joined voices" : "plain");
    kvtest::ScoreBuilder b;
    b.Part("Piano").Page().System(Rect16{150, 300, 2400, 700}).Staff(Rect16{350, 400, 2400, 480});
    b.Record("clef", 18, 20, {1});
    for (int x : {300, 340, 520}) {
      if (x == 340)
        b.Record("dyns", 18, 330, {1});  // between the two that join: moves in front of them
      b.Record("vrte", chord::kChordLength, x, {1});
      uint8_t* stem = b.AddRecord("stem", chord::kStemLength, x);
      stem[chord::kStemNoteValue] = 4;
      stem[chord::kStemFlags] = uint8_t(chord::kStemUp | chord::kStemNotBeamed | 1 << 4);
      // The second chord's head and stem stand higher than the first's.
      if (x == 340)
        RecordHeadView(stem).SetRect(Rect16{340, -40, 360, 30});
      b.AddRecord("not~", chord::kNoteLength, x)[chord::kNoteStep] = uint8_t(x == 340 ? 136 : 128);
    }
    b.Record("barl", 32, 1000);
    CEMFView* view = OpenScore(std::move(b), alignJoined ? "align2.vav" : "align.vav");
    ASSERT_NE(view, nullptr);
    const std::vector<StaffRecord> before = StaffStream(*view);
    ASSERT_EQ(Tags(before), "sbeg clef vrte stem not~ dyns vrte stem not~ vrte stem not~ barl send ");
    if (alignJoined != Command(CEMFDoc::kAlignJoinedVoicesCommand)->isChecked())
      Route(CEMFDoc::kAlignJoinedVoicesCommand);
    ASSERT_EQ(Command(CEMFDoc::kAlignJoinedVoicesCommand)->isChecked(), alignJoined);
    SelectChords(*view, 0, 0, [](int, int) { return true; });
    Route(CEMFDoc::kJoinSelectedStemsCommand);
    const std::vector<StaffRecord> r = StaffStream(*view);
    ASSERT_EQ(Tags(r), "sbeg clef dyns vrte stem not~ stem not~ vrte stem not~ barl send ");
    EXPECT_EQ(r[3].bytes[chord::kChordStemCount], 2);
    EXPECT_EQ(r[5].bytes[chord::kNoteStep], alignJoined ? 136 : 128);
    if (!alignJoined) {  // the joined chord's box holds both chords' boxes
      EXPECT_EQ(ConstRecordHeadView(r[3].bytes.data()).Rect().right,
                std::max(ConstRecordHeadView(before[2].bytes.data()).Rect().right,
                         ConstRecordHeadView(before[6].bytes.data()).Rect().right));
    }
    Route(kUndoCommand);
    EXPECT_EQ(Tags(StaffStream(*view)), Tags(before));
  }
  Route(CEMFDoc::kAlignJoinedVoicesCommand);  // the option back off
}

// Copy with a band kept (drawn with the right button in Select mode) and
// nothing selected puts a one-bit picture of exactly the banded area on the
// clipboard: the staff lines under it, at 100 %.
TEST_F(ScoreClipboardTest, CopyWithABandAndNoSelectionCopiesAPictureOfTheBand)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "picture.vav");
  ASSERT_NE(view, nullptr);
  Route(CEMFView::kSelectModeCommand);
  const QPoint from = ShowPagePoint(*view, 400, 420);
  const QPoint to = from + QPoint(400, 160);  // page 400..800 x 420..580
  QTest::mousePress(view->viewport(), Qt::RightButton, {}, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), view->viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                   Qt::RightButton, {});
  QApplication::sendEvent(view->viewport(), &move);
  QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, to);
  QApplication::processEvents();
  ASSERT_FALSE(view->Band().Rect().IsEmpty());
  ASSERT_TRUE(Command(CEMFView::kCopyCommand)->isEnabled());
  // Ctrl+Insert copies as Ctrl+C does.
  QTest::keyClick(view, Qt::Key_Insert, Qt::ControlModifier);
  QApplication::processEvents();

  const QImage picture = qvariant_cast<QImage>(QGuiApplication::clipboard()->mimeData()->imageData());
  ASSERT_FALSE(picture.isNull());
  picture.save(QString("%1/score-clipboard-band-picture.png").arg(KV_BUILD_DIR));
  EXPECT_EQ(picture.format(), QImage::Format_Mono);
  EXPECT_NEAR(picture.width(), 400, 4);
  EXPECT_NEAR(picture.height(), 160, 4);
  // The upper staff (lines at page y 450 .. 530) crosses the picture.
  int blackRows = 0;
  for (int y = 0; y < picture.height(); ++y) blackRows += qGray(picture.pixel(picture.width() / 2, y)) < 128;
  EXPECT_GE(blackRows, 5);
  EXPECT_TRUE(view->Band().Rect().IsEmpty());
  EXPECT_FALSE(IsScoreClipAvailable());
  // The mode before Select comes back.
  EXPECT_EQ(ToolPalette().ModeWord() & CToolPalette::kModeMask, CToolPalette::kInsertMode);
}

// In the vertical strip a band over the gap between two pages copies both
// pages' parts, at 100 % or, with the copy-scaled setting, as the window
// shows them: the end of the first page, its frame, the paper between, and
// the top of the second page.
TEST_F(ScoreClipboardTest, ABandAcrossTwoPagesOfTheStripCopiesBoth)
{
  CEMFView* view = OpenScore(kvtest::BuildDensePages(2), "strip-picture.vav");
  ASSERT_NE(view, nullptr);
  view->SetLayout(CEMFView::kVerticalLayout);
  view->SetZoomIndex(2);  // 12 %
  const QRect p0 = view->PageRect(0), p1 = view->PageRect(1);
  ASSERT_GT(p1.top(), p0.bottom());
  view->ScrollToDocPoint(0, p0.bottom() - 200);
  QApplication::processEvents();
  const QRect band(QPoint(p0.left() + 20, p0.bottom() - 120), QPoint(p0.left() + 220, p1.top() + 120));
  const QPoint from = band.topLeft() - view->ScrollOrigin();
  const QPoint to = band.bottomRight() + QPoint(1, 1) - view->ScrollOrigin();
  ASSERT_TRUE(view->viewport()->rect().contains(to));
  // Every staff in black: the staves away from the edit cursor are not
  // shaded (a shade comes out as paper in one bit).
  uint8_t* settings = app::Settings().VAVViewSettings.data();
  const uint16_t flags = kv::LoadU16LE(settings, app::vav_view::kDisplayFlags);
  const uint16_t plain = uint16_t(flags & ~0x40 & ~app::vav_view::kCopyPictureScaled);
  for (const bool scaled : {false, true}) {
    SCOPED_TRACE(scaled ? "scaled" : "100 %");
    kv::StoreU16LE(settings, app::vav_view::kDisplayFlags,
                   uint16_t(scaled ? plain | app::vav_view::kCopyPictureScaled : plain));
    Route(CEMFView::kSelectModeCommand);
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), view->viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::RightButton, {});
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, to);
    QApplication::processEvents();
    ASSERT_FALSE(view->Band().Rect().IsEmpty());
    Route(CEMFView::kCopyCommand);

    const QImage picture = qvariant_cast<QImage>(QGuiApplication::clipboard()->mimeData()->imageData());
    ASSERT_FALSE(picture.isNull());
    picture.save(QString("%1/score-clipboard-strip-picture-%2.png").arg(KV_BUILD_DIR).arg(scaled));
    EXPECT_EQ(picture.format(), QImage::Format_Mono);
    // Window pixels to picture pixels.
    const auto size = [&](int pixels) { return scaled ? pixels : pixels * 100 / 12; };
    EXPECT_NEAR(picture.width(), size(band.width()), 12);
    EXPECT_NEAR(picture.height(), size(band.height()), 12);
    // Rows of the first page's end and the second page's start.
    const int firstEnd = size(p0.bottom() - band.top());
    const int secondStart = size(p1.top() - band.top());
    const int margin = scaled ? 4 : 20;
    const auto ink = [&](int top, int bottom) {
      int dark = 0;
      for (int y = std::max(top, 0); y < std::min(bottom, picture.height()); ++y)
        for (int x = 0; x < picture.width(); ++x) dark += qGray(picture.pixel(x, y)) < 128;
      return dark;
    };
    EXPECT_GT(ink(0, firstEnd - margin), 2 * picture.width()) << "the first page's staves";
    EXPECT_GT(ink(secondStart + margin, picture.height()), 2 * picture.width()) << "the second page's staves";
    EXPECT_EQ(ink(firstEnd + 2 * margin, secondStart - margin), 0) << "paper between the pages";
    EXPECT_GT(ink(firstEnd - margin, firstEnd + margin), picture.width()) << "the first page's frame";
  }
  kv::StoreU16LE(settings, app::vav_view::kDisplayFlags, flags);
}

// Edit > Staff on a grand staff: a staff inserted below the upper one is a
// new staff of the part with a clef of its own, on which a head of the
// staff below it that was drawn above now lies, taken back by Undo; the
// upper staff left out of a system is shown there again by Insert Above
// without a new staff in the part.
TEST_F(ScoreClipboardTest, StaffCommandsInsertNewOrHiddenStavesAndRemoveThem)
{
  kvtest::ScoreBuilder built = kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff);
  {
    // The first head of the lower staff of the first system is drawn on the
    // staff above.
    kv::BlockTable& blocks = kv::BlockTable::Global();
    const ConstPageView page(blocks.Data(ConstPartView(blocks.Data(ConstScoreView(built.Score()).Part(0))).Page(0)));
    const ConstSystemView system(blocks.Data(page.System(0)));
    StaffRecords r = StaffRecordsOfBlock(blocks.Data(system.Staff(1)));
    int off = 0;
    while (r && off >= 0 && r.KindAt(off) != kKindNote) off = r.Next(off);
    ASSERT_GE(off, 0);
    r.At(off)[chord::kNotePlacement] |= 0x20;
  }
  CEMFView* view = OpenScore(std::move(built), "staves.vav");
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  const auto neighbourBelow = [&](int staff) {
    const std::vector<uint8_t> bytes = StaffBytes(*view, 0, staff);
    return bytes.empty() ? -1 : int(kv::LoadI16LE(bytes.data(), ConstStaffHeadView::kNeighbourBelow));
  };
  const auto at = [&](int system, int staff) {
    ScopedCurrentScore current(doc.Header());
    ASSERT_TRUE(GoToPosition(doc.Score(), 0, 0, 0, system, staff, 0, false));
  };
  const auto numbers = [&](int system) {
    ScopedCurrentScore current(doc.Header());
    std::vector<int> out;
    if (!GoToPosition(doc.Score(), kRow, 0, 0, system, 0, 0, false))
      return out;
    StaffList list(GetEffectiveStaffList(doc.Score(), kRow));
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.Entry(i).PartNumber());
    EXPECT_EQ(GetStaffCount(doc.Score(), kRow), list.Count()) << "system " << system;
    return out;
  };
  const auto partStaves = [&] {
    ScopedCurrentScore current(doc.Header());
    GoToPosition(doc.Score(), kRow, 0, 0, 0, 0, 0, false);
    return StaffList(PartView(CursorBlock(doc.Score(), kRow, kLevelPart)).DefaultStaffList()).Count();
  };
  ASSERT_EQ(numbers(0), (std::vector<int>{0, 1}));
  const int staves = partStaves();

  at(0, 0);
  ASSERT_TRUE(Command(CEMFDoc::kInsertStaffBelowCommand)->isEnabled());
  Route(CEMFDoc::kInsertStaffBelowCommand);
  EXPECT_EQ(numbers(0), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(numbers(1), (std::vector<int>{0, 2}));
  EXPECT_EQ(partStaves(), staves + 1);
  // The head drawn on the staff above now lies on the new staff.
  EXPECT_EQ(neighbourBelow(0), 0);
  EXPECT_EQ(neighbourBelow(1), 1);
  {
    const std::vector<uint8_t> added = StaffBytes(*view, 0, 1);
    ASSERT_FALSE(added.empty());
    StaffRecords r(const_cast<uint8_t*>(added.data()), added.size());
    bool clef = false;
    for (int off = 0; r && off >= 0; off = r.Next(off)) clef |= r.KindAt(off) == kKindClef;
    EXPECT_TRUE(clef);
  }
  Route(kUndoCommand);
  EXPECT_EQ(numbers(0), (std::vector<int>{0, 1}));
  EXPECT_EQ(partStaves(), staves);

  at(1, 0);
  Route(CEMFDoc::kRemoveStaffCommand);
  EXPECT_EQ(numbers(1), (std::vector<int>{1}));
  EXPECT_FALSE(Command(CEMFDoc::kRemoveStaffCommand)->isEnabled());  // the last staff of the system
  at(1, 0);
  Route(CEMFDoc::kInsertStaffAboveCommand);
  EXPECT_EQ(numbers(1), (std::vector<int>{0, 1}));
  EXPECT_EQ(partStaves(), staves);
}

namespace {

// A treble staff in G major over a bass staff in F major, 4/4: the treble
// measure holds F sharp 4 and B 4 (no accidentals, the key gives them),
// the bass measure two quarters; every stem up, set by hand.
// With a clef change, the bass staff turns treble before its notes; with
// beamed, the treble notes are two eighths under one beam.
kvtest::ScoreBuilder TwoKeysScore(bool clefChange = false, bool beamed = false)
{
  kvtest::ScoreBuilder b;
  b.Part("Piano").Page().System(Rect16{150, 300, 2400, 900});
  const auto staff = [&](int top, uint8_t clef, uint8_t keyKind, std::vector<uint8_t> steps) {
    b.Staff(Rect16{350, int16_t(top), 2400, int16_t(top + 80)});
    b.Record("clef", 18, 20, {clef});
    uint8_t* key = b.AddRecord("kysg", 24, 82);
    key[20] = keyKind;
    key[21] = 1;
    key[22] = clef;
    uint8_t* time = b.AddRecord("tmsg", 20, 120);
    time[18] = 4;
    time[19] = 4;
    if (clefChange && clef == 2)
      b.Record("clef", 18, 200, {0x81});
    int x = 300;
    for (const uint8_t step : steps) {
      const bool beam = beamed && clef == 1;
      b.Record("vrte", chord::kChordLength, x, {1});
      uint8_t* stem = b.AddRecord("stem", chord::kStemLength, x);
      stem[chord::kStemNoteValue] = uint8_t(beam ? 5 : 4);
      stem[chord::kStemFlags] = uint8_t(chord::kStemUp | (beam ? chord::kStemBeamed : chord::kStemNotBeamed) | 1 << 4);
      if (beam)
        stem[chord::kStemBeamLevels] = x == 300 ? 0x01 : 0x10;
      if (beam && x == 300) {
        uint8_t* head = b.AddRecord("beam", chord::kBeamLength, x);
        kv::StoreU16LE(head, chord::kGroupHeadId, 1);
        head[chord::kGroupHeadCount] = 2;
        head[chord::kBeamClass] = 2;
      } else if (beam) {
        uint8_t* cont = b.AddRecord("bea~", chord::kBeamContLength, x);
        kv::StoreU16LE(cont, chord::kGroupContId, 1);
        cont[chord::kGroupContCount] = 2;
        cont[chord::kGroupContIndex] = 1;
      }
      uint8_t* note = b.AddRecord("not~", chord::kNoteLength, x);
      note[chord::kNoteStep] = step;
      note[chord::kNoteVelocity] = note[chord::kNoteStoredVelocity] = chord::kDefaultVelocity;
      x += 300;
    }
    b.Record("barl", 32, 1000);
  };
  staff(400, 1, 16, {129, 132});
  staff(640, 2, 1, {130, 131});
  kv::BlockTable& table = kv::BlockTable::Global();
  const uint8_t* part = table.Data(ConstScoreView(b.Score()).Part(0));
  const uint8_t* page = table.Data(ConstPartView(part).Page(0));
  StaffList list(SystemView(table.Data(ConstPageView(page).System(0))).StaffList());
  list.SetSetWord(1);
  list.SetCount(2);
  for (int i = 0; i < 2; ++i) {
    StaffListEntry e = list.Entry(i);
    e.SetStaffType(0);
    e.SetPartNumber(uint8_t(i));
    e.SetStaffNumber(uint8_t(i));
    e.SetJoins(0);
  }
  return b;
}

}  // namespace

// Notes pasted from a treble staff in G onto a bass staff in F keep their
// pitches: spelled for the bass staff's key (the F sharp as G flat, the B
// with a natural against the B flat of F major), their stems set again for
// where they now lie.
TEST_F(ScoreClipboardTest, TrebleNotesInGPastedOntoABassStaffInFAreSpelledForItsKey)
{
  CEMFView* view = OpenScore(TwoKeysScore(), "two-keys.vav");
  ASSERT_NE(view, nullptr);
  SyncMeasures(*view);
  const std::vector<PlayedChord> source = Played(*view, 0, 0);
  ASSERT_EQ(source.size(), 2u);
  EXPECT_EQ(source[0][0].first, 66);
  EXPECT_EQ(source[1][0].first, 71);
  SelectMeasures(*view, 0, 0, 0, 0);
  Route(CEMFView::kCopyCommand);
  SelectMeasures(*view, 0, 1, 0, 0);
  Route(CEMFView::kPasteCommand);
  const std::vector<PlayedChord> pasted = Played(*view, 0, 1);
  ASSERT_EQ(pasted.size(), 2u);
  EXPECT_EQ(pasted[0][0].first, 66);
  std::vector<uint8_t> steps, accidentals, stems;
  {
    ScoreBuffer* score = view->Document().Score();
    ScopedCurrentScore current(view->Document().Header());
    ASSERT_TRUE(GoToPosition(score, kRow, 0, 0, 0, 1, 0, false));
    const StaffRecords r = StaffRecords::OfRow(score, kRow);
    for (int off = 0; r && off >= 0; off = r.Next(off)) {
      if (r.KindAt(off) == kKindNote) {
        steps.push_back(r.At(off)[chord::kNoteStep]);
        accidentals.push_back(r.At(off)[chord::kNoteAccidental] & 0xF8);
      }
      if (r.KindAt(off) == kKindStem)
        stems.push_back(r.At(off)[chord::kStemFlags] & (chord::kStemUp | chord::kStemDown));
    }
  }
  // G flat 4 and B 4 with a natural, the bass clef's steps 142 and 144.
  EXPECT_EQ(steps, (std::vector<uint8_t>{142, 144}));
  EXPECT_EQ(accidentals, (std::vector<uint8_t>{0x20, 0x08}));
  // High on the bass staff: stems down.
  EXPECT_EQ(stems, (std::vector<uint8_t>{chord::kStemDown, chord::kStemDown}));
}

// Treble notes pasted onto the bass staff are written for the clef in force
// where they land: after a clef change to treble they keep their steps.
// Beamed eighths respelled high on the bass staff turn their stems down
// together, by the average of their beam group.
TEST_F(ScoreClipboardTest, PastedNotesFollowTheClefInForceAndBeamedStemsTheirGroup)
{
  struct Case {
    const char* name;
    bool clefChange, beamed;
    std::vector<uint8_t> steps, stems;
  };
  const Case cases[] = {
      {"clef change", true, false, {129, 132}, {chord::kStemUp, chord::kStemUp}},
      {"beamed", false, true, {142, 144}, {chord::kStemDown, chord::kStemDown}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEMFView* view = OpenScore(TwoKeysScore(c.clefChange, c.beamed), c.beamed ? "beamed.vav" : "clef-change.vav");
    ASSERT_NE(view, nullptr);
    SyncMeasures(*view);
    SelectMeasures(*view, 0, 0, 0, 0);
    Route(CEMFView::kCopyCommand);
    SelectMeasures(*view, 0, 1, 0, 0);
    Route(CEMFView::kPasteCommand);
    std::vector<uint8_t> steps, stems;
    {
      ScoreBuffer* score = view->Document().Score();
      ScopedCurrentScore current(view->Document().Header());
      ASSERT_TRUE(GoToPosition(score, kRow, 0, 0, 0, 1, 0, false));
      const StaffRecords r = StaffRecords::OfRow(score, kRow);
      for (int off = 0; r && off >= 0; off = r.Next(off)) {
        if (r.KindAt(off) == kKindNote)
          steps.push_back(r.At(off)[chord::kNoteStep]);
        if (r.KindAt(off) == kKindStem) {
          EXPECT_EQ((r.At(off)[chord::kStemFlags] & chord::kStemBeamed) != 0, c.beamed);
          stems.push_back(r.At(off)[chord::kStemFlags] & (chord::kStemUp | chord::kStemDown));
        }
      }
    }
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(stems, c.stems);
    view->Document().SetModifiedFlag(false);
    scoreApp->CloseTemplates(~0);
  }
}

// A hairpin and a trill under the upper staff of the first system, copied
// and pasted by a click near the right end of other staves: marks that
// start inside a staff end at its right edge; a hairpin that would start
// on that edge is left out.
TEST_F(ScoreClipboardTest, LineMarksPastedNearAStaffsEndStopAtIt)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "marks.vav");
  ASSERT_NE(view, nullptr);
  CScoreEditor& editor = *view->Document().Editor();
  ScoreBuffer* score = view->Document().Score();
  {
    ScopedCurrentScore current(view->Document().Header());
    ASSERT_TRUE(GoToPosition(score, 0, 0, 0, 0, 0, 0, false));
    RECT staff;
    editor.GetStaffRect(0, &staff);
    const int y = int(staff.bottom);
    ASSERT_GT(
        InsertMarkingAtPoint(&editor, {600, int16_t(y + 20)}, {1000, int16_t(y + 40)}, kMarkingHairpin, 1),
        0);
    ASSERT_GT(
        InsertMarkingAtPoint(&editor, {700, int16_t(y + 60)}, {1100, int16_t(y + 80)}, kMarkingTrill, 1), 0);
    RECT band{590, y + 10, 1110, y + 90};
    ASSERT_GE(SelectObjectsInRect(editor, 0, band), 3);
  }
  Route(CEMFView::kCopyCommand);
  const auto marks = [&](int system, int staff) {
    std::map<std::string, Rect16> boxes;
    for (const std::vector<uint8_t>& r : RecordsFrom(*view, system, staff, 0)) {
      const std::string tag(reinterpret_cast<const char*>(r.data()), 4);
      if (tag == "dyna" || tag == "dyn-" || tag == "tril" || tag == "tri-")
        boxes[tag] = ConstRecordHeadView(r.data()).Rect();
    }
    return boxes;
  };
  constexpr int kStaffWidth = 2400 - 350;
  // The hairpin starts 250 before the staff's end, the trill 150.
  PasteAt(*view, 2400 - 250, 1090);
  const std::map<std::string, Rect16> cut = marks(1, 0);
  ASSERT_EQ(cut.size(), 4u);
  for (const auto& [tag, box] : cut) {
    EXPECT_EQ(box.right, kStaffWidth) << tag;
    EXPECT_EQ(box.left, kStaffWidth - (tag[0] == 'd' ? 250 : 150)) << tag;
  }
  // On the staff's last unit: no hairpin of no length, no trill.
  PasteAt(*view, 2400, 1330);
  EXPECT_TRUE(marks(1, 1).empty());
}

// A chord symbol pasted elsewhere takes the chord-symbol box of the staff
// it lands on, not the box it had where it was copied.
TEST_F(ScoreClipboardTest, APastedChordSymbolTakesTheChordBoxOfItsNewStaff)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "chords.vav");
  ASSERT_NE(view, nullptr);
  CScoreEditor& editor = *view->Document().Editor();
  ScoreBuffer* score = view->Document().Score();
  {
    ScopedCurrentScore current(view->Document().Header());
    ASSERT_TRUE(GoToPosition(score, 0, 0, 0, 0, 0, 0, false));
    RECT staff;
    editor.GetStaffRect(0, &staff);
    CScoreObj object(&editor, 0, 0);
    const int offset = object.InsertAt(RECT{600, staff.top - 40, 600, staff.top - 40}, kGuchTag, CGuchObj::kSize);
    ASSERT_GE(offset, 0);
    uint8_t* record = StaffRecords::OfRow(score, 0).At(offset);
    ASSERT_NE(record, nullptr);
    record[CGuchObj::kChordAt] = 1;  // C
    // A box no chord symbol has: 150 wide and 290 high above the staff.
    const int left = 600 - int(staff.left);
    RecordHeadView(record).SetRect(Rect16{int16_t(left), -300, int16_t(left + 150), -10});
    RECT band{590, int(staff.top) - 310, 760, int(staff.top) - 5};
    ASSERT_GE(SelectObjectsInRect(editor, 0, band), 1);
  }
  Route(CEMFView::kCopyCommand);
  PasteAt(*view, 1500, 1090);
  std::vector<Rect16> boxes;
  for (const std::vector<uint8_t>& r : RecordsFrom(*view, 1, 0, 0))
    if (std::string(reinterpret_cast<const char*>(r.data()), 4) == "guch")
      boxes.push_back(ConstRecordHeadView(r.data()).Rect());
  ASSERT_EQ(boxes.size(), 1u);
  const Rect16 box = boxes[0];
  // Seven line spaces square, ending a space above the top line.
  EXPECT_EQ(box.bottom - box.top, box.right - box.left);
  EXPECT_NE(box.bottom - box.top, 290);
  EXPECT_LT(box.bottom, 0);
  EXPECT_EQ(box.top, 8 * box.bottom);
}

// A syllable pasted as the first of a staff that had none starts left of
// its chord, as the staff's first syllables do.
TEST_F(ScoreClipboardTest, APastedSyllableTakesItsPlaceOnTheStaffsLyricLine)
{
  using namespace formatted_text;
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "verse.vav");
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  const std::string plain{kLineMark, char(kKindPlain), 'l', 'a'};
  const auto syllables = [&](int system, int staff) {
    std::vector<std::string> texts;
    ScopedCurrentScore current(doc.Header());
    EXPECT_TRUE(GoToPosition(doc.Score(), kRow, 0, 0, system, staff, 0, false));
    const StaffRecords r = StaffRecords::OfRow(doc.Score(), kRow);
    for (int off = 0; r && off >= 0; off = r.Next(off)) {
      CVrteObj chord;
      if (r.KindAt(off) == kKindVrte && chord.SetPosition(doc.Editor(), kRow, off) >= 0 &&
          chord.GetString() && !chord.GetString()->empty())
        texts.emplace_back(*chord.GetString());
    }
    return texts;
  };
  {
    ScopedCurrentScore current(doc.Header());
    ASSERT_TRUE(GoToPosition(doc.Score(), kRow, 0, 0, 0, 0, 0, false));
    const StaffRecords r = StaffRecords::OfRow(doc.Score(), kRow);
    int second = -1;
    for (int off = 0, n = 0; r && off >= 0 && second < 0; off = r.Next(off))
      if (r.KindAt(off) == kKindVrte && ++n == 2)
        second = off;
    CVrteObj chord;
    ASSERT_GE(chord.SetPosition(doc.Editor(), kRow, second), 0);
    chord.SetString(plain);
  }
  ASSERT_TRUE(syllables(1, 0).empty());
  SelectChords(*view, 0, 0, [](int measure, int index) { return measure == 0 && index == 1; });
  Route(CEMFView::kCopyCommand);
  ASSERT_EQ(syllables(0, 0), std::vector<std::string>{plain});
  // The last measure of the upper staff of the second system.
  PasteAt(*view, 2200, 1090);
  std::string aligned = plain;
  aligned[1] = char(kKindPlain | kAlignLeftBit);
  EXPECT_EQ(syllables(1, 0), std::vector<std::string>{aligned});
}
