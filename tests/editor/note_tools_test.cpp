// The note, rest, cluster and accidental tools through the symbol dispatch:
// the chord parts each palette state makes, where rests and accidentals are
// laid out, the undo step around each click, and the refused clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/curve_tools.h"
#include "editor/score_editor.h"
#include "editor/selected_note_commands.h"
#include "editor/symbol_dispatch.h"
#include "editor_fakes.h"
#include "notation/glyph_painter.h"
#include "notation/page_painting.h"
#include "notation/point_edit_layout.h"
#include "notation/ratio.h"
#include "notation/staff_draw_context.h"
#include "platform/core/bytes.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "support/recording_painter.h"
#include "support/recording_score_hooks.h"
#include "support/score_builder.h"

namespace {

constexpr uint32_t kInsert = 0x10, kChange = 0x20, kDelete = 0x40;
constexpr uint8_t kOn = 0x60, kEnabled = 0x40;

class PaletteServices : public kvtest::FakeEditorServices {
 public:
  uint8_t ToolFlags(int toolId) override
  {
    auto it = flags.find(toolId);
    return it == flags.end() ? 0 : it->second;
  }
  int ToolParameter(int) override { return measures; }
  std::map<int, uint8_t> flags;
  int measures = 3;
};

// One system of two staves of height 64 (spacing 16, line unit 3): staff
// tops 200 and 400, left edge 150, a barline at 1900; the first staff holds
// a quarter chord at 300.
class NoteToolsTest : public ::testing::Test {
 protected:
  static constexpr int kLeft = 150, kTop = 200, kH = 64, kS = 16;

  void SetUp() override { Build(); }

  // A fresh score (the earlier editor and builder go first).
  void Build()
  {
    current.reset();
    editor.reset();
    builder = std::make_unique<kvtest::ScoreBuilder>();
    kvtest::ScoreBuilder& b = *builder;
    b.Part("Piano", 1).Page();
    b.System(Rect16{100, 100, 2400, 600});
    b.Staff(Rect16{kLeft, kTop, 2400, kTop + kH});
    b.Record("barl", 32, 1900, {0, 0, 0x84, 0x03, 0xFF, 0xFF, 129});
    b.Staff(Rect16{kLeft, 400, 2400, 400 + kH});
    b.Record("barl", 32, 1900, {0, 0, 0x84, 0x03, 0xFF, 0xFF, 129});
    score = b.Score();
    editor = std::make_unique<CScoreEditor>(b.Header(), score);
    current.emplace(b.Header());
    Goto(0);
    services.modeWord = kInsert;
  }

  void Goto(int staff) { ASSERT_TRUE(GoToPosition(score, 0, 0, 0, 0, staff, 0, false)); }

  int Click(int tool, int x, int y)
  {
    const RECT at{x, y, x, y};
    return InsertSymbol(*editor, families, tool, at);
  }

  // The staff's records as copies, in stream order.
  std::vector<std::vector<uint8_t>> Records(int staff, const char* tag)
  {
    std::vector<std::vector<uint8_t>> out;
    RowPositionGuard keep(score, 3);
    if (!GoToPosition(score, 3, 0, 0, 0, staff, 0, false))
      return out;
    const StaffRecords r = StaffRecords::OfRow(score, 3);
    for (int off = 0; off >= 0; off = r.Next(off))
      if (std::memcmp(r.At(off), tag, 4) == 0)
        out.emplace_back(r.At(off), r.At(off) + r.At(off)[4]);
    return out;
  }
  static Rect16 RectOf(const std::vector<uint8_t>& r) { return Rect16::Load(r.data() + 8); }

  CStaffDrawContext Context()
  {
    CStaffDrawContext ctx;
    ctx.Init(*editor, 0, nullptr);
    return ctx;
  }
  int GlyphHeight(int glyph) { return CGlyphPainter(Context()).GlyphHeight(glyph); }
  int GlyphWidth(int glyph) { return CGlyphPainter(Context()).GlyphWidth(glyph); }

  PaletteServices services;
  kvtest::RecordingScoreMidiFacade mirror;
  std::unique_ptr<kvtest::ScoreBuilder> builder;
  ScoreBuffer* score = nullptr;
  std::unique_ptr<CScoreEditor> editor;
  std::optional<ScopedCurrentScore> current;
  NotationPointEditCallbacks pointEditLayout;
  ScopedPointEditCallbacks pointEditLayoutScope{pointEditLayout};
  const SymbolFamilies families = BuiltSymbolFamilies();
};

TEST_F(NoteToolsTest, NoteToolsMakeStemsByPaletteState)
{
  struct Case {
    int tool;
    int beamTool;  // toggled on with Left Beam enabled; 0 none
    int y;
    uint8_t value, flags, beams;
  };
  const int middle = kTop + kH / 2, low = kTop + kH - 8;
  const Case cases[] = {
      {16404, 0, middle, 5, 0x05, 0x01},      // eighth on the middle line: down, flagged
      {16404, 0, low, 5, 0x09, 0x01},         // below it: up
      {16404, 16410, middle, 5, 0x06, 0x01},  // Right Beam: beamed
      {16405, 16411, low, 6, 0x0A, 0},        // Middle Beam, sixteenth: beamed
      {16406, 16412, low, 7, 0x0A, 0x30},     // Left Beam, thirty-second
      {16403, 0, middle, 4, 0x05, 0x00},      // quarter
      {16401, 0, middle, 2, 0x00, 0x00},      // whole note: no stem line
  };
  const int x = kLeft + 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    Build();
    services.flags.clear();
    if (c.beamTool) {
      services.flags[16412] = kEnabled;
      services.flags[c.beamTool] = kOn;
    }
    Goto(0);
    ASSERT_EQ(Click(c.tool, x, c.y), 3);
    const auto stems = Records(0, "stem");
    const auto& stem = stems.back();
    EXPECT_EQ(stem[16], c.value);
    EXPECT_EQ(stem[18] & 0x0F, c.flags);
    EXPECT_EQ(stem[18] >> 4, 1);  // one head
    if ((c.flags & 0x02) && c.beams != 0) {  // the store keeps levels of beamed stems only
      EXPECT_EQ(stem[20], c.beams);
    }
  }
  // The dot modifier and the grace modifier.
  services.flags = {{16432, kOn}};
  Goto(0);
  ASSERT_EQ(Click(16403, x + 300, middle), 3);
  EXPECT_EQ(Records(0, "stem").back()[17] & 0x0F, 1);
  services.flags = {{16413, kOn}};
  Goto(0);
  ASSERT_EQ(Click(16404, x + 260, middle), 3);
  EXPECT_EQ(Records(0, "grcn").size(), 1u);
}

TEST_F(NoteToolsTest, StemLengthsFromTheStaffHeight)
{
  const int head = GlyphHeight(13);
  ASSERT_EQ(Click(16403, kLeft + 300, kTop + kH / 2), 3);  // down
  const Rect16 quarter = RectOf(Records(0, "stem").back());
  EXPECT_EQ(quarter.bottom - quarter.top, head + (90 * kH + 50) / 100 - head / 2);
  services.flags = {{16413, kOn}};
  Goto(0);
  ASSERT_EQ(Click(16403, kLeft + 260, kTop + kH / 2), 3);
  const auto stems = Records(0, "stem");
  const Rect16 grace = RectOf(stems.front());  // the grace chord stands first
  const int graceHead = GlyphHeight(88);
  EXPECT_EQ(grace.bottom - grace.top, graceHead + (45 * kH + 50) / 100 - graceHead / 2);
}

TEST_F(NoteToolsTest, RestsArePlacedOnTheirLines)
{
  struct Case {
    int tool;
    int y;
    int top;  // expected stem top, staff relative; -1: the click's own place
  };
  const int u = Context().m_nLineUnit, h45 = GlyphHeight(45);
  const Case cases[] = {
      {16423, kTop + 50, kS},              // a whole rest hangs from the second line
      {16424, kTop + 10, 2 * kS + u - h45},  // a half rest sits on the middle line
      {16423, kTop - 30, kS},              // also when clicked above the staff
  };
  int x = kLeft + 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    Goto(0);
    ASSERT_EQ(Click(c.tool, x, c.y), 3);
    const auto stems = Records(0, "stem");
    EXPECT_EQ(stems.back()[18] >> 4, 0);  // a rest
    EXPECT_EQ(RectOf(stems.back()).top, c.top);
    x += 200;
  }
  // The half rest's bottom is the middle line plus a line unit.
  EXPECT_EQ(RectOf(Records(0, "stem")[1]).bottom, 2 * kS + u);
}

TEST_F(NoteToolsTest, MultipleMeasureRestFillsTheSystemInOneStep)
{
  services.measures = 5;
  ASSERT_EQ(Click(16431, kLeft + 600, kTop + 30), 3);
  for (int staff = 0; staff < 2; ++staff) {
    SCOPED_TRACE(staff);
    const auto stems = Records(staff, "stem");
    ASSERT_EQ(stems.size(), 1u);
    EXPECT_EQ(stems[0][16], 0x85);
  }
  const Rect16 box = RectOf(Records(0, "stem")[0]);
  EXPECT_EQ(box.top, -2 * kS);
  EXPECT_EQ(box.bottom, (GlyphHeight(91) + kH) >> 1);
  EXPECT_EQ(services.undo.log.back(), "snapshots 128");
}

TEST_F(NoteToolsTest, AccidentalsOnASecondStandSideBySide)
{
  const int x = kLeft + 400, middle = kTop + kH / 2;
  ASSERT_EQ(Click(16403, x, middle), 3);
  ASSERT_EQ(Click(16409, x, middle - kS / 2), 2);  // a head a second above
  auto notes = Records(0, "not~");
  ASSERT_EQ(notes.size(), 2u);
  // A down stem: the lower head of the second left of the stem line.
  const Rect16 stem = RectOf(Records(0, "stem")[0]);
  const int w = GlyphWidth(13);
  const int leftHead = kLeft + stem.left + w / 2, rightHead = leftHead + w;
  ASSERT_EQ(Click(16416, leftHead, middle), 2);
  ASSERT_EQ(Click(16416, rightHead, middle - kS / 2), 2);
  notes = Records(0, "not~");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0][12], 0x80);
  EXPECT_EQ(notes[1][12], 0x80);
  // Each sharp stands left of the heads; the second is moved left of the
  // first, touching it.
  const int sharp = GlyphWidth(31) + kS / 6;
  const int a = uint8_t(notes[0][13]), c = uint8_t(notes[1][13]);
  EXPECT_GT(a, 0);
  EXPECT_EQ(std::max(a, c) - std::min(a, c), sharp);
  // Parenthesis modifier, Change and Delete by Group.
  services.flags = {{16421, kOn}};
  services.modeWord = kChange;
  ASSERT_EQ(Click(16418, rightHead, middle - kS / 2), 2);
  EXPECT_EQ(Records(0, "not~")[0][12], 0x24);
  services.modeWord = kDelete;
  ASSERT_EQ(Click(16418, rightHead, middle - kS / 2), 2);
  EXPECT_EQ(Records(0, "not~")[0][12], 0);
  // No head there: nothing, and the step is dropped.
  services.modeWord = kInsert;
  EXPECT_EQ(Click(16416, kLeft + 1500, middle), 0);
  EXPECT_EQ(services.undo.log.back(), "drop");
}

// The cluster tool marks the heads it adds as placed with a tool (the tone
// on insert), and a head moved with it takes the slur over its chord along.
TEST_F(NoteToolsTest, AClusterHeadSoundsAndAMovedHeadTakesTheSlurAlong)
{
  struct ToolFlagCallbacks : NotationPointEditCallbacks {
    bool DrawFlags() override { return IsPlacingNoteWithTool(); }
  } callbacks;
  ScopedPointEditCallbacks scope{callbacks};
  const int middle = kTop + kH / 2;
  ASSERT_EQ(Click(16403, kLeft + 400, middle), 3);
  ASSERT_EQ(Click(16403, kLeft + 600, middle), 3);
  ASSERT_EQ(Click(16409, kLeft + 600, middle - kS), 2);
  auto notes = Records(0, "not~");
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(std::count_if(notes.begin(), notes.end(), [](const auto& n) { return n[17] == 1; }), 3);

  // A slur above both chords, then the first chord's head moved two spaces up.
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  for (int off = 0; off >= 0; off = r.Next(off))
    if (std::memcmp(r.At(off), "vrte", 4) == 0)
      r.At(off)[5] |= 1;
  ASSERT_EQ(InsertSlur(*editor, kLegatoTool, RECT{kLeft + 380, kTop - 40, kLeft + 640, kTop - 20}), 2);
  ASSERT_EQ(Records(0, "slur").size(), 1u);
  const int startBefore = kv::LoadI16LE(Records(0, "slur")[0].data(), 22);
  services.modeWord = kChange;
  ASSERT_EQ(InsertSymbol(*editor, families, 16409, RECT{kLeft + 400, middle, kLeft + 400, middle - 2 * kS}),
            2);
  const auto chords = Records(0, "vrte");
  ASSERT_EQ(chords.size(), 2u);
  const int startAfter = kv::LoadI16LE(Records(0, "slur")[0].data(), 22);
  EXPECT_LT(startAfter, startBefore);
  EXPECT_LT(startAfter, RectOf(chords[0]).top);
}

TEST_F(NoteToolsTest, ChangeAndDeleteModes)
{
  const int x = kLeft + 400, middle = kTop + kH / 2;
  ASSERT_EQ(Click(16403, x, middle), 3);
  services.modeWord = kChange;
  ASSERT_EQ(Click(16402, x, middle), 3);  // to a half note
  EXPECT_EQ(Records(0, "stem")[0][16], 3);
  services.modeWord = kDelete;
  ASSERT_EQ(Click(16402, x, middle), 3);
  EXPECT_TRUE(Records(0, "vrte").empty());
}

TEST_F(NoteToolsTest, RefusedClicksLeaveTheStaffAlone)
{
  struct Case {
    uint32_t mode;
    int y;
  };
  const Case cases[] = {
      {kInsert, kTop - 6 * kS},       // more than five and a half spaces above
      {kInsert, kTop + kH + 6 * kS},  // and below
      {0x8000, kTop + kH / 2},       // Edit Shape: not served
  };
  for (const Case& c : cases) {
    services.modeWord = c.mode;
    EXPECT_EQ(Click(16403, kLeft + 400, c.y), 0);
    EXPECT_TRUE(Records(0, "vrte").empty());
    EXPECT_EQ(services.undo.log.back(), "drop");
  }
  // A successful click commits one staff step.
  services.modeWord = kInsert;
  services.undo.log.clear();
  ASSERT_EQ(Click(16403, kLeft + 400, kTop + kH / 2), 3);
  EXPECT_EQ(services.undo.log.back(), "staff snapshot");
  EXPECT_EQ(std::count(services.undo.log.begin(), services.undo.log.end(), "drop"), 0);
}

// Eighths placed one after the other with the beam tools make one beam
// group: a "beam" on the first stem, a "bea~" on each further one, all with
// one id and the group's count, the class from the shortest value; the
// group is laid out (the stems end on one beam line) and drawn as one beam.
TEST_F(NoteToolsTest, NotesPlacedWithTheBeamToolsJoinOneBeamGroup)
{
  const int middle = kTop + kH / 2;
  struct Step {
    int tool, beamTool, x;
  };
  const Step steps[] = {
      {16404, 16410, kLeft + 300},  // eighth, Right Beam
      {16405, 16411, kLeft + 400},  // sixteenth, Middle Beam
      {16404, 16412, kLeft + 500},  // eighth, Left Beam
  };
  for (const Step& step : steps) {
    services.flags = {{16412, kEnabled}};
    services.flags[step.beamTool] = kOn;
    Goto(0);
    RECT area{step.x, middle, step.x, middle};
    ASSERT_EQ(InsertAtRect(*editor, families, step.tool, area), 1);
  }
  const auto heads = Records(0, "beam"), conts = Records(0, "bea~");
  ASSERT_EQ(heads.size(), 1u);
  ASSERT_EQ(conts.size(), 2u);
  const uint16_t id = uint16_t(heads[0][16] | heads[0][17] << 8);
  EXPECT_NE(id, 0);
  EXPECT_EQ(heads[0][18], 3);         // stems in the group
  EXPECT_EQ(heads[0][19] & 0x0F, 3);  // class: a sixteenth (6) less 3
  for (size_t i = 0; i < conts.size(); ++i) {
    EXPECT_EQ(uint16_t(conts[i][8] | conts[i][9] << 8), id);
    EXPECT_EQ(conts[i][10], 3);
    EXPECT_EQ(conts[i][11], i + 1);
  }
  // Beam levels as the solver writes them, and stems reaching one level
  // beam line (all heads on the middle line, all stems down).
  const auto stems = Records(0, "stem");
  ASSERT_EQ(stems.size(), 3u);
  const uint8_t levels[] = {0x01, 0x21, 0x10};  // the sixteenth's second level a stub on its left
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(stems[i][18] & 0x0F, 0x06) << i;  // down, beamed
    EXPECT_EQ(stems[i][20], levels[i]) << i;
    EXPECT_EQ(RectOf(stems[i]).bottom, RectOf(stems[0]).bottom) << i;
  }
  EXPECT_EQ(heads[0][19] >> 4, 0);  // level

  // Drawn: one full level under the stems' ends, (13 x 64 + 50) / 100 = 8
  // one-pixel lines from the first stem to the last, and the second level
  // only at the sixteenth, 8 + 5 lines further up.
  kvtest::RecordingPainter dc;
  ASSERT_EQ(editor->PaintPage(0, dc, CRatio(), false, PagePaintSettings()), 1);
  std::vector<std::pair<int, int>> from, to;
  auto point = [](const std::string& op) {
    const size_t space = op.find(' '), comma = op.find(',');
    return std::pair{std::stoi(op.substr(space + 1)), std::stoi(op.substr(comma + 1))};
  };
  for (const std::string& op : dc.OpsStartingWith("MoveTo")) from.push_back(point(op));
  for (const std::string& op : dc.OpsStartingWith("LineTo")) to.push_back(point(op));
  ASSERT_EQ(from.size(), 16u);
  ASSERT_EQ(to.size(), 16u);
  const int beamEnd = kTop + RectOf(stems[0]).bottom;
  int full = 0, part = 0;
  for (size_t i = 0; i < from.size(); ++i) {
    EXPECT_EQ(from[i].second, to[i].second);  // level
    const int length = to[i].first - from[i].first;
    if (length >= 200) {
      ++full;
      EXPECT_NEAR(from[i].first, kLeft + RectOf(stems[0]).left, 20);
      EXPECT_LE(from[i].second, beamEnd);
      EXPECT_GE(from[i].second, beamEnd - 8);
    } else {
      ++part;
      EXPECT_LT(from[i].second, beamEnd - 8);
    }
  }
  EXPECT_EQ(full, 8);
  EXPECT_EQ(part, 8);

  // Deleting the first note leaves a group of two headed by the sixteenth,
  // still of class 3, and laid out.
  services.flags.clear();
  services.modeWord = kDelete;
  RECT first{steps[0].x, middle, steps[0].x, middle};
  ASSERT_EQ(InsertAtRect(*editor, families, 16404, first), 1);
  const auto left = Records(0, "beam"), rest = Records(0, "bea~");
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(left[0][18], 2);
  EXPECT_EQ(left[0][19] & 0x0F, 3);
  EXPECT_EQ(rest[0][10], 2);
  EXPECT_EQ(rest[0][11], 1);
  EXPECT_EQ(uint16_t(rest[0][8] | rest[0][9] << 8), uint16_t(left[0][16] | left[0][17] << 8));
  const auto kept = Records(0, "stem");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(RectOf(kept[0]).bottom, RectOf(kept[1]).bottom);
}

// Where the accidental tools find no head, the accidental goes to a trill
// line or to the ornament of the chord at the point: plain sharps, flats
// and naturals only; Delete by Group takes it off.
TEST_F(NoteToolsTest, AccidentalsBesideTrillsAndOrnaments)
{
  const int x = kLeft + 400, middle = kTop + kH / 2;
  ASSERT_EQ(Click(16403, x, middle), 3);
  ASSERT_EQ(Click(16441, x, middle), 2);  // a mordent above the stem
  ASSERT_EQ(Records(0, "stem")[0][22], 0x80);
  const int above = kTop - 2 * kS;  // inside the chord's box, no head there
  struct OrnamentCase {
    uint32_t mode;
    int tool;
    uint8_t ornament;
  };
  const OrnamentCase ornaments[] = {
      {kInsert, 16418, 0x84},  // flat
      {kChange, 16416, 0x82},  // sharp
      {kChange, 16417, 0x80},  // a double sharp has no ornament sign
      {kInsert, 16420, 0x88},  // natural
      {kDelete, 16420, 0x80},
  };
  for (const OrnamentCase& c : ornaments) {
    SCOPED_TRACE(c.tool);
    services.modeWord = c.mode;
    EXPECT_EQ(Click(c.tool, x, above), 2);
    EXPECT_EQ(Records(0, "stem")[0][22], c.ornament);
    EXPECT_EQ(services.undo.log.back(), "staff snapshot");
  }
  // Beside a chord without an ornament nothing changes.
  services.modeWord = kInsert;
  ASSERT_EQ(Click(16403, x + 300, middle), 3);
  EXPECT_EQ(Click(16416, x + 300, above), 0);
  EXPECT_EQ(services.undo.log.back(), "drop");

  // A trill line over empty bars: the pair's kind bytes take the code.
  RECT drag{kLeft + 900, kTop - 40, kLeft + 1300, kTop - 20};
  ASSERT_EQ(InsertSymbol(*editor, families, 16440, drag), 1);
  const Rect16 line = RectOf(Records(0, "tril").at(0));
  const int inX = kLeft + (line.left + line.right) / 2, inY = kTop + (line.top + line.bottom) / 2;
  struct TrillCase {
    uint32_t mode;
    int tool;
    uint8_t parenthesis;
    uint8_t kind;
  };
  const TrillCase trills[] = {
      {kInsert, 16416, 0, 2},    // sharp
      {kChange, 16418, 0, 4},    // flat
      {kChange, 16420, 0, 6},    // natural
      {kChange, 16416, kOn, 1},  // a bracketed sharp: none
      {kInsert, 16419, 0, 1},    // double flat: none
      {kInsert, 16416, 0, 2},   {kDelete, 16416, 0, 1},
  };
  for (const TrillCase& c : trills) {
    SCOPED_TRACE(c.tool);
    services.modeWord = c.mode;
    services.flags = {{16421, c.parenthesis}};
    EXPECT_EQ(Click(c.tool, inX, inY), 2);
    EXPECT_EQ(Records(0, "tril").at(0)[18], c.kind);
    EXPECT_EQ(Records(0, "tri-").at(0)[18], c.kind);
  }
}

// Beam Notes keeps grace notes and normal notes apart: two grace eighths
// between two normal eighths, all selected, make a beam of the two grace
// notes, and the normal eighths beam together around them.
TEST_F(NoteToolsTest, BeamNotesBeamsGraceAndNormalEighthsApart)
{
  const int middle = kTop + kH / 2;
  for (const auto& [x, grace] : {std::pair{kLeft + 300, false}, std::pair{kLeft + 600, false},
                                 std::pair{kLeft + 420, true}, std::pair{kLeft + 480, true}}) {
    services.flags.clear();
    if (grace)
      services.flags[16413] = kOn;
    Goto(0);
    ASSERT_EQ(Click(16404, x, middle), 3);
  }
  ASSERT_EQ(Records(0, "grcn").size(), 2u);
  Goto(0);
  CursorBlock(score, 0, kLevelSystem)[0] |= 0x80;  // the whole system selected
  ASSERT_EQ(BeamSelectedNotes(*editor), 2);

  // Group id -> the kinds of the chords of its stems.
  std::map<uint16_t, std::vector<bool>> groups;
  RowPositionGuard keep(score, 3);
  ASSERT_TRUE(GoToPosition(score, 3, 0, 0, 0, 0, 0, false));
  const StaffRecords r = StaffRecords::OfRow(score, 3);
  bool grace = false;
  for (int off = 0; off >= 0; off = r.Next(off)) {
    const uint8_t* record = r.At(off);
    if (std::memcmp(record, "vrte", 4) == 0 || std::memcmp(record, "grcn", 4) == 0)
      grace = record[0] == 'g';
    else if (std::memcmp(record, "beam", 4) == 0)
      groups[uint16_t(record[16] | record[17] << 8)].push_back(grace);
    else if (std::memcmp(record, "bea~", 4) == 0)
      groups[uint16_t(record[8] | record[9] << 8)].push_back(grace);
  }
  ASSERT_EQ(groups.size(), 2u);
  for (const auto& [id, kinds] : groups) {
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0], kinds[1]);
  }
}

}  // namespace
