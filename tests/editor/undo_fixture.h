// Shared pieces of the undo and swap-file tests: a private temporary folder
// per test, the swap-file services installed, a picture of a score's content
// that ignores block ids and cursors, and a count of the blocks a header
// still reaches.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "editor/swap_files.h"
#include "platform/core/block_table.h"
#include "platform/core/temp_files.h"
#include "score/store_blocks.h"
#include "support/recording_questions.h"

namespace kvtest {

/// Points the private temporary folder at a fresh folder for a scope.
class PrivateRuntimeDir {
 public:
  PrivateRuntimeDir()
  {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    if (saved)
      m_saved = saved;
    std::string pattern = (std::filesystem::temp_directory_path() / "kvundoXXXXXX").string();
    m_dir = mkdtemp(pattern.data()) ? pattern : std::string();
    setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
  }
  ~PrivateRuntimeDir()
  {
    if (m_saved)
      setenv("XDG_RUNTIME_DIR", m_saved->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  const std::string& Path() const { return m_dir; }

 private:
  std::optional<std::string> m_saved;
  std::string m_dir;
};

/// Files in the private temporary folder whose names start with the swap
/// prefix.
inline int SwapFileCount()
{
  auto dir = kv::TempFolder();
  if (!dir)
    return -1;
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(*dir))
    if (entry.path().filename().string().rfind(kSwapFilePrefix, 0) == 0)
      ++n;
  return n;
}

/// The content of a score tree: every level's bytes without its child
/// table, and every staff block whole; cursors and block ids left out.
inline std::string TreeDump(ScoreBuffer* score)
{
  kv::BlockTable& table = kv::BlockTable::Global();
  const uint8_t* s = reinterpret_cast<const uint8_t*>(score);
  std::string out(reinterpret_cast<const char*>(s), ScoreView::kCursors);
  out.append(reinterpret_cast<const char*>(s) + ScoreView::kDescriptor, ScoreView::kParts - ScoreView::kDescriptor);
  out.append(reinterpret_cast<const char*>(s) + ScoreView::kTitle, ScoreView::kTempoListSize - ScoreView::kTitle);
  auto add = [&](kv::BlockId id, size_t keep) {
    const uint8_t* bytes = table.Data(id);
    out += '|';
    if (bytes)
      out.append(reinterpret_cast<const char*>(bytes), std::min(keep, table.Size(id)));
  };
  ConstScoreView sv(score);
  for (int p = 0; p < sv.PartCount(); ++p) {
    add(sv.Part(p), PartView::kPages);
    ConstPartView part(table.Data(sv.Part(p)));
    for (int g = 0; g < part.PageCount(); ++g) {
      add(part.Page(g), PageView::kSystems);
      ConstPageView page(table.Data(part.Page(g)));
      for (int y = 0; y < page.SystemCount(); ++y) {
        add(page.System(y), SystemView::kStaves);
        ConstSystemView system(table.Data(page.System(y)));
        for (int t = 0; t < system.StaffCount(); ++t) add(system.Staff(t), SIZE_MAX);
      }
    }
  }
  return out;
}

/// Blocks reachable from the header: ring and scratch scores with their
/// trees and tempo lists, and staff snapshots.
inline size_t ReachableBlocks(const ScoreHeaderBuffer& header)
{
  kv::BlockTable& table = kv::BlockTable::Global();
  std::set<kv::BlockId> seen;
  auto score = [&](kv::BlockId id) {
    if (id == kv::kNoBlock)
      return;
    seen.insert(id);
    ConstScoreView sv(reinterpret_cast<const ScoreBuffer*>(table.Data(id)));
    if (sv.TempoList() != kv::kNoBlock)
      seen.insert(sv.TempoList());
    for (int p = 0; p < sv.PartCount(); ++p) {
      seen.insert(sv.Part(p));
      ConstPartView part(table.Data(sv.Part(p)));
      for (int g = 0; g < part.PageCount(); ++g) {
        seen.insert(part.Page(g));
        ConstPageView page(table.Data(part.Page(g)));
        for (int y = 0; y < page.SystemCount(); ++y) {
          seen.insert(page.System(y));
          ConstSystemView system(table.Data(page.System(y)));
          for (int t = 0; t < system.StaffCount(); ++t) seen.insert(system.Staff(t));
        }
      }
    }
  };
  for (kv::BlockId id : header.m_ring) score(id);
  score(header.m_scratch);
  for (kv::BlockId id : header.m_snapshotBlocks)
    if (id != kv::kNoBlock)
      seen.insert(id);
  return seen.size();
}

/// Swap files through the editor, a private temporary folder and recorded
/// questions, for one test.
class UndoTest : public ::testing::Test {
 protected:
  PrivateRuntimeDir runtime;
  SwapFileServices swaps;
  ScopedScoreDocumentServices swapScope{swaps};
  QuestionsRecorder questions;
};

}  // namespace kvtest
