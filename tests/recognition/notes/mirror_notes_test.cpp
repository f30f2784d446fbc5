// Every engraved page recognised and converted into its MIDI mirror: the
// mirror's notes score against the piece's note truth as the listed notes
// do, so that the conversion loses, adds and moves no note, and the listing
// places every measure where the mirror plays it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iomanip>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "note_scoring.h"
#include "recognition/notes/note_listing.h"
#include "recognition/page/engraved_truth.h"
#include "score/cursors.h"
#include "score/score_header.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "support/score_builder.h"
#include "tools/recognize/recognized_midi.h"

namespace fs = std::filesystem;

namespace {

constexpr double kSlack = 0.005;

// Pages whose mirror scores apart from the listed notes, with the reason.
// Their mirror is reported and must stay apart until the reason is mended.
// TODO: the measure solver still stretches a measure to content that
// overruns its meter, where the listing keeps the barlines' and the meter's
// lengths.
const std::map<std::string, std::string> kKnownMirrorShortfalls = {
    {"choir-scan-halves.300dpi.scan-dark", "half notes read as quarters leave measures short"},
    {"quarters-over-triplets.300dpi", "unmarked triplets are stretched"},
    {"low-dotted-voice.300dpi",
     "an upper voice's quarters read after a half overrun measures the listing presses back"},
    {"low-dotted-voice.300dpi.noise",
     "an upper voice's quarters read after a half overrun measures the listing presses back"},
    {"section-upbeats.300dpi", "a section's upbeat after a closing repeat is padded to the meter"},
    // TODO: the conversion plays a grace note that opens a measure on the
    // beat, after the measure before it, and its main note late.
    {"grace-stems.300dpi", "a grace opening a measure delays its main note"},
    {"grace-stems.300dpi.noise", "a grace opening a measure delays its main note"},
    {"old-print.300dpi.degraded", "measures holding misread notes are stretched"},
    {"guitar-middle-rests.300dpi.scan-dark", "measures read with too much time are stretched"},
    {"old-print-scan.300dpi.degraded", "measures holding misread notes are stretched"},
    {"naturals-after-rests.400dpi", "a measure read a sixteenth too long overruns its meter and is stretched"},
    {"naturals-after-rests.400dpi.degraded", "a measure read a sixteenth too long overruns its meter and is stretched"},
    {"worn-print.300dpi.degraded", "the few notes read are stretched to whole measures"},
    {"worn-print.400dpi.degraded", "the few notes read are stretched to whole measures"},
    {"bare-beamed-tuplets.300dpi.degraded", "fives whose number is not found on the worn page overrun measures the mirror stretches"},
    {"bare-beamed-tuplets.300dpi.scan-dark", "fives whose number is not found on the scanned page overrun measures the mirror stretches"},
    {"bare-beamed-tuplets.400dpi.degraded", "fives whose number is not found on the worn page overrun measures the mirror stretches"},
    {"dynamics-by-stems.300dpi", "a dot read beside a quarter's stem end overruns its measure"},
    {"dynamics-by-stems.300dpi.noise", "a dot read beside a quarter's stem end overruns its measure"},
    {"beams-on-lines.300dpi.degraded",
     "thirty-seconds read with a beam too few overrun measures the listing "
     "presses back"},
    // TODO: the conversion does not stretch a two-four staff whose measures
    // share the length of six-eight ones, and the staves drift apart.
    {"joining-meters.300dpi", "a staff's own shorter meter is not stretched to the shared measure"},
    // TODO: cross-staff groups whose silent places or tuplets are missed
    // on one staff leave its measures short or long, and the mirror places
    // the notes after them apart.
    {"cross-staff-groups.300dpi", "a staff's measure missing a note of a shared group is short"},
    {"cross-staff-groups.300dpi.noise", "a staff's measure missing a note of a shared group is short"},
    {"cross-staff-triplets.300dpi", "measures missing a place or a tuplet of a shared group overrun"},
    {"cross-staff-triplets.300dpi.noise", "measures missing a place or a tuplet of a shared group overrun"},
};

// Of those, the pages whose mirror joins more tied notes than the listing
// (a tie whose second note the listing places apart from the first's end),
// or plays fewer of a staff it does not stretch to its measures: the notes
// the mirror has fewer.
const std::map<std::string, size_t> kKnownMirrorTieJoins = {
    // Three since each system takes the part's meter and ties over a system
    // break are solved on both systems.
    {"joining-meters.300dpi", 3},
};

class MirrorNotes : public ::testing::TestWithParam<fs::path> {};

TEST_P(MirrorNotes, ScoreAsTheRecognisedNotes)
{
  notetest::EngravedPage page;
  ASSERT_TRUE(notetest::LoadEngravedPage(GetParam(), page));
  const std::string& stem = page.stem;
  if (!fs::exists(page.notesFile))
    GTEST_SKIP() << stem << " has no music";
  const std::vector<ListedNote> truthNotes = notetest::LoadNoteTruth(page.notesFile);
  std::vector<ListedNote> listed, played;
  std::string error;
  ASSERT_TRUE(RecognizeFilesToNotesAndMirrorNotes({page.image}, listed, played, error)) << error;
  const notetest::NoteScore recognised = notetest::ScoreNotes(listed, truthNotes);
  // A note printed above the keyboard plays in its top octave.
  std::vector<ListedNote> truthKeys = truthNotes;
  for (ListedNote& n : truthKeys)
    while (n.pitch > 127) n.pitch -= 12;
  const notetest::NoteScore mirrored = notetest::ScoreNotes(played, truthKeys);
  std::cout << std::fixed << std::setprecision(3) << "F1 " << stem << " recognised " << recognised.F1()
            << " mirror " << mirrored.F1() << " (" << played.size() << " of " << listed.size() << " notes)\n";
  if (const auto known = kKnownMirrorShortfalls.find(stem); known != kKnownMirrorShortfalls.end()) {
    std::cout << stem << " (known mirror shortfall: " << known->second << ")\n";
    EXPECT_GT(std::abs(mirrored.F1() - recognised.F1()), kSlack) << stem << ": the mirror now scores as the listing";
  } else {
    EXPECT_GE(mirrored.F1(), recognised.F1() - kSlack) << stem << ": the conversion lost or moved notes";
    EXPECT_LE(mirrored.F1(), recognised.F1() + kSlack) << stem << ": the listing placed notes apart from the mirror";
  }
  const auto joins = kKnownMirrorTieJoins.find(stem);
  const size_t joined = joins == kKnownMirrorTieJoins.end() ? 0 : joins->second;
  EXPECT_EQ(played.size() + joined, listed.size()) << stem << ": the conversion made or dropped notes";
}

// The barlines and the meter give the measures' lengths: a first measure
// shorter than its meter is an upbeat, a measure that holds whole measures
// more (a barline missing) keeps them, two short measures on either side of
// a repeat barline make one, as do a section's last measure before a double
// barline and the next section's upbeat (when that is narrower than a
// measure), a measure closing at a repeat sign that makes up the measure
// with the section's upbeat keeps its length, and a measure whose content overruns or falls
// short of its meter does not move the measures after it (content that
// overruns is pressed into the measure, in its order). A measure keeps the
// measures it seems to hold only when it is as wide as they would be, or
// when it is the only measure of its system. Unmarked triplets (three halves
// of the measure, every beat struck) are shortened as they are pressed, so
// each still ends where the next begins; other pressed notes keep their
// values.
TEST(NoteListing, MeasuresTakeTheirLengthsFromTheBarlinesAndTheMeter)
{
  constexpr uint8_t kLeftRepeat = 136;
  constexpr uint8_t kRightRepeat = 137;
  constexpr uint8_t kDouble = 131;
  struct Case {
    const char* what;
    std::vector<int> measures;  // quarters in each measure, one after another
    int repeatAfter;            // the measure after which a repeat opens, or -1
    std::vector<double> onsets;
    std::vector<double> durations;    // in quarters
    std::vector<int> rooms = {};      // pixels from barline to barline, when set
    bool eighths = false;             // eighths in place of quarters
    bool closing = true;              // a half note after the last barline
    std::vector<uint8_t> kinds = {};  // each barline's kind code, when set
  };
  const auto pressed = [](double start, int count, double length) {
    std::vector<double> onsets;
    for (int i = 0; i < count; ++i) onsets.push_back(start + i * length / count);
    return onsets;
  };
  const auto each = [](int count, double length) { return std::vector<double>(size_t(count), length); };
  const auto concat = [](std::initializer_list<std::vector<double>> parts) {
    std::vector<double> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const Case cases[] = {
      {"an upbeat", {1}, -1, {0, 1}, {1, 4}},
      {"a full measure", {4}, -1, {0, 1, 2, 3, 4}, concat({each(4, 1), {4}})},
      {"two measures without the barline between", {8}, -1, {0, 1, 2, 3, 4, 5, 6, 7, 8}, concat({each(8, 1), {4}})},
      {"a measure overrunning its meter",
       {4, 5, 4},
       -1,
       {0, 1, 2, 3, 4, 4.8, 5.6, 6.4, 7.2, 8, 9, 10, 11, 12},
       concat({each(13, 1), {4}})},
      {"a measure short of its meter",
       {4, 2, 4},
       -1,
       {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12},
       concat({each(10, 1), {4}})},
      {"a measure split by a repeat",
       {4, 2, 2, 4},
       1,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       concat({each(12, 1), {4}})},
      {"half a measure more in a measure as wide as the others",
       {4, 6, 4},
       -1,
       concat({pressed(0, 4, 4), pressed(4, 6, 4), pressed(8, 4, 4), {12}}),
       concat({each(14, 1), {4}}),
       {700, 700, 700}},
      {"two measures in a measure twice as wide as the others",
       {4, 8, 4},
       -1,
       concat({pressed(0, 4, 4), pressed(4, 8, 8), pressed(12, 4, 4), {16}}),
       concat({each(16, 1), {4}}),
       {700, 1400, 700}},
      // No measure of the system fits its meter (a voice overruns each by a
      // misread value): the measures' own widths tell a missed barline.
      {"nearly two measures in each overrunning measure, none wider than the others",
       {5, 7, 5},
       -1,
       concat({pressed(0, 5, 4), pressed(4, 7, 4), pressed(8, 5, 4), {12}}),
       concat({each(17, 1), {4}}),
       {700, 720, 700}},
      {"two measures in a measure twice as wide as the others, all overrunning",
       {5, 9, 5},
       -1,
       concat({pressed(0, 5, 4), pressed(4, 9, 8), pressed(12, 5, 4), {16}}),
       concat({each(19, 1), {4}}),
       {700, 1400, 700}},
      {"unmarked triplets",
       {8, 12, 8},
       -1,
       concat({pressed(0, 8, 4), pressed(4, 12, 4), pressed(8, 8, 4), {12}}),
       concat({each(8, 0.5), each(12, 1.0 / 3), each(8, 0.5), {4}}),
       {700, 700, 700},
       true},
      // A system of one measure: its content alone tells a missed barline
      // from a misread value.
      {"a lone measure of its system overrunning its meter", {5}, -1, pressed(0, 5, 4), each(5, 1), {}, false, false},
      {"a lone measure of its system holding two measures",
       {8},
       -1,
       {0, 1, 2, 3, 4, 5, 6, 7},
       each(8, 1),
       {},
       false,
       false},
      {"a section's short last measure and the next section's upbeat at a double barline",
       {1, 4, 3, 1, 4},
       -1,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
       concat({each(13, 1), {4}}),
       {300, 700, 500, 250, 700},
       false,
       true,
       {129, 129, kDouble, 129, 129}},
      {"a whole measure's room read short after a double barline",
       {4, 3, 1, 4},
       -1,
       {0, 1, 2, 3, 4, 5, 6, 8, 12, 13, 14, 15, 16},
       concat({each(12, 1), {4}}),
       {700, 700, 700, 700},
       false,
       true,
       {129, kDouble, 129, 129}},
      {"a short measure at a double barline before a whole measure",
       {1, 4, 3, 4},
       -1,
       {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13},
       concat({each(12, 1), {4}}),
       {},
       false,
       true,
       {129, 129, kDouble, 129}},
      {"a first ending making up the measure with the upbeat",
       {1, 4, 3, 4},
       -1,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       concat({each(12, 1), {4}}),
       {},
       false,
       true,
       {129, 129, kRightRepeat, 129}},
  };
  for (const Case& c : cases) {
    kvtest::ScoreBuilder b;
    b.Part("Piano").Page().System().Staff();
    int x = 100;
    std::vector<int> notes;  // stream offsets of the heads
    int offset = 18;         // after the system begin
    auto add = [&](const char* tag, int length, std::initializer_list<uint8_t> data) {
      b.Record(tag, length, x, data);
      x += 30;
      offset += length;
      return offset - length;
    };
    auto chord = [&](uint8_t code, int onsetTicks) {
      add("vrte", 24, {1, 0, uint8_t(onsetTicks), uint8_t(onsetTicks >> 8), 0, 0});
      add("stem", 28, {code, 0, uint8_t(0x08 | 1 << 4), 0});
      notes.push_back(add("not~", 18, {}));
    };
    add("clef", 18, {1});
    add("tmsg", 20, {0, 0, 4, 4});
    int barX = 100;
    for (size_t m = 0; m < c.measures.size(); ++m) {
      for (int q = 0; q < c.measures[m]; ++q) chord(c.eighths ? 5 : 4, (c.eighths ? 48 : 96) * q);
      x += 150;  // every measure wide enough to hold notes
      if (!c.rooms.empty())
        x = barX = barX + c.rooms[m];
      const uint8_t kind = int(m) == c.repeatAfter ? kLeftRepeat : m < c.kinds.size() ? c.kinds[m] : uint8_t(129);
      add("barl", 32, {0, 0, 0, 0, 0, 0, kind});
    }
    if (c.closing)
      chord(2, 0);
    ScopedCurrentScore current(b.Header());
    GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false);
    uint8_t* stream = StaffHeadView(CursorBlock(b.Score(), 0, kLevelStaff)).Stream();
    for (int n : notes) stream[n + 9] = 130;  // G4
    std::vector<double> onsets, durations;
    for (const ListedNote& n : ListScoreNotes(b.Score())) {
      onsets.push_back(n.onset);
      durations.push_back(n.duration);
    }
    EXPECT_THAT(onsets, ::testing::Pointwise(::testing::DoubleNear(1e-9), c.onsets)) << c.what;
    EXPECT_THAT(durations, ::testing::Pointwise(::testing::DoubleNear(1e-9), c.durations)) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MirrorNotes, ::testing::ValuesIn(pagetest::TruthFiles()), pagetest::TruthTestName);

}  // namespace
