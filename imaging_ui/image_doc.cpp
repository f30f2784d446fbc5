/*
 * Keeps a document of page images: it loads and saves them, edits the current page, and holds the
 * floating selection and the drawing settings. Edits go through the current page, then PageEdited
 * raises that page's revision, and views are told through UpdateAllViews. One undo image serves
 * the whole document and belongs to the current page, so it is released when another page becomes
 * current. Tool, line width, selection mode and pen are read from the installed settings block
 * when a document is made and written back when it is destroyed.
 */
#include "imaging_ui/image_doc.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "imaging/page_threshold.h"
#include "imaging_ui/image_dc.h"
#include "imaging_ui/image_dialogs.h"
#include "imaging_ui/image_info_dialogs.h"
#include "platform/core/questions.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "platform/qt/app_base.h"
#include "platform/qt/save_location.h"
#include "platform/qt/mdi_frame.h"

namespace {

constexpr std::array<uint8_t, 12> kDefaultDocumentBlock{0, 0, 4, 4, 0x20, 0, 0xCC, 0, 0, 0, 0, 0};
constexpr std::array<uint8_t, 2> kDefaultViewBlock{1, 6};

// Storage used for whichever settings blocks the installer leaves out.
struct PrivateSettings {
  std::array<uint8_t, 12> document = kDefaultDocumentBlock;
  std::array<uint8_t, 2> view = kDefaultViewBlock;
  std::string folder;
};

PrivateSettings& Private()
{
  static PrivateSettings settings;
  return settings;
}

ImageWindowSettings& Installed()
{
  // Points into the static private settings, whose addresses stay the same even when their
  // contents are reset.
  static ImageWindowSettings settings{Private().document.data(), Private().view.data(), &Private().folder};
  return settings;
}

// Reads the low byte first whatever the machine's byte order: 01 02 00 00 is 513. Write32 is its
// counterpart.
uint32_t Read32(const uint8_t* bytes)
{
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void Write32(uint8_t* bytes, uint32_t value)
{
  for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(value >> (8 * i));
}

// The tool before the current one, shared by every image document.
int g_previousTool = CImageDoc::kSelectionTool;

// Only the first entry is put into words; an empty list still gives a general failure text, so the
// caller has something to show.
std::string DescribeErrors(const kv::ImagingErrorList& errors)
{
  if (errors.Empty())
    return std::string(kv::ImagingErrorText(kv::imaging_error::kFailure));
  const kv::ImagingErrorEntry& first = errors.Entry(0);
  std::string text(kv::ImagingErrorText(first.code));
  if (!first.detail.empty())
    text += " (" + first.detail + ")";
  return text;
}

// Falls back to the active window when there is no application object or main frame, and that may
// be null.
QWidget* DialogParent()
{
  kv::AppBase* app = kv::AppBase::Instance();
  if (app && app->MainFrame())
    return app->MainFrame();
  return QApplication::activeWindow();
}

// An inclusive rectangle of the pixels of rect (right and bottom outside).
GearRect Inclusive(const GearRect& rect)
{
  return {std::min(rect.left, rect.right), std::min(rect.top, rect.bottom), std::max(rect.left, rect.right) - 1,
          std::max(rect.top, rect.bottom) - 1};
}

}  // namespace

ImageWindowSettings& CurrentImageSettings()
{
  return Installed();
}

// Replaces the installed blocks and returns the former pointers, so that a caller can put them
// back. The blocks are not copied: they must stay alive while installed, and the document block
// needs at least 12 bytes, since documents write back up to byte 11.
ImageWindowSettings InstallImageSettings(const ImageWindowSettings& blocks)
{
  const ImageWindowSettings before = Installed();
  // The private values return to their defaults before they stand in for a missing block.
  Private() = PrivateSettings{};
  Installed() = {blocks.document ? blocks.document : Private().document.data(),
                 blocks.view ? blocks.view : Private().view.data(),
                 blocks.saveFolder ? blocks.saveFolder : &Private().folder};
  return before;
}

// Reads the file whole and decodes its pages in order. No pages plus an error means the load
// failed; pages plus an error means a later page could not be decoded and those before it were
// kept. Pages beyond kMaxPages are not decoded.
CImageDoc::LoadResult CImageDoc::LoadPages(const std::filesystem::path& path)
{
  LoadResult result;
  kv::ImagingErrorList errors;
  const auto data = kv::ReadWholeFile(path, errors);
  if (!data) {
    result.error = DescribeErrors(errors);
    return result;
  }
  const auto type = kv::GetImageFileType(*data, errors);
  // Counting is skipped for an unrecognised type, so past the next check both type and count have
  // values.
  const auto count = type ? kv::CountImagePages(*data, errors) : std::nullopt;
  if (!count || *count < 1) {
    result.error =
        count ? std::string(kv::ImagingErrorText(kv::imaging_error::kNoImage)) : DescribeErrors(errors);
    return result;
  }
  result.writable = type->format != kv::ImageFileFormat::Unknown;
  switch (type->format) {
    case kv::ImageFileFormat::Bmp: result.saveFormat = kGearSaveBmp; break;
    case kv::ImageFileFormat::Pcx: result.saveFormat = kGearSavePcx; break;
    case kv::ImageFileFormat::Dcx: result.saveFormat = kGearSaveDcx; break;
    default:
      // Uncompressed TIFF stays uncompressed; other TIFF compressions and the formats not listed
      // above are set to be saved as Group 4.
      result.saveFormat = type->format == kv::ImageFileFormat::Tiff && type->compression == kv::kCompressionNone
                              ? kGearSaveTiff
                              : kGearSaveTiffGroup4;
  }
  const int pages = std::min(*count, kMaxPages);
  // The decoder numbers pages from 1.
  for (int page = 1; page <= pages; ++page) {
    auto image = kv::DecodeImagePage(*data, page, errors);
    if (!image) {
      result.error = DescribeErrors(errors);
      break;
    }
    result.pages.push_back(std::move(*image));
  }
  return result;
}

CImageDoc::CImageDoc()
{
  // Stored values are brought into range before use: the tool is clamped, the line is at least 1
  // wide, an unknown selection mode becomes opaque, and the pen keeps its low 24 bits.
  const uint8_t* block = CurrentImageSettings().document;
  m_nTool = std::clamp(int(block[2]), kNoTool, kZoomTool);
  m_nLineWidth = std::max(1, int(block[3]));
  m_dwSelectionRop = Read32(block + 4) == kTransparent ? kTransparent : kOpaque;
  m_crPen = Read32(block + 8) & 0xFFFFFF;
  RegisterCommands();
}

CImageDoc::CImageDoc(std::vector<kv::Image> pages) : CImageDoc()
{
  Adopt(std::move(pages));
}

CImageDoc::~CImageDoc()
{
  // Writes to the block installed at this moment, so it must still exist. When several documents
  // are open, the last one destroyed decides what the next one starts with.
  uint8_t* block = CurrentImageSettings().document;
  block[2] = uint8_t(m_nTool);
  // The width has one byte in the block; uncapped, 300 would be stored as 44.
  block[3] = uint8_t(std::min(m_nLineWidth, 255));
  Write32(block + 4, m_dwSelectionRop);
  Write32(block + 8, m_crPen);
}

// Replaces all pages, starting at the first one. m_pages and m_revisions grow together, so one
// index serves both. Images past kMaxPages are dropped, and views are not told.
void CImageDoc::Adopt(std::vector<kv::Image> pages)
{
  m_pages.clear();
  m_revisions.clear();
  m_nCurPage = 0;
  m_undoImage.Release();
  for (kv::Image& page : pages) {
    if (PageCount() == kMaxPages)
      break;
    auto gear = std::make_unique<CGearImage>();
    gear->Attach(std::move(page));
    m_pages.push_back(std::move(gear));
    m_revisions.push_back(0);
  }
}

// Gives the page that edits work on, or null when the index is out of range or the page holds no
// image; callers test for null instead of checking the index.
CGearImage* CImageDoc::Current()
{
  if (m_nCurPage < 0 || m_nCurPage >= PageCount() || !m_pages[size_t(m_nCurPage)]->IsValid())
    return nullptr;
  return m_pages[size_t(m_nCurPage)].get();
}

void CImageDoc::SetCurrentPage(int n)
{
  if (PageCount() == 0)
    return;
  n = std::clamp(n, 0, PageCount() - 1);
  if (n == m_nCurPage)
    return;
  // The undo copy belongs to the page being left; kept, it would put that page's pixels into the
  // new one.
  m_undoImage.Release();
  m_nCurPage = n;
  UpdateAllViews(nullptr, kHintAll);
}

// Makes the added page the current one and returns the new page count. A full document takes
// nothing and returns kMaxPages. The modified flag and the views are left to the caller.
int CImageDoc::AddPageImage(kv::Image image)
{
  if (PageCount() >= kMaxPages)
    return kMaxPages;
  auto gear = std::make_unique<CGearImage>();
  gear->Attach(std::move(image));
  m_pages.push_back(std::move(gear));
  m_revisions.push_back(0);
  m_nCurPage = PageCount() - 1;
  m_undoImage.Release();
  return PageCount();
}

void CImageDoc::ChooseTool(int tool)
{
  const int active = m_nTool;
  // Choosing the active tool again goes back to the one before. With tool 2 active and 5 before
  // it, choosing 2 gives 5, and choosing 5 then gives 2.
  m_nTool = tool == active ? g_previousTool : tool;
  g_previousTool = active;
  UpdateAllViews(nullptr, kHintAll);
}

void CImageDoc::SetSelectionMode(uint32_t rop)
{
  if (rop == m_dwSelectionRop)
    return;
  m_dwSelectionRop = rop;
  // Without a floating selection there is nothing on screen that the mode would change.
  if (HasFloating())
    UpdateAllViews(nullptr, kHintAll);
}

// Binds each command to an action and a state update. The lambdas hold this document's pointer, so
// they must not outlive it.
void CImageDoc::RegisterCommands()
{
  const auto hasPage = [this](kv::CommandUpdate& u) { u.Enable(Current() != nullptr); };
  OnCommand(kInvertCommand, [this] { Invert(); }, hasPage);
  OnCommand(kUndoCommand, [this] { Undo(); }, [this](kv::CommandUpdate& u) { u.Enable(CanUndo()); });
  OnCommand(kRotateAnyCommand, [this] {
    if (!Current())
      return;
    CRotateDlg dialog(DialogParent());
    if (dialog.exec() == QDialog::Accepted)
      Rotate(dialog.m_dAngle, dialog.m_nMode);
  }, hasPage);
  OnCommand(kImageInfoCommand, [this] {
    if (CGearImage* page = Current())
      ShowImageInfo(*page, PathName(), m_nCurPage + 1, CurrentImageSettings().document[1], DialogParent());
  }, hasPage);
  // Three quarter turns one way equal one turn the other way.
  OnCommand(kRotateLeftCommand, [this] { RotateQuarter(3); }, hasPage);
  OnCommand(kRotateRightCommand, [this] { RotateQuarter(1); }, hasPage);
  OnCommand(kNextPageCommand, [this] { SetCurrentPage(m_nCurPage + 1); },
            [this](kv::CommandUpdate& u) { u.Enable(m_nCurPage + 1 < PageCount()); });
  OnCommand(kPreviousPageCommand, [this] { SetCurrentPage(m_nCurPage - 1); },
            [this](kv::CommandUpdate& u) { u.Enable(m_nCurPage > 0); });
  OnCommand(kTransparentCommand, [this] { SetSelectionMode(kTransparent); }, [this](kv::CommandUpdate& u) {
    u.Enable();
    u.SetCheck(m_dwSelectionRop == kTransparent);
  });
  OnCommand(kOpaqueCommand, [this] { SetSelectionMode(kOpaque); }, [this](kv::CommandUpdate& u) {
    u.Enable();
    u.SetCheck(m_dwSelectionRop == kOpaque);
  });
  OnCommand(kBlackPenCommand, [this] { m_crPen = 0; }, [this](kv::CommandUpdate& u) {
    u.Enable();
    u.SetCheck(m_crPen == 0);
  });
  OnCommand(kWhitePenCommand, [this] { m_crPen = 0xFFFFFF; }, [this](kv::CommandUpdate& u) {
    u.Enable();
    u.SetCheck(m_crPen == 0xFFFFFF);
  });
  // Inverts all three colour bytes: black and white change places, and 0x0000FF becomes 0xFFFF00.
  // The check mark stands for black.
  OnCommand(kPenSwitchCommand, [this] { m_crPen ^= 0xFFFFFF; }, [this](kv::CommandUpdate& u) {
    u.Enable();
    u.SetCheck(m_crPen == 0);
  });
  // Tool commands are numbered in tool order, so the distance from the first command is the tool
  // itself.
  OnCommandRange(kFirstToolCommand, kFirstToolCommand + kZoomTool,
                 [this](int id) { ChooseTool(id - kFirstToolCommand); }, [this](kv::CommandUpdate& u) {
                   u.Enable();
                   u.SetCheck(m_nTool == u.id - kFirstToolCommand);
                 });
  // An empty path makes DoSave ask for a name, which happens when the file's own format cannot
  // take the pages.
  OnCommand(kSaveCommand, [this] { DoSave(CanSaveInPlace() ? PathName() : QString(), true); },
            [this](kv::CommandUpdate& u) { u.Enable(IsModified() && Current()); });
  OnCommand(kSaveAsCommand, [this] { DoSave({}, true); }, hasPage);
}

// Loads into a separate result first, so a file without readable pages leaves the document as it
// was. The wait cursor is taken off before a message appears.
bool CImageDoc::OnOpenDocument(const QString& path)
{
  const std::string name = QFileInfo(path).fileName().toUtf8().toStdString();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  LoadResult loaded = LoadPages(QFile::encodeName(path).toStdString());
  QApplication::restoreOverrideCursor();
  if (loaded.pages.empty()) {
    kv::ShowMessage(name + "\n\n" + loaded.error, {}, kv::MessageIcon::Error);
    return false;
  }
  if (!loaded.error.empty()) {
    // The pages before a damaged one are still worth showing.
    kv::ShowMessage(name + "\n\nOnly the first " + std::to_string(loaded.pages.size()) +
                        " pages could be read: " + loaded.error,
                    {}, kv::MessageIcon::Warning);
  }
  Adopt(std::move(loaded.pages));
  // Remembered for later saves: CanSaveInPlace judges by these two whether Save may write to the
  // same file.
  m_nSaveFormat = loaded.saveFormat;
  m_bOwnFormatFile = loaded.writable;
  *CurrentImageSettings().saveFolder = QFileInfo(path).absolutePath().toStdString();
  return true;
}

// Writes all pages in the current save format. The modified flag is cleared only after success, so
// a failed save still counts as unsaved.
bool CImageDoc::OnSaveDocument(const QString& path)
{
  if (m_pages.empty())
    return false;
  std::vector<CGearImage*> pages;
  for (auto& page : m_pages) pages.push_back(page.get());
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int result = GearSavePages(pages, QFile::encodeName(path).constData(), m_nSaveFormat);
  QApplication::restoreOverrideCursor();
  if (result != 0)
    return false;
  SetModifiedFlag(false);
  return true;
}

// Saves to path, or asks for name and format when path is empty. With replace the document takes
// over the new name; without it the document keeps its own. Returns false when there is no page,
// the user cancels or writing fails.
bool CImageDoc::DoSave(const QString& path, bool replace)
{
  if (!Current())
    return false;
  QString name = path;
  if (name.isEmpty()) {
    QString proposed = QFileInfo(PathName()).fileName();
    if (proposed.isEmpty() && replace)
      proposed = Title();
    const QStringList filters{tr("Tiff Uncompressed (*.tif)"), tr("Tiff CCITT G4 (*.tif)")};
    QFileDialog dialog(DialogParent(), tr("Save As"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    // The filter shown follows the current format: uncompressed for kGearSaveTiff, Group 4 for the
    // others.
    dialog.selectNameFilter(filters[m_nSaveFormat == kGearSaveTiff ? 0 : 1]);
    dialog.setDefaultSuffix(QStringLiteral("TIF"));
    // Beside the page file, else in the folder last saved to, with the
    // file's or the window's name.
    kv::ApplySaveLocation(dialog, kv::SuggestSaveLocation(PathName(), proposed.isEmpty() ? Title() : proposed,
                                                          QStringLiteral(".TIF"),
                                                          QString::fromStdString(*CurrentImageSettings().saveFolder)));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return false;
    const QFileInfo chosen(dialog.selectedFiles().front());
    *CurrentImageSettings().saveFolder = chosen.absolutePath().toStdString();
    m_nSaveFormat = dialog.selectedNameFilter() == filters[0] ? kGearSaveTiff : kGearSaveTiffGroup4;
    name = TiffSaveName(chosen.filePath());
    // Group 4 stores one bit per pixel, so deeper pages are reduced before writing; a refusal ends
    // the save with no file written.
    if (m_nSaveFormat == kGearSaveTiffGroup4 && !ReducePagesForGroup4())
      return false;
  }
  if (!OnSaveDocument(name))
    return false;
  if (replace) {
    // The name changes only once the file is written, and the recent files list then gets the new
    // path.
    SetPathName(QFileInfo(name).absoluteFilePath());
    m_bOwnFormatFile = true;
    if (kv::AppBase* app = kv::AppBase::Instance())
      app->AddRecentFile(PathName());
  }
  return true;
}

// Keeps a tif or tiff suffix in any case and replaces another one: scan.bmp becomes scan.TIF,
// a.b.png becomes a.b.TIF, and scan gains .TIF. Only the file name is searched for a dot, so dots
// in folder names do no harm.
QString TiffSaveName(const QString& chosen)
{
  const QFileInfo info(chosen);
  QString file = info.fileName();
  const QString suffix = info.suffix().toLower();
  if (suffix != QLatin1String("tif") && suffix != QLatin1String("tiff")) {
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
      file.truncate(dot);
    file += QStringLiteral(".TIF");
  }
  return info.dir().filePath(file);
}

bool ConfirmGroup4Reduction()
{
  return kv::ShowMessage("Tiff CCITT G4 holds one bit per pixel: the grey and colour pages are saved reduced to "
                         "black and white.",
                         {}, kv::MessageIcon::Question, kv::MessageButtons::OkCancel) == kv::MessageAnswer::Ok;
}

// Shows the message itself on failure, so callers just stop on an empty result.
std::optional<kv::Image> Group4Page(const kv::Image& page)
{
  std::optional<kv::Image> oneBit = OneBitPage(page);
  if (!oneBit)
    kv::ShowMessage("There is not enough memory to reduce the pages to black and white.", {},
                    kv::MessageIcon::Error);
  return oneBit;
}

// Tells whether Save can write to the document's own file without asking. Both TIFF formats pass
// regardless of page count or depth.
bool CImageDoc::CanSaveInPlace() const
{
  if (!m_bOwnFormatFile)
    return false;
  if (m_nSaveFormat == kGearSaveTiff || m_nSaveFormat == kGearSaveTiffGroup4)
    return true;
  // The BMP, PCX and DCX writers take one-bit pages, BMP and PCX only one.
  if (m_nSaveFormat != kGearSaveDcx && m_pages.size() != 1)
    return false;
  return std::all_of(m_pages.begin(), m_pages.end(),
                     [](const auto& page) { return page->IsValid() && page->GetImage()->BitCount() == 1; });
}

// Makes the document fit for Group 4, after asking, and returns false if the user declines or a
// page cannot be reduced. Returns true at once when the pages are one-bit already.
bool CImageDoc::ReducePagesForGroup4()
{
  const bool deep = std::any_of(m_pages.begin(), m_pages.end(), [](const auto& page) {
    return page->IsValid() && page->GetImage()->BitCount() != 1;
  });
  if (!deep)
    return true;
  if (!ConfirmGroup4Reduction())
    return false;
  // Every page is reduced before any is replaced: nothing changes when one
  // cannot be.
  std::vector<std::optional<kv::Image>> reduced(m_pages.size());
  for (size_t i = 0; i < m_pages.size(); ++i) {
    const CGearImage& page = *m_pages[i];
    // Pages skipped here keep an empty entry, which the second loop takes as leave alone.
    if (!page.IsValid() || page.GetImage()->BitCount() == 1)
      continue;
    if (!(reduced[i] = Group4Page(*page.GetImage())))
      return false;
  }
  for (size_t i = 0; i < m_pages.size(); ++i)
    if (reduced[i])
      m_pages[i]->Attach(std::move(*reduced[i]));
  // The undo copy may still have the old depth, so it goes too; all revisions rise, including
  // those of pages that were not reduced.
  m_undoImage.Release();
  for (size_t i = 0; i < m_pages.size(); ++i) ++m_revisions[i];
  UpdateAllViews(nullptr, kHintAll);
  return true;
}

// Must follow each change to the current page's pixels, with the current index valid. Passing
// false raises the revision without touching the modified flag.
void CImageDoc::PageEdited(bool modified)
{
  ++m_revisions[size_t(m_nCurPage)];
  if (modified)
    SetModifiedFlag(true);
}

// Overwrites the previous copy, so there is a single level of undo. False means no page or a
// failed copy.
bool CImageDoc::TakeUndoCopy()
{
  CGearImage* page = Current();
  return page && m_undoImage.CopyFrom(*page) == 0;
}

void CImageDoc::Undo()
{
  CGearImage* page = Current();
  if (!page || !m_undoImage.IsValid())
    return;
  // Swapping the handles avoids copying pixels. The edited version is then released, so an undo
  // cannot itself be undone.
  std::swap(page->m_hImage, m_undoImage.m_hImage);
  m_undoImage.Release();
  PageEdited(false);
  UpdateAllViews(nullptr, kHintAll);
}

// Common course of the whole-page edits: keep an undo copy, run the edit, then mark and redraw.
// The edit returns 0 for success; otherwise the revision and the modified flag stay as they are.
template <typename Edit>
bool CImageDoc::UndoableEdit(Edit edit)
{
  CGearImage* page = Current();
  if (!page)
    return false;
  TakeUndoCopy();
  if (edit(*page) != 0)
    return false;
  PageEdited();
  UpdateAllViews(nullptr, kHintAll);
  return true;
}

bool CImageDoc::Invert()
{
  return UndoableEdit([](CGearImage& page) { return page.Invert(); });
}

bool CImageDoc::RotateQuarter(int turns)
{
  return UndoableEdit([turns](CGearImage& page) { return page.RotateQuarterTurns(turns); });
}

bool CImageDoc::Rotate(double degrees, int mode)
{
  return UndoableEdit([=](CGearImage& page) { return page.RotateByAngle(degrees, mode); });
}

// Turns the page so that the given line becomes horizontal. A level line needs no turn and returns
// false.
bool CImageDoc::DeskewByLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
  if (y1 == y2 || !Current())
    return false;
  const double dx = x2 - x1;
  // A line drawn leftwards is measured from its other end, so direction does not matter: (0, 0) to
  // (100, 10) and the reverse both give about 5.7 degrees, and the page is turned by -5.7.
  const double radians = dx < 0 ? std::atan2(double(y1 - y2), -dx) : std::atan2(double(y2 - y1), dx);
  const double degrees = radians * 180.0 / std::numbers::pi;
  return UndoableEdit([degrees](CGearImage& page) { return page.RotateByAngle(-degrees, 0); });
}

// Draws one segment straight into the page. Unlike UndoableEdit it takes no undo copy.
void CImageDoc::DrawStroke(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
  CGearImage* page = Current();
  if (!page)
    return;
  page->RunsToDIB();
  // The margin leaves room for the pen's width and round ends, which would be cut off at the
  // band's edge. Width 4 from row 100 to 120 grows by 12 and opens rows 88 to 131.
  const int32_t grow = m_nLineWidth + 8;
  GearRect band{std::min(x1, x2) - grow, std::min(y1, y2) - grow, std::max(x1, x2) + grow,
                std::max(y1, y2) + grow};
  CGearImageDC dc;
  if (!dc.Attach(page, &band))
    return;
  const int points[4] = {x1, y1, x2, y2};
  // The pen holds red in its low byte, the reverse of QRgb.
  const QColor pen(int(m_crPen & 0xFF), int((m_crPen >> 8) & 0xFF), int((m_crPen >> 16) & 0xFF));
  DrawLineOrDot(*dc.Painter(), points, m_nLineWidth, pen);
  // The band has to be back in the page before the views are told, or they would show the page
  // without the stroke. They get the same band, to limit what they redraw.
  dc.Detach();
  PageEdited();
  UpdateAllViews(nullptr, kHintRect, &band);
}

// Puts the floating selection into the page with its corner at x, y. The selection stays afloat
// and the views are not told; both are left to the caller.
bool CImageDoc::MergeFloating(int32_t x, int32_t y)
{
  CGearImage* page = Current();
  if (!page || !HasFloating())
    return false;
  const int mode = m_dwSelectionRop == kTransparent ? kGearMergeTransparent : kGearMergeOpaque;
  if (page->Merge(m_floatImage, x, y, mode) != 0)
    return false;
  PageEdited();
  return true;
}

void CImageDoc::LiftSelection(const GearRect& rect)
{
  CGearImage* page = Current();
  if (!page)
    return;
  // The whole page is copied and then cropped, so the page itself does not change. If either step
  // fails, no half-made selection stays behind.
  if (m_floatImage.CopyFrom(*page) != 0 || m_floatImage.Crop(Inclusive(rect)) != 0)
    m_floatImage.Release();
}

void CImageDoc::CopySelection(const GearRect& rect)
{
  CGearImage* page = Current();
  if (!page)
    return;
  // A floating selection takes precedence and rect is then ignored. Either way the selection ends
  // afterwards, even if the copy failed.
  if (HasFloating()) {
    GearCopyToClipboard(m_floatImage, nullptr);
  } else {
    const GearRect pixels = Inclusive(rect);
    GearCopyToClipboard(*page, &pixels);
  }
  DiscardFloating();
}

void CImageDoc::CutSelection(const GearRect& rect)
{
  CGearImage* page = Current();
  if (!page)
    return;
  if (HasFloating()) {
    // The floating pixels are separate from the page, so cutting them leaves the page alone. They
    // are discarded only once the clipboard has them.
    if (GearCopyToClipboard(m_floatImage, nullptr) == 0)
      DiscardFloating();
    return;
  }
  // Unlike the clipboard copy, the cleared area can be undone.
  TakeUndoCopy();
  if (GearCutToClipboard(*page, Inclusive(rect)) == 0)
    PageEdited();
  DiscardFloating();
}

bool CImageDoc::PasteFromClipboard()
{
  if (!Current() || !GearIsClipboardImage(nullptr))
    return false;
  // Pasting into a temporary keeps the present floating selection if it fails. After the swap the
  // temporary holds the old one and goes out of scope with it.
  CGearImage pasted;
  if (GearPasteFromClipboard(pasted) != 0 || !pasted.IsValid())
    return false;
  std::swap(m_floatImage.m_hImage, pasted.m_hImage);
  return true;
}

void CImageDoc::CropToSelection(const GearRect& rect)
{
  CGearImage* page = Current();
  // With a selection afloat the page is not cropped; the selection is just discarded.
  if (page && !HasFloating()) {
    TakeUndoCopy();
    if (page->Crop(Inclusive(rect)) == 0)
      PageEdited();
  }
  DiscardFloating();
}

// Ends a selection: frees its pixels, empties its rectangle and redraws. The cut, copy and crop
// commands rely on this redraw to show their result.
void CImageDoc::DiscardFloating()
{
  m_floatImage.Release();
  m_rcSelection.SetEmpty();
  UpdateAllViews(nullptr, kHintAll);
}
