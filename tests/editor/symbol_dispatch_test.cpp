// The tool switchboard: each tool id reaches its family in the fixed order,
// the mouse tracking per tool and mode, the repaint area per result, and
// Delete Any erasing the object under the point.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "editor/symbol_dispatch.h"
#include "editor/score_editor.h"
#include "editor_fakes.h"
#include "score/edit_fixture.h"

namespace {

// The mode word is a set of bits: tests add 0x08 or 0x80 to this one to switch on a further mode.
constexpr uint32_t kInsert = 0x10;

class SymbolDispatch : public kvtest::ChordEditTest {
 protected:
  void Start()
  {
    Open();
    editor = std::make_unique<CScoreEditor>(b.Header(), Score());
    services.modeWord = kInsert;
  }
  // Every family records its name and answers `code`.
  SymbolFamilies Recording(int code = 2)
  {
    SymbolFamilies f;
    // The returned handler copies the family name and the code because it outlives this call, but
    // it writes to the fixture through this, so the families must not outlive the test.
    auto name = [&, code](const char* family) {
      return [this, family, code](CScoreEditor&, int, const RECT&) {
        called = family;
        return code;
      };
    };
    f.cluster = name("cluster");
    f.clef = name("clef");
    f.barline = name("barline");
    f.ending = name("ending");
    f.repeatMark = name("repeat mark");
    f.noteOrRest = name("note or rest");
    f.timeSignature = name("time");
    f.keySignature = name("key");
    f.articulation = name("articulation");
    f.accidental = name("accidental");
    f.tie = name("tie");
    f.tempoWord = name("tempo word");
    f.tuplet = name("tuplet");
    f.hairpin = name("hairpin");
    f.slur = name("slur");
    f.trill = name("trill");
    f.textBlock = name("text");
    f.lyric = name("lyric");
    f.guitarChord = name("guitar chord");
    f.pedal = name("pedal");
    f.staffMark = name("staff mark");
    f.lineMark = name("line mark");
    f.dynamics = name("dynamics");
    f.tempoMarking = name("tempo marking");
    f.relayout = name("relayout");
    return f;
  }

  // Declared ahead of the editor so that it is destroyed after it.
  kvtest::FakeEditorServices services;
  std::unique_ptr<CScoreEditor> editor;
  std::string called;
};

TEST_F(SymbolDispatch, EveryToolReachesItsFamilyInOrder)
{
  Build();
  Start();
  const SymbolFamilies families = Recording();
  struct Case {
    int tool;
    const char* family;
  };
  // Neighbouring ids do not always share a family. 16400 and 16431 are both notes or rests, yet
  // 16409 is the cluster tool, 16414 and 16415 are ties and 16416 is an accidental, so a plain
  // range check over the notes would catch the wrong tools.
  const Case cases[] = {
      {16447, "clef"},         {16553, "clef"},          {16456, "barline"},       {16468, "ending"},
      {16462, "repeat mark"},  {16400, "note or rest"},  {16431, "note or rest"},  {16474, "time"},
      {16497, "time"},         {16482, "key"},           {16496, "key"},           {16434, "articulation"},
      {16548, "articulation"}, {16416, "accidental"},    {16414, "tie"},           {16415, "tie"},
      {16518, "tempo word"},   {16498, "tuplet"},        {16504, "hairpin"},       {16436, "slur"},
      {16440, "trill"},        {16529, "text"},          {16530, "lyric"},         {16531, "guitar chord"},
      {16534, "pedal"},        {16536, "staff mark"},    {16546, "line mark"},     {16506, "line mark"},
      {16507, "line mark"},    {16508, "dynamics"},      {16554, "dynamics"},      {16528, "tempo marking"},
      {16409, "cluster"},      {0, "relayout"},
  };
  const RECT at{kLeft + 100, Top(0) + 50, kLeft + 100, Top(0) + 50};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    // Cleared for each case so that a name left by the previous tool cannot satisfy the check.
    called.clear();
    EXPECT_EQ(InsertSymbol(*editor, families, c.tool, at), 2);
    EXPECT_EQ(called, c.family);
  }
  called.clear();
  // An unknown id gives -1 with no family called, unlike the 0 returned below for a known id whose
  // handler is empty.
  EXPECT_EQ(InsertSymbol(*editor, families, 12345, at), -1);
  EXPECT_EQ(called, "");
  // Shift-change mode sends every tool to the cluster tool.
  services.modeWord = kInsert | 0x08;
  EXPECT_EQ(InsertSymbol(*editor, families, 16447, at), 2);
  EXPECT_EQ(called, "cluster");
  // A family not built inserts nothing.
  services.modeWord = kInsert;
  EXPECT_EQ(InsertSymbol(*editor, SymbolFamilies{}, 16447, at), 0);
}

TEST_F(SymbolDispatch, TrackingModeByToolAndMode)
{
  Build();
  Start();
  struct Case {
    uint32_t mode;
    int tool;
    int tracking;
  };
  // The same tool tracks differently by mode: 16440 gives 32 under 0x400, 0 when inserting and 9
  // under 0x20. Within insert mode the tool decides: 16504 gives 9, 16498 gives 15 and 16400 gives
  // 0.
  const Case cases[] = {
      {0x400, 16440, 32}, {0x40, 16504, 0},     {0x100, 16400, 3},    {0x200, 16400, 17},
      {kInsert, 16440, 0}, {0x20, 16440, 9},    {kInsert, 16504, 9},  {kInsert, 16534, 9},
      {kInsert, 16498, 15}, {kInsert, 16436, 15}, {kInsert, 16546, 15}, {kInsert, 16400, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    services.modeWord = c.mode;
    EXPECT_EQ(ToolMouseMode(*editor, c.tool), c.tracking);
  }
}

TEST_F(SymbolDispatch, TheRepaintAreaFollowsTheResult)
{
  Build();
  Rec("dyns", 18, 100, {3});
  Start();
  SeekObjectOffset(Score(), 0, 18);
  struct Case {
    int result;
    int repaint;
    Rect16 area;
  };
  // Results 0 and -1 ask for no repaint and leave the caller's rectangle alone. Result 1 takes the
  // object's box plus 25 on each side, so a box from 100 to 120 becomes 75 to 145. Result 2 takes
  // the staff from 200 above its top to 300 below it, 3 a larger area reaching beyond the staff,
  // and 4 an empty rectangle that still counts as a repaint.
  const Case cases[] = {
      {0, 0, Rect16{1, 2, 3, 4}},
      {-1, 0, Rect16{1, 2, 3, 4}},
      {1, 1, Rect16{kLeft + 100 - 25, Top(0) - 25, kLeft + 120 + 25, Top(0) + 125}},
      {2, 1, Rect16{kLeft, Top(0) - 200, 2400, Top(0) + 300}},
      {3, 1, Rect16{0, -200, 2000, 1000}},
      {4, 1, Rect16{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    RECT area{1, 2, 3, 4};
    // Result 1 is measured from the object under the cursor, so each case starts on the dynamics
    // record again.
    SeekObjectOffset(Score(), 0, 18);
    // The rectangle goes in as the place of the click and comes back as the area to repaint.
    EXPECT_EQ(InsertAtRect(*editor, Recording(c.result), 16447, area), c.repaint);
    Rect16 got;
    // Converted because RECT has no equality operator of its own.
    got.FromRect(area);
    EXPECT_EQ(got, c.area);
  }
}

TEST_F(SymbolDispatch, DeleteAnyErasesByKindInOneStep)
{
  Build();
  Rec("fing", 18, 100, {3});
  Rec("dyns", 18, 200, {3});
  Chord(300, 4, 0x04, {{130}});
  Barline(800);
  Start();
  // The 0x80 bit turns any tool into the eraser, so the clef id passed below only has to be some
  // tool.
  services.modeWord = kInsert | 0x80;
  const SymbolFamilies families = Recording();
  // A staff mark goes alone in a staff step.
  EXPECT_EQ(InsertSymbol(*editor, families, 16447, RECT{kLeft + 105, Top(0) + 50, 0, 0}), 2);
  // Still empty: the erase happens ahead of the choice of family.
  EXPECT_EQ(called, "");
  EXPECT_EQ(Tags(), "sbeg dyns vrte stem not~ barl send");
  EXPECT_EQ(services.undo.log.size(), 3u);
  // A word and a chord through the store's eraser.
  EXPECT_EQ(EraseAt(*editor, kLeft + 205, Top(0) + 50), 4);
  // One hit on the chord removes its vrte, stem and not~ records together, leaving no orphan
  // behind.
  EXPECT_EQ(EraseAt(*editor, kLeft + 305, Top(0) + 50), 4);
  EXPECT_EQ(Tags(), "sbeg barl send");
  // Nothing lies at 500, between the erased chord and the barline at 800, so the result is 0.
  EXPECT_EQ(EraseAt(*editor, kLeft + 500, Top(0) + 50), 0);
}

}  // namespace
