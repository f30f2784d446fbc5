// MIDI songs converted into scores: the score's mirror plays back the notes
// of the file (onset, length, key), for small songs written here and for the
// engraved test pages' own MIDI files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "editor/score_editor.h"
#include "midi/device_masks.h"
#include "midi/midi_doc.h"
#include "midi/name_sets.h"
#include "midi/note_events.h"
#include "midi/smf_chunks.h"
#include "midi/song_doc.h"
#include "midi_ui/tempo/tempo_entry.h"
#include "notation/engine_callbacks.h"
#include "notation/page_layout.h"
#include "notation/point_edit_layout.h"
#include "notation/record_helpers.h"
#include "notation/signatures.h"
#include "platform/core/block_table.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/instruments.h"
#include "score/object_records.h"
#include "score/point_edit_callbacks.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/signatures.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/store_alloc.h"
#include "score/structure_tables.h"
#include "score_midi/chord_expansion.h"
#include "score_midi/midi_to_score.h"
#include "score_midi/score_midi_link.h"
#include "score_midi/score_to_midi.h"
#include "score_midi/stem_expansion.h"
#include "support/output_devices.h"
#include "support/recording_questions.h"
#include "support/test_paths.h"
#include "tests/score_midi/midi_song_builder.h"

namespace {

using kvtest::SongNote;

// A note as heard: onset and length in 1/384 of a whole note, key.
struct Heard {
  int32_t on, length;
  int key;
  auto operator<=>(const Heard&) const = default;
};

std::vector<Heard> NotesOf(const CMidiSong& song, int32_t whole, bool skipDrums = true)
{
  std::vector<Heard> notes;
  for (int n = 0; n < song.CountTracks(); ++n) {
    const CMidiTrack* track = song.GetTrackAt(n);
    uint16_t position = track->Events().TailIndex();
    while (auto* event = static_cast<const CMidiEvent*>(track->Events().GetNext(position, 1))) {
      if (!event->IsNote() || !event->IsNoteOn() || !event->GetPartner())
        continue;
      if (skipDrums && (event->GetChannelKey() & 0xF) == 9)
        continue;
      const int32_t on = event->GetAbsoluteTime();
      const int32_t off = event->GetPartner()->GetAbsoluteTime();
      notes.push_back({int32_t(int64_t(on) * 384 / whole), int32_t(int64_t(off - on) * 384 / whole),
                       event->GetKey()});
    }
  }
  std::sort(notes.begin(), notes.end());
  return notes;
}

// F1 of the notes heard against the notes wanted, matched exactly.
double F1(const std::vector<Heard>& heard, const std::vector<Heard>& wanted)
{
  std::multiset<Heard> left(wanted.begin(), wanted.end());
  int matched = 0;
  for (const Heard& h : heard)
    if (auto it = left.find(h); it != left.end()) {
      left.erase(it);
      ++matched;
    }
  if (heard.empty() || wanted.empty())
    return heard.empty() && wanted.empty() ? 1.0 : 0.0;
  const double p = double(matched) / double(heard.size());
  const double r = double(matched) / double(wanted.size());
  return p + r > 0 ? 2 * p * r / (p + r) : 0.0;
}

class MidiToScore : public ::testing::Test {
 protected:
  void SetUp() override { ResetScoreMidiLinks(); }
  void TearDown() override
  {
    editor.reset();
    header.reset();
    ResetScoreMidiLinks();
  }

  // Loads the file and converts it into a new score.
  // adjust changes the loaded song before it is converted.
  MidiToScoreOutcome Convert(const std::vector<uint8_t>& file, const MidiToScoreOptions& options = {},
                             const std::function<void(CMidiSong&)>& adjust = {})
  {
    editor.reset();
    header.reset();
    ResetScoreMidiLinks();
    song = std::make_unique<MidiSongDoc>();
    {
      ScopedMidiDoc scope(*song);
      EXPECT_EQ(song->m_song.LoadImage(file), 1);
      if (adjust)
        adjust(song->m_song);
    }
    wanted = NotesOf(song->m_song, int32_t(song->m_song.m_time.timeBase));
    editor.reset();
    header = AllocScoreHeader();
    ScopedCurrentScore current(header.get());
    score = InitScore(header.get());
    editor = std::make_unique<CScoreEditor>(header.get(), score);
    ScopedMidiDoc scope(*song);
    return ConvertMidiToScore(*editor, song->m_song, "Song", options);
  }
  // The notes the score's mirror plays, written out and read back as a file.
  std::vector<Heard> Played()
  {
    ScopedCurrentScore current(header.get());
    EXPECT_EQ(CreateScoreMidDoc(header.get(), score), 1);
    EXPECT_EQ(ConvertScoreToMidi(score, 0, 0), 1);
    CMidDoc* mirror = FindScoreMidDoc(header.get(), score);
    if (!mirror)
      return {};
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(mirror->m_song.SaveImage(bytes, kSaveFormat1));
    MidiSongDoc again;
    ScopedMidiDoc scope(again);
    EXPECT_EQ(again.m_song.LoadImage(bytes), 1);
    return NotesOf(again.m_song, int32_t(again.m_song.m_time.timeBase), false);
  }
  // The playback settings of a voice of a staff slot of the score's part.
  VoicePlaybackSettings Voice(int slot, int voice)
  {
    ScopedCurrentScore current(header.get());
    ResetCursor(score, 0);
    EXPECT_GT(SeekPart(score, 0, 0), 0);
    VoicePlaybackSettings settings;
    EXPECT_TRUE(GetVoicePlaybackSettings(score, 0, slot, voice, &settings));
    return settings;
  }
  // Records of one kind in every staff of the score.
  int CountRecords(uint32_t tag)
  {
    ScopedCurrentScore current(header.get());
    int count = 0;
    ResetCursor(score, 0);
    SeekPart(score, 0, 0);
    for (int page = 0; SeekPage(score, 0, page) > 0; ++page)
      for (int system = 0; SeekSystem(score, 0, system) > 0; ++system)
        for (int staff = 0; SeekStaff(score, 0, staff) > 0; ++staff)
          for (const uint8_t* r = FirstObject(score, 0); r; r = NextRecord(score, 0))
            count += ConstRecordHeadView(r).Tag() == tag ? 1 : 0;
    return count;
  }

  // The records of one staff, copied, in stream order.
  std::vector<std::vector<uint8_t>> StaffRecordsAt(int page, int system, int staff)
  {
    ScopedCurrentScore current(header.get());
    std::vector<std::vector<uint8_t>> records;
    ResetCursor(score, 0);
    if (SeekPart(score, 0, 0) <= 0 || SeekPage(score, 0, page) <= 0 || SeekSystem(score, 0, system) <= 0 ||
        SeekStaff(score, 0, staff) <= 0)
      return records;
    for (const uint8_t* r = FirstObject(score, 0); r; r = NextRecord(score, 0))
      records.emplace_back(r, r + r[4]);
    return records;
  }
  static uint32_t TagOf(const std::vector<uint8_t>& r) { return ConstRecordHeadView(r.data()).Tag(); }
  // (systems, staves) of each page.
  std::vector<int> SystemsByPage()
  {
    ScopedCurrentScore current(header.get());
    std::vector<int> systems;
    ResetCursor(score, 0);
    SeekPart(score, 0, 0);
    for (int page = 0; SeekPage(score, 0, page) > 0; ++page) {
      int count = 0;
      while (SeekSystem(score, 0, count) > 0) ++count;
      systems.push_back(count);
    }
    return systems;
  }

  kvtest::QuestionsRecorder questions;
  // The engine services main installs.
  NotationSignatureServices signatureLayout;
  ScopedSignatureEditServices signatureLayoutScope{signatureLayout};
  ScoreMidiLinkFacade facade;
  ScopedScoreMidiFacade installed{facade};
  ChordNoteExpansion noteExpansion;
  ScopedNoteExpansion noteExpansionScope{noteExpansion};
  NotationPointEditCallbacks pointEditLayout;
  ScopedPointEditCallbacks pointEditLayoutScope{pointEditLayout};
  std::unique_ptr<MidiSongDoc> song;
  std::unique_ptr<ScoreHeaderBuffer> header;
  ScoreBuffer* score = nullptr;
  std::unique_ptr<CScoreEditor> editor;
  std::vector<Heard> wanted;
};

// Each song is played back note for note by the converted score's mirror.
TEST_F(MidiToScore, SmallSongsPlayBackTheirOwnNotes)
{
  // "1/32 Triplet" with Interpret Tuplets, as for the triplet songs.
  const MidiToScoreOptions kTripletGrid = [] {
    MidiToScoreOptions o;
    o.nNoteOnGrid = o.nNoteOffGrid = 7;
    o.bTuplets = true;
    return o;
  }();
  using kvtest::KeySignatureAt;
  using kvtest::TimeSignatureAt;
  struct Case {
    const char* name;
    std::vector<std::vector<SongNote>> tracks;
    std::vector<kvtest::SongMeta> metas;
    MidiToScoreOptions options;
    uint32_t tag = 0;  // a record kind the score must hold
  } cases[] = {
      {"a half note tied across the bar line",
       {{{0, 288, 60}, {288, 192, 62}, {480, 288, 64}}},
       {},
       {},
       chord::kTieStartTag},
      {"dotted values", {{{0, 144, 67}, {144, 48, 65}, {192, 96 + 48, 64}, {336, 48, 62}}}, {}, {}},
      {"triplets", {{{0, 32, 60}, {32, 32, 62}, {64, 32, 64}, {96, 288, 65}}}, {}, kTripletGrid},
      {"a triplet quarter and eighth",
       {{{0, 64, 60}, {64, 32, 62}, {96, 32, 64}, {128, 64, 65}, {192, 192, 67}}},
       {},
       kTripletGrid},
      {"mixed triplet values, one group starting with a rest",
       {{{0, 128, 60}, {128, 32, 62}, {160, 32, 64}, {224, 32, 65}, {256, 64, 67}, {320, 64, 69}}},
       {},
       kTripletGrid},
      // Each voice's triplets take only its own stems, whether the plain
      // voice lies above or below them.
      {"half notes over triplet eighths",
       {{{0, 192, 72},
         {192, 192, 74},
         {0, 32, 64},
         {32, 32, 60},
         {64, 32, 64},
         {96, 32, 64},
         {128, 32, 60},
         {160, 32, 64},
         {192, 32, 65},
         {224, 32, 60},
         {256, 32, 65},
         {288, 32, 65},
         {320, 32, 60},
         {352, 32, 65}}},
       {},
       kTripletGrid},
      {"triplet eighths over a rest and quarters",
       {{{0, 32, 76},
         {32, 32, 72},
         {64, 32, 76},
         {96, 32, 77},
         {128, 32, 72},
         {160, 32, 77},
         {192, 32, 76},
         {224, 32, 72},
         {256, 32, 76},
         {288, 32, 77},
         {320, 32, 72},
         {352, 32, 77},
         {96, 96, 55},
         {192, 96, 57},
         {288, 96, 59}}},
       {},
       kTripletGrid},
      {"two voices on one staff", {{{0, 384, 55}, {0, 96, 72}, {96, 96, 74}, {192, 192, 76}}}, {}, {}},
      {"a pickup before the first full bar",
       {{{0, 96, 67}, {96, 192, 72}, {288, 96, 71}, {384, 384, 72}}},
       {TimeSignatureAt(0, 1, 2), TimeSignatureAt(96, 4, 2)},
       {}},
      {"a key change and a change to 3/4",
       {{{0, 384, 62}, {384, 96, 66}, {480, 96, 61}, {576, 96, 59}}},
       {KeySignatureAt(0, 2), TimeSignatureAt(384, 3, 2)},
       {}},
      {"keys that change inside a system",
       {{{0, 192, 66},
         {192, 192, 65},
         {384, 96, 66},
         {480, 96, 65},
         {576, 192, 61},
         {768, 192, 66},
         {960, 192, 70},
         {1152, 384, 65}}},
       {KeySignatureAt(384, 2), KeySignatureAt(768, -3)},
       {}},
      {"a chord with sharps tied across the bar line",
       {{{0, 384, 72}, {384, 336, 72}, {720, 384, 73}, {720, 384, 78}, {720, 384, 81}, {720, 384, 84}}},
       {},
       {}},
      {"drums beside a melody", {{{0, 384, 60}}, {{0, 96, 36, 9}, {96, 96, 38, 9}}}, {}, {}},
      {"drums in a melody's track", {{{0, 384, 60}, {0, 96, 36, 9}, {96, 96, 38, 9}, {192, 192, 42, 9}}}, {}, {}},
      {"a chord of three notes", {{{0, 192, 60}, {0, 192, 64}, {0, 192, 67}, {192, 192, 72}}}, {}, {}},
      {"two tracks, two staves", {{{0, 384, 72}}, {{0, 192, 48}, {192, 192, 43}}}, {}, {}},
      // A chord whose second head lies far below its first, on a chord that
      // layout moved off the x it was asked at.
      {"a lower voice's chord where the upper voice's tied note ends",
       {{{0, 192, 55}, {24, 168, 71}, {192, 192, 69}, {192, 192, 54}}},
       {},
       {}},
      // A stem holds eight heads: the ninth note sounds from a stem of its own.
      {"a chord of nine notes",
       {{{0, 192, 48},
         {0, 192, 52},
         {0, 192, 55},
         {0, 192, 60},
         {0, 192, 64},
         {0, 192, 67},
         {0, 192, 72},
         {0, 192, 76},
         {0, 192, 79},
         {192, 192, 72}}},
       {},
       {}},
  };
  for (const Case& c : cases) {
    const MidiToScoreOutcome outcome = Convert(kvtest::SongFile(c.tracks, c.metas), c.options);
    ASSERT_EQ(outcome.status, MidiToScoreStatus::kBuilt) << c.name << ": " << outcome.message;
    EXPECT_EQ(Played(), wanted) << c.name;
    if (c.tag) {
      EXPECT_GT(CountRecords(c.tag), 0) << c.name;
    }
  }
  EXPECT_TRUE(questions.shown.empty());
}

TEST_F(MidiToScore, EachStaffPlaysItsTracksChannelAndProgram)
{
  // Track 1: program 40 on channel 2, then a note; track 2: a note on channel 0.
  std::vector<uint8_t> violin = {0x00, 0xC2, 40};
  const std::vector<uint8_t> notes = kvtest::TrackBytes({{0, 384, 72, 2}});
  violin.insert(violin.end(), notes.begin(), notes.end());
  kvtest::SmfBuilder file;
  file.Header(1, 3, 96).Track(kvtest::TrackBytes({})).Track(violin).Track(kvtest::TrackBytes({{0, 384, 48}}));
  ASSERT_EQ(Convert(file.Bytes()).status, MidiToScoreStatus::kBuilt);
  const VoicePlaybackSettings first = Voice(0, 0), second = Voice(1, 0);
  EXPECT_EQ(first.channel, 2);
  EXPECT_EQ(first.program, 40);
  EXPECT_EQ(second.channel, 0);
  EXPECT_EQ(second.program, 0);
}

// A single track split by channel: each staff is named after its channel's
// instrument, the piano's when the channel has no program.
TEST_F(MidiToScore, StavesByChannelTakeTheirChannelsInstrumentNames)
{
  std::vector<uint8_t> bytes = {0x00, 0xC0, 40};
  const std::vector<uint8_t> notes = kvtest::TrackBytes({{0, 384, 72, 0}, {0, 384, 48, 1}});
  bytes.insert(bytes.end(), notes.begin(), notes.end());
  kvtest::SmfBuilder file;
  file.Header(0, 1, 96).Track(bytes);
  MidiToScoreOptions options;
  options.bByChannel = true;
  ASSERT_EQ(Convert(file.Bytes(), options).status, MidiToScoreStatus::kBuilt);
  ScopedCurrentScore current(header.get());
  ResetCursor(score, 0);
  ASSERT_GT(SeekPart(score, 0, 0), 0);
  std::string upper, lower;
  GetStaffInstrumentNames(score, 0, 0, &upper, nullptr);
  GetStaffInstrumentNames(score, 0, 1, &lower, nullptr);
  const MidiNameSets& names = MidiCurrentNameSets();
  EXPECT_EQ(upper, names.GetInstrumentName(40, 0));
  EXPECT_EQ(lower, names.GetInstrumentName(0, 0));
  EXPECT_NE(upper, lower);
}

// The first track's tempo changes become the score's tempo list, each at
// its measure (from 1) and offset (1/384 of a whole note); the score's own
// tempo is the first.
TEST_F(MidiToScore, TempoChangesBecomeTheScoresTempoList)
{
  auto tempo = [](int32_t tick, uint32_t micros) {
    return kvtest::SongMeta{tick, {0xFF, 0x51, 0x03, uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)}};
  };
  // 120 bpm at the start, 60 on the second beat of bar 2, a tempo of 0
  // (left out), 90 in bar 3 and one after the last note (left out).
  const std::vector<kvtest::SongMeta> metas = {tempo(0, 500000), tempo(480, 1000000), tempo(600, 0),
                                               tempo(768 + 192, 666667), tempo(5000, 400000)};
  const MidiToScoreOutcome outcome = Convert(kvtest::SongFile({{{0, 1152, 60}}}, metas));
  ASSERT_EQ(outcome.status, MidiToScoreStatus::kBuilt) << outcome.message;
  ScopedCurrentScore current(header.get());
  ConstScoreView view(score);
  EXPECT_EQ(view.Tempo(), 120);
  ASSERT_TRUE(kv::BlockTable::Global().IsLive(view.TempoList()));
  ASSERT_EQ(view.TempoListSize(), 3 * TEMPOENTRY::kStoredSize);
  const uint8_t* bytes = kv::BlockTable::Global().Data(view.TempoList());
  std::vector<std::tuple<int, uint32_t, int>> entries;
  for (int i = 0; i < 3; ++i) {
    const TEMPOENTRY e = TEMPOENTRY::Load(bytes + i * TEMPOENTRY::kStoredSize);
    entries.emplace_back(e.nMeasure, e.dX, e.nValue);
  }
  EXPECT_EQ(entries, (std::vector<std::tuple<int, uint32_t, int>>{{1, 0, 120}, {2, 96, 60}, {3, 192, 90}}));
}

// Each voice takes its channel's volume and pan as the song sets them at
// its start, or as the MIDI window plays them with mute and solo.
TEST_F(MidiToScore, VoicesTakeVolumePanMuteAndSoloOfTheirChannels)
{
  // Track 1 on channel 0: volume 80 and pan 30 at the start; track 2 on
  // channel 1 without controllers.
  std::vector<uint8_t> first = {0x00, 0xB0, 7, 80, 0x00, 0xB0, 10, 30};
  const std::vector<uint8_t> notes = kvtest::TrackBytes({{0, 384, 72}});
  first.insert(first.end(), notes.begin(), notes.end());
  kvtest::SmfBuilder file;
  file.Header(1, 3, 96).Track(kvtest::TrackBytes({})).Track(first).Track(kvtest::TrackBytes({{0, 384, 48, 1}}));
  auto settings = [&](int slot) {
    const VoicePlaybackSettings got = Voice(slot, 0);
    return std::tuple{got.volume, got.pan, got.muted != 0, got.solo != 0};
  };
  ASSERT_EQ(Convert(file.Bytes()).status, MidiToScoreStatus::kBuilt);
  EXPECT_EQ(settings(0), std::tuple(80, 30 - 64, false, false));
  EXPECT_EQ(settings(1), std::tuple(100, 0, false, false));

  // The window plays channel 0 muted at volume 90 and channel 1 solo.
  MidiChannelMix mix;
  mix.channels[0] = {90, -1, true};
  mix.soloKey = 1;
  MidiToScoreOptions options;
  options.mix = &mix;
  ASSERT_EQ(Convert(file.Bytes(), options).status, MidiToScoreStatus::kBuilt);
  EXPECT_EQ(settings(0), std::tuple(90, 30 - 64, true, false));
  EXPECT_EQ(settings(1), std::tuple(100, 0, false, true));
}

// Four output ports (0 to 3), of which 1 and 3 are chosen.
class FourOutputs : public kvtest::ThreeOutputs {
 public:
  FourOutputs() { OutputPortMaskByte = 0b1010; }
};

// A voice plays through the port its track's channel goes to (stored as
// the ordinal among the chosen ports) with the channel's transposition in
// the MIDI window.
TEST_F(MidiToScore, AVoicePlaysThroughItsChannelsPortWithItsTransposition)
{
  FourOutputs devices;
  const std::vector<std::uint8_t> file = kvtest::SongFile({{{0, 384, 72, 5}}, {{0, 384, 48, 2}}});
  const uint16_t moved = 3 << 4 | 5;
  MidiChannelMix mix;
  mix.channels[moved].transpose = -12;
  mix.channels[2].transpose = 7;
  MidiToScoreOptions options;
  options.mix = &mix;
  ASSERT_EQ(Convert(file, options, [&](CMidiSong& s) { s.GetTrackAt(1)->SetChannelKey(5, moved); }).status,
            MidiToScoreStatus::kBuilt);
  const VoicePlaybackSettings upper = Voice(0, 0), lower = Voice(1, 0);
  EXPECT_EQ(std::tuple(upper.port, upper.channel, upper.transpose), std::tuple(1, 5, -12));
  EXPECT_EQ(std::tuple(lower.port, lower.channel, lower.transpose), std::tuple(0, 2, 7));
}

// Where one voice rests while another sounds at the same place, the rest
// stands clear of the notes: above them for an upper voice, below for a
// lower one.
TEST_F(MidiToScore, ARestOfOneVoiceStandsClearOfAnotherVoicesNotes)
{
  const std::vector<std::vector<SongNote>> songs[] = {
      // The lower voice rests under the upper voice's half note.
      {{{0, 96, 72}, {96, 96, 74}, {192, 192, 67}, {0, 192, 55}}},
      // The lower voice rests under a chord of the upper voice.
      {{{0, 192, 72}, {0, 96, 60}, {96, 96, 62}, {192, 96, 64}, {192, 96, 67}, {288, 96, 65}, {288, 96, 69}}},
      // The upper voice rests a quarter over a whole-note B4.
      {{{0, 384, 71}, {96, 96, 76}, {192, 96, 77}, {288, 96, 79}}},
      // The lower voice rests a quarter under a whole-note B4.
      {{{0, 384, 71}, {96, 96, 64}, {192, 96, 62}, {288, 96, 60}}},
  };
  for (const auto& tracks : songs) {
    const MidiToScoreOutcome outcome = Convert(kvtest::SongFile(tracks));
    ASSERT_EQ(outcome.status, MidiToScoreStatus::kBuilt);
    // Clear: at least half a line space between the boxes.
    const int clear = outcome.staffHeight / 8;
    ASSERT_GT(clear, 0);
    {
      // Laid out as the program lays out a new score.
      ScopedCurrentScore current(header.get());
      ASSERT_GT(LayoutScorePage(score, PageRef{0, 0}), 0);
    }
    const auto records = StaffRecordsAt(0, 0, 0);
    EXPECT_EQ(Played(), wanted);
    int shared = 0;
    for (size_t i = 0; i < records.size(); ++i) {
      if (TagOf(records[i]) != chord::kVrteTag || records[i][chord::kChordStemCount] < 2)
        continue;
      struct Stem {
        bool drawn;
        int voice;
        RECT box;
      };
      std::vector<Stem> stems;
      for (size_t j = i + 1; j < records.size() && !chord::IsChordTag(TagOf(records[j])); ++j)
        if (TagOf(records[j]) == chord::kStemTag)
          stems.push_back({records[j][chord::kStemFlags] >= 16, records[j][chord::kStemVoice] & 0x3F,
                           RecordRect(records[j].data())});
      for (const Stem& rest : stems)
        for (const Stem& notes : stems) {
          if (rest.drawn || !notes.drawn)
            continue;
          ++shared;
          if (rest.voice < notes.voice)
            EXPECT_LE(rest.box.bottom + clear, notes.box.top) << "a rest of an upper voice not above the notes";
          else
            EXPECT_GE(rest.box.top, notes.box.bottom + clear) << "a rest of a lower voice not below the notes";
        }
    }
    EXPECT_GT(shared, 0);
  }
}

// Before a system whose first bar changes the key or the meter, the system
// ends with the new key, then the new meter, between its closing bar line
// and the end of its staff lines; the next system opens with them again.
TEST_F(MidiToScore, ASystemEndsWithTheKeyAndMeterTheNextOneChangesTo)
{
  using kvtest::KeySignatureAt;
  using kvtest::TimeSignatureAt;
  std::vector<SongNote> notes;
  for (int bar = 0; bar < 6; ++bar) notes.push_back({bar * 384, 288, 67 + bar % 3});
  struct Signature {
    std::string tag;
    int naturals, count;  // of a key; a meter's 0, 0
    bool operator==(const Signature&) const = default;
  };
  struct Case {
    const char* name;
    std::vector<kvtest::SongMeta> metas;
    std::vector<Signature> atEnd;  // after the first system's closing bar line
    int opening;                   // signatures opening the second system
  } cases[] = {
      {"a key change", {KeySignatureAt(0, 0), KeySignatureAt(3 * 384, 3)}, {{"kysg", 0, 3}}, 1},
      {"to C after four sharps", {KeySignatureAt(0, 4), KeySignatureAt(3 * 384, 0)}, {{"kysg", 4, 0}}, 0},
      {"one sharp", {KeySignatureAt(3 * 384, 1)}, {{"kysg", 0, 1}}, 1},
      {"a meter change", {TimeSignatureAt(3 * 384, 3, 2)}, {{"tmsg", 0, 0}}, 1},
      {"both", {KeySignatureAt(3 * 384, -2), TimeSignatureAt(3 * 384, 3, 2)}, {{"kysg", 0, 2}, {"tmsg", 0, 0}}, 2},
      {"none", {}, {}, 0},
  };
  auto isSignature = [](const std::vector<uint8_t>& r) {
    return TagOf(r) == kv::FourCC("kysg") || TagOf(r) == kv::FourCC("tmsg");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three bars a system, laid out as the program lays out a new score.
    ASSERT_EQ(Convert(kvtest::SongFile({notes}, c.metas)).status, MidiToScoreStatus::kBuilt);
    ASSERT_GE(SystemsByPage().at(0), 2);
    int staffWidth = 0;
    {
      ScopedCurrentScore current(header.get());
      ASSERT_GT(LayoutScorePage(score, PageRef{0, 0}), 0);
      ResetCursor(score, 0);
      ASSERT_GT(SeekPart(score, 0, 0), 0);
      ASSERT_GT(SeekPage(score, 0, 0), 0);
      ASSERT_GT(SeekSystem(score, 0, 0), 0);
      ASSERT_GT(SeekStaff(score, 0, 0), 0);
      const Rect16 staff = ConstStaffHeadView(CursorBlock(score, 0, kLevelStaff)).Rect();
      staffWidth = staff.right - staff.left;
    }
    const auto records = StaffRecordsAt(0, 0, 0);
    size_t closing = 0;
    for (size_t i = 0; i < records.size(); ++i)
      if (TagOf(records[i]) == kv::FourCC("barl"))
        closing = i;
    const RECT barline = RecordRect(records[closing].data());
    std::vector<Signature> atEnd;
    int right = barline.right;
    for (size_t i = closing + 1; i < records.size(); ++i) {
      if (!isSignature(records[i]))
        continue;
      const bool key = TagOf(records[i]) == kv::FourCC("kysg");
      atEnd.push_back({kv::FourCCText(TagOf(records[i])), key ? records[i][signature::kKeyNaturals] : 0,
                       key ? records[i][signature::kKeyCount] : 0});
      // Side by side, after the bar line and inside the staff.
      const RECT box = RecordRect(records[i].data());
      EXPECT_GT(box.left, right);
      EXPECT_LE(box.right, staffWidth);
      right = box.right;
    }
    EXPECT_EQ(atEnd, c.atEnd);
    int opening = 0;
    for (const auto& r : StaffRecordsAt(0, 1, 0)) opening += isSignature(r);
    EXPECT_EQ(opening, c.opening);
    EXPECT_EQ(Played(), wanted);
  }
}

// A chord with a second that opens a bar keeps its side-stepped head and
// its accidental right of the bar line.
TEST_F(MidiToScore, AChordWithASecondOpeningABarStaysRightOfTheBarLine)
{
  const std::vector<std::vector<SongNote>> songs[] = {
      {{{0, 384, 72}, {384, 192, 64}, {384, 192, 65}, {576, 192, 67}}},
      {{{0, 384, 72}, {384, 192, 71}, {384, 192, 72}, {576, 192, 67}}},
      {{{0, 384, 52}, {384, 192, 57}, {384, 192, 59}, {576, 192, 55}}},
      {{{0, 384, 72}, {384, 192, 65}, {576, 192, 67}}},
      {{{0, 384, 72}, {384, 192, 60}, {384, 192, 65}, {576, 192, 67}}},
  };
  for (const auto& tracks : songs) {
    ASSERT_EQ(Convert(kvtest::SongFile(tracks, {kvtest::KeySignatureAt(0, 2)})).status, MidiToScoreStatus::kBuilt);
    {
      ScopedCurrentScore current(header.get());
      ASSERT_GT(LayoutScorePage(score, PageRef{0, 0}), 0);
    }
    EXPECT_EQ(Played(), wanted);
    const auto records = StaffRecordsAt(0, 0, 0);
    int barlines = 0, barlineRight = 0, checked = 0;
    for (size_t i = 0; i < records.size(); ++i) {
      const uint32_t tag = TagOf(records[i]);
      if (tag == kv::FourCC("barl")) {
        ++barlines;
        barlineRight = RecordRect(records[i].data()).right;
      }
      if (tag == chord::kVrteTag && barlines == 2 && checked == 0) {
        ++checked;
        EXPECT_GT(RecordRect(records[i].data()).left, barlineRight);
      }
    }
    EXPECT_EQ(checked, 1);
  }
}

// A track that plays on several channels keeps a voice per channel, each
// voice on its channel; single-voice output of such a track is refused.
TEST_F(MidiToScore, ATrackOfSeveralChannelsKeepsAVoicePerChannel)
{
  const std::vector<std::uint8_t> file =
      kvtest::SongFile({{{0, 192, 72, 0}, {192, 192, 74, 0}, {0, 384, 55, 3}, {384, 384, 76, 0}, {384, 384, 52, 3}}});
  ASSERT_EQ(Convert(file).status, MidiToScoreStatus::kBuilt);
  EXPECT_EQ(Played(), wanted);
  EXPECT_EQ(Voice(0, 0).channel, 0);
  EXPECT_EQ(Voice(0, 1).channel, 3);
  // Every stem keeps its voice as one given, so that layout leaves it there.
  std::set<int> voices;
  for (const auto& r : StaffRecordsAt(0, 0, 0))
    if (TagOf(r) == chord::kStemTag) {
      EXPECT_TRUE(r[chord::kStemVoice] & chord::kVoiceExplicit);
      voices.insert(r[chord::kStemVoice] & ~chord::kVoiceExplicit);
    }
  EXPECT_EQ(voices, (std::set<int>{0, 1}));
  MidiToScoreOptions single;
  single.nVoicing = 1;
  const MidiToScoreOutcome outcome = Convert(file, single);
  EXPECT_EQ(outcome.status, MidiToScoreStatus::kRefused);
  EXPECT_EQ(outcome.message,
            "You selected Single Voice on a file that appears to contain more than one voice per track. Please "
            "select \"Multiple Voices\" and try again.\n\n");
  // Drums beside a melody in its track are not a second voice.
  EXPECT_EQ(Convert(kvtest::SongFile({{{0, 384, 72, 0}, {0, 96, 36, 9}}}), single).status, MidiToScoreStatus::kBuilt);
  EXPECT_EQ(Played(), wanted);
}

TEST_F(MidiToScore, SongsWithoutNotesOrTimeAreRefusedWithAReason)
{
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::string message;
  } cases[] = {
      {"only drums", kvtest::SongFile({{{0, 96, 36, 9}}}), "Nothing to convert. MIDI file is empty."},
      {"no notes", kvtest::SongFile({{}}), "Nothing to convert. MIDI file is empty."},
      {"33 tracks", kvtest::SongFile(std::vector<std::vector<SongNote>>(33, {{0, 96, 60}})),
       "This version takes only 32-track files"},
  };
  for (const Case& c : cases) {
    const MidiToScoreOutcome outcome = Convert(c.file);
    EXPECT_EQ(outcome.status, MidiToScoreStatus::kRefused) << c.name;
    EXPECT_EQ(outcome.message, c.message) << c.name;
  }
}

TEST_F(MidiToScore, ACoarseTimeBaseStillQuantisesOnWholeTicks)
{
  // 6 ticks a quarter: a 1/128 grid would be 0 ticks.
  MidiToScoreOptions options;
  options.bNoQuantize = true;
  const MidiToScoreOutcome outcome =
      Convert(kvtest::SongFile({{{0, 6, 60}, {6, 3, 62}, {9, 3, 64}, {12, 12, 65}}}, {}, 6), options);
  ASSERT_EQ(outcome.status, MidiToScoreStatus::kBuilt) << outcome.message;
  EXPECT_EQ(Played(), wanted);
}

TEST_F(MidiToScore, CancellingStopsTheConversion)
{
  song = std::make_unique<MidiSongDoc>();
  ScopedMidiDoc scope(*song);
  ASSERT_EQ(song->m_song.LoadImage(kvtest::SongFile({{{0, 96, 60}, {384, 96, 62}}})), 1);
  header = AllocScoreHeader();
  ScopedCurrentScore current(header.get());
  score = InitScore(header.get());
  editor = std::make_unique<CScoreEditor>(header.get(), score);
  int calls = 0;
  const MidiToScoreOutcome outcome =
      ConvertMidiToScore(*editor, song->m_song, "Song", {}, [&](int, int, int) { return ++calls < 2; });
  EXPECT_EQ(outcome.status, MidiToScoreStatus::kCancelled);
  EXPECT_EQ(calls, 2);
}

// The engraved pages' own MIDI files, converted on a 1/32 grid, come back
// note for note, but for the listed ones (floors of their F1 today).
TEST_F(MidiToScore, EngravedPagesMidiFilesRoundTrip)
{
  const std::filesystem::path folder = kvtest::FixturePath("pages");
  ASSERT_TRUE(std::filesystem::exists(folder));
  // The grids a user picks for the music: 1/32 notes, the 1/32 triplet grid
  // (which interprets tuplets) for triplets, the finest grid for 1/64 notes.
  const std::map<std::string, int> grids = {
      {"measure-lengths.mid", 9},
      {"unmarked-tuplets.mid", 9},
      {"compound-fingerings.mid", 9},
      {"bare-triplets.mid", 9},
      {"bracketed-tuplets.mid", 9},
      {"crossed-voice-triplets.mid", 9},
      {"sub-beamed-triplets.mid", 9},
      {"cross-staff-triplets.mid", 9},
      {"quarters-over-triplets.mid", 9},
      {"compound-bracket-triplets.mid", 9},
      {"stacked-beams.mid", 0},
      {"guitar-three-voices.mid", 9},
      {"guitar-middle-rests.mid", 9},
      {"lyric-letters-by-beams.mid", 9},
  };
  const std::map<std::string, double> shortfalls = {
      // Quintuplets have no written form in the conversion: at the 1/32
      // grid they and the triplets fall beside it.
      {"tuplets-and-graces.mid", 0.25},
      // Its triplets and sextuplets come back; its quintuplets, like those
      // above, have no written form and the notes after them fall late.
      {"unmarked-tuplets.mid", 0.67},
      // Six-eight quintuplets and quadruplets fall beside the 1/32 grid, and
      // the triplet grid reads none of them.
      {"compound-tuplets.mid", 0.66},
      // Key 131 is not a MIDI key: its note-on byte throws the reader off
      // and the notes read after it stand off every grid (the four heads
      // of its last chord all sound, each off the grid).
      {"thin-piano-lines.mid", 0.88},
      // Four-note chords with seconds: about one note in twenty does not
      // come back (not yet looked into).
      {"ledger-chord-accidentals.mid", 0.95},
      // Fives and sevens over beamed groups have no written form in the
      // conversion either: the notes after the first of them fall late.
      {"bare-beamed-tuplets.mid", 0.18},
      // Dotted sixteenths with thirty-seconds in a song: about one note in
      // forty does not come back (not yet looked into).
      {"tight-lyric-words.mid", 0.97},
  };
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".mid")
      continue;
    ++files;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(smf::ReadWholeFile(entry.path(), bytes));
    const std::string name = entry.path().filename().string();
    MidiToScoreOptions options;
    options.nNoteOnGrid = options.nNoteOffGrid = 8;
    if (const auto grid = grids.find(name); grid != grids.end()) {
      options.nNoteOnGrid = options.nNoteOffGrid = grid->second;
      options.bTuplets = grid->second == 9;
    }
    const MidiToScoreOutcome outcome = Convert(bytes, options);
    ASSERT_EQ(outcome.status, MidiToScoreStatus::kBuilt) << name << ": " << outcome.message;
    const std::vector<Heard> played = Played();
    const double f1 = F1(played, wanted);
    const auto known = shortfalls.find(name);
    if (known == shortfalls.end()) {
      EXPECT_GE(f1, 0.98) << name;
    } else {
      EXPECT_GE(f1, known->second) << name;
      EXPECT_LT(f1, 0.98) << name << " passes now: take it off the list";
    }
  }
  EXPECT_GT(files, 10);
}

// The public MIDI suites: every file that loads converts, or is refused
// with a reason.
TEST_F(MidiToScore, CorpusFilesConvertOrAreRefusedWithAReason)
{
  const std::filesystem::path root = kvtest::CorpusPath("midi");
  if (root.empty())
    GTEST_SKIP() << "MIDI corpus not present";
  int built = 0, refused = 0;
  std::map<std::string, int> reasons;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".mid" && ext != ".rmi" && ext != ".kar")
      continue;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(smf::ReadWholeFile(entry.path(), bytes));
    {
      MidiSongDoc probe;
      ScopedMidiDoc scope(probe);
      if (probe.m_song.LoadImage(bytes) != 1)
        continue;  // the reader's own refusal, tested with the reader
    }
    questions.shown.clear();
    const MidiToScoreOutcome outcome = Convert(bytes);
    if (outcome.status == MidiToScoreStatus::kBuilt) {
      ++built;
      EXPECT_GT(outcome.pages, 0) << entry.path();
    } else {
      ++refused;
      EXPECT_EQ(outcome.status, MidiToScoreStatus::kRefused) << entry.path();
      EXPECT_FALSE(outcome.message.empty()) << entry.path();
      ++reasons[outcome.message];
    }
  }
  EXPECT_GT(built, 20);
  std::printf("corpus: %d converted, %d refused\n", built, refused);
  for (const auto& [reason, count] : reasons) std::printf("  %d: %s\n", count, reason.c_str());
}

}  // namespace

namespace {

// One note a bar on each of several tracks, bars of 4/4 at 96 a quarter.
std::vector<uint8_t> BarsSong(int tracks, int bars)
{
  std::vector<std::vector<SongNote>> notes(static_cast<size_t>(tracks));
  for (int t = 0; t < tracks; ++t)
    for (int b = 0; b < bars; ++b) notes[size_t(t)].push_back({b * 384, 384, 72 - 2 * t});
  return kvtest::SongFile(notes);
}

kvtest::SongMeta TrackName(const std::string& name)
{
  std::vector<uint8_t> bytes(3 + name.size());
  bytes[0] = 0xFF;
  bytes[1] = 0x03;
  bytes[2] = uint8_t(name.size());
  for (size_t i = 0; i < name.size(); ++i) bytes[3 + i] = uint8_t(name[i]);
  return kvtest::SongMeta{0, std::move(bytes)};
}

}  // namespace

// Staff height and systems a page come from the staff and bar counts; the
// staves and systems fill the page's 2700 units, the first page starting
// lower under its title and closing its gaps up to make room for it.
TEST_F(MidiToScore, TheLayoutSpacesStavesAndSystemsToFillThePage)
{
  struct Case {
    int tracks, bars;
    int staffHeight;
    std::vector<int> systems;  // by page
    std::vector<int> tops;     // page 0 system 0 staves, page 1 system 0 staves, page 1 system 1 staff 0
  } cases[] = {
      // 4 staves of 100 bars on a 1/16 grid: 72 high, 3 bars a system,
      // x = 10 x 72, systems = (2700 - 720) / (216 + 720) + 0.1, + 1 = 3.
      // Staves 145 apart, systems 261 (the most, 1.8 staff gaps); on the
      // first page every gap is 19 less: (12 + 198) / 11.
      {4, 100, 72, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1}, {500, 698, 896, 1094, 300, 517, 734, 951, 1284}},
      // One staff of 40 bars: (2700 - 72) / (216 + 72) + 0.1, + 1 = 10
      // systems, 14 in all.
      {1, 40, 72, {10, 4}, {500, 300, 300 + 72 + 220}},
  };
  for (const Case& c : cases) {
    MidiToScoreOptions options;  // automatic layout, 1/16 grid
    const MidiToScoreOutcome outcome = Convert(BarsSong(c.tracks, c.bars), options);
    ASSERT_EQ(outcome.status, MidiToScoreStatus::kBuilt) << outcome.message;
    EXPECT_EQ(outcome.staffHeight, c.staffHeight) << c.tracks;
    EXPECT_EQ(outcome.systemsPerPage, c.systems.front()) << c.tracks;
    EXPECT_EQ(SystemsByPage(), c.systems) << c.tracks;
    std::vector<int> tops;
    ScopedCurrentScore current(header.get());
    auto top = [&](int page, int system, int staff) {
      ResetCursor(score, 0);
      if (SeekPart(score, 0, 0) > 0 && SeekPage(score, 0, page) > 0 && SeekSystem(score, 0, system) > 0 &&
          SeekStaff(score, 0, staff) > 0)
        tops.push_back(ConstStaffHeadView(CursorBlock(score, 0, kLevelStaff)).Rect().top);
    };
    for (int staff = 0; staff < c.tracks; ++staff) top(0, 0, staff);
    for (int staff = 0; staff < c.tracks; ++staff) top(1, 0, staff);
    top(1, 1, 0);
    EXPECT_EQ(tops, c.tops) << c.tracks;
  }
}

// A layout beyond 64 pages asks for other choices; 32 staves are refused.
TEST_F(MidiToScore, LayoutsBeyondSixtyFourPagesAskAgain)
{
  MidiToScoreOptions options;
  options.nMeasuresPerSystem = 1;
  options.nSystemsPerPage = 1;
  MidiScoreLayout layout;
  std::string message;
  EXPECT_EQ(ComputeLayout(options, 1, 64, 16, layout, message), LayoutVerdict::kAccepted);
  EXPECT_EQ(layout.pages, 64);
  EXPECT_EQ(ComputeLayout(options, 1, 65, 16, layout, message), LayoutVerdict::kAskAgain);
  EXPECT_EQ(message, "This layout forces more than 64 pages. \nTry to change the density.");
  EXPECT_EQ(ComputeLayout(options, 32, 1, 16, layout, message), LayoutVerdict::kRefused);
  EXPECT_EQ(message, "This version takes only 32-track files");
  // The conversion stops before it builds anything.
  const MidiToScoreOutcome outcome = Convert(BarsSong(1, 65), options);
  EXPECT_EQ(outcome.status, MidiToScoreStatus::kAskAgain);
  EXPECT_EQ(SystemsByPage(), std::vector<int>{});
}

// A note the grid moves past the song's last bar line is kept, tied into a
// bar added after it: a 3/8 bar on a quarter-note grid ends between two
// grid lines, and its last note's end rounds up past it.
TEST_F(MidiToScore, ANoteRoundedPastTheLastBarLineIsKeptInAnAddedBar)
{
  MidiToScoreOptions quarterGrid;
  quarterGrid.nNoteOnGrid = quarterGrid.nNoteOffGrid = 3;
  const MidiToScoreOutcome outcome = Convert(
      kvtest::SongFile({{{0, 48, 60}, {48, 96, 62}}}, {kvtest::TimeSignatureAt(0, 3, 3)}), quarterGrid);
  ASSERT_EQ(outcome.status, MidiToScoreStatus::kBuilt) << outcome.message;
  EXPECT_EQ(outcome.bars, 2);
  EXPECT_EQ(CountRecords(chord::kTieStartTag), 1);
  EXPECT_EQ(Played(), (std::vector<Heard>{{0, 96, 60}, {96, 96, 62}}));
}

// A pickup bar and the bar that completes it at the end are written with
// the meter of the full bars, and their notes play where the song has them.
TEST_F(MidiToScore, APickupIsWrittenWithTheFullBarsMeter)
{
  using kvtest::TimeSignatureAt;
  const MidiToScoreOutcome outcome = Convert(
      kvtest::SongFile({{{0, 96, 67}, {96, 384, 72}, {480, 192, 74}, {672, 192, 71}, {864, 288, 72}}},
                       {TimeSignatureAt(0, 1, 2), TimeSignatureAt(96, 4, 2), TimeSignatureAt(864, 3, 2)}));
  ASSERT_EQ(outcome.status, MidiToScoreStatus::kBuilt) << outcome.message;
  EXPECT_EQ(outcome.bars, 4);
  std::vector<std::pair<int, int>> meters;
  for (const auto& r : StaffRecordsAt(0, 0, 0))
    if (TagOf(r) == kv::FourCC("tmsg"))
      meters.emplace_back(r[18], r[19]);
  for (const auto& r : StaffRecordsAt(0, 1, 0))
    if (TagOf(r) == kv::FourCC("tmsg"))
      meters.emplace_back(r[18], r[19]);
  EXPECT_EQ(meters, (std::vector<std::pair<int, int>>{{4, 4}}));
  EXPECT_EQ(Played(), wanted);
}

namespace {

// A two-hand piano piece: the right hand in F major (its track holds the
// key), a dense first bar with a lower voice under a dyad, sixteenths with
// accidentals to the end of the third bar; the left hand in the bass, silent
// in bars 4 and 7, where the second and third systems begin.
std::vector<uint8_t> Sonatina(bool named, bool violinFirst = false)
{
  std::vector<SongNote> right = {{0, 192, 60},  {0, 48, 72},    {48, 48, 74},  {96, 48, 76},
                                 {144, 48, 77}, {192, 96, 72},  {192, 96, 76}, {288, 48, 79},
                                 {336, 48, 77}, {384, 384, 70}, {768, 96, 69}, {864, 96, 68}};
  for (int i = 0; i < 8; ++i) right.push_back({960 + 24 * i, 24, i % 2 ? 73 : 75});
  for (int b = 3; b < 8; ++b) right.push_back({b * 384, 384, 65 + b});
  std::vector<SongNote> left;
  for (int b = 0; b < 8; ++b)
    if (b != 3 && b != 6)
      left.push_back({b * 384, 384, b % 2 ? 46 : 41});
  std::vector<kvtest::SongMeta> rightMetas = {kvtest::KeySignatureAt(0, -1)};
  std::vector<kvtest::SongMeta> leftMetas;
  if (named) {
    rightMetas.push_back(TrackName("Right Hand"));
    leftMetas.push_back(TrackName("Left Hand"));
  }
  kvtest::SmfBuilder file;
  file.Header(1, violinFirst ? 4 : 3, 96).Track(kvtest::TrackBytes({}));
  // A violin (program 41) on channel 2 above the piano.
  if (violinFirst) {
    std::vector<SongNote> violin;
    for (int b = 0; b < 8; ++b) violin.push_back({b * 384, 384, 76, 1});
    file.Track(kvtest::TrackBytes(violin, {{0, {0xC1, 40}}}));
  }
  file.Track(kvtest::TrackBytes(right, rightMetas)).Track(kvtest::TrackBytes(left, leftMetas));
  return file.Bytes();
}

}  // namespace

// What a two-hand piano file showed wrong: each fault on its own line.
TEST_F(MidiToScore, APianoPieceIsWrittenAsAPianistReadsIt)
{
  ASSERT_EQ(Convert(Sonatina(true)).status, MidiToScoreStatus::kBuilt);
  EXPECT_EQ(SystemsByPage(), std::vector<int>{3});
  EXPECT_EQ(Played(), wanted);
  int flats = 0, sharps = 0, dyads = 0;
  for (int system = 0; system < 3; ++system)
    for (int staff = 0; staff < 2; ++staff) {
      const auto records = StaffRecordsAt(0, system, staff);
      std::vector<int> clefs;
      int barlines = 0, lastBarline = -1, chordsInFirstMeasure = 0;
      for (const auto& r : records) {
        const uint32_t tag = TagOf(r);
        if (tag == kv::FourCC("clef"))
          clefs.push_back(r[16]);
        if (tag == kv::FourCC("barl")) {
          ++barlines;
          lastBarline = ConstRecordHeadView(r.data()).Rect().left;
        }
        if (tag == chord::kVrteTag && barlines == 1)
          ++chordsInFirstMeasure;
      }
      // One clef a staff: bass on the left hand's.
      EXPECT_EQ(clefs, std::vector<int>{staff == 0 ? 1 : 2}) << system << "/" << staff;
      // A measure the hand rests in keeps its rest.
      EXPECT_GT(chordsInFirstMeasure, 0) << system << "/" << staff;
      int heads = 0;
      const uint8_t* stem = nullptr;
      for (const auto& r : records) {
        const uint32_t tag = TagOf(r);
        if (tag == chord::kVrteTag) {
          EXPECT_LT(ConstRecordHeadView(r.data()).Rect().left, lastBarline)
              << "past the bar line: " << system;
        }
        if (tag == chord::kStemTag) {
          dyads += heads == 2;
          heads = 0;
          stem = r.data();
          const uint8_t flags = r[chord::kStemFlags];
          EXPECT_FALSE((flags & chord::kStemBeamed) && (flags & chord::kStemNotBeamed)) << "a flag on a beam";
        }
        if (tag == chord::kNoteTag && stem) {
          ++heads;
          flats += (r[chord::kNoteAccidental] & 0xF0) == 0x20;
          sharps += (r[chord::kNoteAccidental] & 0xF0) == 0x80;
        }
      }
      dyads += heads == 2;
    }
  // B flat is in the key; A flat (not G sharp) and E flat (not D sharp) are
  // written with flats.
  EXPECT_GT(flats, 0);
  EXPECT_EQ(sharps, 0);
  // The dyad over the silent lower voice shares its lower note with it.
  EXPECT_EQ(dyads, 0);
}

// Two piano tracks become one grand staff under a brace, each staff with
// its track's name, or with the piano's two hands when the tracks have none.
TEST_F(MidiToScore, TwoPianoHandsAreBracedWithTheirNames)
{
  for (const bool named : {true, false}) {
    ASSERT_EQ(Convert(Sonatina(named)).status, MidiToScoreStatus::kBuilt);
    ScopedCurrentScore current(header.get());
    ResetCursor(score, 0);
    ASSERT_GT(SeekPart(score, 0, 0), 0);
    std::string right, left;
    GetStaffInstrumentNames(score, 0, 0, &right, nullptr);
    GetStaffInstrumentNames(score, 0, 1, &left, nullptr);
    EXPECT_EQ(right, named ? "Right Hand" : "PianoR");
    EXPECT_EQ(left, named ? "Left Hand" : "PianoL");
    const uint8_t* table = editor->GetStaffTable(0);
    ASSERT_NE(table, nullptr);
    StaffList list(const_cast<uint8_t*>(table));
    EXPECT_EQ(list.Entry(0).Joins() & 0x700, 0x300);
    EXPECT_EQ(list.Entry(1).Joins() & 0x700, 0x500);
    // Every system shows the brace.
    ASSERT_GT(SeekPage(score, 0, 0), 0);
    ASSERT_GT(SeekSystem(score, 0, 1), 0);
    StaffList system(GetStaffList(score, 0));
    EXPECT_EQ(system.Entry(0).Joins() & 0x700, 0x300);
  }
}

// A piano pair under another staff is braced too, and the other staff stays
// outside the brace.
TEST_F(MidiToScore, APianoPairBelowAViolinIsBracedOnItsOwn)
{
  ASSERT_EQ(Convert(Sonatina(true, true)).status, MidiToScoreStatus::kBuilt);
  ScopedCurrentScore current(header.get());
  ResetCursor(score, 0);
  ASSERT_GT(SeekPart(score, 0, 0), 0);
  std::string right, left;
  GetStaffInstrumentNames(score, 0, 1, &right, nullptr);
  GetStaffInstrumentNames(score, 0, 2, &left, nullptr);
  EXPECT_EQ(right, "Right Hand");
  EXPECT_EQ(left, "Left Hand");
  StaffList list(const_cast<uint8_t*>(editor->GetStaffTable(0)));
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Entry(0).Joins() & 0x700, 0);
  EXPECT_EQ(list.Entry(1).Joins() & 0x700, 0x300);
  EXPECT_EQ(list.Entry(2).Joins() & 0x700, 0x500);
}

// A triplet run's tuplet records go in behind the stems of its chords, ahead
// of their heads, once the run is complete: the head just written and a tied
// note of another voice standing inside the run keep what they are given.
TEST_F(MidiToScore, ATupletRecordMovesNoTieOrAccidentalOfTheNotesAroundIt)
{
  MidiToScoreOptions options;
  options.bTuplets = true;
  options.nNoteOnGrid = options.nNoteOffGrid = 7;  // 1/16 triplets
  // The upper voice's F over the bar line, tied, starts between the lower
  // voice's second and third triplet quarters, all sharps.
  const std::vector<SongNote> track = {{0, 96, 72, 0},   {96, 96, 74, 0},   {192, 96, 76, 0},  {288, 192, 77, 0},
                                       {480, 288, 72, 0}, {0, 96, 55, 3},    {96, 96, 57, 3},   {192, 64, 61, 3},
                                       {256, 64, 63, 3},  {320, 64, 66, 3},  {384, 384, 48, 3}};
  const MidiToScoreOutcome outcome = Convert(kvtest::SongFile({track}), options);
  ASSERT_EQ(outcome.status, MidiToScoreStatus::kBuilt) << outcome.message;
  EXPECT_EQ(CountRecords(kv::FourCC("tupl")), 1);
  EXPECT_EQ(CountRecords(chord::kTieStartTag), 1);
  int sharps = 0;
  for (const auto& r : StaffRecordsAt(0, 0, 0))
    if (TagOf(r) == chord::kNoteTag && r[chord::kNoteAccidental] == 128) {
      ++sharps;
      EXPECT_EQ(r[chord::kNoteVelocity], 80);
    }
  EXPECT_EQ(sharps, 3);
  EXPECT_EQ(Played(), wanted);
}
