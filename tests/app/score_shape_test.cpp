// Picking and reshaping with the mouse in a score window: Edit Shape drags
// of slurs and dynamics (one undo step each), the note drag with Shift in
// Change mode, a right click that flips a stem, and the articulation tool
// on a selection with G taking the marks away again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <set>
#include <optional>
#include <vector>

#include "app/program_services.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/tool_palette.h"
#include "editor/score_editor.h"
#include "editor/shape_drag.h"
#include "notation/beams.h"
#include "notation/glyph_painter.h"
#include "notation/tuplets.h"
#include "app/settings_blocks.h"
#include "notation/staff_draw_context.h"
#include "midi/midi_doc.h"
#include "midi/midi_item.h"
#include "score_midi/score_midi_link.h"
#include "platform/core/bytes.h"
#include "platform/qt/app_base.h"
#include "platform/qt/command_routing.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/staff_neighbours.h"
#include "score/staff_stream.h"
#include "score/score_header.h"
#include "support/demo_scores.h"
#include "tests/app/choose_tool.h"
#include "tests/app/score_window_fixture.h"

namespace {

// A record of the first page: its offset and its page rectangle.
struct Placed {
  int offset = -1;
  QRect page;
  std::vector<uint8_t> bytes;
  QPoint staff;  // the staff's top-left on the page
};

class ScoreShapeTest : public apptest::ScoreWindowFixture {
 protected:
  void SetUp() override
  {
    ToolPalette() = CToolPalette();
    ScoreWindowFixture::SetUp();
    view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "shape.vav");
    ASSERT_NE(view, nullptr);
  }
  void TearDown() override { ToolPalette() = CToolPalette(); }

  static void Route(int command)
  {
    kv::AppBase::Instance()->Router().Route(command);
    QApplication::processEvents();
  }

  // The nth record of a tag on staff `staff` of the first system.
  std::optional<Placed> Find(int staff, const char* tag, int nth = 0)
  {
    ScoreBuffer* score = view->Document().Score();
    ScopedCurrentScore current(view->Document().Header());
    if (!GoToPosition(score, 3, 0, 0, 0, staff, 0, false))
      return std::nullopt;
    const StaffRecords r = StaffRecords::OfRow(score, 3);
    const Rect16 s = r.StaffRect();
    for (int off = r.Next(0); r && off >= 0; off = r.Next(off))
      if (std::memcmp(r.At(off), tag, 4) == 0 && nth-- == 0) {
        const Rect16 b = Rect16::Load(r.At(off) + 8);
        Placed p;
        p.offset = off;
        p.page = QRect(QPoint(s.left + b.left, s.top + b.top), QPoint(s.left + b.right, s.top + b.bottom));
        p.bytes.assign(r.At(off), r.At(off) + r.At(off)[4]);
        p.staff = QPoint(s.left, s.top);
        return p;
      }
    return std::nullopt;
  }

  // The record stream of a staff of the first system.
  std::vector<uint8_t> Stream(int staff)
  {
    ScoreBuffer* score = view->Document().Score();
    ScopedCurrentScore current(view->Document().Header());
    if (!GoToPosition(score, 3, 0, 0, 0, staff, 0, false))
      return {};
    const std::span<uint8_t> bytes = StaffRecords::OfRow(score, 3).Bytes();
    return {bytes.begin(), bytes.end()};
  }

  // The tags of a staff in stream order.
  std::vector<std::string> Tags(int staff)
  {
    std::vector<std::string> tags;
    for (int n = 0;; ++n) {
      ScoreBuffer* score = view->Document().Score();
      ScopedCurrentScore current(view->Document().Header());
      if (!GoToPosition(score, 3, 0, 0, 0, staff, 0, false))
        return tags;
      const StaffRecords r = StaffRecords::OfRow(score, 3);
      for (int off = r.Next(0); r && off >= 0; off = r.Next(off))
        tags.emplace_back(reinterpret_cast<const char*>(r.At(off)), 4);
      return tags;
    }
  }

  QPoint Show(int x, int y) { return ShowPagePoint(*view, x, y); }
  // A window point of page 0 without scrolling.
  QPoint At(int x, int y) const
  {
    const QRect page = view->PageRect(0);
    const QPoint origin = view->ScrollOrigin();
    return {page.left() + x - origin.x(), page.top() + y - origin.y()};
  }

  void Drag(QPoint from, QPoint to, const char* picture = nullptr, Qt::KeyboardModifiers keys = {})
  {
    QTest::mousePress(view->viewport(), Qt::LeftButton, keys, from);
    QTest::mouseMove(view->viewport(), (from + to) / 2);
    QTest::mouseMove(view->viewport(), to);
    QApplication::processEvents();
    if (picture)
      view->viewport()->grab().save(QString("%1/%2-during.png").arg(KV_BUILD_DIR).arg(picture));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, keys, to);
    QApplication::processEvents();
    if (picture)
      view->viewport()->grab().save(QString("%1/%2-after.png").arg(KV_BUILD_DIR).arg(picture));
  }

  // A slur placed with the Legato tool over the first and third chords of
  // the lower staff, in Insert mode.
  void PlaceLowerSlur()
  {
    const std::optional<Placed> a = Find(1, "vrte", 0), c = Find(1, "vrte", 2);
    ASSERT_TRUE(a && c);
    Route(32834);  // Insert
    Route(16436);  // Legato
    const QPoint from = Show(a->page.left() - 6, a->page.top() - 6);
    Drag(from, At(c->page.right() + 6, std::max(a->page.bottom(), c->page.bottom()) + 6));
  }

  void Undo()
  {
    scoreApp->RunUpdatePass();
    Route(CEMFView::kUndoCommand);
  }

  CEMFView* view = nullptr;
  ProgramServices services;  // as main installs them
};

TEST_F(ScoreShapeTest, ASlursMiddleHandleDraggedUpReshapesItAndUndoRestoresTheStaff)
{
  PlaceLowerSlur();
  std::optional<Placed> slur = Find(1, "slur");
  ASSERT_TRUE(slur);
  // Undo and Redo number the measures again: the bytes to come back to.
  Undo();
  Route(CEMFView::kRedoCommand);
  ASSERT_TRUE(Find(1, "slur"));
  const std::vector<uint8_t> placed = Stream(1);

  Route(CEMFView::kEditShapeCommand);
  ASSERT_NE(ToolPalette().ModeWord() & 0x8000, 0u);
  EXPECT_EQ(ToolPalette().GetCurrentTool(), 0);
  const int x1 = kv::LoadI16LE(slur->bytes.data(), 24), y1 = kv::LoadI16LE(slur->bytes.data(), 26);
  const QPoint handle = Show(slur->staff.x() + x1, slur->staff.y() + y1);
  Drag(handle, handle - QPoint(0, 40), "shape-slur");
  slur = Find(1, "slur");
  ASSERT_TRUE(slur);
  EXPECT_EQ(kv::LoadI16LE(slur->bytes.data(), 26), y1 - 40);  // the handle went up
  EXPECT_EQ(kv::LoadI16LE(slur->bytes.data(), 24), x1);
  EXPECT_LE(Rect16::Load(slur->bytes.data() + 8).top, y1 - 40);  // its box follows

  Undo();
  EXPECT_EQ(Stream(1), placed);

  // A double click leaves Edit Shape mode.
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, handle);
  QApplication::processEvents();
  EXPECT_EQ(ToolPalette().ModeWord() & 0x8000, 0u);
}

constexpr int kCloseCommand = 57602;  // File > Close

// The shape a user gave a slur is part of the score: saved, closed and
// opened again, the slur keeps it instead of being arched anew.
TEST_F(ScoreShapeTest, AReshapedSlurKeepsItsShapeWhenTheScoreIsOpenedAgain)
{
  PlaceLowerSlur();
  std::optional<Placed> slur = Find(1, "slur");
  ASSERT_TRUE(slur);
  Route(CEMFView::kEditShapeCommand);
  const int x1 = kv::LoadI16LE(slur->bytes.data(), 24), y1 = kv::LoadI16LE(slur->bytes.data(), 26);
  const QPoint handle = Show(slur->staff.x() + x1, slur->staff.y() + y1);
  Drag(handle, handle - QPoint(0, 40), "shape-slur-saved");
  slur = Find(1, "slur");
  ASSERT_TRUE(slur);
  ASSERT_EQ(kv::LoadI16LE(slur->bytes.data(), 26), y1 - 40);
  const std::vector<uint8_t> shaped = slur->bytes;

  Route(CEMFDoc::kSaveCommand);
  ASSERT_FALSE(view->Document().IsModified());
  const std::filesystem::path path = view->Document().PathName().toStdString();
  Route(kCloseCommand);
  view = Open(path);
  ASSERT_NE(view, nullptr);
  const std::optional<Placed> reopened = Find(1, "slur");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->bytes, shaped);
}

TEST_F(ScoreShapeTest, ABeamTiltedByItsLeftEndTakesItsStemsAlong)
{
  // The first beam of the upper staff: two eighths, stems down.
  const std::optional<Placed> beam = Find(0, "beam");
  const std::optional<Placed> first = Find(0, "stem", 1), second = Find(0, "stem", 2);
  ASSERT_TRUE(beam && first && second);
  CScoreEditor& editor = *view->Document().Editor();
  std::optional<BeamLine> line;
  {
    ScopedCurrentScore current(view->Document().Header());
    ASSERT_TRUE(GoToPosition(view->Document().Score(), 3, 0, 0, 0, 0, 0, false));
    CStaffDrawContext ctx;
    ctx.Init(editor, 3, nullptr);
    line = ReadBeamLine(StaffRecords::OfRow(view->Document().Score(), 3).Bytes(), beam->offset, ctx, false);
  }
  ASSERT_TRUE(line);
  const std::vector<uint8_t> before = Stream(0);

  Route(CEMFView::kEditShapeCommand);
  const QPoint end = Show(beam->staff.x() + line->x0, beam->staff.y() + line->y0);
  Drag(end, end + QPoint(0, 50), "shape-beam");
  const std::optional<Placed> tilted = Find(0, "beam"), a = Find(0, "stem", 1), b = Find(0, "stem", 2);
  ASSERT_TRUE(tilted && a && b);
  // The left end went down: the beam now falls to the right the other way,
  // the first stem reaches lower and the second stays.
  EXPECT_NE(tilted->bytes[19] & 0xF0, beam->bytes[19] & 0xF0);
  EXPECT_GT(a->page.bottom(), first->page.bottom() + 20);
  EXPECT_LE(std::abs(b->page.bottom() - second->page.bottom()), 2);
  // The dragged line is kept in the record, its ends' heights as dragged.
  EXPECT_EQ(kv::LoadI16LE(tilted->bytes.data(), 20), line->y0 + 50);
  EXPECT_EQ(kv::LoadI16LE(tilted->bytes.data(), 22), line->y1 == 0 ? -1 : line->y1);
  // Undo gives the group back byte for byte (the barlines are numbered
  // again, as after every undo).
  Undo();
  EXPECT_EQ(Find(0, "beam")->bytes, beam->bytes);
  EXPECT_EQ(Find(0, "stem", 1)->bytes, first->bytes);
  EXPECT_EQ(Find(0, "stem", 2)->bytes, second->bytes);
  EXPECT_EQ(Stream(0).size(), before.size());
}

TEST_F(ScoreShapeTest, ADynamicDraggedIntoTheNextMeasureMovesIntoXOrder)
{
  Route(32834);  // Insert
  Route(16513);  // forte
  const std::optional<Placed> first = Find(1, "vrte", 0);
  ASSERT_TRUE(first);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(first->page.left() - 30, first->staff.y() + 160));
  QApplication::processEvents();
  std::optional<Placed> dyn = Find(1, "dyns");
  ASSERT_TRUE(dyn);
  const std::optional<Placed> barline = Find(1, "barl", 0);
  ASSERT_TRUE(barline);
  const std::vector<std::string> before = Tags(1);

  Route(CEMFView::kEditShapeCommand);
  // Both places in sight: the mark near the window's left edge.
  Show(dyn->page.center().x() + 240, dyn->page.center().y());
  const QPoint at = At(dyn->page.center().x(), dyn->page.center().y());
  const int dx = barline->page.right() + 40 - dyn->page.left();
  Drag(at, at + QPoint(dx, 0), "shape-dynamic");
  dyn = Find(1, "dyns");
  ASSERT_TRUE(dyn);
  EXPECT_GT(dyn->page.left(), barline->page.right());
  // The record now stands after the barline it was dragged past.
  const std::optional<Placed> bar = Find(1, "barl", 0);
  ASSERT_TRUE(bar);
  EXPECT_GT(dyn->offset, bar->offset);
  EXPECT_NE(Tags(1), before);
  Undo();
  EXPECT_EQ(Tags(1), before);
}

// The keys the score's MIDI mirror plays, in no order.
std::multiset<int> MirrorKeys(CEMFView& view)
{
  std::multiset<int> keys;
  CMidDoc* mirror = FindScoreMidDoc(view.Document().Header(), view.Document().Score());
  if (!mirror)
    return keys;
  CMidiSong& song = mirror->m_song;
  for (int t = song.FirstTrack(); t != CMidiSong::kNoTrack; t = song.NextTrack(t)) {
    const CMidiTrack* track = song.GetTrack(t);
    for (uint16_t i = track->Events().TailIndex(); i; i = track->Events().PrevIndex(i))
      if (const CMidiEvent* e = track->GetEvent(i); e && e->IsNote() && e->IsNoteOn())
        keys.insert(e->GetKey());
  }
  return keys;
}

TEST_F(ScoreShapeTest, AHeadDraggedOneStepUpWithShiftInChangeModeMovesTheNoteAndItsMirror)
{
  // A quarter note on the middle line of the empty third measure below.
  constexpr int kEmptyX = 1940, kMiddleLineY = 730;
  Route(32834);  // Insert
  apptest::ChooseTool(16403);  // Note 1/4
  const QPoint at = Show(kEmptyX, kMiddleLineY);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QApplication::processEvents();
  // The head of the chord placed there.
  std::optional<Placed> chord;
  for (int n = 0; !chord; ++n) {
    const std::optional<Placed> c = Find(1, "vrte", n);
    ASSERT_TRUE(c);
    if (c->page.left() <= kEmptyX && kEmptyX <= c->page.right())
      chord = c;
  }
  std::optional<Placed> note;
  for (int m = 0; !note; ++m) {
    const std::optional<Placed> head = Find(1, "not~", m);
    ASSERT_TRUE(head);
    if (head->offset > chord->offset)
      note = head;
  }
  const int step = note->bytes[9];
  const std::multiset<int> before = MirrorKeys(*view);
  ASSERT_FALSE(before.empty());

  Route(32835);  // Change
  QTest::keyPress(view, Qt::Key_Shift);
  const int half = 80 / 8;  // half a space on an 80 unit staff at 100 %
  Drag(at, at - QPoint(0, half + 1), "shape-note", Qt::ShiftModifier);
  QTest::keyRelease(view, Qt::Key_Shift);
  std::optional<Placed> after;
  for (int m = 0; !after; ++m) {
    std::optional<Placed> head = Find(1, "not~", m);
    ASSERT_TRUE(head);
    if (head->offset == note->offset)
      after = head;
  }
  EXPECT_EQ(after->bytes[9], step + 1);
  const std::multiset<int> now = MirrorKeys(*view);
  EXPECT_EQ(now.size(), before.size());
  EXPECT_NE(now, before);  // the mirror plays the new pitch
  Undo();
  std::optional<Placed> undone;
  for (int m = 0; !undone; ++m) {
    std::optional<Placed> head = Find(1, "not~", m);
    ASSERT_TRUE(head);
    if (head->offset == note->offset)
      undone = head;
  }
  EXPECT_EQ(undone->bytes[9], step);
}

// The steps of the heads of a staff's chords that lie within [left, right]
// of the page, in stream order.
std::vector<int> HeadSteps(CEMFView& view, int staff, int left, int right)
{
  std::vector<int> steps;
  ScoreBuffer* score = view.Document().Score();
  ScopedCurrentScore current(view.Document().Header());
  if (!GoToPosition(score, 3, 0, 0, 0, staff, 0, false))
    return steps;
  const StaffRecords r = StaffRecords::OfRow(score, 3);
  const Rect16 s = r.StaffRect();
  bool inside = false;
  for (int off = r.Next(0); r && off >= 0; off = r.Next(off)) {
    const uint8_t* record = r.At(off);
    if (std::memcmp(record, "vrte", 4) == 0) {
      const Rect16 box = Rect16::Load(record + 8);
      inside = s.left + box.left >= left && s.left + box.right <= right;
    } else if (inside && std::memcmp(record, "not~", 4) == 0) {
      steps.push_back(record[9]);
    }
  }
  return steps;
}

TEST_F(ScoreShapeTest, AShiftDragOfThreeSelectedNotesMovesThemAllInOneUndoStep)
{
  // Three quarter notes on the middle line of the empty third measure below.
  constexpr int kMiddleLineY = 730;
  const int xs[] = {1900, 1960, 2020};
  Route(32834);  // Insert
  apptest::ChooseTool(16403);  // Note 1/4
  const QPoint first = Show(xs[0], kMiddleLineY);
  for (int x : xs) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, At(x, kMiddleLineY));
    QApplication::processEvents();
  }
  const std::vector<int> placed = HeadSteps(*view, 1, xs[0] - 60, xs[2] + 60);
  ASSERT_EQ(placed.size(), 3u);
  const std::multiset<int> before = MirrorKeys(*view);

  // A band round the three in Select mode.
  Route(CEMFView::kSelectModeCommand);
  const QPoint from = At(xs[0] - 40, kMiddleLineY - 70), to = At(xs[2] + 40, kMiddleLineY + 70);
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
  QTest::mouseMove(view->viewport(), to);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
  QApplication::processEvents();

  // The first head dragged up two steps with Shift in Change mode.
  Route(32835);  // Change
  QTest::keyPress(view, Qt::Key_Shift);
  const int half = 80 / 8;
  // The edit cursor's chord: the last one placed until the drag.
  const auto editChord = [&] {
    ScopedCurrentScore current(view->Document().Header());
    ScoreBuffer* score = view->Document().Score();
    const int chord = GetChordOffset(score, 0);
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    const uint8_t* record = chord > 0 ? r.At(chord) : nullptr;
    return record ? r.StaffRect().left + ConstRecordHeadView(record).Rect().left : -1;
  };
  ASSERT_GT(editChord(), xs[1]);
  Drag(first, first - QPoint(0, 2 * half + 1), "shape-selection", Qt::ShiftModifier);
  QTest::keyRelease(view, Qt::Key_Shift);
  // It is left on the pressed chord, for the chord commands that follow.
  EXPECT_LT(editChord(), xs[1] - 30);

  const std::vector<int> moved = HeadSteps(*view, 1, xs[0] - 60, xs[2] + 60);
  ASSERT_EQ(moved.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(moved[i], placed[i] + 2) << i;
  // The mirror plays three new keys for three old ones.
  const std::multiset<int> now = MirrorKeys(*view);
  std::vector<int> gone, added;
  std::set_difference(before.begin(), before.end(), now.begin(), now.end(), std::back_inserter(gone));
  std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(added));
  EXPECT_EQ(gone.size(), 3u);
  EXPECT_EQ(added.size(), 3u);

  Undo();
  EXPECT_EQ(HeadSteps(*view, 1, xs[0] - 60, xs[2] + 60), placed);
}

// The keys of the mirror's notes held on into the next head by a tie, in
// no order.
std::multiset<int> TiedMirrorKeys(CEMFView& view)
{
  std::multiset<int> keys;
  CMidDoc* mirror = FindScoreMidDoc(view.Document().Header(), view.Document().Score());
  if (!mirror)
    return keys;
  CMidiSong& song = mirror->m_song;
  for (int t = song.FirstTrack(); t != CMidiSong::kNoTrack; t = song.NextTrack(t)) {
    const CMidiTrack* track = song.GetTrack(t);
    for (uint16_t i = track->Events().TailIndex(); i; i = track->Events().PrevIndex(i))
      if (const CMidiEvent* e = track->GetEvent(i); e && e->IsNote() && e->IsNoteOn())
        if (const CMidiEvent* off = e->GetNoteOffPartner(); off && off->IsTied())
          keys.insert(e->GetKey());
  }
  return keys;
}

// Two tied quarters of the empty third measure below, selected and dragged
// up two steps with Shift: the tie stays with its heads and the mirror
// holds the new pitch over both. With a second head on each chord the tied
// heads are taken out and put back at their new steps.
TEST_F(ScoreShapeTest, AShiftDragOfATiedPairKeepsTheTieAndItsSound)
{
  constexpr int kY = 730, kFirst = 1900, kSecond = 2000;
  const int half = 80 / 8;  // half a space on an 80 unit staff at 100 %
  const struct {
    const char* name;
    bool twoHeads;
    int tiedY;  // the head the tie tool is clicked on
  } cases[] = {{"single heads", false, kY}, {"upper heads of two", true, kY}, {"lower heads of two", true, kY + 4 * half}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool twoHeads = c.twoHeads;
    view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), (std::string(c.name) + ".vav").c_str());
    ASSERT_NE(view, nullptr);
    Route(32834);  // Insert
    apptest::ChooseTool(16403);  // Note 1/4
    const QPoint first = Show(kFirst, kY);
    for (int x : {kFirst, kSecond}) {
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, At(x, kY));
      if (twoHeads)
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, At(x, kY + 4 * half));
      QApplication::processEvents();
    }
    const std::vector<int> placed = HeadSteps(*view, 1, kFirst - 60, kSecond + 60);
    ASSERT_EQ(placed.size(), twoHeads ? 4u : 2u);
    const std::multiset<int> tiedElsewhere = TiedMirrorKeys(*view);
    Route(16414);  // Tie
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, At(kFirst, c.tiedY));
    QApplication::processEvents();
    ASSERT_TRUE(Find(1, "tieb"));
    // The keys held by the new tie alone.
    const auto ours = [&] {
      std::vector<int> keys;
      const std::multiset<int> all = TiedMirrorKeys(*view);
      std::set_difference(all.begin(), all.end(), tiedElsewhere.begin(), tiedElsewhere.end(),
                          std::back_inserter(keys));
      return keys;
    };
    const std::vector<int> tiedBefore = ours();
    ASSERT_EQ(tiedBefore.size(), 1u);
    // The head the tie leaves: the record before its start half.
    const auto tiedHead = [&]() -> std::vector<uint8_t> {
      for (int n = 0;; ++n) {
        const std::optional<Placed> tie = Find(1, "tieb", n);
        if (!tie)
          return {};
        if (tie->page.left() < kFirst - 60)
          continue;
        const std::vector<uint8_t> stream = Stream(1);
        const uint8_t* head = stream.data() + tie->offset - chord::kNoteLength;
        if (std::memcmp(head, "not~", 4) != 0)
          return {};
        return {head, head + chord::kNoteLength};
      }
    };
    const std::vector<uint8_t> tied = tiedHead();
    ASSERT_FALSE(tied.empty());

    Route(CEMFView::kSelectModeCommand);
    const QPoint from = At(kFirst - 40, kY - 70), to = At(kSecond + 40, kY + 70);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view->viewport(), to);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    QApplication::processEvents();
    Route(32835);  // Change
    QTest::keyPress(view, Qt::Key_Shift);
    Drag(first, first - QPoint(0, 2 * half + 1), twoHeads ? "shape-tied-two" : "shape-tied", Qt::ShiftModifier);
    QTest::keyRelease(view, Qt::Key_Shift);

    const std::vector<int> steps = HeadSteps(*view, 1, kFirst - 60, kSecond + 60);
    ASSERT_EQ(steps.size(), placed.size());
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i], placed[i] + 2) << i;
    // The tie leaves the same head at its new step.
    const std::vector<uint8_t> moved = tiedHead();
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved[chord::kNoteStep], tied[chord::kNoteStep] + 2);
    EXPECT_EQ(moved[chord::kNoteTies] & 0xF0, 0xC0);
    // The mirror holds the new pitch: one tied note, a step or two higher.
    const std::vector<int> tiedAfter = ours();
    ASSERT_EQ(tiedAfter.size(), 1u);
    EXPECT_GT(tiedAfter.front(), tiedBefore.front());
  }
}

// The upper staff's heads of the chords within [left, right] of the page:
// their steps and staff bits (0x10 drawn below, 0x20 above).
std::vector<std::pair<int, int>> UpperHeads(CEMFView& view, int left, int right)
{
  std::vector<std::pair<int, int>> heads;
  ScoreBuffer* score = view.Document().Score();
  ScopedCurrentScore current(view.Document().Header());
  if (!GoToPosition(score, 3, 0, 0, 0, 0, 0, false))
    return heads;
  const StaffRecords r = StaffRecords::OfRow(score, 3);
  const Rect16 s = r.StaffRect();
  bool inside = false;
  for (int off = r.Next(0); r && off >= 0; off = r.Next(off)) {
    const uint8_t* record = r.At(off);
    if (std::memcmp(record, "vrte", 4) == 0) {
      const Rect16 box = Rect16::Load(record + 8);
      inside = s.left + box.left >= left && s.left + box.right <= right;
    } else if (inside && std::memcmp(record, "not~", 4) == 0) {
      heads.emplace_back(record[9], record[10] & 0x30);
    }
  }
  return heads;
}

TEST_F(ScoreShapeTest, AHeadDrawnOnTheStaffBelowIsDraggedThereAloneAndWithItsSelection)
{
  // A quarter note on the upper staff's middle line, in a measure empty on
  // both staves, dragged with Shift down onto the lower staff's middle line.
  constexpr int kX = 2250, kUpperMiddleY = 490, kLowerMiddleY = 730;
  constexpr int kBelow = 0x10;
  const int half = 80 / 8;  // half a space on an 80 unit staff at 100 %
  ASSERT_TRUE(UpperHeads(*view, kX - 60, kX + 60).empty());
  Route(32834);  // Insert
  apptest::ChooseTool(16403);  // Note 1/4
  const QPoint upper = Show(kX, kUpperMiddleY);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, upper);
  QApplication::processEvents();
  Route(32835);  // Change
  QTest::keyPress(view, Qt::Key_Shift);
  const QPoint lower = At(kX, kLowerMiddleY);
  Drag(upper, lower, nullptr, Qt::ShiftModifier);
  using Heads = std::vector<std::pair<int, int>>;
  ASSERT_EQ(UpperHeads(*view, kX - 60, kX + 60), (Heads{{132, kBelow}}));

  // Alone: the head follows the mouse on the staff it is drawn on.
  QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, lower);
  QTest::mouseMove(view->viewport(), lower - QPoint(0, half + 1));
  QApplication::processEvents();
  view->viewport()->grab().save(QString("%1/shape-cross-head-during.png").arg(KV_BUILD_DIR));
  EXPECT_EQ(UpperHeads(*view, kX - 60, kX + 60), (Heads{{133, kBelow}}));
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, lower - QPoint(0, half + 1));
  QApplication::processEvents();
  EXPECT_EQ(UpperHeads(*view, kX - 60, kX + 60), (Heads{{133, kBelow}}));
  QTest::keyRelease(view, Qt::Key_Shift);

  // Selected, by a band round its stem on the upper staff: a Shift drag of
  // the head moves the selection, the head two steps on the lower staff.
  Route(CEMFView::kSelectModeCommand);
  const QPoint from = At(kX - 40, kUpperMiddleY - 20), to = At(kX + 40, kUpperMiddleY + 60);
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
  QTest::mouseMove(view->viewport(), to);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
  QApplication::processEvents();
  Route(32835);  // Change
  QTest::keyPress(view, Qt::Key_Shift);
  const QPoint head = At(kX, kLowerMiddleY - half);
  Drag(head, head - QPoint(0, 2 * half + 1), "shape-cross-selection", Qt::ShiftModifier);
  QTest::keyRelease(view, Qt::Key_Shift);
  EXPECT_EQ(UpperHeads(*view, kX - 60, kX + 60), (Heads{{135, kBelow}}));
}

TEST_F(ScoreShapeTest, ATrillWidenedByItsRightEndIsHeardOverItsNewSpan)
{
  // A trill over the first chord of the upper staff.
  const std::optional<Placed> first = Find(0, "vrte", 0), third = Find(0, "vrte", 2);
  ASSERT_TRUE(first && third);
  Route(32834);  // Insert
  Route(16440);  // Trill
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    Show(first->page.center().x(), first->staff.y() - 40));
  QApplication::processEvents();
  const std::optional<Placed> trill = Find(0, "tril");
  ASSERT_TRUE(trill);
  const std::multiset<int> narrow = MirrorKeys(*view);
  const std::vector<std::string> placed = Tags(0);

  // Its right handle dragged past the third chord.
  Route(CEMFView::kEditShapeCommand);
  const int spacing = 80 / 4;
  Show(trill->page.right() + 200, trill->page.bottom());
  const QPoint handle = At(trill->page.right(), trill->page.bottom() - spacing / 2);
  Drag(handle, handle + QPoint(third->page.right() + 20 - trill->page.right(), 0), "shape-trill");

  const std::optional<Placed> head = Find(0, "tril"), end = Find(0, "tri-");
  const std::optional<Placed> chord = Find(0, "vrte", 2);
  ASSERT_TRUE(head && end && chord);
  EXPECT_GT(head->page.right(), third->page.right());
  EXPECT_EQ(Rect16::Load(end->bytes.data() + 8).right, Rect16::Load(head->bytes.data() + 8).right);
  // The end record stands after the third chord: the trill is heard there.
  EXPECT_GT(end->offset, chord->offset);
  EXPECT_LT(head->offset, chord->offset);
  EXPECT_GT(MirrorKeys(*view).size(), narrow.size());

  Undo();
  EXPECT_EQ(Tags(0), placed);
  EXPECT_EQ(MirrorKeys(*view), narrow);
}

TEST_F(ScoreShapeTest, ARightClickOnAStemWithANoteToolInChangeModeFlipsIt)
{
  const std::optional<Placed> stem = Find(0, "stem", 0);
  ASSERT_TRUE(stem);
  const uint8_t direction = stem->bytes[18] & 0x0C;
  ASSERT_NE(direction, 0);
  Route(32835);  // Change
  apptest::ChooseTool(16403);  // Note 1/4
  QTest::mouseClick(view->viewport(), Qt::RightButton, {}, Show(stem->page.center().x(), stem->page.center().y()));
  QApplication::processEvents();
  const std::optional<Placed> flipped = Find(0, "stem", 0);
  ASSERT_TRUE(flipped);
  EXPECT_EQ(flipped->bytes[18] & 0x0C, direction ^ 0x0C);
}

TEST_F(ScoreShapeTest, AChordSymbolIsDraggedDownWithShiftAndUndoTakesItBack)
{
  Route(32834);  // Insert
  Route(16531);  // Guitar chord
  // The Guitar Chord dialog opens on the click: its chord is taken.
  QTimer::singleShot(50, [] {
    if (QWidget* dialog = QApplication::activeModalWidget())
      static_cast<QDialog*>(dialog)->accept();
  });
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(1900, 730));
  QApplication::processEvents();
  const std::optional<Placed> chord = Find(1, "guch");
  ASSERT_TRUE(chord);
  Route(32835);  // Change
  QTest::keyPress(view, Qt::Key_Shift);
  const QPoint at = Show(chord->page.center().x(), chord->page.center().y());
  Drag(at, at + QPoint(0, 30), nullptr, Qt::ShiftModifier);
  QTest::keyRelease(view, Qt::Key_Shift);
  const std::optional<Placed> moved = Find(1, "guch");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->page.top(), chord->page.top() + 30);
  EXPECT_EQ(moved->page.left(), chord->page.left());
  Undo();
  EXPECT_EQ(Find(1, "guch")->bytes, chord->bytes);
}

TEST_F(ScoreShapeTest, ATieMadeWithTheRightButtonArchesAbove)
{
  // Two quarter notes on the middle line of the empty third measure below.
  constexpr int kY = 730;
  Route(32834);  // Insert
  apptest::ChooseTool(16403);  // Note 1/4
  const QPoint first = Show(1900, kY);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, At(2000, kY));
  QApplication::processEvents();
  Route(16414);  // Tie
  QTest::mouseClick(view->viewport(), Qt::RightButton, {}, At(1900, kY));
  QApplication::processEvents();
  const std::optional<Placed> tie = Find(1, "tieb");
  ASSERT_TRUE(tie);
  // The inner control points lie above the ends.
  const int y0 = kv::LoadI16LE(tie->bytes.data(), 22), y1 = kv::LoadI16LE(tie->bytes.data(), 26);
  EXPECT_LT(y1, y0);
  view->viewport()->grab().save(QString("%1/shape-tie-above.png").arg(KV_BUILD_DIR));
}

// Magenta pixels of a grabbed picture within r.
int Magenta(const QImage& picture, const QRect& r)
{
  int n = 0;
  for (int y = std::max(r.top(), 0); y <= std::min(r.bottom(), picture.height() - 1); ++y)
    for (int x = std::max(r.left(), 0); x <= std::min(r.right(), picture.width() - 1); ++x) {
      const QColor c = picture.pixelColor(x, y);
      n += c.red() > 200 && c.blue() > 200 && c.green() < 90;
    }
  return n;
}

// While a tie's handle is dragged in Edit Shape mode the heads it joins are
// selected and drawn in the drag colour, their stems not; let go, they are
// drawn as before.
TEST_F(ScoreShapeTest, TheHeadsOfADraggedTieAreDrawnInTheDragColourWhileTheDragRuns)
{
  // Two quarter notes on the middle line of the empty third measure below,
  // tied.
  constexpr int kY = 730, kFirst = 1900, kSecond = 2000;
  Route(32834);  // Insert
  apptest::ChooseTool(16403);  // Note 1/4
  Show(kFirst, kY);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, At(kFirst, kY));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, At(kSecond, kY));
  QApplication::processEvents();
  Route(16414);  // Tie
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, At(kFirst, kY));
  QApplication::processEvents();
  const std::optional<Placed> tie = Find(1, "tieb");
  ASSERT_TRUE(tie);
  const int x1 = kv::LoadI16LE(tie->bytes.data(), 24), y1 = kv::LoadI16LE(tie->bytes.data(), 26);

  // The heads' and the stems' squares of the window: a head is about a
  // space wide; the stems rise or fall three spaces from it.
  const auto head = [&](int x) { return QRect(At(x, kY) - QPoint(14, 9), QSize(29, 19)); };
  const auto stems = [&](int x) {
    const QRect h = head(x);
    return std::array<QRect, 2>{QRect(h.left(), h.top() - 60, h.width(), 50),
                                QRect(h.left(), h.bottom() + 10, h.width(), 50)};
  };
  Route(CEMFView::kEditShapeCommand);
  QApplication::processEvents();
  const QImage before = view->viewport()->grab().toImage();
  for (int x : {kFirst, kSecond}) EXPECT_EQ(Magenta(before, head(x)), 0) << x;

  const QPoint handle = At(tie->staff.x() + x1, tie->staff.y() + y1);
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, handle);
  QTest::mouseMove(view->viewport(), handle + QPoint(0, 6));
  QApplication::processEvents();
  const QImage during = view->viewport()->grab().toImage();
  during.save(QString("%1/shape-tie-drag-colour.png").arg(KV_BUILD_DIR));
  for (int x : {kFirst, kSecond}) {
    EXPECT_GT(Magenta(during, head(x)), 20) << x;
    for (const QRect& stem : stems(x)) EXPECT_EQ(Magenta(during, stem), 0) << x;
  }
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, handle + QPoint(0, 6));
  QApplication::processEvents();
  const QImage after = view->viewport()->grab().toImage();
  for (int x : {kFirst, kSecond}) EXPECT_EQ(Magenta(after, head(x)), 0) << x;
}

TEST_F(ScoreShapeTest, StaccatoOnASelectionGoesAboveOrBelowByTheClickAndGRemovesIt)
{
  // A band over the first measure of the upper staff selects its chords.
  const std::optional<Placed> a = Find(0, "vrte", 0), b = Find(0, "vrte", 1);
  ASSERT_TRUE(a && b);
  Route(CEMFView::kSelectModeCommand);
  const QPoint from = Show(a->page.left() - 5, a->staff.y() - 60);
  Drag(from, At(b->page.right() + 5, a->staff.y() + 160));
  ASSERT_GT(view->Document().Editor()->m_nSelCount, 0);

  Route(32834);  // Insert
  Route(16434);  // Staccato
  const auto marks = [&](int nth) { return Find(0, "stem", nth)->bytes[21] & 0xC0; };
  const std::optional<Placed> stem = Find(0, "stem", 0);
  const int middle = stem->page.center().y();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(stem->page.center().x(), middle - 4));
  QApplication::processEvents();
  EXPECT_EQ(marks(0), 0x80);  // above
  EXPECT_EQ(marks(1), 0x80);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(stem->page.center().x(), middle + 4));
  QApplication::processEvents();
  EXPECT_EQ(marks(0), 0xC0);  // below
  EXPECT_EQ(marks(1), 0xC0);

  QTest::keyClick(view, Qt::Key_G);
  QApplication::processEvents();
  EXPECT_EQ(marks(0), 0);
  EXPECT_EQ(marks(1), 0);
}

// The Trill tool on a selection puts a trill above every selected chord
// and, in Delete by Group, takes the selected trills away again; G also
// takes the selected dynamic words away.
TEST_F(ScoreShapeTest, TrillsOverASelectionAndGTakesSelectedDynamicsAway)
{
  const std::optional<Placed> a = Find(0, "vrte", 0), b = Find(0, "vrte", 1);
  ASSERT_TRUE(a && b);
  const auto count = [&](int staff, const char* tag) {
    const std::vector<std::string> tags = Tags(staff);
    return std::count(tags.begin(), tags.end(), std::string(tag));
  };
  const long trills = count(0, "tril");
  // Select mode is a switch: turned on only when off.
  const auto selectMode = [&] {
    if (!(ToolPalette().ModeWord() & CEMFView::kSelectMode))
      Route(CEMFView::kSelectModeCommand);
  };
  const auto band = [&](int staff, int top, int bottom) {
    selectMode();
    const QPoint from = Show(a->page.left() - 5, a->staff.y() + top);
    Drag(from, At(b->page.right() + 5, a->staff.y() + bottom));
    ASSERT_GT(view->Document().Editor()->m_nSelCount, 0) << staff;
  };
  band(0, -60, 160);
  Route(32834);  // Insert
  Route(16440);  // Trill
  const std::optional<Placed> stem = Find(0, "stem", 0);
  ASSERT_TRUE(stem);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    Show(stem->page.center().x(), stem->page.center().y()));
  QApplication::processEvents();
  ASSERT_EQ(count(0, "tril"), trills + 2);
  for (int nth = 0; nth < 2; ++nth) {
    const std::optional<Placed> trill = Find(0, "tril", int(trills) + nth);
    ASSERT_TRUE(trill);
    EXPECT_LT(trill->page.bottom(), a->staff.y()) << nth;
  }
  view->viewport()->grab().save(QString("%1/shape-trills-over-selection.png").arg(KV_BUILD_DIR));

  // A band over the trills selects them; Delete by Group takes them away.
  band(0, -200, 160);
  Route(32836);  // Delete by Group, the Trill tool kept
  ASSERT_EQ(ToolPalette().GetCurrentTool(), 16440);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    Show(stem->page.center().x(), stem->page.center().y()));
  QApplication::processEvents();
  EXPECT_EQ(count(0, "tril"), trills);

  // A forte under the upper staff goes with G over Select All.
  Route(32834);
  Route(16513);  // forte
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(a->page.center().x(), a->staff.y() + 110));
  QApplication::processEvents();
  ASSERT_TRUE(Find(0, "dyns"));
  ToolPalette().ClearToolSelection();
  Route(57642);  // Edit > Select All
  QTest::keyClick(view, Qt::Key_G);
  QApplication::processEvents();
  EXPECT_FALSE(Find(0, "dyns"));
}

TEST_F(ScoreShapeTest, CtrlClickOnASymbolPicksTheToolThatMakesIt)
{
  const struct {
    const char* tag;
    int nth;
    std::vector<int> tools;
  } cases[] = {
      {"clef", 0, {16447}},          // treble clef
      {"kysg", 0, {16492}},          // three flats
      {"tmsg", 0, {16478}},          // 3/4
      {"barl", 0, {16456}},
      {"stem", 0, {16403}},          // a quarter note
      {"stem", 1, {16404, 16410}},   // an eighth that opens a beam
      {"stem", 2, {16404, 16412}},   // the eighth that closes it
  };
  Route(32834);  // Insert
  for (const auto& c : cases) {
    const std::optional<Placed> r = Find(0, c.tag, c.nth);
    ASSERT_TRUE(r) << c.tag;
    Route(16440);  // some other tool, which the pick clears
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, Show(r->page.center().x(), r->page.center().y()));
    QApplication::processEvents();
    std::vector<int> selected;
    for (int tool = CToolPalette::kFirstTool; tool < CToolPalette::kFirstTool + CToolPalette::kToolCount; ++tool)
      if (ToolPalette().Flags(tool) & CToolPalette::kSelected)
        selected.push_back(tool);
    EXPECT_EQ(selected, c.tools) << c.tag << " " << c.nth;
  }
  // In Change mode a click on nothing changes neither tool nor mode; a
  // pick leaves the picked tool ready in Insert mode.
  Route(32835);
  Route(16440);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, Show(1940, 730 - 300));
  EXPECT_EQ(ToolPalette().GetCurrentTool(), 16440);
  EXPECT_EQ(ToolPalette().ModeWord() & CToolPalette::kModeMask, CToolPalette::kChangeMode);
  const std::optional<Placed> clef = Find(0, "clef");
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, Show(clef->page.center().x(), clef->page.center().y()));
  EXPECT_EQ(ToolPalette().GetCurrentTool(), 16447);
  EXPECT_EQ(ToolPalette().ModeWord() & CToolPalette::kModeMask, CToolPalette::kInsertMode);

  // Beside a plain chord's stem there is nothing to pick: the tool stays,
  // and the click still ends in Insert mode. The chord's box reaches past
  // its stem, as a chord with a wide head has it.
  const std::optional<Placed> chord = Find(0, "vrte", 0), stem = Find(0, "stem", 0);
  ASSERT_TRUE(chord && stem);
  {
    CEMFDoc& doc = view->Document();
    ScopedCurrentScore current(doc.Header());
    RowPositionGuard keep(doc.Score(), 3);
    GoToPosition(doc.Score(), 3, 0, 0, 0, 0, 0, false);
    uint8_t* record = const_cast<uint8_t*>(StaffRecords::OfRow(doc.Score(), 3).At(chord->offset));
    kv::StoreI16LE(record, 12, int16_t(kv::LoadI16LE(record, 12) + 20));
  }
  Route(32835);
  Route(16440);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    Show(stem->page.right() + 10, stem->page.center().y()));
  EXPECT_EQ(ToolPalette().GetCurrentTool(), 16440);
  EXPECT_EQ(ToolPalette().ModeWord() & CToolPalette::kModeMask, CToolPalette::kInsertMode);
}

}  // namespace

namespace {

// What lies under the mouse on the drawn page: hovering moves the edit
// cursor onto the staff there, and the hit test on that staff names the
// record the click would take.
TEST_F(ScoreShapeTest, HoveringPicksTheStaffAndTheHitTestNamesTheObjectUnderTheMouse)
{
  // A slur over the lower staff's first three chords and a forte under it.
  PlaceLowerSlur();
  Route(16513);  // forte
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(1480, 840));
  ToolPalette().ClearToolSelection();
  QApplication::processEvents();

  const std::optional<Placed> slur = Find(1, "slur"), forte = Find(1, "dyns");
  const std::optional<Placed> beam = Find(0, "beam"), beamStart = Find(0, "stem", 1), beamEnd = Find(0, "stem", 2);
  ASSERT_TRUE(slur);
  ASSERT_TRUE(forte);
  ASSERT_TRUE(beam && beamStart && beamEnd);
  const auto centre = [](const std::optional<Placed>& p) { return p->page.center(); };
  // The head of a stem's first note: 10 units a step on these staves.
  const auto head = [&](int staff, int nth, int step) {
    const std::optional<Placed> stem = Find(staff, "stem", nth);
    return QPoint(stem->page.center().x(), stem->staff.y() + (136 - step) * 10);
  };
  // The slur's middle: the curve at t = 1/2.
  const auto curve = [&](int i) { return kv::LoadI16LE(slur->bytes.data(), size_t(20 + 2 * i)); };
  const QPoint slurMiddle(slur->staff.x() + (curve(0) + 3 * curve(2) + 3 * curve(4) + curve(6)) / 8,
                          slur->staff.y() + (curve(1) + 3 * curve(3) + 3 * curve(5) + curve(7)) / 8);
  // The beam between its stems, at the beam's outer edge.
  const QPoint beamMiddle((beamStart->page.right() + beamEnd->page.left()) / 2,
                          beam->page.bottom() - 3);

  const struct Case {
    const char* what;
    QPoint at;
    int staff;          // where the edit cursor goes
    const char* tag;    // null: nothing is hit
    int nth;
  } cases[] = {
      {"a head: its stem, drawn after the chord", head(0, 0, 130), 0, "stem", 0},
      {"a stem's end", QPoint(Find(0, "stem", 3)->page.center().x(), Find(0, "stem", 3)->page.top() + 2), 0, "stem", 3},
      {"a head on a ledger line below the lower staff", head(1, 0, 126), 1, "stem", 0},
      {"a head of the staff below", head(1, 3, 128), 1, "stem", 3},
      {"a beam between its stems", beamMiddle, 0, "beam", 0},
      {"a slur over no chord", slurMiddle, 1, "slur", 0},
      {"a dynamic", centre(forte), 1, "dyns", 0},
      {"a clef", centre(Find(0, "clef")), 0, "clef", 0},
      {"a key signature", centre(Find(0, "kysg")), 0, "kysg", 0},
      {"a time signature", centre(Find(1, "tmsg")), 1, "tmsg", 0},
      {"a barline", centre(Find(0, "barl", 1)), 0, "barl", 1},
      {"the empty third measure below", QPoint(1940, 730), 1, nullptr, 0},
      {"paper below the last system", QPoint(1200, 2500), 1, nullptr, 0},
  };
  CScoreEditor& editor = *view->Document().Editor();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Every point is shown at the same window point: the mouse goes
    // there from a pixel away, or the move would not be seen.
    const QPoint w = Show(k.at.x(), k.at.y());
    QTest::mouseMove(view->viewport(), w + QPoint(1, 1));
    QTest::mouseMove(view->viewport(), w);
    QApplication::processEvents();
    ScopedCurrentScore current(view->Document().Header());
    EXPECT_EQ(GetStaffIndex(view->Document().Score(), 0), k.staff);
    kv::Point point{k.at.x(), k.at.y()};
    const int hit = HitTestObject(editor, 0, point);
    if (!k.tag) {
      EXPECT_EQ(hit, -1);
      continue;
    }
    const std::optional<Placed> expected = Find(k.staff, k.tag, k.nth);
    ASSERT_TRUE(expected);
    EXPECT_EQ(hit, expected->offset);
  }
}

TEST_F(ScoreShapeTest, ANoteToolShowsTheLedgerLinesANoteAboveOrBelowTheStaffWouldNeed)
{
  Route(32834);  // Insert
  apptest::ChooseTool(16403);  // Note 1/4
  // Staff tops 450 and 690, lines 20 apart; the third measures are empty.
  const struct {
    const char* what;
    int y;
    size_t lines;
  } cases[] = {
      {"in the upper staff", 490, 0},
      {"in the space above it", 441, 0},
      {"on the first ledger line above", 429, 1},
      {"in the space above two ledger lines", 402, 2},
      {"below the lower staff, on the second line", 810, 2},
      {"between the systems, far below the staves", 950, 0},
  };
  Show(1940, 650);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTest::mouseMove(view->viewport(), At(1940, c.y));
    QApplication::processEvents();
    EXPECT_EQ(view->LedgerPreview().size(), c.lines);
  }
  QTest::mouseMove(view->viewport(), At(1940, 402));
  QApplication::processEvents();
  ASSERT_EQ(view->LedgerPreview().size(), 2u);
  // Each line is two spaces wide, centred on the mouse.
  const QRect line = view->LedgerPreview().front().translated(-view->ScrollOrigin());
  EXPECT_EQ(line.width(), 40);
  view->viewport()->grab().save(QString("%1/shape-ledger-preview.png").arg(KV_BUILD_DIR));
  // Other tools show none.
  Route(16513);  // forte
  QTest::mouseMove(view->viewport(), At(1941, 402));
  QApplication::processEvents();
  EXPECT_TRUE(view->LedgerPreview().empty());
}

TEST_F(ScoreShapeTest, F12FramesEveryObjectAndF12AgainTakesTheFramesAway)
{
  const std::optional<Placed> clef = Find(0, "clef");
  ASSERT_TRUE(clef);
  const QPoint inside = Show(clef->page.left() + 1, clef->page.top() + 1);
  const auto grab = [&] { return view->viewport()->grab().toImage(); };
  const QImage plain = grab();
  QTest::keyClick(view, Qt::Key_F12);
  QApplication::processEvents();
  const QImage framed = grab();
  framed.save(QString("%1/shape-object-frames.png").arg(KV_BUILD_DIR));
  // The clef's box is tinted: paper under it is no longer white.
  EXPECT_EQ(plain.pixelColor(inside), QColor(Qt::white));
  EXPECT_NE(framed.pixelColor(inside), QColor(Qt::white));
  QTest::keyClick(view, Qt::Key_F12);
  QApplication::processEvents();
  EXPECT_EQ(grab(), plain);
}

}  // namespace

namespace {

TEST_F(ScoreShapeTest, ABarlineDraggedLeftPastAChordMovesItsColumnOnBothStavesInOneUndoStep)
{
  // The barline that closes the first measure, and the last chord before it.
  std::optional<Placed> barline, lastChord;
  for (int n = 0; !barline; ++n) {
    const std::optional<Placed> b = Find(0, "barl", n);
    ASSERT_TRUE(b);
    if (b->page.left() > Find(0, "vrte", 0)->page.left())
      barline = b;
  }
  for (int n = 0;; ++n) {
    const std::optional<Placed> c = Find(0, "vrte", n);
    ASSERT_TRUE(c);
    if (c->offset > barline->offset)
      break;
    lastChord = c;
  }
  const int16_t key = kv::LoadI16LE(barline->bytes.data(), 18);
  int belowIndex = 0;
  std::optional<Placed> below;
  for (;; ++belowIndex) {
    below = Find(1, "barl", belowIndex);
    if (!below || kv::LoadI16LE(below->bytes.data(), 18) == key)
      break;
  }
  ASSERT_TRUE(below);
  const std::vector<std::string> upperBefore = Tags(0), lowerBefore = Tags(1);

  Route(CEMFView::kEditShapeCommand);
  const int anchor = barline->page.left() + kv::LoadI16LE(barline->bytes.data(), 6);
  const int dx = lastChord->page.left() - 10 - anchor;  // just before the chord
  const QPoint at = Show(anchor, barline->page.center().y());
  Drag(at, at + QPoint(dx, 0), "shape-barline");

  // The chord now opens the second measure on the upper staff; the lower
  // staff's barline went along.
  std::optional<Placed> moved;
  for (int n = 0; !moved; ++n) {
    const std::optional<Placed> b = Find(0, "barl", n);
    ASSERT_TRUE(b);
    if (std::abs(b->page.left() - (barline->page.left() + dx)) <= 2)
      moved = b;
  }
  std::optional<Placed> chord;
  for (int n = 0; !chord; ++n) {
    const std::optional<Placed> c = Find(0, "vrte", n);
    ASSERT_TRUE(c);
    if (c->page.left() == lastChord->page.left())
      chord = c;
  }
  EXPECT_LT(moved->offset, chord->offset);
  const int16_t newKey = kv::LoadI16LE(moved->bytes.data(), 18);
  bool lowerMoved = false;
  for (int n = 0;; ++n) {
    const std::optional<Placed> b = Find(1, "barl", n);
    if (!b)
      break;
    if (kv::LoadI16LE(b->bytes.data(), 18) == newKey)
      lowerMoved = std::abs(b->page.left() - (below->page.left() + dx)) <= 2;
  }
  EXPECT_TRUE(lowerMoved);

  Undo();
  EXPECT_EQ(Tags(0), upperBefore);
  EXPECT_EQ(Tags(1), lowerBefore);
  EXPECT_EQ(Find(0, "barl", 0)->bytes.size(), barline->bytes.size());
  EXPECT_EQ(Find(1, "barl", belowIndex)->page, below->page);
}

// The keys the mirror plays on each of its tracks (a staff's voices have a
// track of their own).
std::vector<std::multiset<int>> MirrorKeysByTrack(CEMFView& view)
{
  std::vector<std::multiset<int>> tracks;
  CMidDoc* mirror = FindScoreMidDoc(view.Document().Header(), view.Document().Score());
  if (!mirror)
    return tracks;
  CMidiSong& song = mirror->m_song;
  for (int t = song.FirstTrack(); t != CMidiSong::kNoTrack; t = song.NextTrack(t)) {
    std::multiset<int>& keys = tracks.emplace_back();
    const CMidiTrack* track = song.GetTrack(t);
    for (uint16_t i = track->Events().TailIndex(); i; i = track->Events().PrevIndex(i))
      if (const CMidiEvent* e = track->GetEvent(i); e && e->IsNote() && e->IsNoteOn())
        keys.insert(e->GetKey());
  }
  return tracks;
}

// A clef change put in with the clef tool on the upper staff, ahead of a
// chord of the lower staff whose head is drawn on the upper one: that head
// sounds in the new clef, so the lower staff is heard anew as well as the
// upper one.
TEST_F(ScoreShapeTest, AClefPutInAheadOfAHeadTheLowerStaffDrawsAboveSoundsItInTheNewClef)
{
  kvtest::ScoreBuilder source = kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff);
  int clefX = 0;
  {
    ScoreBuffer* score = source.Score();
    ScopedCurrentScore current(source.Header());
    ASSERT_TRUE(GoToPosition(score, 0, 0, 0, 0, 1, 0, false));
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    // The first chord of the lower staff's second measure: its stem and head
    // go up onto the upper staff.
    int barline = -1, stem = -1, head = -1;
    for (int off = r.Next(0); off >= 0 && head < 0; off = r.Next(off)) {
      if (barline < 0 && std::memcmp(r.At(off), "barl", 4) == 0 && Rect16::Load(r.At(off) + 8).left > 0)
        barline = off;
      else if (barline >= 0 && stem < 0 && std::memcmp(r.At(off), "stem", 4) == 0)
        stem = off;
      else if (stem >= 0 && std::memcmp(r.At(off), "not~", 4) == 0)
        head = off;
    }
    ASSERT_GE(head, 0);
    r.At(stem)[18] |= 0x10;
    r.At(head)[chord::kNotePlacement] |= chord::kOnStaffAbove;
    const int from = Rect16::Load(r.At(barline) + 8).right, to = Rect16::Load(r.At(stem) + 8).left;
    ASSERT_GT(to - from, 20);
    clefX = r.StaffRect().left + (from + to) / 2;
    RecountCrossStaffLinks(score, 0);
  }
  view = OpenScore(std::move(source), "cross.vav");
  ASSERT_NE(view, nullptr);
  const std::optional<Placed> upperClef = Find(0, "clef");
  ASSERT_TRUE(upperClef);
  const std::vector<std::multiset<int>> before = MirrorKeysByTrack(*view);
  Route(32834);  // Insert
  Route(16448);  // Bass Clef
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(clefX, upperClef->page.center().y()));
  QApplication::processEvents();
  ASSERT_TRUE(Find(0, "clef", 1)) << "the clef change is in";
  const std::vector<std::multiset<int>> after = MirrorKeysByTrack(*view);
  ASSERT_EQ(after.size(), before.size());
  int changed = 0;
  for (size_t t = 0; t < after.size(); ++t) changed += after[t] != before[t];
  // The upper staff's notes after the clef, and the lower staff's head.
  EXPECT_EQ(changed, 2);
}

// A clef change dragged left past a chord takes its place ahead of it in the
// staff's records: the chord is read, and heard, in the new clef.
TEST_F(ScoreShapeTest, AClefChangeDraggedLeftPastAChordGoesAheadOfItAndUndoPutsItBack)
{
  const std::optional<Placed> first = Find(0, "vrte", 0), second = Find(0, "vrte", 1);
  ASSERT_TRUE(first && second);
  Route(32834);  // Insert
  Route(16448);  // Bass Clef
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    Show((first->page.right() + second->page.left()) / 2, first->staff.y() + 10));
  QApplication::processEvents();
  std::optional<Placed> clef;
  for (int n = 0; !clef; ++n) {
    const std::optional<Placed> c = Find(0, "clef", n);
    ASSERT_TRUE(c);
    if (c->bytes[16] & 0x80)
      clef = c;
  }
  ASSERT_GT(clef->offset, first->offset);
  const std::vector<std::string> before = Tags(0);
  const std::multiset<int> keysBefore = MirrorKeys(*view);

  Route(CEMFView::kEditShapeCommand);
  const QPoint at = Show(clef->page.center().x(), clef->page.center().y());
  Drag(at, at + QPoint(first->page.left() - 20 - clef->page.left(), 0), "shape-clef");
  std::optional<Placed> moved;
  for (int n = 0; !moved; ++n) {
    const std::optional<Placed> c = Find(0, "clef", n);
    ASSERT_TRUE(c);
    if (c->bytes[16] & 0x80)
      moved = c;
  }
  ASSERT_LT(moved->page.left(), first->page.left());
  EXPECT_LT(moved->offset, Find(0, "vrte", 0)->offset);
  // The chord now sounds a bass clef's notes.
  EXPECT_NE(MirrorKeys(*view), keysBefore);

  Undo();
  EXPECT_EQ(Tags(0), before);
  EXPECT_EQ(MirrorKeys(*view), keysBefore);
}

TEST_F(ScoreShapeTest, ADynamicDraggedPastTheWindowsRightEdgeScrollsTheViewUntilReleased)
{
  Route(32834);  // Insert
  Route(16513);  // forte
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(600, 840));
  QApplication::processEvents();
  const std::optional<Placed> dyn = Find(1, "dyns");
  ASSERT_TRUE(dyn);
  Route(CEMFView::kEditShapeCommand);
  view->ScrollToDocPoint(view->PageRect(0).left(), view->PageRect(0).top() + 500);
  QApplication::processEvents();
  const QPoint at = At(dyn->page.center().x(), dyn->page.center().y());
  const QPoint outside(view->viewport()->width() + 30, at.y());
  const int originBefore = view->ScrollOrigin().x();
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseMove(view->viewport(), outside);
  EXPECT_TRUE(view->AutoScrolling());
  for (int i = 0; i < 100 && view->ScrollOrigin().x() == originBefore; ++i)
    QTest::qWait(20);  // the timer runs the scroll
  EXPECT_GT(view->ScrollOrigin().x(), originBefore);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, outside);
  QApplication::processEvents();
  EXPECT_FALSE(view->AutoScrolling());
  // The mark went as far right as the window was scrolled.
  const std::optional<Placed> moved = Find(1, "dyns");
  ASSERT_TRUE(moved);
  EXPECT_GT(moved->page.left(), dyn->page.left() + (view->ScrollOrigin().x() - originBefore) - 40);
}

TEST_F(ScoreShapeTest, ATupletBracketsEndDraggedUpTiltsTheBracketAndUndoTakesItBack)
{
  // Beamed brackets (flat ones cannot tilt) have handles at their ends.
  uint8_t& style = app::Settings().VAVDocumentSettings[38];
  const uint8_t savedStyle = style;
  style = uint8_t((style & ~7) | 4);
  view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::FourStaves), "tuplets.vav");
  ASSERT_NE(view, nullptr);
  const std::optional<Placed> tuplet = Find(0, "tupl");
  ASSERT_TRUE(tuplet);
  TupletBracketEnds ends;
  {
    ScopedCurrentScore current(view->Document().Header());
    ASSERT_TRUE(GoToPosition(view->Document().Score(), 3, 0, 0, 0, 0, 0, false));
    CStaffDrawContext ctx;
    ctx.Init(*view->Document().Editor(), 3, nullptr);
    ends = GetTupletBracketEnds(tuplet->bytes.data(), ctx, 4);
  }
  const std::vector<uint8_t> before = Stream(0);

  Route(CEMFView::kEditShapeCommand);
  // The right end: the first chord's stem reaches up to the left one.
  const QPoint end = Show(tuplet->staff.x() + ends.x1, tuplet->staff.y() + ends.y1);
  // The mouse comes down from the staff, which it makes the active one.
  QTest::mouseMove(view->viewport(), end + QPoint(0, 80 - ends.y1));
  Drag(end, end - QPoint(0, 30), "shape-tuplet");
  const std::optional<Placed> tilted = Find(0, "tupl");
  ASSERT_TRUE(tilted);
  EXPECT_EQ(kv::LoadI16LE(tilted->bytes.data(), 20), ends.y0 == 0 ? -1 : ends.y0);
  EXPECT_EQ(kv::LoadI16LE(tilted->bytes.data(), 22), ends.y1 - 30);
  EXPECT_EQ(tilted->bytes[19] & 0xF0, 0x20);  // it rises to the right
  EXPECT_LE(Rect16::Load(tilted->bytes.data() + 8).top, ends.y1 - 30);

  Undo();
  EXPECT_EQ(Find(0, "tupl")->bytes, tuplet->bytes);
  EXPECT_EQ(Stream(0).size(), before.size());

  // A flat bracket has no handles: the press takes the tuplet whole, and
  // no end heights are stored.
  style = uint8_t((style & ~7) | 2);
  Drag(end, end - QPoint(0, 30));
  const std::optional<Placed> flat = Find(0, "tupl");
  ASSERT_TRUE(flat);
  EXPECT_EQ(kv::LoadI16LE(flat->bytes.data(), 20), 0);
  EXPECT_EQ(kv::LoadI16LE(flat->bytes.data(), 22), 0);
  style = savedStyle;
}

}  // namespace

namespace {

TEST_F(ScoreShapeTest, OverlapNotesIsCheckedByItsSettingAndEachChoiceTurnsItOver)
{
  const auto overlap = [] { return (app::Settings().VAVDocumentSettings[37] & 0x08) != 0; };
  ASSERT_FALSE(overlap());  // off by default: unisons of two voices stand apart
  for (const bool expected : {true, false}) {
    Route(CEMFView::kOverlapNotesCommand);
    EXPECT_EQ(overlap(), expected);
    EXPECT_EQ(Notation().overlapNotes, expected);
    QAction* item = Command(CEMFView::kOverlapNotesCommand);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->isChecked(), expected);
  }
}

}  // namespace
