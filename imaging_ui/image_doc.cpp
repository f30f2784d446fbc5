#include "imaging_ui/image_doc.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "platform/core/questions.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"

namespace {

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

}  // namespace

CImageDoc::LoadResult CImageDoc::LoadPages(const std::filesystem::path& path)
{
  LoadResult result;
  kv::ImagingErrorList errors;
  const auto data = kv::ReadWholeFile(path, errors);
  if (!data) {
    result.error = DescribeErrors(errors);
    return result;
  }
  const auto count = kv::CountImagePages(*data, errors);
  if (!count || *count < 1) {
    result.error =
        count ? std::string(kv::ImagingErrorText(kv::imaging_error::kNoImage)) : DescribeErrors(errors);
    return result;
  }
  const int pages = std::min(*count, kMaxPages);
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

CImageDoc::CImageDoc(std::vector<kv::Image> pages)
{
  Adopt(std::move(pages));
}

CImageDoc::~CImageDoc() = default;

void CImageDoc::Adopt(std::vector<kv::Image> pages)
{
  m_pages.clear();
  for (kv::Image& page : pages) {
    if (PageCount() == kMaxPages)
      break;
    auto gear = std::make_unique<CGearImage>();
    gear->Attach(std::move(page));
    m_pages.push_back(std::move(gear));
  }
}

bool CImageDoc::OnOpenDocument(const QString& path)
{
  const std::string name = QFileInfo(path).fileName().toUtf8().toStdString();
  LoadResult loaded = LoadPages(QFile::encodeName(path).toStdString());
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
  return true;
}
