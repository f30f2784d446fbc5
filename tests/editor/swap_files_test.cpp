/*
 * Writes the staff blocks of a small score to temporary swap files and reads them back, comparing
 * block sizes and a dump of the whole score tree. Reading is all or nothing: a file that does not
 * fit the score returns 0 and leaves each staff as it was. The last test covers the clean-up of
 * leftover files, which works by name pattern and only inside the private temporary folder.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "editor/score_session.h"
#include "editor/swap_files.h"
#include "score/cursors.h"
#include "score/staff_stream.h"
#include "support/score_builder.h"
#include "undo_fixture.h"

namespace {

using kv::BlockTable;
using kvtest::SwapFileCount;
using kvtest::TreeDump;

class SwapFilesTest : public kvtest::UndoTest {
 protected:
  // Two staves in the first system and one in the second give three blocks, the count behind the
  // file sizes expected below.
  SwapFilesTest() { b.Part("P").Page().System().Staff().Record("clef", 18, 40).Staff().System().Staff(); }
  kv::BlockId StaffBlock(int system, int staff)
  {
    // Uses cursor row 3 and closes it before and after, leaving row 0 to the edits. The seeks must
    // run from part down to staff, since each level is looked up inside the one above.
    ClosePart(b.Score(), 3);
    SeekPart(b.Score(), 3, 0);
    SeekPage(b.Score(), 3, 0);
    SeekSystem(b.Score(), 3, system);
    SeekStaff(b.Score(), 3, staff);
    kv::BlockId id = CursorOf(b.Score(), 3).Block(kLevelStaff);
    ClosePart(b.Score(), 3);
    return id;
  }
  // Grows the first staff to 3072 bytes.
  void GrowFirstStaff()
  {
    ClosePart(b.Score(), 0);
    SeekPart(b.Score(), 0, 0);
    SeekPage(b.Score(), 0, 0);
    SeekSystem(b.Score(), 0, 0);
    SeekStaff(b.Score(), 0, 0);
    // The size is read again on every pass because inserting enlarges the block. A failed
    // assertion leaves only this helper, not the test that called it.
    while (BlockTable::Global().Size(CursorOf(b.Score(), 0).Block(kLevelStaff)) < 3072)
      ASSERT_NE(CreateObjectAt(b.Score(), 0, 500, 32, 1), nullptr);
  }

  kvtest::ScoreBuilder b;
  // Constructed before the fixture's constructor body adds the staves, so the session takes the
  // header and score while the builder is still empty.
  CScoreSession session{b.Header(), b.Score()};
};

TEST_F(SwapFilesTest, AFileHoldsEachStaffBlockWholeAndReadsBackAGrownStaff)
{
  std::string path;
  ASSERT_EQ(session.SwapOutStaffData(path), 1);
  EXPECT_EQ(std::filesystem::file_size(path), 3u * 1024u);
  EXPECT_EQ(std::filesystem::path(path).parent_path(), *kv::TempFolder());
  EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("KVU", 0), 0u);

  GrowFirstStaff();
  std::string grown;
  ASSERT_EQ(session.SwapOutStaffData(grown), 1);
  // The grown staff takes 3072 bytes and the other two 1024 each, 5120 in all.
  EXPECT_EQ(std::filesystem::file_size(grown), 3072u + 2048u);
  std::string withGrowth = TreeDump(b.Score());

  // Back to the 1024-byte staff, then forward again: the block takes the
  // size of the staff in the file both ways.
  ASSERT_EQ(session.SwapInStaffData(path), 1);
  EXPECT_EQ(BlockTable::Global().Size(StaffBlock(0, 0)), 1024u);
  ASSERT_EQ(session.SwapInStaffData(grown), 1);
  EXPECT_EQ(BlockTable::Global().Size(StaffBlock(0, 0)), 3072u);
  EXPECT_EQ(TreeDump(b.Score()), withGrowth);
}

TEST_F(SwapFilesTest, AShortOrCorruptFileIsRefusedAndNoStaffChanges)
{
  std::string path;
  ASSERT_EQ(session.SwapOutStaffData(path), 1);
  // Growing the staff after the swap makes the score differ from the file, so even a partly
  // applied read would change the dump.
  GrowFirstStaff();
  std::string current = TreeDump(b.Score());
  std::string good;
  {
    // The inner scope closes the input stream before the same path is rewritten below.
    std::ifstream in(path, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string badSize = good;
  // Blocks lie end to end, so the second staff's fields start at byte 1024 of the file.
  badSize[1024 + 34] = 0x7f;  // second staff claims 32639 bytes
  std::string badHead = good;
  badHead[38] = 0x10;  // used bytes no longer add up
  // The length cases cut one byte, drop the third block exactly at its boundary, or add a fourth
  // block of zeros. The last two keep the right length and damage a field inside a block.
  const Case cases[] = {
      {"short", good.substr(0, good.size() - 1)},
      {"missing staff", good.substr(0, 2048)},
      {"longer", good + std::string(1024, '\0')},
      {"size word", badSize},
      {"head", badHead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(session.SwapInStaffData(path), 0);
    EXPECT_EQ(TreeDump(b.Score()), current);
  }
  EXPECT_EQ(session.SwapInStaffData(runtime.Path() + "/absent"), 0);
}

TEST_F(SwapFilesTest, StartUpCleanUpRemovesOnlyOurSwapFilesFromThePrivateFolder)
{
  auto dir = kv::TempFolder();
  ASSERT_TRUE(dir);
  for (const char* name : {"KVU1A2B.TMP", "KVUFFFF.TMP", "OTHER1.TMP"}) std::ofstream(*dir / name) << "x";
  // A file of the shared folder that matches the pattern is never touched.
  std::filesystem::path shared = std::filesystem::path(runtime.Path()) / "KVU0001.TMP";
  std::ofstream(shared) << "x";
  // Two of the three names start with KVU and end in .TMP, hence the count.
  EXPECT_EQ(DeleteTempFiles(), 2);
  EXPECT_TRUE(std::filesystem::exists(*dir / "OTHER1.TMP"));
  EXPECT_TRUE(std::filesystem::exists(shared));
  // Removal by explicit path is refused as well, since the file lies outside the private folder
  // despite its matching name.
  EXPECT_FALSE(kv::RemoveTempFile(shared));
  EXPECT_TRUE(std::filesystem::exists(shared));
}

}  // namespace
