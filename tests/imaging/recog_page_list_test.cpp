// The page list of a recognition job and the paper a job's largest page
// asks for.
#include <gtest/gtest.h>

#include "imaging/recog_page_list.h"

namespace {

TEST(RecogPageListTest, IterationWalksTheEntriesInOrderAndEndsWithNull)
{
  CRecogPageList list;
  EXPECT_EQ(list.GetFirstPage(), nullptr);
  EXPECT_EQ(list.GetCurrentPage(), nullptr);
  // A part header has page number 0 and a list of its own; the pages of a file count from 1 and
  // carry no list.
  list.AddTail(std::make_unique<CRecogPage>("Flute", 0, std::make_unique<CRecogPageList>()));
  list.AddTail(std::make_unique<CRecogPage>("/scans/a.tif", 1, nullptr));
  list.AddTail(std::make_unique<CRecogPage>("/scans/a.tif", 2, nullptr));
  std::vector<std::pair<std::string, int>> seen;
  for (CRecogPage* page = list.GetFirstPage(); page; page = list.GetNextPage()) {
    EXPECT_EQ(list.GetCurrentPage(), page);
    seen.emplace_back(page->m_strName, page->m_nPage);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"Flute", 0}, {"/scans/a.tif", 1}, {"/scans/a.tif", 2}}));
  // Running off the end clears the current entry, and a further GetNextPage stays at null instead
  // of starting over.
  EXPECT_EQ(list.GetCurrentPage(), nullptr);
  EXPECT_EQ(list.GetNextPage(), nullptr);
  // GetFirstPage restarts the walk, so the GetNextPage below yields the second entry. The two
  // checks depend on this order.
  EXPECT_TRUE(list.GetFirstPage()->IsPartHeader());
  EXPECT_FALSE(list.GetNextPage()->IsPartHeader());
  // Taking the entries out leaves an empty list that iterates afresh.
  EXPECT_EQ(list.TakeAll().size(), 3u);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetFirstPage(), nullptr);
}

TEST(RecogPageListTest, APageOfAFileThatCannotBeReadHasNoImage)
{
  CRecogPage page("/no/such/file.tif", 1, nullptr);
  EXPECT_FALSE(page.GetImage().IsValid());
  // A part header never loads an image.
  CRecogPage header("/no/such/file.tif", 0, std::make_unique<CRecogPageList>());
  EXPECT_FALSE(header.GetImage().IsValid());
}

TEST(RecogPageListTest, TheLargestPageGivesThePaperCodeAndOrientation)
{
  struct Case {
    double width, height;
    int orientation, code;
  };
  // Orientation is 2 when the page is wider than high, and the size code ignores the turn: 11 x
  // 8.5 has the same code 1 as 8.5 x 11. A job with no measured size falls back to orientation 1
  // and code 1.
  const Case cases[] = {
      {8.5, 11.0, 1, 1}, {8.27, 11.69, 1, 2}, {8.5, 14.0, 1, 3}, {11.0, 17.0, 1, 4}, {11.0, 8.5, 2, 1},
      {0, 0, 1, 1},  // nothing measured
  };
  for (const Case& c : cases) {
    const JobPaper paper = PaperOfJob(c.width, c.height);
    EXPECT_EQ(paper.orientation, c.orientation) << c.width << " x " << c.height;
    EXPECT_EQ(paper.sizeCode, c.code) << c.width << " x " << c.height;
  }
}

}  // namespace
