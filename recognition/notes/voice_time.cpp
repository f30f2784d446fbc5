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
// as written: crowded's chords and rests dealt out, left to right, to two
// voices. One standing in a column of lead (the nearest of lead within
// about a head's width: a head two stems share, a bass note under a rest)
// takes that column's time, its voice resting unseen till then where it
// ended before; one in no column (a middle voice moving under a long note)
// follows on in its voice, after every column of lead clearly left of it
// and before every one clearly right of it, beyond the shift a voice is
// given beside its column. Each voice holds a chord. Of the ways to deal
// them the one with the fewest unseen rests serves (the first found among
// equals). The unseen rests of the way found with neither voice running
// past the measure, -1 for none (or too many to try); lead is left in time
// order with its onsets, crowded in dealing order, and dealt holds each
// one's voice (0 or 1) and at its onset.
int DealOut(std::vector<Item>& lead, std::vector<Item>& crowded, int64_t measure, const StaveGeometry& geo,
            std::vector<int>& dealt, std::vector<int64_t>& at)
{
  auto sum = [](const std::vector<Item>& items, bool scaled) {
    int64_t total = 0;
    for (const Item& item : items) total += scaled ? item.length : item.written;
    return total;
  };
  constexpr size_t kMaxDealt = 24;
  if (crowded.size() > kMaxDealt || sum(lead, true) != measure || sum(crowded, false) <= measure ||
      std::any_of(crowded.begin(), crowded.end(),
                  [](const Item& item) { return item.length != item.written; }))
    return -1;
  std::stable_sort(lead.begin(), lead.end(), [](const Item& a, const Item& b) { return a.left < b.left; });
  int64_t time = 0;
  for (Item& item : lead) {
    item.onset = time;
    time += item.length;
  }
  const int reach = std::max(2, geo.space * 3 / 4);
  const int shift = std::max(reach, geo.space * 2);
  std::stable_sort(crowded.begin(), crowded.end(), [](const Item& a, const Item& b) { return a.x < b.x; });
  // Per crowded item: its column's time (-1 in none), else the open
  // interval its time must fall in.
  struct Place {
    int64_t at = -1, after = -1, before = 0;
  };
  std::vector<Place> places(crowded.size());
  for (size_t i = 0; i < crowded.size(); ++i) {
    const Item& item = crowded[i];
    Place& place = places[i];
    place.before = measure;
    const Item* partner = nullptr;
    for (const Item& other : lead) {
      const int d = other.x - item.x;
      if (std::abs(d) <= reach && (!partner || std::abs(d) < std::abs(partner->x - item.x)))
        partner = &other;
      if (d < -reach)
        place.after = std::max(place.after, other.onset);
      if (d > shift)
        place.before = std::min(place.before, other.onset);
    }
    if (partner)
      place.at = partner->onset;
  }
  std::vector<int> voices(crowded.size(), 0);
  std::vector<int64_t> onsets(crowded.size(), 0);
  int bestRests = INT32_MAX;
  constexpr int kMaxSteps = 1 << 16;
  int steps = 0;
  // Depth first over the items; ends holds each voice's end so far.
  auto deal = [&](auto&& self, size_t i, int64_t end0, int64_t end1, int rests) -> void {
    if (rests >= bestRests || ++steps > kMaxSteps)
      return;
    if (i == crowded.size()) {
      // Each voice holds a chord: rests alone are no voice of their own.
      bool chords[2] = {false, false};
      for (size_t k = 0; k < crowded.size(); ++k) chords[voices[k]] |= crowded[k].chord >= 0;
      if (!chords[0] || !chords[1])
        return;
      bestRests = rests;
      dealt = voices;
      at = onsets;
      return;
    }
    const Place& place = places[i];
    const int64_t ends[2] = {end0, end1};
    // The voice that ended right at the item's time goes first.
    int order[2] = {0, 1};
    if (place.at >= 0 && ends[1] == place.at && ends[0] != place.at)
      std::swap(order[0], order[1]);
    for (int voice : order) {
      const int64_t end = ends[voice];
      int64_t onset = end;
      int unseen = 0;
      if (place.at >= 0) {
        if (end > place.at)
          continue;
        onset = place.at;
        unseen = end < place.at ? 1 : 0;
      } else if (onset <= place.after || onset >= place.before) {
        continue;
      }
      const int64_t next = onset + crowded[i].length;
      if (next > measure)
        continue;
      voices[i] = voice;
      onsets[i] = onset;
      self(self, i + 1, voice == 0 ? next : end0, voice == 1 ? next : end1, rests + unseen);
      // Two empty voices are alike: the second adds nothing new.
      if (end0 == 0 && end1 == 0)
        break;
    }
  };
  deal(deal, 0, 0, 0, 0);
  return steps > kMaxSteps || bestRests == INT32_MAX ? -1 : bestRests;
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
  // Of the ways that deal out, the one with the fewest unseen rests; among
  // equals stems up lead (a bass and a middle voice under a melody is the
  // commoner), then the middle rests go with the crowded direction.
  int best = -1, bestLead = -1;
  std::vector<Item> bestCrowded, bestLeadItems;
  std::vector<int> bestDealt;
  std::vector<int64_t> bestAt;
  for (int side : {0, 1}) {
    for (unsigned ways = 0; ways < (1u << sides[2].size()); ++ways) {
      std::vector<Item> up = sides[0], down = sides[1];
      const unsigned toDown = side == 0 ? ways : ~ways;
      for (size_t k = 0; k < sides[2].size(); ++k) ((toDown >> k) & 1 ? down : up).push_back(sides[2][k]);
      std::vector<Item>& lead = side == 0 ? up : down;
      std::vector<Item>& crowded = side == 0 ? down : up;
      std::vector<int> dealt;
      std::vector<int64_t> at;
      const int unseen = DealOut(lead, crowded, int64_t(measureTicks) * kScale, geo, dealt, at);
      if (unseen < 0 || (best >= 0 && unseen >= best))
        continue;
      best = unseen;
      bestLead = side;
      bestCrowded = std::move(crowded);
      bestLeadItems = std::move(lead);
      bestDealt = std::move(dealt);
      bestAt = std::move(at);
    }
  }
  if (best < 0)
    return false;
  for (const Item& item : bestLeadItems) {
    if (item.chord >= 0) {
      chords[size_t(item.chord)].voice = bestLead;
      chords[size_t(item.chord)].onset = int(item.onset / kScale);
    } else {
      rests[size_t(item.rest)].voice = bestLead;
    }
  }
  for (size_t k = 0; k < bestCrowded.size(); ++k) {
    const Item& item = bestCrowded[k];
    const int slot = bestDealt[k] == 0 ? 1 - bestLead : 2;
    if (item.chord >= 0) {
      chords[size_t(item.chord)].voice = slot;
      chords[size_t(item.chord)].onset = int(bestAt[k] / kScale);
    } else {
      rests[size_t(item.rest)].voice = slot;
    }
  }
  return true;
}
