// A readable dump of a staff block's object stream: one record per line,
//   <offset> <tag> len=<n> flags=<hex> rect=(l,t,r,b) x=<anchor> data=<kind bytes>
// preceded by a head line (size, used, free, last, pool). The walk stops at a
// record of length 0 or one that runs past the used bytes.
#pragma once

#include <cstdint>
#include <string>

namespace kvtest {

std::string DumpStaffStream(const uint8_t* staffBlock);
/// Only the tags in order, separated by spaces ("sbeg clef send").
std::string StreamTags(const uint8_t* staffBlock);

}  // namespace kvtest
