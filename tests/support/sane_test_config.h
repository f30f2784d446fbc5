// A private SANE configuration for a test: SANE_CONFIG_DIR points at a
// scratch folder whose dll.conf lists the given backends ("test" gives SANE's
// virtual scanners test:0 and test:1; none gives a machine with no scanner).
#pragma once

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "support/test_paths.h"

namespace kvtest {

class SaneTestConfig {
 public:
  /// testConf, when given, becomes the test backend's test.conf (its
  /// settings: test-picture "Grid", resolution, br_x, ...).
  explicit SaneTestConfig(const std::string& backends = "test", const std::string& testConf = {})
  {
    if (!testConf.empty())
      std::ofstream(m_dir / "test.conf") << testConf;
    if (const char* old = std::getenv("SANE_CONFIG_DIR"))
      m_old = old;
    std::ofstream(m_dir / "dll.conf") << backends << "\n";
    ::setenv("SANE_CONFIG_DIR", m_dir.Path().c_str(), 1);
  }
  ~SaneTestConfig()
  {
    if (m_old)
      ::setenv("SANE_CONFIG_DIR", m_old->c_str(), 1);
    else
      ::unsetenv("SANE_CONFIG_DIR");
  }
  SaneTestConfig(const SaneTestConfig&) = delete;
  SaneTestConfig& operator=(const SaneTestConfig&) = delete;

 private:
  ScratchDir m_dir;
  std::optional<std::string> m_old;
};

}  // namespace kvtest
