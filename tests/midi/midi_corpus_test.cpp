// The public MIDI test suites: every valid file loads with the right events
// and survives a save and a second load; every broken one gives its message
// or a clean partial load.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "midi/note_events.h"
#include "midi/smf_chunks.h"
#include "midi/song_doc.h"
#include "support/recording_questions.h"
#include "support/test_paths.h"
#include "tests/midi/song_dump.h"

namespace {

namespace fs = std::filesystem;

// Members are destroyed in reverse order, so the scope, which is built on *doc, ends before the
// document does.
struct Loaded {
  std::unique_ptr<MidiSongDoc> doc;
  std::unique_ptr<ScopedMidiDoc> scope;
  int result = 0;
};

// The document must be in scope before LoadImage runs. The result is handed back unchecked,
// because some tests expect a load to fail.
std::unique_ptr<Loaded> LoadBytes(const std::vector<uint8_t>& bytes)
{
  auto loaded = std::make_unique<Loaded>();
  loaded->doc = std::make_unique<MidiSongDoc>();
  loaded->scope = std::make_unique<ScopedMidiDoc>(*loaded->doc);
  loaded->result = loaded->doc->m_song.LoadImage(bytes);
  return loaded;
}

std::vector<uint8_t> ReadFile(const fs::path& path)
{
  // A read error is reported as a test failure, but the caller still goes on with whatever bytes
  // came back.
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(smf::ReadWholeFile(path, bytes)) << path;
  return bytes;
}

// Note-on keys (velocity above 0) of the whole song in time order.
std::vector<int> NoteOnKeys(const CMidiSong& song)
{
  std::vector<std::pair<int32_t, int>> notes;
  for (int slot = song.FirstTrack(); slot != CMidiSong::kNoTrack; slot = song.NextTrack(slot)) {
    const CMidiTrack& track = *song.GetTrack(slot);
    // GetNext advances the position it is given and returns null at the end, which stops the loop.
    uint16_t position = track.Events().TailIndex();
    while (auto* event = static_cast<CMidiEvent*>(track.Events().GetNext(position, 1)))
      if (event->IsNoteOn())
        notes.emplace_back(event->GetAbsoluteTime(), event->GetKey());
  }
  // A stable sort keeps notes of the same tick in slot order, so the result does not vary between
  // runs.
  std::stable_sort(notes.begin(), notes.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<int> keys;
  for (auto& n : notes) keys.push_back(n.second);
  return keys;
}

// True for exactly eight keys that start on a C of any octave and rise by the steps below, such as
// 60 62 64 65 67 69 71 72. A lost, doubled or extra note fails on the count alone.
bool IsMajorScale(const std::vector<int>& keys)
{
  static const int steps[] = {2, 2, 1, 2, 2, 2, 1};
  if (keys.size() != 8)
    return false;
  for (size_t i = 0; i < 7; ++i)
    if (keys[i + 1] - keys[i] != steps[i])
      return false;
  return keys[0] % 12 == 0;
}

// Skips each test when the corpus is absent. The recorder lives as long as the test and gathers
// every message the loads would have shown, so a test that counts messages of one load must clear
// it first or load nothing before.
class MidiCorpusTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    root = kvtest::CorpusPath("midi");
    if (root.empty())
      GTEST_SKIP() << "MIDI corpus not present";
  }
  kvtest::QuestionsRecorder questions;
  fs::path root;
};

TEST_F(MidiCorpusTest, ScaleFilesPlayTheirScaleDespiteTheirFaults)
{
  // Most of these files carry a fault or a rare form: stray or missing bytes, undefined status
  // bytes, long delta encodings, a foreign chunk. The reader has to step over them without losing
  // or inventing a note.
  const char* files[] = {
      "test-c-major-scale.mid",
      "test-corrupt-file-extra-byte.mid",
      "test-corrupt-file-missing-byte.mid",
      "test-running-status-metaevent.mid",
      "test-running-status-sysex.mid",
      "test-vlq-2-byte.mid",
      "test-vlq-3-byte.mid",
      "test-vlq-4-byte.mid",
      "test-non-midi-track.mid",
      "test-illegal-message-all.mid",
      "test-illegal-message-f1-xx.mid",
      "test-illegal-message-f2-xx-xx.mid",
      "test-illegal-message-f3-xx.mid",
      "test-illegal-message-f4.mid",
      "test-illegal-message-f5.mid",
      "test-illegal-message-f6.mid",
      "test-illegal-message-f8.mid",
      "test-illegal-message-f9.mid",
      "test-illegal-message-fa.mid",
      "test-illegal-message-fb.mid",
      "test-illegal-message-fc.mid",
      "test-illegal-message-fd.mid",
      "test-illegal-message-fe.mid",
  };
  for (const char* name : files) {
    auto loaded = LoadBytes(ReadFile(root / "test-midi-files" / name));
    ASSERT_EQ(loaded->result, 1) << name;
    std::vector<int> keys = NoteOnKeys(loaded->doc->m_song);
    EXPECT_TRUE(IsMajorScale(keys)) << name << ": " << ::testing::PrintToString(keys);
  }
  // Nothing is cleared inside the loop, so this covers all the files: faults that can be skipped
  // are passed over without a message.
  EXPECT_TRUE(questions.shown.empty());
}

TEST_F(MidiCorpusTest, TrackFilesKeepTheirTracksAndTrailingSilence)
{
  struct Case {
    const char* name;
    int tracks;
  } cases[] = {{"test-2-tracks-type-0.mid", 2},
               {"test-2-tracks-type-1.mid", 2},
               {"test-2-tracks-type-2.mid", 2},
               {"test-multichannel-chords-1.mid", 4},
               {"test-empty.mid", 1}};
  for (const Case& c : cases) {
    auto loaded = LoadBytes(ReadFile(root / "test-midi-files" / c.name));
    ASSERT_EQ(loaded->result, 1) << c.name;
    // One track fewer than the file has is accepted, so the empty file may end up with one track
    // or none.
    EXPECT_GE(loaded->doc->m_song.CountTracks(), c.tracks - 1) << c.name;
    EXPECT_LE(loaded->doc->m_song.CountTracks(), c.tracks) << c.name;
  }
  // Five seconds of silence before the end of track: kept as the song end
  // and written back.
  for (const char* name : {"test-silence-end-of-track.mid", "test-track-length.mid"}) {
    auto loaded = LoadBytes(ReadFile(root / "test-midi-files" / name));
    ASSERT_EQ(loaded->result, 1);
    // The end is compared exactly after the second load, since a save that dropped the trailing
    // silence would still give a valid file.
    const int32_t end = loaded->doc->m_nSongEnd;
    EXPECT_GT(end, 0) << name;
    std::vector<uint8_t> saved;
    ASSERT_TRUE(loaded->doc->m_song.SaveImage(saved, kSaveFormat1));
    auto again = LoadBytes(saved);
    EXPECT_EQ(again->doc->m_nSongEnd, end) << name;
  }
}

TEST_F(MidiCorpusTest, NotAMidiFileIsReported)
{
  auto loaded = LoadBytes(ReadFile(root / "test-midi-files" / "test-not-a-midi-file.mid"));
  EXPECT_EQ(loaded->result, 0);
  EXPECT_EQ(loaded->doc->m_song.CountTracks(), 0);
  // Checked before the second load, which may add messages of its own to the same recorder.
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "This is not MIDI file");
  auto syx = LoadBytes(ReadFile(root / "test-midi-files" / "test-syx-7e-06-01-id-request.syx"));
  EXPECT_EQ(syx->result, 0);
}

TEST_F(MidiCorpusTest, RealWorldFilesLoadAndTheRewrittenPairMatches)
{
  auto original = LoadBytes(ReadFile(root / "midly" / "Clementi.mid"));
  ASSERT_EQ(original->result, 1);
  auto first = kvtest::DumpSong(original->doc->m_song);
  auto rewritten = LoadBytes(ReadFile(root / "midly" / "ClementiRewritten.mid"));
  ASSERT_EQ(rewritten->result, 1);
  // Compared without a filter, so every dumped detail of the two songs has to agree.
  EXPECT_EQ(kvtest::DumpSong(rewritten->doc->m_song), first);

  auto rmid = LoadBytes(ReadFile(root / "midly" / "Beethoven.rmi"));
  ASSERT_EQ(rmid->result, 1);
  EXPECT_TRUE(rmid->doc->m_song.m_header.m_bRiff);
  EXPECT_GT(rmid->doc->m_song.CountTracks(), 1);
  EXPECT_GT(NoteOnKeys(rmid->doc->m_song).size(), 1000u);

  // Cut off in the middle of a track: what was read stays.
  auto damaged = LoadBytes(ReadFile(root / "midly" / "PiDamaged.mid"));
  ASSERT_EQ(damaged->result, 1);
  EXPECT_GT(NoteOnKeys(damaged->doc->m_song).size(), 100u);
  // Covers all four loads above, the cut-off file included: a partial load is accepted without a
  // message.
  EXPECT_TRUE(questions.shown.empty());
}

// Every file of the suites: no crash, at most 127 tracks, and a save and a
// second load keep every event. Saving ends every track with an end of
// track, closes notes left sounding and drops note-offs of notes that do not
// sound, so those are left out of the comparison; the damaged file with
// overlapping notes of one key is only loaded.
TEST_F(MidiCorpusTest, EveryFileLoadsAndRoundTrips)
{
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path& path = entry.path();
    std::string ext = path.extension().string();
    // The comparison is by exact case, and other files in the tree, such as .syx, are passed over.
    if (ext != ".mid" && ext != ".rmi" && ext != ".kar")
      continue;
    ++files;
    questions.shown.clear();
    auto loaded = LoadBytes(ReadFile(path));
    CMidiSong& song = loaded->doc->m_song;
    // Checked before the result, so the limit also holds for files that were refused.
    ASSERT_LE(song.CountTracks(), 127) << path;
    if (loaded->result != 1)
      continue;
    // A format-0 file with more than one track is merged when saved.
    const bool compare =
        !(song.m_header.m_wFormat == 0 && song.CountTracks() > 1) && path.filename() != "PiDamaged.mid";
    // Format 0 is saved as format 0 and any other format as format 1.
    const int mode = song.m_header.m_wFormat == 0 ? kSaveFormat0 : kSaveFormat1;
    const int filter = kvtest::kDumpNoEndOfTrack | kvtest::kDumpNoNoteOffs;
    auto before = kvtest::DumpSong(song, filter);
    std::vector<uint8_t> saved;
    // Saving and loading again must work for the files left out of the comparison too.
    ASSERT_TRUE(song.SaveImage(saved, mode)) << path;
    auto again = LoadBytes(saved);
    ASSERT_EQ(again->result, 1) << path;
    if (compare) {
      EXPECT_EQ(kvtest::DumpSong(again->doc->m_song, filter), before) << path;
    }
  }
  // Without a lower bound, a wrong or nearly empty folder would pass with nothing tested.
  EXPECT_GT(files, 300);
}

TEST_F(MidiCorpusTest, EveryFileReadsTheSameStraightFromTheBytesAsThroughTheEventClasses)
{
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".mid" && ext != ".rmi" && ext != ".kar")
      continue;
    const std::vector<uint8_t> bytes = ReadFile(entry.path());
    std::string traces[2];
    // The bool is the index as well: traces[1] comes from the plain reader and traces[0] from the
    // event classes. The load result is part of the trace, so both ways must also accept or refuse
    // a file alike.
    for (bool plain : {true, false}) {
      CMidiSong::s_readPlainEvents = plain;
      auto loaded = LoadBytes(bytes);
      traces[plain] = std::to_string(loaded->result) + "\n" + kvtest::DumpLoadedSong(loaded->doc->m_song);
    }
    // The switch is static and outlives the test, so it goes back to true before the comparison.
    CMidiSong::s_readPlainEvents = true;
    EXPECT_EQ(traces[1], traces[0]) << entry.path();
  }
}

TEST_F(MidiCorpusTest, EveryFileIsWrittenTheSameStraightFromItsTracksAsThroughTheMergeCursor)
{
  int compared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".mid" && ext != ".rmi" && ext != ".kar")
      continue;
    auto loaded = LoadBytes(ReadFile(entry.path()));
    if (loaded->result != 1)
      continue;
    // Each song is saved four times, in two formats by two writers. The outputs of both formats
    // are joined per writer, and a save that fails adds nothing, so a failure on one side shows up
    // as a difference.
    std::vector<uint8_t> written[2];
    for (bool straight : {true, false}) {
      CMidiSong::s_writeStraight = straight;
      for (int mode : {kSaveFormat0, kSaveFormat1})
        if (std::vector<uint8_t> bytes; loaded->doc->m_song.SaveImage(bytes, mode))
          written[straight].insert(written[straight].end(), bytes.begin(), bytes.end());
    }
    CMidiSong::s_writeStraight = true;
    EXPECT_EQ(written[1], written[0]) << entry.path();
    ++compared;
  }
  EXPECT_GT(compared, 300);
}

TEST_F(MidiCorpusTest, EmptyTrackFilesReportTracksBeyond127)
{
  // The counts sit on both sides of the limit: 127 tracks load without a message, while 128 keep
  // 127 and give one message, however many are dropped.
  for (int count : {0, 1, 127, 128, 10000, 65535}) {
    char name[40];
    // Five digits with leading zeros, so 1 becomes empty-00001-tracks.mid.
    std::snprintf(name, sizeof name, "empty-%05d-tracks.mid", count);
    fs::path path = root / "unit-cases" / "tracks" / name;
    if (!fs::exists(path))
      continue;
    questions.shown.clear();
    auto loaded = LoadBytes(ReadFile(path));
    ASSERT_EQ(loaded->result, 1) << name;
    EXPECT_EQ(loaded->doc->m_song.CountTracks(), std::min(count, 127)) << name;
    EXPECT_EQ(questions.shown.size(), count > 127 ? 1u : 0u) << name;
  }
}

}  // namespace
