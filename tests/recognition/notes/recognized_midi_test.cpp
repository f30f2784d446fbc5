// The recognise tool's MIDI file: the score's mirror saved as a Standard MIDI
// File holds the notes the tool prints, at the same times.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <tuple>

#include <unistd.h>

#include "midi/meta_events.h"
#include "midi/midi_doc.h"
#include "midi/note_events.h"
#include "support/test_paths.h"
#include "tools/recognize/recognized_midi.h"

namespace {

namespace fs = std::filesystem;

// Onset and end in quarter notes, and key, of every note of a MIDI file.
using Played = std::tuple<double, double, int>;

std::vector<Played> NotesOfMidiFile(const fs::path& path)
{
  std::vector<Played> notes;
  CMidDoc doc;
  if (doc.OpenMidiFile(path, false) != 1)
    return notes;
  const double division = doc.m_song.m_header.m_wDivision;
  for (int t = doc.m_song.FirstTrack(); t != CMidiSong::kNoTrack; t = doc.m_song.NextTrack(t)) {
    const CMidiTrack& track = *doc.m_song.GetTrack(t);
    for (uint16_t i = track.Events().TailIndex(); i; i = track.Events().PrevIndex(i)) {
      const CMidiEvent* e = track.GetEvent(i);
      if (!e || !e->IsNote() || !e->IsNoteOn())
        continue;
      const CMidiEvent* off = e->GetNoteOffPartner();
      notes.emplace_back(e->EventTime() / division, (off ? off->EventTime() : e->EventTime()) / division,
                         e->GetKey());
    }
  }
  std::sort(notes.begin(), notes.end());
  return notes;
}

// Pages whose measures are all full: the printed list stretches an overfull
// measure and keeps an upbeat short, where the mirror holds a measure to its
// meter, so such pages differ by design.
class RecognizedMidiPages : public ::testing::TestWithParam<const char*> {};

TEST_P(RecognizedMidiPages, TheMidiFileHoldsThePrintedNotes)
{
  const fs::path midi = fs::temp_directory_path() / "recognized_midi_test.mid";
  fs::remove(midi);
  std::vector<ListedNote> listed;
  std::string error;
  ASSERT_TRUE(RecognizeFilesToNotesAndMidi({kvtest::FixturePath(GetParam())}, midi, listed,
                                           error))
      << error;
  std::vector<Played> printed;
  for (const ListedNote& n : listed) printed.emplace_back(n.onset, n.onset + n.duration, n.pitch);
  std::sort(printed.begin(), printed.end());
  const std::vector<Played> played = NotesOfMidiFile(midi);
  fs::remove(midi);
  ASSERT_GT(printed.size(), 100u);
  std::vector<Played> onlyPlayed, onlyPrinted;
  std::set_difference(played.begin(), played.end(), printed.begin(), printed.end(), std::back_inserter(onlyPlayed));
  std::set_difference(printed.begin(), printed.end(), played.begin(), played.end(), std::back_inserter(onlyPrinted));
  EXPECT_TRUE(onlyPlayed.empty() && onlyPrinted.empty())
      << ::testing::PrintToString(onlyPlayed) << " only played, " << ::testing::PrintToString(onlyPrinted)
      << " only printed";
}

INSTANTIATE_TEST_SUITE_P(Pages, RecognizedMidiPages,
                         ::testing::Values("pages/string-quartet.300dpi.tif", "pages/dense-etude.300dpi.tif"));

// A page recognised and its mirror saved: the notes played and listed.
void PlayPage(const char* page, std::vector<Played>& played, std::vector<ListedNote>& listed)
{
  // Shards of this program run at once: each call writes its own file.
  const fs::path midi = fs::temp_directory_path() / ("recognized_midi_" + std::to_string(getpid()) + "_" +
                                                     fs::path(page).stem().string() + ".mid");
  std::string error;
  ASSERT_TRUE(RecognizeFilesToNotesAndMidi({kvtest::FixturePath(page)}, midi, listed, error)) << error;
  played = NotesOfMidiFile(midi);
  fs::remove(midi);
}

// A tied note: sounding once from its onset to where its last tied note
// ends, its key not struck again where a tied note starts.
struct TiedNote {
  Played note;
  double tiedAt;
};

void ExpectTiedNotesSoundOnce(const std::vector<Played>& played, std::initializer_list<TiedNote> ties)
{
  for (const TiedNote& tie : ties) {
    const int key = std::get<2>(tie.note);
    EXPECT_EQ(std::count(played.begin(), played.end(), tie.note), 1) << ::testing::PrintToString(tie.note);
    EXPECT_EQ(std::count_if(played.begin(), played.end(),
                            [&](const Played& p) { return std::get<0>(p) == tie.tiedAt && std::get<2>(p) == key; }),
              0)
        << "key " << key << " sounds again at " << tie.tiedAt;
  }
}

// A tied note sounds once in the mirror, as long as the notes it joins; two
// voices of one staff sound together.
TEST(RecognizedMidi, TiedNotesAndTwoVoicesPlayAsPrinted)
{
  std::vector<Played> played;
  std::vector<ListedNote> listed;
  ASSERT_NO_FATAL_FAILURE(PlayPage("pages/voices-and-ties.300dpi.tif", played, listed));
  // d5 over b4 at the start.
  for (const Played& note : {Played{0, 1, 74}, Played{0, 1, 71}})
    EXPECT_EQ(std::count(played.begin(), played.end(), note), 1) << ::testing::PrintToString(note);
  // Tied notes of the bass: g2 inside the first measure, b2 over the
  // barline (its halves get different voices), e3 to an eighth and e3 to a
  // half.
  ExpectTiedNotesSoundOnce(played, {{{0, 3, 43}, 2}, {{4, 10, 47}, 8}, {{12, 14.5, 52}, 14}, {{20, 24, 52}, 22}});
}

// A tie cut by a system break joins its halves: the note at the end of the
// first system (g5 from its last beat, f3 from its third) sounds on into
// the second, once, in the mirror and in the printed list alike.
TEST(RecognizedMidi, TiesAcrossASystemBreakPlayAsOneNote)
{
  std::vector<Played> played;
  std::vector<ListedNote> listed;
  ASSERT_NO_FATAL_FAILURE(PlayPage("pages/slurs-and-breaks.300dpi.tif", played, listed));
  ExpectTiedNotesSoundOnce(played, {{{11, 14, 79}, 12}, {{10, 14, 53}, 12}});
  for (const Played& note : {Played{11, 14, 79}, Played{10, 14, 53}})
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                            [&](const ListedNote& n) {
                              return n.pitch == std::get<2>(note) && n.onset == std::get<0>(note) &&
                                     n.onset + n.duration == std::get<1>(note);
                            }),
              1)
        << "listed: " << ::testing::PrintToString(note);
}

TEST(RecognizedMidi, AnUnwritableMidiFileIsReportedAfterTheNotes)
{
  std::vector<ListedNote> listed;
  std::string error;
  EXPECT_FALSE(RecognizeFilesToNotesAndMidi({kvtest::FixturePath("pages/sparse-hymn.300dpi.tif")},
                                            "/nonexistent-folder/score.mid", listed, error));
  EXPECT_FALSE(listed.empty());
  EXPECT_NE(error.find("/nonexistent-folder/score.mid"), std::string::npos) << error;
}


// Key signatures of every track of a MIDI file: (track, tick, sharps).
std::vector<std::tuple<int, int32_t, int>> KeysOfMidiFile(const fs::path& path)
{
  std::vector<std::tuple<int, int32_t, int>> keys;
  CMidDoc doc;
  if (doc.OpenMidiFile(path, false) != 1)
    return keys;
  for (int t = doc.m_song.FirstTrack(); t != CMidiSong::kNoTrack; t = doc.m_song.NextTrack(t)) {
    const CMidiTrack& track = *doc.m_song.GetTrack(t);
    for (uint16_t i = track.Events().TailIndex(); i; i = track.Events().PrevIndex(i)) {
      const CMidiEvent* e = track.GetEvent(i);
      if (e && e->IsMetaType(kMetaKeySignature) && e->GetDataLength() >= 1)
        keys.emplace_back(t, e->EventTime(), int(int8_t(e->GetData()[0])));
    }
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// A system that states the key of the one before gives no key event, and a
// key change gives one: never two keys at one tick of a track.
TEST(RecognizedMidi, SystemsOpeningInTheSameKeyGiveNoSecondKeySignature)
{
  const struct {
    const char* page;
    std::vector<int> sharpsOfTheFirstTrack;
  } cases[] = {
      {"pages/satb-chorale.300dpi.tif", {1}},
      // The repeat closing on page 3 has no opening sign: it goes back to
      // the beginning, so the keys come twice.
      {"pages/multipage-suite.300dpi.tif", {0, 1, 0, 0, 1, 0}},
      {"pages/key-time-changes.300dpi.tif", {1, -1, 2, -2, 4, -4}},
  };
  const fs::path midi = fs::temp_directory_path() / "recognized_midi_keys_test.mid";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    fs::remove(midi);
    std::vector<ListedNote> listed;
    std::string error;
    ASSERT_TRUE(RecognizeFilesToNotesAndMidi({kvtest::FixturePath(c.page)}, midi, listed, error)) << error;
    const auto keys = KeysOfMidiFile(midi);
    ASSERT_FALSE(keys.empty());
    std::vector<int> firstTrack;
    for (size_t i = 0; i < keys.size(); ++i) {
      const auto [track, tick, sharps] = keys[i];
      if (i > 0) {
        EXPECT_FALSE(std::get<0>(keys[i - 1]) == track && std::get<1>(keys[i - 1]) == tick)
            << "track " << track << " has two keys at tick " << tick;
      }
      if (track == std::get<0>(keys.front()))
        firstTrack.push_back(sharps);
    }
    EXPECT_EQ(firstTrack, c.sharpsOfTheFirstTrack);
  }
  fs::remove(midi);
}

}  // namespace
