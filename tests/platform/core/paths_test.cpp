/*
 * Checks how paths are split, how a file is found when the case of its name differs, and how
 * temporary files are created and removed. The path functions work on text alone, while the other
 * tests use real folders on disk. The last test points XDG_RUNTIME_DIR at a scratch folder,
 * because TempFolder places its own folder below it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>

#include "platform/core/paths.h"
#include "platform/core/temp_files.h"
#include "support/test_paths.h"

namespace kv {
namespace {

TEST(Paths, SplitOnBothSeparators)
{
  struct Case {
    const char* path;
    const char* name;
    const char* folderWith;
    const char* folderWithout;
    const char* ext;
  } cases[] = {
      {"C:\\Scores\\Waltz.VAV", "Waltz.VAV", "C:\\Scores\\", "C:\\Scores", "VAV"},
      {"/home/u/pages/p1.tif", "p1.tif", "/home/u/pages/", "/home/u/pages", "tif"},
      {"mixed/dir\\file", "file", "mixed/dir\\", "mixed/dir", ""},
      {"bare.mid", "bare.mid", "", "", "mid"},
      {"\\root", "root", "\\", "", ""},
      {"dir/", "", "dir/", "dir", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileNamePart(c.path), c.name) << c.path;
    // With true the folder keeps its closing separator, with false it loses it, so "\\root" gives
    // "\\" and then an empty string.
    EXPECT_EQ(FolderPart(c.path, true), c.folderWith) << c.path;
    EXPECT_EQ(FolderPart(c.path, false), c.folderWithout) << c.path;
    EXPECT_EQ(ExtensionPart(c.path), c.ext) << c.path;
  }
  // Doubled and trailing separators produce no empty parts.
  EXPECT_EQ(SplitPath("C:\\a//b\\"), (std::vector<std::string_view>{"C:", "a", "b"}));
}

TEST(Paths, FindsAFileNameWithoutRegardToCase)
{
  kvtest::ScratchDir dir;
  std::ofstream(dir / "Page1.TIF") << "x";
  std::ofstream(dir / "exact.tif") << "x";
  std::ofstream(dir / "EXACT.tif") << "x";
  EXPECT_EQ(FindFileNoCase(dir.Path(), "page1.tif"), dir / "Page1.TIF");
  // Two names differ only in case here, so an exact match has to win over one found without regard
  // to case.
  EXPECT_EQ(FindFileNoCase(dir.Path(), "EXACT.tif"), dir / "EXACT.tif");
  EXPECT_FALSE(FindFileNoCase(dir.Path(), "page2.tif"));
  // A name containing a separator is refused, which keeps the search inside the given folder.
  EXPECT_FALSE(FindFileNoCase(dir.Path(), "..\\Page1.TIF"));
  EXPECT_FALSE(FindFileNoCase(dir.Path(), ""));
  EXPECT_FALSE(FindFileNoCase(dir / "missing", "page1.tif"));
}

TEST(TempFiles, FolderIsPrivateAndNamesAreUnique)
{
  auto folder = TempFolder();
  ASSERT_TRUE(folder);
  struct stat st;
  ASSERT_EQ(stat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto a = CreateTempFile("KVU", ".TMP");
  auto b = CreateTempFile("KVU", ".TMP");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->parent_path(), *folder);
  EXPECT_TRUE(a->filename().string().starts_with("KVU"));
  EXPECT_TRUE(a->filename().string().ends_with(".TMP"));
  // The prefix may not carry a path, or the file would land outside the temporary folder.
  EXPECT_FALSE(CreateTempFile("../KVU"));

  auto other = CreateTempFile("KVT", "");
  ASSERT_TRUE(other);
  // The prefix matches without regard to case, so "kvu" removes both KVU files, returns their
  // number and leaves the KVT file alone.
  EXPECT_EQ(RemoveTempFiles("kvu"), 2);
  EXPECT_FALSE(std::filesystem::exists(*a));
  EXPECT_TRUE(std::filesystem::exists(*other));
  {
    TempFileGuard guard(*other);
  }
  EXPECT_FALSE(std::filesystem::exists(*other));
}

TEST(TempFiles, AFolderOpenToOthersIsClosedAndALinkIsRefused)
{
  kvtest::ScratchDir runtime;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // The value is copied before setenv, which may invalidate the pointer that getenv returned.
  std::string savedValue = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);

  std::filesystem::create_directory(runtime / "korvandeli");
  // The mode is set explicitly because the umask limits what create_directory grants.
  chmod((runtime / "korvandeli").c_str(), 0777);
  auto folder = TempFolder();
  ASSERT_TRUE(folder);
  struct stat st;
  ASSERT_EQ(stat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The folder has to go first, since the link below takes the same name.
  std::filesystem::remove(runtime / "korvandeli");
  std::filesystem::create_directory(runtime / "elsewhere");
  std::filesystem::create_directory_symlink(runtime / "elsewhere", runtime / "korvandeli");
  EXPECT_FALSE(TempFolder());
  EXPECT_FALSE(CreateTempFile("KVU"));

  // The environment belongs to the whole process, so later tests need the former value, or no
  // variable if there was none.
  if (saved)
    setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace kv
