#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

#include "midi/note_pairing.h"
#include "midi/song_doc.h"
#include "platform/core/bytes.h"
#include "support/recording_questions.h"
#include "support/test_paths.h"
#include "tests/midi/smf_builder.h"
#include "tests/midi/song_dump.h"

namespace {

using kvtest::Concat;
using kvtest::SmfBuilder;
using kvtest::SmfBytes;
using kvtest::Text;
using Dump = std::vector<std::vector<std::string>>;

// Conductor: name, tempo, 3/4, key, end of track 480 ticks after the last
// event (trailing silence).
SmfBytes ConductorTrack()
{
  return Concat({{0x00, 0xFF, 0x03, 0x04},
                 Text("Cond"),
                 {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                 {0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08},
                 {0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01},
                 {0x83, 0x60, 0xFF, 0x2F, 0x00}});
}

// Channel events with running status, both SysEx forms, a text meta event
// between channel events.
SmfBytes MusicTrack()
{
  return Concat({{0x00, 0xC0, 0x05},
                 {0x00, 0x90, 0x3C, 0x40},
                 {0x60, 0x3C, 0x00},
                 {0x00, 0x3E, 0x40},
                 {0x00, 0xB0, 0x07, 0x64},
                 {0x60, 0x90, 0x3E, 0x00},
                 {0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7},
                 {0x00, 0xF7, 0x02, 0xF3, 0x01},
                 {0x00, 0xFF, 0x01, 0x05},
                 Text("hello"),
                 {0x10, 0xE1, 0x00, 0x40},
                 {0x00, 0xA0, 0x3C, 0x10},
                 {0x00, 0xD0, 0x20},
                 {0x00, 0xFF, 0x2F, 0x00}});
}

// Events of a track, earliest first.
std::vector<CMidiEvent*> EventsOf(const CMidiTrack& track)
{
  std::vector<CMidiEvent*> events;
  uint16_t position = track.Events().TailIndex();
  while (auto* event = static_cast<CMidiEvent*>(track.Events().GetNext(position, 1))) events.push_back(event);
  return events;
}

SmfBytes RichFile(uint16_t format = 1)
{
  return SmfBuilder().Header(format, 2, 96).Track(ConductorTrack()).Track(MusicTrack()).Bytes();
}

// Deterministic damage: one to maxEdits bytes overwritten, dropped or
// inserted at or after a position.
class FileDamage {
 public:
  explicit FileDamage(uint32_t seed) : m_seed(seed) {}
  SmfBytes Apply(const SmfBytes& original, int maxEdits, size_t from = 0)
  {
    SmfBytes file = original;
    for (int edits = 1 + int(Next() % uint32_t(maxEdits)); edits > 0; --edits) {
      const size_t at = from + Next() % (file.size() - from);
      switch (Next() % 3) {
        case 0:
          file[at] = uint8_t(Next());
          break;
        case 1:
          file.erase(file.begin() + std::ptrdiff_t(at));
          break;
        default:
          file.insert(file.begin() + std::ptrdiff_t(at), uint8_t(Next()));
          break;
      }
    }
    return file;
  }

 private:
  uint32_t Next()
  {
    m_seed = m_seed * 1103515245u + 12345u;
    return m_seed >> 8;
  }
  uint32_t m_seed;
};

class MidiFileTest : public ::testing::Test {
 protected:
  // Loads bytes into a fresh document; the result of LoadImage.
  int Load(const SmfBytes& bytes)
  {
    NewDoc();
    return doc->m_song.LoadImage(bytes);
  }
  void NewDoc()
  {
    scope.reset();
    doc = std::make_unique<MidiSongDoc>();
    scope = std::make_unique<ScopedMidiDoc>(*doc);
  }
  SmfBytes Save(int mode)
  {
    SmfBytes out;
    EXPECT_TRUE(doc->m_song.SaveImage(out, mode));
    return out;
  }
  CMidiSong& Song() { return doc->m_song; }

  kvtest::QuestionsRecorder questions;
  std::unique_ptr<MidiSongDoc> doc;
  std::unique_ptr<ScopedMidiDoc> scope;

  void TearDown() override
  {
    scope.reset();
    doc.reset();
  }
};

TEST_F(MidiFileTest, LoadKeepsEveryEventWithItsTimeAndData)
{
  ASSERT_EQ(Load(RichFile()), 1);
  EXPECT_TRUE(questions.shown.empty());
  EXPECT_EQ(Song().m_header.m_wFormat, 1);
  EXPECT_EQ(Song().m_header.m_wDivision, 96);
  EXPECT_EQ(doc->m_wTimeBase, 384);
  Dump dump = kvtest::DumpSong(Song());
  ASSERT_EQ(dump.size(), 2u);
  std::vector<std::string> conductor = {"0 FF 03 [ 43 6F 6E 64 ]", "0 FF 51 [ 07 A1 20 ]",
                                        "0 FF 58 [ 03 02 18 08 ]", "0 FF 59 [ FD 01 ]", "480 FF 2F [ ]"};
  EXPECT_EQ(dump[0], conductor);
  std::vector<std::string> music = {"0 C0 00 05",          "0 90 00 3C 40",    "96 90 00 3C 00",
                                    "96 90 00 3E 40",      "96 B0 00 07 64",   "192 90 00 3E 00",
                                    "192 F0 [ 43 12 F7 ]", "192 F7 [ F3 01 ]", "192 FF 01 [ 68 65 6C 6C 6F ]",
                                    "208 E0 01 00 40",     "208 A0 00 3C 10",  "208 D0 00 20",
                                    "208 FF 2F [ ]"};
  EXPECT_EQ(dump[1], music);
  EXPECT_EQ(doc->m_nSongEnd, 480);
  EXPECT_EQ(Song().m_usedChannels, 0x3u);
  EXPECT_EQ(doc->m_barMap.GetCount(), 3);  // 3/4 bars of 288 ticks up to 480 + 288
}

TEST_F(MidiFileTest, SaveAndLoadAgainKeepsEveryEventInEachFormat)
{
  ASSERT_EQ(Load(RichFile()), 1);
  const Dump original = kvtest::DumpSong(Song());

  // Format 1, plain and in RMID.
  for (int mode : {kSaveFormat1, kSaveFormat1Rmid}) {
    ASSERT_EQ(Load(RichFile()), 1);
    SmfBytes saved = Save(mode);
    ASSERT_EQ(Load(saved), 1) << mode;
    EXPECT_EQ(Song().m_header.m_bRiff, mode == kSaveFormat1Rmid);
    EXPECT_EQ(kvtest::DumpSong(Song()), original) << mode;
    // And once more: the saved file is stable.
    EXPECT_EQ(Save(mode), saved) << mode;
  }

  // Format 0 merges both tracks in time order (ties to the lower track) and
  // keeps the later end of track.
  ASSERT_EQ(Load(RichFile()), 1);
  ASSERT_EQ(Load(Save(kSaveFormat0)), 1);
  EXPECT_EQ(Song().m_header.m_wFormat, 0);
  Dump merged = kvtest::DumpSong(Song());
  ASSERT_EQ(merged.size(), 1u);
  std::vector<std::string> expected;
  for (const auto& track : original)
    for (const auto& line : track)
      if (line.find(" FF 2F ") == std::string::npos)
        expected.push_back(line);
  std::stable_sort(expected.begin(), expected.end(),
                   [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
  expected.push_back("480 FF 2F [ ]");
  EXPECT_EQ(merged[0], expected);
}

// The writer's direct path for plain tracks and the general one through the
// merge cursor give the same bytes: long deltas and data lengths, lyrics
// (written by verse), metas after channel messages under running status and
// long runs of notes, metas and SysEx.
TEST_F(MidiFileTest, TracksAreWrittenTheSameStraightAsThroughTheMergeCursor)
{
  SmfBytes sysEx = {0x81, 0x80, 0x80, 0x00, 0xF0, 0x81, 0x00};  // 2^21 ticks later, 128 bytes
  for (int i = 0; i < 127; ++i) sysEx.push_back(uint8_t(i));
  sysEx.push_back(0xF7);
  const SmfBytes extra = Concat({{0x00, 0x91, 0x40, 0x50},
                                 {0x00, 0xFF, 0x01, 0x01, 'x'},
                                 {0x10, 0x40, 0x00},
                                 {0x00, 0xFF, 0x05, 0x02, 'l', 'a'},
                                 sysEx,
                                 {0x00, 0xFF, 0x7F, 0x00},
                                 {0x00, 0xB1, 0x0A, 0x20},
                                 {0x00, 0xFF, 0x2F, 0x00}});
  // Meta and SysEx data of every length around the inline size between
  // notes, past many ends of the room written into, and one SysEx longer
  // than that room.
  SmfBytes mixed;
  for (int i = 0; i < 6000; ++i) {
    mixed.insert(mixed.end(), {uint8_t(i % 3), 0x92, uint8_t(40 + i % 20), uint8_t(i % 2 ? 0 : 0x40)});
    if (i % 5 == 0) {
      const uint8_t length = uint8_t(i / 5 % 40);
      mixed.insert(mixed.end(), {0x01, 0xFF, 0x01, length});
      mixed.insert(mixed.end(), length, uint8_t('a' + i % 26));
    }
    if (i == 3000) {
      mixed.insert(mixed.end(), {0x00, 0xF0, 0xCE, 0x10});  // 10000 bytes
      mixed.insert(mixed.end(), 9999, 0x11);
      mixed.push_back(0xF7);
    }
  }
  mixed.insert(mixed.end(), {0x00, 0xFF, 0x2F, 0x00});
  const SmfBytes file = SmfBuilder()
                            .Header(1, 4, 96)
                            .Track(ConductorTrack())
                            .Track(MusicTrack())
                            .Track(extra)
                            .Track(mixed)
                            .Bytes();
  // The first note of the last track is made tied alone: its note-off then
  // ends no note and is left out, but a score's mirror (options 1) writes it.
  for (int options : {0, 1})
    for (int mode : {kSaveFormat0, kSaveFormat1}) {
      SmfBytes written[2];
      for (bool straight : {false, true}) {
        ASSERT_EQ(Load(file), 1);
        doc->m_nMirrorOptions = options;
        const CGlobalMemList& list = Song().GetTrack(3)->Events();
        auto* first = static_cast<CMidiEvent*>(list.GetAt(list.TailIndex()));
        ASSERT_TRUE(first->IsNote() && first->IsNoteOn());
        first->SetTied(true);
        // A tied note kept compact is not written either.
        CMidiTrack& last = *Song().GetTrack(3);
        const uint16_t head = last.Events().HeadIndex();
        const int32_t end = static_cast<CMidiEvent*>(list.GetAt(head))->GetAbsoluteTime();
        const uint8_t flags = CMidiNoteEvent::kOn | CMidiNoteEvent::kTied;
        ASSERT_NE(last.InsertCompactAfter(head, {0x90, 0x30, 0x40, flags, end}), 0);
        CMidiSong::s_writeStraight = straight;
        written[straight] = Save(mode);
        CMidiSong::s_writeStraight = true;
      }
      EXPECT_FALSE(written[1].empty());
      EXPECT_EQ(written[1], written[0]) << mode << " options " << options;
    }
}

// Events added after loading sit out of index order in the track's list:
// the straight writer leaves a run of notes for them and comes back.
TEST_F(MidiFileTest, EditedTracksAreWrittenTheSameStraightAsThroughTheMergeCursor)
{
  SmfBytes notes;
  for (int i = 0; i < 3000; ++i)
    notes.insert(notes.end(), {uint8_t(i % 4), 0x90, uint8_t(40 + i / 2 % 20), uint8_t(i % 2 ? 0 : 0x40)});
  notes.insert(notes.end(), {0x00, 0xFF, 0x2F, 0x00});
  const SmfBytes file = SmfBuilder().Header(1, 2, 96).Track(ConductorTrack()).Track(notes).Bytes();
  for (int mode : {kSaveFormat0, kSaveFormat1}) {
    SmfBytes written[2];
    for (bool straight : {false, true}) {
      ASSERT_EQ(Load(file), 1);
      MidiPlacement placement;
      placement.track = Song().GetTrack(1);
      for (int32_t time : {5, 700, 2001, 2001, 4000}) {
        CMidiControllerEvent event = CMidiControllerEvent::Init(0, 7, time % 128);
        event.m_nTime = time;
        event.AddToTrack(placement);
      }
      CMidiSong::s_writeStraight = straight;
      written[straight] = Save(mode);
      CMidiSong::s_writeStraight = true;
    }
    EXPECT_GT(written[1].size(), 8000u);
    EXPECT_EQ(written[1], written[0]) << mode;
  }
}

TEST_F(MidiFileTest, FormatZeroSavedAsFormatOneIsSplitByChannel)
{
  SmfBytes file =
      SmfBuilder()
          .Header(0, 1, 96)
          .Track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 0x3C, 0x40, 0x00, 0x91, 0x40,
                  0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0x81, 0x40, 0x40, 0x00, 0xFF, 0x2F, 0x00})
          .Bytes();
  ASSERT_EQ(Load(file), 1);
  ASSERT_EQ(Load(Save(kSaveFormat1)), 1);
  Dump dump = kvtest::DumpSong(Song());
  ASSERT_EQ(dump.size(), 3u);
  EXPECT_EQ(dump[0], (std::vector<std::string>{"0 FF 51 [ 07 A1 20 ]", "96 FF 2F [ ]"}));
  EXPECT_EQ(dump[1], (std::vector<std::string>{"0 90 00 3C 40", "96 80 00 3C 40", "96 FF 2F [ ]"}));
  EXPECT_EQ(dump[2], (std::vector<std::string>{"0 90 01 40 40", "96 80 01 40 40", "96 FF 2F [ ]"}));
}

TEST_F(MidiFileTest, RepeatsAreWrittenInFullAndNotesSoundingAtTheRepeatEndThere)
{
  // A note held over four bars and a controller (value = bar) on each bar.
  SmfBytes music = {0x00, 0x90, 0x3C, 0x40, 0x00, 0xB0, 0x07, 0x00, 0x83, 0x00, 0x07, 0x01, 0x83, 0x00, 0x07,
                    0x02, 0x83, 0x00, 0x07, 0x03, 0x83, 0x00, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
  ASSERT_EQ(Load(SmfBuilder().Header(1, 2, 96).Track({0x00, 0xFF, 0x2F, 0x00}).Track(music).Bytes()), 1);
  ASSERT_GE(doc->m_barMap.GetCount(), 4);
  doc->m_barMap.At(0)->flags = BAR_INFO::kRepeatStart;
  doc->m_barMap.At(0)->repeatCount = 2;
  doc->m_barMap.At(1)->flags = BAR_INFO::kRepeatEnd;
  ASSERT_EQ(Load(Save(kSaveFormat1)), 1);
  Dump dump = kvtest::DumpSong(Song());
  ASSERT_EQ(dump.size(), 2u);
  EXPECT_EQ(dump[1], (std::vector<std::string>{"0 90 00 3C 40", "0 B0 00 07 00", "384 B0 00 07 01",
                                               "768 80 00 3C 40", "768 90 00 3C 40", "768 B0 00 07 00",
                                               "1152 B0 00 07 01", "1536 B0 00 07 02", "1920 B0 00 07 03",
                                               "2304 80 00 3C 40", "2304 FF 2F [ ]"}));
}

TEST_F(MidiFileTest, RepeatsThatMultiplyTheSongBeyondReasonAreRefused)
{
  // Bar 0 one controller, bar 1 a hundred, bars 2 and 3 one each.
  SmfBytes music = {0x00, 0xB0, 0x07, 0x00, 0x83, 0x00, 0x07, 0x01};
  for (int i = 0; i < 99; ++i) music.insert(music.end(), {0x03, 0x07, 0x01});
  music.insert(music.end(), {0x81, 0x5F, 0x07, 0x02, 0x83, 0x00, 0x07, 0x03, 0x00, 0xFF, 0x2F, 0x00});
  ASSERT_EQ(Load(SmfBuilder().Header(1, 2, 96).Track({0x00, 0xFF, 0x2F, 0x00}).Track(music).Bytes()), 1);
  // ||: A ||: B :|| C :|| with 127 passes each: B would be written 16129
  // times.
  doc->m_barMap.At(0)->flags = BAR_INFO::kRepeatStart;
  doc->m_barMap.At(0)->repeatCount = 127;
  doc->m_barMap.At(1)->flags = BAR_INFO::kRepeatStart | BAR_INFO::kRepeatEnd;
  doc->m_barMap.At(1)->repeatCount = 127;
  doc->m_barMap.At(2)->flags = BAR_INFO::kRepeatEnd;
  SmfBytes out;
  EXPECT_FALSE(Song().SaveImage(out, kSaveFormat1));
  // Three passes each are written in full.
  doc->m_barMap.At(0)->repeatCount = 3;
  doc->m_barMap.At(1)->repeatCount = 3;
  ASSERT_TRUE(Song().SaveImage(out, kSaveFormat1));
  ASSERT_EQ(Load(out), 1);
  EXPECT_EQ(kvtest::DumpTrack(*Song().GetTrack(1), kvtest::kDumpNoEndOfTrack).size(),
            3u * (1 + 3 * 100 + 1) + 1);
}

TEST_F(MidiFileTest, RmidIsPaddedToAnEvenLengthAndItsSizesCountThePad)
{
  // A format-0 file of odd length.
  SmfBytes file = SmfBuilder()
                      .Header(0, 1, 96)
                      .Track({0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00})
                      .Bytes();
  ASSERT_EQ(Load(file), 1);
  SmfBytes plain = Save(kSaveFormat0);
  ASSERT_EQ(plain.size() % 2, 1u);
  SmfBytes rmid = Save(kSaveFormat0Rmid);
  ASSERT_EQ(rmid.size(), plain.size() + 21);
  EXPECT_EQ(std::string(rmid.begin(), rmid.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(rmid.begin() + 8, rmid.begin() + 16), "RMIDdata");
  EXPECT_EQ(kv::LoadU32LE(rmid.data(), 4), rmid.size() - 8);
  EXPECT_EQ(kv::LoadU32LE(rmid.data(), 16), rmid.size() - 20);
  EXPECT_EQ(rmid.back(), 0);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), rmid.begin() + 20));
}

TEST_F(MidiFileTest, TrackChunksAreBoundedByTheirLengthsAndUnknownChunksSkipped)
{
  // Header longer than 6 bytes; header says 3 tracks, 4 follow; an unknown
  // chunk between them; the second track has no end of track and must not
  // read the next chunk's header as events.
  SmfBytes file = SmfBuilder()
                      .Header(1, 3, 96, 10)
                      .Track({0x00, 0xFF, 0x2F, 0x00})
                      .Track({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40})
                      .Chunk("XFIH", {0x00, 0x90, 0x30, 0x40})
                      .Track({0x00, 0x91, 0x3D, 0x40, 0x00, 0xFF, 0x2F, 0x00, 0x00, 0x92, 0x01, 0x01})
                      .Track({0x00, 0xFF, 0x2F, 0x00})
                      .Bytes();
  ASSERT_EQ(Load(file), 1);
  Dump dump = kvtest::DumpSong(Song());
  ASSERT_EQ(dump.size(), 4u);
  EXPECT_EQ(dump[1], (std::vector<std::string>{"0 90 00 3C 40", "96 80 00 3C 40"}));
  // Bytes after the end of track inside its chunk are ignored.
  EXPECT_EQ(dump[2], (std::vector<std::string>{"0 90 01 3D 40", "0 FF 2F [ ]"}));
  EXPECT_TRUE(questions.shown.empty());
}

TEST_F(MidiFileTest, TrackCutAtTheEndOfTheFileKeepsItsCompleteEvents)
{
  SmfBytes file = SmfBuilder()
                      .Header(0, 1, 96)
                      .Track({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0x90, 0x3E}, 40)
                      .Bytes();
  ASSERT_EQ(Load(file), 1);
  Dump dump = kvtest::DumpSong(Song());
  ASSERT_EQ(dump.size(), 1u);
  EXPECT_EQ(dump[0], (std::vector<std::string>{"0 90 00 3C 40", "96 80 00 3C 40"}));
}

TEST_F(MidiFileTest, FileWithoutEventTimesGetsTheDefaultSongEnd)
{
  ASSERT_EQ(Load(SmfBuilder().Header(1, 1, 96).Track({0x00, 0xFF, 0x2F, 0x00}).Bytes()), 1);
  EXPECT_EQ(doc->m_nSongEnd, 100000);
  EXPECT_EQ(doc->m_nSnapGrid, 48);  // the default grid of 24 at 384 ticks, kept as a divisor of 8
}

TEST_F(MidiFileTest, TheBarMapCoversTheSongsRealLength)
{
  // At one tick a quarter a 4/4 bar is 4 ticks long: the default end of an
  // empty song would be 25000 bars.
  struct Case {
    const char* name;
    std::vector<uint8_t> track;
    int bars;
  };
  const Case cases[] = {
      {"empty", {0x00, 0xFF, 0x2F, 0x00}, 1},
      {"a note to tick 40", {0x00, 0x90, 60, 100, 40, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Load(SmfBuilder().Header(1, 1, 1).Track(c.track).Bytes()), 1);
    EXPECT_EQ(doc->m_barMap.GetCount(), c.bars);
  }
  EXPECT_EQ(doc->m_nSongEnd, 40);
}

TEST_F(MidiFileTest, BadFilesGiveTheirMessagesAndLeaveTheSongEmpty)
{
  struct Case {
    const char* name;
    SmfBytes file;
    const char* message;  // nullptr: no message
  };
  Case cases[] = {
      {"empty", {}, nullptr},
      {"text", Text("this is plain text, not a song at all"), "This is not MIDI file"},
      {"short header", SmfBuilder().Header(0, 1, 96, 4).Bytes(), "This is not MIDI file"},
      {"division 16384", SmfBuilder().Header(0, 1, 16384).Track({0x00, 0xFF, 0x2F, 0x00}).Bytes(),
       "The time division of this file (16384 ticks per quarter note) is finer than this program can play."},
  };
  for (const Case& c : cases) {
    questions.shown.clear();
    NewDoc();
    doc->m_nPosition = 777;
    doc->m_nRangeStart = 5;
    doc->m_nRangeEnd = 9;
    EXPECT_EQ(Song().LoadImage(c.file), 0) << c.name;
    // The document is left as it was.
    EXPECT_EQ(doc->m_nPosition, 777) << c.name;
    EXPECT_EQ(doc->m_nRangeEnd, 9) << c.name;
    EXPECT_EQ(Song().CountTracks(), 0) << c.name;
    if (c.message) {
      ASSERT_EQ(questions.shown.size(), 1u) << c.name;
      EXPECT_EQ(questions.shown[0].text, c.message);
      EXPECT_EQ(questions.shown[0].caption, "");
    } else {
      EXPECT_TRUE(questions.shown.empty()) << c.name;
    }
  }
}

TEST_F(MidiFileTest, MissingFileIsReportedWithItsName)
{
  NewDoc();
  kvtest::ScratchDir dir;
  EXPECT_EQ(Song().LoadFile(dir / "none.mid"), 0);
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "Unable to open file " + (dir / "none.mid").string());
}

TEST_F(MidiFileTest, SaveFileAndLoadFileGoThroughTheDisk)
{
  ASSERT_EQ(Load(RichFile()), 1);
  Dump original = kvtest::DumpSong(Song());
  kvtest::ScratchDir dir;
  ASSERT_EQ(Song().SaveFile(dir / "a.rmi", kSaveFormat1Rmid), 1);
  EXPECT_EQ(Song().SaveFile(dir / "no" / "a.mid", kSaveFormat1), 0);
  EXPECT_EQ(questions.shown.size(), 1u);
  NewDoc();
  ASSERT_EQ(Song().LoadFile(dir / "a.rmi"), 1);
  EXPECT_EQ(kvtest::DumpSong(Song()), original);
}

TEST_F(MidiFileTest, MoreThan127TracksAreReportedAndTheFirst127Kept)
{
  SmfBuilder builder;
  builder.Header(1, 130, 96);
  for (int i = 0; i < 130; ++i) builder.Track({0x00, 0x90, uint8_t(i & 0x7F), 0x40, 0x00, 0xFF, 0x2F, 0x00});
  ASSERT_EQ(Load(builder.Bytes()), 1);
  EXPECT_EQ(Song().CountTracks(), 127);
  EXPECT_EQ(Song().GetTrack(126)->m_chNumber, 126);
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "This file holds 130 tracks; only the first 127 were read.");
}

TEST_F(MidiFileTest, TrackWithMoreEventsThanAListHoldsIsReported)
{
  // Controllers; and one key struck again and again, never ended, so that
  // each strike brings the note-off that closes the note before it.
  for (const uint8_t status : {0xB0, 0x90}) {
    SmfBytes events = {0x00, status, 0x07, 0x10};
    for (int i = 0; i < 66000; ++i) {
      events.push_back(0x00);
      events.push_back(0x07);
      events.push_back(uint8_t(i & 0x7F) | 1);
    }
    questions.shown.clear();
    ASSERT_EQ(Load(SmfBuilder().Header(0, 1, 96).Track(events).Bytes()), 1);
    EXPECT_EQ(Song().GetTrack(0)->GetEventCount(), 65533);
    ASSERT_EQ(questions.shown.size(), 1u);
    EXPECT_EQ(
        questions.shown[0].text,
        "A track of this file holds more events than a track can keep; the rest of that track was not read.");
    for (CMidiEvent* event : EventsOf(*Song().GetTrack(0)))
      if (const CMidiEvent* partner = event->GetPartner()) {
        EXPECT_EQ(partner->GetPartner(), event);
      }
  }
}

TEST_F(MidiFileTest, EveryTruncationOfAFileLoadsCleanly)
{
  SmfBytes file = RichFile();
  for (size_t size = 0; size <= file.size(); ++size) {
    SmfBytes cut(file.begin(), file.begin() + std::ptrdiff_t(size));
    Load(cut);
    Dump dump = kvtest::DumpSong(Song());
    size_t events = 0;
    for (const auto& track : dump) events += track.size();
    EXPECT_LE(events, 18u) << size;
  }
  ASSERT_EQ(Load(file), 1);
  const Dump whole = kvtest::DumpSong(Song());

  // An RMID form cut anywhere keeps at most what the whole form holds, and
  // the whole form reads as the plain file does.
  SmfBytes rmid = SmfBuilder().Header(1, 2, 96).Track(ConductorTrack()).Track(MusicTrack()).Rmid();
  for (size_t size = 0; size <= rmid.size(); size += 3) {
    const int result = Load(SmfBytes(rmid.begin(), rmid.begin() + std::ptrdiff_t(size)));
    Dump dump = kvtest::DumpSong(Song());
    size_t events = 0;
    for (const auto& track : dump) events += track.size();
    EXPECT_LE(events, 18u) << size;
    if (result == 0) {
      EXPECT_EQ(events, 0u) << size;
    }
  }
  ASSERT_EQ(Load(rmid), 1);
  EXPECT_EQ(kvtest::DumpSong(Song()), whole);
}

TEST_F(MidiFileTest, ANoteOffWithNoNoteSoundingIsLeftOutAndReadingGoesOn)
{
  SmfBytes file = SmfBuilder()
                      .Header(0, 1, 96)
                      .Track({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40,  // a note
                              0x00, 0x80, 0x3E, 0x40,                          // stray note-off
                              0x00, 0x90, 0x3C, 0x00,                          // stray, as velocity 0
                              0x10, 0x90, 0x40, 0x50, 0x10, 0x40, 0x00,        // a second note
                              0x00, 0xB0, 0x07, 0x64, 0x00, 0xFF, 0x2F, 0x00})
                      .Bytes();
  ASSERT_EQ(Load(file), 1);
  EXPECT_TRUE(questions.shown.empty());
  Dump dump = kvtest::DumpSong(Song());
  ASSERT_EQ(dump.size(), 1u);
  EXPECT_EQ(dump[0], (std::vector<std::string>{"0 90 00 3C 40", "96 80 00 3C 40", "112 90 00 40 50",
                                               "128 90 00 40 00", "128 B0 00 07 64", "128 FF 2F [ ]"}));
  for (CMidiEvent* event : EventsOf(*Song().GetTrack(0)))
    if (event->IsNote()) {
      EXPECT_NE(event->GetPartner(), nullptr) << event->GetAbsoluteTime();
    }

  // The channels used are those of what is kept: notes on channel 4 count,
  // a stray note-off alone on channel 6 does not.
  ASSERT_EQ(Load(SmfBuilder()
                     .Header(0, 1, 96)
                     .Track({0x00, 0x93, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00, 0x85, 0x3E, 0x40, 0x00, 0xFF, 0x2F, 0x00})
                     .Bytes()),
            1);
  EXPECT_EQ(Song().m_usedChannels, 1u << 3);
}

// A note-off ends the earliest note of its key still sounding; a note is
// closed where its key is struck again only when the file never ends it.
TEST_F(MidiFileTest, NoteOffsPairFirstInFirstOutAndOnlyUnendedNotesCloseAtTheNextStrike)
{
  struct Case {
    const char* name;
    std::vector<uint8_t> events;                   // track data before the end of track
    std::vector<std::pair<int, int>> notes;        // (start, end) of each note, -1: never ends
  } cases[] = {
      {"struck again, one note-off: the first ends at the second strike",
       {0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x41, 0x60, 0x80, 0x3C, 0x40},
       {{0, 96}, {96, 192}}},
      {"two overlapping notes with their own note-offs keep their lengths",
       {0x00, 0x90, 0x3C, 0x40, 0x0A, 0x3C, 0x40, 0x0A, 0x80, 0x3C, 0x40, 0x0A, 0x3C, 0x40},
       {{0, 20}, {10, 30}}},
      {"a long note struck over by a short one keeps its end",
       {0x00, 0x90, 0x3C, 0x40, 0x81, 0x2A, 0x3C, 0x40, 0x01, 0x80, 0x3C, 0x40, 0x60, 0x3C, 0x40},
       {{0, 171}, {170, 267}}},
      {"three strikes and two note-offs: only the first closes early",
       {0x00, 0x90, 0x3C, 0x40, 0x0A, 0x3C, 0x40, 0x0A, 0x3C, 0x40, 0x0A, 0x80, 0x3C, 0x40, 0x0A, 0x3C, 0x40},
       {{0, 10}, {10, 30}, {20, 40}}},
      {"a note never ended at all stays open",
       {0x00, 0x90, 0x3C, 0x40, 0x0A, 0x80, 0x3E, 0x40},
       {{0, -1}}},
  };
  auto notesOf = [](const CMidiTrack& track) {
    std::vector<std::pair<int, int>> notes;
    for (CMidiEvent* event : EventsOf(track))
      if (event->IsNote() && event->IsNoteOn())
        notes.emplace_back(event->GetAbsoluteTime(),
                           event->GetPartner() ? int(event->GetPartner()->GetAbsoluteTime()) : -1);
    std::sort(notes.begin(), notes.end());
    return notes;
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data = c.events;
    data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});
    ASSERT_EQ(Load(SmfBuilder().Header(0, 1, 96).Track(data).Bytes()), 1) << c.name;
    EXPECT_EQ(notesOf(*Song().GetTrack(0)), c.notes) << c.name;
    for (CMidiEvent* event : EventsOf(*Song().GetTrack(0)))
      if (event->IsNote() && !event->IsNoteOn()) {
        EXPECT_NE(event->GetPartner(), nullptr) << c.name << " note-off at " << event->GetAbsoluteTime();
      }
    bool ended = true;
    for (auto& note : c.notes) ended = ended && note.second >= 0;
    if (!ended)
      continue;  // saving closes a note left sounding
    ASSERT_EQ(Load(Save(kSaveFormat0)), 1) << c.name;
    EXPECT_EQ(notesOf(*Song().GetTrack(0)), c.notes) << c.name << ", saved and read again";
  }
  EXPECT_TRUE(questions.shown.empty());
}

// Notes still sounding where a track ends stay open: a note-off of the next
// track on the same key and channel is a stray there, also after the key's
// notes went through a closure and its withdrawal.
TEST_F(MidiFileTest, ANoteLeftSoundingAtATracksEndIsNotEndedByTheNextTrack)
{
  SmfBytes file = SmfBuilder()
                      .Header(1, 2, 96)
                      .Track({0x00, 0x90, 0x3C, 0x40,  // never ended
                              0x00, 0x3E, 0x40, 0x0A, 0x3E, 0x41,  // struck again
                              0x0A, 0x80, 0x3E, 0x40, 0x0A, 0x80, 0x3E, 0x40,  // both ended after all
                              0x0A, 0x90, 0x3E, 0x42,  // never ended
                              0x00, 0xFF, 0x2F, 0x00})
                      .Track({0x05, 0x80, 0x3C, 0x40, 0x00, 0x80, 0x3E, 0x40,  // strays here
                              0x05, 0x90, 0x3C, 0x40, 0x0A, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})
                      .Bytes();
  ASSERT_EQ(Load(file), 1);
  auto notesOf = [](const CMidiTrack& track) {
    std::vector<std::tuple<int, int, int>> notes;  // key, start, end (-1: never ends)
    for (CMidiEvent* event : EventsOf(track))
      if (event->IsNote() && event->IsNoteOn())
        notes.emplace_back(event->GetKey(), event->GetAbsoluteTime(),
                           event->GetPartner() ? int(event->GetPartner()->GetAbsoluteTime()) : -1);
    std::sort(notes.begin(), notes.end());
    return notes;
  };
  using Notes = std::vector<std::tuple<int, int, int>>;
  EXPECT_EQ(notesOf(*Song().GetTrack(0)), (Notes{{0x3C, 0, -1}, {0x3E, 0, 20}, {0x3E, 10, 30}, {0x3E, 40, -1}}));
  EXPECT_EQ(notesOf(*Song().GetTrack(1)), (Notes{{0x3C, 10, 20}}));
  EXPECT_EQ(kvtest::DumpTrack(*Song().GetTrack(1)),
            (std::vector<std::string>{"10 90 00 3C 40", "20 80 00 3C 40", "20 FF 2F [ ]"}));
}

// The pairing's table of sounding notes is kept for the next file read on
// the thread: a read that stops inside a track, as when memory runs out,
// must not leave a note sounding there for the next file.
TEST_F(MidiFileTest, ANoteSoundingWhereAReadStoppedIsGoneForTheNextRead)
{
  {
    CMidiTrack track;
    NotePairing pairing;
    ASSERT_NE(pairing.Link(track, NotePairing::FileNote(0x91, 0x3C, 0x40, 0)), 0);
  }
  CMidiTrack track;
  NotePairing pairing;
  EXPECT_EQ(pairing.Link(track, NotePairing::FileNote(0x81, 0x3C, 0x40, 10)), NotePairing::kSkipped);
}

// The reader pairs notes in one pass, closing a note at a strike at once
// and withdrawing the closure when a later note-off needs the note. The
// pairs must be those chosen with the whole track in view: here each key's
// notes are paired again after the fact, the earliest notes closed at a
// strike while every later note-off still finds a note.
TEST_F(MidiFileTest, NotesPairedInOnePassMatchThePairsChosenWithTheWholeTrackInView)
{
  struct Event {
    int time;
    bool on;
  };
  // (start, end) of each note-on of one key in file order; -1: never ends.
  auto pairAfterTheFact = [](std::vector<Event> events) {
    std::vector<Event> kept;
    int sounding = 0;
    for (const Event& e : events) {
      if (!e.on && sounding == 0)
        continue;  // a note-off with nothing sounding is left out
      sounding += e.on ? 1 : -1;
      kept.push_back(e);
    }
    const size_t n = kept.size();
    std::vector<int> before(n);
    sounding = 0;
    for (size_t i = 0; i < n; ++i) {
      before[i] = sounding;
      sounding += kept[i].on ? 1 : -1;
    }
    // allowance[i]: the most closures before event i that leave every
    // note-off from i on a note.
    std::vector<int> allowance(n + 1, sounding);
    for (size_t i = n; i-- > 0;)
      allowance[i] = kept[i].on ? allowance[i + 1] : std::min(allowance[i + 1], before[i] - 1);
    std::vector<std::pair<int, int>> notes;
    std::vector<size_t> queue;
    size_t head = 0;
    int closed = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!kept[i].on) {
        notes[queue[head++]].second = kept[i].time;
        continue;
      }
      if (head < queue.size() && closed + 1 <= allowance[i + 1]) {
        notes[queue[head++]].second = kept[i].time;
        ++closed;
      }
      queue.push_back(notes.size());
      notes.emplace_back(kept[i].time, -1);
    }
    return notes;
  };

  uint32_t seed = 99;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  for (int round = 0; round < 400; ++round) {
    // Two keys on two channels; runs of strikes and of note-offs long
    // enough to withdraw many closures, and scattered events between.
    // Now and then a delta of two bytes, which the reader takes one event
    // at a time, in the middle of a key's closures.
    std::map<int, std::vector<Event>> byKey;  // channel * 128 + key
    SmfBytes data;
    int time = 0;
    const int events = 20 + int(next(400));
    for (int i = 0; i < events;) {
      const int run = next(4) == 0 ? 1 + int(next(60)) : 1;
      const bool on = next(100) < (round % 3 == 0 ? 65u : 50u);
      const int channel = int(next(2));
      const int key = 60 + int(next(2));
      for (int k = 0; k < run && i < events; ++k, ++i) {
        const int delta = next(16) == 0 ? 0x80 + int(next(0x80)) : int(next(3));
        time += delta;
        if (delta >= 0x80)
          data.push_back(uint8_t(0x80 | delta >> 7));
        data.push_back(uint8_t(delta & 0x7F));
        if (next(10) == 0) {
          data.insert(data.end(), {uint8_t(0xB0 | channel), 0x07, 0x40});
          continue;
        }
        const uint8_t status = on ? uint8_t(0x90 | channel) : next(2) ? uint8_t(0x80 | channel) : uint8_t(0x90 | channel);
        data.insert(data.end(), {status, uint8_t(key), uint8_t(on ? 0x40 : 0x00)});
        byKey[channel * 128 + key].push_back({time, on});
      }
    }
    data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});
    ASSERT_EQ(Load(SmfBuilder().Header(0, 1, 96).Track(data).Bytes()), 1) << round;

    std::map<int, std::vector<std::pair<int, int>>> loaded;
    for (CMidiEvent* event : EventsOf(*Song().GetTrack(0))) {
      if (!event->IsNote())
        continue;
      const CMidiEvent* partner = event->GetPartner();
      if (partner) {
        ASSERT_EQ(partner->GetPartner(), event) << round;
      }
      if (event->IsNoteOn()) {
        loaded[event->GetChannel() * 128 + event->GetKey()].emplace_back(
            event->GetAbsoluteTime(), partner ? int(partner->GetAbsoluteTime()) : -1);
      } else {
        ASSERT_NE(partner, nullptr) << round;
      }
    }
    for (auto& [key, keyEvents] : byKey) EXPECT_EQ(loaded[key], pairAfterTheFact(keyEvents)) << round << " key " << key;
  }
  EXPECT_TRUE(questions.shown.empty());
}

// A track's channel entries name the channels written through its channel
// keys; the writer matches note-ons and note-offs by the channel written, so
// every note-on written keeps its note-off.
TEST_F(MidiFileTest, EveryNoteOnWrittenKeepsItsNoteOffWhateverEntriesItsHalvesUse)
{
  // Two tracks on channel 0: key 60 from 0 to 96, and again from 48 to 72.
  const SmfBytes overlapping = SmfBuilder()
                                   .Header(1, 2, 96)
                                   .Track({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})
                                   .Track({0x30, 0x90, 0x3C, 0x40, 0x18, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})
                                   .Bytes();
  // One track: key 60 on channel 0 from 0 to 96, on channel 1 from 96 to 192.
  const SmfBytes twoPieces = SmfBuilder()
                                 .Header(1, 1, 96)
                                 .Track({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0x91, 0x3C, 0x40,
                                         0x60, 0x81, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})
                                 .Bytes();
  const struct {
    const char* name;
    const SmfBytes& file;
    int mode;
    std::function<void(CMidiSong&)> change;
    std::vector<std::string> expected;
  } cases[] = {
      {"the second track's entry 0 plays on channel 1, merged into one track", overlapping, kSaveFormat0,
       [](CMidiSong& song) { song.GetTrackAt(1)->SetChannelKey(0, 1); },
       {"0 90 00 3C 40", "48 90 01 3C 40", "72 80 01 3C 40", "96 80 00 3C 40", "96 FF 2F [ ]"}},
      {"a note tied from entry 0 to entry 1, both on channel 0", twoPieces, kSaveFormat1,
       [](CMidiSong& song) {
         CMidiTrack& track = *song.GetTrackAt(0);
         track.SetChannelKey(1, 0);
         std::vector<CMidiEvent*> events = EventsOf(track);
         events[1]->SetTied(true);
         events[2]->SetTied(true);
       },
       {"0 90 00 3C 40", "192 80 00 3C 40", "192 FF 2F [ ]"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Load(c.file), 1) << c.name;
    c.change(Song());
    ASSERT_EQ(Load(Save(c.mode)), 1) << c.name;
    Dump dump = kvtest::DumpSong(Song(), 0);
    ASSERT_FALSE(dump.empty()) << c.name;
    EXPECT_EQ(dump.back(), c.expected) << c.name;
    for (CMidiEvent* event : EventsOf(*Song().GetTrackAt(Song().LastTrack())))
      if (event->IsNote()) {
        EXPECT_NE(event->GetPartner(), nullptr) << c.name << " at " << event->GetAbsoluteTime();
      }
  }
}
TEST_F(MidiFileTest, RandomlyDamagedFilesLoadAndSaveWithoutHarm)
{
  const SmfBytes original = RichFile();
  FileDamage damage(12345);
  for (int round = 0; round < 3000; ++round) {
    const SmfBytes file = damage.Apply(original, 4);
    if (Load(file) == 1) {
      SmfBytes saved;
      EXPECT_TRUE(Song().SaveImage(saved, kSaveFormat1)) << round;
      EXPECT_EQ(Load(saved), 1) << round;
    }
  }
}

// Channel events taken straight from the bytes must read exactly as the
// event classes read them, around damage too: the same events, node
// indices, note pairs, channels and messages.
TEST_F(MidiFileTest, DamagedFilesReadTheSameStraightFromTheBytesAsThroughTheEventClasses)
{
  auto trace = [&](const SmfBytes& file, bool plain) {
    CMidiSong::s_readPlainEvents = plain;
    questions.shown.clear();
    const int result = Load(file);
    CMidiSong::s_readPlainEvents = true;
    std::string text = std::to_string(result) + " " + std::to_string(questions.shown.size()) + "\n";
    return text + kvtest::DumpLoadedSong(Song());
  };
  // Notes under running status with a struck-again key, controllers, a
  // program, pressure and pitch bends, a SysEx and meta events between them.
  const SmfBytes dense = Concat({{0x00, 0x91, 0x3C, 0x40, 0x05, 0x3C, 0x50, 0x05, 0x3C, 0x00, 0x00, 0x40, 0x40},
                                 {0x00, 0xB1, 0x07, 0x64, 0x01, 0x0A, 0x20, 0x00, 0xC1, 0x05, 0x00, 0xD1, 0x30},
                                 {0x81, 0x00, 0xE1, 0x00, 0x40, 0x10, 0x7F, 0x7F, 0x00, 0xF0, 0x02, 0x43, 0xF7},
                                 {0x00, 0x91, 0x40, 0x00, 0x83, 0x60, 0xA1, 0x3C, 0x10, 0x00, 0xFF, 0x01, 0x01},
                                 {0x41, 0x00, 0x81, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}});
  // A closure withdrawn frees a node that the next note takes, with a few
  // bytes of the track left.
  const SmfBytes withdrawn = Concat({{0x00, 0x91, 0x3C, 0x40, 0x05, 0x3C, 0x50, 0x05, 0x3C, 0x00, 0x05, 0x3C, 0x00},
                                     {0x00, 0x91, 0x3E, 0x40, 0x81, 0x00, 0xFF, 0x2F, 0x00}});
  // Notes of short deltas that run past the last time a song holds:
  // seven deltas of 0x0FFFFFFF and one of 0x0FFFFF00 bring the time to 255
  // ticks before it.
  SmfBytes late;
  for (int i = 0; i < 7; ++i) late = Concat({late, {0xFF, 0xFF, 0xFF, 0x7F, 0xB0, 0x07, uint8_t(i)}});
  late = Concat({late, {0xFF, 0xFF, 0xFE, 0x00, 0x90, 0x3C, 0x40}});
  for (int i = 0; i < 16; ++i) late = Concat({late, {0x3F, uint8_t(0x3C + i % 2), uint8_t(i % 2 ? 0 : 0x40)}});
  late = Concat({late, {0x00, 0xFF, 0x2F, 0x00}});
  // A key struck again and again, each strike closing the note before, one
  // strike after a delta of two bytes; then more note-offs than notes
  // sound, which withdraw closures. The next track starts with a note-off
  // of that key, which finds nothing sounding there.
  SmfBytes strikes = {0x00, 0x91, 0x3C, 0x40};
  for (int i = 0; i < 9; ++i) strikes = Concat({strikes, i == 5 ? SmfBytes{0x81, 0x00, 0x3C, 0x41} : SmfBytes{0x02, 0x3C, 0x40}});
  strikes = Concat({strikes, {0x02, 0x81, 0x3C, 0x40}});
  for (int i = 0; i < 12; ++i) strikes = Concat({strikes, {0x02, 0x3C, 0x40}});
  strikes = Concat({strikes, {0x00, 0xFF, 0x2F, 0x00}});
  const SmfBytes afterStrikes = {0x00, 0x81, 0x3C, 0x40, 0x00, 0x91, 0x3C, 0x40, 0x05, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
  for (const SmfBytes& original : {RichFile(), SmfBuilder().Header(0, 1, 96).Track(dense).Bytes(),
                                   SmfBuilder().Header(0, 1, 96).Track(withdrawn).Bytes(),
                                   SmfBuilder().Header(0, 1, 96).Track(late).Bytes(),
                                   SmfBuilder().Header(1, 2, 96).Track(strikes).Track(afterStrikes).Bytes()}) {
    EXPECT_EQ(trace(original, true), trace(original, false));
    FileDamage damage(777);
    for (int round = 0; round < 2000; ++round) {
      const SmfBytes file = damage.Apply(original, 3, 14);  // the tracks only
      ASSERT_EQ(trace(file, true), trace(file, false)) << round;
    }
  }
}

TEST_F(MidiFileTest, EventsFarBeyondTheBarMapAreStillWritten)
{
  // Seven deltas of 0x0FFFFFFF put the last events near the end of time,
  // far past the bars the map can hold.
  SmfBytes events;
  for (int i = 0; i < 7; ++i) {
    SmfBytes event = {0xFF, 0xFF, 0xFF, 0x7F, 0xB0, 0x07, uint8_t(i)};
    events.insert(events.end(), event.begin(), event.end());
  }
  events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
  ASSERT_EQ(Load(SmfBuilder().Header(0, 1, 96).Track(events).Bytes()), 1);
  EXPECT_EQ(doc->m_barMap.GetCount(), CBarMap::kMaxBars);
  const Dump before = kvtest::DumpSong(Song());
  ASSERT_EQ(before[0].size(), 8u);
  EXPECT_EQ(before[0][6], "1879048185 B0 00 07 06");
  ASSERT_EQ(Load(Save(kSaveFormat0)), 1);
  EXPECT_EQ(kvtest::DumpSong(Song()), before);
}

TEST_F(MidiFileTest, SmpteDivisionGivesTheTickRateAndIsWrittenBack)
{
  SmfBytes file = SmfBuilder()
                      .Header(1, 1, 0xE728)
                      .Track({0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00})
                      .Bytes();
  ASSERT_EQ(Load(file), 1);
  EXPECT_TRUE(Song().m_time.smpte);
  EXPECT_EQ(doc->m_wTimeBase, 384);
  EXPECT_EQ(doc->m_wTempo, 1000);  // 25 frames of 40 ticks per second
  SmfBytes saved = Save(kSaveFormat1);
  EXPECT_EQ(kv::LoadU16BE(saved.data(), 12), 0xE728);

  // A division of 0 is read as 96 and written so.
  ASSERT_EQ(Load(SmfBuilder().Header(1, 1, 0).Track({0x00, 0xFF, 0x2F, 0x00}).Bytes()), 1);
  EXPECT_EQ(doc->m_wTimeBase, 384);
  EXPECT_EQ(kv::LoadU16BE(Save(kSaveFormat1).data(), 12), 96);
}

TEST_F(MidiFileTest, SavingWithAnyBarDataEndsAndReloads)
{
  ASSERT_EQ(Load(RichFile()), 1);
  uint32_t seed = 99;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 500; ++round) {
    for (int i = 0; i < doc->m_barMap.GetCount(); ++i) {
      BAR_INFO& bar = *doc->m_barMap.At(i);
      bar.flags = uint8_t(next() & 0x7F);
      bar.repeatCount = uint8_t(next() % 4);
      bar.endingMask = next() & 0x7;
      bar.jumpTarget = (next() % 2) ? BAR_INFO::kNoJump : uint16_t(next() % 4);
      bar.stopMask = uint16_t(next() & 0x70);
    }
    SmfBytes out;
    if (Song().SaveImage(out, round % 2 ? kSaveFormat0 : kSaveFormat1Rmid)) {
      MidiSongDoc other;
      ScopedMidiDoc scope(other);
      EXPECT_EQ(other.m_song.LoadImage(out), 1) << round;
    }
  }
}

TEST_F(MidiFileTest, ClearEmptiesTheSongAndResetsTheTimeState)
{
  ASSERT_EQ(Load(SmfBuilder().Header(1, 1, 480).Track({0x00, 0xFF, 0x2F, 0x00}).Bytes()), 1);
  EXPECT_EQ(doc->m_wTimeBase, 1920);
  Song().Clear();
  EXPECT_EQ(Song().CountTracks(), 0);
  EXPECT_EQ(doc->m_wTimeBase, 384);
  EXPECT_EQ(doc->m_nSnapGrid, 24);
  EXPECT_EQ(doc->m_nSongEnd, 0);
  EXPECT_EQ(Song().m_header.m_wDivision, 96);
  EXPECT_TRUE(Song().m_undo.IsEmpty());
}

TEST_F(MidiFileTest, CorruptBytesInsideATrackAreSkipped)
{
  // A data byte with no running status, an illegal status F4, a SysEx whose
  // length runs past the chunk, then good events are not reached.
  SmfBytes file = SmfBuilder()
                      .Header(0, 1, 96)
                      .Track({0x00, 0x3C, 0x00, 0x90, 0x3C, 0x40, 0x00, 0xF4, 0x10, 0x80, 0x3C, 0x40, 0x00,
                              0xF0, 0x7F, 0x01})
                      .Bytes();
  ASSERT_EQ(Load(file), 1);
  Dump dump = kvtest::DumpSong(Song());
  ASSERT_EQ(dump.size(), 1u);
  EXPECT_EQ(dump[0], (std::vector<std::string>{"0 90 00 3C 40", "16 80 00 3C 40"}));
}

TEST_F(MidiFileTest, AStraySystemMessageInATrackKeepsItsTimeForTheEventsAfterIt)
{
  // A note at 0, a system message 96 ticks later, a note at 288.
  for (int status = 0xF1; status <= 0xFE; ++status) {
    if (status == 0xF7)
      continue;
    SmfBytes events = {0x00, 0x90, 0x3C, 0x40, 0x60, uint8_t(status)};
    const int dataBytes = status == 0xF2 ? 2 : (status == 0xF1 || status == 0xF3) ? 1 : 0;
    for (int i = 0; i < dataBytes; ++i) events.push_back(0x01);
    events.insert(events.end(), {0x81, 0x40, 0x90, 0x3E, 0x40, 0x60, 0xFF, 0x2F, 0x00});
    ASSERT_EQ(Load(SmfBuilder().Header(0, 1, 96).Track(events).Bytes()), 1) << status;
    Dump dump = kvtest::DumpSong(Song());
    ASSERT_EQ(dump.size(), 1u) << status;
    EXPECT_NE(std::find(dump[0].begin(), dump[0].end(), "288 90 00 3E 40"), dump[0].end()) << status;
  }
}

}  // namespace

namespace {

TEST_F(MidiFileTest, AGapLongerThanADeltaCanHoldSurvivesSaveAndLoadExactly)
{
  SmfBytes file = SmfBuilder()
                      .Header(0, 1, 96)
                      .Track({0x00, 0xB0, 0x07, 0x10, 0x0A, 0x0A, 0x20, 0x00, 0x0B, 0x30, 0x00, 0xFF, 0x2F, 0x00})
                      .Bytes();
  ASSERT_EQ(Load(file), 1);
  // The second controller moves two deltas' worth (and a bit) later.
  constexpr int32_t kFar = 2 * 0x0FFFFFFF + 10;
  std::vector<CMidiEvent*> events = EventsOf(*Song().GetTrack(0));
  ASSERT_EQ(events.size(), 4u);
  events[1]->m_nTime = kFar;
  events[2]->m_nTime = kFar;
  events[3]->m_nTime = kFar;
  SmfBytes saved = Save(kSaveFormat0);
  // The gap is written as two fillers at the longest delta and the rest.
  const SmfBytes filler = {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00};
  EXPECT_NE(std::search(saved.begin(), saved.end(), filler.begin(), filler.end()), saved.end());
  ASSERT_EQ(Load(saved), 1);
  EXPECT_EQ(kvtest::DumpSong(Song(), kvtest::kDumpNoEndOfTrack)[0],
            (std::vector<std::string>{"0 B0 00 07 10", std::to_string(kFar) + " B0 00 0A 20",
                                      std::to_string(kFar) + " B0 00 0B 30"}));
}

// Lyrics from a file are single syllables: an empty one is held as "_" (and
// written back empty), a verse separator byte is left out, and text events
// that are empty but not fillers stay.
TEST_F(MidiFileTest, LyricsAndEmptyTextsOfAFileAreWrittenBackAsRead)
{
  SmfBytes file = SmfBuilder()
                      .Header(0, 1, 96)
                      .Track({0x00, 0xFF, 0x05, 0x00,                          // empty lyric
                              0x10, 0xFF, 0x05, 0x01, '_',                     // "_"
                              0x10, 0xFF, 0x05, 0x04, 'l', 0x19, 'a', 0x00,    // separator, trailing zero
                              0x10, 0xFF, 0x01, 0x00,                          // empty text
                              0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x01, 'x',   // text at the longest delta
                              0x00, 0xFF, 0x2F, 0x00})
                      .Bytes();
  const std::vector<std::string> expected = {"0 FF 05 [ 5F ]",    "16 FF 05 [ 5F ]",
                                             "32 FF 05 [ 6C 61 ]", "48 FF 01 [ ]",
                                             "268435503 FF 01 [ 78 ]"};
  ASSERT_EQ(Load(file), 1);
  EXPECT_EQ(kvtest::DumpSong(Song(), kvtest::kDumpNoEndOfTrack)[0], expected);
  const SmfBytes saved = Save(kSaveFormat0);
  const SmfBytes emptyLyric = {0x00, 0xFF, 0x05, 0x00, 0x10, 0xFF, 0x05, 0x00};
  EXPECT_NE(std::search(saved.begin(), saved.end(), emptyLyric.begin(), emptyLyric.end()), saved.end());
  ASSERT_EQ(Load(saved), 1);
  EXPECT_EQ(kvtest::DumpSong(Song(), kvtest::kDumpNoEndOfTrack)[0], expected);
  EXPECT_TRUE(questions.shown.empty());
}

// Files the fuzzer found to change on their first save: a save and a load
// give the events of the first load (notes closed and tracks ended aside).
TEST_F(MidiFileTest, FilesOnceChangedBySavingNowRoundTripExactly)
{
  const std::vector<SmfBytes> files = {
      // Skipped corrupt events carry a gap past 28 bits between two kept ones.
      {
       0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x01, 0xE0, 0x4D, 0x54,
       0x72, 0x6B, 0x60, 0x80, 0x3C, 0x00, 0x00, 0x90, 0x40, 0x5A, 0x60, 0x40, 0x00, 0x00, 0xC0, 0x05,
       0x00, 0x7B, 0x7B, 0x7B, 0x7B, 0x7B, 0x7B, 0x7B, 0x7B, 0x7B, 0x7B, 0x7B, 0x7B, 0x7B, 0x00, 0x00,
       0x00, 0x01, 0x01, 0xE0, 0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x1F, 0x00, 0x90, 0x3C, 0x64,
       0x60, 0x80, 0x3C, 0x00, 0x00, 0x90, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
       0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
       0xFF, 0xFF, 0xFF, 0xFF, 0x54, 0x68, 0x81, 0x00, 0xE0, 0x00, 0x40, 0x00, 0xFF, 0x2F, 0x00, 0x00,
       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      },
      // An empty lyric among corrupt events.
      {
       0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x03, 0x00, 0x60, 0x4D, 0x54,
       0x72, 0x6B, 0x00, 0x2E, 0x00, 0x13, 0xFC, 0xFE, 0x51, 0x03, 0x07, 0xA1, 0xD3, 0x00, 0xFF, 0x58,
       0x04, 0x03, 0x02, 0x18, 0xFF, 0xFD, 0xFF, 0xFF, 0x08, 0x00, 0xFF, 0x6F, 0x00, 0x4D, 0x54, 0x72,
       0x6B, 0x00, 0x00, 0x00, 0x1F, 0x32, 0x5A, 0x60, 0x40, 0x00, 0x00, 0xC0, 0x05, 0x00, 0xB0, 0x07,
       0x64, 0x81, 0x00, 0xE0, 0x00, 0x40, 0x00, 0xFF, 0x05, 0x00, 0xB0, 0x07, 0x64, 0x81, 0x00, 0xE0,
       0x00, 0x40, 0x00, 0xFF, 0x0F, 0x00, 0x7E, 0x27, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0xFF, 0x03, 0x04,
       0x50, 0x69, 0x61, 0x7E, 0x00, 0xFF, 0x2F, 0x00,
      },
      // A note struck again while sounding.
      {
       0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x01, 0xE7, 0x28, 0x4D, 0x54,
       0x72, 0x6B, 0x00, 0xC0, 0x05, 0x00, 0xB0, 0xC0, 0x05, 0x00, 0xB0, 0x01, 0x9C, 0x81, 0x3F, 0x00,
       0xFF, 0x2F, 0x00, 0x4D, 0x2F, 0x00, 0x4D,
      },
  };
  const int filter = kvtest::kDumpNoEndOfTrack | kvtest::kDumpNoNoteOffs;
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_EQ(Load(files[i]), 1) << i;
    const Dump first = kvtest::DumpSong(Song(), filter);
    const int mode = Song().m_header.m_wFormat == 0 ? kSaveFormat0 : kSaveFormat1;
    ASSERT_EQ(Load(Save(mode)), 1) << i;
    EXPECT_EQ(kvtest::DumpSong(Song(), filter), first) << i;
  }
}

}  // namespace
