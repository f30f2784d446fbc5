/*
 * Turns a staff block into text by reading its bytes at fixed offsets, without the store's view
 * classes. Both public functions hand a lambda to one shared walk, so they stop at the same
 * record.
 */
#include "support/stream_dump.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/bytes.h"

namespace kvtest {
namespace {

template <typename F>
void Walk(const uint8_t* block, F visit)
{
  // The count is signed, so a negative value gives an empty walk.
  int used = kv::LoadI16LE(block, 38);
  for (int off = 0; off >= 0 && off < used;) {
    const uint8_t* r = block + 44 + off;
    int length = r[4];
    // A zero length would keep the loop on the same record for ever.
    if (length == 0 || off + length > used)
      break;
    visit(off, r, length);
    off += length;
  }
}

}  // namespace

std::string DumpStaffStream(const uint8_t* block)
{
  char line[256];
  std::snprintf(line, sizeof line, "size=%d used=%d free=%d last=%d pool=%d\n", kv::LoadI16LE(block, 34),
                kv::LoadI16LE(block, 38), kv::LoadI16LE(block, 36), kv::LoadI16LE(block, 40),
                kv::LoadI16LE(block, 42));
  std::string out = line;
  Walk(block, [&](int off, const uint8_t* r, int length) {
    std::snprintf(line, sizeof line, "%4d %.4s len=%d flags=%02x rect=(%d,%d,%d,%d) x=%d data=", off,
                  reinterpret_cast<const char*>(r), length, r[5], kv::LoadI16LE(r, 8), kv::LoadI16LE(r, 10),
                  kv::LoadI16LE(r, 12), kv::LoadI16LE(r, 14), kv::LoadI16LE(r, 6));
    out += line;
    for (int i = 16; i < length; ++i) {
      // Bytes are appended singly because a long record outgrows the line buffer: 255 - 16 = 239
      // bytes make 478 digits.
      std::snprintf(line, sizeof line, "%02x", r[i]);
      out += line;
    }
    out += '\n';
  });
  return out;
}

std::string StreamTags(const uint8_t* block)
{
  std::string out;
  Walk(block, [&](int, const uint8_t* r, int) {
    // The space goes before each tag but the first, so none trails.
    if (!out.empty())
      out += ' ';
    out.append(reinterpret_cast<const char*>(r), 4);
  });
  return out;
}

}  // namespace kvtest
