#include "app/recognition_job.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <algorithm>

#include "app/begin_recognition_dlg.h"
#include "app/settings_blocks.h"
#include "imaging/recog_page_list.h"
#include "imaging/skew.h"
#include "imaging_ui/image_info_dialogs.h"

namespace {

constexpr size_t kOptionBits = 42;
constexpr uint8_t kEndingsBit = 0x02;

// Asks for a plausible resolution of the page, offering the one its staves
// suggest; true when the page took the entered one.
bool CorrectResolution(CRecogPage& page, kv::Image& image, QWidget* parent)
{
  CImageResolutionDlg dialog(parent);
  dialog.m_strFile = QFile::decodeName(QByteArray::fromStdString(page.m_strName));
  dialog.m_nPage = unsigned(page.m_nPage);
  dialog.m_nXDpi = image.DpiX();
  dialog.m_nYDpi = image.DpiY();
  const QString stated = image.DpiX() > 0 || image.DpiY() > 0
                             ? QObject::tr("The file states %1 x %2 dpi.").arg(image.DpiX()).arg(image.DpiY())
                             : QObject::tr("The file states no resolution.");
  if (const int likely = LikelyPageDpi(image.Dib()); likely > 0) {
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

}  // namespace

bool ChooseImagePages(QWidget* parent, CRecogPageList& list)
{
  CBeginRecognitionDlg dialog(parent);
  dialog.m_pPageList = &list;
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
  job.voiceLimit = std::clamp(int(options[app::vav_document::kVoiceLimit]), 1, 4);
  job.endings = (options[kOptionBits] & kEndingsBit) != 0;
  list.m_dMaxWidth = list.m_dMaxHeight = 0;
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
    bool keep = false;
    if (!PlausiblePageDpi(pixels.DpiX()) || !PlausiblePageDpi(pixels.DpiY()))
      keep = CorrectResolution(*entry, pixels, parent);
    if (PlausiblePageDpi(pixels.DpiX()) && PlausiblePageDpi(pixels.DpiY())) {
      list.m_dMaxWidth = std::max(list.m_dMaxWidth, double(pixels.Width()) / pixels.DpiX());
      list.m_dMaxHeight = std::max(list.m_dMaxHeight, double(pixels.Height()) / pixels.DpiY());
    }
    job.pages.push_back({entry->m_strName, entry->m_nPage, keep ? &pixels : nullptr});
    // Only pages the user corrected stay in memory until the run.
    if (!keep)
      image.Release();
  }
  const JobPaper paper = PaperOfJob(list.m_dMaxWidth, list.m_dMaxHeight);
  job.paperSize = paper.sizeCode;
  job.orientation = paper.orientation;
  job.pageWidth = list.m_dMaxWidth;
  job.pageHeight = list.m_dMaxHeight;
  return job;
}
