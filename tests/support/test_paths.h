// Where tests find their data: the committed fixtures, the shared public
// corpus beside the checkout (optional), and a scratch folder per test.
#pragma once

#include <filesystem>
#include <string>

namespace kvtest {

std::filesystem::path FixturePath(const std::string& relative);

// The shared corpus folder, or an empty path when it is absent; tests that
// need it call GTEST_SKIP() then.
std::filesystem::path CorpusPath(const std::string& relative);

// A fresh empty folder, removed when the object goes out of scope.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& Path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

}  // namespace kvtest
