// The MIDI side of scores as the program installs it at start-up
// (ProgramServices): what a score holds reaches its mirror and the ports it
// plays on. Scores are built, saved and opened in score windows; the mirror
// plays through the timing library on a manual clock into recording ports.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <map>
#include <set>

#include "app/program_services.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/score_view_posting.h"
#include "app/startup_platform.h"
#include "app/tool_palette.h"
#include "midi/channel_events.h"
#include "midi/device_masks.h"
#include "midi/meta_events.h"
#include "midi/midi_doc.h"
#include "midi/midi_in_monitor.h"
#include "midi/name_sets.h"
#include "midi_ui/drum_set_dlg.h"
#include "midi_ui/instrument_settings_dlg.h"
#include "platform/core/block_table.h"
#include "platform/midi/midi_port.h"
#include "platform/qt/app_base.h"
#include "platform/qt/command_routing.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/instruments.h"
#include "score/multi_part_kinds.h"
#include "score/part_view.h"
#include "score/row_walk.h"
#include "score/score_session_core.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"
#include "score/symbol_edits.h"
#include "score_midi/score_midi_link.h"
#include "score_midi/score_to_midi.h"
#include "support/demo_scores.h"
#include "tests/app/choose_tool.h"
#include "tests/app/manual_playback.h"
#include "tests/app/score_window_fixture.h"

namespace {

using namespace kv::midi;

class ProgramMidiTest : public apptest::ScoreWindowFixture {
 protected:
  ProgramMidiTest()
  {
    playback.devices.AddOutput("Port A", portA);
    playback.devices.AddOutput("Port B", portB);
  }
  ~ProgramMidiTest() override
  {
    // The score windows close while the program's services are installed.
    scoreApp.reset();
    ResetScoreMidiLinks();
    LoadDeviceMaskBytes();
  }

  // Row 0 of a built score on the staff of the first system of page 0.
  static void OpenStaff(ScoreBuffer* score, int staff)
  {
    ASSERT_EQ(SeekPart(score, 0, 0), kLevelPart);
    ASSERT_EQ(SeekPage(score, 0, 0), kLevelPage);
    ASSERT_EQ(SeekSystem(score, 0, 0), kLevelSystem);
    ASSERT_EQ(SeekStaff(score, 0, staff), kLevelStaff);
  }

  // The first staff of a built score: its page rectangle and the
  // staff-relative x of its barlines, with row 0 open on it.
  struct StaffPlace {
    Rect16 rect;
    std::vector<int> bars;
  };
  static StaffPlace FirstStaff(ScoreBuffer* score)
  {
    StaffPlace place;
    OpenStaff(score, 0);
    place.rect = ConstStaffHeadView(CursorBlock(score, 0, kLevelStaff)).Rect();
    const StaffRecords records = StaffRecords::OfRow(score, 0);
    for (int off = 0; off >= 0; off = records.Next(off))
      if (records.KindAt(off) == kKindBarl)
        place.bars.push_back(GetObjectX(records.At(off)));
    return place;
  }

  CMidDoc* Mirror() const
  {
    return view ? FindScoreMidDoc(view->Document().Header(), view->Document().Score()) : nullptr;
  }


  static std::set<int> NoteOnKeys(const RecordingPort& port)
  {
    std::set<int> keys;
    for (uint32_t message : port.Messages())
      if ((message & 0xF0) == 0x90 && (message >> 16 & 0x7F) != 0)
        keys.insert(int(message >> 8 & 0x7F));
    return keys;
  }

  // The program as it starts: its engine services installed.
  ProgramServices services;
  RecordingPort portA;
  RecordingPort portB;
  apptest::ManualPlayback playback;
  ScoreViewPosting posting;
  CEMFView* view = nullptr;
};

TEST_F(ProgramMidiTest, ATempoWordSetsTheMirrorsTempoFromWhereItStands)
{
  kvtest::ScoreBuilder source = kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff);
  ScoreBuffer* score = source.Score();
  const StaffPlace staff = FirstStaff(score);
  ASSERT_GE(staff.bars.size(), 3u);
  // "Adagio" (code 2: 60 beats a minute) just after the third barline.
  ASSERT_GT(InsertTempoMarkAtX(score, POINT16{int16_t(staff.rect.left + staff.bars[1] + 8), int16_t(staff.rect.top - 30)}, 2), 0);
  view = OpenScore(std::move(source), "adagio.vav");
  ASSERT_NE(view, nullptr);
  CMidDoc* mirror = Mirror();
  ASSERT_NE(mirror, nullptr);

  // The tempo event the word made, in the first track.
  const CMidiTrack* conductor = mirror->m_song.GetTrack(0);
  ASSERT_NE(conductor, nullptr);
  std::map<int32_t, uint32_t> tempos;
  for (uint16_t i = conductor->Events().TailIndex(); i; i = conductor->Events().PrevIndex(i)) {
    const CMidiEvent* e = conductor->GetEvent(i);
    if (e && e->IsMetaType(kMetaTempo) && e->GetDataLength() >= 3 && e->GetAbsLinkId() != -1)
      tempos[e->EventTime()] = uint32_t(e->GetData()[0]) << 16 | uint32_t(e->GetData()[1]) << 8 | e->GetData()[2];
  }
  ASSERT_EQ(tempos.count(0), 1u);
  EXPECT_EQ(tempos[0], 500000u);  // the score's own tempo, 120
  auto adagio = std::find_if(tempos.begin(), tempos.end(), [](const auto& t) { return t.second == 1000000u; });
  ASSERT_NE(adagio, tempos.end());
  const int32_t at = adagio->first;
  EXPECT_GT(at, 0);
  // Playing from anywhere finds the tempo in force there.
  EXPECT_EQ(mirror->m_song.GetTempoAt(at - 1), 500000u);
  EXPECT_EQ(mirror->m_song.GetTempoAt(at), 1000000u);
  EXPECT_EQ(mirror->m_song.GetTempoAt(at + 500), 1000000u);
}

TEST_F(ProgramMidiTest, StavesOnTheSecondChosenPortPlayThere)
{
  // Output ports 1 and 2 chosen (port 0 is the mapper): the upper staff's
  // voices are meant for the first chosen port, the lower staff's for the
  // second, both on channel 1.
  store.WriteInt("Midi Devs", "OutDevs", 0b110);
  LoadDeviceMaskBytes();
  kvtest::ScoreBuilder source = kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff);
  ScoreBuffer* score = source.Score();
  OpenStaff(score, 0);
  // The part's table holds both staves' voice settings.
  StaffList master(PartView(CursorBlock(score, 0, kLevelPart)).StaffTable() + PartStaffTableLayout::kStaffList);
  master.SetCount(2);
  for (int staff = 0; staff < 2; ++staff)
    for (int voice = 0; voice < 4; ++voice)
      ASSERT_EQ(SetVoiceChannel(score, 0, staff, voice, staff, 0, true), 1) << staff << " " << voice;
  view = OpenScore(std::move(source), "two-ports.vav");
  ASSERT_NE(view, nullptr);
  CMidDoc* mirror = Mirror();
  ASSERT_NE(mirror, nullptr);

  view->setFocus();
  Command(CEMFView::kPlayPauseCommand)->trigger();
  ASSERT_TRUE(mirror->Transport().IsActivelyPlaying());
  playback.RunTo(3000);
  const std::set<int> upper = NoteOnKeys(portA);
  const std::set<int> lower = NoteOnKeys(portB);
  EXPECT_FALSE(upper.empty());
  ASSERT_FALSE(lower.empty());
  // The staves lie apart (treble and bass): no key sounds on both ports.
  for (int key : lower) EXPECT_EQ(upper.count(key), 0u) << key;
  Command(CEMFView::kStopCommand)->trigger();
}

// Notes played on a MIDI keyboard sound on the channel of the staff the
// mouse hovers over: the edit cursor follows the mouse and the direct
// channel follows the edit cursor's staff; a staff whose voice has no
// channel of its own takes the score's default.
TEST_F(ProgramMidiTest, KeyboardNotesSoundOnTheChannelOfTheHoveredStaff)
{
  store.WriteInt("Midi Devs", "OutDevs", 0b010);  // port A only
  LoadDeviceMaskBytes();
  kvtest::ScoreBuilder source = kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff);
  ScoreBuffer* score = source.Score();
  OpenStaff(score, 0);
  StaffList master(PartView(CursorBlock(score, 0, kLevelPart)).StaffTable() + PartStaffTableLayout::kStaffList);
  master.SetCount(2);
  for (int voice = 0; voice < 4; ++voice) {
    ASSERT_EQ(SetVoiceChannel(score, 0, 0, voice, 0, 2, true), 1);
    ASSERT_EQ(SetVoiceChannel(score, 0, 1, voice, 0, 5, true), 1);
  }
  std::vector<Rect16> staves;
  for (int staff = 0; staff < 2; ++staff) {
    OpenStaff(score, staff);
    staves.push_back(ConstStaffHeadView(CursorBlock(score, 0, kLevelStaff)).Rect());
  }
  view = OpenScore(std::move(source), "keyboard.vav");
  ASSERT_NE(view, nullptr);
  ASSERT_NE(Mirror(), nullptr);

  const auto hover = [&](int staff) {
    const Rect16& r = staves[size_t(staff)];
    const QPoint at = ShowPagePoint(*view, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    QMouseEvent move(QEvent::MouseMove, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
  };
  const auto playedChannel = [&] {
    portA.Clear();
    SendShortMidiMessage(0x00403C90);  // middle C from the keyboard, channel 1
    const std::vector<uint32_t> sent = portA.Messages();
    return sent.empty() ? -1 : int(sent.back() & 0x0F);
  };
  hover(1);
  EXPECT_EQ(MidiInState().directChannel, 5);
  EXPECT_EQ(playedChannel(), 5);
  hover(0);
  EXPECT_EQ(playedChannel(), 2);
  {
    // The bass staff's first voice loses its channel: the score's default.
    ScopedCurrentScore current(view->Document().Header());
    ScoreBuffer* shown = view->Document().Score();
    OpenStaff(shown, 1);
    MidiVoiceSettingView(GetMidiVoiceSetting(shown, 0, 1, 0)).SetByte(MidiVoiceSettingView::kChannel, 255);
    ScoreView(shown).Bytes()[ScoreView::kMidiNextChannel] = 7;
    OpenStaff(shown, 0);
  }
  hover(1);
  EXPECT_EQ(playedChannel(), 7);
  MidiInState().directChannel = -1;
}

TEST_F(ProgramMidiTest, APedalLinePressedAgainAtASplitPointHoldsOnAfterIt)
{
  kvtest::ScoreBuilder source = kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff);
  ScoreBuffer* score = source.Score();
  const StaffPlace staff = FirstStaff(score);
  ASSERT_GE(staff.bars.size(), 3u);
  {
    // A pedal line below the staff from the first measure into the third,
    // changed at the second barline.
    ScoreSessionCore session(source.Header(), score);
    ScopedCurrentScore current(source.Header());
    constexpr int kSplitStyle = 16;
    const int top = staff.rect.bottom + 20;
    const int left = staff.rect.left;
    CPeddGroup pedal(&session, 0);
    ASSERT_GT(pedal.Create(RECT{left + 40, top, left + staff.bars[1] + 60, top + 30}, kSplitStyle), 0);
    ASSERT_GT(pedal.SplitAt(POINT16{int16_t(left + staff.bars[0] + 10), int16_t(top + 15)}), 0);
  }
  view = OpenScore(std::move(source), "pedal.vav");
  ASSERT_NE(view, nullptr);
  CMidDoc* mirror = Mirror();
  ASSERT_NE(mirror, nullptr);

  // The sustain changes of the staff's first channel, in time order.
  std::multimap<int32_t, int> sustain;
  int entry = -1;
  for (int t = mirror->m_song.FirstTrack(); t != CMidiSong::kNoTrack; t = mirror->m_song.NextTrack(t)) {
    const CMidiTrack* track = mirror->m_song.GetTrack(t);
    for (uint16_t i = track->Events().TailIndex(); i; i = track->Events().PrevIndex(i)) {
      const auto* e = dynamic_cast<const CMidiChannelEvent*>(track->GetEvent(i));
      if (!e || (e->m_byStatus & 0xF0) != 0xB0 || e->m_byData1 != 64)
        continue;
      if (entry < 0)
        entry = e->m_byEntry;
      if (e->m_byEntry == entry)
        sustain.emplace(e->EventTime(), e->m_byData2);
    }
  }
  std::vector<int> values;
  for (const auto& [time, value] : sustain) values.push_back(value);
  EXPECT_EQ(values, (std::vector<int>{127, 0, 0, 127, 0}));
}

TEST_F(ProgramMidiTest, TheMirrorOptionGivenAtStartUpReachesNewMirrors)
{
  // Start-up hands the option to the program's platform layer; mirrors made
  // afterwards take it (1: overlapping notes are kept as they are).
  DesktopPlatform desktop;
  const std::array<bool, 4> conversion{GetMidiConvOption1() != 0, GetMidiConvOption2() != 0,
                                       GetMidiConvOption3() != 0, GetMidiConvOption4() != 0};
  desktop.SetMidiOptions(conversion, true);
  view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "option.vav");
  ASSERT_NE(view, nullptr);
  ASSERT_NE(Mirror(), nullptr);
  EXPECT_EQ(Mirror()->m_nMirrorOptions, 1);
  desktop.SetMidiOptions(conversion, false);
}

TEST_F(ProgramMidiTest, ANoteToolSoundsTheNoteItPlacesWhileSoundToneIsOn)
{
  ToolPalette() = CToolPalette();
  view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "tone.vav");
  ASSERT_NE(view, nullptr);
  auto route = [](int command) {
    kv::AppBase::Instance()->Router().Route(command);
    QApplication::processEvents();
  };
  route(32834);  // Insert
  apptest::ChooseTool(16403);  // Note 1/4
  constexpr int kSoundTone = 32790;
  ASSERT_TRUE(Command(kSoundTone)->isChecked());  // on by default

  // The empty third measure of the lower staff: its middle line.
  constexpr int kEmptyX = 1940, kMiddleLineY = 730;
  auto placeAndListen = [&](int x) {
    const size_t before = portA.Messages().size();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ShowPagePoint(*view, x, kMiddleLineY));
    QApplication::processEvents();
    playback.RunTo(playback.now + 1500);
    const std::vector<uint32_t> all = portA.Messages();
    std::vector<int> ons;
    for (size_t i = before; i < all.size(); ++i)
      if ((all[i] & 0xF0) == 0x90 && (all[i] >> 16 & 0x7F) != 0)
        ons.push_back(int(all[i] >> 8 & 0x7F));
    return ons;
  };
  const std::vector<int> heard = placeAndListen(kEmptyX);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_TRUE(NoteOnKeys(portA).count(heard[0]));
  ASSERT_NE(Mirror(), nullptr);
  EXPECT_FALSE(Mirror()->Transport().IsPlaying());  // the audition has ended

  Command(kSoundTone)->trigger();
  EXPECT_FALSE(Command(kSoundTone)->isChecked());
  EXPECT_TRUE(placeAndListen(kEmptyX + 60).empty());
  Command(kSoundTone)->trigger();
  ToolPalette() = CToolPalette();
}

// A "dyns" of code 11 fixes the velocity of the notes after it in its
// measure at 110; the measures around it play their notes' own velocity,
// and every head keeps the velocity it was sent with.
TEST_F(ProgramMidiTest, NotesAfterAFixedVelocityMarkSoundAt110InItsMeasure)
{
  kvtest::ScoreBuilder source = kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff);
  ScoreBuffer* score = source.Score();
  const StaffPlace staff = FirstStaff(score);
  ASSERT_GE(staff.bars.size(), 3u);
  ASSERT_GT(
      InsertDynamicsAtX(
          score, POINT16{int16_t(staff.rect.left + staff.bars[0] + 8), int16_t(staff.rect.bottom + 30)}, 11),
      0);
  // Every head asks for velocity 60 and has been sent none yet.
  {
    OpenStaff(score, 0);
    const StaffRecords records = StaffRecords::OfRow(score, 0);
    for (int off = 0; off >= 0; off = records.Next(off))
      if (uint8_t* note = records.AtKind(off, kKindNote, chord::kNoteLength)) {
        note[chord::kNoteStoredVelocity] = 60;
        note[chord::kNoteVelocity] = 0;
      }
  }
  view = OpenScore(std::move(source), "fixed-velocity.vav");
  ASSERT_NE(view, nullptr);
  CMidDoc* mirror = Mirror();
  ASSERT_NE(mirror, nullptr);
  // The heads of the mark's measure and of the others.
  auto heads = [&](bool inMarkedMeasure) {
    OpenStaff(view->Document().Score(), 0);
    const StaffRecords records = StaffRecords::OfRow(view->Document().Score(), 0);
    std::vector<uint8_t*> found;
    int barlines = 0;
    for (int off = 0; off >= 0; off = records.Next(off)) {
      barlines += records.KindAt(off) == kKindBarl;
      if (uint8_t* note = records.AtKind(off, kKindNote, chord::kNoteLength);
          note && (barlines == 1) == inMarkedMeasure)
        found.push_back(note);
    }
    return found;
  };
  const size_t marked = heads(true).size(), others = heads(false).size();
  ASSERT_GT(marked, 0u);
  ASSERT_GT(others, 0u);

  view->setFocus();
  Command(CEMFView::kPlayPauseCommand)->trigger();
  ASSERT_TRUE(mirror->Transport().IsActivelyPlaying());
  playback.RunTo(20000);
  std::multiset<int> heard;
  for (uint32_t message : portA.Messages())
    if ((message & 0xF0) == 0x90 && (message >> 16 & 0x7F) != 0)
      heard.insert(int(message >> 16 & 0x7F));
  EXPECT_EQ(heard.count(110), marked);
  EXPECT_EQ(heard.count(60), others);
  EXPECT_EQ(heard.size(), marked + others);
  Command(CEMFView::kStopCommand)->trigger();

  // The heads hold what they were sent.
  for (const uint8_t* note : heads(true)) EXPECT_EQ(note[chord::kNoteVelocity], 110);
  for (const uint8_t* note : heads(false)) EXPECT_EQ(note[chord::kNoteVelocity], 60);
}

// Start-up loads the name file the settings name. One that cannot be read
// leaves the built-in names, and stays the file that Save and Load start
// on, so the user can make it again.
TEST_F(ProgramMidiTest, ANameFileThatCannotBeReadAtStartUpIsWhereSaveStarts)
{
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString gone = folder.filePath(QStringLiteral("gone.CIF"));
  SetLastNameFile({});
  SetCustomInstrumentName(0, "Left from before");
  DesktopPlatform desktop;
  desktop.LoadInstrumentNames(gone.toStdString());
  EXPECT_EQ(QString::fromStdString(GetLastNameFile().string()), gone);
  EXPECT_EQ(GetInstrumentName(0, kCustomInstrumentSet), GetInstrumentName(0, 0));

  CInstrumentSettingsDlg dialog;
  dialog.m_nPortCount = 1;
  dialog.Open();
  dialog.show();
  QStringList offered;
  QTimer::singleShot(0, [&] {
    auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(files, nullptr);
    offered = files->selectedFiles();
    files->reject();
  });
  QPushButton* save = nullptr;
  for (QPushButton* b : dialog.findChildren<QPushButton*>())
    if (b->text() == "&Save")
      save = b;
  ASSERT_NE(save, nullptr);
  save->click();
  EXPECT_EQ(offered, QStringList{gone});
  SetLastNameFile({});
}

// Shift and a click on a sound's name in the Drum Set dialog sound it on
// the percussion channel of the first chosen output port.
TEST_F(ProgramMidiTest, ADrumSoundedInTheDrumSetDialogPlaysOnTheChosenPort)
{
  store.WriteInt("Midi Devs", "OutDevs", 0b100);  // port B only
  LoadDeviceMaskBytes();
  view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "drums.vav");
  ASSERT_NE(view, nullptr);
  constexpr int kSnare = 38;
  bool driven = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<CDrumSetDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    const DrumMapItem* label = dialog->map()->LabelOf(kSnare);
    ASSERT_NE(label, nullptr);
    QTest::mousePress(dialog->map(), Qt::LeftButton, Qt::ShiftModifier, label->rect.center());
    QTest::mouseRelease(dialog->map(), Qt::LeftButton, Qt::ShiftModifier, label->rect.center());
    driven = true;
    dialog->reject();
  });
  Command(CEMFView::kDrumSetCommand)->trigger();
  ASSERT_TRUE(driven);
  const auto snare = [](const RecordingPort& port) {
    int count = 0;
    for (uint32_t message : port.Messages())
      count += (message & 0xFF) == 0x99 && int(message >> 8 & 0x7F) == kSnare && (message >> 16 & 0x7F) == 85;
    return count;
  };
  EXPECT_EQ(snare(portB), 1);
  EXPECT_EQ(snare(portA), 0);
}

}  // namespace

// The four-staff page has one staff in its part's own staff list and four in
// its system's: every staff still plays on the channels its voices are
// given, each staff on its own.
TEST_F(ProgramMidiTest, EveryStaffOfAFourStaffSystemPlaysOnItsVoicesChannels)
{
  store.WriteInt("Midi Devs", "OutDevs", 0b010);  // port A only
  LoadDeviceMaskBytes();
  view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::FourStaves), "four.vav");
  ASSERT_NE(view, nullptr);
  CMidDoc* mirror = Mirror();
  ASSERT_NE(mirror, nullptr);

  // The channels the score gives each staff's voices.
  std::vector<std::set<int>> given(4);
  {
    ScopedCurrentScore current(view->Document().Header());
    ScoreBuffer* shown = view->Document().Score();
    OpenStaff(shown, 0);
    for (int staff = 0; staff < 4; ++staff)
      for (int voice = 0; voice < 4; ++voice) {
        VoicePlaybackSettings settings;
        ASSERT_EQ(GetVoicePlaybackSettings(shown, 0, staff, voice, &settings), 1);
        ASSERT_LT(settings.channel, 16) << staff << " " << voice;
        given[size_t(staff)].insert(settings.channel);
      }
  }
  // Each staff's track sends its notes on its voices' channels of port A.
  std::set<int> sounding;
  for (int staff = 0; staff < 4; ++staff) {
    SCOPED_TRACE(staff);
    const CMidiTrack* track = mirror->m_song.GetTrack(staff + 1);
    ASSERT_NE(track, nullptr);
    EXPECT_GT(track->GetVoiceKeyCount(), 0);
    int notes = 0;
    for (uint16_t i = track->Events().TailIndex(); i; i = track->Events().PrevIndex(i)) {
      const auto* e = dynamic_cast<const CMidiChannelEvent*>(track->GetEvent(i));
      if (!e || (e->m_byStatus & 0xF0) != 0x90)
        continue;
      ++notes;
      const uint16_t key = track->GetChannelKey(e->m_byEntry);
      EXPECT_EQ(key >> 4, 1);
      EXPECT_EQ(given[size_t(staff)].count(key & 0x0F), 1u) << key;
      for (int other = 0; other < 4; ++other)
        if (other != staff)
          EXPECT_EQ(given[size_t(other)].count(key & 0x0F), 0u) << key;
      sounding.insert(key & 0x0F);
    }
    EXPECT_GT(notes, 0);
  }

  view->setFocus();
  Command(CEMFView::kPlayPauseCommand)->trigger();
  ASSERT_TRUE(mirror->Transport().IsActivelyPlaying());
  playback.RunTo(4000);
  Command(CEMFView::kStopCommand)->trigger();
  std::set<int> played;
  for (uint32_t message : portA.Messages())
    if ((message & 0xF0) == 0x90 && (message >> 16 & 0x7F) != 0)
      played.insert(int(message & 0x0F));
  EXPECT_EQ(played, sounding);
  EXPECT_GE(played.size(), 4u);
}
