// Chords laid out from the glyph tables and drawn in Bravura through the Qt
// painter (chords.png in the build folder): heads on their lines and spaces,
// stems, flags, dots, accidentals, ledger lines and rests.
#include <gtest/gtest.h>

#include <QImage>

#include "chord_stream.h"
#include "notation/record_helpers.h"
#include "notation/chord_drawing.h"
#include "notation/glyph_painter.h"
#include "notation/note_group_layout.h"
#include "platform/qt/program_fonts.h"
#include "platform/qt/qt_painter.h"
#include "score/chord_record.h"

namespace {

using kvtest::ChordStream;

constexpr uint8_t kUp = 0x08, kDown = 0x04, kFlagged = 0x01;

struct Head {
  int step;
  uint8_t accidental = 0;
};

TEST(ChordPicture, LaidOutChordsSitOnTheirStepsInTheMusicFont)
{
  ASSERT_TRUE(kv::LoadProgramFonts()) << "the music font is missing from the build's fonts folder";
  Notation().Reset();
  StaffFrameFacts facts;
  facts.frame = {20, 60, 1380, 140};  // spacing 20
  CStaffDrawContext ctx;
  ctx.InitFromFacts(facts, nullptr);

  ChordStream s;
  std::vector<int> chords;
  auto add = [&](const char* tag, int value, uint8_t flags, int x, std::vector<Head> heads, int dots = 0,
                 int top = 0) {
    chords.push_back(s.Chord(tag));
    const int stem = s.Stem(value, flags, int(heads.size()), x, top, dots);
    for (const Head& h : heads)
      s.Note(h.step, 0, h.accidental);
    if (!heads.empty())
      chord::SetStemDirectionFlags(s.bytes, size_t(stem));
  };
  add("vrte", 4, kUp | kFlagged, 40, {{130}});
  add("vrte", 4, kDown | kFlagged, 100, {{134}});
  add("vrte", 5, kUp | kFlagged, 160, {{129}}, 1);
  add("vrte", 6, kDown | kFlagged, 230, {{137}});
  add("vrte", 3, kUp | kFlagged, 290, {{131}});
  add("vrte", 2, 0, 350, {{132}});
  add("vrte", 7, kUp | kFlagged, 420, {{124}, {126}});  // ledger lines below
  add("vrte", 4, kDown | kFlagged, 490, {{140}, {141}});  // a second above the staff
  add("vrte", 4, kUp | kFlagged, 580, {{128, 0x80}, {132, 0x20}, {135, 0x08}});
  add("grcn", 5, kUp | kFlagged, 650, {{133}});
  add("vrte", 9, kDown | kFlagged, 700, {{131}});
  add("vrte", 2, 0, 770, {}, 0, 30);   // whole rest
  add("vrte", 3, 0, 840, {}, 0, 30);   // half rest
  add("vrte", 4, 0, 900, {}, 1, 20);   // dotted quarter rest
  add("vrte", 5, 0, 960, {}, 0, 25);   // eighth rest
  add("vrte", 6, 0, 1010, {}, 0, 25);  // sixteenth rest
  add("vrte", 0x84, 0, 1070, {}, 0, 0);  // four measures
  s.Record("send", 18);

  kvtest::RecordingLayoutHooks layoutHooks;
  for (int chord : chords)
    ASSERT_EQ(LayoutNoteGroupRecords(s.bytes, chord, ctx, layoutHooks, {1, 4}), chord);

  QImage image(1400, 220, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    kv::QtPainter dc(&image);
    for (int line = 0; line < 5; ++line)
      ctx.FillRect(dc, RECT{0, line * ctx.m_nViewSpacing, ctx.m_nViewWidth, line * ctx.m_nViewSpacing + 1},
                   0x000000);
    SelectMusicFont(dc, ctx.m_nViewSpacing);
    kvtest::RecordingDrawHooks drawHooks;
    StemDrawStyle style;
    for (int chord : chords)
      DrawChordRecords(dc, s.bytes, chord, ctx, style, drawHooks);
  }
  image.save(QString(KV_BUILD_DIR) + "/chords.png");

  // The black heads are inked at the centre of their step.
  auto inked = [&](int x, int y) { return qGray(image.pixel(x, y)) < 100; };
  struct Centre {
    int stem;  // index of the chord
    int step;
  } centres[] = {{0, 130}, {1, 134}, {3, 137}, {8, 132}};
  for (const Centre& c : centres) {
    const int chord = chords[size_t(c.stem)];
    const int stem = int(chord::StemOffsets(s.bytes, size_t(chord))[0]);
    const uint8_t* note = s.bytes.data() + chord::NoteOffsets(s.bytes, size_t(stem)).front();
    for (size_t n : chord::NoteOffsets(s.bytes, size_t(stem)))
      if (s.bytes[n + 9] == c.step)
        note = s.bytes.data() + n;
    const kv::Point centre = GetNoteHeadCentre(note, s.bytes.data() + stem, ctx);
    const int x = ctx.m_nViewX + centre.x;
    EXPECT_TRUE(inked(x, ctx.m_nViewY + centre.y)) << "head of step " << c.step;
  }
}

}  // namespace
