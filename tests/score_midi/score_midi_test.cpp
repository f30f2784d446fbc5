// Scores converted into their MIDI mirrors: builder scores against
// hand-computed event tables, the link table, the marker events and the
// mirror operations, and edits that touch only their measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "midi/channel_events.h"
#include "midi/device_masks.h"
#include "midi/meta_events.h"
#include "midi/midi_doc.h"
#include "midi/note_events.h"
#include "midi/timer_binding.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "platform/core/progress.h"
#include "platform/midi/midi_devices.h"
#include "platform/midi/midi_port.h"
#include "platform/midi/timing_library.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/instruments.h"
#include "score/measure_solver.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/staff_neighbours.h"
#include "score/staff_stream.h"
#include "score/string_pool.h"
#include "score/structure_tables.h"
#include "score/symbol_edits.h"
#include "score/system_records.h"
#include "score_midi/chord_expansion.h"
#include "score_midi/mirror_events.h"
#include "score_midi/mirror_ops.h"
#include "score_midi/score_midi_link.h"
#include "score_midi/score_to_midi.h"
#include "score_midi/score_write_back.h"
#include "score_midi/stem_expansion.h"
#include "support/score_builder.h"
#include "support/staff_pool.h"

namespace {

using kvtest::ScoreBuilder;

// Staff steps of a treble staff (128 = the bottom line, E4).
constexpr uint8_t kC4 = 126, kD4 = 127, kE4 = 128, kF4 = 129, kG4 = 130, kA4 = 131, kB4 = 132;
constexpr uint8_t kSharp = 0x80;
constexpr uint8_t kTieOn = 0x80;    // tied to the next note
constexpr uint8_t kTieFrom = 0x08;  // tied from the previous note

struct Head {
  uint8_t step;
  uint8_t accidental = 0;
  uint8_t ties = 0;
  uint8_t placement = 0;  // 0x20 drawn on the staff above, 0x10 below
};

// A score written record by record; note bytes the builder cannot reach are
// written once the score is current.
class ScoreWriter {
 public:
  explicit ScoreWriter(int defaultList = 0) { b.Part("Piano", defaultList); }
  ScoreWriter& Page()
  {
    b.Page();
    ++m_page;
    m_system = -1;
    return *this;
  }
  ScoreWriter& System()
  {
    b.System();
    ++m_system;
    m_staff = -1;
    return *this;
  }
  ScoreWriter& Staff()
  {
    b.Staff();
    ++m_staff;
    m_next = 18;
    m_x = 100;
    return *this;
  }
  int Add(const char* tag, int length, std::initializer_list<uint8_t> data = {})
  {
    const int at = m_next;
    b.Record(tag, length, m_x, data);
    m_x += 10;
    m_next += length;
    return at;
  }
  ScoreWriter& Clef(uint8_t type = 1)
  {
    Add("clef", 18, {type});
    return *this;
  }
  ScoreWriter& Meter(uint8_t numerator, uint8_t denominator)
  {
    Add("tmsg", 20, {0, 0, numerator, denominator});
    return *this;
  }
  int Barline(uint8_t kind = 0, uint8_t ending = 0, uint8_t count = 0)
  {
    return Add("barl", 32, {0, 0, 0, 0, 0, 0, kind, 0, ending, count});
  }
  // A chord of one stem with its heads; returns the stem's offset.
  int Chord(uint8_t code, std::initializer_list<Head> heads, bool grace = false, uint8_t dots = 0, bool down = false)
  {
    chords.push_back(Add(grace ? "grcn" : "vrte", 24, {1}));
    const int stem = Add("stem", 28, {code, dots, uint8_t((down ? 0x04 : 0x08) | heads.size() << 4), 0});
    for (const Head& h : heads) m_heads.push_back({Where(), Add("not~", 18), h});
    return stem;
  }
  // Kind-data bytes 5..10 of the stem at offset (articulation, ornaments,
  // fermata, tremolo), written with the heads.
  void Marks(int stem, std::array<uint8_t, 6> bytes) { m_marks.push_back({Where(), stem, bytes}); }
  // Three chords of one value as a triplet.
  void Triplet(uint8_t code, uint8_t first, uint8_t second, uint8_t third)
  {
    const uint8_t steps[] = {first, second, third};
    for (int i = 0; i < 3; ++i) {
      Chord(code, {{steps[i]}});
      Tuplet(i == 0, 7, 3, i);
    }
  }
  void Tuplet(bool head, int id, int count, int index)
  {
    if (head) {
      Add("tupl", 30, {uint8_t(id), 0, uint8_t(count), 0, 0, 0, 0, 0, 3, 2});
      return;
    }
    m_tuplets.push_back({Where(), Add("tup~", 16), id, count, index});
  }
  void Finish()
  {
    session = std::make_unique<ScopedCurrentScore>(b.Header());
    for (const auto& h : m_heads) {
      uint8_t* s = Stream(h.where);
      s[h.at + 9] = h.head.step;
      s[h.at + 10] = h.head.placement;
      s[h.at + 11] = h.head.ties;
      s[h.at + 12] = h.head.accidental;
      s[h.at + 13] = s[h.at + 14] = s[h.at + 15] = 0;
    }
    for (const auto& m : m_marks) {
      uint8_t* s = Stream(m.where);
      std::copy(m.bytes.begin(), m.bytes.end(), s + m.at + 21);
    }
    for (const auto& t : m_tuplets) {
      uint8_t* s = Stream(t.where);
      kv::StoreU16LE(s, size_t(t.at + 8), uint16_t(t.id));
      s[t.at + 10] = uint8_t(t.count);
      s[t.at + 11] = uint8_t(t.index);
      s[t.at + 12] = 3;
      s[t.at + 13] = 2;
    }
  }

  struct Where {
    int page, system, staff;
  };
  uint8_t* Stream(Where w) const
  {
    GoToPosition(b.Score(), 0, 0, w.page, w.system, w.staff, 0, false);
    return StaffHeadView(CursorBlock(b.Score(), 0, kLevelStaff)).Stream();
  }
  Where Where() const { return {m_page, m_system, m_staff}; }

  ScoreBuilder b;
  std::vector<int> chords;
  std::unique_ptr<ScopedCurrentScore> session;

 private:
  struct PendingHead {
    struct Where where;
    int at;
    Head head;
  };
  struct PendingTuplet {
    struct Where where;
    int at, id, count, index;
  };
  int m_page = -1, m_system = -1, m_staff = -1;
  int m_next = 18;
  int m_x = 100;
  std::vector<PendingHead> m_heads;
  std::vector<PendingTuplet> m_tuplets;
  struct PendingMarks {
    struct Where where;
    int at;
    std::array<uint8_t, 6> bytes;
  };
  std::vector<PendingMarks> m_marks;
};

// One note as the mirror plays it.
struct NoteRow {
  int32_t on;
  int32_t off;
  int key;
  bool tiedOn = false;
  bool tiedOff = false;
  bool operator==(const NoteRow&) const = default;
};

void PrintTo(const NoteRow& n, std::ostream* os)
{
  *os << "{" << n.on << "-" << n.off << " key " << n.key << (n.tiedOn ? " tied-on" : "") << (n.tiedOff ? " tied-off" : "")
      << "}";
}

std::vector<NoteRow> Notes(const CMidiTrack& track)
{
  std::vector<NoteRow> rows;
  for (uint16_t i = track.Events().TailIndex(); i; i = track.Events().PrevIndex(i)) {
    const CMidiEvent* e = track.GetEvent(i);
    if (!e || !e->IsNote() || !e->IsNoteOn())
      continue;
    const CMidiEvent* off = e->GetNoteOffPartner();
    rows.push_back({e->EventTime(), off ? off->EventTime() : -1, e->GetKey(), e->IsTied() != 0,
                    off && off->IsTied() != 0});
  }
  return rows;
}

// The note-on velocities of a track, in time order.
std::vector<int> NoteOnVelocities(const CMidiTrack& track)
{
  std::vector<int> velocities;
  for (uint16_t i = track.Events().TailIndex(); i; i = track.Events().PrevIndex(i))
    if (track.GetEvent(i)->IsNote() && track.GetEvent(i)->IsNoteOn())
      velocities.push_back(track.GetEvent(i)->GetVelocity());
  return velocities;
}

// The notes as they sound: a tie chain is one note from its first note-on
// to its last note-off.
std::vector<NoteRow> Sounding(const CMidiTrack& track)
{
  std::vector<NoteRow> rows;
  for (uint16_t i = track.Events().TailIndex(); i; i = track.Events().PrevIndex(i)) {
    const auto* e = dynamic_cast<const CMidiNoteEvent*>(track.GetEvent(i));
    if (!e || !e->IsNoteOn() || (e->IsTied() && e->FindTied(0, 0, 127)))
      continue;
    rows.push_back({e->EventTime(), e->EventTime() + e->GetTiedLength(), e->GetKey()});
  }
  return rows;
}

// The notes of the mirror saved as a Standard MIDI File and read again.
std::vector<NoteRow> SavedNotes(ScoreWriter& w)
{
  const auto path = std::filesystem::temp_directory_path() / "score_midi_test.mid";
  std::vector<NoteRow> notes;
  EXPECT_EQ(SaveScoreMidiFile(w.b.Header(), w.b.Score(), path), 1);
  CMidDoc reread;
  EXPECT_EQ(reread.OpenMidiFile(path, false), 1);
  std::filesystem::remove(path);
  for (int t = reread.m_song.FirstTrack(); t != CMidiSong::kNoTrack; t = reread.m_song.NextTrack(t))
    for (const NoteRow& n : Notes(*reread.m_song.GetTrack(t))) notes.push_back(n);
  return notes;
}

// Events of the track in list order must be in time order.
bool InTimeOrder(const CMidiTrack& track)
{
  int32_t last = -1;
  for (uint16_t i = track.Events().TailIndex(); i; i = track.Events().PrevIndex(i)) {
    const CMidiEvent* e = track.GetEvent(i);
    if (e->EventTime() < last)
      return false;
    last = e->EventTime();
  }
  return true;
}

// What the mirror sends to its channels and tells the console strips.
class SentMessages : public MidiDocOutput {
 public:
  SentMessages() : m_previous(MidiSetDocOutput(this)) {}
  ~SentMessages() override { MidiSetDocOutput(m_previous); }
  void SendMessage(uint32_t code, uint32_t) override { codes.push_back(code); }
  void NotifyTrackStrips(uint16_t key, int, int) override { strips.push_back(key); }
  std::vector<uint32_t> codes;
  std::vector<uint16_t> strips;

 private:
  MidiDocOutput* m_previous;
};

class ScoreMidi : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ResetScoreMidiLinks();
    CurrentMidiConvOptions() = MidiConvOptions{};
  }
  void TearDown() override
  {
    ResetScoreMidiLinks();
    CurrentSolverOptions() = SolverOptions{};
  }

  // Converts the writer's score into a new mirror.
  CMidDoc* Convert(ScoreWriter& w)
  {
    w.Finish();
    EXPECT_EQ(CreateScoreMidDoc(w.b.Header(), w.b.Score()), 1);
    EXPECT_EQ(ConvertScoreToMidi(w.b.Score(), 0, 0), 1);
    return FindScoreMidDoc(w.b.Header(), w.b.Score());
  }
  // A 2/4 measure of two quarters, then one that opens with a grace eighth
  // (A4) before a half (G4): the grace stem's and the half's offsets.
  static std::pair<int, int> GraceOpening(ScoreWriter& w)
  {
    w.Page().System().Staff().Clef().Meter(2, 4);
    w.Chord(4, {{kC4}});
    w.Chord(4, {{kD4}});
    w.Barline();
    const int grace = w.Chord(5, {{kA4}}, true);
    return {grace, w.Chord(3, {{kG4}})};
  }
  CMidiTrack* Voice(CMidDoc* doc, ScoreWriter& w, int staff = 0)
  {
    GoToPosition(w.b.Score(), 0, 0, 0, 0, staff, 0, false);
    return GetVoiceTrack(*doc, 0, GetStaffMidiTrack(w.b.Score(), 0));
  }
  // The notes the first staff plays once the score is converted; none when
  // it has no track.
  std::vector<NoteRow> Played(ScoreWriter& w)
  {
    CMidDoc* doc = Convert(w);
    CMidiTrack* voice = doc ? Voice(doc, w) : nullptr;
    return voice ? Notes(*voice) : std::vector<NoteRow>{};
  }
  // The notes of the score that build writes, under each value of a
  // conversion option.
  struct OptionCase {
    int value;
    std::vector<NoteRow> played;
  };
  void ExpectPlayedUnderOption(int MidiConvOptions::*option, std::initializer_list<OptionCase> cases,
                               const std::function<void(ScoreWriter&)>& build)
  {
    for (const OptionCase& c : cases) {
      ResetScoreMidiLinks();
      CurrentMidiConvOptions().*option = c.value;
      ScoreWriter w;
      build(w);
      EXPECT_EQ(Played(w), c.played) << "option value " << c.value;
    }
  }

  ScoreMidiLinkFacade facade;
  ScopedScoreMidiFacade installed{facade};
};

TEST_F(ScoreMidi, MeasuresOfTwoSystemsFollowEachOther)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(4, 4);
  w.Chord(4, {{kC4}});
  w.Chord(4, {{kD4}});
  w.Chord(3, {{kE4}});
  w.Barline();
  w.Chord(2, {{kG4}});
  w.System().Staff().Clef();
  const int secondSystem = w.Chord(3, {{kA4}});
  w.Chord(3, {{kB4}, {kD4}});
  CMidDoc* doc = Convert(w);
  ASSERT_NE(doc, nullptr);
  CMidiTrack* voice = Voice(doc, w);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(Notes(*voice), (std::vector<NoteRow>{{0, 96, 60},
                                                 {96, 192, 62},
                                                 {192, 384, 64},
                                                 {384, 768, 67},
                                                 {768, 960, 69},
                                                 {960, 1152, 71},
                                                 {960, 1152, 62}}));
  EXPECT_TRUE(InTimeOrder(*voice));
  // Markers: sbeg, barl, send of system 1; sbeg, send of system 2; they sit
  // where their measures end and the barline records keep their ids.
  std::vector<int32_t> markers;
  for (CMirrorNoteEvent* m = MirrorFirstMarker(*voice); m; m = MirrorNextMarker(*voice, *m))
    markers.push_back(m->EventTime());
  EXPECT_EQ(markers, (std::vector<int32_t>{0, 384, 768, 768, 1152}));
  EXPECT_EQ(doc->m_barMap.GetCount() >= 3, true);
  // A note of the second system leads back to its record there.
  MirrorScorePlace place;
  for (uint16_t i = voice->Events().TailIndex(); i; i = voice->Events().PrevIndex(i)) {
    if (voice->GetEvent(i)->IsNote() && voice->GetEvent(i)->EventTime() == 768) {
      ASSERT_TRUE(FindMirrorEventPlace(*voice->GetEvent(i), place));
    }
  }
  EXPECT_EQ(std::make_tuple(place.part, place.page, place.system, place.staff, place.offset),
            std::make_tuple(0, 0, 1, 0, secondSystem + 28));
}

TEST_F(ScoreMidi, ANewBarlineMakesTheNextSolveConvertTheScoreAgain)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(4, 4);
  const int stem = w.Chord(2, {{kC4}});
  CMidDoc* doc = Convert(w);
  CMidiTrack* voice = Voice(doc, w);
  ASSERT_NE(voice, nullptr);
  w.Stream({0, 0, 0})[stem + 28 + 9] = kG4;
  MirrorNoteRequest barline;
  barline.recordOffset = stem;
  EXPECT_EQ(facade.MirrorNote(w.b.Header(), w.b.Score(), barline), 0);
  EXPECT_EQ(IsScoreMidiInSync(w.b.Header(), w.b.Score()), 0);
  GoToPosition(w.b.Score(), 0, 0, 0, 0, 0, 0, false);
  EXPECT_EQ(SolveMeasure(w.b.Score(), 0, stem), 1);
  EXPECT_EQ(IsScoreMidiInSync(w.b.Header(), w.b.Score()), 1);
  EXPECT_EQ(Notes(*Voice(doc, w)), (std::vector<NoteRow>{{0, 384, 67}}));
}

// Two barlines closer than two page units become one column: the measure
// they closed is solved again at once and the removed barline's marker
// leaves the mirror, the notes after it following on without a gap.
TEST_F(ScoreMidi, MergedCloseBarlinesSolveTheJoinedMeasureAndDropTheirMarker)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(4, 4);
  w.Chord(4, {{kC4}});
  w.Chord(4, {{kD4}});
  const int first = w.Barline();
  const int second = w.Barline();
  w.Chord(4, {{kE4}});
  w.Chord(4, {{kF4}});
  CMidDoc* doc = Convert(w);
  ASSERT_NE(doc, nullptr);
  auto markers = [&] {
    int count = 0;
    for (CMirrorNoteEvent* m = MirrorFirstMarker(*Voice(doc, w)); m; m = MirrorNextMarker(*Voice(doc, w), *m))
      ++count;
    return count;
  };
  ASSERT_EQ(markers(), 4);
  // The second barline 3 units right of the first (the page unit is 4).
  uint8_t* stream = w.Stream({0, 0, 0});
  const int x = ConstRecordHeadView(stream + first).Rect().left;
  RecordHeadView head(stream + second);
  Rect16 box = head.Rect();
  box.right = int16_t(x + 3 + (box.right - box.left));
  box.left = int16_t(x + 3);
  head.SetRect(box);

  GoToPosition(w.b.Score(), 0, 0, 0, 0, 0, 0, false);
  ASSERT_NE(AlignBarlinesInScope(w.b.Score(), kLevelSystem, 0), -1);
  std::vector<uint32_t> onsets;
  const StaffRecords r = StaffRecords::OfRow(w.b.Score(), 0);
  int barlines = 0;
  for (int off = 0; off >= 0; off = r.Next(off)) {
    if (r.KindAt(off) == kKindVrte)
      onsets.push_back(kv::LoadU32LE(r.At(off), ConstChordRecordView::kOnset));
    barlines += r.KindAt(off) == kKindBarl ? 1 : 0;
  }
  EXPECT_EQ(barlines, 1);
  EXPECT_EQ(onsets, (std::vector<uint32_t>{0, 96, 0, 96}));
  EXPECT_EQ(markers(), 3);
  EXPECT_EQ(Notes(*Voice(doc, w)),
            (std::vector<NoteRow>{{0, 96, 60}, {96, 192, 62}, {192, 288, 64}, {288, 384, 65}}));
  EXPECT_TRUE(InTimeOrder(*Voice(doc, w)));
}

// A barline column rebuilt at the first staff's x moves the lower staff's
// barline on by one chord: both measures it bounds are solved again, so
// the F that crossed over takes the sharp of the measure it joined.
TEST_F(ScoreMidi, ARebuiltBarlineColumnSolvesTheMeasuresEitherSide)
{
  ScoreWriter w(1);
  w.Page().System().Staff().Clef().Meter(4, 4);
  w.Chord(4, {{kC4}});
  w.Chord(4, {{kD4}});
  w.Barline();  // x 180
  w.Chord(4, {{kE4}});
  w.Staff().Clef();
  w.Chord(4, {{kF4, kSharp}});
  w.Barline();          // x 140
  w.Chord(4, {{kF4}});  // x 150..170
  w.Chord(4, {{kA4}});  // x 180..200
  CMidDoc* doc = Convert(w);
  ASSERT_NE(doc, nullptr);
  const auto keys = [&](int staff) {
    std::vector<int> played;
    for (const NoteRow& n : Notes(*Voice(doc, w, staff))) played.push_back(n.key);
    return played;
  };
  ASSERT_EQ(keys(1), (std::vector<int>{66, 65, 69}));

  GoToPosition(w.b.Score(), 0, 0, 0, 0, 0, 0, false);
  ASSERT_NE(RealignBarlinesInScope(w.b.Score(), kLevelSystem), -1);
  EXPECT_EQ(keys(1), (std::vector<int>{66, 66, 69}));
  EXPECT_EQ(keys(0), (std::vector<int>{60, 62, 64}));
  EXPECT_TRUE(InTimeOrder(*Voice(doc, w, 1)));
}

TEST_F(ScoreMidi, TieOverTheBarlineKeepsTheSharpAndPlaysOnce)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(4, 4);
  w.Chord(3, {{kC4}});
  w.Chord(3, {{kF4, kSharp, kTieOn}});
  w.Barline();
  w.Chord(3, {{kF4, 0, kTieFrom}});
  w.Chord(3, {{kF4}});
  CMidDoc* doc = Convert(w);
  CMidiTrack* voice = Voice(doc, w);
  ASSERT_NE(voice, nullptr);
  // The tied continuation takes F sharp; the next F of the measure is natural.
  EXPECT_EQ(Notes(*voice), (std::vector<NoteRow>{{0, 192, 60},
                                                 {192, 384, 66, false, true},
                                                 {384, 576, 66, true, false},
                                                 {576, 768, 65}}));
}

// A note tool's note is heard at once; a tie continuation is heard with the
// key it takes from the note it continues.
TEST_F(ScoreMidi, ATieContinuationIsAuditionedWithTheKeyItPlays)
{
  // The timing library on a manual clock, keeping the keys of the note-ons
  // put into its buffers.
  struct KeptNoteOns : kv::midi::RealTimeTimingLibrary {
    using RealTimeTimingLibrary::RealTimeTimingLibrary;
    void PutEvent(uint32_t buffer, const kv::midi::TimerBufferRecord* record) override
    {
      if (record && (record->messageForward & 0xF0) == 0x90 && (record->messageForward >> 16 & 0x7F) != 0)
        keys.push_back(int(record->messageForward >> 8 & 0x7F));
      RealTimeTimingLibrary::PutEvent(buffer, record);
    }
    std::vector<int> keys;
  };
  kv::midi::RecordingPort port;
  kv::midi::MidiDevices devices;
  devices.AddOutput("Recorder", port);
  kv::midi::TimerMessageQueue queue;
  kv::midi::ManualTimerClock clock;
  KeptNoteOns lib{devices, queue, &clock};
  ScopedTimerLibrary binding{lib, devices};
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(4, 4);
  w.Chord(3, {{kC4}});
  w.Chord(3, {{kF4, kSharp, kTieOn}});
  w.Barline();
  const int continuation = w.Chord(3, {{kF4, 0, kTieFrom}});
  w.Chord(3, {{kF4}});
  ASSERT_NE(Convert(w), nullptr);
  lib.keys.clear();
  uint8_t* stream = w.Stream({0, 0, 0});
  stream[continuation + 28 + 17] |= 1;  // placed by a note tool
  GoToPosition(w.b.Score(), 0, 0, 0, 0, 0, 0, false);
  ASSERT_EQ(SolveMeasure(w.b.Score(), 0, continuation), 1);
  EXPECT_EQ(lib.keys, (std::vector<int>{66}));
}

// The solver may give the two notes of a tie different voices (here the up
// stem and the down stems of one voice); the tie still joins them into one
// note of one channel entry, played and saved once, also after either
// measure is solved again.
TEST_F(ScoreMidi, ATieBetweenAnUpStemAndADownStemPlaysOnce)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(4, 4);
  const int first = w.Chord(4, {{kC4}}, false, 0, true);
  w.Chord(4, {{kD4}}, false, 0, true);
  w.Chord(3, {{kB4, 0, kTieOn}});
  w.Barline();
  const int second = w.Chord(4, {{kB4, 0, kTieFrom}}, false, 0, true);
  w.Chord(4, {{kE4}}, false, 0, true);
  w.Chord(3, {{kF4}}, false, 0, true);
  CMidDoc* doc = Convert(w);
  CMidiTrack* voice = Voice(doc, w);
  ASSERT_NE(voice, nullptr);
  const std::vector<NoteRow> pieces{{0, 96, 60},  {96, 192, 62},  {192, 384, 71, false, true},
                                    {384, 480, 71, true, false},  {480, 576, 64}, {576, 768, 65}};
  const std::vector<NoteRow> sounding{{0, 96, 60}, {96, 192, 62}, {192, 480, 71}, {480, 576, 64}, {576, 768, 65}};
  auto check = [&](const char* when) {
    EXPECT_EQ(Notes(*voice), pieces) << when;
    EXPECT_EQ(Sounding(*voice), sounding) << when;
    std::vector<int> entries;
    for (uint16_t i = voice->Events().TailIndex(); i; i = voice->Events().PrevIndex(i))
      if (const CMidiEvent* e = voice->GetEvent(i); e->IsNote() && e->GetKey() == 71)
        entries.push_back(e->GetChannel());
    EXPECT_EQ(entries, std::vector<int>(4, entries.front())) << when;
  };
  check("converted");
  EXPECT_EQ(SavedNotes(w), sounding);
  for (int stem : {first, second}) {
    GoToPosition(w.b.Score(), 0, 0, 0, 0, 0, 0, false);
    ASSERT_EQ(SolveMeasure(w.b.Score(), 0, stem), 1);
    check(stem == first ? "first measure solved again" : "second measure solved again");
  }
}

// Triplet eighths of 32 ticks. A grace note before a quarter (counted as a
// 32nd, 12 ticks) plays before the beat with option 2, taking its time from
// the note before, and on the beat without it, taking it from its main note.
TEST_F(ScoreMidi, TupletsAndGraceNotesTakeTheSolversTimes)
{
  const struct {
    int option2;
    std::vector<NoteRow> lastMeasure;
    int32_t graceOnset, mainOnset;
  } cases[] = {
      {1, {{192, 276, 60}, {276, 288, 69}, {288, 384, 67}}, 84, 96},
      {0, {{192, 288, 60}, {288, 300, 69}, {300, 384, 67}}, 96, 108},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option2);
    ResetScoreMidiLinks();
    CurrentMidiConvOptions().option2 = c.option2;
    ScoreWriter w;
    w.Page().System().Staff().Clef().Meter(2, 4);
    w.Chord(5, {{kC4}});
    w.Tuplet(true, 7, 3, 0);
    w.Chord(5, {{kD4}});
    w.Tuplet(false, 7, 3, 1);
    w.Chord(5, {{kE4}});
    w.Tuplet(false, 7, 3, 2);
    w.Chord(4, {{kF4}});
    w.Barline();
    w.Chord(4, {{kC4}});
    w.Chord(5, {{kA4}}, true);
    w.Chord(4, {{kG4}});
    CMidDoc* doc = Convert(w);
    CMidiTrack* voice = Voice(doc, w);
    ASSERT_NE(voice, nullptr);
    std::vector<NoteRow> expected{{0, 32, 60}, {32, 64, 62}, {64, 96, 64}, {96, 192, 65}};
    expected.insert(expected.end(), c.lastMeasure.begin(), c.lastMeasure.end());
    EXPECT_EQ(Notes(*voice), expected);
    // The chord heads keep the times from their measure's start.
    const uint8_t* s = w.Stream({0, 0, 0});
    EXPECT_EQ(kv::LoadI32LE(s, size_t(w.chords[5] + 18)), c.graceOnset);
    EXPECT_EQ(kv::LoadI32LE(s, size_t(w.chords[6] + 18)), c.mainOnset);
  }
}

// With option 2 a grace note that opens a measure plays before its barline,
// taking its time from the last note of the measure before, which is solved
// again when such grace notes appear or go.
TEST_F(ScoreMidi, GraceNotesOpeningAMeasurePlayBeforeItsBarline)
{
  ScoreWriter w;
  const auto [grace, main] = GraceOpening(w);
  CMidDoc* doc = Convert(w);
  CMidiTrack* voice = Voice(doc, w);
  ASSERT_NE(voice, nullptr);
  const std::vector<NoteRow> borrowed{{0, 96, 60}, {96, 180, 62}, {180, 192, 69}, {192, 384, 67}};
  EXPECT_EQ(Notes(*voice), borrowed);
  EXPECT_TRUE(InTimeOrder(*voice));
  uint8_t* s = w.Stream({0, 0, 0});
  EXPECT_EQ(kv::LoadI32LE(s, size_t(w.chords[3] + 18)), 0);
  // Solving the second measure alone changes nothing.
  ScoreBuffer* score = w.b.Score();
  GoToPosition(score, 0, 0, 0, 0, 0, 0, false);
  ASSERT_EQ(SolveMeasure(score, 0, main), 1);
  EXPECT_EQ(Notes(*Voice(doc, w)), borrowed);
  // The grace note becomes an eighth and the half a dotted quarter: the
  // first measure gets its time back.
  s = w.Stream({0, 0, 0});
  std::copy_n("vrte", 4, s + w.chords[2]);
  s[main + 16] = 4;
  s[main + 17] = 1;
  GoToPosition(score, 0, 0, 0, 0, 0, 0, false);
  ASSERT_EQ(SolveMeasure(score, 0, grace), 1);
  EXPECT_EQ(Notes(*Voice(doc, w)),
            (std::vector<NoteRow>{{0, 96, 60}, {96, 192, 62}, {192, 240, 69}, {240, 384, 67}}));
}

// The measure before plays the grace notes that open a measure: editing them
// plays the edit there too, as a full conversion would.
TEST_F(ScoreMidi, EditedOpeningGraceNotesPlayAgainBeforeTheBarline)
{
  ScoreWriter w;
  const int grace = GraceOpening(w).first;
  CMidDoc* doc = Convert(w);
  ASSERT_NE(Voice(doc, w), nullptr);
  ScoreBuffer* score = w.b.Score();
  w.Stream({0, 0, 0})[grace + 28 + 9] = kB4;
  GoToPosition(score, 0, 0, 0, 0, 0, 0, false);
  ASSERT_EQ(SolveMeasure(score, 0, grace), 1);
  const std::vector<NoteRow> edited = Notes(*Voice(doc, w));
  EXPECT_EQ(edited, (std::vector<NoteRow>{{0, 96, 60}, {96, 180, 62}, {180, 192, 71}, {192, 384, 67}}));
  ASSERT_EQ(ConvertScoreToMidi(score, 0, 0), 1);
  EXPECT_EQ(Notes(*Voice(doc, w)), edited);
}

// Grace notes that open a system are played by the last measure of the
// system before, as across a barline: so also after an edit of them, and
// after that edit is taken back, as a full conversion plays them.
TEST_F(ScoreMidi, GraceNotesOpeningASystemPlayBeforeTheLineBreak)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(2, 4);
  w.Chord(4, {{kC4}});
  w.Chord(4, {{kD4}});
  w.System().Staff().Clef();
  const int grace = w.Chord(5, {{kA4}}, true);
  w.Chord(3, {{kG4}});
  CMidDoc* doc = Convert(w);
  ASSERT_NE(Voice(doc, w), nullptr);
  const std::vector<NoteRow> borrowed{{0, 96, 60}, {96, 180, 62}, {180, 192, 69}, {192, 384, 67}};
  EXPECT_EQ(Notes(*Voice(doc, w)), borrowed);
  // Its record lies on the next system: the note played on this one links
  // to no record of this system's stream (no velocity written back there).
  CMidiTrack* voice = Voice(doc, w);
  for (uint16_t i = voice->Events().TailIndex(); i; i = voice->Events().PrevIndex(i))
    if (const CMidiEvent* e = voice->GetEvent(i); e->IsNote() && e->IsNoteOn() && e->GetKey() == 69)
      EXPECT_EQ(e->GetAbsLinkId(), -1);
  ScoreBuffer* score = w.b.Score();
  const struct {
    const char* name;
    uint8_t step;
    std::vector<NoteRow> played;
  } edits[] = {
      {"edited", kB4, {{0, 96, 60}, {96, 180, 62}, {180, 192, 71}, {192, 384, 67}}},
      {"taken back", kA4, borrowed},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.name);
    w.Stream({0, 1, 0})[grace + 28 + 9] = e.step;
    GoToPosition(score, 0, 0, 0, 1, 0, 0, false);
    ASSERT_EQ(SolveMeasure(score, 0, grace), 1);
    EXPECT_EQ(Notes(*Voice(doc, w)), e.played);
    EXPECT_TRUE(InTimeOrder(*Voice(doc, w)));
  }
  ASSERT_EQ(ConvertScoreToMidi(score, 0, 0), 1);
  EXPECT_EQ(Notes(*Voice(doc, w)), borrowed);
}

// With option 2 a measure tied from the one before, or whose length changed,
// solves the measure before again, once: that solve spills no further, and
// the mirror plays what a full conversion gives.
TEST_F(ScoreMidi, AMeasureTiedFromOrResizedSolvesTheMeasureBeforeOnce)
{
  const struct {
    const char* name;
    int option2;
    bool tiedFrom;  // the edited measure's note is tied from the one before
    bool shorten;   // the edit makes its half note a quarter
    int solves;     // measures solved by solving it
  } cases[] = {
      {"plain", 1, false, false, 1},
      {"tied from", 1, true, false, 2},
      {"resized", 1, false, true, 2},
      {"tied from, option 2 off", 0, true, false, 1},
      {"resized, option 2 off", 0, false, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetScoreMidiLinks();
    CurrentMidiConvOptions().option1 = 0;  // measures as long as their notes
    CurrentMidiConvOptions().option2 = c.option2;
    ScoreWriter w;
    w.Page().System().Staff().Clef().Meter(2, 4);
    w.Chord(3, {{kC4}});
    w.Barline();
    w.Chord(3, {{kE4, 0, uint8_t(c.tiedFrom ? kTieOn : 0)}});
    w.Barline();
    const int edited = w.Chord(3, {{kE4, 0, uint8_t(c.tiedFrom ? kTieFrom : 0)}});
    w.Barline();
    w.Chord(3, {{kG4}});
    CMidDoc* doc = Convert(w);
    ASSERT_NE(Voice(doc, w), nullptr);
    ScoreBuffer* score = w.b.Score();
    if (c.shorten)
      w.Stream({0, 0, 0})[edited + 16] = 4;
    GoToPosition(score, 0, 0, 0, 0, 0, 0, false);
    const int before = CurrentSolverOptions().solvedMeasures;
    ASSERT_EQ(SolveMeasure(score, 0, edited), 1);
    EXPECT_EQ(CurrentSolverOptions().solvedMeasures - before, c.solves);
    const std::vector<NoteRow> solved = Notes(*Voice(doc, w));
    ASSERT_EQ(ConvertScoreToMidi(score, 0, 0), 1);
    EXPECT_EQ(Notes(*Voice(doc, w)), solved);
  }
}

// A tie over a system break: a sharp added to the note that ends the first
// system reaches its continuation on the next system when only the edited
// measure is solved; solving the continuation's measure solves the one
// before it, on the system before.
TEST_F(ScoreMidi, ATieOverASystemBreakSolvesTheMeasureOnTheOtherSystem)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(2, 4);
  w.Chord(3, {{kC4}});
  w.Barline();
  const int tied = w.Chord(3, {{kF4, 0, kTieOn}});
  w.System().Staff().Clef().Meter(2, 4);
  const int continued = w.Chord(3, {{kF4, 0, kTieFrom}});
  w.Barline();
  w.Chord(3, {{kG4}});
  CMidDoc* doc = Convert(w);
  ASSERT_NE(Voice(doc, w), nullptr);
  ScoreBuffer* score = w.b.Score();
  EXPECT_EQ(Notes(*Voice(doc, w)),
            (std::vector<NoteRow>{
                {0, 192, 60}, {192, 384, 65, false, true}, {384, 576, 65, true, false}, {576, 768, 67}}));

  w.Stream({0, 0, 0})[tied + 28 + 12] = kSharp;
  GoToPosition(score, 0, 0, 0, 0, 0, 0, false);
  int before = CurrentSolverOptions().solvedMeasures;
  ASSERT_EQ(SolveMeasure(score, 0, tied), 1);
  EXPECT_EQ(CurrentSolverOptions().solvedMeasures - before, 2);
  const std::vector<NoteRow> sharp{
      {0, 192, 60}, {192, 384, 66, false, true}, {384, 576, 66, true, false}, {576, 768, 67}};
  EXPECT_EQ(Notes(*Voice(doc, w)), sharp);
  EXPECT_EQ(GetSystemIndex(score, 0), 0);

  // Tied from the system before (option 2 is on).
  GoToPosition(score, 0, 0, 0, 1, 0, 0, false);
  before = CurrentSolverOptions().solvedMeasures;
  ASSERT_EQ(SolveMeasure(score, 0, continued), 1);
  EXPECT_EQ(CurrentSolverOptions().solvedMeasures - before, 2);
  EXPECT_EQ(GetSystemIndex(score, 0), 1);
  EXPECT_EQ(Notes(*Voice(doc, w)), sharp);
}

// With option 2 the heads of a chord play highest first whatever order their
// records stand in, and the records are put back into that order.
TEST_F(ScoreMidi, ChordHeadsOutOfOrderPlayHighestFirst)
{
  auto convert = [&](std::initializer_list<Head> heads, std::vector<uint8_t>* steps) {
    ResetScoreMidiLinks();
    ScoreWriter w;
    w.Page().System().Staff().Clef().Meter(4, 4);
    const int stem = w.Chord(2, heads);
    CMidDoc* doc = Convert(w);
    CMidiTrack* voice = Voice(doc, w);
    EXPECT_NE(voice, nullptr);
    const uint8_t* s = w.Stream({0, 0, 0});
    for (size_t i = 0; i < heads.size(); ++i) steps->push_back(s[size_t(stem) + 28 + 18 * i + 9]);
    return voice ? Notes(*voice) : std::vector<NoteRow>{};
  };
  for (const int option2 : {0, 1}) {
    SCOPED_TRACE(option2);
    CurrentMidiConvOptions().option2 = option2;
    std::vector<uint8_t> ordered, shuffled;
    const std::vector<NoteRow> rows = convert({{kG4}, {kE4}, {kC4, kSharp}}, &ordered);
    EXPECT_EQ(convert({{kC4, kSharp}, {kG4}, {kE4}}, &shuffled) == rows, option2 == 1);
    EXPECT_EQ(shuffled == ordered, option2 == 1);
  }
}

// A grace note before a chord of the lower voice alone moves to that voice
// and takes its time from that voice's note before.
TEST_F(ScoreMidi, AGraceNoteJoinsTheVoiceOfItsMainNote)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(2, 4);
  w.Chord(3, {{kC4}});                                                   // upper voice: a half note
  const int lower = w.Add("stem", 28, {4, 0, uint8_t(0x04 | 1 << 4), 0});  // lower voice: a quarter
  const int lowerHead = w.Add("not~", 18);
  const int grace = w.Chord(5, {{kA4}}, true);
  const int second = w.Chord(4, {{kE4}});
  CMidDoc* doc = Convert(w);
  // The bytes the writer does not reach, then the measure solved again.
  uint8_t* s = w.Stream({0, 0, 0});
  s[w.chords[0] + 16] = 2;
  s[lowerHead + 9] = kD4;
  std::fill_n(s + lowerHead + 10, 6, 0);
  s[second + 18] = 0x04 | 1 << 4;
  ASSERT_EQ(SolveMeasure(w.b.Score(), 0, lower), 1);
  CMidiTrack* voice = Voice(doc, w);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(Notes(*voice), (std::vector<NoteRow>{{0, 192, 60}, {0, 84, 62}, {84, 96, 69}, {96, 192, 64}}));
  s = w.Stream({0, 0, 0});
  EXPECT_EQ(s[lower + 19] & 0x3f, 1);
  EXPECT_EQ(s[grace + 19] & 0x3f, 1);
  EXPECT_EQ(s[second + 19] & 0x3f, 1);
}

// With swing (option 3) two eighths on a beat play long-short, 3:1; a dotted
// eighth with its sixteenth is 3:1 already; the chord heads take the times.
TEST_F(ScoreMidi, SwingPlaysEighthPairsLongShort)
{
  for (const int swing : {0, 1}) {
    SCOPED_TRACE(swing);
    ResetScoreMidiLinks();
    CurrentMidiConvOptions().option3 = swing;
    ScoreWriter w;
    w.Page().System().Staff().Clef().Meter(3, 4);
    w.Chord(5, {{kC4}});
    w.Chord(5, {{kD4}});
    w.Chord(5, {{kE4}}, false, 1);
    w.Chord(6, {{kF4}});
    w.Chord(4, {{kG4}});
    CMidDoc* doc = Convert(w);
    CMidiTrack* voice = Voice(doc, w);
    ASSERT_NE(voice, nullptr);
    const int32_t second = swing ? 72 : 48;
    EXPECT_EQ(Notes(*voice), (std::vector<NoteRow>{
                                 {0, second, 60}, {second, 96, 62}, {96, 168, 64}, {168, 192, 65}, {192, 288, 67}}));
    EXPECT_EQ(kv::LoadI32LE(w.Stream({0, 0, 0}), size_t(w.chords[1] + 18)), second);
  }
}

// Once the program has started, solving a measure after an edit gives the
// mirror track the staff's voice settings: channel, program, pan and volume
// at tick 0; a voice without a channel is given a free one.
TEST_F(ScoreMidi, SolvingSyncsTheStaffsVoiceControllers)
{
  struct Counting : ScoreMidiLinkFacade {
    int calls = 0;
    void SyncPartControllers(ScoreBuffer* score, int row, int phase) override
    {
      ++calls;
      ScoreMidiLinkFacade::SyncPartControllers(score, row, phase);
    }
  };
  for (const bool controllers : {false, true}) {
    SCOPED_TRACE(controllers);
    ResetScoreMidiLinks();
    CurrentSolverOptions() = SolverOptions{};
    // The program's start-up switches the step on (options 1, 2 and 4).
    if (controllers)
      InitMidiConvOptions(0x07);
    Counting counting;
    ScopedScoreMidiFacade countingScope(counting);
    ScoreWriter w;
    w.Page().System().Staff().Clef().Meter(4, 4);
    const int stem = w.Chord(2, {{kC4}});
    CMidDoc* doc = Convert(w);
    ASSERT_NE(doc, nullptr);
    // A full conversion sets every staff's controllers itself.
    EXPECT_EQ(counting.calls, 0);
    EXPECT_EQ(CurrentSolverOptions().partControllers, controllers);
    // The edit: voice 0 on channel 3 with new settings; voice 1 loses its
    // channel.
    ScoreBuffer* score = w.b.Score();
    GoToPosition(score, 0, 0, 0, 0, 0, 0, false);
    ASSERT_EQ(SetVoiceChannel(score, 0, 0, 0, 0, 3, true), 1);
    SetVoiceProgram(score, 0, 0, 0, 41);
    SetVoicePan(score, 0, 0, 0, -20);
    SetVoiceVolume(score, 0, 0, 0, 90);
    SetVoiceChannel(score, 0, 0, 1, 255, 255, true);
    SentMessages sent;
    ASSERT_EQ(SolveMeasure(score, 0, stem), 1);
    EXPECT_EQ(counting.calls, controllers ? 2 : 0);
    // What changed reaches channel 3 at once: program 41, pan 44, volume 90.
    for (const uint32_t code : {0x000029C3u, 0x002C0AB3u, 0x005A07B3u})
      EXPECT_EQ(std::count(sent.codes.begin(), sent.codes.end(), code), controllers ? 1 : 0) << std::hex << code;
    CMidiTrack* voice = Voice(doc, w);
    ASSERT_NE(voice, nullptr);
    const int entry = voice->FindVoiceKey(0, 3, doc->GetChannelMode());
    EXPECT_EQ(voice->GetChannelKey(entry) == 3, controllers);
    EXPECT_EQ(voice->FindProgramEvent(entry, 0) == 41, controllers);
    EXPECT_EQ(voice->GetControllerAt(10, entry, 0) == 44, controllers);
    EXPECT_EQ(voice->GetControllerAt(7, entry, 0) == 90, controllers);
    VoicePlaybackSettings second;
    GoToPosition(score, 0, 0, 0, 0, 0, 0, false);
    ASSERT_EQ(GetVoicePlaybackSettings(score, 0, 0, 1, &second), 1);
    EXPECT_EQ(second.channel < 16, controllers);
    // The note still plays, on voice 0's channel entry.
    EXPECT_EQ(Notes(*voice), (std::vector<NoteRow>{{0, 384, 60}}));
  }
}

TEST_F(ScoreMidi, DynamicsBecomeVolumeAndATempoMarkChangesTheTempo)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(4, 4);
  w.Chord(2, {{kC4}});
  w.Barline();
  w.Add("dyns", 18, {5});      // mp
  w.Add("temp", 20, {4, 0, 60, 0});  // quarter = 60
  w.Chord(3, {{kE4}});
  w.Chord(3, {{kG4}});
  CMidDoc* doc = Convert(w);
  CMidiTrack* voice = Voice(doc, w);
  ASSERT_NE(voice, nullptr);
  std::vector<std::tuple<int32_t, int, int>> volumes;
  for (uint16_t i = voice->Events().TailIndex(); i; i = voice->Events().PrevIndex(i)) {
    const CMidiEvent* e = voice->GetEvent(i);
    if (e->IsController(7) && e->EventTime() > 0)
      volumes.emplace_back(e->EventTime(), e->GetChannel(), static_cast<const CMidiChannelEvent*>(e)->m_byData2);
  }
  // The channels' starting volume at tick 0, then mp (65) on all four
  // voice channels where the second measure begins.
  ASSERT_EQ(volumes.size(), 4u);
  for (const auto& [time, channel, value] : volumes) {
    EXPECT_EQ(time, 384);
    EXPECT_EQ(value, 65);
  }
  EXPECT_EQ(doc->m_song.GetTempoAt(0), 500000u);
  EXPECT_EQ(doc->m_song.GetTempoAt(384), 1000000u);
  EXPECT_EQ(doc->m_song.GetTempoAt(383), 500000u);
}

TEST_F(ScoreMidi, PedalMarksPressAndLiftTheSustainOnEveryVoiceChannel)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(3, 4);
  w.Add("pedl", 18, {1});
  w.Chord(4, {{kC4}});
  w.Chord(4, {{kD4}});
  w.Add("pedl", 18, {0});
  w.Chord(4, {{kE4}});
  w.Add("pedl", 18, {7});  // no pedal value: nothing
  CMidDoc* doc = Convert(w);
  CMidiTrack* voice = Voice(doc, w);
  ASSERT_NE(voice, nullptr);
  std::vector<std::pair<int32_t, int>> sustain;
  for (uint16_t i = voice->Events().TailIndex(); i; i = voice->Events().PrevIndex(i)) {
    const CMidiEvent* e = voice->GetEvent(i);
    if (e->IsController(64))
      sustain.emplace_back(e->EventTime(), static_cast<const CMidiChannelEvent*>(e)->m_byData2);
  }
  std::vector<std::pair<int32_t, int>> expected(4, {0, 127});
  expected.insert(expected.end(), 4, {192, 0});
  EXPECT_EQ(sustain, expected);
}

// A pedal bracket with a change notch: down at its start, up and down again
// at the notch, up at its end.
TEST_F(ScoreMidi, APedalLineWithAChangePressesLiftsAndPressesAgain)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(3, 4);
  const int head = w.Add("pedd", 22, {5, 0, 3, 0, 16, 0});
  w.Chord(4, {{kC4}});
  const int change = w.Add("ped^", 16);
  w.Chord(4, {{kD4}});
  const int end = w.Add("ped^", 16);
  w.Chord(4, {{kE4}});
  GoToPosition(w.b.Score(), 0, 0, 0, 0, 0, 0, false);
  const StaffRecords records = StaffRecords::OfRow(w.b.Score(), 0);
  ASSERT_TRUE(records);
  ASSERT_EQ(records.KindAt(head), kKindPedd);
  for (auto [offset, index] : {std::pair{change, 1}, std::pair{end, 2}}) {
    const SpanContRecordView cont(records.At(offset));
    cont.SetId(5);
    cont.SetIndex(uint16_t(index));
    cont.SetValueByte(16);
  }
  CMidDoc* doc = Convert(w);
  CMidiTrack* voice = Voice(doc, w);
  ASSERT_NE(voice, nullptr);
  // The sustain of one voice channel in time order, repeats folded.
  std::vector<std::pair<int32_t, int>> sustain;
  int channel = -1;
  for (uint16_t i = voice->Events().TailIndex(); i; i = voice->Events().PrevIndex(i)) {
    const CMidiEvent* e = voice->GetEvent(i);
    if (!e->IsController(64) || (channel >= 0 && e->GetChannel() != channel))
      continue;
    channel = e->GetChannel();
    sustain.emplace_back(e->EventTime(), static_cast<const CMidiChannelEvent*>(e)->m_byData2);
  }
  std::stable_sort(sustain.begin(), sustain.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<int> values;
  for (const auto& [time, value] : sustain)
    if (values.empty() || values.back() != value)
      values.push_back(value);
  EXPECT_EQ(values, (std::vector<int>{127, 0, 127, 0}));
}

TEST_F(ScoreMidi, RepeatsAndEndingsReachTheLinkMarkersAndTheBarMap)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(4, 4);
  w.Chord(2, {{kC4}});
  w.Barline(134);  // repeat start: dots after the lines
  w.Chord(2, {{kD4}});
  w.Barline(0, 1);  // first ending
  w.Chord(2, {{kE4}});
  w.Barline(135, 2);  // repeat end (dots before the lines), second ending
  w.Chord(2, {{kF4}});
  CMidDoc* doc = Convert(w);
  CMidiTrack* links = GetSlotTrack(*doc, 0);
  ASSERT_NE(links, nullptr);
  std::vector<std::tuple<int32_t, int, uint32_t>> marks;
  for (CMirrorNoteEvent* m = MirrorFirstMarker(*links); m; m = MirrorNextMarker(*links, *m))
    marks.emplace_back(m->EventTime(), m->GetLinkFlags(), m->GetPassMask());
  EXPECT_EQ(marks, (std::vector<std::tuple<int32_t, int, uint32_t>>{
                       {0, 0, 0}, {384, 2, 0}, {768, 4, 1}, {1152, 5, 6}, {1536, 0, 0}}));
  const BAR_INFO* bars[4] = {doc->m_barMap.At(0), doc->m_barMap.At(1), doc->m_barMap.At(2), doc->m_barMap.At(3)};
  for (const BAR_INFO* bar : bars) ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bars[1]->flags & BAR_INFO::kRepeatStart);
  EXPECT_TRUE(bars[2]->flags & BAR_INFO::kEnding);
  EXPECT_EQ(bars[2]->endingMask, 1u);
  EXPECT_TRUE(bars[2]->flags & BAR_INFO::kRepeatEnd);
  EXPECT_EQ(bars[3]->endingMask, 6u);
}

TEST_F(ScoreMidi, EditingOneNoteRewritesOnlyItsMeasure)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(4, 4);
  w.Chord(2, {{kC4}});
  w.Barline();
  const int edited = w.Chord(2, {{kE4}});
  w.Barline();
  w.Chord(2, {{kG4}});
  CMidDoc* doc = Convert(w);
  CMidiTrack* voice = Voice(doc, w);
  ASSERT_NE(voice, nullptr);
  auto noteOns = [&] {
    std::vector<const CMidiEvent*> ons;
    for (uint16_t i = voice->Events().TailIndex(); i; i = voice->Events().PrevIndex(i))
      if (voice->GetEvent(i)->IsNote() && voice->GetEvent(i)->IsNoteOn())
        ons.push_back(voice->GetEvent(i));
    return ons;
  };
  const auto before = noteOns();
  ASSERT_EQ(before.size(), 3u);

  uint8_t* stream = w.Stream({0, 0, 0});
  stream[edited + 28 + 9] = kA4;  // the note after the stem
  GoToPosition(w.b.Score(), 0, 0, 0, 0, 0, 0, false);
  ASSERT_EQ(SolveMeasure(w.b.Score(), 0, edited), 1);
  const auto after = noteOns();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[2], before[2]);
  EXPECT_EQ(Notes(*voice), (std::vector<NoteRow>{{0, 384, 60}, {384, 768, 69}, {768, 1152, 67}}));

  // The play range runs over the mirror's bars.
  ASSERT_EQ(ApplyScorePlayRange(w.b.Header(), w.b.Score(), 2, 3), 1);
  EXPECT_EQ(doc->m_nLoopStart, 384);
  EXPECT_EQ(doc->m_nLoopEnd, 1152);
  ASSERT_EQ(ApplyScorePlayRange(w.b.Header(), w.b.Score(), 1, 0), 1);
  EXPECT_EQ(doc->m_nLoopStart, 0x7FFFFFFF);
  EXPECT_EQ(doc->m_nLoopEnd, 0x7FFFFFFF);
}

TEST_F(ScoreMidi, ANoteEditedInsideAHairpinTakesItsShapeAgain)
{
  // The score notes keep the velocities they sound with.
  ScoreWriteBack side;
  ScopedScoreWriteBack sideScope{side};
  // A crescendo from 50 over three measures: its end lies before the third
  // note, so the second reaches 105.
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(4, 4);
  w.Add("dyna", 20, {7, 0, 1});
  const int first = w.Chord(2, {{kC4}});
  w.Barline();
  const int edited = w.Chord(2, {{kE4}});
  w.Barline();
  w.Add("dyn-", 20, {7, 0, 1});
  const int last = w.Chord(2, {{kG4}});
  CMidDoc* doc = Convert(w);
  const auto sent = [&] {
    const uint8_t* stream = w.Stream({0, 0, 0});
    std::vector<int> v;
    for (int stem : {first, edited, last}) v.push_back(stream[stem + 28 + chord::kNoteVelocity]);
    return v;
  };
  EXPECT_EQ(sent(), (std::vector<int>{50, 105, 85}));
  CMidiTrack* voice = Voice(doc, w);
  ASSERT_NE(voice, nullptr);
  const auto velocities = [&] { return NoteOnVelocities(*voice); };
  EXPECT_EQ(velocities(), (std::vector<int>{50, 105, 85}));

  uint8_t* stream = w.Stream({0, 0, 0});
  stream[edited + 28 + 9] = kA4;
  GoToPosition(w.b.Score(), 0, 0, 0, 0, 0, 0, false);
  ASSERT_EQ(SolveMeasure(w.b.Score(), 0, edited), 1);
  EXPECT_EQ(Notes(*voice), (std::vector<NoteRow>{{0, 384, 60}, {384, 768, 69}, {768, 1152, 67}}));
  EXPECT_EQ(velocities(), (std::vector<int>{50, 105, 85}));
  EXPECT_EQ(sent(), (std::vector<int>{50, 105, 85}));
}

// An fp held inside a crescendo: solving a later measure of the crescendo
// shapes that measure's notes from the crescendo again, and the fp keeps
// its own note.
TEST_F(ScoreMidi, ACrescendoHoldingAnFpKeepsItsLevelsAfterALaterMeasureIsEdited)
{
  ScoreWriteBack side;
  ScopedScoreWriteBack sideScope{side};
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(4, 4);
  w.Add("dyna", 20, {7, 0, 1});
  w.Chord(3, {{kC4}});
  w.Chord(3, {{kD4}});
  w.Barline();
  w.Add("dyns", 18, {2});
  w.Chord(3, {{kE4}});
  w.Chord(3, {{kF4}});
  w.Barline();
  const int edited = w.Chord(3, {{kG4}});
  w.Chord(3, {{kA4}});
  w.Barline();
  w.Add("dyn-", 20, {7, 0, 1});
  w.Chord(3, {{kB4}});
  CMidDoc* doc = Convert(w);
  CMidiTrack* voice = Voice(doc, w);
  ASSERT_NE(voice, nullptr);
  const auto velocities = [&] { return NoteOnVelocities(*voice); };
  const std::vector<int> shaped = velocities();
  ASSERT_EQ(shaped.size(), 7u);
  EXPECT_EQ(shaped, (std::vector<int>{50, 61, 105, 50, 94, 105, 85}));

  uint8_t* stream = w.Stream({0, 0, 0});
  stream[edited + 28 + 9] = kF4;
  GoToPosition(w.b.Score(), 0, 0, 0, 0, 0, 0, false);
  ASSERT_EQ(SolveMeasure(w.b.Score(), 0, edited), 1);
  EXPECT_EQ(velocities(), shaped);
}

TEST_F(ScoreMidi, ATwoLevelDynamicIsHeardOverTheNotesItSpans)
{
  // An fp (2) is heard loud then soft, value 1 the other way round: the
  // ramp runs over the first quarter, its note gets the first level, the
  // note where it ends the second, the later ones stay plain.
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(4, 4);
  w.Add("dyns", 18, {2});
  for (uint8_t step : {kC4, kD4, kE4, kF4}) w.Chord(4, {{step}});
  w.Barline();
  w.Add("dyns", 18, {1});
  for (uint8_t step : {kC4, kD4, kE4, kF4}) w.Chord(4, {{step}});
  CMidDoc* doc = Convert(w);
  ASSERT_NE(doc, nullptr);
  CMidiTrack* voice = Voice(doc, w);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(NoteOnVelocities(*voice), (std::vector<int>{105, 50, 85, 85, 50, 105, 85, 85}));
}

// A drum note plays the key its staff position has in the drum set in use,
// whatever key it kept from another drum set, and keeps the key it plays.
TEST_F(ScoreMidi, ADrumNotePlaysItsPositionsKeyInTheDrumSetAndKeepsIt)
{
  std::array<uint8_t, 25> drums{};
  for (size_t i = 0; i < drums.size(); ++i) drums[i] = uint8_t(35 + i);
  ChordNoteExpansion expansion;
  expansion.SetDrumSet(drums);
  ScopedNoteExpansion installedExpansion(expansion);
  ScoreWriter w;
  w.Page().System().Staff().Clef(10).Meter(4, 4);
  const int snare = w.Chord(2, {{123}});  // position 123: the fourth drum
  CMidDoc* doc = Convert(w);
  ASSERT_NE(doc, nullptr);
  CMidiTrack* voice = Voice(doc, w);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(Notes(*voice), (std::vector<NoteRow>{{0, 384, 38}}));
  uint8_t* stream = w.Stream({0, 0, 0});
  EXPECT_EQ(stream[snare + 28 + 8], 38);

  // The same note after another drum set was chosen.
  drums[3] = 40;
  stream[snare + 28 + 8] = 38;
  GoToPosition(w.b.Score(), 0, 0, 0, 0, 0, 0, false);
  ASSERT_EQ(SolveMeasure(w.b.Score(), 0, snare), 1);
  EXPECT_EQ(Notes(*voice), (std::vector<NoteRow>{{0, 384, 40}}));
  EXPECT_EQ(w.Stream({0, 0, 0})[snare + 28 + 8], 40);
}

TEST_F(ScoreMidi, AnAccentedNoteKeepsItsBoostedVelocityInTheScore)
{
  ScoreWriteBack side;
  ScopedScoreWriteBack sideScope{side};
  ChordNoteExpansion expansion;
  ScopedNoteExpansion installedExpansion(expansion);
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(4, 4);
  const int plain = w.Chord(2, {{kC4}});
  const int accented = w.Chord(2, {{kE4}});
  w.Marks(accented, {0x01, 0, 0, 0, 0, 0});
  CMidDoc* doc = Convert(w);
  ASSERT_NE(doc, nullptr);
  const uint8_t* stream = w.Stream({0, 0, 0});
  EXPECT_EQ(stream[plain + 28 + chord::kNoteVelocity], 85);
  EXPECT_EQ(stream[accented + 28 + chord::kNoteVelocity], 85 * 1236 / 1000);
  // What the note itself asks for stays.
  EXPECT_EQ(stream[accented + 28 + chord::kNoteStoredVelocity], 0);
  // The accent is added once: the note-off and a dynamic level start from
  // the plain velocity.
  CMidiTrack* voice = Voice(doc, w);
  ASSERT_NE(voice, nullptr);
  CMidiEvent* on = nullptr;
  for (uint16_t i = voice->Events().HeadIndex(); i; i = voice->Events().NextIndex(i))
    if (CMidiEvent* e = voice->GetEvent(i); e->IsNote() && e->IsNoteOn() && e->GetKey() == 64)
      on = e;
  ASSERT_NE(on, nullptr);
  ASSERT_NE(on->GetNoteOffPartner(), nullptr);
  EXPECT_EQ(on->GetNoteOffPartner()->GetVelocity(), 85 * 1236 / 1000);
  EXPECT_EQ(on->GetBaseVelocity(), 85);
}

TEST_F(ScoreMidi, StavesOfASystemEndTheirMeasuresTogether)
{
  CurrentMidiConvOptions().option1 = 0;
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(4, 4);
  w.Chord(4, {{kC4}});
  w.Chord(3, {{kD4}});  // three beats only
  w.Barline();
  w.Chord(4, {{kE4}});
  w.Staff().Clef().Meter(4, 4);
  w.Chord(2, {{kG4}});
  w.Barline();
  w.Chord(4, {{kA4}});
  CMidDoc* doc = Convert(w);
  CMidiTrack* upper = Voice(doc, w, 0);
  CMidiTrack* lower = Voice(doc, w, 1);
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  ASSERT_NE(upper, lower);
  EXPECT_EQ(Notes(*upper), (std::vector<NoteRow>{{0, 96, 60}, {96, 288, 62}, {384, 480, 64}}));
  EXPECT_EQ(Notes(*lower), (std::vector<NoteRow>{{0, 384, 67}, {384, 480, 69}}));
}

// A staff that first appears in the second system starts where that system
// does, also when its system is mirrored again after an edit.
TEST_F(ScoreMidi, AStaffAddedInALaterSystemStartsWithItsSystem)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(4, 4);
  w.Chord(2, {{kC4}});
  w.Barline();
  w.Chord(2, {{kD4}});
  w.System().Staff().Clef();
  w.Chord(2, {{kE4}});
  w.Staff().Clef().Meter(4, 4);
  w.Chord(3, {{kG4}});
  w.Chord(3, {{kA4}});
  CMidDoc* doc = Convert(w);
  ASSERT_NE(doc, nullptr);
  auto track = [&](int staff) {
    GoToPosition(w.b.Score(), 0, 0, 0, 1, staff, 0, false);
    return GetVoiceTrack(*doc, 0, GetStaffMidiTrack(w.b.Score(), 0));
  };
  ASSERT_NE(track(1), nullptr);
  ASSERT_NE(track(0), track(1));
  const std::vector<NoteRow> added{{768, 960, 67}, {960, 1152, 69}};
  EXPECT_EQ(Notes(*track(0)), (std::vector<NoteRow>{{0, 384, 60}, {384, 768, 62}, {768, 1152, 64}}));
  EXPECT_EQ(Notes(*track(1)), added);
  ASSERT_EQ(SyncObjectToMidi(w.b.Score(), 0, 1, 1, 0, 0), 1);
  EXPECT_EQ(Notes(*track(1)), added);
  EXPECT_TRUE(InTimeOrder(*track(1)));
}

// A system's staves go on in the meter the part had at the end of the
// system before: a staff new in the part, or back after a system that
// changed the meter without it, does not fall back to 4/4 or to the meter
// it last had, and the part's bars keep their length.
TEST_F(ScoreMidi, AStaffNewOrBackInASystemGoesOnInThePartsMeter)
{
  using Meter = std::tuple<int32_t, int, int>;  // marker time, numerator, power
  auto meters = [](const CMidiTrack& voice, int32_t from) {
    std::vector<Meter> rows;
    for (CMirrorNoteEvent* m = MirrorFirstMarker(voice); m; m = MirrorNextMarker(voice, *m))
      if (m->EventTime() >= from)
        rows.emplace_back(m->EventTime(), m->m_byNumerator, m->m_byDenomPower);
    return rows;
  };
  auto track = [](ScoreWriter& w, CMidDoc* doc, int system, int staff) {
    GoToPosition(w.b.Score(), 0, 0, 0, system, staff, 0, false);
    return GetVoiceTrack(*doc, 0, GetStaffMidiTrack(w.b.Score(), 0));
  };
  {
    // 3/4; the second system adds a staff that states no meter.
    ScoreWriter w;
    w.Page().System().Staff().Clef().Meter(3, 4);
    w.Chord(3, {{kC4}});
    w.Chord(4, {{kD4}});
    w.Barline();
    w.Chord(3, {{kE4}});
    w.Chord(4, {{kF4}});
    w.System().Staff().Clef();
    w.Chord(3, {{kG4}});
    w.Chord(4, {{kA4}});
    w.Staff().Clef();
    w.Chord(3, {{kC4}});
    w.Chord(4, {{kD4}});
    w.System().Staff().Clef();
    w.Chord(3, {{kB4}});
    w.Chord(4, {{kA4}});
    CMidDoc* doc = Convert(w);
    ASSERT_NE(doc, nullptr);
    CMidiTrack* added = track(w, doc, 1, 1);
    ASSERT_NE(added, nullptr);
    ASSERT_NE(added, track(w, doc, 1, 0));
    EXPECT_EQ(meters(*added, 0), (std::vector<Meter>{{576, 3, 2}, {864, 3, 2}}));
    EXPECT_EQ(Notes(*added), (std::vector<NoteRow>{{576, 768, 60}, {768, 864, 62}}));
    EXPECT_EQ(Notes(*track(w, doc, 2, 0)), (std::vector<NoteRow>{{0, 192, 60},
                                                                 {192, 288, 62},
                                                                 {288, 480, 64},
                                                                 {480, 576, 65},
                                                                 {576, 768, 67},
                                                                 {768, 864, 69},
                                                                 {864, 1056, 71},
                                                                 {1056, 1152, 69}}));
    // The same when only that staff of its system is mirrored again.
    ASSERT_EQ(SyncObjectToMidi(w.b.Score(), 0, 1, 1, 0, 0), 1);
    EXPECT_EQ(meters(*added, 0), (std::vector<Meter>{{576, 3, 2}, {864, 3, 2}}));
    EXPECT_EQ(Notes(*track(w, doc, 2, 0)).back(), (NoteRow{1056, 1152, 69}));
    ResetScoreMidiLinks();
  }
  {
    // Two staves in 3/4; the second system has the first staff alone and
    // turns to 2/4; the third has both again, neither stating a meter.
    ScoreWriter w;
    w.Page().System().Staff().Clef().Meter(3, 4);
    w.Chord(3, {{kC4}});
    w.Chord(4, {{kD4}});
    w.Staff().Clef().Meter(3, 4);
    w.Chord(3, {{kE4}});
    w.Chord(4, {{kF4}});
    w.System().Staff().Clef().Meter(2, 4);
    w.Chord(3, {{kG4}});
    w.System().Staff().Clef();
    w.Chord(3, {{kA4}});
    w.Staff().Clef();
    w.Chord(3, {{kB4}});
    w.System().Staff().Clef();
    w.Chord(3, {{kC4}});
    CMidDoc* doc = Convert(w);
    ASSERT_NE(doc, nullptr);
    CMidiTrack* back = track(w, doc, 2, 1);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back, track(w, doc, 0, 1));
    EXPECT_EQ(meters(*back, 480), (std::vector<Meter>{{480, 2, 2}, {672, 2, 2}}));
    EXPECT_EQ(Notes(*back), (std::vector<NoteRow>{{0, 192, 64}, {192, 288, 65}, {480, 672, 71}}));
    EXPECT_EQ(
        Notes(*track(w, doc, 3, 0)),
        (std::vector<NoteRow>{{0, 192, 60}, {192, 288, 62}, {288, 480, 67}, {480, 672, 69}, {672, 864, 60}}));
  }
}

// An expansion installed over the plain one decides the notes of each stem.
TEST_F(ScoreMidi, AnInstalledNoteExpansionPlaysItsNotes)
{
  struct Halves : NoteExpansion {
    int ExpandStem(const StemToMidi& stem, std::vector<ExpandedNote>& notes) override
    {
      EXPECT_NE(stem.markerId, 0);
      const size_t first = notes.size();
      const int added = NoteExpansion::ExpandStem(stem, notes);
      for (size_t i = first; i < first + size_t(added); ++i) {
        notes[i].duration /= 2;
        ExpandedNote second = notes[i];
        second.time += second.duration;
        second.key += 2;
        notes.push_back(second);
      }
      return 2 * added;
    }
  } halves;
  ScopedNoteExpansion installedExpansion(halves);
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(2, 4);
  w.Chord(3, {{kC4}});
  CMidDoc* doc = Convert(w);
  CMidiTrack* voice = Voice(doc, w);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(Notes(*voice), (std::vector<NoteRow>{{0, 96, 60}, {96, 192, 62}}));
}

// The program's expansion: marks of the second quarter of a 2/4 measure
// (after a plain C4) against the notes they play.
TEST_F(ScoreMidi, ChordMarksPlayThroughTheProgramsExpansion)
{
  ChordNoteExpansion expansion;
  ScopedNoteExpansion installedExpansion(expansion);
  struct Case {
    const char* what;
    std::array<uint8_t, 6> marks;  // stem kind-data bytes 5..10
    uint8_t step;
    std::vector<NoteRow> second;
  };
  const Case cases[] = {
      {"plain", {}, kD4, {{96, 192, 62}}},
      {"staccato: a quarter loses a sixteenth", {0x80}, kD4, {{96, 168, 62}}},
      {"lower mordent: two eighths of the note, then the rest",
       {0, 0xC0},
       kD4,
       {{96, 108, 62}, {108, 120, 60}, {120, 192, 62}}},
      {"upper mordent with a sharp", {0, 0, 0xC2}, kD4, {{96, 108, 62}, {108, 120, 65}, {120, 192, 62}}},
      // The palette and NIFF files place an ornament above with 0x80.
      {"lower mordent above", {0, 0x80}, kD4, {{96, 108, 62}, {108, 120, 60}, {120, 192, 62}}},
      {"turn above",
       {0, 0, 0, 0x80},
       kD4,
       {{96, 115, 62}, {115, 134, 60}, {134, 154, 62}, {154, 173, 64}, {173, 192, 62}}},
      {"a placement bit alone is no ornament", {0, 0x40, 0x40, 0x40}, kD4, {{96, 192, 62}}},
      {"turn",
       {0, 0, 0, 0xC0},
       kD4,
       {{96, 115, 62}, {115, 134, 60}, {134, 154, 62}, {154, 173, 64}, {173, 192, 62}}},
      {"tremolo of one stroke: sixteenths of three quarters their length",
       {0, 0, 0, 0, 0, 1},
       kC4,
       {{96, 114, 60}, {120, 138, 60}, {144, 162, 60}, {168, 186, 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetScoreMidiLinks();
    ScoreWriter w;
    w.Page().System().Staff().Clef().Meter(2, 4);
    w.Chord(4, {{kC4}});
    w.Marks(w.Chord(4, {{c.step}}), c.marks);
    CMidDoc* doc = Convert(w);
    CMidiTrack* voice = Voice(doc, w);
    ASSERT_NE(voice, nullptr);
    std::vector<NoteRow> expected{{0, 96, 60}};
    expected.insert(expected.end(), c.second.begin(), c.second.end());
    EXPECT_EQ(Notes(*voice), expected);
  }
}

// The tempos (microseconds per quarter) that the first track's tempo events
// play at, in time order, and those a file saved from the mirror holds.
std::vector<std::pair<int32_t, uint32_t>> PlayedTempos(CMidDoc& doc)
{
  ScopedMidiDoc current(doc);
  std::vector<std::pair<int32_t, uint32_t>> tempos;
  const CMidiTrack* first = doc.m_song.GetTrack(0);
  for (uint16_t i = first ? first->Events().TailIndex() : 0; i; i = first->Events().PrevIndex(i))
    if (const CMidiEvent* e = first->GetEvent(i); e && e->IsMetaType(kMetaTempo))
      tempos.emplace_back(e->EventTime(), e->GetPlayMessage(1) & 0xFFFFFF);
  return tempos;
}
std::vector<uint32_t> SavedTempos(CMidDoc& doc)
{
  ScopedMidiDoc current(doc);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(doc.m_song.SaveImage(bytes, kSaveFormat1));
  std::vector<uint32_t> tempos;
  for (size_t i = 0; i + 5 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0x51 && bytes[i + 2] == 3)
      tempos.push_back(uint32_t(bytes[i + 3]) << 16 | uint32_t(bytes[i + 4]) << 8 | bytes[i + 5]);
  return tempos;
}

// A fermata halves the tempo in force while its chord sounds, on the first
// chord too, and follows a later change of the opening tempo; a saved file
// holds the tempos it plays.
TEST_F(ScoreMidi, AFermataHalvesTheTempoInForceWhileItsChordSounds)
{
  ChordNoteExpansion expansion;
  ScopedNoteExpansion installedExpansion(expansion);
  using Tempos = std::vector<std::pair<int32_t, uint32_t>>;
  const struct {
    int chord;  // the chord with the fermata, of two measures of three
    Tempos at120, at60;
  } cases[] = {
      {4, {{0, 500000}, {384, 1000000}, {480, 500000}}, {{0, 1000000}, {384, 2000000}, {480, 1000000}}},
      {0, {{0, 500000}, {0, 1000000}, {96, 500000}}, {{0, 1000000}, {0, 2000000}, {96, 1000000}}},
  };
  for (const auto& c : cases) {
    ResetScoreMidiLinks();
    ScoreWriter w;
    w.Page().System().Staff().Clef().Meter(3, 4);
    const int tempo = w.Add("temp", 20, {4, 0, 120, 0});
    for (int i = 0; i < 6; ++i) {
      if (i == 3)
        w.Barline();
      const int stem = w.Chord(4, {{uint8_t(kC4 + i % 3)}});
      if (i == c.chord)
        w.Marks(stem, {0, 0, 0, 0, 1});
    }
    CMidDoc* doc = Convert(w);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(PlayedTempos(*doc), c.at120) << "fermata on chord " << c.chord;
    EXPECT_EQ(Notes(*Voice(doc, w)), (std::vector<NoteRow>{{0, 96, 60}, {96, 192, 62}, {192, 288, 64}, {288, 384, 60},
                                                          {384, 480, 62}, {480, 576, 64}}));
    // The opening tempo becomes 60 and its measure is solved again.
    w.Stream({0, 0, 0})[tempo + 18] = 60;
    GoToPosition(w.b.Score(), 0, 0, 0, 0, 0, 0, false);
    ASSERT_EQ(SolveMeasure(w.b.Score(), 0, tempo), 1);
    const Tempos played = PlayedTempos(*doc);
    EXPECT_EQ(played, c.at60) << "fermata on chord " << c.chord;
    std::vector<uint32_t> values;
    for (const auto& [time, micros] : played)
      values.push_back(micros);
    EXPECT_EQ(SavedTempos(*doc), values);
  }
}

TEST_F(ScoreMidi, ALongConversionShowsWhatItIsDoing)
{
  struct Progress : kv::ProgressDisplay {
    void ShowText(std::string_view t) override { text = std::string(t); }
    void ShowStatus(std::string_view t) override { statuses.emplace_back(t); }
    std::string text;
    std::vector<std::string> statuses;
  } progress;
  kv::ScopedProgressDisplay scope{progress};
  // Twenty staves, one a system.
  ScoreWriter w;
  w.Page();
  for (int i = 0; i < 20; ++i) {
    w.System().Staff().Clef().Meter(4, 4);
    w.Chord(2, {{kC4}});
  }
  ASSERT_NE(Convert(w), nullptr);
  EXPECT_EQ(progress.text, "MIDI creation, please wait...");
  EXPECT_NE(std::find(progress.statuses.begin(), progress.statuses.end(), "MIDI creation, please wait..."),
            progress.statuses.end());
}

TEST_F(ScoreMidi, TheMirrorIsSavedAsAStandardMidiFile)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(4, 4);
  w.Chord(2, {{kC4}});
  CMidDoc* doc = Convert(w);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(SavedNotes(w), (std::vector<NoteRow>{{0, 384, 60}}));
}

// ---- the link table ----

TEST_F(ScoreMidi, TheLinkTableHoldsTwentyScoresOneMirrorEach)
{
  std::vector<std::unique_ptr<ScoreBuilder>> scores;
  for (int i = 0; i < 21; ++i) scores.push_back(std::make_unique<ScoreBuilder>());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(CreateScoreMidDoc(scores[i]->Header(), scores[i]->Score()), 1);
  EXPECT_EQ(CreateScoreMidDoc(scores[20]->Header(), scores[20]->Score()), 0);
  EXPECT_EQ(CreateScoreMidDoc(scores[3]->Header(), scores[3]->Score()), 0);
  EXPECT_EQ(ScoreMidiLinkCount(), 20);

  EXPECT_EQ(CloseScoreMidDocs(scores[0]->Header()), 1);
  EXPECT_EQ(CloseScoreMidDocs(scores[0]->Header()), 0);
  EXPECT_EQ(ScoreMidiLinkContext(0), scores[1]->Header());
  EXPECT_EQ(ScoreMidiLinkContext(1), scores[2]->Header());
  EXPECT_EQ(ScoreMidiLinkCount(), 19);

  // A lookup makes the mirror current.
  CMidDoc* mirror = FindScoreMidDoc(scores[5]->Header(), nullptr);
  ASSERT_NE(mirror, nullptr);
  EXPECT_EQ(&MidiCurrentDoc(), mirror);
  EXPECT_EQ(FindScoreDataForContext(scores[5]->Header()), scores[5]->Score());
}

TEST_F(ScoreMidi, MirroringOffHidesEveryMirror)
{
  ScoreBuilder score;
  ASSERT_EQ(CreateScoreMidDoc(score.Header(), score.Score()), 1);
  EXPECT_EQ(SetMidiSyncEnabled(0), 1);
  EXPECT_EQ(IsScoreMidiInSync(score.Header(), score.Score()), 1);
  EXPECT_EQ(FindScoreMidDoc(score.Header(), score.Score()), nullptr);
  EXPECT_EQ(MarkScoreMidiDirty(score.Header(), score.Score()), 0);
  EXPECT_EQ(SetMidiSyncEnabled(1), 0);
  EXPECT_NE(FindScoreMidDoc(score.Header(), score.Score()), nullptr);
}

TEST_F(ScoreMidi, AMirrorIsNamedAfterItsScore)
{
  ScoreBuilder score;
  ASSERT_EQ(CreateScoreMidDoc(score.Header(), score.Score()), 1);
  ASSERT_EQ(SetScoreMidDocName(score.Header(), score.Score(), "/tmp/Sonata.VAV", "Sonata.VAV"), 1);
  EXPECT_EQ(FindScoreMidDoc(score.Header(), nullptr)->GetPathName(), "/tmp/Sonata.mid");
}

// ---- marker events and operations ----

class MirrorTrack : public ScoreMidi {
 protected:
  void SetUp() override
  {
    ScoreMidi::SetUp();
    ASSERT_EQ(CreateScoreMidDoc(score.Header(), score.Score()), 1);
    voice = PrepareScoreTrack(score.Header(), score.Score(), 0, 1);
    ASSERT_NE(voice, nullptr);
  }
  uint16_t Bar(int32_t time, int system, int staff = 1, MirrorRepeat repeat = {})
  {
    return MirrorBarline(score.Header(), score.Score(), repeat, MirrorBarPlace{0, 0, system, staff, 1, 0, time, 0});
  }
  CMirrorNoteEvent* Link(uint16_t voiceId)
  {
    CMidiTrack* links = GetSlotTrack(*FindScoreMidDoc(score.Header(), nullptr), 0);
    return MirrorMarkerAt(*links, MirrorFindByKey(*links, uint32_t(MirrorKeyAndOrdinal(*voice, voiceId))));
  }
  int Velocity(int32_t time)
  {
    for (uint16_t i = voice->Events().TailIndex(); i; i = voice->Events().PrevIndex(i))
      if (voice->GetEvent(i)->IsNote() && voice->GetEvent(i)->IsNoteOn() && voice->GetEvent(i)->EventTime() == time)
        return voice->GetEvent(i)->GetVelocity();
    return -1;
  }
  int Key(int32_t time)
  {
    for (uint16_t i = voice->Events().TailIndex(); i; i = voice->Events().PrevIndex(i))
      if (voice->GetEvent(i)->IsNote() && voice->GetEvent(i)->IsNoteOn() && voice->GetEvent(i)->EventTime() == time)
        return voice->GetEvent(i)->GetKey();
    return -1;
  }

  ScoreBuilder score;
  CMidiTrack* voice = nullptr;
};

TEST_F(MirrorTrack, MarkersOfOneKeyCountTheirOrdinals)
{
  const uint16_t a = Bar(0, 0), b = Bar(384, 0), c = Bar(768, 0), d = Bar(768, 1);
  EXPECT_EQ(MirrorKeyAndOrdinal(*voice, b) & 0xFF, 2);
  EXPECT_EQ(MirrorKeyAndOrdinal(*voice, d) & 0xFF, 1);
  EXPECT_EQ(MirrorFindByKey(*voice, uint32_t(MirrorKeyAndOrdinal(*voice, b))), b);
  EXPECT_EQ(MirrorCountKey(*voice, 0), 3);
  EXPECT_EQ(MirrorFindAtTime(*voice, -5), a);
  EXPECT_EQ(MirrorFindAtTime(*voice, 5000), d);
  EXPECT_EQ(MirrorKeyAndOrdinal(*voice, 0xFFFF), -1);
  EXPECT_EQ(MirrorKeyAndOrdinal(*voice, 0), 0);
  (void)c;
}

// A marker made again before the one it names, at that one's time and
// key, goes before it, not after every marker of the key there.
TEST_F(MirrorTrack, AMarkerMadeAgainGoesBeforeTheMarkerItNames)
{
  const uint16_t a = Bar(384, 0), b = Bar(384, 0);
  const uint16_t c = MirrorBarline(score.Header(), score.Score(), {}, MirrorBarPlace{0, 0, 0, 1, 1, 0, 384, b});
  EXPECT_EQ(std::make_tuple(MirrorKeyAndOrdinal(*voice, a) & 0xFF, MirrorKeyAndOrdinal(*voice, c) & 0xFF,
                            MirrorKeyAndOrdinal(*voice, b) & 0xFF),
            std::make_tuple(1, 2, 3));
  // A name of another time or system does not count.
  const uint16_t d = MirrorBarline(score.Header(), score.Score(), {}, MirrorBarPlace{0, 0, 1, 1, 1, 0, 384, a});
  EXPECT_EQ(MirrorNextMarker(*voice, *MirrorMarkerAt(*voice, b)), MirrorMarkerAt(*voice, d));
}

// A barline of the first staff made again earlier than its link marker
// takes that marker back to its time.
TEST_F(MirrorTrack, ABarlineMadeAgainEarlierTakesItsLinkMarkerAlong)
{
  Bar(0, 0, 0);
  const uint16_t b = Bar(384, 0, 0);
  Bar(768, 0, 0);
  ASSERT_EQ(MirrorDeleteBarline(score.Header(), score.Score(), 0, 1, b, true), 1);
  const uint16_t again = Bar(300, 0, 0, MirrorRepeat{false, true});
  const CMirrorNoteEvent* link = Link(again);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->EventTime(), 300);
  EXPECT_EQ(link->GetLinkFlags(), CMirrorNoteLink::kRepeatStart);
  CMidiTrack* links = GetSlotTrack(*FindScoreMidDoc(score.Header(), nullptr), 0);
  EXPECT_EQ(MirrorMarkerCount(*links), 3);
  EXPECT_TRUE(InTimeOrder(*links));
}

TEST_F(MirrorTrack, RemovingABarlineGivesItsMeasureToTheBarBefore)
{
  const uint16_t first = Bar(0, 0), second = Bar(384, 0);
  Bar(768, 0);
  MirrorNote note;
  note.key = 60;
  note.duration = 96;
  note.time = 96;
  ASSERT_EQ(MirrorChordNote(score.Header(), score.Score(), 0, 1, second, note), 1);
  ASSERT_EQ(MirrorDeleteBarline(score.Header(), score.Score(), 0, 1, second, true), 1);
  EXPECT_EQ(Notes(*voice), (std::vector<NoteRow>{{480, 576, 60}}));
  // It now moves with the first marker.
  ASSERT_EQ(MirrorSetBarTime(score.Header(), score.Score(), 100, 0, 1, first, false), 1);
  EXPECT_EQ(Notes(*voice), (std::vector<NoteRow>{{580, 676, 60}}));
  EXPECT_TRUE(InTimeOrder(*voice));
}

struct PassCase {
  MirrorRepeat repeat;
  uint8_t flags;
  uint32_t mask;
  int passes;
};

TEST_F(MirrorTrack, BarlinesGiveTheirLinkMarkersRepeatFlagsAndPasses)
{
  const PassCase cases[] = {
      {{true, false, 0, 1, 0}, 5, 0b11, 2},  {{true, false, 1, 1, 0}, 5, 0b11, 2}, {{true, false, 2, 1, 0}, 5, 0b11, 2},
      {{true, false, 0, 0, 0}, 1, 0, 2},     {{false, false, 0, 2, 0}, 4, 0b10, 1}, {{false, true, 3, 0, 0}, 2, 0, 0},
      {{false, false, 3, 2, 3}, 12, 0b1110, 3},
  };
  int32_t time = 0;
  for (const PassCase& c : cases) {
    const uint16_t id = Bar(time += 384, 0, 0, c.repeat);
    CMirrorNoteEvent* link = Link(id);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetLinkFlags(), c.flags);
    EXPECT_EQ(link->GetPassMask(), c.mask);
    EXPECT_EQ(link->GetPassCount(), c.passes);
  }
}

TEST_F(MirrorTrack, NoteVelocitiesTiesAndTempo)
{
  const uint16_t bar = Bar(0, 0);
  Bar(1536, 0);
  struct VelocityCase {
    int velocity;
    bool boost, fixed;
    int played;
  };
  const VelocityCase cases[] = {{102, true, false, 126}, {103, true, false, 127}, {40, false, true, 110}, {64, false, false, 64}};
  int32_t at = 0;
  for (const VelocityCase& c : cases) {
    MirrorNote note;
    note.time = at;
    note.duration = 48;
    note.velocity = c.velocity;
    note.boost = c.boost;
    note.fixedVelocity = c.fixed;
    ASSERT_EQ(MirrorChordNote(score.Header(), score.Score(), 0, 1, bar, note), 1);
    EXPECT_EQ(Velocity(at), c.played) << c.velocity;
    at += 96;
  }
  // A tie continuation a semitone off the note it continues takes its key.
  MirrorNote tied;
  tied.time = 768;
  tied.duration = 96;
  tied.key = 66;
  tied.tieStart = true;
  ASSERT_EQ(MirrorChordNote(score.Header(), score.Score(), 0, 1, bar, tied), 1);
  MirrorNote continued;
  continued.time = 864;
  continued.duration = 96;
  continued.key = 65;
  continued.tieEnd = true;
  ASSERT_EQ(MirrorChordNote(score.Header(), score.Score(), 0, 1, bar, continued), 1);
  EXPECT_EQ(Key(864), 66);
  MirrorNote alone = continued;
  alone.time = 1200;
  ASSERT_EQ(MirrorChordNote(score.Header(), score.Score(), 0, 1, bar, alone), 1);
  EXPECT_EQ(Key(1200), 65);

  CMidDoc* doc = FindScoreMidDoc(score.Header(), nullptr);
  EXPECT_EQ(MirrorSetTempo(score.Header(), score.Score(), 0, -1, 0, 0, -1), 0);
  EXPECT_EQ(MirrorSetTempo(score.Header(), score.Score(), 0, -1, 0, -120, -1), 1);
  EXPECT_EQ(doc->m_song.GetTempoAt(0), 500000u);
  EXPECT_EQ(MirrorSetTempo(score.Header(), score.Score(), 1, -1, 0, 90, -1), 0);
}

TEST_F(MirrorTrack, AHairpinShapesTheVelocitiesItSpansAndGivesThemBack)
{
  const uint16_t bar = Bar(0, 0);
  Bar(1536, 0);
  for (int32_t t : {0, 480, 960}) {
    MirrorNote note;
    note.time = t;
    note.duration = 96;
    note.velocity = 100;
    ASSERT_EQ(MirrorChordNote(score.Header(), score.Score(), 0, 1, bar, note), 1);
  }
  ASSERT_EQ(MirrorAddHairpin(score.Header(), score.Score(), 0, 1, 0, bar, true, 3, 50, 0), 1);
  ASSERT_EQ(MirrorAddHairpin(score.Header(), score.Score(), 0, 1, 0, bar, false, 3, 105, 1100), 1);
  EXPECT_EQ(Velocity(0), 100 - 35);
  EXPECT_EQ(Velocity(480), 100 - 8);
  // Removing an end gives the notes their own velocity back.
  for (uint16_t i = voice->Events().TailIndex(); i; i = voice->Events().PrevIndex(i))
    if (CMirrorHairpinEvent* h = AsMirrorHairpin(voice->GetEvent(i)); h && h->IsHairpinStart()) {
      h->RemoveFromTrack(voice, false, nullptr);
      break;
    }
  EXPECT_EQ(Velocity(0), 100);
  EXPECT_EQ(Velocity(480), 100);
}

// An end without a pair id of its own takes the open start before it; one
// with another pair id does not.
TEST_F(MirrorTrack, AHairpinEndWithoutAPairIdTakesAnyOpenStart)
{
  const uint16_t bar = Bar(0, 0);
  Bar(3072, 0);
  ScoreHeaderBuffer* h = score.Header();
  for (int32_t t : {0, 480, 960, 2000, 2480}) {
    MirrorNote note;
    note.time = t;
    note.duration = 96;
    note.velocity = 100;
    ASSERT_EQ(MirrorChordNote(h, score.Score(), 0, 1, bar, note), 1);
  }
  ASSERT_EQ(MirrorAddHairpin(h, score.Score(), 0, 1, 0, bar, true, 3, 50, 0), 1);
  ASSERT_EQ(MirrorAddHairpin(h, score.Score(), 0, 1, 0, bar, false, 0, 105, 1100), 1);
  ASSERT_EQ(MirrorAddHairpin(h, score.Score(), 0, 1, 0, bar, true, 5, 50, 2000), 1);
  ASSERT_EQ(MirrorAddHairpin(h, score.Score(), 0, 1, 0, bar, false, 4, 105, 3000), 1);
  EXPECT_EQ(std::make_tuple(Velocity(0), Velocity(480), Velocity(2000), Velocity(2480)),
            std::make_tuple(65, 92, 100, 100));
}

TEST_F(MirrorTrack, AHairpinsLengthMovesItsOtherEnd)
{
  const uint16_t bar = Bar(0, 0);
  Bar(1536, 0);
  ScoreHeaderBuffer* h = score.Header();
  ASSERT_EQ(MirrorAddHairpin(h, score.Score(), 0, 1, 0, bar, true, 3, 50, 100), 1);
  ASSERT_EQ(MirrorAddHairpin(h, score.Score(), 0, 1, 0, bar, false, 3, 105, 400), 1);
  CMirrorHairpinEvent* start = nullptr;
  for (uint16_t i = voice->Events().TailIndex(); i; i = voice->Events().PrevIndex(i))
    if (CMirrorHairpinEvent* e = AsMirrorHairpin(voice->GetEvent(i)); e && e->IsHairpinStart())
      start = e;
  ASSERT_NE(start, nullptr);
  CMidiEvent* end = start->GetPartner();
  ASSERT_NE(end, nullptr);
  CMidDoc* doc = FindScoreMidDoc(h, nullptr);
  ASSERT_NE(doc, nullptr);
  // Through the event's own interface, past the song end.
  static_cast<CMidiEvent*>(start)->SetLength(3000);
  EXPECT_EQ(end->EventTime(), 3100);
  EXPECT_EQ(start->GetLength(), 3000);
  EXPECT_GE(doc->m_nSongEnd, 3100);
  EXPECT_TRUE(InTimeOrder(*voice));
  // From the end: the start moves back, not below 0.
  end->SetLength(200);
  EXPECT_EQ(start->EventTime(), 2900);
  end->SetLength(5000);
  EXPECT_EQ(start->EventTime(), 0);
  EXPECT_TRUE(InTimeOrder(*voice));
}

TEST_F(MirrorTrack, AMarkerPlacedAtAnotherMarkersTimeTakesItsFlags)
{
  ScoreHeaderBuffer* h = score.Header();
  ScoreBuffer* s = score.Score();
  Bar(0, 0);
  const uint16_t end = Bar(384, 0);
  MirrorBarState state;
  state.hairpin = 1;
  state.slur = 3;
  ASSERT_EQ(MirrorSetBarState(h, s, 0, 1, end, state), 1);
  ASSERT_EQ(MirrorSetBarFlag(h, s, 0, 1, end, true, false), 1);
  // The next system's first barline, after the marker at its time.
  const uint16_t begin = Bar(384, 1);
  MirrorBarState got;
  ASSERT_EQ(MirrorQueryEvent(h, s, 0, 1, begin, got), 1);
  EXPECT_EQ(std::make_tuple(got.hairpin, got.slur), std::make_tuple(1, 3));
  EXPECT_EQ(MirrorGetBarFlag(h, s, 0, 1, begin, 0), 1);
  // A barline placed before a marker at its time takes that one's flags and
  // slur depth rather than those of the marker before it.
  CMirrorNoteEvent* later = MirrorMarkerAt(*voice, Bar(768, 2));
  ASSERT_NE(later, nullptr);
  later->m_byFlags = 0x22;
  later->m_byState = 5;
  const uint16_t placed = Bar(768, 1);
  ASSERT_EQ(MirrorQueryEvent(h, s, 0, 1, placed, got), 1);
  EXPECT_EQ(std::make_tuple(got.clef, got.hairpin, got.dynamics, got.slur), std::make_tuple(2, 0, 1, 5));
}

TEST(MirrorLink, PassRunsAndCounts)
{
  CMirrorNoteLink link;
  link.SetPassRun(2);
  EXPECT_EQ(link.GetPassMask(), 0u);
  link.SetPassMask(1u << 2);
  link.SetPassRun(2);
  EXPECT_EQ(link.GetPassMask(), 0b1100u);
  link.SetPassMask(1);
  link.SetLinkFlags(CMirrorNoteLink::kRepeatEnd);
  EXPECT_EQ(link.GetPassCount(), 2);
  EXPECT_EQ(link.GetLastPass(), 2);
  CMirrorNoteEvent voice;
  EXPECT_EQ(voice.GetPassCount(), 0);
  EXPECT_EQ(AsLinkedEvent(nullptr), nullptr);
}

}  // namespace

namespace {

TEST(TrackVoices, VoiceKeysStaffCountsAndColours)
{
  CMidiTrack track(1);
  EXPECT_EQ(track.FindVoiceKey(0, 3, 3), 0);
  EXPECT_EQ(track.FindVoiceKey(1, 3, 3), 1);
  EXPECT_EQ(track.FindVoiceKey(0, 3, 3), 0);
  EXPECT_EQ(track.GetVoiceKey(1), 0x0301);
  for (int v = 2; v < 16; ++v) EXPECT_EQ(track.FindVoiceKey(v, 0, 3), v);
  EXPECT_EQ(track.FindVoiceKey(99, 0, 3), 0);  // a full list
  CMidiTrack single(2);
  EXPECT_EQ(single.FindVoiceKey(2, 5, 0), 0);
  EXPECT_EQ(single.FindVoiceKey(3, 6, 0), 0);
  EXPECT_EQ(single.GetVoiceKey(0), 0x0500);

  const struct {
    int mode;
    bool linked;
    int staves;
  } counts[] = {{3, false, 16}, {3, true, 16}, {2, true, 16}, {1, true, 4}, {5, true, 16}, {4, true, 4}};
  for (const auto& c : counts) EXPECT_EQ(track.GetStaffCount(c.mode, 16, c.linked), c.staves) << c.mode;
  EXPECT_EQ(CMidiTrack(3).GetStaffCount(2, 16, true), 4);

  EXPECT_EQ(track.GetVoiceColor(17, 3, false), 0x0000FFu);  // by index: red
  EXPECT_EQ(track.GetVoiceColor(7, 3, true), 0x0080FFu);    // key 7: orange
  EXPECT_EQ(track.GetVoiceColor(7, 4, true), 0u);
}

// Measure lengths locked to the time signature: an upbeat opening the score
// keeps its own length, a measure whose notes run past the signature (its
// barline missing) plays them all, a short measure later on is filled out.
TEST_F(ScoreMidi, LockedMeasuresKeepAnUpbeatAndEveryNoteOfAnOverfullMeasure)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(2, 4);
  w.Chord(4, {{kG4}});
  w.Barline();
  w.Chord(4, {{kC4}});
  w.Chord(4, {{kD4}});
  w.Chord(4, {{kE4}});
  w.Barline();
  w.Chord(4, {{kF4}});
  w.Barline();
  w.Chord(4, {{kA4}});
  CMidDoc* doc = Convert(w);
  CMidiTrack* voice = Voice(doc, w);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(Notes(*voice), (std::vector<NoteRow>{{0, 96, 67},
                                                 {96, 192, 60},
                                                 {192, 288, 62},
                                                 {288, 384, 64},
                                                 {384, 480, 65},
                                                 {576, 672, 69}}));
  std::vector<int32_t> markers;
  for (CMirrorNoteEvent* m = MirrorFirstMarker(*voice); m; m = MirrorNextMarker(*voice, *m))
    markers.push_back(m->EventTime());
  EXPECT_EQ(markers, (std::vector<int32_t>{0, 96, 384, 576, 768}));
}

// A short measure that completes an upbeat keeps its written length: two
// short measures either side of a double or repeat barline or of a line
// break that make up the meter, and a first ending that makes it up with the
// section's upbeat. A short measure anywhere else is filled out, and so is
// one whose partner stands in another meter. An upbeat not a whole number of
// beats long plays its own length.
struct WrittenMeasureCase {
  const char* what;
  int numerator;
  // Per measure: its quarters (15: one dotted quarter, 20: one half), and
  // the barline kind after it (-1: a new
  // system follows; -2: the score ends; 200 + n: a new meter of n/4 after a
  // double barline).
  std::vector<std::pair<int, int>> measures;
  std::vector<int32_t> onsets;  // ticks
};

void WriteMeasures(ScoreWriter& w, const WrittenMeasureCase& c, std::vector<int>* firstStems = nullptr)
{
  w.Page().System().Staff().Clef().Meter(uint8_t(c.numerator), 4);
  for (const auto& [quarters, after] : c.measures) {
    const int stem = quarters == 15   ? w.Chord(4, {{kC4}}, false, 1)
                     : quarters == 20 ? w.Chord(3, {{kC4}})
                                      : w.Chord(4, {{kC4}});
    if (firstStems)
      firstStems->push_back(stem);
    for (int q = 1; q < quarters && quarters < 15; ++q) w.Chord(4, {{kE4}});
    if (after == -1) {
      w.System().Staff().Clef();
    } else if (after >= 200) {
      w.Barline(131);
      w.Meter(uint8_t(after - 200), 4);
    } else if (after != -2) {
      w.Barline(uint8_t(after));
    }
  }
}

std::vector<int32_t> Onsets(const CMidiTrack& track)
{
  std::vector<int32_t> onsets;
  for (const NoteRow& n : Notes(track)) onsets.push_back(n.on);
  return onsets;
}

TEST_F(ScoreMidi, ShortMeasuresThatCompleteAnUpbeatKeepTheirWrittenLength)
{
  constexpr int kDouble = 131, kCloseRepeat = 135, kBoth = 139, kPlain = 0, kBreak = -1, kEnd = -2;
  const WrittenMeasureCase cases[] = {
      {"split at a double barline",
       3,
       {{1, kPlain}, {3, kPlain}, {2, kDouble}, {1, kPlain}, {3, kEnd}},
       {0, 96, 192, 288, 384, 480, 576, 672, 768, 864}},
      {"split at a closing repeat",
       3,
       {{1, kPlain}, {3, kPlain}, {2, kCloseRepeat}, {1, kPlain}, {3, kEnd}},
       {0, 96, 192, 288, 384, 480, 576, 672, 768, 864}},
      {"split at repeat dots on both sides",
       3,
       {{1, kPlain}, {3, kPlain}, {2, kBoth}, {1, kPlain}, {3, kEnd}},
       {0, 96, 192, 288, 384, 480, 576, 672, 768, 864}},
      {"split by a line break",
       3,
       {{1, kPlain}, {3, kPlain}, {2, kBreak}, {1, kPlain}, {3, kEnd}},
       {0, 96, 192, 288, 384, 480, 576, 672, 768, 864}},
      {"a first ending making up the measure with the score's upbeat",
       3,
       {{1, kPlain}, {3, kPlain}, {2, kCloseRepeat}, {3, kPlain}, {3, kEnd}},
       {0, 96, 192, 288, 384, 480, 576, 672, 768, 864, 960, 1056}},
      {"a short measure at a plain barline",
       3,
       {{1, kPlain}, {3, kPlain}, {2, kPlain}, {1, kPlain}, {3, kEnd}},
       {0, 96, 192, 288, 384, 480, 672, 960, 1056, 1152}},
      {"a short measure at a double barline before a whole measure",
       3,
       {{1, kPlain}, {3, kPlain}, {2, kDouble}, {3, kPlain}, {3, kEnd}},
       {0, 96, 192, 288, 384, 480, 672, 768, 864, 960, 1056, 1152}},
      {"a partner in another meter",
       3,
       {{1, kPlain}, {3, kPlain}, {1, 202}, {2, kPlain}, {2, kEnd}},
       {0, 96, 192, 288, 384, 672, 768, 864, 960}},
      {"a dotted quarter upbeat", 4, {{15, kPlain}, {4, kEnd}}, {0, 144, 240, 336, 432}},
  };
  for (const WrittenMeasureCase& c : cases) {
    SCOPED_TRACE(c.what);
    ResetScoreMidiLinks();
    ScoreWriter w;
    WriteMeasures(w, c);
    CMidDoc* doc = Convert(w);
    ASSERT_NE(doc, nullptr);
    CMidiTrack* voice = Voice(doc, w);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(Onsets(*voice), c.onsets);
  }
}

// A measure that overruns its meter keeps its notes. A cadenza (two
// measures and a half or more) and a section's upbeat printed after a
// repeat sign with no barline of its own last exactly as long as their
// notes; another overfull measure takes whole beats.
TEST_F(ScoreMidi, OverfullMeasuresWrittenSoLastAsLongAsTheirNotes)
{
  constexpr uint8_t kPlain = 0, kOpenRepeat = 134, kQuarter = 4, kEighth = 5;
  const struct {
    const char* what;
    uint8_t opening;  // the barline before the overfull measure
    int quarters;     // its quarters, an eighth after them
    int32_t next;     // where the measure after it starts, in ticks
  } cases[] = {
      {"a cadenza", kPlain, 5, 192 + 528},
      {"a section's upbeat after a repeat sign", kOpenRepeat, 2, 192 + 240},
      {"a measure overrun by an eighth", kPlain, 2, 192 + 288},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetScoreMidiLinks();
    ScoreWriter w;
    w.Page().System().Staff().Clef().Meter(2, 4);
    w.Chord(kQuarter, {{kC4}});
    w.Chord(kQuarter, {{kC4}});
    w.Barline(c.opening);
    for (int q = 0; q < c.quarters; ++q) w.Chord(kQuarter, {{kE4}});
    w.Chord(kEighth, {{kE4}});
    w.Barline();
    w.Chord(kQuarter, {{kG4}});
    w.Chord(kQuarter, {{kG4}});
    CMidDoc* doc = Convert(w);
    ASSERT_NE(Voice(doc, w), nullptr);
    const std::vector<int32_t> onsets = Onsets(*Voice(doc, w));
    ASSERT_EQ(onsets.size(), size_t(c.quarters + 5));
    EXPECT_EQ(onsets[size_t(c.quarters + 3)], c.next);
  }
}

// Solving an edited measure solves its partner across a split again, on
// either side and across a line break, and the mirror plays what a full
// conversion gives.
TEST_F(ScoreMidi, AnEditedMeasureSolvesItsPartnerAcrossASplitAgain)
{
  constexpr int kDouble = 131, kBreak = -1, kEnd = -2;
  constexpr uint8_t kHalf = 3, kQuarter = 4;
  const std::vector<int32_t> kept{0, 96, 192, 288, 384, 480, 576, 672, 768, 864};
  const std::vector<int32_t> padded{0, 96, 192, 288, 384, 480, 672, 960, 1056, 1152};
  const struct {
    const char* what;
    int after;     // the barline between the two parts
    int second;    // the second part's quarters (20: a half)
    int edited;    // the measure whose first chord is edited
    uint8_t code;  // that chord's value code after the edit
    std::vector<int32_t> before, edited_;
  } cases[] = {
      {"the second part grows", kDouble, 1, 3, kHalf, kept, padded},
      {"the second part shrinks into the meter", kDouble, 20, 3, kQuarter, padded, kept},
      {"the first part grows to the meter",
       kDouble,
       1,
       2,
       kHalf,
       kept,
       {0, 96, 192, 288, 384, 576, 672, 960, 1056, 1152}},
      {"the second part grows after a line break", kBreak, 1, 3, kHalf, kept, padded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetScoreMidiLinks();
    ScoreWriter w;
    std::vector<int> stems;
    WriteMeasures(w, {"", 3, {{1, 0}, {3, 0}, {2, c.after}, {c.second, 0}, {3, kEnd}}, {}}, &stems);
    CMidDoc* doc = Convert(w);
    ASSERT_NE(Voice(doc, w), nullptr);
    EXPECT_EQ(Onsets(*Voice(doc, w)), c.before);
    ScoreBuffer* score = w.b.Score();
    const int system = c.after == kBreak && c.edited >= 3 ? 1 : 0;
    w.Stream({0, system, 0})[stems[size_t(c.edited)] + 16] = c.code;
    GoToPosition(score, 0, 0, 0, system, 0, 0, false);
    ASSERT_EQ(SolveMeasure(score, 0, stems[size_t(c.edited)]), 1);
    const std::vector<int32_t> solved = Onsets(*Voice(doc, w));
    EXPECT_EQ(solved, c.edited_);
    ASSERT_EQ(ConvertScoreToMidi(score, 0, 0), 1);
    EXPECT_EQ(Onsets(*Voice(doc, w)), solved);
  }
}

TEST_F(ScoreMidi, ASystemWithoutAKeySignatureIsInC)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef();
  w.Add("kysg", 24, {0, 0, 0, 0, 0, 1});  // one sharp
  w.Meter(1, 4);
  w.Chord(4, {{kF4}});
  w.System().Staff().Clef();
  w.Chord(4, {{kF4}});
  EXPECT_EQ(Played(w), (std::vector<NoteRow>{{0, 96, 66}, {96, 192, 65}}));
}

// Key signatures of a track: (tick, sharps).
std::vector<std::pair<int32_t, int>> Keys(const CMidiTrack& track)
{
  std::vector<std::pair<int32_t, int>> keys;
  for (uint16_t i = track.Events().TailIndex(); i; i = track.Events().PrevIndex(i)) {
    const CMidiEvent* e = track.GetEvent(i);
    if (e && e->IsMetaType(kMetaKeySignature) && e->GetDataLength() >= 2)
      keys.emplace_back(e->EventTime(), int8_t(e->GetData()[0]));
  }
  return keys;
}

TEST_F(ScoreMidi, KeyChangesBecomeKeySignatureEventsWhereTheirMeasuresStart)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef();
  w.Add("kysg", 24, {0, 0, 0, 0, 0, 1});  // G major
  w.Meter(1, 4);
  w.Chord(4, {{kF4}});
  w.Barline();
  w.Add("kysg", 24, {0, 0, 0, 0, 1, 2});  // B flat major
  w.Chord(4, {{kB4}});
  w.System().Staff().Clef();
  w.Add("kysg", 24, {0, 0, 0, 0, 1, 2});  // stated again: no change
  w.Chord(4, {{kB4}});
  w.Barline();
  w.Chord(4, {{kF4}});
  CMidDoc* doc = Convert(w);
  CMidiTrack* voice = Voice(doc, w);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(Notes(*voice), (std::vector<NoteRow>{{0, 96, 66}, {96, 192, 70}, {192, 288, 70}, {288, 384, 65}}));
  const std::vector<std::pair<int32_t, int>> expected{{0, 1}, {96, -2}};
  EXPECT_EQ(Keys(*voice), expected);
  EXPECT_EQ(Keys(*doc->m_song.GetTrack(0)), expected);
}

// A head drawn on the other staff of a piano system is read in that staff's
// clef and key as they stand at its measure, by the plain expansion and by
// the program's.
TEST_F(ScoreMidi, CrossStaffHeadsSoundInTheClefAndKeyOfTheStaffTheyAreDrawnOn)
{
  constexpr uint8_t kAbove = 0x20, kBelow = 0x10;
  auto sorted = [](std::vector<NoteRow> rows) {
    std::sort(rows.begin(), rows.end(), [](const NoteRow& a, const NoteRow& b) {
      return std::tie(a.on, a.key) < std::tie(b.on, b.key);
    });
    return rows;
  };
  NoteExpansion plain;
  ChordNoteExpansion programs;
  for (NoteExpansion* expansion : {&plain, static_cast<NoteExpansion*>(&programs)}) {
    SCOPED_TRACE(expansion == &plain ? "plain expansion" : "program's expansion");
    ScopedNoteExpansion installedExpansion(*expansion);
    ResetScoreMidiLinks();
    ScoreWriter w;
    // Treble in G major, then B flat major from the second measure.
    w.Page().System().Staff().Clef(1);
    w.Add("kysg", 24, {0, 0, 0, 0, 0, 1});
    w.Meter(1, 4);
    w.Chord(4, {{kF4}, {kC4, 0, 0, kAbove}});  // F#4 and, with no staff above, C4 in its own clef
    w.Barline();
    w.Add("kysg", 24, {0, 0, 0, 0, 1, 2});
    w.Chord(4, {{kB4}, {kF4, 0, 0, kBelow}});  // Bb4 and, in bass in C, A2
    // Bass in C.
    w.Staff().Clef(2).Meter(1, 4);
    w.Chord(4, {{kE4}, {kF4, 0, 0, kAbove}});  // G2 and, in treble in G, F#4
    w.Barline();
    w.Chord(4, {{kB4, 0, 0, kAbove}});  // Bb4 after the key change above
    CMidDoc* doc = Convert(w);
    CMidiTrack* upper = Voice(doc, w, 0);
    CMidiTrack* lower = Voice(doc, w, 1);
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(sorted(Notes(*upper)), (std::vector<NoteRow>{{0, 96, 60}, {0, 96, 66}, {96, 192, 45}, {96, 192, 70}}));
    EXPECT_EQ(sorted(Notes(*lower)), (std::vector<NoteRow>{{0, 96, 43}, {0, 96, 66}, {96, 192, 70}}));
  }
}

// Chords under a trill line trill from the upper note (option 4) for their
// whole length, the line's accidental on the upper note; after the line
// they sound plain.
// The upper staff's clef changed to bass in the first system reaches into
// the second, whose upper staff opens without a clef: its notes, and the
// lower staff's head drawn on it, sound in bass there too.
TEST_F(ScoreMidi, AClefChangeReachesTheNextSystemAndTheHeadsDrawnOnItsStaff)
{
  constexpr uint8_t kAbove = 0x20;
  ScoreWriter w(1);
  w.Page().System().Staff().Clef(1).Meter(4, 4);
  w.Chord(2, {{kE4}});
  w.Staff().Clef(2).Meter(4, 4);
  w.Chord(2, {{kE4}});
  w.System().Staff();
  w.Chord(2, {{kE4}});
  w.Staff().Clef(2);
  w.Chord(2, {{kE4, 0, 0, kAbove}});  // drawn on the upper staff
  CMidDoc* doc = Convert(w);
  ASSERT_NE(doc, nullptr);
  ScoreBuffer* score = w.b.Score();
  for (int system : {0, 1})
    for (int staff : {0, 1}) {
      GoToPosition(score, 0, 0, 0, system, staff, 0, false);
      RecountCrossStaffLinks(score, 0);
    }
  auto keys = [&](int staff) {
    std::vector<int> played;
    for (const NoteRow& n : Notes(*Voice(doc, w, staff))) played.push_back(n.key);
    return played;
  };
  ASSERT_EQ(keys(0), (std::vector<int>{64, 64}));
  ASSERT_EQ(keys(1), (std::vector<int>{43, 64}));

  ASSERT_TRUE(GoToPosition(score, 0, 0, 0, 0, 0, 0, false));
  const Rect16 staff = ConstStaffHeadView(CursorBlock(score, 0, kLevelStaff)).Rect();
  const POINT16 onClef{int16_t(staff.left + 105), int16_t(staff.top + 10)};
  ASSERT_GE(SetClefAtPoint(score, onClef, 2), 0);
  EXPECT_EQ(keys(0), (std::vector<int>{43, 43}));
  EXPECT_EQ(keys(1), (std::vector<int>{43, 43}));
}

// The 3/4 of the first system, removed, no longer reaches into the second,
// which opens without a meter of its own: the later measures of both
// systems take 4/4, as a conversion of the whole score gives them.
TEST_F(ScoreMidi, AMeterRemovedInOneSystemLeavesTheNextSystemsMeasures)
{
  ScoreWriter w(1);
  w.Page().System().Staff().Clef(1).Meter(3, 4);
  for (int bar = 0; bar < 2; ++bar) {
    for (int beat = 0; beat < 3; ++beat) w.Chord(4, {{kE4}});
    if (bar == 0)
      w.Barline();
  }
  w.System().Staff().Clef(1);
  for (int bar = 0; bar < 2; ++bar) {
    for (int beat = 0; beat < 3; ++beat) w.Chord(4, {{kG4}});
    if (bar == 0)
      w.Barline();
  }
  CMidDoc* doc = Convert(w);
  ASSERT_NE(doc, nullptr);
  ScoreBuffer* score = w.b.Score();
  auto played = [&] { return Notes(*Voice(doc, w)); };
  ASSERT_EQ(played().size(), 12u);
  ASSERT_EQ(played()[6].on, 2 * 288);

  ASSERT_TRUE(GoToPosition(score, 0, 0, 0, 0, 0, 0, false));
  const Rect16 staff = ConstStaffHeadView(CursorBlock(score, 0, kLevelStaff)).Rect();
  ASSERT_GE(RemoveTimeSignatureAtPoint(score, POINT16{int16_t(staff.left + 115), int16_t((staff.top + staff.bottom) / 2)}), 0);
  const std::vector<NoteRow> edited = played();
  ASSERT_EQ(ConvertScoreToMidi(score, 3, 0), 1);
  doc = FindScoreMidDoc(w.b.Header(), score);
  const std::vector<NoteRow> whole = played();
  ASSERT_EQ(whole.size(), 12u);
  EXPECT_EQ(whole[6].on, 288 + 384);  // an opening bar short of its meter stays a pickup
  EXPECT_EQ(edited, whole);
}

TEST_F(ScoreMidi, ChordsUnderATrillLineTrill)
{
  ChordNoteExpansion expansion;
  ScopedNoteExpansion installed(expansion);
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(3, 4);
  w.Add("tril", 20, {1, 0, 1});
  w.Chord(4, {{kC4}});
  w.Add("tri-", 20, {1, 0, 1});
  w.Add("tril", 20, {2, 0, 2});  // with a sharp
  w.Chord(4, {{kE4}});
  w.Add("tri-", 20, {2, 0, 2});
  w.Chord(4, {{kG4}});
  EXPECT_EQ(Played(w), (std::vector<NoteRow>{{0, 24, 60},
                                                 {24, 48, 62},
                                                 {48, 72, 60},
                                                 {72, 96, 62},
                                                 {96, 120, 64},
                                                 {120, 144, 66},
                                                 {144, 168, 64},
                                                 {168, 192, 66},
                                                 {192, 288, 67}}));
}

// A trill line over a note tied into the next measure: the tied-on chord
// only hands over its keys and the line's trill goes on with the keys it
// began with, so the auxiliary C sharp of the first measure stays sharp
// after the barline.
TEST_F(ScoreMidi, ATrillLineGoesOnWithItsKeysOverATiedNote)
{
  ChordNoteExpansion expansion;
  ScopedNoteExpansion installed(expansion);
  constexpr uint8_t kC5 = 133;
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(3, 4);
  w.Chord(4, {{kC5, kSharp}});
  w.Add("tril", 20, {1, 0, 1});
  w.Chord(3, {{kB4, 0, kTieOn}});
  w.Barline();
  w.Chord(4, {{kB4, 0, kTieFrom}});
  w.Add("tri-", 20, {1, 0, 1});
  w.Chord(3, {{kG4}});
  std::vector<NoteRow> expected{{0, 96, 73}};
  for (int i = 0; i < 12; ++i) expected.push_back({96 + 24 * i, 120 + 24 * i, i % 2 ? 73 : 71});
  expected[8].tiedOff = true;  // the first measure's last piece leaves by the tie
  expected.push_back({384, 576, 67});
  EXPECT_EQ(Played(w), expected);
}

// A chord's text gives one lyric event per verse at the chord's time,
// linked to the chord, in verse order; the text's marks are not sent.
TEST_F(ScoreMidi, EachVerseOfAChordTextIsALyricOfTheChord)
{
  using Lyrics = std::vector<std::tuple<int32_t, int, std::string>>;
  // The text on the second chord or on the first: a track whose lyrics
  // begin later holds an empty lyric of no chord at tick 0, kept once when
  // the measure is solved again.
  for (const int chord : {1, 0}) {
    ResetScoreMidiLinks();
    ScoreWriter w;
    w.Page().System().Staff().Clef().Meter(2, 4);
    w.Chord(4, {{kC4}});
    w.Chord(4, {{kD4}});
    kvtest::FixedStaffPool pool(w.b.LastStaff());
    const int text = string_pool::Add(pool, std::string("\x04\x0E" "la\x04\x0D" "lo", 8));
    ASSERT_GT(text, 0);
    w.Finish();
    const int sung = w.chords[size_t(chord)];
    kv::StoreU16LE(w.Stream({0, 0, 0}), size_t(sung + 22), uint16_t(text));
    ASSERT_EQ(CreateScoreMidDoc(w.b.Header(), w.b.Score()), 1);
    ASSERT_EQ(ConvertScoreToMidi(w.b.Score(), 0, 0), 1);
    CMidiTrack* voice = Voice(FindScoreMidDoc(w.b.Header(), w.b.Score()), w);
    ASSERT_NE(voice, nullptr);
    auto lyrics = [&] {
      Lyrics found;
      for (uint16_t i = voice->Events().TailIndex(); i; i = voice->Events().PrevIndex(i)) {
        const CMidiEvent* e = voice->GetEvent(i);
        if (e && e->IsMetaType(kMetaLyric))
          found.emplace_back(e->EventTime(), e->GetAbsLinkId(),
                             std::string(reinterpret_cast<const char*>(e->GetData()), size_t(e->GetDataLength())));
      }
      return found;
    };
    const Lyrics expected = chord == 1 ? Lyrics{{0, 0, ""}, {96, sung, "la"}, {96, sung, "lo"}}
                                       : Lyrics{{0, sung, "la"}, {0, sung, "lo"}};
    EXPECT_EQ(lyrics(), expected) << "text on chord " << chord;
    GoToPosition(w.b.Score(), 0, 0, 0, 0, 0, 0, false);
    ASSERT_EQ(SolveMeasure(w.b.Score(), 0, sung), 1);
    EXPECT_EQ(lyrics(), expected) << "solved again, text on chord " << chord;
  }
}

// The refresh walk gives the mirror a full conversion gives, and keeps the
// staff list of the row as it was.
TEST_F(ScoreMidi, TheQuietConversionsMakeTheSameMirror)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(2, 4);
  w.Chord(4, {{kC4}});
  w.Chord(4, {{kD4}});
  w.Barline();
  w.Chord(3, {{kE4}});
  CMidDoc* doc = Convert(w);
  ScoreBuffer* score = w.b.Score();
  const std::vector<NoteRow> full = Notes(*Voice(doc, w));
  ASSERT_EQ(full.size(), 3u);
  ASSERT_EQ(ConvertScoreToMidiQuiet(score, 0), 1);
  EXPECT_EQ(Notes(*Voice(doc, w)), full);
  GoToPosition(score, 0, 0, 0, 0, 0, 0, false);
  const uint8_t* list = GetEffectiveStaffList(score, 0);
  ASSERT_NE(list, nullptr);
  const std::vector<uint8_t> before(list, list + StaffList::kSize);
  ASSERT_EQ(ReconvertScoreKeepingStaffData(score, 0), 1);
  EXPECT_EQ(Notes(*Voice(doc, w)), full);
  EXPECT_EQ(std::vector<uint8_t>(list, list + StaffList::kSize), before);
}

TEST_F(ScoreMidi, StatisticsNumberingAndTrackBytesOfTheConversion)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(4, 4);
  const int stem = w.Chord(4, {{kC4}});  // a measure one quarter short
  w.Barline();
  w.Chord(4, {{kD4}});
  w.Chord(1, {{kE4}});  // and one a breve long
  w.Finish();
  ASSERT_EQ(CreateScoreMidDoc(w.b.Header(), w.b.Score()), 1);
  ScoreBuffer* score = w.b.Score();
  ResetMidiConvCounter();
  EXPECT_EQ(GetMidiConvCounter(), 0);
  BeginMidiConvStats();
  ASSERT_EQ(ConvertScoreToMidi(score, 0, 0), 1);
  uint8_t shortMask = 0, longMask = 0;
  EndMidiConvStats(&shortMask, &longMask);
  EXPECT_EQ(std::make_pair(shortMask, longMask), std::make_pair(uint8_t(1), uint8_t(1)));
  EXPECT_EQ(GetMidiConvCounter(), 1);

  // A chord is numbered once; other records and numbering off give 0.
  uint8_t* stream = w.Stream({0, 0, 0});
  stream[stem + RecordHeadView::kFlags] &= uint8_t(~0x10);
  DisableObjectNumbering();
  EXPECT_EQ(NumberConvertedObject(stream + stem), 0);
  EnableObjectNumbering();
  const int count = NumberConvertedObject(stream + stem);
  EXPECT_GT(count, 0);
  EXPECT_EQ(NumberConvertedObject(stream + stem), stream[stem + RecordHeadView::kFlags]);
  EXPECT_EQ(NumberConvertedObject(stream + w.chords[0]), 0);  // a "vrte"
  DisableObjectNumbering();
  CurrentSolverOptions().numberedChanges = 0;

  // Track bytes of the staff list.
  GoToPosition(score, 0, 0, 0, 0, 0, 0, false);
  const int track = GetStaffTrackByte(score, 0, 0);
  ASSERT_GE(track, 0);
  EXPECT_EQ(FindStaffByMidiTrack(score, 0, track), 0);
  EXPECT_EQ(GetStaffTrackByte(score, 0, 5), -1);
  EXPECT_EQ(FindStaffByMidiTrack(score, 0, 200), -1);
}

// A chord of two stems: an up stem (C5) in voice 1 and a down stem (E4) in
// voice 2, then a quarter G4 in voice 1. The staff lies at page (150, 100).
TEST_F(ScoreMidi, AChordMovedToAVoiceSwapsWithTheStemThatHadItAndPlaysThere)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(2, 4);
  const int chordAt = w.Add("vrte", 24, {2});
  const int up = w.Add("stem", 28, {4, 0, uint8_t(0x08 | 1 << 4), 0});
  w.Add("not~", 18);
  const int down = w.Add("stem", 28, {4, 0, uint8_t(0x04 | 1 << 4), 1});
  w.Add("not~", 18);
  w.chords.push_back(chordAt);
  w.Chord(4, {{kG4}});
  CMidDoc* doc = Convert(w);
  ASSERT_NE(doc, nullptr);
  ScoreBuffer* score = w.b.Score();
  uint8_t* s = w.Stream({0, 0, 0});
  s[up + 28 + 9] = 133;  // C5
  s[down + 28 + 9] = kE4;
  ASSERT_EQ(ConvertScoreToMidi(score, 0, 0), 1);
  auto channelOf = [&](int key) {
    CMidiTrack* voice = Voice(doc, w);
    for (uint16_t i = voice->Events().TailIndex(); i; i = voice->Events().PrevIndex(i))
      if (const CMidiEvent* e = voice->GetEvent(i); e->IsNote() && e->IsNoteOn() && e->GetKey() == key)
        return int(e->GetChannel());
    return -1;
  };
  const int upChannel = channelOf(72), downChannel = channelOf(64);
  ASSERT_NE(upChannel, downChannel);

  // The chord record spans staff x 120..140, its first stem 130..150.
  GoToPosition(score, 0, 0, 0, 0, 0, 0, false);
  const POINT16 onUpStem{int16_t(150 + 135), int16_t(100 + 50)};
  EXPECT_EQ(MoveChordToVoice(score, onUpStem, 2), chordAt);
  s = w.Stream({0, 0, 0});
  EXPECT_EQ(s[up + chord::kStemVoice], 0x41);    // voice 2, set explicitly
  EXPECT_EQ(s[down + chord::kStemVoice] & 0x3F, 0);  // takes voice 1
  // The measure was solved again: the two notes changed channels.
  EXPECT_EQ(channelOf(72), downChannel);
  EXPECT_EQ(channelOf(64), upChannel);

  struct Refused {
    const char* why;
    POINT16 point;
    int voice;
    bool aboveStaff;
  };
  const Refused refused[] = {
      {"nothing there", {int16_t(150 + 1500), 150}, 1, false},
      {"a clef, not a chord", {int16_t(150 + 105), 150}, 1, false},
      {"voice 0", onUpStem, 0, false},
      {"voice 5", onUpStem, 5, false},
      {"cursor above the staff", onUpStem, 1, true},
  };
  for (const Refused& r : refused) {
    GoToPosition(score, 0, 0, 0, 0, 0, 0, false);
    if (r.aboveStaff) {
      ResetCursor(score, 0);
      SeekPart(score, 0, 0);
    }
    EXPECT_EQ(MoveChordToVoice(score, r.point, r.voice), 0xFFFF) << r.why;
  }
  EXPECT_EQ(w.Stream({0, 0, 0})[up + chord::kStemVoice], 0x41);
}

// A mirror track that is named names its staff's instrument; the staff
// keeps that name when its slot had an instrument of the table.
TEST_F(ScoreMidi, ANamedMirrorTrackNamesItsStaff)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(2, 4);
  w.Chord(3, {{kC4}});
  CMidDoc* doc = Convert(w);
  ASSERT_NE(doc, nullptr);
  ScoreWriteBack side;
  ScopedScoreWriteBack sideScope{side};
  ScoreBuffer* score = w.b.Score();
  CMidiTrack* voice = Voice(doc, w);
  ASSERT_NE(voice, nullptr);
  voice->SetName("Cello", false);  // the mirror's own naming stays in the mirror
  std::string name;
  GoToPosition(score, 0, 0, 0, 0, 0, 0, false);
  ASSERT_EQ(GetStaffInstrumentNames(score, 0, 0, &name, nullptr), 1);
  EXPECT_NE(name, "Cello");
  voice->SetName("Viola da gamba, a name longer than thirty-nine characters", true);
  GoToPosition(score, 0, 0, 0, 0, 0, 0, false);
  ASSERT_EQ(GetStaffInstrumentNames(score, 0, 0, &name, nullptr), 1);
  EXPECT_EQ(name, "Viola da gamba, a name longer than thir");

  EXPECT_EQ(SetPartNameText(score, 0, 0, 0, std::string(200, 'x')), 1);
  ASSERT_EQ(GetStaffInstrumentNames(score, 0, 0, &name, nullptr), 1);
  EXPECT_EQ(name, std::string(127, 'x'));  // the field and its terminator
  EXPECT_EQ(SetPartNameText(score, 0, 3, 0, "no part"), 0);
  EXPECT_EQ(SetPartNameText(score, 0, 0, 32, "no slot"), 0);
}

// A conversion first gives the enabled output ports the score's port
// volumes and the mirror the score's transposition.
TEST_F(ScoreMidi, TheScoresPortVolumesAndTranspositionGoOutFirst)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(2, 4);
  w.Chord(3, {{kC4}});
  auto* bytes = reinterpret_cast<uint8_t*>(w.b.Score());
  bytes[ScoreView::kPortTable] = 70;
  bytes[ScoreView::kMidiFlag] = uint8_t(-2);
  const uint8_t savedMask = OutputPortMaskByte;
  OutputPortMaskByte = 1;
  SentMessages sent;
  CMidDoc* doc = Convert(w);
  OutputPortMaskByte = savedMask;
  ASSERT_NE(doc, nullptr);
  const std::vector<uint32_t> settings{0x83000046, 0x84000046, 0x85000046, 0x82FFF0FE};
  const auto at = std::search(sent.codes.begin(), sent.codes.end(), settings.begin(), settings.end());
  ASSERT_NE(at, sent.codes.end());
  // Before any channel is set up.
  EXPECT_EQ(std::count_if(sent.codes.begin(), at, [](uint32_t code) { return (code & 0xF0) == 0xC0; }), 0);
  EXPECT_EQ(doc->m_nTransposition, -2);
  EXPECT_EQ(g_MidiPortInfo[0].leftVolume, 70);
  EXPECT_EQ(g_MidiPortInfo[0].rightVolume, 70);
  EXPECT_EQ(ApplyScorePlaybackSettings(nullptr, nullptr, bytes + ScoreView::kPortTable, 0), 0);
}

// A staff its system's own list marks hidden gets no track name and no
// voice set-up from the conversion; shown again, it does, though it is not
// the first staff of its system. The saved file names the same tracks.
TEST_F(ScoreMidi, AStaffHiddenInItsSystemGetsNoTrackSetUp)
{
  ScoreWriter w(1);
  w.Page().System().Staff().Clef().Meter(2, 4);
  w.Chord(3, {{kC4}});
  w.Staff().Clef().Meter(2, 4);
  w.Chord(3, {{kE4}});
  w.Finish();
  ScoreBuffer* score = w.b.Score();
  ASSERT_EQ(SetPartNameText(score, 0, 0, 0, "Flute"), 1);
  ASSERT_EQ(SetPartNameText(score, 0, 0, 1, "Oboe"), 1);
  GoToPosition(score, 0, 0, 0, 0, 0, 0, false);
  StaffList own(GetEffectiveStaffList(score, 0));
  ASSERT_TRUE(own.IsSet());
  ASSERT_EQ(own.Count(), 2);
  ASSERT_EQ(CreateScoreMidDoc(w.b.Header(), score), 1);
  CMidDoc* doc = FindScoreMidDoc(w.b.Header(), score);
  ASSERT_NE(doc, nullptr);

  const auto trackNames = [&] {
    std::vector<std::string> names;
    for (int staff = 0; staff < 2; ++staff) {
      CMidiTrack* voice = Voice(doc, w, staff);
      names.push_back(voice ? voice->GetName(0, CMidiTrack::kNameTrackName) : "(none)");
    }
    return names;
  };
  const auto programs = [&](int staff) {
    CMidiTrack* voice = Voice(doc, w, staff);
    int count = 0;
    for (uint16_t i = voice ? voice->Events().TailIndex() : 0; i; i = voice->Events().PrevIndex(i))
      count += voice->GetEvent(i)->IsProgramChange() != 0;
    return count;
  };
  const auto savedNames = [&] {
    const auto path = std::filesystem::temp_directory_path() / "score_midi_hidden.mid";
    std::vector<std::string> names;
    EXPECT_EQ(SaveScoreMidiFile(w.b.Header(), score, path), 1);
    CMidDoc reread;
    EXPECT_EQ(reread.OpenMidiFile(path, false), 1);
    std::filesystem::remove(path);
    for (int t = reread.m_song.FirstTrack(); t != CMidiSong::kNoTrack; t = reread.m_song.NextTrack(t)) {
      const std::string name = reread.m_song.GetTrack(t)->GetName(0, CMidiTrack::kNameTrackName);
      if (!name.empty())
        names.push_back(name);
    }
    return names;
  };

  own.Entry(1).SetFlags(1);
  ASSERT_EQ(ConvertScoreToMidi(score, 0, 0), 1);
  EXPECT_EQ(trackNames(), (std::vector<std::string>{"Flute", ""}));
  EXPECT_GT(programs(0), 0);
  EXPECT_EQ(programs(1), 0);
  const std::vector<NoteRow> hiddenNotes = Notes(*Voice(doc, w, 1));
  EXPECT_EQ(hiddenNotes.size(), 1u);  // its notes still play
  EXPECT_EQ(savedNames(), (std::vector<std::string>{"Flute"}));

  own.Entry(1).SetFlags(0);
  ASSERT_EQ(ConvertScoreToMidi(score, 0, 0), 1);
  EXPECT_EQ(trackNames(), (std::vector<std::string>{"Flute", "Oboe"}));
  EXPECT_GT(programs(1), 0);
  EXPECT_EQ(Notes(*Voice(doc, w, 1)), hiddenNotes);
  EXPECT_EQ(savedNames(), (std::vector<std::string>{"Flute", "Oboe"}));
}

// Each staff of a system keeps its track's set-up through the conversion
// of the notes: name, program, pan and the voice's own volume, also in the
// saved file.
TEST_F(ScoreMidi, EveryStaffsTrackKeepsItsSetUpThroughTheConversion)
{
  ScoreWriter w(1);
  w.Page().System().Staff().Clef().Meter(2, 4);
  const int stems[] = {w.Chord(3, {{kC4}}), (w.Staff().Clef().Meter(2, 4), w.Chord(3, {{kE4}}))};
  w.Finish();
  ScoreBuffer* score = w.b.Score();
  ASSERT_EQ(SetPartNameText(score, 0, 0, 0, "Flute"), 1);
  ASSERT_EQ(SetPartNameText(score, 0, 0, 1, "Oboe"), 1);
  GoToPosition(score, 0, 0, 0, 0, 0, 0, false);
  struct Setting {
    int channel, program, volume, pan;
  };
  const Setting settings[] = {{0, 73, 90, 10}, {1, 68, 70, -20}};
  for (int staff = 0; staff < 2; ++staff) {
    const Setting& s = settings[staff];
    ASSERT_EQ(SetVoiceChannel(score, 0, staff, 0, 0, s.channel, true), 1);
    SetVoiceProgram(score, 0, staff, 0, s.program);
    SetVoiceVolume(score, 0, staff, 0, s.volume);
    SetVoicePan(score, 0, staff, 0, s.pan);
  }
  ASSERT_EQ(CreateScoreMidDoc(w.b.Header(), score), 1);
  CMidDoc* doc = FindScoreMidDoc(w.b.Header(), score);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(ConvertScoreToMidi(score, 0, 0), 1);

  // The set-up of a track: name, then program, volume and pan of the
  // channel at tick 0 (-1 when missing).
  using SetUp = std::tuple<std::string, int, int, int>;
  const auto setUpOf = [](const CMidiTrack& track, int channel) {
    int program = -1, volume = -1, pan = -1;
    for (uint16_t i = track.Events().TailIndex(); i; i = track.Events().PrevIndex(i)) {
      const auto* c = dynamic_cast<const CMidiChannelEvent*>(track.GetEvent(i));
      if (!c || c->EventTime() != 0 || c->OutputChannel() != channel)
        continue;
      const CMidiEvent* e = c;
      if (e->IsProgramChange())
        program = c->m_byData1;
      else if (e->IsController(7))
        volume = c->m_byData2;
      else if (e->IsController(10))
        pan = c->m_byData2;
    }
    return SetUp{track.GetName(0, CMidiTrack::kNameTrackName), program, volume, pan};
  };
  const std::vector<SetUp> expected{{"Flute", 73, 90, 74}, {"Oboe", 68, 70, 44}};
  const auto expectSetUps = [&](const char* when) {
    for (int staff = 0; staff < 2; ++staff) {
      CMidiTrack* voice = Voice(doc, w, staff);
      ASSERT_NE(voice, nullptr);
      EXPECT_EQ(setUpOf(*voice, settings[staff].channel), expected[size_t(staff)]) << when << staff;
      EXPECT_EQ(Notes(*voice).size(), 1u) << when << staff;
    }
  };
  expectSetUps("converted, staff ");
  // An edit solves a staff's first measure again.
  for (int staff = 0; staff < 2; ++staff) {
    GoToPosition(score, 0, 0, 0, 0, staff, 0, false);
    ASSERT_EQ(SolveMeasure(score, 0, stems[staff]), 1);
  }
  expectSetUps("solved again, staff ");

  const auto path = std::filesystem::temp_directory_path() / "score_midi_set_up.mid";
  ASSERT_EQ(SaveScoreMidiFile(w.b.Header(), score, path), 1);
  CMidDoc reread;
  ASSERT_EQ(reread.OpenMidiFile(path, false), 1);
  std::filesystem::remove(path);
  std::vector<SetUp> saved;
  for (int t = reread.m_song.FirstTrack(); t != CMidiSong::kNoTrack; t = reread.m_song.NextTrack(t)) {
    const CMidiTrack& track = *reread.m_song.GetTrack(t);
    const std::string name = track.GetName(0, CMidiTrack::kNameTrackName);
    if (name == "Flute" || name == "Oboe")
      saved.push_back(setUpOf(track, settings[name == "Oboe"].channel));
  }
  EXPECT_EQ(saved, expected);
}

// Bars at 0, 384, 384 (system end and next system begin) and 768, 1152.
TEST_F(MirrorTrack, BarFlagsAndTheSearchForBarsThatTakeTime)
{
  const uint16_t a = Bar(0, 0), b = Bar(384, 0), c = Bar(384, 1), d = Bar(768, 1), e = Bar(1152, 1);
  for (CMirrorNoteEvent* m = MirrorFirstMarker(*voice); m; m = MirrorNextMarker(*voice, *m)) m->m_nMeasureLength = 0;
  ScoreHeaderBuffer* h = score.Header();
  ScoreBuffer* s = score.Score();
  // Notes in the measures from a and from c; the others are empty.
  MirrorNote note;
  note.duration = 96;
  ASSERT_EQ(MirrorChordNote(h, s, 0, 1, a, note), 1);
  ASSERT_EQ(MirrorChordNote(h, s, 0, 1, c, note), 1);
  // The start flag belongs to one marker; the mark flag runs over the
  // markers of one time.
  ASSERT_EQ(MirrorSetBarFlag(h, s, 0, 1, c, true, false), 1);
  EXPECT_EQ(MirrorGetBarFlag(h, s, 0, 1, c, 0), 1);
  EXPECT_EQ(MirrorGetBarFlag(h, s, 0, 1, c, 1), 0);
  ASSERT_EQ(MirrorSetBarFlag(h, s, 0, 1, b, true, true), 1);
  EXPECT_EQ(std::make_tuple(MirrorGetBarFlag(h, s, 0, 1, b, 1), MirrorGetBarFlag(h, s, 0, 1, c, 1),
                            MirrorGetBarFlag(h, s, 0, 1, d, 1)),
            std::make_tuple(1, 1, 0));
  EXPECT_EQ(MirrorGetBarFlag(h, s, 0, 1, 0x7777, 0), 0);
  // Searches for the bars whose measures hold events: the next from b is c
  // (b and c share a time); from d, whose measure is empty, none; back
  // from d, d (after c's notes), and from c, b (after a's).
  EXPECT_EQ(MirrorFindNextEvent(h, s, 0, 1, a), a);
  EXPECT_EQ(MirrorFindNextEvent(h, s, 0, 1, b), c);
  EXPECT_EQ(MirrorFindNextEvent(h, s, 0, 1, d), 0);
  EXPECT_EQ(MirrorFindPrevEvent(h, s, 0, 1, d), d);
  EXPECT_EQ(MirrorFindPrevEvent(h, s, 0, 1, c), b);
  EXPECT_EQ(MirrorFindPrevEvent(h, s, 0, 1, a), 0);
  // The bar that lends its opening graces: the first with the start flag
  // that is apart in time from its next one (b shares c's time).
  ASSERT_EQ(MirrorSetBarFlag(h, s, 0, 1, b, true, false), 1);
  EXPECT_EQ(MirrorFindMarkedBar(h, s, 0, 1, a), c);
  EXPECT_EQ(MirrorFindMarkedBar(h, s, 0, 1, d), 0);
  EXPECT_EQ(MirrorFindMarkedBar(h, s, 0, 1, 0x7777), 0);
  (void)e;
}

TEST_F(MirrorTrack, ALegatoNoteSoundsOverTheNextBarlineAndTellsIt)
{
  const uint16_t a = Bar(0, 0), b = Bar(96, 0), c = Bar(192, 0);
  MirrorNote note;
  note.duration = 96;
  note.legato = true;
  ASSERT_EQ(MirrorChordNote(score.Header(), score.Score(), 0, 1, a, note), 1);
  // 96 + 24 ticks: over b, which carries the tie-over flag.
  EXPECT_EQ(Notes(*voice), (std::vector<NoteRow>{{0, 120, 60}}));
  MirrorBarState state;
  ASSERT_EQ(MirrorQueryEvent(score.Header(), score.Score(), 0, 1, b, state), 1);
  EXPECT_EQ(state.tieOver, 1);
  ASSERT_EQ(MirrorClearTieOver(score.Header(), score.Score(), 0, 1, b), 1);
  ASSERT_EQ(MirrorQueryEvent(score.Header(), score.Score(), 0, 1, b, state), 1);
  EXPECT_EQ(state.tieOver, 0);
  // A note lengthened past two barlines ends at the second.
  MirrorNote longer = note;
  longer.time = 40;
  longer.duration = 150;
  ASSERT_EQ(MirrorChordNote(score.Header(), score.Score(), 0, 1, a, longer), 1);
  EXPECT_EQ(Notes(*voice)[1], (NoteRow{40, 192, 60}));
  (void)c;
}

// The meta events of one type that markers own, earliest first: time and
// data bytes.
std::vector<std::pair<int32_t, std::vector<uint8_t>>> Metas(const CMidiTrack& track, int type)
{
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> rows;
  for (uint16_t i = track.Events().TailIndex(); i; i = track.Events().PrevIndex(i))
    if (const CMidiEvent* e = track.GetEvent(i); e && e->m_pOwner && e->IsMetaType(type))
      rows.emplace_back(e->EventTime(), std::vector<uint8_t>(e->GetData(), e->GetData() + e->GetDataLength()));
  return rows;
}

// An overfull measure (its barline missing on the page) plays in a meter of
// its own; the next measure goes back to the notated one, so the bars that
// the play range counts stay the score's measures.
TEST_F(ScoreMidi, AnOverfullMeasureChangesTheMeterForItselfAlone)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(2, 4);
  w.Chord(4, {{kG4}});
  w.Barline();
  for (int measure = 0; measure < 5; ++measure) {
    for (int beat = 0; beat < (measure == 1 ? 4 : 2); ++beat)
      w.Chord(4, {{kC4}});
    w.Barline();
  }
  CMidDoc* doc = Convert(w);
  ASSERT_NE(doc, nullptr);
  CMidiTrack* first = GetSlotTrack(*doc, 0);
  ASSERT_NE(first, nullptr);
  using Rows = std::vector<std::pair<int32_t, std::vector<uint8_t>>>;
  Rows meters;
  for (const auto& row : Metas(*first, kMetaTimeSignature))
    meters.emplace_back(row.first, std::vector<uint8_t>(row.second.begin(), row.second.begin() + 2));
  EXPECT_EQ(meters, (Rows{{96, {2, 2}}, {288, {4, 2}}, {672, {2, 2}}}));

  doc->ExtendBarMapToEnd();
  std::vector<int32_t> starts;
  for (int bar = 0; bar < doc->m_barMap.GetCount(); ++bar)
    starts.push_back(doc->m_barMap.GetBarStart(bar));
  EXPECT_EQ(starts, (std::vector<int32_t>{0, 96, 288, 672, 864, 1056, 1248}));
  ASSERT_EQ(ApplyScorePlayRange(w.b.Header(), w.b.Score(), 4, 5), 1);
  EXPECT_EQ(doc->m_nLoopStart, 672);
  EXPECT_EQ(doc->m_nLoopEnd, 1056);
}

TEST_F(MirrorTrack, SignaturesGoToTheMarkersThatHaveAMeasure)
{
  ScoreHeaderBuffer* h = score.Header();
  ScoreBuffer* s = score.Score();
  CMidDoc* doc = FindScoreMidDoc(h, nullptr);
  CMidiTrack* first = GetSlotTrack(*doc, 0);
  const uint16_t a = Bar(0, 0, 0), b = Bar(384, 0, 0), c = Bar(768, 0, 0);
  using Rows = std::vector<std::pair<int32_t, std::vector<uint8_t>>>;
  // The time signature goes to the first track at the link marker; a second
  // one at the same bar replaces it.
  ASSERT_EQ(MirrorSetTimeSignature(h, s, 0, 1, b, 3, 4), 1);
  ASSERT_EQ(MirrorSetTimeSignature(h, s, 0, 1, b, 6, 8), 1);
  EXPECT_EQ(Metas(*first, kMetaTimeSignature), (Rows{{384, {6, 3, 24, 8}}}));
  EXPECT_EQ(Metas(*voice, kMetaTimeSignature), Rows{});
  // Refused: another slot, the last marker, no numerator, a denominator that
  // is no note value, an unknown marker.
  struct Refusal {
    int slot;
    uint16_t id;
    int numerator, denominator;
  };
  for (const Refusal& r : {Refusal{1, b, 3, 4}, Refusal{0, c, 3, 4}, Refusal{0, b, 0, 4}, Refusal{0, b, 3, 0},
                           Refusal{0, b, 3, 3}, Refusal{0, 0x7777, 3, 4}})
    EXPECT_EQ(MirrorSetTimeSignature(h, s, r.slot, 1, r.id, r.numerator, r.denominator), 0) << r.id;
  EXPECT_EQ(Metas(*first, kMetaTimeSignature).size(), 1u);

  // A key signature at the voice marker and at its link marker, or at the
  // voice marker alone; a negative track names the slot track.
  ASSERT_EQ(MirrorSetKeySignature(h, s, 0, 1, a, -3, false), 1);
  ASSERT_EQ(MirrorSetKeySignature(h, s, 0, 1, b, 2, true), 1);
  EXPECT_EQ(Metas(*voice, kMetaKeySignature), (Rows{{0, {0xFD, 0}}, {384, {2, 0}}}));
  EXPECT_EQ(Metas(*first, kMetaKeySignature), (Rows{{0, {0xFD, 0}}}));
  ASSERT_EQ(MirrorSetKeySignature(h, s, 0, -1, Link(b)->m_wIndex, 1, false), 1);
  EXPECT_EQ(Metas(*first, kMetaKeySignature), (Rows{{0, {0xFD, 0}}, {384, {1, 0}}}));
  EXPECT_EQ(MirrorSetKeySignature(h, s, 0, 1, c, 1, false), 0);
  EXPECT_EQ(MirrorSetKeySignature(h, s, 0, 1, a, 9, false), 0);
  EXPECT_EQ(doc->m_nBusy, 0);
  EXPECT_TRUE(InTimeOrder(*voice));
  EXPECT_TRUE(InTimeOrder(*first));
}

// A measure fixed without an end id whose next marker opens the next
// system: nothing lies between, so the next system stays where this one
// ends (even for a length locked to the signature), takes the signature in
// force there, and no signature or key event is written for it.
TEST_F(MirrorTrack, AMeasureEndingOnTheNextSystemsMarkerIsEmpty)
{
  ScoreHeaderBuffer* h = score.Header();
  ScoreBuffer* s = score.Score();
  CMidDoc* doc = FindScoreMidDoc(h, nullptr);
  CMidiTrack* first = GetSlotTrack(*doc, 0);
  const uint16_t a = Bar(0, 0, 0), b = Bar(384, 0, 0), c = Bar(384, 1, 0), d = Bar(768, 1, 0);
  MirrorBarState threeFour;
  threeFour.numerator = 3;
  threeFour.denominatorPower = 2;
  threeFour.key = 2;
  for (uint16_t id : {a, b})
    ASSERT_EQ(MirrorSetBarState(h, s, 0, 1, id, threeFour), 1);
  const int beats = MirrorStaffEvents(h, s, 0, 1, b, 0, 1u << 30, 0, nullptr, nullptr);
  EXPECT_EQ(beats, 0);
  auto time = [&](uint16_t id) { return MirrorMarkerAt(*voice, id)->EventTime(); };
  EXPECT_EQ(std::vector<int32_t>({time(a), time(b), time(c), time(d)}), (std::vector<int32_t>{0, 384, 384, 768}));
  EXPECT_EQ(Link(c)->EventTime(), 384);
  const CMirrorNoteEvent* opening = MirrorMarkerAt(*voice, c);
  EXPECT_EQ(std::make_pair(int(opening->m_byNumerator), int(opening->m_byDenomPower)), std::make_pair(3, 2));
  using Rows = std::vector<std::pair<int32_t, std::vector<uint8_t>>>;
  EXPECT_EQ(Metas(*first, kMetaTimeSignature).size(), 0u);
  EXPECT_EQ(Metas(*voice, kMetaKeySignature), Rows{});
  EXPECT_EQ(doc->m_nBusy, 0);
}

TEST_F(MirrorTrack, BarSignaturesAreReadFromTheLinkMarkerBefore)
{
  ScoreHeaderBuffer* h = score.Header();
  ScoreBuffer* s = score.Score();
  const uint16_t a = Bar(0, 0, 0), b = Bar(384, 0, 0), c = Bar(672, 0, 0);
  ASSERT_EQ(MirrorSetBarState(h, s, 0, 1, b, MirrorBarState{0, 127, 3, 2}), 1);
  ASSERT_EQ(MirrorSetBarState(h, s, 0, 1, c, MirrorBarState{0, 127, 6, 3}), 1);
  struct Case {
    uint16_t id;
    bool next;
    int result, numerator, power;
    int32_t time;
  };
  const Case cases[] = {
      {b, false, 1, 4, 2, 0}, {b, true, 1, 3, 2, 384}, {c, false, 1, 3, 2, 384},
      {a, false, 0, -1, -1, -1}, {c, true, 0, -1, -1, -1}, {0x7777, false, 0, -1, -1, -1},
  };
  for (const Case& k : cases) {
    int numerator = -1, power = -1;
    int32_t time = -1;
    EXPECT_EQ(MirrorGetBarSignature(h, s, 0, 1, k.id, &numerator, &power, &time, k.next), k.result) << k.id;
    EXPECT_EQ(std::make_tuple(numerator, power, time), std::make_tuple(k.numerator, k.power, k.time)) << k.id;
  }
}

TEST_F(MirrorTrack, TheMarkerOfAnotherStaffAtATime)
{
  ScoreHeaderBuffer* h = score.Header();
  ScoreBuffer* s = score.Score();
  ASSERT_NE(PrepareScoreTrack(h, s, 0, 2), nullptr);
  const uint16_t a = Bar(0, 0);
  uint16_t other[3] = {};
  for (int i = 0; i < 3; ++i) {
    other[i] = MirrorBarline(h, s, {}, MirrorBarPlace{0, 0, 0, 1, 2, 0, 384 * i, 0});
    ASSERT_EQ(MirrorSetBarState(h, s, 0, 2, other[i], MirrorBarState{i + 1, i - 1}), 1);
  }
  struct Case {
    int trackA, trackB;
    uint16_t id;
    int32_t time;
    int result, clef, key;
  };
  const Case cases[] = {
      {1, 2, a, 100, 1, 2, 0},  {1, 2, a, 500, 1, 3, 1},  {1, 2, a, 5000, 1, 3, 1},
      {1, 1, a, 100, 0, -9, -9}, {1, 5, a, 100, 0, -9, -9}, {1, 2, 0x7777, 100, 0, -9, -9},
  };
  for (const Case& k : cases) {
    int clef = -9, key = -9;
    EXPECT_EQ(MirrorGetMarkerAt(h, s, 0, k.trackA, k.trackB, k.id, k.time, &clef, &key), k.result) << k.time;
    EXPECT_EQ(std::make_pair(clef, key), std::make_pair(k.clef, k.key)) << k.time;
  }
}

TEST_F(MirrorTrack, MarkerDataAndObjectOffsets)
{
  ScoreHeaderBuffer* h = score.Header();
  ScoreBuffer* s = score.Score();
  const uint16_t a = Bar(0, 0), b = Bar(384, 0), c = Bar(768, 1);
  // An object offset moves the markers after it in its system alone.
  ASSERT_EQ(MirrorShiftEvent(h, s, 10, 0, 1, a), 1);
  ASSERT_EQ(MirrorShiftEvent(h, s, 25, 0, 1, b), 1);
  const uint16_t ids[3] = {a, b, c};
  int offsets[3] = {};
  uint8_t system = 0, staff = 0;
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(MirrorGetEventValue(h, s, 0, 1, ids[i], nullptr, nullptr, &system, &staff, &offsets[i]), 1);
  EXPECT_EQ(std::vector<int>(offsets, offsets + 3), (std::vector<int>{10, 25, 0}));
  EXPECT_EQ(std::make_pair(system, staff), std::make_pair(uint8_t(1), uint8_t(1)));
  EXPECT_EQ(MirrorShiftEvent(h, s, 5, 0, 1, 0x7777), 0);

  const uint8_t bytes[4] = {1, 2, 3, 4};
  ASSERT_EQ(MirrorSetEventData(h, s, 0, 1, b, bytes), 1);
  CMirrorNoteEvent* m = MirrorMarkerAt(*voice, b);
  EXPECT_EQ(std::vector<uint8_t>(m->m_abData, m->m_abData + 4), std::vector<uint8_t>(bytes, bytes + 4));
}

TEST_F(MirrorTrack, DeletingARangeKeepsTheNotesBegunBeforeIt)
{
  ScoreHeaderBuffer* h = score.Header();
  ScoreBuffer* s = score.Score();
  CMidiTrack* first = GetSlotTrack(*FindScoreMidDoc(h, nullptr), 0);
  const uint16_t a = Bar(0, 0, 0), b = Bar(384, 0, 0), c = Bar(768, 0, 0), d = Bar(1152, 0, 0);
  // One note per measure; the second of a's sounds into b's measure.
  const std::pair<uint16_t, MirrorNote> notes[] = {{a, {0, 0, 60, 0, 96}},   {a, {0, 0, 62, 300, 200}},
                                                   {b, {0, 0, 64, 16, 96}},  {c, {0, 0, 65, 32, 96}},
                                                   {d, {0, 0, 67, 0, 96}}};
  for (const auto& [bar, note] : notes) ASSERT_EQ(MirrorChordNote(h, s, 0, 1, bar, note), 1);
  ASSERT_EQ(MirrorSetTimeSignature(h, s, 0, 1, c, 3, 4), 1);
  // From b to d: b's and c's notes and the marker c go, in both tracks,
  // with the signature at c's link marker.
  ASSERT_EQ(MirrorDeleteRange(h, s, 0, 1, b, d, true), 1);
  EXPECT_EQ(Notes(*voice), (std::vector<NoteRow>{{0, 96, 60}, {300, 500, 62}, {1152, 1248, 67}}));
  EXPECT_EQ(MirrorMarkerCount(*voice), 3);
  EXPECT_EQ(MirrorMarkerCount(*first), 3);
  EXPECT_EQ(Metas(*first, kMetaTimeSignature), (std::vector<std::pair<int32_t, std::vector<uint8_t>>>{}));
  EXPECT_TRUE(InTimeOrder(*voice));
  // Without a to marker the span ends at the next marker.
  ASSERT_EQ(MirrorDeleteRange(h, s, 0, 1, a, 0, false), 1);
  EXPECT_EQ(Notes(*voice), (std::vector<NoteRow>{{1152, 1248, 67}}));
  EXPECT_EQ(MirrorMarkerCount(*voice), 3);
  EXPECT_EQ(MirrorDeleteRange(h, s, 0, 1, 0x7777, d, false), 0);
}

// The voice keys of a staff slot follow the voices the score assigns: one
// assigned voice folds the track to one key, whatever keys it held; a
// second voice with other settings gets a key of its own.
TEST_F(MirrorTrack, AStaffSlotWithOneAssignedVoiceKeepsOneVoiceKey)
{
  ScoreWriteBack side;
  ScopedScoreWriteBack sideScope{side};
  ScoreHeaderBuffer* h = score.Header();
  ScoreBuffer* s = score.Score();
  CMidDoc* doc = FindScoreMidDoc(h, nullptr);
  ASSERT_EQ(doc->GetChannelMode(), 5);
  score.Part("Flute").Page().System(Rect16{100, 100, 2000, 400}).Staff(Rect16{150, 150, 2000, 230});
  voice->FindVoiceKey(0, 0, 3);
  voice->FindVoiceKey(1, 1, 3);
  ASSERT_EQ(SeekPart(s, 0, 0), kLevelPart);
  // The fixture's track is the part's second: its staff slot 1.
  StaffList list(PartView(CursorBlock(s, 0, kLevelPart)).StaffTable() + PartStaffTableLayout::kStaffList);
  list.SetCount(2);
  list.Entry(1).SetPartNumber(1);
  const int track = doc->GetMirrorTrackIndex(0, 1);
  const auto assign = [&](int v, int channel) {
    ASSERT_EQ(SetVoiceChannel(s, 0, 1, v, 0, channel, true), 1);
    MirrorPartControls controls;
    controls.voiceNumber = v;
    controls.voiceChannel = channel;
    controls.channel = channel;
    ASSERT_EQ(MirrorSetPartControls(h, s, 0, 1, controls), 1);
  };
  int single = -1;
  assign(2, 5);
  EXPECT_EQ(doc->GetScoreVoiceOfTrack(track, single), 0);
  EXPECT_EQ(single, 2);
  EXPECT_EQ(voice->GetVoiceKeyCount(), 1);
  EXPECT_EQ(voice->GetVoiceKey(0), 0x0502);
  EXPECT_EQ(voice->GetChannelKey(0), 5);
  assign(3, 6);
  EXPECT_EQ(doc->GetScoreVoiceOfTrack(track, single), 1);
  EXPECT_EQ(single, 255);
  EXPECT_EQ(voice->GetVoiceKeyCount(), 2);
  EXPECT_EQ(voice->GetVoiceKey(1), 0x0603);
  EXPECT_EQ(voice->GetChannelKey(1), 6);
}

// The messages a document sends to the play side.
TEST_F(MirrorTrack, PartControlsGoToTheTrackAndWhatChangedToTheChannel)
{
  ScoreHeaderBuffer* h = score.Header();
  ScoreBuffer* s = score.Score();
  CMidDoc* doc = FindScoreMidDoc(h, nullptr);
  SentMessages sent;
  MirrorPartControls controls;
  controls.voiceChannel = 2;
  controls.instrument = "Flute";
  controls.program = 73;
  controls.channel = 2;
  controls.port = 1;
  controls.transposition = -12;
  controls.pan = -10;
  controls.volume = 90;
  controls.withVolume = true;
  controls.notify = true;
  ASSERT_EQ(MirrorSetPartControls(h, s, 0, 1, controls), 1);
  // Port 1, channel 2: program 73, transposition -12, volume 90, pan 54.
  EXPECT_EQ(sent.codes, (std::vector<uint32_t>{0x010049C2, 0x820120F4, 0x015A07B2, 0x01360AB2}));
  const int entry = voice->FindVoiceKey(0, 2, doc->GetChannelMode());
  EXPECT_EQ(voice->GetChannelKey(entry), 0x12);
  std::string name;
  EXPECT_EQ(voice->GetInstrumentText(entry, name), 73);
  EXPECT_EQ(name, "Flute");
  EXPECT_EQ(std::make_pair(voice->GetControllerAt(7, entry, 0), voice->GetControllerAt(10, entry, 0)),
            std::make_pair(90, 54));
  EXPECT_EQ(sent.strips.front(), 0x12);
  // The same again sends the transposition alone; muting silences the
  // channel; solo makes it the solo key until cleared.
  sent.codes.clear();
  ASSERT_EQ(MirrorSetPartControls(h, s, 0, 1, controls), 1);
  EXPECT_EQ(sent.codes, (std::vector<uint32_t>{0x820120F4}));
  controls.mute = true;
  sent.codes.clear();
  ASSERT_EQ(MirrorSetPartControls(h, s, 0, 1, controls), 1);
  EXPECT_EQ(sent.codes, (std::vector<uint32_t>{0x820120F4, 0x01007BB2, 0x81012080}));
  controls.mute = false;
  controls.solo = true;
  ASSERT_EQ(MirrorSetPartControls(h, s, 0, 1, controls), 1);
  EXPECT_EQ(doc->m_wSoloKey, 0x12);
  controls.solo = false;
  ASSERT_EQ(MirrorSetPartControls(h, s, 0, 1, controls), 1);
  EXPECT_EQ(doc->m_wSoloKey, 4095);
  EXPECT_EQ(doc->m_nBusy, 0);
}

// The notes of each staff of the first part, by its staff in a system.
std::vector<std::vector<NoteRow>> PartNotes(ScoreWriter& w, CMidDoc& doc, int system, int staves)
{
  std::vector<std::vector<NoteRow>> notes;
  for (int staff = 0; staff < staves; ++staff) {
    GoToPosition(w.b.Score(), 0, 0, 0, system, staff, 0, false);
    CMidiTrack* track = GetVoiceTrack(doc, 0, GetStaffMidiTrack(w.b.Score(), 0));
    notes.push_back(track ? Notes(*track) : std::vector<NoteRow>{});
  }
  return notes;
}

// Lengthening a measure of a system that lacks the part's second staff moves
// that staff's next system with the first staff's, as a full refresh places it.
TEST_F(ScoreMidi, AStaffAbsentFromASystemFollowsALengthenedMeasure)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(4, 4);
  w.Chord(3, {{kC4}});
  w.Chord(3, {{kD4}});
  w.Staff().Clef().Meter(4, 4);
  w.Chord(2, {{kE4}});
  w.System().Staff().Clef();
  const int stem = w.Chord(3, {{kC4}});
  w.Chord(3, {{kD4}});
  w.System().Staff().Clef();
  w.Chord(2, {{kG4}});
  w.Staff().Clef();
  w.Chord(2, {{kA4}});
  CMidDoc* doc = Convert(w);
  ASSERT_NE(doc, nullptr);
  // The middle system's first half note becomes a whole one.
  w.Stream({0, 1, 0})[stem + 16] = 2;
  GoToPosition(w.b.Score(), 0, 0, 0, 1, 0, 0, false);
  ASSERT_EQ(SolveMeasure(w.b.Score(), 0, stem), 1);
  const auto edited = PartNotes(w, *doc, 0, 2);
  ASSERT_EQ(edited.size(), 2u);
  ASSERT_FALSE(edited[0].empty());
  ASSERT_FALSE(edited[1].empty());
  EXPECT_EQ(edited[1].back().on, edited[0].back().on);
  ASSERT_EQ(ConvertScoreToMidi(w.b.Score(), 0, 0), 1);
  EXPECT_EQ(edited, PartNotes(w, *doc, 0, 2));
}

// A barline on one staff of a part that the other staff lacks ends no
// measure of the other staff: both play on without a silent bar.
TEST_F(ScoreMidi, ABarlineOneStaffLacksLeavesNoSilenceInTheOther)
{
  ScoreWriter w;
  w.Page().System().Staff().Clef().Meter(4, 4);
  w.Chord(3, {{kC4}});
  w.Chord(3, {{kD4}});
  w.Barline();
  w.Chord(3, {{kE4}});
  w.Chord(3, {{kF4}});
  w.Staff().Clef().Meter(4, 4);
  w.Chord(3, {{kG4}});
  w.Chord(3, {{kA4}});
  w.Chord(3, {{kG4}});
  w.Chord(3, {{kA4}});
  CMidDoc* doc = Convert(w);
  ASSERT_NE(doc, nullptr);
  const std::vector<std::vector<NoteRow>> expected = {
      {{0, 192, 60}, {192, 384, 62}, {384, 576, 64}, {576, 768, 65}},
      {{0, 192, 67}, {192, 384, 69}, {384, 576, 67}, {576, 768, 69}}};
  EXPECT_EQ(PartNotes(w, *doc, 0, 2), expected);
}

}  // namespace
