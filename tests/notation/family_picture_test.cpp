// One picture per symbol family, painted offscreen through the page painter
// in Bravura and compared with the committed pictures: clefs, keys and
// meters; barline kinds with repeats and endings; tempo words, dynamics and
// repeat marks; articulations, ornaments, trills and hairpins.
#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "chord_stream.h"
#include "notation/articulations.h"
#include "notation/chord_drawing.h"
#include "notation/glyph_painter.h"
#include "notation/note_group_layout.h"
#include "picture_compare.h"
#include "platform/qt/qt_painter.h"
#include "score/chord_record.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "platform/qt/program_fonts.h"
#include "render_page.h"
#include "score/staff_head_view.h"
#include "support/score_builder.h"

namespace {

using kvtest::ScoreBuilder;

std::vector<uint8_t> Key(int x, int prevKind, int naturals, int kind, int count, int clef)
{
  return {uint8_t(x),    uint8_t(x >> 8), uint8_t(prevKind), uint8_t(naturals),
          uint8_t(kind), uint8_t(count),  uint8_t(clef)};
}

std::vector<uint8_t> Time(int x, int numerator, int denominator)
{
  return {uint8_t(x), uint8_t(x >> 8), uint8_t(numerator), uint8_t(denominator)};
}

std::vector<uint8_t> Barline(int x, int kind, uint8_t ending = 0, uint8_t count = 0)
{
  return {0, 0, uint8_t(x), uint8_t(x >> 8), 0xFF, 0xFF, uint8_t(kind), 0, ending, count};
}

// One system of `staves` staves of height 80, `apart` apart, from y 200.
ScoreBuilder System(int staves, int apart = 200)
{
  ScoreBuilder b;
  b.Part().Page().System(Rect16{100, 100, 2400, int16_t(300 + apart * staves)});
  return b;
}

void AddStaff(ScoreBuilder& b, int i, int apart = 200)
{
  b.Staff(Rect16{150, int16_t(200 + apart * i), 2400, int16_t(280 + apart * i)});
}

// The top of the page, where the systems lie.
QImage Render(ScoreBuilder& b, int height)
{
  const QImage page = kv::RenderScorePage(b.Score(), {0, 0}, CRatio(1, 2));
  return page.copy(0, 0, page.width(), height);
}

class FamilyPicture : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kv::LoadProgramFonts()) << "the music font is missing"; }
};

TEST_F(FamilyPicture, ClefsKeysAndMeters)
{
  ScoreBuilder b = System(3);
  AddStaff(b, 0);
  b.Record("clef", 18, 20, {1})
      .Record("kysg", 24, 90, Key(90, 0, 0, 16, 2, 1))
      .Record("tmsg", 20, 150, Time(150, 0, 4));
  b.Record("kysg", 24, 500, Key(500, 16, 2, 1, 3, 1)).Record("tmsg", 20, 640, Time(640, 0, 2));
  b.Record("clef", 18, 900, {0x82}).Record("kysg", 24, 960, Key(960, 1, 1, 1, 2, 2));
  b.Record("clef", 18, 1250, {7}).Record("tmsg", 20, 1340, Time(1340, 12, 8));
  b.Record("kysg", 24, 1600, Key(1600, 16, 5, 16, 3, 7)).Record("clef", 18, 1900, {0x81});
  AddStaff(b, 1);
  b.Record("clef", 18, 20, {4})
      .Record("kysg", 24, 90, Key(90, 0, 0, 1, 4, 4))
      .Record("tmsg", 20, 190, Time(190, 6, 8));
  b.Record("clef", 18, 700, {0x85})
      .Record("clef", 18, 1100, {5})
      .Record("kysg", 24, 1170, Key(1170, 0, 0, 16, 7, 5));
  b.Record("clef", 18, 1700, {3});
  AddStaff(b, 2);
  b.Record("clef", 18, 20, {8})
      .Record("kysg", 24, 100, Key(100, 0, 0, 16, 4, 8))
      .Record("tmsg", 20, 200, Time(200, 3, 4));
  b.Record("clef", 18, 800, {9}).Record("clef", 18, 1200, {10}).Record("tmsg", 20, 1300, Time(1300, 5, 4));
  kvtest::ExpectMatchesPicture(Render(b, 440), "family_signatures");
}

// C clefs on the bottom and top lines, the G clef on the bottom line, F
// clefs on the middle and top lines, each with a key whose accidentals sit
// where that clef puts them, and their small forms inside the staff.
TEST_F(FamilyPicture, ClefsOnEveryLineWithTheirKeys)
{
  ScoreBuilder b = System(2);
  AddStaff(b, 0);
  b.Record("clef", 18, 20, {11}).Record("kysg", 24, 90, Key(90, 0, 0, 16, 2, 11));
  b.Record("clef", 18, 500, {12}).Record("kysg", 24, 570, Key(570, 0, 0, 1, 2, 12));
  b.Record("clef", 18, 1000, {13}).Record("kysg", 24, 1070, Key(1070, 0, 0, 16, 2, 13));
  b.Record("clef", 18, 1500, {0x8B}).Record("clef", 18, 1700, {0x8C}).Record("clef", 18, 1900, {0x8D});
  AddStaff(b, 1);
  b.Record("clef", 18, 20, {14}).Record("kysg", 24, 90, Key(90, 0, 0, 1, 2, 14));
  b.Record("clef", 18, 500, {15}).Record("kysg", 24, 570, Key(570, 0, 0, 1, 1, 15));
  b.Record("clef", 18, 1500, {0x8E}).Record("clef", 18, 1700, {0x8F});
  kvtest::ExpectMatchesPicture(Render(b, 300), "family_clef_lines");
}

TEST_F(FamilyPicture, BarlinesRepeatsAndEndings)
{
  // Two systems of two staves: every kind in columns, then repeats and endings.
  ScoreBuilder b;
  b.Part().Page();
  for (int system = 0; system < 2; ++system) {
    const int top = 200 + 500 * system;
    b.System(Rect16{100, int16_t(top - 100), 2400, int16_t(top + 300)});
    for (int staff = 0; staff < 2; ++staff) {
      b.Staff(Rect16{150, int16_t(top + 200 * staff), 2400, int16_t(top + 80 + 200 * staff)});
      if (system == 0) {
        int x = 80;
        for (int kind = 129; kind <= 146; ++kind, x += 115) b.Record("barl", 32, x, Barline(x, kind));
      } else {
        const bool first = staff == 0;
        b.Record("barl", 32, 300, Barline(300, 136));
        b.Record("barl", 32, 900, Barline(900, 129, first ? 0x01 : 0, 2));
        b.Record("barl", 32, 1400, Barline(1400, 137, first ? 0x23 : 0, 1));
        b.Record("barl", 32, 2000, Barline(2000, 132, first ? 0x30 : 0));
      }
    }
  }
  kvtest::ExpectMatchesPicture(Render(b, 620), "family_barlines");
}

// A word record on the last staff, its top at y (relative to the staff).
void Word(ScoreBuilder& b, const char* tag, int x, int y, uint8_t value)
{
  b.Record(tag, 18, x, {value});
  uint8_t* block = kv::BlockTable::Global().Data(b.LastStaff());
  const ConstStaffHeadView head(block);
  uint8_t* record = block + ConstStaffHeadView::kHeadSize + head.Last() - 18;
  Rect16{int16_t(x), int16_t(y), int16_t(x + 20), int16_t(y + 20)}.Store(record + 8);
}

TEST_F(FamilyPicture, TempoWordsDynamicsAndRepeatMarks)
{
  ScoreBuilder b = System(3, 320);
  AddStaff(b, 0, 320);  // tempo words above
  for (int v = 1; v <= 8; ++v) Word(b, "temp", 20 + 270 * (v - 1), -60, uint8_t(v));
  AddStaff(b, 1, 320);  // dynamics below
  const uint8_t dynamics[] = {13, 3, 4, 5, 6, 7, 8, 9, 10, 14, 11, 12, 1, 2};
  int x = 20;
  for (uint8_t d : dynamics) {
    Word(b, "dyns", x, 100, d);
    x += d <= 2 ? 260 : 140;
  }
  AddStaff(b, 2, 320);  // repeat and jump marks above
  for (int r = 1; r <= 10; ++r) Word(b, "repe", 20 + 220 * (r - 1), r % 2 ? -60 : -110, uint8_t(r));
  kvtest::ExpectMatchesPicture(Render(b, 620), "family_words");
}

// Articulations drawn through the chord drawing's hook, as the page painter does.
class ArticulationHooks : public ChordDrawHooks {
 public:
  explicit ArticulationHooks(std::span<const uint8_t> stream) : m_stream(stream) {}
  const CStaffDrawContext* NeighbourContext(int) override { return nullptr; }
  void DrawArticulations(kv::Painter& dc, int stem, int xs, const CStaffDrawContext& ctx, int dx, int dy) override
  {
    DrawStemArticulations(dc, m_stream, stem, xs, ctx, dx, dy);
  }

 private:
  std::span<const uint8_t> m_stream;
};

TEST_F(FamilyPicture, ArticulationsOrnamentsTrillsAndHairpins)
{
  Notation().Reset();
  StaffFrameFacts facts;
  facts.frame = {20, 100, 1180, 180};  // spacing 20
  CStaffDrawContext ctx;
  ctx.InitFromFacts(facts, nullptr);
  constexpr uint8_t kUp = 0x08, kDown = 0x04, kFlagged = 0x01;
  kvtest::ChordStream s;
  std::vector<int> chords;
  // A quarter with the stem bytes 21 to 26 given.
  auto add = [&](int x, int step, uint8_t flags, std::vector<std::pair<int, uint8_t>> marks, int value = 4) {
    chords.push_back(s.Chord());
    const int stem = s.Stem(value, flags, 1, x);
    s.Note(step);
    chord::SetStemDirectionFlags(s.bytes, size_t(stem));
    for (auto [byte, bits] : marks) s.At(stem)[byte] = bits;
  };
  add(40, 130, kDown | kFlagged, {{21, 0x80 | 0x08}});          // staccato and accent above
  add(120, 130, kUp | kFlagged, {{21, 0x30 | 0x03}});           // tenuto and soft accent below
  add(200, 126, kUp | kFlagged, {{25, 0x02}});                  // fermata above a low note
  add(280, 138, kDown | kFlagged, {{25, 0x03}});                // fermata below a high note
  add(360, 132, kDown | kFlagged, {{22, 0x80 | 0x04}, {24, 0x80}});  // mordent with a flat, turn
  add(440, 132, kUp | kFlagged, {{23, 0xC0 | 0x02}});           // inverted mordent with a sharp below
  add(520, 128, kUp | kFlagged, {{26, 3}}, 3);                  // three tremolo strokes on a half
  add(600, 134, kDown | kFlagged, {{26, 2}}, 3);
  const int trill = s.Record("tril", 20);
  s.At(trill)[18] = 1;
  s.SetRect(trill, Rect16{680, -40, 900, 0});
  const int point = s.Record("tril", 20);
  s.At(point)[18] = 2;
  s.SetRect(point, Rect16{1000, -40, 1000, -40});
  const int crescendo = s.Record("dyna", 20);
  s.At(crescendo)[18] = 1;
  s.SetRect(crescendo, Rect16{680, 110, 880, 140});
  const int decrescendo = s.Record("dyna", 20);
  s.At(decrescendo)[18] = 2;
  s.SetRect(decrescendo, Rect16{920, 110, 1120, 140});
  s.Record("send", 18);
  kvtest::RecordingLayoutHooks layoutHooks;
  for (int chord : chords)
    ASSERT_EQ(LayoutNoteGroupRecords(s.bytes, chord, ctx, layoutHooks, {1, 4}), chord);
  ASSERT_EQ(RelayoutTrillRecord(s.bytes, trill, -1, ctx), trill);
  ASSERT_EQ(RelayoutTrillRecord(s.bytes, point, -1, ctx), point);

  QImage image(1200, 300, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    kv::QtPainter dc(&image);
    for (int line = 0; line < 5; ++line)
      ctx.FillRect(dc, RECT{0, line * ctx.m_nViewSpacing, ctx.m_nViewWidth, line * ctx.m_nViewSpacing + 1},
                   0x000000);
    SelectMusicFont(dc, ctx.m_nViewSpacing);
    ArticulationHooks hooks(s.bytes);
    StemDrawStyle style;
    for (int chord : chords) DrawChordRecords(dc, s.bytes, chord, ctx, style, hooks);
    for (int at : {trill, point}) DrawTrillRecord(dc, s.At(at), ctx, 0x000000, false);
    for (int at : {crescendo, decrescendo}) DrawHairpinRecord(dc, s.At(at), ctx, 0x000000, false);
  }
  kvtest::ExpectMatchesPicture(image, "family_marks");
}

}  // namespace
