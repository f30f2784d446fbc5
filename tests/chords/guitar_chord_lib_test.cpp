/*
 * Checks the chord library end to end: loading the built-in set, writing and reading library files
 * of three versions, surviving damaged input, and sorting, grouping and searching entries. Small
 * helpers build a chord in memory, a 12-byte file header and a raw file, so that a test can put
 * together exactly the bytes it wants to be read. Most tests then compare the returned count, the
 * entries left in the library and the messages recorded by the fixture. The incomplete-copy mark
 * is followed as well, because it tells whether the library may be written over the file it came
 * from.
 */
#include "chords/guitar_chord_lib.h"

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/core/bytes.h"
#include "support/recording_questions.h"
#include "support/test_paths.h"

using namespace guitar_chord;

namespace {

using Guch = std::array<uint8_t, CGuitarChordLib::kGuchSize>;

// Builds a chord from its label, a position and the entry of string 0, with the default grid. The
// low six bits of the root choose the letter (1 is C, 5 is G), 0x40 makes it sharp and 0x80 flat.
// The array is returned by value, so the pointer from MakeGuch(1).data() holds only until the end
// of the full expression.
Guch MakeGuch(uint8_t root, const char* tonality = "", const char* extension = "", uint8_t position = 1,
              uint16_t string0 = 0)
{
  Guch guch{};
  uint8_t* chord = guch.data() + CGuitarChordLib::kChordAt;
  SetLabel(chord, root, 0, tonality, extension, "");
  chord[kGrid] = kDefaultGrid;
  chord[kPosition] = position;
  ChordView(chord).SetStringEntry(0, string0);
  return guch;
}

// The count is written as given and never compared with the records a test appends, which lets a
// header promise more than the file holds.
std::vector<uint8_t> Header(uint32_t magic, uint32_t version, uint32_t count)
{
  std::vector<uint8_t> bytes(12);
  kv::StoreU32LE(bytes.data(), 0, magic);
  kv::StoreU32LE(bytes.data(), 4, version);
  kv::StoreU32LE(bytes.data(), 8, count);
  return bytes;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
  // The temporary stream truncates an existing file and closes at the end of this statement, so
  // the bytes are complete before the next read.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class ChordLibrary : public ::testing::Test {
 protected:
  kvtest::QuestionsRecorder questions;
  kvtest::ScratchDir scratch;
};

}  // namespace

TEST_F(ChordLibrary, BuiltInLibraryHoldsTerminatedChordsOfSixStrings)
{
  CGuitarChordLib lib;
  ASSERT_EQ(lib.LoadBuiltIn(), 258);
  for (int i = 0; i < lib.Count(); ++i) {
    const ConstChordView chord(lib.Entry(i));
    EXPECT_EQ(chord.StringCount(), 6) << i;
    // Both grids have the high digit 6, in line with the six strings checked above; only the low
    // digit may differ.
    EXPECT_TRUE(chord.Grid() == 0x65 || chord.Grid() == 0x66) << i;
    EXPECT_GE(chord.Position(), 1) << i;
    EXPECT_FALSE(chord.IsPrimary()) << i;
  }
  // The open G7 is the first G7.
  Guch g7 = MakeGuch(5, "", "7");
  // The search begins at index 0 and compares labels only, so the probe needs no diagram.
  const int at = lib.FindLabel(g7.data(), 0);
  ASSERT_GE(at, 0);
  EXPECT_EQ(ComposeLabel(lib.Entry(at), 0), "G7");
  EXPECT_EQ(ConstChordView(lib.Entry(at)).Position(), 1);
}

TEST_F(ChordLibrary, WrittenLibraryReadsBackByteForByte)
{
  CGuitarChordLib lib;
  Guch full = MakeGuch(0x41, "min", "13", 0x85, 0x5091);
  uint8_t* chord = full.data() + CGuitarChordLib::kChordAt;
  ChordView(chord).SetAugmentation("(add13)xx");
  ChordView(chord).SetStringEntry(15, 0xFFFF);  // beyond the grid's strings, kept
  lib.Add(full.data());
  lib.Add(MakeGuch(1).data());
  const auto path = scratch / "lib.GCL";
  ASSERT_TRUE(lib.WriteFile(path));
  CGuitarChordLib back;
  ASSERT_EQ(back.ReadFile(path), 2);
  // This compares the two libraries with each other only; the literal text checked next would also
  // show a loss that happened in Add.
  EXPECT_EQ(back.Serialize(), lib.Serialize());
  EXPECT_EQ(ConstChordView(back.Entry(0)).Augmentation(), "(add13)xx");
  EXPECT_TRUE(questions.shown.empty());
}

TEST_F(ChordLibrary, FailedWriteKeepsTheOldFileAndSaysSo)
{
  CGuitarChordLib lib;
  lib.Add(MakeGuch(1).data());
  const auto path = scratch / "lib.GCL";
  ASSERT_TRUE(lib.WriteFile(path));
  // Memory now holds two chords and the file one, so reading back 1 at the end shows that neither
  // failed write touched it.
  lib.Add(MakeGuch(2).data());
  // A folder in the file's place: the new library cannot be renamed over it.
  const auto blocked = scratch / "blocked.GCL";
  std::filesystem::create_directories(blocked / "inside");
  EXPECT_FALSE(lib.WriteFile(blocked));
  // A file in the folder's place: no temporary file can be made.
  EXPECT_FALSE(lib.WriteFile(path / "lib.GCL"));
  ASSERT_EQ(questions.shown.size(), 2u);
  EXPECT_NE(questions.shown[0].text.find("blocked.GCL"), std::string::npos);
  CGuitarChordLib back;
  EXPECT_EQ(back.ReadFile(path), 1);
  // No temporary file is left behind.
  int files = 0;
  // The iterator does not descend into folders: it meets lib.GCL and blocked.GCL, but not the
  // folder inside the latter.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.Path())) ++files;
  EXPECT_EQ(files, 2);
}

TEST_F(ChordLibrary, HostileFilesGiveTheBuiltInLibraryOrLeaveItUnchanged)
{
  const std::vector<uint8_t> record(kSize, 'A');  // texts without their NULs
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
    int count;  // afterwards; -2: unchanged
    bool message;
    bool incomplete;  // not to be written over the file it came from
  };
  std::vector<uint8_t> unterminated = Header(CGuitarChordLib::kMagic, 3, 1);
  unterminated.insert(unterminated.end(), record.begin(), record.end());
  // The header promises two records, but one whole record and 20 bytes follow, so one chord is
  // expected.
  std::vector<uint8_t> cut = Header(CGuitarChordLib::kMagic, 3, 2);
  cut.insert(cut.end(), record.begin(), record.end());
  cut.insert(cut.end(), record.begin(), record.begin() + 20);
  // Files cut inside a record, or of a count beyond the file: the whole
  // records before the cut are kept, of every version.
  std::vector<uint8_t> oldRecord(70, 0);
  std::memcpy(oldRecord.data() + 14, MakeGuch(5).data() + CGuitarChordLib::kChordAt, kSize);
  std::vector<uint8_t> oldCut = Header(CGuitarChordLib::kMagic, 2, 3);
  oldCut.insert(oldCut.end(), oldRecord.begin(), oldRecord.end());
  oldCut.insert(oldCut.end(), oldRecord.begin(), oldRecord.begin() + 30);
  // Two records of 70 bytes follow the largest possible count. The reader has to go by the bytes
  // present, as this count times 70 does not fit in 32 bits.
  std::vector<uint8_t> oldBeyond = Header(CGuitarChordLib::kMagic, 1, 0xFFFFFFFF);
  for (int i = 0; i < 2; ++i) oldBeyond.insert(oldBeyond.end(), oldRecord.begin(), oldRecord.end());
  // A result of -1 has two outcomes: a file shorter than its header leaves the library as it was
  // without a message, while a wrong magic, an unknown version or an oversized file brings in the
  // 258 built-in chords with one message. A count of 0 is a complete, empty library; a huge count
  // with no records also gives 0 chords, but marks the copy incomplete.
  const Case cases[] = {
      {"short header", {0x67, 0x6C, 0x69}, -1, -2, false, false},
      {"version 2 cut inside a record", oldCut, 1, 1, false, true},
      {"version 1 count beyond the file", oldBeyond, 2, 2, false, true},
      {"magic in other case", Header(0x62494C47, 3, 0), -1, 258, true, true},
      {"version 4", Header(CGuitarChordLib::kMagic, 4, 0), -1, 258, true, true},
      {"count beyond the file", Header(CGuitarChordLib::kMagic, 3, 0xFFFFFFFF), 0, 0, false, true},
      {"version 3 cut inside a record", cut, 1, 1, false, true},
      {"empty library", Header(CGuitarChordLib::kMagic, 3, 0), 0, 0, false, false},
      {"unterminated texts", unterminated, 1, 1, false, false},
      {"larger than any library", std::vector<uint8_t>((16 << 20) + 1), -1, 258, true, true},
  };
  const auto path = scratch / "hostile.GCL";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    questions.shown.clear();
    CGuitarChordLib lib;
    // One chord beforehand makes "unchanged" visible as a count of 1.
    lib.Add(MakeGuch(1).data());
    WriteBytes(path, c.bytes);
    EXPECT_EQ(lib.ReadFile(path), c.result);
    EXPECT_EQ(lib.Count(), c.count == -2 ? 1 : c.count);
    EXPECT_EQ(questions.shown.size(), c.message ? 1u : 0u);
    EXPECT_EQ(lib.IsIncompleteCopy(), c.incomplete);
    for (int i = 0; i < lib.Count(); ++i) {
      const ConstChordView chord(lib.Entry(i));
      // The last byte of each text field has to be NUL whatever the file held, or reading the text
      // would run on into the next field.
      EXPECT_EQ(lib.Entry(i)[kTonality + kTonalitySize - 1], 0);
      EXPECT_EQ(lib.Entry(i)[kExtension + kExtensionSize - 1], 0);
      EXPECT_EQ(lib.Entry(i)[kAugmentation + kAugmentationSize - 1], 0);
      EXPECT_LE(chord.Augmentation().size(), 9u);
    }
  }
  // Letter index 'A' & 63 = 1 with the sharp bit: still a name; an index
  // past the letters names nothing.
  std::string label;
  AppendNoteName(label, 0x3F);
  EXPECT_EQ(label, " ");
}

TEST_F(ChordLibrary, OldVersionsTakeBytes14To69AndVersion1LowersBarreRows)
{
  for (uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    std::vector<uint8_t> bytes = Header(CGuitarChordLib::kMagic, version, 1);
    // The chord fills bytes 14 to 69, so the 0xEE filler survives only in the first 14 bytes; a
    // wrong offset would draw it into the chord.
    std::vector<uint8_t> record(70, 0xEE);
    Guch g = MakeGuch(5, "", "", 1, 0x6291);  // barre row 2 on string 0 to 6
    ChordView(g.data() + 16).SetStringEntry(1, 0x0213);  // no barre bit: unchanged
    // Lowering row 0 would borrow from the digit above: 0x3080 - 0x100 is 0x2F80.
    ChordView(g.data() + 16).SetStringEntry(2, 0x0080 | 0x3000);  // barre row 0 stays
    std::memcpy(record.data() + 14, g.data() + 16, kSize);
    bytes.insert(bytes.end(), record.begin(), record.end());
    CGuitarChordLib lib;
    ASSERT_EQ(lib.ReadBytes(bytes), 1);
    const ConstChordView chord(lib.Entry(0));
    // Version 1 counts the barre row one higher: 0x6291 - 0x100 gives 0x6191. Version 2 entries
    // are taken as they are.
    EXPECT_EQ(chord.StringEntry(0), version == 1 ? 0x6191 : 0x6291);
    EXPECT_EQ(chord.StringEntry(1), 0x0213);
    EXPECT_EQ(chord.StringEntry(2), 0x3080);
  }
}

TEST_F(ChordLibrary, MalformedBuiltInDataLeavesTheLibraryUnchanged)
{
  // One chord "C" of one string, then the same cut inside its text.
  const std::vector<uint8_t> good = {1, 0, 0, 0, 1, 0, 'm', 0, 0, 0, 0x12, 1, 0x11, 0x00};
  CGuitarChordLib lib;
  ASSERT_EQ(lib.UnpackBuiltIn(good), 1);
  EXPECT_EQ(ComposeLabel(lib.Entry(0), 0), "Cmin");
  // Besides data ending inside a text, these hold a text of ten characters, one more than the nine
  // an augmentation may have, and data without any chord.
  const std::vector<uint8_t> cuts[] = {
      {1, 0, 0, 0, 1, 0, 'm'},
      {1, 0, 0, 0, 1, 0, 0, 0, 'a', 'u', 'g', 'm', 'e', 'n', 't', 'e', 'd', '9', 0, 0x12, 1, 0, 0},
      {0, 0, 0, 0},
  };
  for (const auto& cut : cuts) {
    EXPECT_EQ(lib.UnpackBuiltIn(cut), 0);
    // Malformed data must not clear or extend the library: the "Cmin" unpacked before is still its
    // only entry.
    EXPECT_EQ(lib.Count(), 1);
  }
}

TEST_F(ChordLibrary, LoadFallsBackToTheBuiltInLibraryAndAnEmptyFileStaysEmpty)
{
  // The library path follows this variable, so it is set before the first Load; otherwise the test
  // would work on the user's own data folder.
  setenv("XDG_DATA_HOME", scratch.Path().c_str(), 1);
  CGuitarChordLib lib;
  EXPECT_EQ(lib.Load(), 258);  // no file yet
  const auto path = GetChordLibraryPath();
  ASSERT_TRUE(path);
  CGuitarChordLib empty;
  ASSERT_TRUE(empty.WriteFile(*path));
  CGuitarChordLib again;
  // An existing file with no chords is a valid library, so 0 is expected here and not the 258
  // given for a missing file.
  EXPECT_EQ(again.Load(), 0);
  EXPECT_TRUE(questions.shown.empty());
  EXPECT_FALSE(lib.IsIncompleteCopy());  // there was no file to lose
  EXPECT_FALSE(again.IsIncompleteCopy());
  // A file too short for its header: the built-in set stands in for it.
  WriteBytes(*path, {0x67, 0x6C});
  CGuitarChordLib broken;
  EXPECT_EQ(broken.Load(), 258);
  // The mark keeps the built-in chords standing in here from being saved over the file that could
  // not be read.
  EXPECT_TRUE(broken.IsIncompleteCopy());
  unsetenv("XDG_DATA_HOME");
}

TEST_F(ChordLibrary, LabelsSortByRootAccidentalThenTextsAndPrimaryFirst)
{
  CGuitarChordLib lib;
  lib.Add(MakeGuch(0x82).data());       // Db: after every sharp
  lib.Add(MakeGuch(0x41).data());       // C#: after every natural
  lib.Add(MakeGuch(1, "m").data());     // Cm after C
  lib.Add(MakeGuch(7).data());          // B
  lib.Add(MakeGuch(1, "", "", 5).data());
  lib.Add(MakeGuch(1, "", "", 1).data());
  lib.Add(MakeGuch(1, "", "", 3).data());
  lib.SetPrimary(6);                    // C at position 3 becomes primary
  lib.Sort();
  std::vector<std::string> labels;
  std::vector<int> positions;
  for (int i = 0; i < lib.Count(); ++i) {
    labels.push_back(ComposeLabel(lib.Entry(i), 0));
    positions.push_back(ConstChordView(lib.Entry(i)).Position());
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"C", "C", "C", "Cmin", "B", "C#", "Db"}));
  // The primary chord leads its group despite its position 3; the others follow by rising
  // position, although 5 was added before 1.
  EXPECT_EQ((std::vector<int>(positions.begin(), positions.begin() + 3)), (std::vector<int>{3, 1, 5}));
  EXPECT_TRUE(ConstChordView(lib.Entry(0)).IsPrimary());

  // Tonality case folds, extension case counts.
  EXPECT_EQ(CompareChordLabels(MakeGuch(1, "MAJ").data() + 16, MakeGuch(1, "maj").data() + 16), 0);
  // M7 and m7 name different chords, so ignoring case here would merge their groups.
  EXPECT_NE(CompareChordLabels(MakeGuch(1, "", "M7").data() + 16, MakeGuch(1, "", "m7").data() + 16), 0);
}

TEST_F(ChordLibrary, GroupPositionAndPrimaryActOnOneLabel)
{
  CGuitarChordLib lib;
  // Entries 10, 11 and 40 are G with positions 1, 2 and 1; the other 38 are C.
  for (int i = 0; i < 41; ++i) lib.Add(MakeGuch(i == 10 || i == 11 || i == 40 ? 5 : 1, "", "", uint8_t(1 + i % 5)).data());
  int index = 40;
  // Returns the size of the label's group and replaces the index by the zero-based place within
  // it: entry 40 is the third G, hence 2. An index out of range gives 0 and -1.
  EXPECT_EQ(lib.GetGroupPosition(index), 3);
  EXPECT_EQ(index, 2);
  index = 99;
  EXPECT_EQ(lib.GetGroupPosition(index), 0);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(lib.SetPrimary(11), 3);
  // Only one chord of a label can be primary, so marking entry 10 takes the mark from entry 11.
  // The result is the group's size.
  EXPECT_EQ(lib.SetPrimary(10), 3);
  EXPECT_TRUE(ConstChordView(lib.Entry(10)).IsPrimary());
  EXPECT_FALSE(ConstChordView(lib.Entry(11)).IsPrimary());
  EXPECT_EQ(lib.SetPrimary(0), 38);
  EXPECT_TRUE(ConstChordView(lib.Entry(10)).IsPrimary());  // other group left alone
  Guch g = MakeGuch(5);
  // The start index is itself searched: entry 11 is found, not 40.
  EXPECT_EQ(lib.FindLabel(g.data(), 11), 11);
  // Unlike FindLabel, this compares the position too, yet the primary mark on entry 10 does not
  // prevent the match. No G has position 4, so the changed probe below finds nothing.
  EXPECT_EQ(lib.FindChord(g.data()), 10);
  ChordView(g.data() + 16).SetPositionByte(4);
  EXPECT_EQ(lib.FindChord(g.data()), -1);
  EXPECT_EQ(lib.GetChord(41, g.data()), -1);
  EXPECT_FALSE(lib.Remove(-1));
}
