// The tables the resource generator writes (see resources/rcgen.cpp). Only
// platform/core/resources.cpp reads them; everyone else uses resources.h.
#pragma once

namespace kv::resources_data {

struct StringResource {
  unsigned id;
  const char* text;  // may hold NULs and '\n'; length is authoritative
  unsigned length;
};

struct DataResource {
  unsigned id;
  const unsigned char* bytes;
  unsigned length;
};

// Sorted by id, each ended by a {0, nullptr, 0} entry not counted.
extern const StringResource kStrings[];
extern const unsigned kStringCount;
extern const DataResource kBlocks[];
extern const unsigned kBlockCount;
// Menu and tool-bar resources: their text.
extern const DataResource kMenus[];
extern const unsigned kMenuCount;
extern const DataResource kToolbars[];
extern const unsigned kToolbarCount;

}  // namespace kv::resources_data
