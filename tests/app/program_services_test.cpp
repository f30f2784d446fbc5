// The services the program installs at start-up reach the engine: notes
// are laid out, also those drawn on the staff above, and the store's
// records go back into x order through them; they are gone with the scope.
#include "app/program_services.h"

#include <gtest/gtest.h>

#include "notation/record_helpers.h"
#include "notation/row_layout.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/object_services.h"
#include "score/score_session_core.h"
#include "score/staff_stream.h"
#include "score/text_style_table.h"
#include "support/score_builder.h"
#include "tests/editor/undo_fixture.h"

namespace {

// The stream offsets of a tag on the row's staff.
std::vector<int> OffsetsOf(ScoreSessionCore& context, int row, const char* tag)
{
  std::vector<int> out;
  std::optional<RowStaff> staff = OpenRowStaff(context, row);
  for (size_t at = 0; staff && at < staff->stream.size();) {
    const int length = chord::RecordLengthAt(staff->stream, at);
    if (length <= 0)
      break;
    if (kv::LoadU32LE(staff->stream.data(), at) == kv::LoadU32LE(tag, 0))
      out.push_back(int(at));
    at += size_t(length);
  }
  return out;
}

TEST(ProgramServices, LayoutAndRecordOrderAreReachedThroughTheStartUpInstallation)
{
  kvtest::PrivateRuntimeDir runtime;
  // Two staves 200 units apart; on the lower one a whole note drawn on the
  // staff above, and a text at x 900 before it in the stream.
  kvtest::ScoreBuilder b;
  b.Part().Page().System(Rect16{0, 0, 2000, 500}).Staff(Rect16{150, 100, 2400, 180});
  b.Staff(Rect16{150, 300, 2400, 380})
      .Record("text", 20, 900)
      .Record("vrte", 20, 400)
      .Record("stem", 28, 400, {2, 0, 0x10})
      .Record("not~", 18, 400);
  ScopedCurrentScore current(b.Header());
  ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 1, 0, false));
  ScoreSessionCore context(b.Header(), b.Score());
  {
    std::optional<RowStaff> staff = OpenRowStaff(context, 0);
    ASSERT_TRUE(staff);
    uint8_t* note = staff->stream.data() + OffsetsOf(context, 0, "not~").at(0);
    std::fill(note + 8, note + 18, uint8_t(0));
    note[chord::kNoteStep] = 132;
    note[chord::kNotePlacement] = chord::kOnStaffAbove;
    uint8_t* stem = staff->stream.data() + OffsetsOf(context, 0, "stem").at(0);
    kv::StoreI16LE(stem, 10, 0);
    kv::StoreI16LE(stem, 14, 0);
  }
  const int text = OffsetsOf(context, 0, "text").at(0);

  // Without the program's services the store's calls do nothing.
  EXPECT_EQ(ObjectServices().MoveRecordToXOrder(context, 0, text), 0);
  {
    ProgramServices services;
    const int chord = OffsetsOf(context, 0, "vrte").at(0);
    ASSERT_EQ(ObjectServices().LayoutNoteGroup(context, 0, chord, 1), chord);
    std::optional<RowStaff> staff = OpenRowStaff(context, 0);
    ASSERT_TRUE(staff);
    const RECT head = RecordRect(staff->stream.data() + OffsetsOf(context, 0, "stem").at(0));
    // The head sits on the middle line of the staff 200 units above.
    EXPECT_LT(head.bottom, 0);
    EXPECT_GT(head.top, -200);
    EXPECT_LT(head.top, -200 + 80);
    EXPECT_EQ(RecordRect(staff->stream.data() + chord).top, head.top);

    const int end = ObjectServices().MoveRecordToXOrder(context, 0, text);
    EXPECT_GT(end, 0);
    EXPECT_LT(OffsetsOf(context, 0, "vrte").at(0), OffsetsOf(context, 0, "text").at(0));
    EXPECT_EQ(OffsetsOf(context, 0, "text").at(0), end - 20);
  }
  EXPECT_EQ(ObjectServices().LayoutNoteGroup(context, 0, 0, 1), -1);
}

// Laying out one chord of a beam group lays its line out and the other
// chords again on it: every chord's box covers its stem as the beam left it.
TEST(ProgramServices, BeamedChordsKeepBoxesThatCoverTheirStemsAfterTheBeamMoves)
{
  kvtest::PrivateRuntimeDir runtime;
  kvtest::ScoreBuilder b;
  b.Part().Page().System().Staff(Rect16{150, 100, 2400, 180});
  const int steps[] = {126, 142, 130};
  for (int i = 0; i < 3; ++i) {
    const int x = 400 + 200 * i;
    const uint8_t levels = uint8_t((i > 0 ? 0x10 : 0) | (i < 2 ? 0x01 : 0));
    b.Record("vrte", 20, x).Record("stem", 28, x, {5, 0, 0x1A, 0, levels});
    if (i == 0)
      b.Record("beam", 24, x, {7, 0, 3, 2});
    else
      b.Record("bea~", 12, x);
    b.Record("not~", 18, x);
  }
  ScopedCurrentScore current(b.Header());
  ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
  ScoreSessionCore context(b.Header(), b.Score());
  const std::vector<int> chords = OffsetsOf(context, 0, "vrte");
  const std::vector<int> stems = OffsetsOf(context, 0, "stem");
  {
    std::optional<RowStaff> staff = OpenRowStaff(context, 0);
    ASSERT_TRUE(staff);
    const std::vector<int> notes = OffsetsOf(context, 0, "not~");
    const std::vector<int> conts = OffsetsOf(context, 0, "bea~");
    for (int i = 0; i < 3; ++i) {
      uint8_t* note = staff->stream.data() + notes.at(size_t(i));
      std::fill(note + 8, note + 18, uint8_t(0));
      note[chord::kNoteStep] = uint8_t(steps[i]);
    }
    for (int i = 0; i < 2; ++i) {
      uint8_t* cont = staff->stream.data() + conts.at(size_t(i));
      std::fill(cont + 8, cont + 12, uint8_t(0));
      kv::StoreU16LE(cont, 8, 7);
      cont[10] = 3;
      cont[11] = uint8_t(i + 1);
    }
  }
  ProgramServices services;
  for (int first : {0, 2}) {
    SCOPED_TRACE(first);
    ASSERT_EQ(ObjectServices().LayoutNoteGroup(context, 0, chords[size_t(first)], 1), chords[size_t(first)]);
    std::optional<RowStaff> staff = OpenRowStaff(context, 0);
    ASSERT_TRUE(staff);
    for (int i = 0; i < 3; ++i) {
      const RECT chordBox = RecordRect(staff->stream.data() + chords[size_t(i)]);
      const RECT stemBox = RecordRect(staff->stream.data() + stems[size_t(i)]);
      EXPECT_LE(chordBox.top, stemBox.top) << i;
      EXPECT_GE(chordBox.bottom, stemBox.bottom) << i;
      EXPECT_LT(stemBox.top, 0) << i;  // up stems reach above the staff to the beam
    }
  }
}

// A new score's "Lyric" style takes voice 1's colour of the view settings.
TEST(ProgramServices, TheLyricStyleTakesTheFirstVoiceColour)
{
  kvtest::PrivateRuntimeDir runtime;
  ProgramServices services;
  uint8_t* view = app::Settings().VAVViewSettings.data();
  const uint32_t kept = kv::LoadU32LE(view, 4 + 4 * 16);
  kv::StoreU32LE(view, 4 + 4 * 16, 0x00336699);
  CTextStyleTable styles;
  kv::StoreU32LE(view, 4 + 4 * 16, kept);
  ASSERT_NE(styles.At(1), nullptr);
  EXPECT_EQ(styles.At(1)->Colour(), 0x00336699u);
  EXPECT_EQ(styles.At(0)->Colour(), 0u);
}

}  // namespace
