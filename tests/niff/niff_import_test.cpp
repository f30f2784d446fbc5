// NIFF conversion: the limits of the score model, coordinates kept in 16
// bits, page scaling, barline codes, chord symbols, trill lines scaled like
// every other length, and damaged files refused or read without fault.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "editor/score_editor.h"
#include "niff/chord_symbol_parser.h"
#include "niff/niff_importer.h"
#include "notation/curves.h"
#include "notation/glyph_painter.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/edit_rows.h"
#include "score/guitar_chord_record.h"
#include "score/object_kinds.h"
#include "score/object_records.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_head_view.h"
#include "score/store_alloc.h"
#include "score/structure_tables.h"
#include "score/text_style_table.h"
#include "support/niff_writer.h"
#include "support/recording_questions.h"

namespace {

using namespace kvtest;

// A fresh score with its editor, current while the test runs.
struct NewScore {
  // The declaration order matters: members are built from top to bottom, so the header has to
  // exist before it is made current, before InitScore fills it and before the editor receives both
  // pointers. Destruction runs the other way, so the editor and the current-score scope end while
  // the header's memory is still there.
  std::unique_ptr<ScoreHeaderBuffer> header = AllocScoreHeader();
  ScopedCurrentScore current{header.get()};
  ScoreBuffer* score = InitScore(header.get());
  CScoreEditor editor{header.get(), score};
};

// Loads the bytes and builds them into the target. A result of -1 means the reader refused the
// bytes, so ImportLoaded never ran; otherwise the result is ImportLoaded's own, which the tests
// expect to be 1 for a built score and 0 for a refused or failed build. The importer lives for one
// call, so its reader keeps nothing between imports.
int ImportBytes(NewScore& target, const NiffBytes& bytes)
{
  CNiffImporter importer(target.header.get(), target.editor);
  if (importer.Reader().LoadBytes(bytes) != kNiffOk)
    return -1;
  return importer.ImportLoaded();
}

// The setup list shared by the tests that need no texts: the units of the file, the default chunk
// lengths and one part with number 0. Tests whose objects refer to strings build their own list,
// with a "stbl" chunk added.
NiffBytes SetupSection(int unitsCode = 1, int unitsValue = 300)
{
  return NiffList("setp", {NiffInfo("6b", unitsCode, unitsValue), NiffClt(NiffDefaultLengths()),
                           NiffList("prts", {NiffPart(0, -1, -1)})});
}

// A staff list whose header comes first, followed by the given objects in their order. The objects
// are taken by value, so putting the header in front leaves the caller's vector as it was.
NiffBytes Staff(int y, int lines = 5, std::vector<NiffBytes> objects = {})
{
  // Tag 48 carries the width and tag 17 the height, both as 16-bit big-endian words. Tag 29
  // carries the number of staff lines in one byte and is what the case of a 4-line staff changes.
  NiffBytes head = NiffChunkOf("sthd", NiffCat({NiffPlace(100, y), NiffTagBytes(48, NiffBe16(2000)), NiffTagBytes(17, NiffBe16(64)),
                                                NiffTagBytes(29, {uint8_t(lines)})}));
  objects.insert(objects.begin(), head);
  return NiffList("staf", objects);
}

// Systems repeat the same staff tops, 100, 180, 260 and so on, because the tests using this page
// look at counts and sizes, not at the layout. With 33 staves the last top is 100 + 80 * 32 =
// 2660, still inside the page height of 3300, so that case goes wrong by its count and not by
// leaving the page.
NiffBytes Page(int systems, int staves, int lines = 5, int width = 2550)
{
  std::vector<NiffBytes> members = {NiffPageHeader(width, 3300)};
  for (int s = 0; s < systems; ++s) {
    std::vector<NiffBytes> system = {NiffChunkOf("syhd", {})};
    for (int t = 0; t < staves; ++t) system.push_back(Staff(100 + 80 * t, lines));
    members.push_back(NiffList("syst", system));
  }
  return NiffList("page", members);
}

// A file of one page, one system and one staff.
NiffBytes OneStaffFile(const NiffBytes& setup, const NiffBytes& pageHeader, const NiffBytes& staffHeader,
                       std::vector<NiffBytes> objects)
{
  // The header has to stand before the objects in the staff list, so it is inserted at the front
  // of the local copy.
  objects.insert(objects.begin(), staffHeader);
  return NiffForm(setup, NiffList("data", {NiffList("page", {pageHeader, NiffList("syst", {NiffChunkOf("syhd", {}),
                                                                                          NiffList("staf", objects)})})}));
}

// Row 0 on the first staff of the first page.
bool SeekFirstStaff(ScoreBuffer* score)
{
  // The seeks go from the outermost level inward, since each level is looked up inside the one
  // chosen before it. The cursors stay where they are put: the StaffRect and StaffRecords::OfRow
  // calls in the tests read the staff that row 0 points at, so a later SeekStaff or SeekSystem
  // changes what those calls return.
  SeekPart(score, 0, 0);
  SeekPage(score, 0, 0);
  SeekSystem(score, 0, 0);
  return SeekStaff(score, 0, 0) == kLevelStaff;
}

// These files are well formed, so loading succeeds and the expected result is 0, not -1: the
// refusal comes from the import step. It must leave no part behind and show exactly one message.
TEST(NiffImport, StructuresBeyondTheScoreModelAreRefusedAndBuildNothing)
{
  struct Case {
    const char* what;
    NiffBytes bytes;
    // Serves to choose the phrase looked for in the message: 57368 goes with "Not supported", the
    // other number with "not enough graphical data".
    uint32_t message;
  };
  // Each row breaks one limit and keeps the rest of the file ordinary, so that a wrong message
  // points at the check concerned. In the last row the width of 3000 becomes 3000 * 15 = 45000,
  // more than the 32767 a signed 16-bit coordinate can hold.
  const Case cases[] = {
      {"65 pages", NiffForm(SetupSection(), NiffList("data", std::vector<NiffBytes>(65, Page(1, 1)))), 57368},
      {"33 systems", NiffForm(SetupSection(), NiffList("data", {Page(33, 1)})), 57368},
      {"33 staves", NiffForm(SetupSection(), NiffList("data", {Page(1, 33)})), 57368},
      {"a staff of 4 lines", NiffForm(SetupSection(), NiffList("data", {Page(1, 2, 4)})), 57368},
      {"no pages", NiffForm(SetupSection(), NiffList("data", {})), 57368},
      // 20 units an inch scale by 15: the page leaves 16-bit coordinates.
      {"a page too large once scaled", NiffForm(SetupSection(1, 20), NiffList("data", {Page(1, 1, 5, 3000)})), 57364},
  };
  for (const Case& c : cases) {
    // Made before the import so that the message raised during it is recorded in the list checked
    // below. A new recorder and a new score for each case keep one refusal from being counted in
    // the next.
    QuestionsRecorder questions;
    NewScore target;
    EXPECT_EQ(ImportBytes(target, c.bytes), 0) << c.what;
    EXPECT_EQ(GetPartCount(target.score), 0) << c.what;
    ASSERT_EQ(questions.shown.size(), 1u) << c.what;
    EXPECT_NE(questions.shown[0].text.find(c.message == 57368 ? "Not supported" : "not enough graphical data"),
              std::string::npos)
        << c.what << ": " << questions.shown[0].text;
  }
}

TEST(NiffImport, PagesAreScaledToTheirResolution)
{
  // The first two numbers are the unit code and the units per inch, centimetre or point, as codes
  // 1, 2 and 3 stand for in NIFF. The others are the resolution chosen for the score and the
  // fraction that turns file units into score units.
  struct Case {
    int code, value;
    int resolution, numerator, denominator;
    int64_t page;  // a page 5100 units wide
  };
  // 600 an inch is brought down to 300, so 5100 becomes 5100 * 300 / 600 = 2550. 118 a centimetre
  // is 118 * 2.54 = 299.72 an inch, cut to 299, and 5100 * 300 / 299 gives 5117. 5 a point is 5 *
  // 72 = 360 an inch; 360 and 350 are kept as they are, with a fraction of 1/1.
  const Case cases[] = {
      {1, 600, 300, 300, 600, 2550},
      {2, 118, 300, 300, 299, 5117},
      {3, 5, 360, 1, 1, 5100},
      {1, 350, 350, 1, 1, 5100},
  };
  for (const Case& c : cases) {
    const NiffPageScale s = NiffPageScale::ForUnits(c.code, c.value, 300);
    EXPECT_EQ(s.resolution, c.resolution) << c.code << "/" << c.value;
    EXPECT_EQ(s.numerator, c.numerator);
    EXPECT_EQ(s.denominator, c.denominator);
    EXPECT_EQ(s.Scale(5100), c.page);
  }
}

// Systems and staves are laid out from the staff list, as every later
// layout of the page does: a staff within 5 % of a staff type takes its
// height, the distances keep the file's tops, and a page too short for its
// staves grows to hold them.
TEST(NiffImport, StavesAreLaidOutFromTheStaffListAndThePageGrowsToHoldThem)
{
  // The staff heights are 64 and 66, about 3 % apart, so both should end up with the same height.
  // The second staff starts at 3280 on a page 3300 high and therefore runs past its lower edge,
  // which is what forces the page to grow.
  const NiffBytes system = NiffList(
      "syst", {NiffChunkOf("syhd", {}), NiffList("staf", {NiffStaffHeader(200, 100, 2000, 64)}),
               NiffList("staf", {NiffStaffHeader(200, 3280, 2000, 66)})});
  const NiffBytes file =
      NiffForm(SetupSection(), NiffList("data", {NiffList("page", {NiffPageHeader(2550, 3300), system})}));
  QuestionsRecorder questions;
  NewScore target;
  ASSERT_EQ(ImportBytes(target, file), 1);
  ASSERT_TRUE(SeekFirstStaff(target.score));
  // The rectangle is copied here because the next SeekStaff moves the same row to the second
  // staff.
  const Rect16 first = edit_rows::StaffRect(target.score, 0);
  ASSERT_EQ(SeekStaff(target.score, 0, 1), kLevelStaff);
  const Rect16 second = edit_rows::StaffRect(target.score, 0);
  EXPECT_EQ(first.top, 100);
  EXPECT_EQ(second.top, 3280);
  EXPECT_EQ(second.bottom - second.top, first.bottom - first.top);
  // The system's frame starts at its topmost staff, so it takes that staff's top of 100 from the
  // file.
  const Rect16 frame = Rect16::Load(GetSystemPosition(target.score, 0));
  EXPECT_EQ(frame.top, 100);
  // The page cursor was set by SeekFirstStaff and has not moved. Asking for more than 3280 + 60 =
  // 3340 proves the growth, since the file's own height of 3300 would fail.
  const LevelDescriptor page(PageView(CursorBlock(target.score, 0, kLevelPage)).Descriptor());
  EXPECT_GT(page.Word(LevelDescriptor::kHeight), second.top + 60);
}

TEST(NiffImport, BarlineStrokePatternsGiveTheirCodes)
{
  // The mapping cannot be turned round: patterns 2 and 146 both give 0x81, so the code alone does
  // not tell which strokes the file had.
  const std::pair<int, int> cases[] = {{2, 0x81}, {4, 0x82}, {10, 0x83}, {18, 0x84}, {19, 0x89},
                                       {139, 0x8b}, {42, 0x92}, {146, 0x81}};
  for (const auto& [pattern, code] : cases) EXPECT_EQ(NiffBarlineCode(pattern), code) << pattern;
}

TEST(NiffImport, ChordSymbolsSplitIntoTheirLabelFields)
{
  // Root and bass hold the note letter in the low digit, counted from C as 1, with 0x40 added for
  // a sharp and 0x80 for a flat. F# is 0x40 + 4 = 0x44, Bb is 0x80 + 7 = 0x87, and the bass E is
  // plain 3. A bass of 0 means the symbol names none.
  struct Case {
    const char* text;
    int root, bass;
    const char *tonality, *extension, *augmentation;
  };
  // "@" is read as a flat just like "b", and blanks around the text are dropped. "sus" counts as
  // an extension, which leaves its "4" for the last field. H is not a root letter here, so "H7"
  // keeps root 0 and its whole text lands in the augmentation field, where it is still kept for
  // display.
  const Case cases[] = {
      {"F#m7b5/E", 0x44, 3, "m", "7", "b5"},
      {"Bbmaj7", 0x87, 0, "maj", "7", ""},
      {"Csus4", 1, 0, "", "sus", "4"},
      {"H7", 0, 0, "", "", "H7"},
      {"  E@9 ", 0x83, 0, "", "9", ""},
  };
  for (const Case& c : cases) {
    CChordSymbolParser p;
    p.Parse(c.text);
    EXPECT_EQ(p.m_root, c.root) << c.text;
    EXPECT_EQ(p.m_bass, c.bass) << c.text;
    EXPECT_EQ(p.m_tonality, c.tonality) << c.text;
    EXPECT_EQ(p.m_extension, c.extension) << c.text;
    EXPECT_EQ(p.m_augmentation, c.augmentation) << c.text;
  }
}

TEST(NiffImport, AMutedStringInAGuitarGridStaysMuted)
{
  // One character stands for one string: "x" gives 0x20, "0" gives 0, and the digits 1 to 3 give
  // the fret with 0x10 set, so "3" becomes 0x13.
  const std::string grid = "x32010";
  const uint8_t expected[] = {0x20, 0x13, 0x12, 0, 0x11, 0};
  for (size_t i = 0; i < grid.size(); ++i) EXPECT_EQ(GuitarGridEntry(grid[i]), expected[i]) << i;
  EXPECT_EQ(GuitarGridEntry('X'), 0x20);
  // "9" is the open string; other characters count from "0".
  EXPECT_EQ(GuitarGridEntry('9'), 0x10);
  // The distance from "0" is combined with 0x10 by setting that bit, not by adding it. "?" is 15
  // places after "0" and gives 0x1F; "a" is 0x31 places after it, has the bit already and stays
  // 0x31, where an addition would give 0x41.
  EXPECT_EQ(GuitarGridEntry('8'), 0x18);
  EXPECT_EQ(GuitarGridEntry('?'), 0x1F);
  EXPECT_EQ(GuitarGridEntry('a'), 0x31);
}

// The clef's shape, its staff step (half spaces up from the bottom line)
// and octave give its code; a shape with no code places no clef.
TEST(NiffImport, ClefShapeAndStaffStepGiveTheClefCode)
{
  // Within one shape the step decides the code: shape 2 gives 14, 2 and 15 at steps 4, 6 and 8. An
  // octave mark moves to another code, in these rows 6 higher: 1 becomes 7 and 2 becomes 8.
  struct Case {
    uint8_t shape;
    uint8_t step;
    uint8_t octave;
    int code;  // 0: no clef
  } cases[] = {
      {1, 2, 0, 1},  {1, 0, 0, 13}, {1, 2, 2, 7},  {2, 6, 0, 2},  {2, 4, 0, 14}, {2, 8, 0, 15},
      {2, 6, 1, 8},  {3, 0, 0, 11}, {3, 2, 0, 3},  {3, 4, 0, 4},  {3, 6, 0, 5},  {3, 8, 0, 12},
      {4, 4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.shape) << " " << int(c.step) << " " << int(c.octave));
    // The chord after the clef gives the staff some music whether or not a clef is placed, so the
    // import is expected to succeed for shape 4 as well.
    const std::vector<NiffBytes> objects = {
        NiffSlice(1, 0),
        NiffObject("clef", {c.shape, c.step, c.octave}, {NiffPlace(20, 0)}),
        NiffSlice(2, 200),
        NiffPieceStem(true),
        NiffPieceNote(4, 2),
    };
    QuestionsRecorder questions;
    NewScore target;
    ASSERT_EQ(ImportBytes(target, OneStaffFile(SetupSection(), NiffPageHeader(2550, 3300),
                                               NiffStaffHeader(200, 400, 2000, 64), objects)),
              1);
    ASSERT_TRUE(SeekFirstStaff(target.score));
    const StaffRecords records = StaffRecords::OfRow(target.score, 0);
    std::vector<int> codes;
    // The usual walk over a staff's records: it starts at offset 0, and Next gives a negative
    // offset after the last record. A record begins with its four-character tag, and for a clef
    // byte 16 holds the code.
    for (int off = 0; off >= 0; off = records.Next(off))
      if (const uint8_t* r = records.At(off); r && std::string(reinterpret_cast<const char*>(r), 4) == "clef")
        codes.push_back(r[16]);
    // The whole list is compared, so a clef placed twice fails just like a wrong code, and code 0
    // demands that no clef record exists at all.
    EXPECT_EQ(codes, c.code ? std::vector<int>{c.code} : std::vector<int>{});
  }
}

TEST(NiffImport, ChordSymbolsAndGuitarGridsBecomeGuitarChordsOnTheirStaff)
{
  // At 0 "F#m7/C#", at 8 "D", at 10 the grid "xx0232", at 17 "E".
  const std::string table = std::string("F#m7/C#") + '\0' + "D" + '\0' + "xx0232" + '\0' + "E" + '\0';
  // Chords and grids name their text by its byte offset in the "stbl" chunk, counting the zero
  // that ends each string: "F#m7/C#" takes 7 + 1 bytes, so "D" starts at 8, the grid at 8 + 2 = 10
  // and "E" at 10 + 7 = 17.
  const NiffBytes setup = NiffList("setp", {NiffInfo("6b", 1, 300), NiffClt(NiffDefaultLengths()),
                                            NiffChunkOf("stbl", NiffText(table)), NiffList("prts", {NiffPart(0, -1, -1)})});
  // Tag 3 names the kind of object a symbol belongs to, in four characters. The tests use it to
  // tie a chord symbol to a time slice or to a grid.
  auto anchor = [](const char* kind) { return NiffTagBytes(3, NiffText(kind)); };
  const std::vector<NiffBytes> objects = {
      NiffSlice(1, 0),
      NiffSlice(2, 200),
      // Anchored to a grid before any grid, then to nothing: no chord.
      NiffObject("chrd", NiffBe16(17), {anchor("gtgr"), NiffPlace(0, -40)}),
      NiffObject("chrd", NiffBe16(17), {NiffPlace(0, -40)}),
      NiffObject("chrd", NiffBe16(0), {anchor("tmsl"), NiffPlace(0, -40)}),
      NiffSlice(2, 900),
      NiffObject("gtgr", NiffCat({{5, 6}, NiffBe16(10)}), {NiffPlace(0, -40)}),
      NiffObject("chrd", NiffBe16(8), {anchor("gtgr")}),
  };
  QuestionsRecorder questions;
  NewScore target;
  ASSERT_EQ(ImportBytes(target, OneStaffFile(setup, NiffPageHeader(2550, 3300), NiffStaffHeader(200, 400, 2000, 64), objects)), 1);
  ASSERT_TRUE(SeekFirstStaff(target.score));
  const StaffRecords records = StaffRecords::OfRow(target.score, 0);
  std::vector<const uint8_t*> chords;
  for (int off = 0; off >= 0; off = records.Next(off))
    if (const uint8_t* r = records.At(off); r && ConstRecordHeadView(r).Tag() == kGuchTag)
      chords.push_back(r);
  // Five objects make two records. Both "E" symbols are dropped, "F#m7/C#" makes a record of its
  // own, and the grid makes the second one, which the "D" after it joins as a label instead of
  // adding a third.
  ASSERT_EQ(chords.size(), 2u);

  const guitar_chord::ConstChordView symbol(chords[0] + CGuchObj::kChordAt), grid(chords[1] + CGuchObj::kChordAt);
  EXPECT_EQ(guitar_chord::ComposeLabel(symbol.Bytes(), guitar_chord::kShowLabel | guitar_chord::kShortMinor), "F#m7/C#");
  // A chord made from a symbol alone has no grid, while the one made from a grid carries its label
  // and its strings in the same record.
  EXPECT_EQ(symbol.Grid(), 0);
  EXPECT_EQ(guitar_chord::ComposeLabel(grid.Bytes(), guitar_chord::kShowLabel), "D");
  // The two bytes at the start of the grid object are {5, 6}: first the fret lines, then the
  // strings.
  EXPECT_EQ(grid.StringCount(), 6);
  EXPECT_EQ(grid.FretLines(), 5);
  // "xx0232" is stored in the order of its characters, coded as GuitarGridEntry does: the two
  // muted strings are 0x20, the open one 0 and the fretted ones 0x12, 0x13 and 0x12.
  const uint16_t entries[] = {0x20, 0x20, 0, 0x12, 0x13, 0x12};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(grid.StringEntry(i), entries[i]) << i;

  // Both boxes start and end where they were placed, above the staff: the
  // symbol at its time slice (200), the grid at its own (900).
  const Rect16 a = ConstRecordHeadView(chords[0]).Rect(), b = ConstRecordHeadView(chords[1]).Rect();
  // Vertical positions in a staff's records count from the top of the staff and grow downwards, so
  // a negative bottom edge lies above the staff.
  EXPECT_LT(a.bottom, 0);
  EXPECT_EQ(a.bottom, b.bottom);
  EXPECT_GT(a.bottom - a.top, 0);
  const Rect16 staff = edit_rows::StaffRect(target.score, 0);
  // The staff is 2000 units wide in the file but may come out with another width in the score. The
  // slice positions are therefore compared as a share of the width, with 1 allowed for rounding.
  const int width = staff.right - staff.left;
  EXPECT_NEAR(a.left, 200 * width / 2000, 1);
  EXPECT_NEAR(b.left, 900 * width / 2000, 1);
  EXPECT_LT(a.right, b.left);
}

TEST(NiffImport, ATrillLineIsAsLongAsItsWidthOnTheScaledPage)
{
  // 600 units an inch: everything is halved, the trill line's width too.
  const std::vector<NiffBytes> objects = {
      NiffSlice(1, 0),
      NiffSlice(2, 200),
      NiffPieceStem(true),
      NiffPieceNote(4, 4),
      NiffObject("ornm", NiffBe16(7), {NiffTagBytes(28, {}), NiffTagBytes(48, NiffBe16(800))}),
  };
  const NiffBytes bytes =
      OneStaffFile(SetupSection(1, 600), NiffPageHeader(5100, 6600), NiffStaffHeader(200, 400, 4000, 128), objects);
  QuestionsRecorder questions;
  NewScore target;
  ASSERT_EQ(ImportBytes(target, bytes), 1);
  ASSERT_TRUE(SeekFirstStaff(target.score));
  const StaffRecords records = StaffRecords::OfRow(target.score, 0);
  // Starting at -1 makes the test fail when no trill line is found, because the value then stays
  // far from 400.
  int width = -1;
  for (int off = 0; off >= 0; off = records.Next(off))
    if (const uint8_t* r = records.At(off); r && std::string(reinterpret_cast<const char*>(r), 4) == "tril")
      width = ConstRecordHeadView(r).Rect().right - ConstRecordHeadView(r).Rect().left;
  EXPECT_NEAR(width, 400, 40);
}

// The main check is that 300 damaged files can be imported one after another without a crash. The
// result itself may be any of the three that ImportBytes can return.
TEST(NiffImport, DamagedFilesAreRefusedOrReadWithoutFault)
{
  const NiffBytes piece = NiffOnePagePiece();
  // The fixed seed makes each run damage the same bytes, since the standard lays down the sequence
  // of mt19937. Any change in the number of draws per round shifts the damage in all rounds after
  // it.
  std::mt19937 random(20261215);
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    NiffBytes bytes = piece;
    // Between one and four bytes are changed. The value combined with a byte is 1 to 255, never 0,
    // so a single hit always alters it; two hits on the same byte can still cancel out.
    for (int flips = 1 + int(random() % 4); flips > 0; --flips)
      bytes[random() % bytes.size()] ^= uint8_t(1 + random() % 255);
    QuestionsRecorder questions;
    NewScore target;
    const int result = ImportBytes(target, bytes);
    EXPECT_TRUE(result == -1 || result == 0 || result == 1);
    if (result <= 0)
      ++refused;
  }
  // Most flips land in notes and positions, which read as other music.
  EXPECT_LT(refused, 300);
}

}  // namespace

namespace {

// A font definition: the offset of its name in the string table, the size in twentieths of a
// point, two words left at zero and a style byte. The test below expects style 1 to give weight
// 700 and style 2 to give italics.
NiffBytes Font(int name, int size, int style)
{
  return NiffChunkOf("fntd", NiffCat({NiffBe16(name), NiffBe16(size), NiffBe16(0), NiffBe16(0), {uint8_t(style)}}));
}

TEST(NiffImport, EachDistinctFontBecomesOneTextStyle)
{
  const std::string table = std::string("Times") + '\0' + "Arial" + '\0';
  // The second font repeats the first and must not make another style, so three definitions give
  // two. The name offset 6 is "Arial", after the five letters of "Times" and the zero that ends
  // it.
  const NiffBytes setup = NiffList("setp", {NiffInfo(), NiffClt(NiffDefaultLengths()), NiffChunkOf("stbl", NiffText(table)),
                                            NiffList("prts", {NiffPart(0, -1, -1)}),
                                            NiffList("fnts", {Font(0, 240, 1), Font(0, 240, 1), Font(6, 250, 2)})});
  QuestionsRecorder questions;
  NewScore target;
  // The styles a new editor already holds are counted first, so the imported ones are expected to
  // follow at before and before + 1, in the order of the file.
  const int before = target.editor.m_Styles.Count();
  ASSERT_EQ(ImportBytes(target, NiffForm(setup, NiffList("data", {Page(1, 1)}))), 1);
  ASSERT_EQ(target.editor.m_Styles.Count(), before + 2);
  const TextStyleEntry* times = target.editor.m_Styles.At(before);
  EXPECT_EQ(times->FaceName(), "Times");
  EXPECT_EQ(times->Height(), -12);
  EXPECT_EQ(times->Weight(), 700);
  const TextStyleEntry* arial = target.editor.m_Styles.At(before + 1);
  EXPECT_EQ(arial->Height(), -12);  // 250 twentieths, cut toward zero
  EXPECT_TRUE(arial->Italic());
  EXPECT_EQ(arial->Weight(), 0);
}


// Marks on stems, grace notes, tuplets, repeat signs and tempo indications.
TEST(NiffImport, StemMarksGraceNotesTupletsRepeatSignsAndTempoMarksArePlaced)
{
  // "  andante " is ten characters long with its blanks, so with the ending zero "Ritard." starts
  // at offset 11. The blanks and the small initial must not keep the word from being recognised as
  // a tempo.
  const std::string table = std::string("  andante ") + '\0' + "Ritard." + '\0';
  const NiffBytes setup = NiffList("setp", {NiffInfo("6b", 1, 300), NiffClt(NiffDefaultLengths()),
                                            NiffChunkOf("stbl", NiffText(table)), NiffList("prts", {NiffPart(0, -1, -1)})});
  auto above = [] { return NiffTagBytes(22, {0, 1}); };
  // The chunks of one tuplet find each other by the number in tag 18. The one that opens it also
  // has tag 28, which marks a start, and the ratio in tag 45; the chunks at the later chords
  // repeat the number alone.
  auto tuplet = [](int id, bool start) {
    const NiffBytes tag = NiffTagBytes(18, NiffBe16(id));
    if (!start)
      return NiffChunkOf("tupl", tag);
    return NiffChunkOf("tupl", NiffCat({tag, NiffTagBytes(28, {0, 3}),
                                        NiffTagBytes(45, NiffCat({NiffBe16(3), NiffBe16(4), NiffBe16(2), NiffBe16(4)}))}));
  };
  // A text of -1 means a mark with no words, since 0 is a valid offset and names the first string.
  // A bpm of 0 goes with the marks that consist of words only.
  auto tempo = [](int text, int bpm) {
    return NiffObject("tmpo", NiffCat({NiffBe16(text), NiffBe16(1), NiffBe16(4), NiffBe16(bpm)}), {NiffPlace(0, -60)});
  };
  // Order carries the meaning here: a mark belongs to the stem and note before it, and a tuplet
  // chunk stands before the stem it includes. Moving a line can therefore attach a mark to another
  // chord.
  const std::vector<NiffBytes> objects = {
      NiffSlice(1, 0),
      NiffObject("clef", {1, 2, 0}, {NiffPlace(20, 0)}),
      NiffObject("time", {4, 4}, {NiffPlace(90, 0)}),
      tempo(-1, 96),
      NiffSlice(2, 200),
      tempo(0, 0),
      tempo(11, 0),  // "Ritard." is no tempo word
      // Up stem: staccato by the stem goes below, a strong accent asked above,
      // a fermata above, three tremolo strokes.
      NiffPieceStem(true),
      NiffPieceNote(4, 2),
      NiffObject("artc", NiffBe16(4)),
      NiffObject("artc", NiffBe16(1), {above()}),
      NiffObject("artc", NiffBe16(8)),
      NiffObject("tmlo", {3}),
      NiffSlice(2, 400),
      tempo(-1, 120),
      // Down stem: a mordent with a sharp beside it goes above.
      NiffPieceStem(false),
      NiffPieceNote(4, 6),
      NiffObject("ornm", NiffBe16(1)),
      NiffObject("acdl", {4}, {NiffTagBytes(3, NiffText("ornm"))}),
      NiffSlice(2, 560),
      NiffPieceStem(true, {NiffTagBytes(14, {})}),
      NiffPieceNote(4, 3),
      NiffSlice(2, 600),
      NiffPieceStem(true),
      NiffPieceNote(4, 2),
      NiffSlice(2, 700),
      tuplet(9, true),
      NiffPieceStem(true, {NiffTagBytes(27, {1})}),
      NiffPieceNote(4, 2),
      NiffSlice(2, 760),
      tuplet(9, false),
      NiffPieceStem(true, {NiffTagBytes(27, {1})}),
      NiffPieceNote(4, 3),
      NiffSlice(2, 820),
      tuplet(9, false),
      NiffPieceStem(true, {NiffTagBytes(27, {1})}),
      NiffPieceNote(4, 4),
      NiffSlice(1, 1000),
      NiffPieceBar(),
      NiffObject("rept", NiffBe16(12), {NiffPlace(0, -40)}),
  };
  QuestionsRecorder questions;
  NewScore target;
  ASSERT_EQ(ImportBytes(target, OneStaffFile(setup, NiffPageHeader(2550, 3300), NiffStaffHeader(200, 400, 2000, 64), objects)), 1);
  ASSERT_TRUE(SeekFirstStaff(target.score));
  // The metronome mark at the very start becomes the tempo of the score and leaves no record. The
  // later one, 120, does not replace it but stands on the staff as the single "temk" counted
  // below.
  EXPECT_EQ(ConstScoreView(target.score).Tempo(), 96);

  const StaffRecords records = StaffRecords::OfRow(target.score, 0);
  std::vector<const uint8_t*> stems;
  std::vector<std::string> tags;
  for (int off = 0; off >= 0; off = records.Next(off))
    if (const uint8_t* r = records.At(off)) {
      tags.emplace_back(reinterpret_cast<const char*>(r), 4);
      if (tags.back() == "stem")
        stems.push_back(r);
    }
  auto count = [&](const char* tag) { return std::count(tags.begin(), tags.end(), tag); };
  // Seven stems: the two chords with marks, the grace note, the chord it leads to and the three
  // chords of the tuplet.
  ASSERT_EQ(stems.size(), 7u);
  // A mark has a field of two bits in the stem record, where 2 places it above and 3 below. The
  // staccato takes the top two bits and the accent the lowest two, so the byte is 0xC0 + 0x02 =
  // 0xC2 and any further mark in it would fail the test.
  EXPECT_EQ(stems[0][21], 3 << 6 | 2 << 0);  // staccato below, strong accent above
  EXPECT_EQ(stems[0][25] & 0x03, 2);         // fermata above
  // The low four bits give the number of tremolo strokes, here the 3 from the "tmlo" object; the
  // mask leaves the rest of the byte out of the comparison.
  EXPECT_EQ(stems[0][26] & 0x0F, 3);
  EXPECT_EQ(stems[1][22], 0x80 | 0x02);      // mordent above with its sharp
  EXPECT_EQ(stems[1][21], 0);

  EXPECT_EQ(count("grcn"), 1);
  const auto grace = std::find(tags.begin(), tags.end(), "grcn");
  ASSERT_NE(grace, tags.end());
  EXPECT_EQ(std::find(grace, tags.end(), "vrte") - grace, 3);  // grace chord, stem, head, then its chord

  // The first chord of the tuplet has the "tupl" record, the two others one "tup~" each, which
  // makes three members in all.
  EXPECT_EQ(count("tupl"), 1);
  EXPECT_EQ(count("tup~"), 2);
  EXPECT_EQ(count("repe"), 1);
  EXPECT_EQ(count("temp"), 1);  // andante; "Ritard." makes nothing
  EXPECT_EQ(count("temk"), 1);  // the second metronome mark
  for (int off = 0; off >= 0; off = records.Next(off))
    if (const uint8_t* r = records.At(off); r && std::string(reinterpret_cast<const char*>(r), 4) == "repe") {
      EXPECT_EQ(r[16], 3);
    } else if (r && std::string(reinterpret_cast<const char*>(r), 4) == "temp") {
      EXPECT_EQ(r[16], 4);
    }
}

TEST(NiffImport, ATupletOnDownStemsStandsBelowAndInvisibleObjectsStayHidden)
{
  // Tag 45 holds the ratio as four words and tag 19, which is empty, marks an object as invisible
  // by its mere presence.
  const NiffBytes ratio = NiffTagBytes(45, NiffCat({NiffBe16(3), NiffBe16(4), NiffBe16(2), NiffBe16(4)}));
  const NiffBytes hidden = NiffTagBytes(19, {});
  // The three tuplet chunks share the number 4, and the three chords under them have down stems.
  // Two rests follow, the second of them hidden, to show that the tag works on rests as it does on
  // chords.
  const std::vector<NiffBytes> objects = {
      NiffSlice(1, 0),
      NiffObject("clef", {1, 2, 0}, {NiffPlace(20, 0), hidden}),
      NiffSlice(2, 200),
      NiffChunkOf("tupl", NiffCat({NiffTagBytes(18, NiffBe16(4)), NiffTagBytes(28, {0, 3}), ratio})),
      NiffPieceStem(false, {hidden}),
      NiffPieceNote(4, 6),
      NiffSlice(2, 300),
      NiffChunkOf("tupl", NiffTagBytes(18, NiffBe16(4))),
      NiffPieceStem(false),
      NiffPieceNote(4, 5),
      NiffSlice(2, 400),
      NiffChunkOf("tupl", NiffTagBytes(18, NiffBe16(4))),
      NiffPieceStem(false),
      NiffPieceNote(4, 4),
      NiffSlice(2, 500),
      NiffPieceRest(4, 4),
      NiffSlice(2, 600),
      NiffObject("rest", {4, 4, 0, 1, 0, 4}, {hidden}),
  };
  QuestionsRecorder questions;
  NewScore target;
  ASSERT_EQ(ImportBytes(target, OneStaffFile(SetupSection(), NiffPageHeader(2550, 3300),
                                             NiffStaffHeader(200, 400, 2000, 64), objects)),
            1);
  ASSERT_TRUE(SeekFirstStaff(target.score));
  const StaffRecords records = StaffRecords::OfRow(target.score, 0);
  std::vector<bool> stemsHidden;
  int tuplets = 0;
  for (int off = 0; off >= 0; off = records.Next(off)) {
    const uint8_t* r = records.At(off);
    const std::string kind(reinterpret_cast<const char*>(r), 4);
    if (kind == "stem") {
      // Bit 0x02 of byte 5 is the hidden flag, at the same place in stem and clef records. Rests
      // are stored under the "stem" tag too, so the list gets five entries: three chords, then two
      // rests.
      stemsHidden.push_back((r[5] & 0x02) != 0);
    } else if (kind == "tupl") {
      ++tuplets;
      // The top bit of byte 29 puts the tuplet below. It has to come from the stems, as nothing in
      // the tuplet chunks asks for a side.
      EXPECT_EQ(r[29] & 0x80, 0x80) << "below the down stems";
    } else if (kind == "clef") {
      EXPECT_EQ(r[5] & 0x02, 0x02) << "the invisible clef";
    }
  }
  EXPECT_EQ(tuplets, 1);
  // The first chord and the second rest are invisible.
  EXPECT_EQ(stemsHidden, (std::vector<bool>{true, false, false, false, true}));
}

// Groupings and the staves a barline joins reach the part's staff table by
// slot and from there every system, also one the file gives none; each
// slot keeps the smallest distance any system gives it, and a staff
// shorter than its system keeps its own ends.
TEST(NiffImport, GroupingsDistancesAndIndentsComeFromEverySystem)
{
  // The last argument of the header is the slot, the staff's place in the part's staff table.
  // Systems that leave staves out or give different distances are matched through it.
  auto staff = [](int x, int y, int width, int slot, std::vector<NiffBytes> objects = {}) {
    objects.insert(objects.begin(), NiffStaffHeader(x, y, width, 64, 0, slot));
    return NiffList("staf", objects);
  };
  auto grouping = [](int type, int first, int last) {
    return NiffChunkOf("grup", NiffCat({{uint8_t(type)}, NiffBe16(first), NiffBe16(last)}));
  };
  auto bar = [](int extends, int staves) {
    return NiffObject("barl", NiffCat({{1, uint8_t(extends)}, NiffBe16(staves)}));
  };
  // Braces over staves 0-1 and 1-2 overlap into one; the barline of staff 1
  // reaches past the system's end and stops at its last staff.
  const NiffBytes first =
      NiffList("syst", {NiffChunkOf("syhd", {}), NiffList("grup", {grouping(3, 0, 1), grouping(3, 1, 2)}),
                        staff(100, 100, 2000, 0, {NiffSlice(1, 0), bar(0, 1)}),
                        staff(100, 180, 2000, 1, {NiffSlice(1, 0), bar(2, 3)}), staff(200, 300, 1800, 2)});
  // The second system has no grouping and no barlines, so whatever joins it shows must have come
  // from the part's table. Its staves lie at other distances, which lets each slot find its
  // minimum in a different system.
  const NiffBytes second = NiffList("syst", {NiffChunkOf("syhd", {}), staff(100, 600, 2000, 0),
                                             staff(100, 690, 2000, 1), staff(100, 800, 2000, 2)});
  const NiffBytes file = NiffForm(
      SetupSection(), NiffList("data", {NiffList("page", {NiffPageHeader(2550, 3300), first, second})}));
  QuestionsRecorder questions;
  NewScore target;
  ASSERT_EQ(ImportBytes(target, file), 1);
  ASSERT_TRUE(SeekFirstStaff(target.score));
  // The part's own table, filled from both systems; the lists read further down are the copies
  // each system keeps.
  const StaffList table(target.editor.GetStaffTable(0));
  ASSERT_EQ(table.Count(), 3);
  const std::vector<int> joins = {0x37, 0x13, 0x55};
  // The mask keeps the three low bits of each of the three lowest hex digits, so the other bits of
  // the word do not enter the comparison.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(table.Entry(k).Joins() & 0x777, joins[size_t(k)]) << "slot " << k;
  // Slot 0: 17 in the first system, 27 in the second; slot 1: 57, then 47.
  EXPECT_EQ(table.Entry(0).Distance(), 17);
  EXPECT_EQ(table.Entry(1).Distance(), 47);
  for (int s = 0; s < 2; ++s) {
    ASSERT_EQ(SeekSystem(target.score, 0, s), kLevelSystem);
    const StaffList list(GetStaffList(target.score, 0));
    for (int t = 0; t < 3; ++t) EXPECT_EQ(list.Entry(t).Joins() & 0x777, joins[size_t(t)]) << s << " " << t;
  }
  ASSERT_EQ(SeekSystem(target.score, 0, 0), kLevelSystem);
  ASSERT_EQ(SeekStaff(target.score, 0, 2), kLevelStaff);
  const ConstStaffHeadView shorter(CursorBlock(target.score, 0, kLevelStaff));
  // The system runs from 100 to 2100 and its third staff from 200 to 2000, which leaves 100 free
  // at either end.
  EXPECT_EQ(shorter.LeftIndent(), 100);
  EXPECT_EQ(shorter.RightIndent(), 100);
}

// Whatever the file marks invisible is hidden with the records it goes
// with: both halves of a tie and a slur, the trill, the hairpin, the dynamic
// and the time signature.
TEST(NiffImport, ObjectsTheFileMarksInvisibleAreHiddenWithTheirPartners)
{
  const NiffBytes hidden = NiffTagBytes(19, {});
  // The tie and the slur have the invisible tag at their start only, the ends at the later chords
  // being plain. The record at the far end must be hidden all the same, which an import treating
  // both ends separately would miss.
  const std::vector<NiffBytes> objects = {
      NiffSlice(1, 0),
      NiffObject("clef", {1, 2, 0}, {NiffPlace(20, 0)}),
      NiffObject("time", {4, 4}, {NiffPlace(90, 0), hidden}),
      NiffSlice(2, 200),
      NiffObject("dynm", {4}, {NiffPlace(0, 110), hidden}),
      NiffObject(
          "hrpn", {1},
          {NiffPlace(30, 110), NiffTagBytes(48, NiffBe16(300)), NiffTagBytes(17, NiffBe16(20)), hidden}),
      NiffPieceStem(true),
      NiffPieceNote(4, 2),
      NiffObject("tie ", {}, {NiffTagBytes(28, {}), NiffTagBytes(18, NiffBe16(1)), hidden}),
      NiffObject("slur", {}, {NiffTagBytes(18, NiffBe16(5)), NiffTagBytes(28, {}), hidden}),
      NiffSlice(2, 400),
      NiffPieceStem(true),
      NiffPieceNote(4, 2),
      NiffObject("tie ", {}, {NiffTagBytes(18, NiffBe16(1))}),
      NiffObject("ornm", NiffBe16(7), {hidden}),
      NiffSlice(2, 600),
      NiffPieceStem(true),
      NiffPieceNote(4, 3),
      NiffObject("slur", {}, {NiffTagBytes(18, NiffBe16(5))}),
      NiffSlice(1, 1000),
      NiffPieceBar(),
  };
  QuestionsRecorder questions;
  NewScore target;
  ASSERT_EQ(ImportBytes(target, OneStaffFile(SetupSection(), NiffPageHeader(2550, 3300),
                                             NiffStaffHeader(200, 400, 2000, 64), objects)),
            1);
  ASSERT_TRUE(SeekFirstStaff(target.score));
  const StaffRecords records = StaffRecords::OfRow(target.score, 0);
  std::map<std::string, std::pair<int, int>> kinds;  // hidden and shown records of each kind
  for (int off = 0; off >= 0; off = records.Next(off))
    if (const uint8_t* r = records.At(off)) {
      // Indexing the map creates a pair of zeros for a tag met for the first time, so the counts
      // need no setup. The same holds in the check below, where a kind that was never made
      // compares as 0 and 0 and fails.
      auto& [hiddenCount, shown] = kinds[std::string(reinterpret_cast<const char*>(r), 4)];
      ++((r[5] & 0x02) ? hiddenCount : shown);
    }
  // One hidden record and none shown is asked of each kind, so a missing record, a second one or a
  // visible half all fail.
  for (const char* kind : {"tmsg", "dyns", "dyna", "dyn-", "tieb", "tie-", "slur", "slu-", "tril", "tri-"})
    EXPECT_EQ(kinds[kind], std::make_pair(1, 0)) << kind;
  // Hiding the marks must not spread to the chords that carry them.
  EXPECT_EQ(kinds["stem"], std::make_pair(0, 3));
}

// The build runs with overlapping unisons and the part marked as being
// built; both are put back whether the build succeeds or fails (a time
// slice without placement fails it).
TEST(NiffImport, TheBuildLeavesTheOverlapOptionAndThePartFlagsAsItFoundThem)
{
  // A time slice written without its placement tag. The file still loads, since the expected
  // result is 0 and not -1, so the failure happens during the build, after the option and the
  // flags have been changed.
  const NiffBytes unplacedSlice = NiffObject("tmsl", {1, 0, 0, 0, 4});
  for (const bool fails : {false, true}) {
    const std::vector<NiffBytes> objects = {fails ? unplacedSlice : NiffSlice(1, 0), NiffSlice(2, 200),
                                            NiffPieceStem(true), NiffPieceNote(4, 2)};
    QuestionsRecorder questions;
    // Both starting values are tried because a build that simply set the option to a fixed value
    // at the end would pass with one of them.
    for (const bool overlap : {false, true}) {
      Notation().overlapNotes = overlap;
      NewScore fresh;
      EXPECT_EQ(ImportBytes(fresh, OneStaffFile(SetupSection(), NiffPageHeader(2550, 3300),
                                                NiffStaffHeader(200, 400, 2000, 64), objects)),
                fails ? 0 : 1);
      EXPECT_EQ(Notation().overlapNotes, overlap) << fails;
      SeekPart(fresh.score, 0, 0);
      // The part is still there after a build that failed midway, unlike in the files refused for
      // their structure, which are expected to leave no part. Its flags can therefore be checked
      // in both cases.
      const uint8_t* part = CursorBlock(fresh.score, 0, kLevelPart);
      ASSERT_NE(part, nullptr);
      EXPECT_EQ(ConstPartView(part).Flags(3), 0) << fails;
      EXPECT_EQ(ConstPartView(part).Flags(0), 1) << fails;
    }
    // The notation options are shared by the whole program, so the value is set back for the tests
    // that run later.
    Notation().overlapNotes = false;
  }
}

TEST(NiffImport, ASlurTakesTheFilesEndsAndControlPoints)
{
  QuestionsRecorder questions;
  NewScore target;
  ASSERT_EQ(ImportBytes(target, NiffTwoVoicePiece()), 1);
  ASSERT_TRUE(SeekFirstStaff(target.score));
  const StaffRecords records = StaffRecords::OfRow(target.score, 0);
  // The points of every slur on the staff are gathered in one list, each as two signed 16-bit
  // words, x before y. Comparing it with four points thus also shows that there is just one slur.
  std::vector<std::array<int, 2>> points;
  for (int off = 0; off >= 0; off = records.Next(off))
    if (const uint8_t* r = records.At(off); r && std::string(reinterpret_cast<const char*>(r), 4) == "slur")
      for (int i = 0; i < 4; ++i)
        points.push_back({kv::LoadI16LE(r, kCurvePoints + 4 * size_t(i)),
                          kv::LoadI16LE(r, kCurvePoints + 4 * size_t(i) + 2)});
  // Anchored 5 units inside the placed stems, 20 above them; the control
  // points 40 and 30 further in and up (one unit a dot at 300 dpi).
  const std::vector<std::array<int, 2>> expected = {{225, -20}, {265, -50}, {575, -50}, {615, -20}};
  EXPECT_EQ(points, expected);
}

// Staff marks, span lines and pedal lines.
TEST(NiffImport, FingeringsBowingsBreathMarksOctaveAndPedalLinesAndSpanWordsArePlaced)
{
  const std::string table = std::string("rit.") + '\0';
  const NiffBytes setup = NiffList("setp", {NiffInfo("6b", 1, 300), NiffClt(NiffDefaultLengths()),
                                            NiffChunkOf("stbl", NiffText(table)), NiffList("prts", {NiffPart(0, -1, -1)})});
  // Ties a mark to the time slice instead of to the note before it; the fingerings and the bowing
  // below are placed this way.
  const NiffBytes onSlice = NiffTagBytes(3, NiffText("tmsl"));
  // Points of pedal line 4 (a line with change notches), the first one
  // starting it.
  auto pedal = [](int shape, int x, bool start) {
    // Points of one line share the number in tag 18. Only the opening point has tag 28, so the
    // later ones join the line already begun.
    if (start)
      return NiffObject("pdlp", {uint8_t(shape)}, {NiffPlace(x, 100), NiffTagBytes(18, NiffBe16(4)), NiffTagBytes(28, {})});
    return NiffObject("pdlp", {uint8_t(shape)}, {NiffPlace(x, 100), NiffTagBytes(18, NiffBe16(4))});
  };
  const std::vector<NiffBytes> objects = {
      NiffSlice(1, 0),
      NiffObject("clef", {1, 2, 0}, {NiffPlace(20, 0)}),
      NiffObject("time", {4, 4}, {NiffPlace(90, 0)}),
      NiffSlice(2, 200),
      NiffPieceStem(true),
      NiffPieceNote(4, 2),
      NiffObject("fing", {3}, {onSlice, NiffPlace(0, 90)}),
      NiffObject("fing", {12}, {onSlice, NiffPlace(0, 90)}),  // no such finger
      NiffObject("artc", NiffBe16(5), {onSlice, NiffPlace(0, -30)}),
      NiffObject("octv", {1, 1}, {NiffPlace(0, -50), NiffTagBytes(48, NiffBe16(400))}),
      NiffObject("tmpo", NiffCat({NiffBe16(0), NiffBe16(0), NiffBe16(0), NiffBe16(0)}), {NiffPlace(0, -60)}),
      NiffObject("dynm", {13}, {NiffPlace(0, 100)}),
      pedal(4, 0, true),
      NiffSlice(2, 400),
      NiffPieceStem(true),
      NiffPieceNote(4, 2),
      NiffObject("rest", {14, 0, 0, 1, 0, 4}, {NiffPlace(60, -20)}),
      pedal(4, 0, false),
      NiffSlice(2, 600),
      NiffPieceStem(true),
      NiffPieceNote(4, 2),
      pedal(4, 0, false),
      NiffSlice(2, 800),
      NiffPieceStem(true),
      NiffPieceNote(4, 2),
      pedal(4, 60, false),
      NiffObject("pdlp", {4}, {NiffPlace(0, 100), NiffTagBytes(18, NiffBe16(7)), NiffTagBytes(28, {})}),  // one point
      // A pedal sign without placement stands half a staff above the staff,
      // whatever the height of its time slice.
      NiffSlice(2, 900, 40),
      NiffObject("pdlp", {1}, {}),
      NiffSlice(1, 1000),
      NiffPieceBar(),
  };
  QuestionsRecorder questions;
  NewScore target;
  ASSERT_EQ(ImportBytes(target, OneStaffFile(setup, NiffPageHeader(2550, 3300), NiffStaffHeader(200, 400, 2000, 64), objects)), 1);
  ASSERT_TRUE(SeekFirstStaff(target.score));
  const StaffRecords records = StaffRecords::OfRow(target.score, 0);
  std::map<std::string, std::vector<const uint8_t*>> byTag;
  for (int off = 0; off >= 0; off = records.Next(off))
    if (const uint8_t* r = records.At(off))
      byTag[std::string(reinterpret_cast<const char*>(r), 4)].push_back(r);
  // Gives the record when there is exactly one with that tag, and null when there is none or more
  // than one. The checks for null therefore also catch duplicates, for example a second "fing"
  // made from the invalid finger 12.
  auto one = [&](const char* tag) -> const uint8_t* {
    return byTag[tag].size() == 1 ? byTag[tag][0] : nullptr;
  };
  const uint8_t* finger = one("fing");
  ASSERT_NE(finger, nullptr);
  EXPECT_EQ(ConstStaffMarkRecordView(finger).Value(), 3);
  EXPECT_NE(one("bowg"), nullptr);
  EXPECT_NE(one("brth"), nullptr);
  const uint8_t* octave = one("all8");
  ASSERT_NE(octave, nullptr);
  // Several records are told apart by the word at offset 20: the kind of octave line here, the
  // word "rit." as 16 and the dynamic 13 as 2 below.
  EXPECT_EQ(kv::LoadU16LE(octave, 20), 0x1000);
  const uint8_t* rit = one("ritt");
  ASSERT_NE(rit, nullptr);
  EXPECT_EQ(kv::LoadU16LE(rit, 20), 16);
  const uint8_t* sfz = one("sfzd");
  ASSERT_NE(sfz, nullptr);
  EXPECT_EQ(kv::LoadU16LE(sfz, 20), 2);
  // One pedal line of four points: its end and two change notches; the
  // line with one point makes nothing.
  EXPECT_NE(one("pedd"), nullptr);
  // The starting point makes the "pedd" record and the other three points one "ped^" each.
  EXPECT_EQ(byTag["ped^"].size(), 3u);
  const uint8_t* sign = one("pedl");
  ASSERT_NE(sign, nullptr);
  const Rect16 staff = edit_rows::StaffRect(target.score, 0);
  // Half the staff height above the staff is a negative position. The third argument of its slice,
  // 40, must not show up in the result.
  EXPECT_NEAR(ConstRecordHeadView(sign).Rect().bottom, -(staff.bottom - staff.top) / 2, 1);
}


// Endings ride on the barlines where they start and end.
TEST(NiffImport, EndingsAreKeptOnTheirBarlines)
{
  const std::string table = std::string("1.") + '\0' + "2-3." + '\0';
  const NiffBytes setup = NiffList("setp", {NiffInfo("6b", 1, 300), NiffClt(NiffDefaultLengths()),
                                            NiffChunkOf("stbl", NiffText(table)), NiffList("prts", {NiffPart(0, -1, -1)})});
  // The text is an offset into the table: "1." and its ending zero take 3 bytes, so "2-3." is
  // found at 3.
  auto ending = [](int kind, int text) { return NiffObject("altg", NiffCat({{uint8_t(kind)}, NiffBe16(text)})); };
  const std::vector<NiffBytes> objects = {
      NiffSlice(1, 0),
      NiffSlice(2, 200),
      NiffPieceStem(true),
      NiffPieceNote(2, 2),
      NiffSlice(1, 500),
      NiffPieceBar(),
      ending(1, 0),
      NiffSlice(2, 100),
      NiffPieceStem(true),
      NiffPieceNote(2, 2),
      NiffSlice(1, 500),
      NiffPieceBar(),
      ending(3, 3),
      NiffSlice(2, 100),
      NiffPieceStem(true),
      NiffPieceNote(2, 2),
      NiffSlice(1, 500),
      NiffPieceBar(),
  };
  QuestionsRecorder questions;
  NewScore target;
  ASSERT_EQ(ImportBytes(target, OneStaffFile(setup, NiffPageHeader(2550, 3300), NiffStaffHeader(200, 400, 2000, 64), objects)), 1);
  ASSERT_TRUE(SeekFirstStaff(target.score));
  const StaffRecords records = StaffRecords::OfRow(target.score, 0);
  // One pair for each barline in staff order, with zeros where no ending begins. Barlines without
  // endings stay in the list, so an ending kept on the wrong barline shows up as a shifted pair.
  std::vector<std::pair<int, int>> endings;
  for (int off = 0; off >= 0; off = records.Next(off))
    if (const uint8_t* r = records.At(off); r && std::string(reinterpret_cast<const char*>(r), 4) == "barl")
      endings.emplace_back(ConstBarlineRecordView(r).Ending(), ConstBarlineRecordView(r).EndingCount());
  // The opening barline, the three of the file, the one closing the system;
  // the endings numbered in order: the first ends where the second starts.
  const std::vector<std::pair<int, int>> expected = {{0, 0}, {0x01, 1}, {0x22, 2}, {0, 0}, {0, 0}};
  EXPECT_EQ(endings, expected);
}


// A rest of several measures fills its measure with the count tag 35 gives.
TEST(NiffImport, AMultiMeasureRestTakesItsCount)
{
  // The two rests differ only in tag 35, whose word {0, 4} asks for four measures. The second rest
  // has no such tag and must fall back to a single measure.
  const std::vector<NiffBytes> objects = {
      NiffSlice(1, 0),
      NiffObject("time", {4, 4}, {NiffPlace(40, 0)}),
      NiffSlice(2, 200),
      NiffObject("rest", {12, 4, 0, 1, 0, 4}, {NiffTagBytes(35, {0, 4})}),
      NiffSlice(1, 1000),
      NiffPieceBar(),
      NiffSlice(2, 100),
      NiffObject("rest", {12, 4, 0, 1, 0, 4}),
      NiffSlice(1, 900),
      NiffPieceBar(),
  };
  QuestionsRecorder questions;
  NewScore target;
  ASSERT_EQ(ImportBytes(target, OneStaffFile(SetupSection(), NiffPageHeader(2550, 3300), NiffStaffHeader(200, 400, 2000, 64), objects)), 1);
  ASSERT_TRUE(SeekFirstStaff(target.score));
  const StaffRecords records = StaffRecords::OfRow(target.score, 0);
  std::vector<int> codes;
  for (int off = 0; off >= 0; off = records.Next(off))
    if (const uint8_t* r = records.At(off); r && std::string(reinterpret_cast<const char*>(r), 4) == "stem")
      codes.push_back(r[16]);
  // Byte 16 of a rest of this kind is 128 plus the number of measures, so the expected codes are
  // 132 and 129.
  EXPECT_EQ(codes, (std::vector<int>{128 + 4, 128 + 1}));
}

// A marking the file puts between the parts of a chord ends nothing: the
// sharp, the dot and the heads that follow it still belong to the chord.
TEST(NiffImport, AMarkingInsideAChordLeavesItsAccidentalDotAndHeads)
{
  const std::string table = std::string("D") + '\0' + "x00232" + '\0';
  const NiffBytes setup = NiffList("setp", {NiffInfo("6b", 1, 300), NiffClt(NiffDefaultLengths()),
                                            NiffChunkOf("stbl", NiffText(table)), NiffList("prts", {NiffPart(0, -1, -1)})});
  // Each marking makes a different record, and a case fails by name when its kind of marking cuts
  // the chord short.
  struct Case {
    const char* what;
    NiffBytes marking;
    const char* tag;  // the record the marking makes
  };
  const Case cases[] = {
      {"dynamic", NiffObject("dynm", {4}, {NiffPlace(0, 110)}), "dyns"},
      {"breath mark", NiffObject("rest", {14, 0, 0, 1, 0, 4}, {NiffPlace(60, -20)}), "brth"},
      {"guitar grid", NiffObject("gtgr", NiffCat({{5, 6}, NiffBe16(2)}), {NiffPlace(0, -40)}), "guch"},
      {"chord symbol", NiffObject("chrd", NiffBe16(0), {NiffTagBytes(3, NiffText("tmsl")), NiffPlace(0, -40)}), "guch"},
  };
  for (const Case& c : cases) {
    // The marking is put in twice: between the first head and its sharp and dot, and again between
    // the second and the third head. Both places have to leave the chord open.
    const std::vector<NiffBytes> objects = {
        NiffSlice(1, 0),
        NiffObject("clef", {1, 2, 0}, {NiffPlace(20, 0)}),
        NiffObject("time", {4, 4}, {NiffPlace(90, 0)}),
        NiffSlice(2, 200),
        NiffPieceStem(true),
        NiffPieceNote(3, 2),
        c.marking,
        NiffObject("acdl", {4}),
        NiffObject("augd", {}),
        NiffPieceNote(3, 4),
        c.marking,
        NiffPieceNote(3, 6),
        NiffSlice(1, 1000),
        NiffPieceBar(),
    };
    QuestionsRecorder questions;
    NewScore target;
    ASSERT_EQ(ImportBytes(target, OneStaffFile(setup, NiffPageHeader(2550, 3300), NiffStaffHeader(200, 400, 2000, 64),
                                               objects)),
              1)
        << c.what;
    ASSERT_TRUE(SeekFirstStaff(target.score));
    const StaffRecords records = StaffRecords::OfRow(target.score, 0);
    const std::span<uint8_t> stream = records.Bytes();
    std::vector<int> stems;
    int markings = 0;
    for (int off = 0; off >= 0; off = records.Next(off))
      if (const uint8_t* r = records.At(off)) {
        const std::string tag(reinterpret_cast<const char*>(r), 4);
        // The comparison serves as the count of copies to insert, so the offset is added once for
        // a stem and not at all for other records. The line after it counts the same way.
        stems.insert(stems.end(), tag == "stem", off);
        markings += tag == c.tag;
      }
    // A chord cut in two by the marking would leave a second stem here, or lose heads in the check
    // on the notes below.
    ASSERT_EQ(stems.size(), 1u) << c.what;
    const uint8_t* stem = stream.data() + stems[0];
    EXPECT_EQ(stem[chord::kStemDots] & 0x0F, 1) << c.what;
    const std::vector<size_t> notes = chord::NoteOffsets(stream, size_t(stems[0]));
    ASSERT_EQ(notes.size(), 3u) << c.what;
    int sharps = 0;
    for (size_t note : notes)
      if (stream[note + chord::kNoteStep] == 130)
        sharps += (stream[note + chord::kNoteAccidental] & 0xFC) == 0x80;
    EXPECT_EQ(sharps, 1) << c.what;
    // Both copies must also have made their own record; a chord kept whole by ignoring the
    // markings does not pass.
    EXPECT_EQ(markings, 2) << c.what;
  }
}

}  // namespace

// A file whose events sit at x 0 of their measure puts its barlines on the
// first note: they move midway between the last note before and the measure
// start, and the system's closing barline stays.
TEST(NiffImport, BarlinesOnTheFirstNoteOfAMeasureAreCentred)
{
  // Imports the same two measures with their first notes at the given distance from the measure
  // start and returns the left edges of the barlines. A failed import gives an empty list, which
  // the size checks below turn into a failure.
  auto barlines = [](int firstEventX) {
    const std::vector<NiffBytes> objects = {
        NiffSlice(1, 0),      NiffSlice(2, firstEventX), NiffPieceStem(true), NiffPieceNote(2, 2),
        NiffSlice(2, 200),    NiffPieceStem(true),       NiffPieceNote(2, 2), NiffSlice(1, 600),
        NiffPieceBar(),       NiffSlice(2, firstEventX), NiffPieceStem(true), NiffPieceNote(2, 2),
        NiffSlice(1, 600),    NiffPieceBar(),
    };
    QuestionsRecorder questions;
    NewScore target;
    std::vector<int> xs;
    if (ImportBytes(target, OneStaffFile(SetupSection(), NiffPageHeader(2550, 3300), NiffStaffHeader(200, 400, 2000, 64),
                                         objects)) != 1 ||
        !SeekFirstStaff(target.score))
      return xs;
    const StaffRecords records = StaffRecords::OfRow(target.score, 0);
    for (int off = 0; off >= 0; off = records.Next(off))
      if (const uint8_t* r = records.At(off); r && std::string(reinterpret_cast<const char*>(r), 4) == "barl")
        xs.push_back(ConstRecordHeadView(r).Rect().left);
    return xs;
  };
  // The two files differ only in the place of the first notes. With 100 the notes stand clear of
  // the barline and nothing moves, so that result is the measure for the other.
  const std::vector<int> atStart = barlines(0), inside = barlines(100);
  // The opening barline, the file's two, and the system's closing one.
  ASSERT_EQ(atStart.size(), 4u);
  ASSERT_EQ(inside.size(), 4u);
  // Notes at 0 and 200, the next measure at 600: its barline goes to 400.
  EXPECT_EQ(atStart[1] - atStart[0], inside[1] - inside[0] - 200);
  // No note follows the file's second barline, so there is none for it to collide with and it
  // keeps its place.
  EXPECT_EQ(atStart[2], inside[2]);
  EXPECT_EQ(atStart[3], inside[3]);
}
