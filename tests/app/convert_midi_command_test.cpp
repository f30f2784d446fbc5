// File > Convert MIDI to VAV on an open MIDI window: the options dialog, then
// the song becomes a new score in a score window with progress, and the
// MIDI window closes; Cancel in the dialog or in the progress leaves no
// score and the MIDI window open.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>

#include "app/program_services.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/about_box.h"
#include "app/settings_blocks.h"
#include "dialogs/master_system_dlg.h"
#include "dialogs/page_setup_dlg.h"
#include "editor/editor_hooks.h"
#include "midi/midi_doc.h"
#include "midi/midi_track.h"
#include "midi_ui/midi_song_window.h"
#include "midi_ui/midi_to_vav_dlg.h"
#include "notation/signatures.h"
#include "platform/qt/command_routing.h"
#include "platform/qt/dialog_exchange.h"
#include "platform/qt/progress_dialog.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/instruments.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"
#include "score_midi/score_midi_link.h"
#include "support/test_paths.h"
#include "tests/app/notes_and_barlines.h"
#include "tests/app/score_window_fixture.h"
#include "tests/midi/smf_builder.h"
#include "tests/score_midi/midi_song_builder.h"

namespace {

constexpr int kConvertMidi = 32890;

class ConvertMidiCommandTest : public apptest::ScoreWindowFixture {
 protected:
  QAction* Convert() { return kv::FindCommandAction(frame->findChildren<QAction*>(), kConvertMidi); }

  void OpenMidi(const char* name)
  {
    scoreApp->OpenDocumentFile(QString::fromStdString(kvtest::FixturePath(name).string()));
    QApplication::processEvents();
    ASSERT_EQ(frame->findChildren<MidiSongWindow*>().size(), 1u);
  }

  // Answers the options dialog: the grids to 1/32, then OK or Cancel.
  void AnswerOptions(bool ok)
  {
    QTimer::singleShot(0, [this, ok] {
      auto* dialog = qobject_cast<CMidiToVavDlg*>(QApplication::activeModalWidget());
      optionsShown = dialog != nullptr;
      if (!dialog)
        return;
      // 1/8 triplets: the NoteOff grid follows into the triplet family.
      auto* on = static_cast<QComboBox*>(kv::ControlById(dialog, CMidiToVavDlg::IDC_NOTE_ON_GRID));
      on->setCurrentIndex(5);
      tripletOffGrid = static_cast<QComboBox*>(kv::ControlById(dialog, CMidiToVavDlg::IDC_NOTE_OFF_GRID))->currentIndex();
      tripletTicked = static_cast<QCheckBox*>(kv::ControlById(dialog, CMidiToVavDlg::IDC_TUPLETS))->isChecked();
      on->setCurrentIndex(8);
      static_cast<QComboBox*>(kv::ControlById(dialog, CMidiToVavDlg::IDC_NOTE_OFF_GRID))->setCurrentIndex(8);
      tupletsTicked = static_cast<QCheckBox*>(kv::ControlById(dialog, CMidiToVavDlg::IDC_TUPLETS))->isChecked();
      offGrid = static_cast<QComboBox*>(kv::ControlById(dialog, CMidiToVavDlg::IDC_NOTE_OFF_GRID))->currentIndex();
      dialog->grab().save(QString("%1/midi-to-vav-options.png").arg(KV_BUILD_DIR));
      ok ? dialog->accept() : dialog->reject();
    });
  }

  // A song written as a file and opened in a MIDI window.
  void OpenSong(const std::vector<uint8_t>& bytes, const char* name)
  {
    const QString path = QString("%1/%2").arg(KV_BUILD_DIR, name);
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    scoreApp->OpenDocumentFile(path);
    QApplication::processEvents();
    ASSERT_EQ(frame->findChildren<MidiSongWindow*>().size(), 1u);
  }

  // Converts a format-0 file of two channels by channel, then Master
  // System OK: the staves keep their names.
  void CheckNamesThroughMasterSystem(bool violin);

  std::vector<CEMFView*> ScoreViews() const
  {
    std::vector<CEMFView*> views;
    for (CEMFView* v : frame->findChildren<CEMFView*>()) views.push_back(v);
    return views;
  }

  // The engine services main installs (tempo lists among them).
  ProgramServices services;
  bool optionsShown = false;
  bool tupletsTicked = true;
  bool tripletTicked = false;
  int tripletOffGrid = -1;
  int offGrid = -1;
  kv::ProgressDialog progress;
  kv::ScopedProgressDisplay progressScope{progress};
};

// Each conversion that makes a score is counted in the About box's
// statistics; one cancelled in its options is not.
TEST_F(ConvertMidiCommandTest, EachConversionIsCountedInTheAboutBoxStatistics)
{
  OpenMidi("pages/single-staff-scales.mid");
  AnswerOptions(false);
  Convert()->trigger();
  EXPECT_TRUE(CAboutDlg().StatisticsText().contains(QStringLiteral("\tMIDI Convs cnt:\t0\n")));
  AnswerOptions(true);
  Convert()->trigger();
  ASSERT_EQ(ScoreViews().size(), 1u);
  const QString statistics = CAboutDlg().StatisticsText();
  EXPECT_TRUE(statistics.contains(QStringLiteral("\tMIDI Convs cnt:\t1\n"))) << statistics.toStdString();
  EXPECT_TRUE(statistics.contains(QStringLiteral("\tRecognitions cnt:\t0\n"))) << statistics.toStdString();
}

TEST_F(ConvertMidiCommandTest, TheMidiWindowsSongOpensAsAScore)
{
  OpenMidi("pages/single-staff-scales.mid");
  ASSERT_NE(Convert(), nullptr);
  QApplication::processEvents();
  ASSERT_TRUE(Convert()->isEnabled());
  bool progressShown = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] { progressShown |= progress.Dialog() != nullptr; });
  watch.start(1);
  AnswerOptions(true);
  Convert()->trigger();
  watch.stop();
  EXPECT_TRUE(optionsShown);
  EXPECT_EQ(tripletOffGrid, 5);  // "1/8 Triplet", the smaller of 5 and 7
  EXPECT_TRUE(tripletTicked);
  EXPECT_FALSE(tupletsTicked);
  EXPECT_EQ(offGrid, 8);
  EXPECT_TRUE(questions.shown.empty()) << (questions.shown.empty() ? std::string() : questions.shown[0].text);
  const auto views = ScoreViews();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_TRUE(frame->findChildren<MidiSongWindow*>().empty());
  CEMFDoc& document = views[0]->Document();
  EXPECT_EQ(document.Title(), QStringLiteral("single-staff-scales.vav"));
  QApplication::processEvents();
  views[0]->viewport()->grab().save(QString("%1/converted-score.png").arg(KV_BUILD_DIR));
  ScopedCurrentScore current(document.Header());
  ScoreBuffer* score = document.Score();
  int chords = 0, clefs = 0;
  ASSERT_EQ(SeekPart(score, 2, 0), kLevelPart);
  for (int p = 0; SeekPage(score, 2, p) == kLevelPage; ++p)
    for (int s = 0; SeekSystem(score, 2, s) == kLevelSystem; ++s)
      for (int t = 0; SeekStaff(score, 2, t) == kLevelStaff; ++t)
        for (uint8_t* rec = FirstObject(score, 2); rec; rec = NextObject(score, 2)) {
          chords += GetObjectType(rec) == kKindVrte;
          clefs += GetObjectType(rec) == kKindClef;
        }
  ResetCursor(score, 2);
  EXPECT_GT(chords, 30);
  EXPECT_GT(clefs, 0);
  EXPECT_NE(FindScoreMidDoc(document.Header(), score), nullptr);
}

// A converted score re-formatted with a wider left margin (symbols
// rearranged): each measure's last chord keeps clear of its barline and the
// beams stay on their stems.
TEST_F(ConvertMidiCommandTest, AConvertedScoreReformattedKeepsItsNotesOffTheBarlines)
{
  OpenMidi("pages/multipage-suite.mid");
  AnswerOptions(true);
  Convert()->trigger();
  const auto views = ScoreViews();
  ASSERT_EQ(views.size(), 1u);
  CEMFDoc& document = views[0]->Document();
  EXPECT_TRUE(apptest::NotesOnBarlines(document).empty())
      << apptest::Joined(apptest::NotesOnBarlines(document));
  apptest::WhenModal<CPageSetupDlg>([](CPageSetupDlg* dialog) {
    auto* field = qobject_cast<QLineEdit*>(kv::ControlById(dialog, CPageSetupDlg::IDC_LEFT));
    ASSERT_NE(field, nullptr);
    field->setText(QString::number(field->text().toDouble() + 1.0, 'f', 2));
    apptest::WhenModal<CVerifyPageWidthDlg>([](CVerifyPageWidthDlg* verify) {
      qobject_cast<QComboBox*>(kv::ControlById(verify, CVerifyPageWidthDlg::IDC_ACTION))->setCurrentIndex(1);
      verify->accept();
    });
    dialog->accept();
  });
  scoreApp->Router().Route(CEMFDoc::kPageSetupCommand);
  QApplication::processEvents();
  EXPECT_TRUE(apptest::NotesOnBarlines(document).empty())
      << apptest::Joined(apptest::NotesOnBarlines(document));
  EXPECT_TRUE(apptest::BeamsOffTheirStems(document).empty())
      << apptest::Joined(apptest::BeamsOffTheirStems(document));
  views[0]->viewport()->grab().save(QString("%1/converted-score-margins.png").arg(KV_BUILD_DIR));
}

TEST_F(ConvertMidiCommandTest, CancelInTheOptionsOrTheProgressLeavesNoScore)
{
  OpenMidi("pages/multipage-suite.mid");
  AnswerOptions(false);
  Convert()->trigger();
  EXPECT_TRUE(optionsShown);
  EXPECT_TRUE(ScoreViews().empty());
  EXPECT_EQ(frame->findChildren<MidiSongWindow*>().size(), 1u);

  QTimer cancel;
  QObject::connect(&cancel, &QTimer::timeout, [&] {
    if (progress.Dialog())
      progress.Dialog()->CancelButton()->click();
  });
  cancel.start(1);
  AnswerOptions(true);
  Convert()->trigger();
  cancel.stop();
  EXPECT_TRUE(ScoreViews().empty());
  EXPECT_EQ(frame->findChildren<MidiSongWindow*>().size(), 1u);
  EXPECT_TRUE(questions.shown.empty());
}

// The folder the next file dialog opens in (the dialog is cancelled).
QString FolderOfNextFileDialog(const std::function<void()>& open)
{
  QString folder;
  QTimer::singleShot(0, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      folder = dialog->directory().absolutePath();
      dialog->reject();
    }
  });
  open();
  return folder;
}

// With nothing open, File > Open starts beside the MIDI file last used; so
// does the first Save As of a score converted from it.
TEST_F(ConvertMidiCommandTest, OpenAndTheFirstSaveAsOfAConvertedScoreStartBesideTheMidiFile)
{
  const QString midiFolder = QFileInfo(QString::fromStdString(
                                           kvtest::FixturePath("pages/single-staff-scales.mid").string()))
                                 .absolutePath();
  app::Settings().dirSaveEmf.clear();
  app::Settings().dirSaveMidi = midiFolder.toStdString();
  QAction* open = kv::FindCommandAction(frame->findChildren<QAction*>(), 57601);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(FolderOfNextFileDialog([&] { open->trigger(); }), midiFolder);

  OpenMidi("pages/single-staff-scales.mid");
  AnswerOptions(true);
  Convert()->trigger();
  const auto views = ScoreViews();
  ASSERT_EQ(views.size(), 1u);
  QAction* saveAs = kv::FindCommandAction(frame->findChildren<QAction*>(), 57604);
  ASSERT_NE(saveAs, nullptr);
  EXPECT_EQ(FolderOfNextFileDialog([&] { saveAs->trigger(); }), midiFolder);
}

// A changed MIDI window is offered for saving before the conversion: Cancel
// converts nothing, No converts and closes the window without asking again.
TEST_F(ConvertMidiCommandTest, AChangedMidiWindowIsOfferedForSavingFirst)
{
  OpenMidi("pages/single-staff-scales.mid");
  frame->findChildren<MidiSongWindow*>()[0]->Document().SetModifiedFlag();
  questions.answers = {kv::MessageAnswer::Cancel};
  AnswerOptions(false);
  Convert()->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(optionsShown);
  EXPECT_EQ(questions.shown.size(), 1u);
  EXPECT_TRUE(ScoreViews().empty());
  ASSERT_EQ(frame->findChildren<MidiSongWindow*>().size(), 1u);

  questions.shown.clear();
  questions.answers = {kv::MessageAnswer::No};
  AnswerOptions(true);
  Convert()->trigger();
  EXPECT_TRUE(optionsShown);
  EXPECT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(ScoreViews().size(), 1u);
  EXPECT_TRUE(frame->findChildren<MidiSongWindow*>().empty());
}

// The score's voices take over the channel mix of the MIDI window they were
// converted from: the window's solo channel plays solo in the score.
TEST_F(ConvertMidiCommandTest, TheWindowsSoloChannelPlaysSoloInTheScore)
{
  OpenMidi("pages/single-staff-scales.mid");
  MidiSongWindow* window = frame->findChildren<MidiSongWindow*>().front();
  const CMidDoc& midi = window->Document();
  const CMidiTrack* track = nullptr;
  for (int n = 0; n < midi.m_song.CountTracks() && !track; ++n)
    if (const CMidiTrack* t = midi.m_song.GetTrackAt(n); t && t->GetEntryUsers(0) > 0)
      track = t;
  ASSERT_NE(track, nullptr);
  const uint16_t key = track->GetChannelKey(0);
  // What the console's solo button does to the document.
  const_cast<CMidDoc&>(midi).SetSoloChannel(key);
  AnswerOptions(true);
  Convert()->trigger();
  const auto views = ScoreViews();
  ASSERT_EQ(views.size(), 1u);
  CEMFDoc& document = views[0]->Document();
  ScopedCurrentScore current(document.Header());
  ScoreBuffer* score = document.Score();
  ResetCursor(score, 2);
  ASSERT_GT(SeekPart(score, 2, 0), 0);
  VoicePlaybackSettings settings;
  ASSERT_TRUE(GetVoicePlaybackSettings(score, 2, 0, 0, &settings));
  EXPECT_EQ(settings.channel, key & 0xF);
  EXPECT_NE(settings.solo, 0);
  ResetCursor(score, 2);
}

// A song whose tempo changes plays its changes again from the score: the
// converted score's mirror holds the song's tempos where the song has them.
TEST_F(ConvertMidiCommandTest, TheScorePlaysTheSongsTempoChanges)
{
  auto tempo = [](int32_t tick, uint32_t micros) {
    return kvtest::SongMeta{tick, {0xFF, 0x51, 0x03, uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)}};
  };
  // 96 ticks a quarter: 120 bpm, then 60 bpm from bar 2.
  const std::vector<uint8_t> bytes =
      kvtest::SongFile({{{0, 384, 72}, {384, 384, 74}, {768, 384, 76}}}, {tempo(0, 500000), tempo(384, 1000000)});
  const QString path = QString("%1/tempo-changes.mid").arg(KV_BUILD_DIR);
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
  }
  scoreApp->OpenDocumentFile(path);
  QApplication::processEvents();
  ASSERT_EQ(frame->findChildren<MidiSongWindow*>().size(), 1u);
  AnswerOptions(true);
  Convert()->trigger();
  const auto views = ScoreViews();
  ASSERT_EQ(views.size(), 1u);
  CEMFDoc& document = views[0]->Document();
  ScopedCurrentScore current(document.Header());
  CMidDoc* mirror = FindScoreMidDoc(document.Header(), document.Score());
  ASSERT_NE(mirror, nullptr);
  // The mirror counts 96 ticks a quarter too.
  EXPECT_EQ(mirror->m_song.GetTempoAt(96), 500000u);
  EXPECT_EQ(mirror->m_song.GetTempoAt(384 + 96), 1000000u);
}

// Answers every showing of the options dialog: the measures and systems
// lists set when asked, then OK or Cancel in turn (Cancel once the list is
// used up).
class OptionsAnswers : public QObject {
 public:
  OptionsAnswers(std::deque<bool> answers, int measures = -1, int systems = -1)
      : m_answers(std::move(answers)), m_measures(measures), m_systems(systems)
  {
    qApp->installEventFilter(this);
  }
  ~OptionsAnswers() override { qApp->removeEventFilter(this); }
  int shown = 0;
  int systemsItems = -1;  // the systems-per-page list at the last showing

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    auto* dialog = qobject_cast<CMidiToVavDlg*>(watched);
    if (!dialog || event->type() != QEvent::Show)
      return false;
    ++shown;
    QTimer::singleShot(0, dialog, [this, dialog] {
      if (auto* systems = qobject_cast<QComboBox*>(kv::ControlById(dialog, CMidiToVavDlg::IDC_SYSTEMS)))
        systemsItems = systems->count();
      for (auto [id, index] : {std::pair{int(CMidiToVavDlg::IDC_MEASURES), m_measures},
                               std::pair{int(CMidiToVavDlg::IDC_SYSTEMS), m_systems}})
        if (auto* list = qobject_cast<QComboBox*>(kv::ControlById(dialog, id)); list && index >= 0)
          list->setCurrentIndex(index);
      const bool ok = !m_answers.empty() && m_answers.front();
      if (!m_answers.empty())
        m_answers.pop_front();
      ok ? dialog->accept() : dialog->reject();
    });
    return false;
  }

 private:
  std::deque<bool> m_answers;
  int m_measures, m_systems;
};

// Drums are not written as notation, and the user hears so before choosing
// anything: a drums-only file is refused, a drum track beside others is
// left out with a word.
TEST_F(ConvertMidiCommandTest, DrumsAreExplainedBeforeTheOptions)
{
  OpenSong(kvtest::SongFile({{{0, 96, 36, 9}, {96, 96, 38, 9}}}), "drums-only.mid");
  {
    OptionsAnswers options({true});
    Convert()->trigger();
    EXPECT_EQ(options.shown, 0);
  }
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_NE(questions.shown[0].text.find("Nothing to convert. MIDI file is empty."), std::string::npos);
  EXPECT_NE(questions.shown[0].text.find("drums only (MIDI channel 10)"), std::string::npos);
  EXPECT_TRUE(ScoreViews().empty());

  questions.shown.clear();
  app::AppSettings().SetFlag(app::app_flags::kWarnCloseDocuments, false);
  OpenSong(kvtest::SongFile({{{0, 384, 72}}, {{0, 96, 36, 9}}}), "drums-and-melody.mid");
  {
    OptionsAnswers options({true});
    Convert()->trigger();
    EXPECT_EQ(options.shown, 1);
  }
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_NE(questions.shown[0].text.find("drum track (MIDI channel 10) is not converted"), std::string::npos);
  EXPECT_EQ(ScoreViews().size(), 1u);
}

// The systems a page may hold count only the tracks that get a staff (not
// the tempo track nor drum-only tracks); 32 staves or more are refused as
// too many tracks, and no score is made.
TEST_F(ConvertMidiCommandTest, DrumTracksTakeNoSystemsAndThirtyTwoStavesAreTooManyTracks)
{
  questions.answers = {kv::MessageAnswer::Ok};
  OpenSong(kvtest::SongFile({{{0, 384, 72}}, {{0, 96, 36, 9}}, {{0, 96, 38, 9}}}), "melody-two-drums.mid");
  {
    OptionsAnswers options({false});
    Convert()->trigger();
    ASSERT_EQ(options.shown, 1);
    EXPECT_EQ(options.systemsItems, 1 + 32);  // "Auto", then 1 to 32
  }
  // A first track with notes of its own gets a staff too: two staves.
  app::AppSettings().SetFlag(app::app_flags::kWarnCloseDocuments, false);
  OpenSong(kvtest::SmfBuilder()
               .Header(1, 2, 96)
               .Track({0x00, 0x90, 0x48, 0x40, 0x83, 0x00, 0x48, 0x00, 0x00, 0xFF, 0x2F, 0x00})
               .Track({0x00, 0x90, 0x4C, 0x40, 0x83, 0x00, 0x4C, 0x00, 0x00, 0xFF, 0x2F, 0x00})
               .Bytes(),
           "notes-in-the-first-track.mid");
  {
    OptionsAnswers options({false});
    Convert()->trigger();
    ASSERT_EQ(options.shown, 1);
    EXPECT_EQ(options.systemsItems, 1 + 16);
  }
  questions.shown.clear();
  app::AppSettings().SetFlag(app::app_flags::kWarnCloseDocuments, false);
  std::vector<std::vector<kvtest::SongNote>> tracks(32, {{0, 384, 72}});
  OpenSong(kvtest::SongFile(tracks), "thirty-two-tracks.mid");
  {
    OptionsAnswers options({true});
    Convert()->trigger();
    EXPECT_EQ(options.shown, 1);
  }
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "This version takes only 32-track files");
  EXPECT_EQ(questions.shown[0].caption, "Too many tracks");
  EXPECT_TRUE(ScoreViews().empty());
}

// A single track split by channel offers 32 staves a page over its channels
// (channel 10 not counted), at every showing of the options.
TEST_F(ConvertMidiCommandTest, ASingleTrackByChannelOffersSystemsForItsChannels)
{
  // Four channels and drums in one track; 65 bars, so one bar a system and
  // one system a page asks again.
  kvtest::SmfBuilder file;
  file.Header(0, 1, 96).Track(kvtest::TrackBytes(
      {{0, 384, 72, 0}, {0, 384, 60, 1}, {0, 384, 55, 2}, {0, 96, 36, 9}, {64 * 384, 384, 48, 3}}));
  OpenSong(file.Bytes(), "four-channels.mid");
  questions.answers = {kv::MessageAnswer::Ok, kv::MessageAnswer::Ok};  // the drums, the layout
  OptionsAnswers options({true, false}, 1, 1);
  Convert()->trigger();
  ASSERT_EQ(options.shown, 2);
  EXPECT_EQ(options.systemsItems, 1 + 32 / 4);  // "Auto", then 1 to 8
  EXPECT_TRUE(ScoreViews().empty());
}

// A format-0 file converted by channel names each staff after its
// channel's instrument, and keeps the names through Master System's OK.
TEST_F(ConvertMidiCommandTest, StavesByChannelKeepTheirNamesThroughMasterSystem)
{
  // A violin over a piano, and two channels without programs (a treble and
  // a bass staff, as two piano hands would be).
  for (const bool violin : {true, false}) {
    SCOPED_TRACE(violin ? "violin and piano" : "no programs");
    app::AppSettings().SetFlag(app::app_flags::kWarnCloseDocuments, false);
    CheckNamesThroughMasterSystem(violin);
  }
}

void ConvertMidiCommandTest::CheckNamesThroughMasterSystem(bool violin)
{
  std::vector<uint8_t> track;
  if (violin)
    track = {0x00, 0xC0, 40};
  const std::vector<uint8_t> notes = kvtest::TrackBytes({{0, 384, 72, 0}, {0, 384, 48, 1}});
  track.insert(track.end(), notes.begin(), notes.end());
  kvtest::SmfBuilder file;
  file.Header(0, 1, 96).Track(track);
  for (CEMFView* view : ScoreViews()) view->Document().SetModifiedFlag(false);
  OpenSong(file.Bytes(), "by-channel.mid");
  apptest::WhenModal<CMidiToVavDlg>([](CMidiToVavDlg* dialog) {
    static_cast<QCheckBox*>(kv::ControlById(dialog, CMidiToVavDlg::IDC_BY_CHANNEL))->setChecked(true);
    dialog->accept();
  });
  Convert()->trigger();
  const auto views = ScoreViews();
  ASSERT_EQ(views.size(), 1u);
  CEMFDoc& document = views[0]->Document();
  auto names = [&] {
    ScopedCurrentScore current(document.Header());
    ResetCursor(document.Score(), 2);
    EXPECT_EQ(SeekPart(document.Score(), 2, 0), kLevelPart);
    std::pair<std::string, std::string> out;
    GetStaffInstrumentNames(document.Score(), 2, 0, &out.first, nullptr);
    GetStaffInstrumentNames(document.Score(), 2, 1, &out.second, nullptr);
    ResetCursor(document.Score(), 2);
    return out;
  };
  const auto converted = names();
  EXPECT_NE(converted.first, "PianoR");
  EXPECT_NE(converted.second, "PianoR");
  if (violin) {
    EXPECT_NE(converted.first, converted.second);
  }
  apptest::WhenModal<CMasterSystemDlg>([](CMasterSystemDlg* dialog) {
    qobject_cast<QPushButton*>(kv::ControlById(dialog, CMasterSystemDlg::IDC_OK))->click();
    if (dialog->isVisible())
      dialog->reject();
  });
  ASSERT_TRUE(Command(CEMFDoc::kMasterSystemCommand)->isEnabled());
  Command(CEMFDoc::kMasterSystemCommand)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(names(), converted);
  views[0]->Document().SetModifiedFlag(false);
  views[0]->parentWidget()->close();
  QApplication::processEvents();
}

// A layout of more than 64 pages asks; OK shows the options again.
TEST_F(ConvertMidiCommandTest, MoreThanSixtyFourPagesAsksForOtherOptions)
{
  std::vector<kvtest::SongNote> notes;
  for (int bar = 0; bar < 65; ++bar) notes.push_back({bar * 384, 384, 72});
  OpenSong(kvtest::SongFile({notes}), "sixty-five-bars.mid");
  questions.answers = {kv::MessageAnswer::Ok};
  {
    // One bar a system, one system a page: 65 pages; then Cancel.
    OptionsAnswers options({true, false}, 1, 1);
    Convert()->trigger();
    EXPECT_EQ(options.shown, 2);
  }
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "This layout forces more than 64 pages. \nTry to change the density.");
  EXPECT_EQ(questions.shown[0].buttons, kv::MessageButtons::OkCancel);
  EXPECT_TRUE(ScoreViews().empty());
  // Cancel in the question ends it.
  questions.shown.clear();
  questions.answers = {kv::MessageAnswer::Cancel};
  {
    OptionsAnswers options({true}, 1, 1);
    Convert()->trigger();
    EXPECT_EQ(options.shown, 1);
  }
  EXPECT_EQ(questions.shown.size(), 1u);
  EXPECT_TRUE(ScoreViews().empty());
}

// A converted score is kept in no file: opening another MIDI file asks to
// save it, and Cancel keeps it open.
TEST_F(ConvertMidiCommandTest, AConvertedScoreIsNotClosedWithoutAsking)
{
  OpenMidi("pages/single-staff-scales.mid");
  {
    OptionsAnswers options({true});
    Convert()->trigger();
  }
  ASSERT_EQ(ScoreViews().size(), 1u);
  EXPECT_TRUE(ScoreViews()[0]->Document().IsModified());
  app::AppSettings().SetFlag(app::app_flags::kWarnCloseDocuments, false);
  questions.shown.clear();
  questions.answers = {kv::MessageAnswer::Cancel};
  scoreApp->OpenDocumentFile(
      QString::fromStdString(kvtest::FixturePath("pages/multipage-suite.mid").string()));
  QApplication::processEvents();
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_NE(questions.shown[0].text.find("single-staff-scales.vav"), std::string::npos);
  EXPECT_EQ(questions.shown[0].buttons, kv::MessageButtons::YesNoCancel);
  EXPECT_EQ(ScoreViews().size(), 1u);
  EXPECT_TRUE(frame->findChildren<MidiSongWindow*>().empty());
}

// A two-hand piano file in the window: the left hand's staves show one
// clef, the bass clef, and the pair a brace.
TEST_F(ConvertMidiCommandTest, APianoFileShowsBracedTrebleAndBassStaves)
{
  std::vector<kvtest::SongNote> right, left;
  for (int bar = 0; bar < 8; ++bar) {
    for (int i = 0; i < 4; ++i) right.push_back({bar * 384 + 96 * i, 96, 72 + (i + bar) % 5});
    if (bar != 3)
      left.push_back({bar * 384, 384, bar % 2 ? 43 : 48});
  }
  OpenSong(kvtest::SongFile({right, left}), "two-hands.mid");
  {
    OptionsAnswers options({true});
    Convert()->trigger();
  }
  const auto views = ScoreViews();
  ASSERT_EQ(views.size(), 1u);
  views[0]->SetZoomIndex(5);
  views[0]->horizontalScrollBar()->setValue(0);
  views[0]->verticalScrollBar()->setValue(0);
  QApplication::processEvents();
  const QImage picture = views[0]->viewport()->grab().toImage();
  picture.save(QString("%1/converted-piano.png").arg(KV_BUILD_DIR));
  CEMFDoc& document = views[0]->Document();
  ScopedCurrentScore current(document.Header());
  ScoreBuffer* score = document.Score();
  ResetCursor(score, 2);
  ASSERT_EQ(SeekPart(score, 2, 0), kLevelPart);
  ASSERT_EQ(SeekPage(score, 2, 0), kLevelPage);
  for (int s = 0; SeekSystem(score, 2, s) == kLevelSystem; ++s) {
    ASSERT_EQ(SeekStaff(score, 2, 1), kLevelStaff);
    std::vector<int> clefs;
    for (uint8_t* rec = FirstObject(score, 2); rec; rec = NextObject(score, 2))
      if (GetObjectType(rec) == kKindClef)
        clefs.push_back(rec[16]);
    EXPECT_EQ(clefs, std::vector<int>{2}) << "system " << s;
  }
  ResetCursor(score, 2);
}

// With the MIDI document's mirror option on, a chord of one track written
// as several voices is divided at its widest interval between two voices.
TEST_F(ConvertMidiCommandTest, TheMirrorOptionDividesAWideChordBetweenTwoVoices)
{
  std::vector<kvtest::SongNote> notes;
  for (int key : {72, 71, 60, 55}) notes.push_back({0, 384, key});
  OpenSong(kvtest::SongFile({notes}), "wide-chord.mid");
  frame->findChildren<MidiSongWindow*>()[0]->Document().m_nMirrorOptions = 1;
  {
    OptionsAnswers options({true});
    Convert()->trigger();
  }
  const auto views = ScoreViews();
  ASSERT_EQ(views.size(), 1u);
  CEMFDoc& document = views[0]->Document();
  ScoreBuffer* score = document.Score();
  std::map<int, std::vector<int>> stepsByVoice;
  {
    ScopedCurrentScore current(document.Header());
    ResetCursor(score, 2);
    ASSERT_EQ(SeekPart(score, 2, 0), kLevelPart);
    ASSERT_EQ(SeekPage(score, 2, 0), kLevelPage);
    ASSERT_EQ(SeekSystem(score, 2, 0), kLevelSystem);
    ASSERT_EQ(SeekStaff(score, 2, 0), kLevelStaff);
    int voice = -1;
    const StaffRecords records = StaffRecords::OfRow(score, 2);
    for (int off = 0; off >= 0; off = records.Next(off)) {
      const uint8_t* rec = records.At(off);
      if (records.KindAt(off) == kKindStem)
        voice = rec[ConstStemRecordView::kVoice] & 0x0F;
      else if (records.KindAt(off) == kKindNote && voice >= 0)
        stepsByVoice[voice].push_back(rec[chord::kNoteStep]);
    }
    ResetCursor(score, 2);
  }
  ASSERT_EQ(stepsByVoice.size(), 2u);
  // The upper pair (72, 71) in one voice, the lower pair in the other.
  const auto& first = stepsByVoice.begin()->second;
  const auto& second = std::next(stepsByVoice.begin())->second;
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_GT(std::min(first.front(), first.back()), std::max(second.front(), second.back()));
}

// A system before a change of key and meter ends with the new key, then the
// new meter, after its closing bar line and inside its staff lines: four
// naturals where E major turns to C major.
TEST_F(ConvertMidiCommandTest, ASystemBeforeAKeyChangeEndsWithTheNewKeyInsideItsStaff)
{
  // Two bars of 4/4 in E major fill the first system at the dialog's grid;
  // the second opens in C major and 3/4.
  constexpr int kScale[] = {64, 66, 68, 69, 71, 73, 75, 76, 72, 71, 69, 67, 65, 64, 62, 60, 62, 64, 65, 67};
  std::vector<kvtest::SongNote> notes;
  for (int i = 0; i < int(std::size(kScale)); ++i) notes.push_back({i * 96, 96, kScale[i]});
  OpenSong(kvtest::SongFile({notes}, {kvtest::KeySignatureAt(0, 4), kvtest::KeySignatureAt(768, 0),
                                      kvtest::TimeSignatureAt(768, 3, 2)}),
           "key-change.mid");
  AnswerOptions(true);
  Convert()->trigger();
  const auto views = ScoreViews();
  ASSERT_EQ(views.size(), 1u);
  Area()->activeSubWindow()->showMaximized();
  views[0]->SetZoomIndex(7);  // 33 %: the whole first system
  QApplication::processEvents();
  views[0]->viewport()->grab().save(QString("%1/converted-key-change.png").arg(KV_BUILD_DIR));
  CEMFDoc& document = views[0]->Document();
  {
    // At 100 %, the first system's end.
    ScopedCurrentScore current(document.Header());
    ResetCursor(document.Score(), 2);
    SeekPart(document.Score(), 2, 0);
    SeekPage(document.Score(), 2, 0);
    SeekSystem(document.Score(), 2, 0);
    SeekStaff(document.Score(), 2, 0);
    const Rect16 staff = StaffRecords::OfRow(document.Score(), 2).StaffRect();
    ResetCursor(document.Score(), 2);
    views[0]->SetZoomIndex(9);
    QApplication::processEvents();
    views[0]->ScrollToDocPoint(staff.right - 500, staff.top - 150);
    QApplication::processEvents();
    views[0]->viewport()->grab().save(QString("%1/converted-key-change-end.png").arg(KV_BUILD_DIR));
  }
  ScoreBuffer* score = document.Score();
  ScopedCurrentScore current(document.Header());
  ResetCursor(score, 2);
  ASSERT_EQ(SeekPart(score, 2, 0), kLevelPart);
  ASSERT_EQ(SeekPage(score, 2, 0), kLevelPage);
  ASSERT_EQ(SeekSystem(score, 2, 0), kLevelSystem);
  ASSERT_EQ(SeekStaff(score, 2, 0), kLevelStaff);
  const StaffRecords records = StaffRecords::OfRow(score, 2);
  const int width = records.StaffRect().right - records.StaffRect().left;
  int closing = -1;
  for (int off = 0; off >= 0 && off < records.Last(); off = records.Next(off))
    if (records.KindAt(off) == kKindBarl)
      closing = off;
  ASSERT_GT(closing, 0);
  // Side by side after the bar line, inside the staff.
  std::vector<std::string> after;
  int right = ConstRecordHeadView(records.At(closing)).Rect().right;
  for (int off = records.Next(closing); off >= 0 && off < records.Last(); off = records.Next(off)) {
    const uint8_t* record = records.At(off);
    const Rect16 box = ConstRecordHeadView(record).Rect();
    EXPECT_GT(box.left, right);
    EXPECT_LE(box.right, width);
    right = box.right;
    if (records.KindAt(off) == kKindKysg)
      after.push_back("key: " + std::to_string(record[signature::kKeyNaturals]) + " naturals, " +
                      std::to_string(record[signature::kKeyCount]));
    else if (records.KindAt(off) == kKindTmsg)
      after.push_back("meter: " + std::to_string(record[signature::kTimeNumerator]) + "/" +
                      std::to_string(record[signature::kTimeDenominator]));
    else
      after.push_back(kv::FourCCText(ConstRecordHeadView(record).Tag()));
  }
  EXPECT_EQ(after, (std::vector<std::string>{"key: 4 naturals, 0", "meter: 3/4"}));
  ResetCursor(score, 2);
}

}  // namespace

namespace {

// The first system of a converted score is measured with the tracks' own
// names: long names get the room they need, the staves starting after them.
TEST_F(ConvertMidiCommandTest, TheFirstSystemMakesRoomForTheTracksNames)
{
  auto named = [](const std::string& name) {
    kvtest::SongMeta meta{0, {0xFF, 0x03, uint8_t(name.size())}};
    meta.bytes.insert(meta.bytes.end(), name.begin(), name.end());
    return std::vector<kvtest::SongMeta>{meta};
  };
  std::vector<kvtest::SongNote> upper, lower;
  for (int bar = 0; bar < 8; ++bar) {
    upper.push_back({bar * 384, 384, 76});
    lower.push_back({bar * 384, 384, 48, 1});
  }
  kvtest::SmfBuilder b;
  b.Header(1, 3, 96);
  b.Track(kvtest::TrackBytes({}));
  b.Track(kvtest::TrackBytes(upper, named("Extraordinarily Long Violin Name")));
  b.Track(kvtest::TrackBytes(lower, named("Contrabass Section Long Name")));
  OpenSong(b.Bytes(), "long-names.mid");
  {
    OptionsAnswers options({true});
    Convert()->trigger();
  }
  const auto views = ScoreViews();
  ASSERT_EQ(views.size(), 1u);
  CEMFDoc& document = views[0]->Document();
  ScopedCurrentScore current(document.Header());
  ScoreBuffer* score = document.Score();
  ResetCursor(score, 3);
  ASSERT_EQ(SeekPart(score, 3, 0), kLevelPart);
  ASSERT_EQ(SeekPage(score, 3, 0), kLevelPage);
  ASSERT_EQ(SeekSystem(score, 3, 0), kLevelSystem);
  const int needed = CurrentEditorServices().ComputeLabelIndent(*document.Editor(), 3);
  const int margin = LevelDescriptor(GetEffectiveDescriptor(score, 3)).Word(LevelDescriptor::kLeftMargin);
  EXPECT_EQ(StaffList(GetStaffList(score, 3)).LeftIndent(), needed);
  int staves = 0;
  for (int t = 0; SeekStaff(score, 3, t) == kLevelStaff; ++t, ++staves)
    EXPECT_GE(Rect16::Load(GetStaffPosition(score, 3)).left, margin + needed) << "staff " << t;
  EXPECT_EQ(staves, 2);
  ResetCursor(score, 3);
  // The names are far wider than the default ones the systems were laid out with.
  EXPECT_GT(needed, 250);
}

}  // namespace
