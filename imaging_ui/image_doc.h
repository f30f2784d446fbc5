// CImageDoc: the pages of one image file (at most 32), read when the file
// opens. A file whose first page cannot be read does not open; a damaged
// later page keeps the pages before it, with a warning.
#pragma once

#include <QString>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/gear_image.h"
#include "platform/imaging/image.h"
#include "platform/qt/document.h"

class CImageDoc : public kv::Document {
  Q_OBJECT
 public:
  static constexpr int kMaxPages = 32;

  /// The outcome of reading a file: the pages read and, when something
  /// failed, the library's message. No pages means the file cannot be shown.
  struct LoadResult {
    std::vector<kv::Image> pages;
    std::string error;
  };
  /// Reads up to kMaxPages pages; a page that fails ends reading with the
  /// pages before it.
  static LoadResult LoadPages(const std::filesystem::path& path);

  CImageDoc() = default;
  /// A document over pages already read (a scan, a test).
  explicit CImageDoc(std::vector<kv::Image> pages);
  ~CImageDoc() override;

  bool OnOpenDocument(const QString& path) override;

  int PageCount() const { return int(m_pages.size()); }
  const kv::Image& Page(int index) const { return *m_pages.at(size_t(index))->GetImage(); }
  CGearImage& GearPage(int index) { return *m_pages.at(size_t(index)); }

 private:
  void Adopt(std::vector<kv::Image> pages);

  std::vector<std::unique_ptr<CGearImage>> m_pages;
};
