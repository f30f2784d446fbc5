/*
 * Resolves test data paths from build-time folders and makes scratch folders that live as long as
 * their object.
 */
#include "support/test_paths.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace kvtest {

std::filesystem::path FixturePath(const std::string& relative)
{
  return std::filesystem::path(KV_FIXTURE_DIR) / relative;
}

std::filesystem::path CorpusPath(const std::string& relative)
{
  // KV_CORPUS_DIR overrides the default place beside the checkout.
  const char* env = std::getenv("KV_CORPUS_DIR");
  // A variable that is set but empty counts as unset.
  std::filesystem::path base = env && *env ? std::filesystem::path(env)
                                           : std::filesystem::path(KV_CORPUS_DIR);
  // With an error code, a failed lookup reads as absent instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_directory(base, ec))
    return {};
  auto path = base / relative;
  return std::filesystem::exists(path, ec) ? path : std::filesystem::path{};
}

ScratchDir::ScratchDir()
{
  std::string pattern = (std::filesystem::temp_directory_path() / "kvtest-XXXXXX").string();
  // mkdtemp writes the real name over the X's, so pattern holds the folder's path afterwards.
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("cannot create a scratch folder");
  m_path = pattern;
}

ScratchDir::~ScratchDir()
{
  // A failed removal is ignored, since a destructor must not throw.
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

}  // namespace kvtest
