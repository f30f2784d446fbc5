// Saving scores: what the reader reads, the writer writes back so that it
// reads again into the same score; a save that fails leaves the old file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "editor/vav_writer.h"
#include "platform/core/file_replace.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/system_view.h"
#include "platform/core/block_table.h"
#include "score/text_style_table.h"
#include "support/full_disk.h"
#include "support/score_builder.h"
#include "support/test_paths.h"
#include "support/vav_scores.h"
#include "tests/editor/vav_fixture.h"

namespace vavtest {
namespace {

std::vector<uint8_t> FileBytes(const std::filesystem::path& path)
{
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

std::vector<std::string> FolderNames(const std::filesystem::path& folder)
{
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A file of every version the tests write reads, is saved, and the saved
// file reads into the same blocks and styles.
TEST_F(VavReaderTest, EveryScoreFileReadSavesAndReadsAgainIntoTheSameScore)
{
  kvtest::ScratchDir dir;
  CTextStyleTable styles;
  TextStyleEntry extra;
  extra.SetName("Title");
  extra.SetHeight(-40);
  styles.Add(extra);
  for (int v : kvtest::kVavVersions) {
    SCOPED_TRACE(v);
    auto source = kvtest::BuildVavSampleScore(v);
    ASSERT_EQ(Read(WriteVav(source->Score(), {.version = v, .styles = &styles})), 1);
    const auto first = TreeImage(Score(), true);
    const std::vector<uint8_t> firstStyles = Session().m_Styles.SaveRaw();

    std::string error;
    ASSERT_TRUE(SaveVavFile(Session(), dir / "saved.vav", &error)) << error;
    DropScore();
    const std::vector<uint8_t> saved = FileBytes(dir / "saved.vav");
    ASSERT_GE(saved.size(), 6u);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "VAV ");
    EXPECT_EQ(saved[4] << 8 | saved[5], kVavNewestVersion);
    ASSERT_EQ(Read(saved), 1) << testing::PrintToString(Messages());
    EXPECT_EQ(FirstDifference(TreeImage(Score(), true), first), "");
    EXPECT_EQ(Session().m_Styles.SaveRaw(), firstStyles);
    DropScore();
  }
  EXPECT_TRUE(m_questions.shown.empty());
  EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"saved.vav"});
}

// Clef codes beyond the ten the oldest files use (clefs on other lines and
// their changes) are kept through a save and a read.
TEST_F(VavReaderTest, ClefsOnEveryLineAndTheirChangesSaveAndReadBack)
{
  kvtest::ScoreBuilder b;
  b.Part().Page().System(Rect16{0, 50, 2400, 300}).Staff(Rect16{150, 100, 2400, 180});
  const std::vector<int> codes = {11, 12, 13, 14, 15, 0x8B, 0x8F};
  for (int code : codes) b.Record("clef", 18, 0, {uint8_t(code)});
  ASSERT_EQ(Read(WriteVav(b.Score(), {.version = kVavNewestVersion})), 1);
  std::vector<int> read;
  for (const std::vector<uint8_t>& block : TreeImage(Score(), false))
    for (size_t i = 0; i + 18 <= block.size(); ++i)
      if (std::equal(block.begin() + long(i), block.begin() + long(i) + 4, "clef"))
        read.push_back(block[i + 16]);
  EXPECT_EQ(read, codes);
  DropScore();
}

// A save that cannot finish (a full disk, a folder that is a file, a folder
// that is not there) says why and leaves the file that was there as it was,
// with no stray file beside it; one that finishes keeps the old file's
// permissions.
TEST_F(VavReaderTest, SaveReplacesTheOldFileOnlyWhenTheWholeFileIsWritten)
{
  kvtest::ScratchDir dir;
  auto source = kvtest::BuildVavSampleScore(287);
  ASSERT_EQ(Read(WriteVav(source->Score())), 1);
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  std::ofstream(dir / "score.vav", std::ios::binary).write("old", 3);
  std::ofstream(dir / "plain-file", std::ios::binary).write("x", 1);
  ASSERT_EQ(::chmod((dir / "score.vav").c_str(), 0640), 0);

  struct Case {
    const char* name;
    std::filesystem::path path;
    bool fullDisk;
    const char* reason;
  };
  const Case cases[] = {
      {"full disk", dir / "score.vav", true, "No space left on device"},
      {"folder is a file", dir / "plain-file" / "score.vav", false, "Not a directory"},
      {"no such folder", dir / "missing" / "score.vav", false, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::FullDiskWrites full;
    std::optional<kv::ScopedFileWrites> writes;
    if (c.fullDisk)
      writes.emplace(full);
    std::string error;
    EXPECT_FALSE(SaveVavFile(Session(), c.path, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_NE(error.find(c.path.string()), std::string::npos) << error;
    EXPECT_EQ(FileBytes(dir / "score.vav"), old);
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"plain-file", "score.vav"}));
  }

  std::string error;
  ASSERT_TRUE(SaveVavFile(Session(), dir / "score.vav", &error)) << error;
  EXPECT_EQ(FileBytes(dir / "score.vav"), WriteVav(Score(), {.styles = &Session().m_Styles}));
  struct stat saved {};
  ASSERT_EQ(::stat((dir / "score.vav").c_str(), &saved), 0);
  EXPECT_EQ(saved.st_mode & 0777, 0640u);
  EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"plain-file", "score.vav"}));
}

// A staff with few free bytes after its records would be grown by the
// reader at every read; saved, it keeps its size from one save to the next.
TEST_F(VavReaderTest, StaffWithFewFreeBytesKeepsItsSizeFromSaveToSave)
{
  kvtest::ScratchDir dir;
  auto source = kvtest::BuildVavSampleScore(287);
  ASSERT_EQ(Read(WriteVav(source->Score())), 1);
  kv::BlockTable& table = kv::BlockTable::Global();
  ConstPartView part(table.Data(ConstScoreView(Score()).Part(0)));
  const kv::BlockId id = ConstSystemView(table.Data(ConstPageView(table.Data(part.Page(0))).System(0))).Staff(0);
  {
    StaffHeadView head(StaffBlock(0, 0, 0));
    const int cut = head.Free() - 20;
    ASSERT_GT(cut, 0);
    head.SetSize(int16_t(head.Size() - cut));
    head.SetFree(20);
    ASSERT_TRUE(table.Realloc(id, size_t(head.Size())));
  }
  const int tight = StaffHeadView(StaffBlock(0, 0, 0)).Size();
  std::vector<int> sizes;
  for (int round = 0; round < 3; ++round) {
    std::string error;
    ASSERT_TRUE(SaveVavFile(Session(), dir / "tight.vav", &error)) << error;
    DropScore();
    ASSERT_EQ(Read(FileBytes(dir / "tight.vav")), 1);
    sizes.push_back(StaffHeadView(StaffBlock(0, 0, 0)).Size());
  }
  EXPECT_EQ(sizes, std::vector<int>(3, tight + kVavMinFreeBeforeRecord - 20));
  EXPECT_GE(StaffHeadView(StaffBlock(0, 0, 0)).Free(), kVavMinFreeBeforeRecord);
}

// A staff whose stream does not add up is not written: the save is refused
// and nothing is created.
TEST_F(VavReaderTest, DamagedStaffIsNotSaved)
{
  kvtest::ScratchDir dir;
  auto source = kvtest::BuildVavSampleScore(287);
  ASSERT_EQ(Read(WriteVav(source->Score())), 1);
  StaffHeadView head(StaffBlock(0, 0, 0));
  head.Stream()[4] = 0;  // "sbeg" of length 0
  std::string error;
  EXPECT_FALSE(SaveVavFile(Session(), dir / "damaged.vav", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(FolderNames(dir.Path()).empty());
}

}  // namespace
}  // namespace vavtest
