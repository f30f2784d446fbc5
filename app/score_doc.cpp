#include "app/score_doc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/score_app.h"
#include "app/settings_blocks.h"
#include "editor/new_score_settings.h"
#include "editor/vav_reader.h"
#include "notation/page_layout.h"
#include "platform/core/block_table.h"
#include "score/cursors.h"
#include "score/hooks.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/store_alloc.h"
#include "score/structure_tables.h"

namespace {

const uint8_t* Block(kv::BlockId id)
{
  return kv::BlockTable::Global().Data(id);
}

/// The page size a descriptor gives, when it gives one.
bool DescriptorSize(const uint8_t* bytes, kv::Size& out)
{
  if (!bytes)
    return false;
  LevelDescriptor d(const_cast<uint8_t*>(bytes));
  if (!d.IsSet() || d.Word(LevelDescriptor::kWidth) <= 0 || d.Word(LevelDescriptor::kHeight) <= 0)
    return false;
  out = {d.Word(LevelDescriptor::kWidth), d.Word(LevelDescriptor::kHeight)};
  return true;
}

}  // namespace

CEMFDoc::CEMFDoc() = default;

CEMFDoc::~CEMFDoc()
{
  DeleteContents();
}

void CEMFDoc::DeleteContents()
{
  if (m_pEditor) {
    ScopedCurrentScore current(m_pHeader.get());
    m_pEditor->ResetGraphPanes(1);
    m_pEditor.reset();
  }
  // Freeing the header frees every score of its ring and its undo steps.
  m_pHeader.reset();
}

bool CEMFDoc::AllocateStore(bool withScore)
{
  DeleteContents();
  m_pHeader = AllocScoreHeader();
  if (!m_pHeader)
    return false;
  ScopedCurrentScore current(m_pHeader.get());
  ScoreBuffer* score = nullptr;
  if (withScore && !(score = InitScore(m_pHeader.get())))
    return false;
  m_pEditor = std::make_unique<CScoreEditor>(m_pHeader.get(), score);
  return true;
}

bool CEMFDoc::OnNewDocument()
{
  if (!kv::Document::OnNewDocument())
    return false;
  // Recognition, MIDI conversion, master system and NIFF import build their
  // scores in their own jobs, which are not part of this version.
  if (CScoreApp* scoreApp = CScoreApp::Get(); scoreApp && (scoreApp->m_nFlags & CScoreApp::kJobBits)) {
    scoreApp->m_nFlags &= ~CScoreApp::kJobBits;
    return false;
  }
  // Two systems of a grand staff on a page of the default size.
  NewScoreSettings settings;
  settings.systemsPerPage = 2;
  settings.stavesPerSystem = 2;
  std::copy(std::begin(kDefaultPageDescriptor), std::end(kDefaultPageDescriptor), settings.descriptor.begin());
  LoadDefaultStaffList(settings.staffList.data(), 1, 0);
  return NewBlankScore(settings);
}

bool CEMFDoc::NewBlankScore(const NewScoreSettings& settings)
{
  m_bHasPageImages = 0;
  if (!AllocateStore(true))
    return false;
  ScopedCurrentScore current(m_pHeader.get());
  if (!m_pEditor->BuildNewScore(settings)) {
    DeleteContents();
    return false;
  }
  m_pEditor->TakeFirstSnapshot();
  FinishBuild();
  return true;
}

bool CEMFDoc::OnOpenDocument(const QString& path)
{
  if (!AllocateStore(false))
    return false;
  VavScoreReader reader(*m_pEditor);
  // The reader shows its own message and takes the first undo snapshot.
  if (!reader.ReadVav(QFile::encodeName(path).toStdString())) {
    DeleteContents();
    return false;
  }
  m_pEditor->m_wVavVersion = reader.m_wVavVersion;
  m_strImageDir = QFileInfo(path).absolutePath() + QLatin1Char('/');
  app::Settings().dirSaveEmf = QDir::toNativeSeparators(m_strImageDir).toStdString();
  FinishBuild();
  return true;
}

void CEMFDoc::FinishBuild()
{
  ScopedCurrentScore current(m_pHeader.get());
  ScoreBuffer* score = Score();
  m_bHasPageImages = 0;
  for (int i = 0, n = PageCount(); i < n; ++i) {
    const PageRef ref = PageAt(i);
    LayoutScorePage(score, ref);
    ConstPartView part(Block(ConstScoreView(score).Part(ref.part)));
    const uint8_t* page = Block(part.Page(ref.page));
    if (page && page[ConstPageView::kImageFile] != 0)
      m_bHasPageImages = 1;
  }
  // The edit cursor starts on the first staff of the first page.
  SeekPart(score, 0, 0);
  SeekPage(score, 0, 0);
  SeekSystem(score, 0, 0);
  SeekStaff(score, 0, 0);
  m_nBracketingCmd = kBracketNone;
  if (const uint8_t* table = m_pEditor->GetStaffTable(0)) {
    const uint16_t joins = StaffList(const_cast<uint8_t*>(table)).Entry(0).Joins();
    m_nBracketingCmd = (joins & 0x700)  ? kBracketGrandStaff
                       : (joins & 0x70) ? kBracketBrace
                                        : kBracketNone;
  }
}

int CEMFDoc::PageCount() const
{
  ScoreBuffer* score = Score();
  if (!score)
    return 0;
  ConstScoreView view(score);
  int count = 0;
  for (int p = 0; p < view.PartCount(); ++p)
    if (const uint8_t* part = Block(view.Part(p)))
      count += ConstPartView(part).PageCount();
  return count;
}

PageRef CEMFDoc::PageAt(int index) const
{
  ScoreBuffer* score = Score();
  if (!score || index < 0)
    return {-1, -1};
  ConstScoreView view(score);
  for (int p = 0; p < view.PartCount(); ++p) {
    const uint8_t* part = Block(view.Part(p));
    const int pages = part ? ConstPartView(part).PageCount() : 0;
    if (index < pages)
      return {p, index};
    index -= pages;
  }
  return {-1, -1};
}

kv::Size CEMFDoc::PageSize(PageRef ref) const
{
  kv::Size size{2550, 3300};
  ScoreBuffer* score = Score();
  if (!score || ref.part < 0)
    return size;
  ConstScoreView view(score);
  const uint8_t* part = Block(view.Part(ref.part));
  const uint8_t* page = part ? Block(ConstPartView(part).Page(ref.page)) : nullptr;
  if (page && DescriptorSize(ConstPageView(page).Descriptor(), size))
    return size;
  if (part && DescriptorSize(ConstPartView(part).Descriptor(), size))
    return size;
  DescriptorSize(view.Descriptor(), size);
  return size;
}
