/*
 * Keeps a job's entries in a list that owns them, with an iteration position stored in the list
 * itself, so two loops over one list disturb each other. GetFirstPage must start a loop before
 * GetNextPage returns anything.
 */
#include "imaging/recog_page_list.h"

CRecogPage::CRecogPage(std::string name, int page, std::unique_ptr<CRecogPageList> subList)
    : m_strName(std::move(name)), m_nPage(page), m_pSubList(std::move(subList))
{
}

CRecogPage::~CRecogPage()
{
  m_image.Release();
}

CGearImage& CRecogPage::GetImage()
{
  // A failed load leaves the image invalid, so the next call tries the file again.
  if (!m_image.IsValid() && !IsPartHeader())
    m_image.LoadFile(m_strName.c_str(), m_nPage);
  return m_image;
}

CRecogPage* CRecogPageList::AddTail(std::unique_ptr<CRecogPage> page)
{
  m_entries.push_back(std::move(page));
  return m_entries.back().get();
}

void CRecogPageList::DeleteAllPages()
{
  while (!m_entries.empty()) m_entries.pop_front();
  m_posNext = m_posCurrent = m_entries.end();
}

std::list<std::unique_ptr<CRecogPage>> CRecogPageList::TakeAll()
{
  Entries taken;
  taken.swap(m_entries);
  // The old positions would point into the list handed to the caller.
  m_posNext = m_posCurrent = m_entries.end();
  return taken;
}

CRecogPage* CRecogPageList::GetFirstPage()
{
  m_posCurrent = m_entries.begin();
  if (m_posCurrent == m_entries.end()) {
    m_posNext = m_entries.end();
    return nullptr;
  }
  m_posNext = std::next(m_posCurrent);
  return m_posCurrent->get();
}

CRecogPage* CRecogPageList::GetNextPage()
{
  m_posCurrent = m_posNext;
  if (m_posCurrent == m_entries.end())
    return nullptr;
  m_posNext = std::next(m_posCurrent);
  return m_posCurrent->get();
}

CRecogPage* CRecogPageList::GetCurrentPage() const
{
  return m_posCurrent == m_entries.end() ? nullptr : m_posCurrent->get();
}

JobPaper PaperOfJob(double width, double height)
{
  JobPaper paper;
  paper.orientation = height < width ? 2 : 1;
  const double v = paper.orientation == 2 ? width : height;
  // The longer side decides: 8.27 x 11.69 is portrait with code 2. A square page counts as
  // portrait.
  paper.sizeCode = v <= 11.0 ? 1 : v <= 11.7 ? 2 : v <= 14.0 ? 3 : 4;
  return paper;
}
