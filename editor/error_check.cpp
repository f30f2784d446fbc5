/*
 * Finds measures whose voices do not add up to the meter, stopping at each one found. Step
 * descends from the marker's position through part, page, system and staff, fetching each level
 * from the global block table. On a staff, NextMeasure cuts the record stream into measures and
 * carries the meter along, so measures have to be visited in order from the staff's start.
 * CheckMeasure then sums the stems of each voice through ChordDuration and compares the sums with
 * the meter. The marker is both the place to resume from and the place of the finding.
 */
#include "editor/error_check.h"

#include <algorithm>
#include <numeric>

#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/system_view.h"

namespace error_check {
namespace {

constexpr uint32_t kBarlineTag = kv::FourCC("barl");
constexpr uint32_t kClefTag = kv::FourCC("clef");
constexpr uint32_t kMeterTag = kv::FourCC("tmsg");
constexpr uint32_t kEndTag = kv::FourCC("send");
// Byte offsets from the start of a record; the record's length is tested against them before the
// byte is read.
constexpr size_t kMeterNumerator = 18;
constexpr size_t kMeterDenominator = 19;
constexpr size_t kBarlineNumber = 20;
constexpr uint8_t kMeasureRestBit = 0x80;
constexpr int kVoices = 4;

// Zero over a nonzero denominator becomes 0/1, since gcd(0, den) is den. Only gcd(0, 0) gives 0,
// and that pair is returned undivided.
Duration Reduced(uint64_t num, uint64_t den)
{
  const uint64_t g = std::gcd(num, den);
  return g > 1 ? Duration{num / g, den / g} : Duration{num, den};
}

/// a * b / c without overflow for the small terms used here; the caller
/// keeps values reduced.
Duration Times(Duration d, uint64_t num, uint64_t den)
{
  const Duration f = Reduced(num, den);
  // Cancels crosswise before multiplying to keep the products small: 3/8 times 2/3 has g1 = 3 and
  // g2 = 2, which leaves 1/4 without ever forming 6/24.
  const uint64_t g1 = std::gcd(d.num, f.den);
  const uint64_t g2 = std::gcd(f.num, d.den);
  return Reduced((d.num / (g1 ? g1 : 1)) * (f.num / (g2 ? g2 : 1)), (d.den / (g2 ? g2 : 1)) * (f.den / (g1 ? g1 : 1)));
}

// When measurable is false a tuplet count was 0; length then lacks the tuplet ratio and must not
// be added to a total.
struct StemLength {
  Duration length;
  bool measurable = true;
};

/// The tuplet ratio hanging on the stem at offset (actual, normal); {1, 1}
/// when none.
std::pair<int, int> StemTuplet(std::span<const uint8_t> stream, size_t stem)
{
  // Only records that directly follow the stem belong to it. Beam and tie records are stepped
  // over, the first tuplet record long enough to hold both counts decides, and any other record
  // ends the search.
  size_t at = stem + size_t(chord::RecordLengthAt(stream, stem));
  while (at < stream.size()) {
    const int length = chord::RecordLengthAt(stream, at);
    // A length of 0 would leave the offset where it is and loop forever, so every scan of a stream
    // here stops on it.
    if (length == 0)
      break;
    const uint32_t tag = chord::TagAt(stream, at);
    if (tag == chord::kTupletTag && size_t(length) > chord::kTupletNormal)
      return {stream[at + chord::kTupletActual], stream[at + chord::kTupletNormal]};
    if (tag == chord::kTupletContTag && size_t(length) > chord::kTupletContNormal)
      return {stream[at + chord::kTupletContActual], stream[at + chord::kTupletContNormal]};
    if (tag != chord::kBeamTag && tag != chord::kBeamContTag && tag != chord::kTieStartTag &&
        tag != chord::kTieEndTag)
      break;
    at += size_t(length);
  }
  return {1, 1};
}

// The stem's bytes are read without a length test here; CheckMeasure calls this only for stem
// records that reach past kStemVoice.
StemLength ChordDuration(std::span<const uint8_t> stream, size_t stem, Duration measure)
{
  const uint8_t code = stream[stem + chord::kStemNoteValue];
  // The low seven bits multiply the measure's length, with 0 counted as 1: code 0x83 in 3/4 gives
  // 9/4.
  if (code & kMeasureRestBit)
    return {Times(measure, std::max(code & 0x7F, 1), 1)};
  const int value = code & 0x0F;
  const int heads = stream[stem + chord::kStemFlags] >> 4;
  // A whole rest fills its measure whatever the meter.
  if (value == 2 && heads == 0)
    return {measure};
  // From value 2 on, each step halves the length: 2 is a whole note, 4 is 1/4, 5 is 1/8. Values 1
  // and 0 fall outside that series and stand for 2/1 and 1/4.
  Duration length = value == 1 ? Duration{2, 1} : value == 0 ? Duration{1, 4} : Duration{1, uint64_t(1) << (value - 2)};
  const int dots = std::min(stream[stem + chord::kStemDots] & 0x0F, 8);
  // One dot multiplies by 3/2 and two by 7/4, so a dotted quarter is 1/4 * 3/2 = 3/8.
  length = Times(length, (uint64_t(1) << (dots + 1)) - 1, uint64_t(1) << dots);
  const auto [actual, normal] = StemTuplet(stream, stem);
  if (actual == 0 || normal == 0)
    return {length, false};
  // A tuplet of 3 in the time of 2 turns an eighth into 1/8 * 2/3 = 1/12.
  return {Times(length, uint64_t(normal), uint64_t(actual))};
}

std::span<const uint8_t> StaffStream(const uint8_t* head)
{
  // The used length is clamped to the size left after the head, so a negative count gives an empty
  // stream and an oversized one is cut off at the end of the block.
  const ConstStaffHeadView view(head);
  const int room = std::max(view.Size() - ConstStaffHeadView::kHeadSize, 0);
  return {view.Stream(), size_t(std::clamp<int>(view.Used(), 0, room))};
}

// Returns -1 for a record that is no barline or is too short. A stored number may be negative and
// its magnitude is used, so -1 cannot be mistaken for a number.
int BarlineNumber(std::span<const uint8_t> stream, size_t at)
{
  if (chord::TagAt(stream, at) != kBarlineTag || size_t(chord::RecordLengthAt(stream, at)) < kBarlineNumber + 2)
    return -1;
  return std::abs(int(int16_t(kv::LoadU16LE(stream.data(), at + kBarlineNumber))));
}

/// The last meter of the first staff of the systems before the marker's,
/// nearest first.
TimeSignature MeterBefore(const ScoreBuffer* score, const CErrorMarker& marker, TimeSignature ts)
{
  const kv::BlockTable& blocks = kv::BlockTable::Global();
  const uint8_t* part = blocks.Data(ConstScoreView(score).Part(marker.m_nPart));
  if (!part)
    return ts;
  const ConstPartView partView(part);
  // The marker's indices are used unchecked, so PositionValid has to pass first. If no earlier
  // system has a meter, the caller's ts comes back unchanged.
  for (int p = marker.m_nPage; p >= 0; --p) {
    const uint8_t* page = blocks.Data(partView.Page(p));
    if (!page)
      continue;
    const ConstPageView pageView(page);
    // On the marker's own page the search begins one system above it; on earlier pages it begins
    // at the last system.
    const int last = p == marker.m_nPage ? marker.m_nSystem - 1 : pageView.SystemCount() - 1;
    for (int s = last; s >= 0; --s) {
      const uint8_t* system = blocks.Data(pageView.System(s));
      const uint8_t* staff = system && ConstSystemView(system).StaffCount() > 0
                                 ? blocks.Data(ConstSystemView(system).Staff(0))
                                 : nullptr;
      if (!staff)
        continue;
      const std::span<const uint8_t> stream = StaffStream(staff);
      bool found = false;
      for (size_t at = 0; at < stream.size();) {
        const int length = chord::RecordLengthAt(stream, at);
        if (length == 0)
          break;
        if (chord::TagAt(stream, at) == kMeterTag && size_t(length) > kMeterDenominator) {
          // The scan goes on to the end of the staff, because a later meter in the same system
          // replaces this one.
          ts = NormalizeTimeSignature({stream[at + kMeterNumerator], stream[at + kMeterDenominator]});
          found = true;
        }
        at += size_t(length);
      }
      if (found)
        return ts;
    }
  }
  return ts;
}

// Checks each index against its parent before using it to fetch the next block. The measure
// ordinal is left out: Step copes with one beyond the staff's last measure.
bool PositionValid(const ScoreBuffer* score, const CErrorMarker& m)
{
  const kv::BlockTable& blocks = kv::BlockTable::Global();
  const ConstScoreView scoreView(score);
  if (m.m_nPart < 0 || m.m_nPart >= scoreView.PartCount())
    return false;
  const uint8_t* part = blocks.Data(scoreView.Part(m.m_nPart));
  if (!part || m.m_nPage < 0 || m.m_nPage >= ConstPartView(part).PageCount())
    return false;
  const uint8_t* page = blocks.Data(ConstPartView(part).Page(m.m_nPage));
  if (!page || m.m_nSystem < 0 || m.m_nSystem >= ConstPageView(page).SystemCount())
    return false;
  const uint8_t* system = blocks.Data(ConstPageView(page).System(m.m_nSystem));
  return system && m.m_nStaff >= 0 && m.m_nStaff < ConstSystemView(system).StaffCount();
}

}  // namespace

Duration& Duration::operator+=(Duration other)
{
  // Example: 1/4 + 1/6 has g = 2 and lcm = 12, giving 3/12 + 2/12 = 5/12. Dividing by g before
  // multiplying keeps the intermediate value small.
  const uint64_t g = std::gcd(den, other.den);
  const uint64_t lcm = den / g * other.den;
  *this = Reduced(num * (lcm / den) + other.num * (lcm / other.den), lcm);
  return *this;
}

bool Duration::operator<(Duration other) const
{
  // Reduced terms of note lengths stay far below 2^32, so the cross
  // products fit.
  return static_cast<unsigned __int128>(num) * other.den < static_cast<unsigned __int128>(other.num) * den;
}

TimeSignature NormalizeTimeSignature(TimeSignature ts)
{
  // A denominator of 0 is kept as it is; CheckMeasure reports it as unmeasurable.
  if (ts.numerator == 0)
    ts.numerator = ts.denominator == 2 ? 2 : 4;
  return ts;
}

// On entry cursor is the record that closed the previous measure, and it becomes the start of this
// one, so neighbouring measures share a barline. A barline directly before the closing record
// therefore yields one more measure without stems, which CheckMeasure accepts.
bool NextMeasure(std::span<const uint8_t> stream, size_t& start, size_t& cursor, TimeSignature& ts)
{
  if (cursor >= stream.size() || chord::RecordLengthAt(stream, cursor) == 0 ||
      chord::TagAt(stream, cursor) == kEndTag)
    return false;
  start = cursor;
  // At the staff's start, a barline met before any clef or stem opens the first measure instead of
  // closing it: for meter, barline, stem, barline the measure runs from the first barline to the
  // second.
  bool leading = cursor == 0;
  for (size_t at = cursor;;) {
    if (at != cursor || leading) {
      // The staff's first record counts too: a meter or clef may open it.
      const uint32_t tag = chord::TagAt(stream, at);
      cursor = at;
      if (tag == kEndTag)
        return true;
      // A meter met before the closing barline applies to the whole measure being collected,
      // whatever stands in front of it.
      if (tag == kMeterTag && size_t(chord::RecordLengthAt(stream, at)) > kMeterDenominator)
        ts = NormalizeTimeSignature({stream[at + kMeterNumerator], stream[at + kMeterDenominator]});
      if (tag == kBarlineTag) {
        if (!leading)
          return true;
        start = at;
        leading = false;
      }
      if (tag == kClefTag || tag == chord::kStemTag)
        leading = false;
    }
    const int length = chord::RecordLengthAt(stream, at);
    if (length == 0 || at + size_t(length) >= stream.size()) {
      // A stream without its closing record ends the measure where it ends.
      cursor = stream.size();
      return true;
    }
    at += size_t(length);
  }
}

// Two passes: the first looks for a measure rest, which accepts the measure at once; the second
// adds up the voices. Only one verdict is given, and finding.voices lists just the voices it
// applies to.
Finding CheckMeasure(std::span<const uint8_t> stream, size_t start, size_t end, TimeSignature ts,
                     const LongVoices& solverLongVoices)
{
  Finding finding;
  finding.start = start;
  finding.end = end;
  // A measure rest covers whatever else the measure holds.
  for (size_t at = start; at <= end && at < stream.size();) {
    const int length = chord::RecordLengthAt(stream, at);
    if (length == 0)
      break;
    if (chord::TagAt(stream, at) == chord::kStemTag && size_t(length) > chord::kStemVoice &&
        (stream[at + chord::kStemNoteValue] & kMeasureRestBit))
      return finding;
    at += size_t(length);
  }

  // With a denominator of 0 every voice that has a counted stem goes on the unmeasurable list, and
  // no total is compared.
  const bool meterMeasurable = ts.denominator != 0;
  const Duration measure = meterMeasurable ? Reduced(ts.numerator, ts.denominator) : Duration{};
  Duration totals[kVoices];
  std::vector<int> unmeasurable;
  // Stems between a kGrcnTag record and the next kVrteTag record take no time and are left out of
  // the totals.
  bool grace = false;
  for (size_t at = start; at <= end && at < stream.size();) {
    const int length = chord::RecordLengthAt(stream, at);
    if (length == 0)
      break;
    const uint32_t tag = chord::TagAt(stream, at);
    if (tag == chord::kGrcnTag)
      grace = true;
    else if (tag == chord::kVrteTag)
      grace = false;
    else if (tag == chord::kStemTag && !grace && size_t(length) > chord::kStemVoice) {
      const int voice = stream[at + chord::kStemVoice] & 0x3F;
      const StemLength d = ChordDuration(stream, at, measure);
      // Voices beyond the four totals cannot be indexed, so they are reported as unmeasurable,
      // each once.
      if (voice >= kVoices || !d.measurable || !meterMeasurable) {
        if (std::find(unmeasurable.begin(), unmeasurable.end(), voice + 1) == unmeasurable.end())
          unmeasurable.push_back(voice + 1);
      } else {
        totals[voice] += d.length;
      }
    }
    at += size_t(length);
  }

  // The solver runs at most once per measure, and not at all for a measure rest or an unmeasurable
  // meter.
  const uint8_t solvedLong = solverLongVoices && meterMeasurable ? solverLongVoices() : 0;
  std::vector<int> longVoices;
  std::vector<int> shortVoices;
  for (int v = 0; v < kVoices && meterMeasurable; ++v) {
    // A voice without any counted length is absent rather than too short.
    if (totals[v].num == 0)
      continue;
    // The solver's bit outweighs the sum: with the value 4, voice 3 is listed as too long even
    // when its total is equal to or below the measure.
    if (totals[v] > measure || (solvedLong >> v & 1))
      longVoices.push_back(v + 1);
    else if (totals[v] < measure)
      shortVoices.push_back(v + 1);
  }
  // Unmeasurable comes before too long, and too long before too short.
  if (!unmeasurable.empty()) {
    std::sort(unmeasurable.begin(), unmeasurable.end());
    finding.verdict = Verdict::Unmeasurable;
    finding.voices = unmeasurable;
  } else if (!longVoices.empty()) {
    finding.verdict = Verdict::TooLong;
    finding.voices = longVoices;
  } else if (!shortVoices.empty()) {
    finding.verdict = Verdict::TooShort;
    finding.voices = shortVoices;
  } else {
    return finding;
  }
  // The opening barline's number is preferred. Otherwise the closing barline names the next
  // measure, so 5 there means measure 4.
  if (const int n = BarlineNumber(stream, start); n >= 0)
    finding.measureNumber = n;
  else if (const int m = BarlineNumber(stream, end); m >= 0)
    finding.measureNumber = std::max(m - 1, 0);
  return finding;
}

// The loops have no initialisers, so they resume at the marker, and each increment resets the
// index one level below. A finding returns before m_nMeasure is incremented: calling again with
// the same marker checks the same measure again, so the caller has to advance it to move on.
bool Step(const ScoreBuffer* score, CErrorMarker& m, Finding& finding, const MeasureSolver& solve)
{
  if (!score)
    return true;
  TimeSignature ts;
  if (PositionValid(score, m))
    ts = MeterBefore(score, m, ts);
  const kv::BlockTable& blocks = kv::BlockTable::Global();
  const ConstScoreView scoreView(score);
  for (; m.m_nPart < scoreView.PartCount(); ++m.m_nPart, m.m_nPage = 0) {
    const uint8_t* part = blocks.Data(scoreView.Part(m.m_nPart));
    if (!part)
      continue;
    const ConstPartView partView(part);
    for (; m.m_nPage < partView.PageCount(); ++m.m_nPage, m.m_nSystem = 0) {
      const uint8_t* page = blocks.Data(partView.Page(m.m_nPage));
      if (!page)
        continue;
      const ConstPageView pageView(page);
      for (; m.m_nSystem < pageView.SystemCount(); ++m.m_nSystem, m.m_nStaff = 0) {
        const uint8_t* system = blocks.Data(pageView.System(m.m_nSystem));
        if (!system)
          continue;
        const ConstSystemView systemView(system);
        // Each staff of a system starts from the same meter. Without this copy, a meter change on
        // one staff would already apply at the start of the staff below. The last staff's final
        // meter carries over to the next system.
        const TimeSignature systemStart = ts;
        for (; m.m_nStaff < systemView.StaffCount(); ++m.m_nStaff, m.m_nMeasure = 1) {
          const uint8_t* staff = blocks.Data(systemView.Staff(m.m_nStaff));
          if (!staff)
            continue;
          const std::span<const uint8_t> stream = StaffStream(staff);
          ts = systemStart;
          size_t start = 0;
          size_t cursor = 0;
          bool more = true;
          // Steps over the measures before the marker's without judging them, to regain the stream
          // bounds and the meter: for m_nMeasure = 3 it makes two calls.
          for (int i = 1; i < m.m_nMeasure && more; ++i)
            more = NextMeasure(stream, start, cursor, ts);
          while (more && NextMeasure(stream, start, cursor, ts)) {
            LongVoices solved;
            // solve and m are captured by reference, which holds because CheckMeasure calls the
            // function before it returns.
            if (solve)
              solved = [&solve, &m, start] { return solve(m, start); };
            Finding f = CheckMeasure(stream, start, cursor, ts, solved);
            if (f.verdict != Verdict::Accepted) {
              finding = std::move(f);
              return false;
            }
            ++m.m_nMeasure;
          }
        }
      }
    }
  }
  return true;
}

std::string VoicesText(const Finding& finding)
{
  std::string text;
  for (int v : finding.voices) {
    if (!text.empty())
      text += ", ";
    text += std::to_string(v);
  }
  return text;
}

}  // namespace error_check
