// Staff swap files: every staff block of a score, in score order (parts,
// pages, systems, staves), each written whole (its size word long), with no
// header. The files live in the program's private temporary folder and are
// named "KVU" + unique characters + ".TMP".
#pragma once

#include <string>

#include "score/hooks.h"

inline constexpr const char* kSwapFilePrefix = "KVU";
inline constexpr const char* kSwapFileSuffix = ".TMP";

/// Removes the swap files left in the private temporary folder by an earlier
/// run; the number removed.
int DeleteTempFiles();

/// The document's swap operations: a context object over the header's
/// current score writes or reads the file.
class SwapFileServices : public ScoreDocumentServices {
 public:
  int SwapOutStaffDataForScore(ScoreHeaderBuffer* header, std::string& path) override;
  int SwapInStaffDataForScore(ScoreHeaderBuffer* header, std::string_view path) override;
};
