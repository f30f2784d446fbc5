/*
 * Turns image files into a recognition job: ChooseImagePages fills a page list, and
 * JobFromPageList walks it, settling each readable page's resolution, measuring its paper and
 * showing its information if asked. The pixels of a corrected page are lent to the job by pointer;
 * those of other pages are released after measuring. The page and paper helpers depend on no list,
 * so a job can also be built from images already open.
 */
#include "app/recognition_job.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <algorithm>

#include "app/begin_recognition_dlg.h"
#include "app/settings_blocks.h"
#include "platform/core/bytes.h"
#include "imaging/page_threshold.h"
#include "imaging/recog_page_list.h"
#include "imaging/skew.h"
#include "imaging_ui/image_info_dialogs.h"

namespace {

// Byte of VAVDocumentSettings that holds the option bits; kEndingsBit is a mask within it.
constexpr size_t kOptionBits = 42;
constexpr uint8_t kEndingsBit = 0x02;
constexpr size_t kImageInfoUnit = 1;  // ImageDocumentSettings: the Image Info dialog's unit

}  // namespace

bool CorrectPageResolution(const std::string& name, int page, kv::Image& image, QWidget* parent)
{
  // Both axes must be plausible to skip the dialog: 300 x 0 dpi still asks.
  if (PlausiblePageDpi(image.DpiX()) && PlausiblePageDpi(image.DpiY()))
    return false;
  CImageResolutionDlg dialog(parent);
  dialog.m_strFile = QFile::decodeName(QByteArray::fromStdString(name));
  dialog.m_nPage = unsigned(page);
  dialog.m_nXDpi = image.DpiX();
  dialog.m_nYDpi = image.DpiY();
  const QString stated = image.DpiX() > 0 || image.DpiY() > 0
                             ? QObject::tr("The file states %1 x %2 dpi.").arg(image.DpiX()).arg(image.DpiY())
                             : QObject::tr("The file states no resolution.");
  // The staves are measured on the page as recognition will read it.
  const std::optional<kv::Image> oneBit = image.BitCount() == 1 ? std::nullopt : OneBitPage(image);
  // A positive estimate replaces both axes of the proposal; otherwise the dialog opens on the
  // file's own values.
  if (const int likely = LikelyPageDpi(oneBit ? oneBit->Dib() : image.Dib()); likely > 0) {
    dialog.m_nXDpi = dialog.m_nYDpi = likely;
    dialog.m_strAdvice = stated + ' ' + QObject::tr("Its staves suggest %1 dpi.").arg(likely);
  } else {
    dialog.m_strAdvice = stated;
  }
  if (dialog.exec() != QDialog::Accepted)
    return false;
  // An answer outside the plausible range is kept as the user's choice; the
  // dialog refuses one below 1 dpi.
  image.SetResolution(dialog.m_nXDpi, dialog.m_nYDpi);
  return true;
}

void ShowPageInfoIfAsked(const CGearImage& image, const std::string& name, int page, QWidget* parent)
{
  if (kv::LoadU16LE(app::Settings().VAVViewSettings.data(), app::vav_view::kDisplayFlags) &
      app::vav_view::kShowImageInfo)
    ShowImageInfo(image, QFile::decodeName(QByteArray::fromStdString(name)), page,
                  app::Settings().ImageDocumentSettings[kImageInfoUnit], parent);
}

void SetJobPaper(RecognitionJob& job, double width, double height)
{
  const JobPaper paper = PaperOfJob(width, height);
  job.paperSize = paper.sizeCode;
  job.orientation = paper.orientation;
  job.pageWidth = width;
  job.pageHeight = height;
}

bool ChooseImagePages(QWidget* parent, CRecogPageList& list)
{
  CBeginRecognitionDlg dialog(parent);
  dialog.m_pPageList = &list;
  // Accepting with no pages counts as cancelling, so true guarantees a list that is not empty.
  if (dialog.exec() != QDialog::Accepted || list.IsEmpty()) {
    list.DeleteAllPages();
    return false;
  }
  return true;
}

RecognitionJob JobFromPageList(CRecogPageList& list, QWidget* parent)
{
  RecognitionJob job;
  const auto& options = app::Settings().VAVDocumentSettings;
  // Out-of-range stored values are pulled in: 0 becomes 1 and 9 becomes 4.
  job.voiceLimit = std::clamp(int(options[app::vav_document::kVoiceLimit]), 1, 4);
  job.endings = (options[kOptionBits] & kEndingsBit) != 0;
  list.m_dMaxWidth = list.m_dMaxHeight = 0;
  // Set by the first header or page, so pages listed before any header form a part of their own,
  // without a name, and the next header ends it.
  bool inPart = false;
  for (CRecogPage* entry = list.GetFirstPage(); entry; entry = list.GetNextPage()) {
    if (entry->IsPartHeader()) {
      // One job builds one part: a later part header ends it.
      if (inPart)
        break;
      job.partName = entry->m_strName;
      inPart = true;
      continue;
    }
    inPart = true;
    CGearImage& image = entry->GetImage();
    if (!image.IsValid()) {
      // The driver reports the page that cannot be read.
      job.pages.push_back({entry->m_strName, entry->m_nPage, nullptr});
      continue;
    }
    kv::Image& pixels = *image.GetImage();
    const bool keep = CorrectPageResolution(entry->m_strName, entry->m_nPage, pixels, parent);
    if (PlausiblePageDpi(pixels.DpiX()) && PlausiblePageDpi(pixels.DpiY())) {
      // Pixels over dpi give inches: 2550 pixels at 300 dpi are 8.5. Width and height are
      // maximised separately, so an 8.5 x 11 page and an 11 x 8.5 page together give 11 x 11.
      // Pages left with an implausible resolution are not counted.
      list.m_dMaxWidth = std::max(list.m_dMaxWidth, double(pixels.Width()) / pixels.DpiX());
      list.m_dMaxHeight = std::max(list.m_dMaxHeight, double(pixels.Height()) / pixels.DpiY());
    }
    ShowPageInfoIfAsked(image, entry->m_strName, entry->m_nPage, parent);
    // The pointer is passed only for a page that stays loaded; a null one goes with the Release
    // below, which must follow the measuring and the information dialog because both use the
    // image.
    job.pages.push_back({entry->m_strName, entry->m_nPage, keep ? &pixels : nullptr});
    // Only pages the user corrected stay in memory until the run.
    if (!keep)
      image.Release();
  }
  SetJobPaper(job, list.m_dMaxWidth, list.m_dMaxHeight);
  return job;
}
