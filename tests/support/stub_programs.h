// The programs the code under test may find and start: while a StubPrograms
// lives, PATH is a scratch folder of stub scripts alone and no browser is
// named in the environment, so nothing the machine has installed (its
// xdg-open, a browser, a PDF viewer, the desktop's cache tools) is started.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_paths.h"

namespace kvtest {

class StubPrograms {
 public:
  StubPrograms()
  {
    std::filesystem::create_directories(m_scratch / "bin");
    const std::optional<std::string> path = Get("PATH");
    m_sleep = FindIn(path.value_or("/usr/bin:/bin"), "sleep");
    for (const char* name : {"PATH", "BROWSER", "DEFAULT_BROWSER"}) m_saved.emplace_back(name, Get(name));
    ::setenv("PATH", Bin().c_str(), 1);
    ::unsetenv("BROWSER");
    ::unsetenv("DEFAULT_BROWSER");
  }
  ~StubPrograms()
  {
    for (const auto& [name, value] : m_saved)
      if (value)
        ::setenv(name, value->c_str(), 1);
      else
        ::unsetenv(name);
  }
  StubPrograms(const StubPrograms&) = delete;
  StubPrograms& operator=(const StubPrograms&) = delete;

  /// The desktop's opener: notes what it was given, then ends with status
  /// after seconds.
  void Opener(int status, double seconds = 0) { Add("xdg-open", status, seconds); }

  /// A program name that notes its first argument and ends with status
  /// after seconds.
  void Add(const std::string& name, int status, double seconds = 0)
  {
    const auto script = m_scratch / "bin" / name;
    std::ofstream out(script);
    out << "#!/bin/sh\necho \"$1\" > '" << Given(name).string() << "'\n";
    if (seconds > 0)
      out << "'" << m_sleep << "' " << seconds << "\n";
    out << "exit " << status << "\n";
    out.close();
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }

  /// What name was last given; empty when it has not run (since Forget).
  std::string GivenTo(const std::string& name) const
  {
    std::ifstream in(Given(name));
    std::string line;
    std::getline(in, line);
    return line;
  }
  void Forget(const std::string& name) const { std::filesystem::remove(Given(name)); }

  /// The folder that is the whole PATH.
  std::string Bin() const { return (m_scratch / "bin").string(); }

 private:
  static std::optional<std::string> Get(const char* name)
  {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static std::string FindIn(const std::string& path, const std::string& name)
  {
    std::istringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');)
      if (!folder.empty() && std::filesystem::exists(std::filesystem::path(folder) / name))
        return (std::filesystem::path(folder) / name).string();
    return "/bin/" + name;
  }
  std::filesystem::path Given(const std::string& name) const { return m_scratch / (name + ".given"); }

  ScratchDir m_scratch;
  std::string m_sleep;
  std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

}  // namespace kvtest
