// The articulation, trill and hairpin tools through the symbol dispatch on
// a one-staff score: what each edit mode makes of the stem or the marking
// pair, the layout after it, the measure solved and the undo step around it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "editor/articulation_placer.h"
#include "editor/curve_tools.h"
#include "editor/score_editor.h"
#include "editor/symbol_dispatch.h"
#include "editor_fakes.h"
#include "notation/articulations.h"
#include "notation/glyph_tables.h"
#include "notation/ratio.h"
#include "score/chord_context.h"
#include "score/edit_fixture.h"
#include "score/object_kinds.h"
#include "solve_recorder.h"
#include "support/recording_painter.h"
#include "support/recording_score_hooks.h"

namespace {

constexpr uint32_t kInsert = 0x10, kChange = 0x20, kDelete = 0x40;

class MarkTools : public kvtest::ChordEditTest {
 protected:
  void SetUp() override
  {
    Build();
    Chord(300, 4, 0x04, {{130}});  // a quarter, stem down, its box 50 high in the middle
    Barline(800);
    Open();
    editor = std::make_unique<CScoreEditor>(b.Header(), Score());
  }
  int Click(uint32_t mode, int tool, int x, int y) { return Drag(mode, tool, x, y, x, y); }
  int Drag(uint32_t mode, int tool, int x1, int y1, int x2, int y2)
  {
    services.modeWord = mode;
    solvedBefore = mirror.measures.size();
    return InsertSymbol(*editor, families, tool, RECT{kLeft + x1, Top(0) + y1, kLeft + x2, Top(0) + y2});
  }
  bool Solved() const { return mirror.measures.size() > solvedBefore; }
  uint8_t StemByte(int i) { return Records(kKindStem).at(0).bytes.at(size_t(i)); }
  const std::string& LastStep() const { return services.undo.log.back(); }

  kvtest::FakeEditorServices services;
  kvtest::RecordingScoreMidiFacade mirror;
  std::unique_ptr<CScoreEditor> editor;
  const SymbolFamilies families = BuiltSymbolFamilies();
  size_t solvedBefore = 0;
};

TEST_F(MarkTools, ArticulationsAreAddedReplacedAndClearedOnTheClickedStem)
{
  struct Step {
    const char* name;
    uint32_t mode;
    int tool;
    bool above;  // the click above or below the stem box's middle
    int result;
    int byte;
    uint8_t value;
  };
  const Step steps[] = {
      {"staccato above", kInsert, 16434, true, 2, 21, 0x80},
      {"accent below beside it", kInsert, 16437, false, 2, 21, 0x8C},
      {"fermata above", kInsert, 16439, true, 2, 25, 0x02},
      {"a tenuto replaces them all", kChange, 16435, true, 2, 21, 0x20},
      {"the fermata went with them", kChange, 16435, true, 2, 25, 0x00},
      {"three tremolo strokes", kInsert, 16445, true, 2, 26, 0x03},
      {"the tenuto cleared", kDelete, 16435, true, 2, 21, 0x00},
      {"a dot", kInsert, 16432, true, 2, 17, 0x01},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // The stem's box as the last layout left it.
    const Rect16 box = Records(kKindStem).at(0).Rect();
    EXPECT_EQ(Click(s.mode, s.tool, (box.left + box.right) / 2, s.above ? box.top + 2 : box.bottom - 2), s.result);
    EXPECT_EQ(StemByte(s.byte), s.value);
    EXPECT_TRUE(Solved());
    EXPECT_EQ(LastStep(), "staff snapshot");
  }
  // No stem at the click: nothing, and the step dropped.
  EXPECT_EQ(Click(kInsert, 16434, 600, 20), 0);
  EXPECT_EQ(LastStep(), "drop");
  EXPECT_EQ(Tags(), "sbeg vrte stem not~ barl send");
}

TEST_F(MarkTools, TrillsAreMadeLaidOutAboveTheStaffAndRemoved)
{
  ASSERT_EQ(Drag(kInsert, 16440, 200, 20, 600, 40), 1);
  EXPECT_EQ(Tags(), "sbeg tril vrte stem not~ tri- barl send");
  EXPECT_TRUE(Solved());
  EXPECT_EQ(LastStep(), "staff snapshot");
  const kvtest::FoundRecord trill = Records(kKindTril).at(0);
  // Drawn from where it was put, lifted a space (25) above the staff.
  EXPECT_EQ(trill.Rect().left, 200);
  EXPECT_EQ(trill.Rect().right, 600);
  EXPECT_EQ(trill.Rect().bottom, -25);
  EXPECT_EQ(trill.bytes[18], 1);
  EXPECT_EQ(Records(kKindTrilEnd).at(0).Rect(), trill.Rect());

  const Rect16 r = trill.Rect();
  ASSERT_EQ(Drag(kDelete, 16440, r.left + 5, r.top, r.right - 5, r.bottom), 2);
  EXPECT_TRUE(Solved());
  EXPECT_EQ(Tags(), "sbeg vrte stem not~ barl send");
}

TEST_F(MarkTools, HairpinsKeepTheirRectangleAndChangeKind)
{
  ASSERT_EQ(Drag(kInsert, 16504, 200, 120, 600, 150), 1);
  EXPECT_EQ(Tags(), "sbeg dyna vrte stem not~ dyn- barl send");
  EXPECT_TRUE(Solved());
  kvtest::FoundRecord hairpin = Records(kKindDyna).at(0);
  EXPECT_EQ(hairpin.bytes[18], 1);
  EXPECT_EQ(hairpin.Rect(), (Rect16{200, 120, 600, 150}));

  ASSERT_EQ(Drag(kChange, 16505, 200, 120, 600, 150), 2);
  hairpin = Records(kKindDyna).at(0);
  EXPECT_EQ(hairpin.bytes[18], 2);
  EXPECT_EQ(Tags(), "sbeg dyna vrte stem not~ dyn- barl send");

  // Reshaped by a drag: its partner takes the new rectangle and kind.
  {
    uint8_t* head = StaffRecords::OfRow(Score(), 0).At(hairpin.offset);
    Rect16{250, 120, 650, 160}.Store(head + 8);
    head[18] = 1;
    editor->m_nDragOffset = hairpin.offset;
    EXPECT_EQ(Drag(0x8000, 16505, 250, 120, 650, 160), 2);
    editor->m_nDragOffset = CScoreEditor::kNoDrag;
    const kvtest::FoundRecord partner = Records(kKindDynaEnd).at(0);
    EXPECT_EQ(partner.Rect(), (Rect16{250, 120, 650, 160}));
    EXPECT_EQ(partner.bytes[18], 1);
  }

  ASSERT_EQ(Drag(kDelete, 16505, 250, 120, 650, 160), 2);
  EXPECT_TRUE(Solved());
  EXPECT_EQ(Tags(), "sbeg vrte stem not~ barl send");
  EXPECT_EQ(Drag(kDelete, 16505, 250, 120, 650, 160), 0);
  EXPECT_EQ(LastStep(), "drop");
}

// Removing every mark of the selection (no point) takes a trill or hairpin
// whose end record alone is selected, with its start; the ties of the
// selected notes go too, unless the placer keeps ties.
TEST_F(MarkTools, RemovingEveryMarkTakesAMarkingByItsEndAndTiesUnlessKept)
{
  const struct {
    int tool;
    int end;
  } markings[] = {{16440, kKindTrilEnd}, {16504, kKindDynaEnd}};
  for (const auto& m : markings) {
    SCOPED_TRACE(m.tool);
    ASSERT_EQ(Drag(kInsert, m.tool, 200, 120, 600, 150), 1);
    StaffRecords::OfRow(Score(), 0).At(Records(m.end).at(0).offset)[RecordHeadView::kFlags] |= 1;
    CArticulationPlacer placer(*editor, 0);
    placer.m_options = CArticulationPlacer::kKeepTies;
    EXPECT_NE(placer.Apply(nullptr), 0);
    EXPECT_EQ(Tags(), "sbeg vrte stem not~ barl send");
  }

  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "ties kept" : "ties removed");
    Fresh();
    Build();
    Chord(300, 4, 0x04, {{130}});
    Chord(500, 4, 0x04, {{130}});
    Barline(800);
    Open();
    editor = std::make_unique<CScoreEditor>(b.Header(), Score());
    const CChordContext head(editor.get(), 0, Records(kKindNote).at(0).offset);
    services.modeWord = kInsert;
    ASSERT_EQ(InsertTie(*editor, kTieTool, head.m_nX, head.m_nY), 4);
    ASSERT_EQ(Tags(), "sbeg vrte stem not~ tieb vrte stem not~ tie- barl send");
    CursorBlock(Score(), 0, kLevelSystem)[0] |= 0x80;  // the whole system selected
    CArticulationPlacer placer(*editor, 0);
    placer.m_options = keep ? CArticulationPlacer::kKeepTies : 0;
    EXPECT_EQ(placer.Apply(nullptr), keep ? 0 : 1);
    EXPECT_EQ(Tags(), keep ? "sbeg vrte stem not~ tieb vrte stem not~ tie- barl send"
                           : "sbeg vrte stem not~ vrte stem not~ barl send");
    EXPECT_EQ(Records(kKindNote).at(0).bytes[11], keep ? 0xC0 : 0);
  }
}

// The articulation tool is the first of the order that the palette has both
// available and selected: a selected tool that is not available is passed.
TEST_F(MarkTools, TheArticulationToolMustBeAvailableAsWellAsSelected)
{
  class Palette : public kvtest::FakeEditorServices {
   public:
    uint8_t ToolFlags(int tool) override
    {
      const auto it = flags.find(tool);
      return it == flags.end() ? 0 : it->second;
    }
    std::map<int, uint8_t> flags;
  } palette;
  palette.modeWord = kInsert;
  palette.flags = {{16434, 0x20}, {16435, 0x60}};  // staccato selected only; tenuto available too
  CursorBlock(Score(), 0, kLevelSystem)[0] |= 0x80;
  const Rect16 box = Records(kKindStem).at(0).Rect();
  const kv::Point point{kLeft + (box.left + box.right) / 2, Top(0) + box.top + 2};
  CArticulationPlacer placer(*editor, 0);
  EXPECT_NE(placer.Apply(&point), 0);
  EXPECT_EQ(placer.m_tool, 16435);
  EXPECT_EQ(StemByte(21), 0x20);  // a tenuto above, no staccato
}

// A crescendo line over three measures goes: the barlines of the measures
// it touched are solved, then its first measure, though solving the second
// measure inserts or removes beam records (by its stems' beam levels) before
// the other barlines and the end record's place.
TEST_F(MarkTools, RemovingALineOverSeveralMeasuresSolvesTheMeasuresItTouched)
{
  for (bool addBeams : {true, false}) {
    SCOPED_TRACE(addBeams);
    Fresh();
    Build();
    Chord(100, 4, 0x04, {{130}});
    Barline(200);
    if (addBeams) {  // stems flagged beamed without records
      Chord(250, 5, 0x04 | 0x02, {{130}});
      Chord(300, 5, 0x04 | 0x02, {{130}});
    } else {  // beam levels 0: the solve takes the records out
      BeamedChord(250, 5, 0x04, 130, 7, 2, 0);
      BeamedChord(300, 5, 0x04, 130, 7, 2, 1);
    }
    Barline(400);
    Chord(500, 4, 0x04, {{130}});
    Barline(600);
    Chord(700, 4, 0x04, {{130}});
    Barline(800);
    Open();
    editor = std::make_unique<CScoreEditor>(b.Header(), Score());
    const auto chords = Records(kKindVrte);
    for (size_t i : {size_t(0), size_t(3)})
      StaffRecords::OfRow(Score(), 0).At(chords[i].offset + 24)[RecordHeadView::kFlags] |= 1;
    ASSERT_EQ(Drag(kInsert, 16506, 50, 120, 550, 150), 2);
    if (addBeams) {
      const auto stems = Records(kKindStem);
      StaffRecords::OfRow(Score(), 0).At(stems[1].offset)[20] = 0x01;
      StaffRecords::OfRow(Score(), 0).At(stems[2].offset)[20] = 0x10;
    }
    kvtest::SolveRecorder solves;
    const ScopedScoreEditServices installed(solves);
    const Rect16 line = Records(kKindCres).at(0).Rect();
    ASSERT_EQ(Drag(kDelete, 16506, line.left + 5, line.top + 5, line.left + 5, line.top + 5), 2);
    ASSERT_EQ(Tags().find("cre"), std::string::npos) << Dump();
    ASSERT_EQ(Tags().find("bea") != std::string::npos, addBeams) << Dump();
    const auto barlines = Records(kKindBarl);
    ASSERT_EQ(barlines.size(), 4u);
    EXPECT_EQ(solves.offsets, (std::vector<int>{88, barlines[1].offset, 18})) << Dump();
  }
}

// A text block put after a beam group whose beam levels are 0: the solve on
// insertion takes the group's beam records out, and what is typed goes into
// the block where it then stands.
TEST_F(MarkTools, TextTypedIntoANewBlockAfterABeamGroupGoesIntoTheBlock)
{
  Fresh();
  Build();
  BeamedChord(100, 5, 0x04, 130, 7, 2, 0);
  BeamedChord(200, 5, 0x04, 130, 7, 2, 1);
  Barline(800);
  Open();
  editor = std::make_unique<CScoreEditor>(b.Header(), Score());
  ASSERT_EQ(Drag(kInsert, 16529, 400, 120, 500, 150), 3);
  const std::string tags = "sbeg vrte stem not~ vrte stem not~ text barl send";
  ASSERT_EQ(Tags(), tags) << Dump();
  for (char ch : std::string("Adagio")) editor->m_TextEdit.OnChar(uint8_t(ch));
  ASSERT_EQ(editor->CommitTextEdit(), 1);
  ASSERT_EQ(Tags(), tags) << Dump();
  const CTextObj block(editor.get(), 0, Records(kKindText).at(0).offset);
  const std::string_view text = block.GetString().value_or("");
  EXPECT_TRUE(text.ends_with("Adagio")) << text;  // after its style codes
}

TEST_F(MarkTools, ThePageShowsWhatTheToolsMade)
{
  const Rect16 box = Records(kKindStem).at(0).Rect();
  ASSERT_EQ(Click(kInsert, 16434, (box.left + box.right) / 2, box.top + 2), 2);  // staccato
  ASSERT_EQ(Drag(kInsert, 16440, 200, 20, 600, 40), 1);
  ASSERT_EQ(Drag(kInsert, 16504, 200, 120, 600, 150), 1);
  kvtest::RecordingPainter dc;
  ASSERT_EQ(editor->PaintPage(0, dc, CRatio(), false, PagePaintSettings{}), 1);
  auto drawn = [&](int code) {
    char cp[16];
    std::snprintf(cp, sizeof cp, "U+%04X", unsigned(notation::FindSmuflForm(code)->codePoints[0]));
    int n = 0;
    for (const std::string& op : dc.OpsStartingWith("DrawMusicGlyph")) n += op.find(cp) != std::string::npos;
    return n;
  };
  EXPECT_EQ(drawn(52), 1);  // the staccato
  EXPECT_EQ(drawn(70), 1);  // the trill sign
  EXPECT_GT(drawn(94), 5);  // its wavy line
  EXPECT_EQ(dc.OpsStartingWith("Polyline").size(), 1u);  // the hairpin
}

}  // namespace
