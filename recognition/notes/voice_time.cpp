#include "recognition/notes/voice_time.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// Times in ticks times kScale keep the notes of tuplets up to ten whole.
constexpr int64_t kScale = 2520;

struct Item {
  int x = 0;            // the column: its heads' middle, a rest's middle
  int left = 0;         // its order in its voice: stem or rest left edge
  int64_t length = 0;   // scaled by its tuplet
  int64_t written = 0;  // as written
  int64_t onset = 0;
  int chord = -1, rest = -1;
};

int HeadsMiddle(const RecognizedChord& c)
{
  int left = c.heads.front().box.left, right = c.heads.front().box.right;
  for (const RecognizedHead& h : c.heads) {
    left = std::min<int>(left, h.box.left);
    right = std::max<int>(right, h.box.right);
  }
  return (left + right) / 2;
}

// Where lead fills the measure (time units) and crowded takes more than it
// as written: crowded's chords and rests, each timed by the nearest of lead
// within about a head's width (a head two stems share, a bass note under a
// rest), dealt out in time order to two voices, each to one that has just
// ended (voices that end together are alike: the first serves), else to
// the one that ended last before it. Whether neither voice runs past the
// measure; crowded is left in time order and dealt holds each one's voice
// (0 or 1).
bool DealOut(std::vector<Item>& lead, std::vector<Item>& crowded, int64_t measure, const StaveGeometry& geo,
             std::vector<int>& dealt)
{
  auto sum = [](const std::vector<Item>& items, bool scaled) {
    int64_t total = 0;
    for (const Item& item : items) total += scaled ? item.length : item.written;
    return total;
  };
  if (sum(lead, true) != measure || sum(crowded, false) <= measure ||
      std::any_of(crowded.begin(), crowded.end(),
                  [](const Item& item) { return item.length != item.written; }))
    return false;
  std::stable_sort(lead.begin(), lead.end(), [](const Item& a, const Item& b) { return a.left < b.left; });
  int64_t time = 0;
  for (Item& item : lead) {
    item.onset = time;
    time += item.length;
  }
  const int reach = std::max(2, geo.space * 3 / 4);
  for (Item& item : crowded) {
    const Item* partner = nullptr;
    for (const Item& other : lead)
      if (std::abs(other.x - item.x) <= reach &&
          (!partner || std::abs(other.x - item.x) < std::abs(partner->x - item.x)))
        partner = &other;
    if (!partner)
      return false;
    item.onset = partner->onset;
  }
  std::stable_sort(crowded.begin(), crowded.end(),
                   [](const Item& a, const Item& b) { return a.onset < b.onset; });
  int64_t ends[2] = {0, 0};
  dealt.clear();
  for (const Item& item : crowded) {
    int voice = ends[0] == item.onset ? 0 : ends[1] == item.onset ? 1 : -1;
    if (voice < 0) {
      // A voice rests unseen (a rest missed, or left out) till the
      // chord: the one that ended last before it.
      voice = ends[0] > item.onset ? 1 : ends[1] > item.onset ? 0 : ends[0] >= ends[1] ? 0 : 1;
      if (ends[voice] > item.onset)
        return false;
    }
    ends[voice] = item.onset + item.length;
    dealt.push_back(voice);
  }
  return ends[0] <= measure && ends[1] <= measure;
}

}  // namespace

bool CountOutCrowdedVoice(std::vector<RecognizedChord>& chords, std::vector<RecognizedRest>& rests,
                          const std::vector<RecognizedTuplet>& tuplets, const StaveGeometry& geo,
                          int measureTicks)
{
  if (measureTicks <= 0 || chords.empty())
    return false;
  // Each chord's and rest's tuplet, when it has one.
  std::vector<int> chordTuplet(chords.size(), -1), restTuplet(rests.size(), -1);
  for (size_t k = 0; k < tuplets.size(); ++k) {
    const RecognizedTuplet& t = tuplets[k];
    if (t.last >= chords.size() || t.first > t.last || t.actual <= 0 || t.normal <= 0)
      return false;
    const bool up = t.voice >= 0 ? t.voice == 0 : chords[t.first].up;
    for (size_t i = t.first; i <= t.last; ++i) {
      if (chords[i].up == up)
        chordTuplet[i] = int(k);
      else if (t.voice < 0)
        return false;
    }
    for (size_t r : t.rests)
      if (r < rests.size())
        restTuplet[r] = int(k);
  }
  std::vector<Item> sides[3];  // stems up, stems down, neither (rests in the middle)
  auto add = [&](int side, Item item, int value, int dots, int tuplet) {
    const int ticks = NoteTicks(value, dots);
    if (!ticks)
      return false;
    item.written = ticks * kScale;
    item.length = item.written;
    if (tuplet >= 0) {
      const RecognizedTuplet& t = tuplets[size_t(tuplet)];
      if (item.written * t.normal % t.actual)
        return false;
      item.length = item.written * t.normal / t.actual;
    }
    sides[side].push_back(item);
    return true;
  };
  for (size_t i = 0; i < chords.size(); ++i) {
    const RecognizedChord& c = chords[i];
    if (c.heads.empty())
      return false;
    Item item;
    item.x = HeadsMiddle(c);
    item.left = c.stem.left;
    item.chord = int(i);
    if (!add(c.up ? 0 : 1, item, c.value, c.dots, chordTuplet[i]))
      return false;
  }
  // A rest in the middle of the staff may be either side's: each way of
  // giving them out is tried.
  for (size_t i = 0; i < rests.size(); ++i) {
    const RecognizedRest& r = rests[i];
    const RestVoice voice = VoiceOfRest(r, geo);
    Item item;
    item.x = (r.box.left + r.box.right) / 2;
    item.left = r.box.left;
    item.rest = int(i);
    if (!add(voice == kRestVoiceAny ? 2 : int(voice), item, r.value, r.dots, restTuplet[i]))
      return false;
  }
  constexpr size_t kMaxMiddleRests = 4;
  if (sides[2].size() > kMaxMiddleRests)
    return false;
  for (unsigned ways = 0; ways < (1u << sides[2].size()); ++ways) {
    std::vector<Item> up = sides[0], down = sides[1];
    for (size_t k = 0; k < sides[2].size(); ++k) ((ways >> k) & 1 ? down : up).push_back(sides[2][k]);
    const std::vector<Item>* crowded = nullptr;
    int leading = -1;
    std::vector<int> dealt;
    for (int side : {0, 1}) {
      std::vector<Item>& lead = side == 0 ? up : down;
      std::vector<Item>& other = side == 0 ? down : up;
      if (DealOut(lead, other, int64_t(measureTicks) * kScale, geo, dealt)) {
        leading = side;
        crowded = &other;
        break;
      }
    }
    if (leading < 0)
      continue;
    for (const Item& item : leading == 0 ? up : down)
      if (item.rest >= 0)
        rests[size_t(item.rest)].voice = leading;
    for (size_t k = 0; k < crowded->size(); ++k) {
      const Item& item = (*crowded)[k];
      const int slot = dealt[k] == 0 ? 1 - leading : 2;
      if (item.chord >= 0)
        chords[size_t(item.chord)].voice = slot;
      else
        rests[size_t(item.rest)].voice = slot;
    }
    return true;
  }
  return false;
}
