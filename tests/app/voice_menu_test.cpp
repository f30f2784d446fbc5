// The Voice button of the VAV tool bar: its pop-up of four voices, the
// voice-entry mode it starts, the voice a voice-entry click then gives, and
// the voice it gives the selected notes as one undo step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "app/control_bars.h"
#include "app/main_frame.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/tool_palette.h"
#include "editor/edit_modes.h"
#include "editor/score_editor.h"
#include "editor/vav_writer.h"
#include "midi/midi_doc.h"
#include "midi/midi_item.h"
#include "midi/midi_track.h"
#include "midi/score_mirror_link.h"
#include "platform/qt/app_base.h"
#include "platform/qt/command_routing.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "score_midi/score_midi_link.h"
#include "support/demo_scores.h"
#include "tests/app/private_swap_files.h"
#include "tests/app/score_window_fixture.h"

namespace {

constexpr int kRow = 3;  // the scan row; the view never uses it between events
constexpr int kUndoCommand = 57643;

struct Chord {
  int system, staff, measure, offset;
  QRect page;                 // page units
  std::vector<uint8_t> voices;  // voice byte of each stem
  std::set<int> notes;          // offsets of its heads
};

class VoiceMenuTest : public apptest::ScoreWindowFixture {
 protected:
  ~VoiceMenuTest() override
  {
    // The score windows close while the links are installed.
    scoreApp.reset();
    ResetScoreMidiLinks();
  }

  apptest::EditingServices editing;
  ScoreMidiLinkFacade facade;
  ScopedScoreMidiFacade facadeScope{facade};
  ScoreMidiMirrorLink link;
  ScopedScoreMirrorLink linkScope{link};

  void SetUp() override
  {
    ToolPalette() = CToolPalette();
    ScoreWindowFixture::SetUp();
  }
  void TearDown() override { ToolPalette() = CToolPalette(); }

  CEMFView* OpenGrandStaff(const char* name)
  {
    return OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), name);
  }

  static void Route(int command)
  {
    kv::AppBase::Instance()->Router().Route(command);
    QApplication::processEvents();
  }

  // The chords of the first page with their stems' voice bytes.
  static std::vector<Chord> Chords(CEMFView& view)
  {
    std::vector<Chord> chords;
    ScoreBuffer* score = view.Document().Score();
    ScopedCurrentScore current(view.Document().Header());
    for (int system = 0; GoToPosition(score, kRow, 0, 0, system, 0, 0, false); ++system)
      for (int staff = 0; GoToPosition(score, kRow, 0, 0, system, staff, 0, false); ++staff) {
        RECT frame;
        view.Document().Editor()->GetStaffRect(kRow, &frame);
        const StaffRecords r = StaffRecords::OfRow(score, kRow);
        int measure = 0;
        for (int off = 0; r && off >= 0; off = r.Next(off)) {
          measure += r.KindAt(off) == kKindBarl;
          if (r.KindAt(off) == kKindVrte) {
            const Rect16 box = ConstRecordHeadView(r.At(off)).Rect();
            chords.push_back({system, staff, measure, off,
                              QRect(QPoint(frame.left + box.left, frame.top + box.top),
                                    QPoint(frame.left + box.right, frame.top + box.bottom)),
                              {},
                              {}});
          } else if (r.KindAt(off) == kKindStem && !chords.empty()) {
            chords.back().voices.push_back(r.At(off)[19]);
          } else if (r.KindAt(off) == kKindNote && !chords.empty()) {
            chords.back().notes.insert(off);
          }
        }
      }
    return chords;
  }

  // The channels the mirror plays the chord's notes on.
  static std::set<int> Channels(CEMFView& view, const Chord& chord)
  {
    std::set<int> channels;
    CMidDoc* mirror = FindScoreMidDoc(view.Document().Header(), view.Document().Score());
    if (!mirror)
      return channels;
    CMidiSong& song = mirror->m_song;
    for (int t = song.FirstTrack(); t != CMidiSong::kNoTrack; t = song.NextTrack(t)) {
      const CMidiTrack* track = song.GetTrack(t);
      for (uint16_t i = track->Events().TailIndex(); i; i = track->Events().PrevIndex(i)) {
        const CMidiEvent* e = track->GetEvent(i);
        MirrorScorePlace place;
        if (e && e->IsNote() && e->IsNoteOn() && FindMirrorEventPlace(*e, place) && place.part == 0 &&
            place.page == 0 && place.system == chord.system && place.staff == chord.staff &&
            chord.notes.count(place.offset))
          channels.insert(e->GetChannel());
      }
    }
    return channels;
  }

  // Presses the Voice button and, with the pop-up open, runs inside on it.
  static void WithVoiceMenu(const std::function<void(QMenu&)>& inside)
  {
    bool opened = false;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu)
        return;
      opened = true;
      inside(*menu);
      if (menu->isVisible())
        menu->close();
    });
    Route(CEMFView::kVoiceMenuCommand);
    EXPECT_TRUE(opened) << "no pop-up";
  }

  // Clicks item `voice` (1..4) of the open pop-up.
  static void PickVoice(QMenu& menu, int voice)
  {
    ASSERT_EQ(menu.actions().size(), 4);
    auto* action = qobject_cast<QWidgetAction*>(menu.actions()[voice - 1]);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->data().toInt(), voice);
    QWidget* item = action->defaultWidget();
    QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
  }

  static QPoint WindowPoint(CEMFView& view, QPoint page)
  {
    const QRect cell = view.PageRect(0);
    const double scale = view.ZoomPercent() / 100.0;
    return cell.topLeft() + QPoint(int(page.x() * scale), int(page.y() * scale)) - view.ScrollOrigin();
  }
};

TEST_F(VoiceMenuTest, AVoicePickedWithoutSelectionIsTheVoiceAVoiceEntryClickGives)
{
  CEMFView* view = OpenGrandStaff("entry.vav");
  ASSERT_NE(view, nullptr);
  std::vector<Chord> chords = Chords(*view);
  ASSERT_GE(chords.size(), 2u);
  const Chord target = chords[1];
  ASSERT_EQ(target.voices.size(), 1u);
  ASSERT_EQ(target.voices[0] & 0x40, 0);
  const std::set<int> before = Channels(*view, target);
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(view->Document().Editor()->m_nCurrentVoice, 1);

  WithVoiceMenu([&](QMenu& menu) {
    EXPECT_TRUE(ToolPalette().ModeWord() & kVoiceLineMode) << "no selection: voice-entry mode first";
    const QImage picture = menu.grab().toImage();
    picture.save(QString::fromStdString((scratch / "voice_menu.png").string()));
    if (const char* keep = std::getenv("KV_KEEP_PICTURES"))
      picture.save(QString(keep) + "/voice_menu.png");
    PickVoice(menu, 3);  // voice 2 of this staff plays on voice 1's channel
  });
  EXPECT_EQ(view->Document().Editor()->m_nCurrentVoice, 3);
  EXPECT_EQ(Chords(*view)[1].voices, target.voices) << "no notes were selected: nothing changes yet";

  const QPoint shown = WindowPoint(*view, target.page.center()) + view->ScrollOrigin();
  view->ScrollToDocPoint(shown.x() - 100, shown.y() - 100);
  QApplication::processEvents();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, WindowPoint(*view, target.page.center()));
  QApplication::processEvents();
  chords = Chords(*view);
  // The stem keeps the voice the user chose, even with no voice 2 in the
  // measure, when the measure is solved again.
  EXPECT_EQ(chords[1].voices, std::vector<uint8_t>{0x42});
  // The clicked chord's notes play on the channel of their new voice.
  const std::set<int> after = Channels(*view, target);
  EXPECT_EQ(after.size(), 1u);
  EXPECT_NE(after, before);
}

// The voice button shows the music font's voice glyph and the number in
// the voice's colour: voice 1 when the bar is made, then the voice picked.
TEST_F(VoiceMenuTest, TheVoiceButtonShowsTheVoiceGlyphInTheVoicesColour)
{
  CEMFView* view = OpenGrandStaff("glyph.vav");
  ASSERT_NE(view, nullptr);
  auto* bar = qobject_cast<CFontToolBar*>(frame->ControlBar(CMainFrame::kVavBar));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->ShownVoice(), 1);
  QAction* action = kv::FindCommandAction(bar->actions(), CFontToolBar::kVoiceButton);
  ASSERT_NE(action, nullptr);
  auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);

  // Voice 2's colour is entry 17 of the table: red by default.
  Route(CEMFView::kFirstVoiceCommand + 1);
  EXPECT_EQ(bar->ShownVoice(), 2);
  const QImage icon = action->icon().pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
  icon.save(QString::fromStdString((scratch / "voice_button.png").string()));
  if (const char* keep = std::getenv("KV_KEEP_PICTURES"))
    icon.save(QString(keep) + "/voice_button.png");
  int red = 0, other = 0;
  for (int y = 0; y < icon.height(); ++y)
    for (int x = 0; x < icon.width(); ++x) {
      const QRgb p = icon.pixel(x, y);
      if (qAlpha(p) < 200)
        continue;
      (qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60 ? red : other)++;
    }
  EXPECT_GT(red, 20) << "glyph and number in the voice colour";
  EXPECT_LT(other, red / 4);
  // The bar's text style leaves the button's picture alone.
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
}

TEST_F(VoiceMenuTest, AVoicePickedForSelectedNotesIsOneUndoStep)
{
  CEMFView* view = OpenGrandStaff("selected.vav");
  ASSERT_NE(view, nullptr);
  const std::vector<Chord> original = Chords(*view);
  // A band around the chords of the upper staff's first measure.
  std::vector<size_t> measure;
  QRect pageBand;
  for (size_t i = 0; i < original.size(); ++i)
    if (original[i].system == 0 && original[i].staff == 0 && original[i].measure == original[0].measure) {
      measure.push_back(i);
      pageBand |= original[i].page;
    }
  ASSERT_GE(measure.size(), 2u);
  ASSERT_LT(measure.size(), original.size());
  pageBand.adjust(-2, -2, 2, 2);
  const double scale = view->ZoomPercent() / 100.0;
  QRect band(view->PageRect(0).topLeft() + QPoint(int(pageBand.left() * scale), int(pageBand.top() * scale)),
             QSize(int(pageBand.width() * scale) + 1, int(pageBand.height() * scale) + 1));
  view->SelectInRect(band, false);

  std::vector<std::set<int>> channelsBefore;
  for (size_t i : measure) channelsBefore.push_back(Channels(*view, original[i]));

  WithVoiceMenu([&](QMenu& menu) {
    EXPECT_FALSE(ToolPalette().ModeWord() & kVoiceLineMode) << "notes selected: the mode stays";
    PickVoice(menu, 3);
  });
  std::vector<Chord> chords = Chords(*view);
  ASSERT_EQ(chords.size(), original.size());
  for (size_t k = 0; k < measure.size(); ++k) {
    // The mirror plays the measure's notes in their new voice at once.
    const std::set<int> now = Channels(*view, chords[measure[k]]);
    EXPECT_EQ(now.size(), 1u) << "chord " << measure[k];
    EXPECT_NE(now, channelsBefore[k]) << "chord " << measure[k];
  }
  for (size_t i = 0; i < chords.size(); ++i) {
    if (std::count(measure.begin(), measure.end(), i)) {
      EXPECT_EQ(chords[i].voices, std::vector<uint8_t>(original[i].voices.size(), 0x42)) << "chord " << i;
    } else {
      EXPECT_EQ(chords[i].voices, original[i].voices) << "chord " << i << " was not selected";
    }
  }
  EXPECT_EQ(view->Document().Editor()->m_nCurrentVoice, 1) << "the entry voice stays";
  EXPECT_EQ(view->Document().Editor()->m_nSelCount, 0) << "the selection is cleared";

  Route(kUndoCommand);
  chords = Chords(*view);
  for (size_t i = 0; i < chords.size(); ++i) EXPECT_EQ(chords[i].voices, original[i].voices) << "chord " << i;
}

TEST_F(VoiceMenuTest, WholeSelectedSystemsGiveEveryStemTheVoice)
{
  CEMFView* view = OpenGrandStaff("systems.vav");
  ASSERT_NE(view, nullptr);
  const std::vector<Chord> original = Chords(*view);
  // A band over both systems of the page marks them whole.
  QRect band = view->PageRect(0).adjusted(10, 10, -10, -10);
  view->SelectInRect(band, false);
  ASSERT_FALSE(band.isEmpty());
  Route(CEMFView::kFirstVoiceCommand + 3);  // Voice 4
  for (const Chord& chord : Chords(*view))
    for (uint8_t v : chord.voices) EXPECT_EQ(v, 0x43) << "system " << chord.system << " staff " << chord.staff;

  // Nothing selected now: the command sets the entry voice only.
  Route(CEMFView::kFirstVoiceCommand + 1);
  EXPECT_EQ(view->Document().Editor()->m_nCurrentVoice, 2);
  Route(kUndoCommand);
  const std::vector<Chord> undone = Chords(*view);
  for (size_t i = 0; i < undone.size(); ++i) EXPECT_EQ(undone[i].voices, original[i].voices) << "chord " << i;
}

}  // namespace
