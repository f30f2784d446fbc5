// Hand-built chord groups for layout and drawing tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "notation/chord_drawing.h"
#include "notation/note_group_layout.h"
#include "platform/core/bytes.h"
#include "score/rect16.h"

namespace kvtest {

// Builds a byte stream of tagged records and supplies hook doubles for running layout and drawing
// over it. Records are appended back to back, so call order is stream order: a chord, then its
// stem, then that stem's notes. Builders return byte offsets, which stay valid as the stream grows
// and serve as the handles for later access. The hook classes log certain callbacks as strings and
// answer neighbour queries from maps the test fills.
struct ChordStream {
  std::vector<uint8_t> bytes;

  int Record(const char* tag, int length)
  {
    const int at = int(bytes.size());
    // The new bytes are zeroed, so fields a builder leaves alone read as 0.
    bytes.resize(bytes.size() + size_t(length));
    std::memcpy(bytes.data() + at, tag, 4);
    // The length is stored in one byte, so a record must be 5 to 255 bytes long.
    bytes[size_t(at) + 4] = uint8_t(length);
    return at;
  }
  int Chord(const char* tag = "vrte") { return Record(tag, 24); }
  // A stem at x with its box collapsed to (x, top); flags' low nibble, heads in the high one.
  int Stem(int value, uint8_t flags, int heads, int x, int top = 0, int dots = 0)
  {
    const int at = Record("stem", 28);
    Rect16{int16_t(x), int16_t(top), int16_t(x), int16_t(top)}.Store(&bytes[size_t(at) + 8]);
    bytes[size_t(at) + 16] = uint8_t(value);
    bytes[size_t(at) + 17] = uint8_t(dots);
    // Three heads with flags 0x09 give 0x39; Note does not update this count.
    bytes[size_t(at) + 18] = uint8_t(flags | heads << 4);
    return at;
  }
  int Note(int step, uint8_t placement = 0, uint8_t accidental = 0)
  {
    const int at = Record("not~", 18);
    bytes[size_t(at) + 9] = uint8_t(step);
    bytes[size_t(at) + 10] = placement;
    bytes[size_t(at) + 12] = accidental;
    return at;
  }
  // Appending a record may reallocate the vector, so fetch this pointer again afterwards.
  uint8_t* At(int offset) { return bytes.data() + offset; }
  Rect16 RectAt(int offset) const { return Rect16::Load(bytes.data() + offset + 8); }
  void SetRect(int offset, Rect16 r) { r.Store(bytes.data() + offset + 8); }
};

// Layout hooks that keep x, record the calls and know the neighbouring staves.
class RecordingLayoutHooks : public NoteGroupLayoutHooks {
 public:
  int CollisionShift(int, bool, int x, int&, int&) override { return x; }
  void LayoutBeamGroup(int stem, int mode) override { calls.push_back("beam " + std::to_string(stem) + " " + std::to_string(mode)); }
  void RelayoutTuplet(int tuplet) override { calls.push_back("tuplet " + std::to_string(tuplet)); }
  void StemDone(int stem) override { calls.push_back("done " + std::to_string(stem)); }
  std::optional<int> NeighbourStaffOffset(int direction) override
  {
    auto it = neighbours.find(direction);
    // A direction absent from the map means no staff there, which is the default.
    return it == neighbours.end() ? std::nullopt : std::optional<int>(it->second);
  }

  std::vector<std::string> calls;
  std::map<int, int> neighbours;
};

class RecordingDrawHooks : public ChordDrawHooks {
 public:
  const CStaffDrawContext* NeighbourContext(int direction) override
  {
    auto it = neighbours.find(direction);
    return it == neighbours.end() ? nullptr : it->second;
  }
  void DrawArticulations(kv::Painter&, int stem, int xs, const CStaffDrawContext&, int, int) override
  {
    calls.push_back("articulations " + std::to_string(stem) + " at " + std::to_string(xs));
  }
  std::vector<std::string> calls;
  // The contexts are not owned and must outlive the drawing call.
  std::map<int, const CStaffDrawContext*> neighbours;
};

}  // namespace kvtest
