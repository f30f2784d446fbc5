// The page list of a recognition job: part headers (a name and a sub-list)
// and pages (an image file and the page inside it), in job order. A
// finished job list holds a part header followed by that part's pages; the
// sub-lists of its headers are empty. Page images are loaded on demand and
// released after use.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "imaging/gear_image.h"

class CRecogPageList;

class CRecogPage {
 public:
  /// page: 1 for the first page of the file, 0 for a part header; a
  /// sub-list (even an empty one) makes the entry a part header.
  CRecogPage(std::string name, int page, std::unique_ptr<CRecogPageList> subList);
  ~CRecogPage();

  bool IsPartHeader() const { return m_pSubList != nullptr; }
  /// The page image, loaded from the file when none is held (empty when
  /// loading failed, after the library's report).
  CGearImage& GetImage();

  std::string m_strName;  // full path of the image file, or the part's name
  CGearImage m_image;
  int m_nPage;
  std::unique_ptr<CRecogPageList> m_pSubList;
};

class CRecogPageList {
 public:
  CRecogPageList() = default;
  ~CRecogPageList() { DeleteAllPages(); }
  CRecogPageList(const CRecogPageList&) = delete;
  CRecogPageList& operator=(const CRecogPageList&) = delete;

  /// Appends at the tail; returns the entry.
  CRecogPage* AddTail(std::unique_ptr<CRecogPage> page);
  void DeleteAllPages();
  /// Moves every entry out, in order (the iteration starts afresh).
  std::list<std::unique_ptr<CRecogPage>> TakeAll();
  int GetCount() const { return int(m_entries.size()); }
  bool IsEmpty() const { return m_entries.empty(); }

  /// Iteration: the head (null for an empty list), then each next entry
  /// (null at the end); the current entry (null before the first call).
  CRecogPage* GetFirstPage();
  CRecogPage* GetNextPage();
  CRecogPage* GetCurrentPage() const;

  /// The largest page of the job, inches; 0 until measured.
  double m_dMaxWidth = 0;
  double m_dMaxHeight = 0;

 private:
  using Entries = std::list<std::unique_ptr<CRecogPage>>;
  Entries m_entries;
  Entries::iterator m_posNext = m_entries.end();
  Entries::iterator m_posCurrent = m_entries.end();
};

/// Whether a resolution in dots per inch is plausible for a page scan.
constexpr bool PlausiblePageDpi(int dpi)
{
  return dpi >= 100 && dpi <= 1200;
}

/// The paper of a job whose largest page is width x height inches: the
/// orientation (1 portrait, 2 landscape) and the paper size code (1 for
/// 8.5 x 11, 2 for A4, 3 for 8.5 x 14 inches, 4 other).
struct JobPaper {
  int orientation = 1;
  int sizeCode = 4;
};
JobPaper PaperOfJob(double width, double height);
