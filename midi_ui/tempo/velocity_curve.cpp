#include "midi_ui/tempo/velocity_curve.h"

#include <algorithm>
#include <cmath>

#include "platform/core/bytes.h"
#include "score/chord_record.h"

namespace velocity_curve {
namespace {

// The graph shows and sets the velocity in use (+14): what the mirror last
// sent, with accents and hairpins. The stored velocity (+15), which the
// mirror plays from, moves by the same step.
constexpr size_t kPlayed = chord::kNoteVelocity;
constexpr size_t kSecond = chord::kNoteStoredVelocity;

/// A velocity byte as it plays: 0 and values above 127 play the default.
int Playing(uint8_t velocity)
{
  return velocity > 0 && velocity < 128 ? velocity : chord::kDefaultVelocity;
}

void SetNote(uint8_t* note, int velocity, int change)
{
  // A written 0 would play the default: the quietest note written is 1.
  note[kSecond] = uint8_t(std::clamp(Playing(note[kSecond]) + change, 1, 127));
  note[kPlayed] = uint8_t(std::clamp(velocity, 1, 127));
}

int StemLeft(std::span<const uint8_t> stream, size_t at)
{
  if (at + chord::kRectOffset + 2 > stream.size())
    return 0;
  return int16_t(kv::LoadU16LE(stream.data(), at + chord::kRectOffset));
}

/// Walks the staff's groups: visit(groupX, notes) for every group that has
/// notes, in stream order.
template <typename Stream, typename Visit>
void ForEachGroup(Stream stream, int staffRight, Visit visit)
{
  int groupX = -staffRight;
  std::vector<size_t> notes;
  const auto close = [&] {
    if (!notes.empty())
      visit(groupX, notes);
    notes.clear();
  };
  for (size_t at = 0; at < stream.size();) {
    const int length = chord::RecordLengthAt(stream, at);
    if (length == 0)
      break;
    const uint32_t tag = chord::TagAt(stream, at);
    if (tag == chord::kStemTag) {
      const int left = StemLeft(stream, at);
      if (left != groupX) {
        close();
        groupX = left;
      }
    } else if (tag == chord::kNoteTag && size_t(length) > chord::kNoteStoredVelocity) {
      notes.push_back(at);
    }
    at += size_t(length);
  }
  close();
}

}  // namespace

void LoadFromStream(std::span<const uint8_t> stream, int staffRight, CGrCtCurve& curve)
{
  curve.RemoveAll();
  ForEachGroup(stream, staffRight, [&](int x, const std::vector<size_t>& notes) {
    int sum = 0;
    for (size_t at : notes)
      sum += Playing(stream[at + kPlayed]);
    const int count = int(notes.size());
    curve.AddPointAt(x, (sum + count / 2) / count, 0);
  });
  curve.m_bModified = 0;
}

int WriteToStream(std::span<uint8_t> stream, int staffRight, const CGrCtCurve& curve)
{
  int changed = 0;
  int point = 0;  // the search runs forward from the previous group's point
  ForEachGroup(stream, staffRight, [&](int x, const std::vector<size_t>& notes) {
    for (int i = point; i < curve.Count(); ++i) {
      const long rounded = std::lround(curve.GetX(i));
      if (rounded > x)
        return;
      if (rounded == x) {
        point = i;
        std::vector<uint8_t*> records;
        for (size_t at : notes)
          records.push_back(stream.data() + at);
        changed += AdjustGroup(curve.GetValue(i), std::move(records));
        return;
      }
    }
  });
  return changed;
}

int AdjustGroup(int target, std::vector<uint8_t*> notes)
{
  int changed = 0;
  while (!notes.empty()) {
    const int n = int(notes.size());
    if (n == 1) {
      uint8_t* note = notes[0];
      SetNote(note, target, target - Playing(note[kPlayed]));
      return changed + 1;
    }
    int lo = 127, hi = 0, sum = 0;
    size_t lowest = 0, highest = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
      const int v = Playing(notes[i][kPlayed]);
      sum += v;
      if (v < lo) {
        lo = v;
        lowest = i;
      }
      if (v > hi) {
        hi = v;
        highest = i;
      }
    }
    const int h = target - (sum + n / 2) / n;
    if (lo + h >= 0 && lo + h <= 127 && hi + h >= 0 && hi + h <= 127) {
      for (uint8_t* note : notes)
        SetNote(note, Playing(note[kPlayed]) + h, h);
      return changed + n;
    }
    // One note cannot follow: it stays at the limit and the rest make up
    // the group's mean. Its second velocity byte moves by the same step.
    const bool low = lo + h < 0;
    const size_t pinned = low ? lowest : highest;
    const int limit = low ? 0 : 127;
    uint8_t* note = notes[pinned];
    SetNote(note, limit, limit - Playing(note[kPlayed]));
    ++changed;
    notes[pinned] = notes.back();
    notes.pop_back();
    target = (n * target + (n - 1) / 2 - limit) / (n - 1);
  }
  return changed;
}

}  // namespace velocity_curve
