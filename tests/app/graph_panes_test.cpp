// The graphical controllers of a score window: Playback > Graphical
// Controller > Velocity shows a velocity pane under every staff; a stroke
// drawn across it changes the velocities of the staff's notes as one undo
// step and the mirror plays the new velocities; a stroke in the tempo pane
// changes the score's tempo list and the mirror's tempo.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolBar>
#include <algorithm>
#include <tuple>
#include <vector>

#include "app/graph_manager.h"
#include "app/program_services.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "app/tool_palette.h"
#include "midi/midi_doc.h"
#include "midi/midi_item.h"
#include "midi/midi_song.h"
#include "midi/midi_track.h"
#include "midi/score_mirror_link.h"
#include "midi_ui/tempo/tempo_buffer.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "platform/qt/app_base.h"
#include "platform/qt/command_routing.h"
#include "score/chord_record.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/system_view.h"
#include "score_midi/mirror_events.h"
#include "score_midi/score_midi_link.h"
#include "support/demo_scores.h"
#include "tests/app/score_window_fixture.h"

namespace {

using namespace kv::midi;

const uint8_t* Block(kv::BlockId id)
{
  return kv::BlockTable::Global().Data(id);
}

// The velocities of the first staff's notes as they play (a byte of 0
// plays the default 85), in stream order.
std::vector<int> StaffVelocities(ScoreBuffer* score)
{
  const ConstPartView part(Block(ConstScoreView(score).Part(0)));
  const ConstPageView page(Block(part.Page(0)));
  const ConstSystemView system(Block(page.System(0)));
  const ConstStaffHeadView head(Block(system.Staff(0)));
  const std::span<const uint8_t> stream(head.Stream(), size_t(head.Used()));
  std::vector<int> velocities;
  for (size_t at = 0; at < stream.size();) {
    const int length = chord::RecordLengthAt(stream, at);
    if (length == 0)
      break;
    if (chord::TagAt(stream, at) == chord::kNoteTag)
      velocities.push_back(stream[at + chord::kNoteStoredVelocity] ? stream[at + chord::kNoteStoredVelocity]
                                                                    : chord::kDefaultVelocity);
    at += size_t(length);
  }
  return velocities;
}

// The first staff's groups ("stem") and heads ("not~"), in stream order.
std::vector<size_t> StaffRecordsOf(ScoreBuffer* score, uint32_t tag)
{
  const ConstPartView part(Block(ConstScoreView(score).Part(0)));
  const ConstStaffHeadView head(
      Block(ConstSystemView(Block(ConstPageView(Block(part.Page(0))).System(0))).Staff(0)));
  const std::span<const uint8_t> stream(head.Stream(), size_t(head.Used()));
  std::vector<size_t> offsets;
  for (size_t at = 0; at < stream.size();) {
    const int length = chord::RecordLengthAt(stream, at);
    if (length == 0)
      break;
    if (chord::TagAt(stream, at) == tag)
      offsets.push_back(at);
    at += size_t(length);
  }
  return offsets;
}

uint8_t* FirstStaffStream(ScoreBuffer* score)
{
  const ConstPartView part(Block(ConstScoreView(score).Part(0)));
  const ConstStaffHeadView head(
      Block(ConstSystemView(Block(ConstPageView(Block(part.Page(0))).System(0))).Staff(0)));
  return const_cast<uint8_t*>(head.Stream());
}

// The velocity each head of the first staff was last sent with (+14).
std::vector<int> SentVelocities(ScoreBuffer* score)
{
  std::vector<int> velocities;
  for (size_t at : StaffRecordsOf(score, chord::kNoteTag))
    velocities.push_back(FirstStaffStream(score)[at + chord::kNoteVelocity]);
  return velocities;
}

// The mirror's note-on velocities of the first staff, in score order.
std::vector<int> MirrorVelocities(CMidDoc& mirror)
{
  std::vector<std::pair<uint32_t, int>> notes;
  CMidiSong& song = mirror.m_song;
  for (int t = song.FirstTrack(); t != CMidiSong::kNoTrack; t = song.NextTrack(t)) {
    const CMidiTrack* track = song.GetTrack(t);
    for (uint16_t i = track->Events().TailIndex(); i; i = track->Events().PrevIndex(i)) {
      const CMidiEvent* e = track->GetEvent(i);
      MirrorScorePlace place;
      if (e && e->IsNote() && e->IsNoteOn() && FindMirrorEventPlace(*e, place) && place.staff == 0 &&
          place.system == 0)
        notes.emplace_back(uint32_t(place.offset), e->GetVelocity());
    }
  }
  std::sort(notes.begin(), notes.end());
  std::vector<int> velocities;
  for (const auto& note : notes)
    velocities.push_back(note.second);
  return velocities;
}

class GraphPanesTest : public apptest::ScoreWindowFixture {
 protected:
  ~GraphPanesTest() override
  {
    scoreApp.reset();
    ResetScoreMidiLinks();
    app::Settings().VAVViewSettings[app::vav_view::kControllerModes] = 0;
  }

  void SetUp() override
  {
    ScoreWindowFixture::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "graphs.vav");
    ASSERT_NE(view, nullptr);
    mirror = FindScoreMidDoc(view->Document().Header(), view->Document().Score());
    ASSERT_NE(mirror, nullptr);
    const QRect page = view->PageRect(0);
    view->ScrollToDocPoint(page.left(), page.top());
    QApplication::processEvents();
  }

  /// Chooses a controller through its command until its line view shows.
  CGrCtStaveGraph* ShowController(int command)
  {
    for (int i = 0; i < 2 && CEMFView::GraphDisplayMode() != 3; ++i)
      Command(command)->trigger();
    QApplication::processEvents();
    CGrCtManager* manager = view->GraphManager();
    return manager ? manager->Pane(PackScoreAddress(0, 0, 0, 0)) : nullptr;
  }

  /// A stroke across the pane from (fromX, fromY) to (toX, toY), as
  /// fractions of the plot.
  static void Stroke(CGrCtGraph& pane, double fromX, double fromY, double toX, double toY)
  {
    const QRect plot = pane.PlotRect();
    const auto at = [&](double fx, double fy) {
      return QPoint(plot.left() + int(fx * plot.width()), plot.top() + int(fy * plot.height()));
    };
    QTest::mousePress(&pane, Qt::LeftButton, Qt::NoModifier, at(fromX, fromY));
    for (int step = 1; step <= 8; ++step) {
      const double t = step / 8.0;
      QMouseEvent move(QEvent::MouseMove, at(fromX + t * (toX - fromX), fromY + t * (toY - fromY)),
                       pane.mapToGlobal(at(fromX + t * (toX - fromX), fromY + t * (toY - fromY))), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&pane, &move);
    }
    QTest::mouseRelease(&pane, Qt::LeftButton, Qt::NoModifier, at(toX, toY));
    QApplication::processEvents();
  }

  ProgramServices services;
  CEMFView* view = nullptr;
  CMidDoc* mirror = nullptr;
};

TEST_F(GraphPanesTest, VelocityPaneRedrawnAsARampChangesTheNotesAndTheMirrorAndUndoRestoresThem)
{
  ScoreBuffer* score = view->Document().Score();
  const std::vector<int> before = StaffVelocities(score);
  ASSERT_GE(before.size(), 4u);
  ASSERT_EQ(MirrorVelocities(*mirror), before);

  CGrCtStaveGraph* pane = ShowController(CEMFView::kVelocityGraphCommand);
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(pane->isVisible());
  EXPECT_GE(pane->Curve().Count(), 4);
  QImage picture = view->grab().toImage();
  picture.save("/tmp/graph_velocity_pane.png");
  // The line view paints in the view settings' colours: the score's
  // background, the staff behind the curve in the graph colour and the
  // velocity bars over it, nothing black.
  const QImage alone = pane->grab().toImage();
  alone.save("/tmp/graph_velocity_pane_alone.png");
  const auto colour = [](size_t offset) {
    const uint32_t c = kv::LoadU32LE(app::Settings().VAVViewSettings.data(), offset);
    return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)).rgb();
  };
  int paper = 0, staff = 0, bars = 0, black = 0;
  for (int y = 0; y < alone.height(); ++y)
    for (int x = 0; x < alone.width(); ++x) {
      const QRgb p = alone.pixel(x, y);
      paper += p == colour(8);
      staff += p == colour(20);
      bars += p == colour(48);
      black += p == qRgb(0, 0, 0);
    }
  EXPECT_GT(paper, alone.width() * alone.height() / 2);
  EXPECT_GT(staff, 5 * alone.width());
  EXPECT_GT(bars, 4 * alone.height());
  EXPECT_EQ(black, 0);

  Stroke(*pane, 0.0, 0.95, 1.0, 0.05);  // low at the left, high at the right
  score = view->Document().Score();
  const std::vector<int> ramp = StaffVelocities(score);
  ASSERT_EQ(ramp.size(), before.size());
  EXPECT_NE(ramp, before);
  EXPECT_LT(ramp.front(), 30);
  EXPECT_GT(ramp.back(), 80);
  EXPECT_LE(ramp.front(), ramp[ramp.size() / 2]);
  EXPECT_LE(ramp[ramp.size() / 2], ramp.back());
  EXPECT_EQ(MirrorVelocities(*mirror), ramp);
  EXPECT_TRUE(view->Document().IsModified());
  view->grab().save("/tmp/graph_velocity_ramp.png");

  ASSERT_TRUE(view->UndoStep(false));
  QApplication::processEvents();
  score = view->Document().Score();
  EXPECT_EQ(StaffVelocities(score), before);
  // The mirror plays the restored velocities without Refresh MIDI.
  EXPECT_EQ(MirrorVelocities(*FindScoreMidDoc(view->Document().Header(), score)), before);
  // The pane shows the restored velocities again.
  CGrCtStaveGraph* reloaded = view->GraphManager()->Pane(PackScoreAddress(0, 0, 0, 0));
  ASSERT_NE(reloaded, nullptr);
  EXPECT_EQ(reloaded->Curve().GetValue(0), before.front());
}

// A change the line view holds but has not written yet goes into the score
// before Play starts, so that what plays is what the pane shows.
TEST_F(GraphPanesTest, PlayWritesAChangeTheLineViewStillHoldsIntoTheScoreFirst)
{
  CGrCtStaveGraph* pane = ShowController(CEMFView::kVelocityGraphCommand);
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(CEMFView::GraphsCoverStaves());
  const std::vector<int> before = StaffVelocities(view->Document().Score());
  ASSERT_FALSE(before.empty());
  ASSERT_NE(before.front(), 20);
  pane->Curve().RampValues(-1e9, 1e9, 20, 20);
  ASSERT_TRUE(pane->IsModified());

  QTest::keyClick(view, Qt::Key_Space);  // Play
  EXPECT_FALSE(pane->IsModified());
  const std::vector<int> after = StaffVelocities(view->Document().Score());
  EXPECT_EQ(after, std::vector<int>(before.size(), 20));
  QTest::keyClick(view, Qt::Key_Space);
}

// The pane shows the velocities in use, as the mirror sends them: an
// accented note louder than it is written. A stroke sets those, the written
// ones move by the same step, and the saved file keeps them.
TEST_F(GraphPanesTest, ThePaneShowsAnAccentedNoteAsItSoundsAndTheSavedScoreKeepsTheStroke)
{
  ScoreBuffer* score = view->Document().Score();
  // An accent on the group of the first head.
  const std::vector<size_t> heads = StaffRecordsOf(score, chord::kNoteTag);
  ASSERT_FALSE(heads.empty());
  size_t stem = 0;
  for (size_t at : StaffRecordsOf(score, chord::kStemTag))
    if (at < heads.front())
      stem = at;
  ASSERT_GT(stem, 0u);
  FirstStaffStream(score)[stem + chord::kStemArticulation] = 0x01;
  Command(32937)->trigger();  // Refresh MIDI
  mirror = FindScoreMidDoc(view->Document().Header(), score);
  ASSERT_NE(mirror, nullptr);
  const std::vector<int> written = StaffVelocities(score);
  std::vector<int> sent = MirrorVelocities(*mirror);
  ASSERT_EQ(sent.size(), written.size());
  EXPECT_GT(sent.front(), written.front());
  EXPECT_EQ(SentVelocities(score), sent);

  CGrCtStaveGraph* pane = ShowController(CEMFView::kVelocityGraphCommand);
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->Curve().GetValue(0), sent.front());

  Stroke(*pane, 0.0, 0.5, 1.0, 0.5);
  score = view->Document().Score();
  sent = MirrorVelocities(*mirror);
  EXPECT_EQ(SentVelocities(score), sent);
  const std::vector<int> kept = StaffVelocities(score);
  EXPECT_LT(kept.front(), kept.back());  // the accent makes up the difference

  Command(CEMFDoc::kSaveCommand)->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(view->Document().IsModified());
  const std::filesystem::path path = view->Document().PathName().toStdString();
  Area()->closeAllSubWindows();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Read back as the file holds it: no mirror converts it again.
  const int mirroring = SetMidiSyncEnabled(0);
  CEMFView* reopened = Open(path);
  SetMidiSyncEnabled(mirroring);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(StaffVelocities(reopened->Document().Score()), kept);
}

TEST_F(GraphPanesTest, ChoosingTheShownControllerAgainHidesItsPanesAndTempoReplacesVelocity)
{
  ASSERT_NE(ShowController(CEMFView::kVelocityGraphCommand), nullptr);
  CGrCtManager* manager = view->GraphManager();
  EXPECT_EQ(manager->Type(), CGrCtManager::kVelocity);
  Command(CEMFView::kVelocityGraphCommand)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(CEMFView::GraphDisplayMode(), 0);
  EXPECT_EQ(manager->PaneCount(), 0);

  CGrCtStaveGraph* tempo = ShowController(CEMFView::kTempoGraphCommand);
  ASSERT_NE(tempo, nullptr);
  EXPECT_TRUE(tempo->IsTempo());
  EXPECT_EQ(manager->Type(), CGrCtManager::kTempo);
}

TEST_F(GraphPanesTest, TempoPaneStrokeChangesTheTempoListAndTheMirrorsTempo)
{
  const uint32_t tempoBefore = mirror->m_song.GetTempoAt(0);
  CGrCtStaveGraph* pane = ShowController(CEMFView::kTempoGraphCommand);
  ASSERT_NE(pane, nullptr);
  // A flat Shift stroke over the middle of the system at about 2/3 of the
  // range: one tempo change where it starts.
  const QRect plot = pane->PlotRect();
  const int y = plot.top() + plot.height() / 3;
  const int from = plot.left() + plot.width() * 2 / 5;
  const int to = plot.left() + plot.width() * 3 / 5;
  QTest::mousePress(pane, Qt::LeftButton, Qt::NoModifier, QPoint(from, y));
  QMouseEvent move(QEvent::MouseMove, QPoint(to, y), pane->mapToGlobal(QPoint(to, y)), Qt::NoButton,
                   Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(pane, &move);
  QTest::mouseRelease(pane, Qt::LeftButton, Qt::ShiftModifier, QPoint(to, y));
  QApplication::processEvents();

  CScoreEditor* editor = view->Document().Editor();
  auto* list = dynamic_cast<CGrCtTempoBuffer*>(editor->m_pTempoBuffer.get());
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->EntryCount(), 1);
  const int bpm = list->Entries().front().nValue;
  EXPECT_GT(bpm, 180);
  EXPECT_LT(bpm, 220);
  // The mirror plays the new tempo from the change on.
  EXPECT_EQ(mirror->m_song.GetTempoAt(0), tempoBefore);
  const uint32_t tempoAfter = mirror->m_song.GetTempoAt(1 << 20);
  EXPECT_NEAR(double(tempoAfter), 60'000'000.0 / bpm, 60'000'000.0 / bpm * 0.01);
  EXPECT_TRUE(view->Document().IsModified());
}

// A click sets the tempo where it lands: one at the very left of the system
// is the tempo the system starts with, and a later click elsewhere keeps it.
TEST_F(GraphPanesTest, AClickInTheTempoPaneSetsOneTempoAndALaterClickKeepsIt)
{
  ASSERT_NE(ShowController(CEMFView::kTempoGraphCommand), nullptr);
  CScoreEditor* editor = view->Document().Editor();
  auto* list = dynamic_cast<CGrCtTempoBuffer*>(editor->m_pTempoBuffer.get());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->EntryCount(), 0);
  const auto click = [&](double fx, double fy) {
    CGrCtStaveGraph* pane = view->GraphManager()->Pane(PackScoreAddress(0, 0, 0, 0));
    ASSERT_NE(pane, nullptr);
    const QRect plot = pane->PlotRect();
    QTest::mouseClick(pane, Qt::LeftButton, Qt::NoModifier,
                      QPoint(plot.left() + int(fx * plot.width()), plot.top() + int(fy * plot.height())));
    QApplication::processEvents();
  };
  click(0.0, 1.0 / 3);
  ASSERT_EQ(list->EntryCount(), 1);
  const TEMPOENTRY start = list->Entries().front();
  EXPECT_EQ(start.dX, 0u);
  EXPECT_GT(start.nValue, 180);
  EXPECT_LT(start.nValue, 220);
  EXPECT_NEAR(double(mirror->m_song.GetTempoAt(0)), 60'000'000.0 / start.nValue, 60'000'000.0 / start.nValue * 0.01);

  click(0.6, 2.0 / 3);
  ASSERT_EQ(list->EntryCount(), 2);
  const TEMPOENTRY& kept = list->Entries().front();
  EXPECT_EQ(std::tie(kept.nMeasure, kept.dX, kept.nValue), std::tie(start.nMeasure, start.dX, start.nValue));
  const TEMPOENTRY& later = list->Entries().back();
  EXPECT_GT(later.nMeasure, start.nMeasure);
  EXPECT_GT(later.nValue, 90);
  EXPECT_LT(later.nValue, 130);
  EXPECT_NEAR(double(mirror->m_song.GetTempoAt(0)), 60'000'000.0 / start.nValue, 60'000'000.0 / start.nValue * 0.01);
}

}  // namespace

namespace {

// The display modes of the Text and Controllers tool bar on a score of four
// staves: behind the staves, filled panes and line panes.
class GraphModesTest : public apptest::ScoreWindowFixture {
 protected:
  ~GraphModesTest() override
  {
    scoreApp.reset();
    ResetScoreMidiLinks();
    ToolPalette() = CToolPalette();
    app::Settings().VAVViewSettings[app::vav_view::kControllerHeights] = 0;
  }

  void SetUp() override
  {
    ToolPalette() = CToolPalette();
    ScoreWindowFixture::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::FourStaves), "modes.vav");
    ASSERT_NE(view, nullptr);
    view->SetZoomIndex(8);  // 50 %: the whole first system in the window
    const QRect page = view->PageRect(0);
    view->ScrollToDocPoint(page.left(), page.top());
    QApplication::processEvents();
  }

  /// A button of the Text and Controllers tool bar, after an update pass.
  QAction* BarButton(int id)
  {
    scoreApp->RunUpdatePass();
    auto* bar = qobject_cast<QToolBar*>(scoreApp->GetControlBar(131));
    return bar ? kv::FindCommandAction(bar->actions(), id) : nullptr;
  }

  void ChooseMode(int mode)
  {
    QAction* button = BarButton(32980 + mode);
    ASSERT_NE(button, nullptr) << mode;
    button->trigger();
    QApplication::processEvents();
    ASSERT_EQ(CEMFView::GraphDisplayMode(), mode);
    view->viewport()->repaint();
  }

  static QColor ViewColour(size_t offset)
  {
    const uint32_t c = kv::LoadU32LE(app::Settings().VAVViewSettings.data(), offset);
    return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
  }

  /// The staves' bands (top line to bottom line) of page 0 in the window,
  /// at the window's zoom.
  std::vector<QRect> StaffBands() const
  {
    std::vector<QRect> bands;
    const ConstPartView part(Block(ConstScoreView(view->Document().Score()).Part(0)));
    const ConstPageView page(Block(part.Page(0)));
    const QPoint origin = view->PageRect(0).topLeft() - view->ScrollOrigin();
    for (int s = 0; s < page.SystemCount(); ++s) {
      const ConstSystemView system(Block(page.System(s)));
      for (int t = 0; t < system.StaffCount(); ++t) {
        const Rect16 r = ConstStaffHeadView(Block(system.Staff(t))).Rect();
        const auto zoomed = [&](int v) { return v * view->ZoomPercent() / 100; };
        bands.emplace_back(QPoint(zoomed(r.left), zoomed(r.top)) + origin,
                           QPoint(zoomed(r.right) - 1, zoomed(r.bottom)) + origin);
      }
    }
    return bands;
  }

  /// Every shown pane: over one staff band, over no other, inside the page.
  void ExpectPanesKeepToTheirStaves(const char* mode)
  {
    const std::vector<QRect> bands = StaffBands();
    const QRect page = view->PageRect(0).translated(-view->ScrollOrigin());
    int shown = 0;
    for (CGrCtStaveGraph* pane : view->viewport()->findChildren<CGrCtStaveGraph*>()) {
      if (!pane->isVisible())
        continue;
      ++shown;
      const QRect r = pane->geometry();
      EXPECT_TRUE(page.contains(r)) << mode;
      int covered = 0;
      for (const QRect& band : bands) covered += r.intersects(band);
      EXPECT_EQ(covered, 1) << mode << " pane at " << r.y();
    }
    EXPECT_GE(shown, 4) << mode;
  }

  static int CountColour(const QImage& picture, QColor colour)
  {
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) n += picture.pixel(x, y) == colour.rgb();
    return n;
  }

  ProgramServices services;
  CEMFView* view = nullptr;
};

TEST_F(GraphModesTest, EachDisplayModeDrawsTheVelocityGraphsItsOwnWay)
{
  ASSERT_EQ(CEMFView::GraphController(), CGrCtManager::kVelocity);
  CGrCtManager* manager = view->GraphManager();
  ASSERT_NE(manager, nullptr);
  const QImage plain = view->viewport()->grab().toImage();
  const QRect band = StaffBands().front().intersected(plain.rect());

  // Background: no pane; each staff's graph is painted behind it, the
  // staff lines over it.
  ChooseMode(1);
  EXPECT_EQ(manager->PaneCount(), 0);
  EXPECT_GE(manager->ThumbnailCount(), 4);
  const QImage behind = view->viewport()->grab().toImage();
  behind.save("/tmp/graph_mode1_background.png");
  int changed = 0, linesKept = 0, lineRows = 0;
  for (int y = band.top(); y <= band.bottom(); ++y) {
    const bool lineRow = qGray(plain.pixel(band.center().x(), y)) < 128;
    lineRows += lineRow;
    for (int x = band.left(); x <= band.right(); x += 3) {
      changed += behind.pixel(x, y) != plain.pixel(x, y);
      linesKept += lineRow && behind.pixel(x, y) == plain.pixel(x, y);
    }
  }
  EXPECT_GT(changed, 200) << "the graph shows behind the staff";
  EXPECT_GT(lineRows, 4);
  EXPECT_GT(linesKept, lineRows * band.width() / 3 * 9 / 10) << "the staff lines stay on top";

  // Filled view: opaque panes over the staves, no staff inside them.
  ChooseMode(2);
  ExpectPanesKeepToTheirStaves("filled");
  CGrCtStaveGraph* filled = manager->Pane(PackScoreAddress(0, 0, 0, 0));
  ASSERT_NE(filled, nullptr);
  EXPECT_FALSE(filled->StaffPainting());
  const QImage filledPicture = filled->grab().toImage();
  filledPicture.save("/tmp/graph_mode2_filled.png");
  view->viewport()->grab().save("/tmp/graph_mode2_window.png");
  EXPECT_EQ(CountColour(filledPicture, ViewColour(20)), 0);
  EXPECT_GT(CountColour(filledPicture, ViewColour(48)), 4 * filledPicture.height());

  // Line view: the staff painted behind the curve in the pane.
  ChooseMode(3);
  ExpectPanesKeepToTheirStaves("line");
  CGrCtStaveGraph* line = manager->Pane(PackScoreAddress(0, 0, 0, 0));
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->StaffPainting());
  const QImage linePicture = line->grab().toImage();
  linePicture.save("/tmp/graph_mode3_line.png");
  view->viewport()->grab().save("/tmp/graph_mode3_window.png");
  EXPECT_GT(CountColour(linePicture, ViewColour(20)), 4 * linePicture.width());
  EXPECT_GT(CountColour(linePicture, ViewColour(48)), 2 * linePicture.height());

  ChooseMode(0);
  EXPECT_EQ(manager->PaneCount(), 0);
  EXPECT_EQ(manager->ThumbnailCount(), 0);
}

// Playback > Graphical Controller > Increase and Decrease Height: the
// shown controller's panes grow and shrink a step at a time, never over
// another staff, and the commands stop at the highest and lowest step.
TEST_F(GraphModesTest, PaneHeightCommandsGrowAndShrinkThePanesWithinTheirLimits)
{
  uint8_t& heights = app::Settings().VAVViewSettings[app::vav_view::kControllerHeights];
  heights = 0x30;  // velocity 0, tempo 3
  const auto runAll = [this](int id) {
    int runs = 0;
    for (QAction* action = Command(id); action && action->isEnabled(); action = Command(id), ++runs) {
      action->trigger();
      QApplication::processEvents();
    }
    return runs;
  };
  // Without a shown graph there is no pane to size.
  ASSERT_NE(Command(32968), nullptr);
  EXPECT_FALSE(Command(32968)->isEnabled());
  EXPECT_FALSE(Command(32969)->isEnabled());

  ChooseMode(2);
  CGrCtManager* manager = view->GraphManager();
  ASSERT_NE(manager, nullptr);
  const auto paneHeight = [&] {
    CGrCtStaveGraph* pane = manager->Pane(PackScoreAddress(0, 0, 0, 0));
    return pane ? pane->height() : -1;
  };
  const int low = paneHeight();
  ASSERT_GT(low, 0);
  EXPECT_FALSE(Command(32969)->isEnabled()) << "already at the lowest step";
  Run(32968);
  EXPECT_EQ(heights, 0x31);
  EXPECT_GT(paneHeight(), low);
  EXPECT_EQ(runAll(32968), 5);
  EXPECT_EQ(heights, 0x36) << "the tempo's step is kept";
  view->viewport()->grab().save("/tmp/graph_highest_panes.png");
  ExpectPanesKeepToTheirStaves("highest");
  EXPECT_EQ(runAll(32969), 6);
  EXPECT_EQ(heights, 0x30);
  EXPECT_EQ(paneHeight(), low);

  // The tempo controller sizes its own step.
  Command(CEMFView::kTempoGraphCommand)->trigger();
  QApplication::processEvents();
  ASSERT_EQ(CEMFView::GraphController(), CGrCtManager::kTempo);
  Run(32969);
  EXPECT_EQ(heights, 0x20);
}

TEST_F(GraphModesTest, FilledAndLineViewsTakeThePaletteToolsOffAndGiveThemBack)
{
  CToolPalette& palette = ToolPalette();
  ASSERT_EQ(palette.SelectTool(16404), 1);
  palette.SetEditMode(CToolPalette::kChangeMode);
  for (int mode : {2, 3}) {
    ChooseMode(mode);
    EXPECT_EQ(palette.GetCurrentTool(), 0) << mode;
    EXPECT_EQ(palette.ModeWord() & CToolPalette::kModeMask, 0u) << mode;
    // The mouse goes to the panes: a click on the page places nothing.
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::ArrowCursor) << mode;
  }
  ChooseMode(1);
  EXPECT_EQ(palette.GetCurrentTool(), 16404);
  EXPECT_EQ(palette.ModeWord() & CToolPalette::kModeMask, CToolPalette::kChangeMode);
  ChooseMode(0);
  EXPECT_EQ(palette.GetCurrentTool(), 16404);
}

// Under the filled and line views the score is not edited: a Select band
// dragged over the staves selects nothing there, while the same band in
// the background view selects.
TEST_F(GraphModesTest, FilledAndLineViewsKeepTheMouseFromEditingTheScore)
{
  const std::vector<QRect> bands = StaffBands();
  ASSERT_GE(bands.size(), 2u);
  // From left of the first staff to right of the second, starting off the
  // panes.
  const QPoint from(bands[0].left() - 20, bands[0].top() - 10);
  const QPoint to(bands[1].right() - 40, bands[1].bottom() + 10);
  const auto drag = [&] {
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view->viewport(), (from + to) / 2);
    QTest::mouseMove(view->viewport(), to);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    QApplication::processEvents();
  };
  for (int mode : {2, 3}) {
    ChooseMode(mode);
    kv::AppBase::Instance()->Router().Route(CEMFView::kSelectModeCommand);
    drag();
    EXPECT_FALSE(view->HasScoreSelection()) << mode;
  }
  ChooseMode(1);
  kv::AppBase::Instance()->Router().Route(CEMFView::kSelectModeCommand);
  drag();
  EXPECT_TRUE(view->HasScoreSelection());
}

}  // namespace
