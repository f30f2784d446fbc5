/*
 * Checks the services through which score objects get their notation layout and music font
 * characters their code points. The fixture builds a score with two staves and points a cursor row
 * at each. Objects created on the first staff are packed and pasted onto the second, after which
 * their boxes are read from the staff's stream. Other tests feed in offsets and characters that
 * match nothing.
 */
#include "notation/notation_object_services.h"

#include <gtest/gtest.h>

#include <memory>

#include "score/cursors.h"
#include "score/object_kinds.h"
#include "score/score_session_core.h"
#include "support/score_builder.h"

namespace {

class NotationServicesTest : public ::testing::Test {
 protected:
  NotationServicesTest()
  {
    builder.Part().Page().System().Staff(Rect16{150, 100, 2400, 140}).Staff(Rect16{150, 300, 2400, 340});
    session = std::make_unique<ScoreSessionCore>(builder.Header(), builder.Score());
    current = std::make_unique<ScopedCurrentScore>(builder.Header());
    // Each level is sought inside the one above, so the order from part to staff matters; row 0
    // ends on the first staff and row 1 on the second.
    for (int row : {0, 1}) {
      SeekPart(builder.Score(), row, 0);
      SeekPage(builder.Score(), row, 0);
      SeekSystem(builder.Score(), row, 0);
      SeekStaff(builder.Score(), row, row);
    }
  }
  // Fetches the staff block anew on each call, so no pointer is held across a paste.
  Rect16 RectAt(int row, int offset)
  {
    return Rect16::Load(StaffHeadView(CursorBlock(builder.Score(), row, kLevelStaff)).Stream() + offset + 8);
  }

  // Declared first and so destroyed last, after the session and the current score that were made
  // from its header.
  kvtest::ScoreBuilder builder;
  std::unique_ptr<ScoreSessionCore> session;
  std::unique_ptr<ScopedCurrentScore> current;
  NotationObjectServices services;
};

TEST_F(NotationServicesTest, PastedStaffAndTempoMarksAreLaidOutOnTheirNewStaff)
{
  CSymbolBreath breath(session.get(), 0, -1);
  ASSERT_GE(breath.Create(RECT{150 + 100, 100, 150 + 140, 140}, 0), 0);
  CTemkObj tempo(session.get(), 0, -1);
  ASSERT_GE(tempo.Create(RECT{150 + 200, 100, 150 + 240, 120}, 4, 90), 0);
  ScopedObjectServices scope(services);
  std::vector<int> offsets;
  for (CScoreObj* source : std::initializer_list<CScoreObj*>{&breath, &tempo}) {
    // The first call, with an empty buffer, gives the size; the second fills the buffer.
    std::vector<uint8_t> packed(size_t(source->Pack({})));
    source->Pack(packed);
    std::unique_ptr<CScoreObj> target = source->CreateInstance();
    target->SetPosition(session.get(), 1, -1);
    int offset = -1;
    target->PasteRecord(packed, offset);
    offsets.push_back(target->Offset());
  }
  // Staff height 40: spacing 10; the breath mark is 16 x 28 % of 40.
  const Rect16 mark = RectAt(1, offsets[0]);
  // 16 % of 40 is 6.4 and 28 % is 11.2, both cut to whole units.
  EXPECT_EQ(mark.right - mark.left, 6);
  EXPECT_EQ(mark.bottom - mark.top, 11);
  const Rect16 tempoRect = RectAt(1, offsets[1]);
  // From four spaces above the top line to one above it, and eight spaces wide.
  EXPECT_EQ(tempoRect.top, -40);
  EXPECT_EQ(tempoRect.bottom, -10);
  EXPECT_EQ(tempoRect.right - tempoRect.left, 80);
}

TEST_F(NotationServicesTest, OffsetsThatNameNoSuchRecordChangeNothing)
{
  // Only the first 1024 bytes of the block are compared.
  std::vector<uint8_t> before(CursorBlock(builder.Score(), 0, kLevelStaff),
                              CursorBlock(builder.Score(), 0, kLevelStaff) + 1024);
  for (int offset : {-1, 0, 5, 18, 1000, 40000}) {
    services.RelayoutStaffMark(*session, 0, kv::FourCC("brth"), offset);
    services.RelayoutTempoMarking(*session, 0, offset, 10);
  }
  services.RelayoutStaffMark(*session, 3, kv::FourCC("brth"), 0);  // row at score level
  EXPECT_TRUE(std::equal(before.begin(), before.end(), CursorBlock(builder.Score(), 0, kLevelStaff)));
}

TEST(NotationServices, MusicFontCharactersMapToTheirSmuflGlyphs)
{
  NotationObjectServices services;
  EXPECT_EQ(services.MusicGlyphCodePoint(0x44), U'\uE0A2');  // whole head
  EXPECT_EQ(services.MusicGlyphCodePoint(0x42), U'\uE1E7');  // dot
  EXPECT_EQ(services.MusicGlyphCodePoint(0x4A), U'\uE248');  // 1/128 flag
  EXPECT_EQ(services.MusicGlyphCodePoint(0x3E), U'\uE0A4');  // tempo-mark black head
  // Zero is the answer for characters without a glyph, negative ones included.
  EXPECT_EQ(services.MusicGlyphCodePoint(-3), char32_t(0));
  EXPECT_EQ(services.MusicGlyphCodePoint(0x1FF), char32_t(0));
}

}  // namespace
