#include "recognition/notes/note_listing.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "platform/core/bytes.h"
#include "recognition/page/score_writer.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/staff_stream.h"

namespace {

constexpr int kRow = 3;
constexpr double kTicksPerQuarter = 96.0;
constexpr int kStemEnd = -1;  // the pitch of an entry that only marks a stem's extent

struct StaffNote {
  int measure = 0;
  int32_t onset = 0;  // ticks after the measure start
  int32_t duration = 0;
  int pitch = 0;
  bool tieOn = false;
  int diatonic = 0;  // its staff step's
};

int32_t ValueTicks(int value, int dots)
{
  if (value < 1 || value > 9)
    return 0;
  int32_t ticks = value == 1 ? 768 : (384 >> (value - 2));
  int32_t add = ticks;
  for (int d = 0; d < std::min(dots, 3); ++d) {
    add /= 2;
    ticks += add;
  }
  return ticks;
}

int AccidentalAlter(uint8_t code)
{
  switch (code & ~0x04) {
    case 0x80: return 1;
    case 0xC0: return 2;
    case 0x20: return -1;
    case 0x30: return -2;
    case 0x08: return 0;
    default: return 99;  // none
  }
}

// The time grace chords take of a measure: the solver starts the main chord
// after them by a share of their values (the chords after it keep their
// times); the main chord is listed where the grace chords begin.
struct GraceLead {
  int32_t graceStart = -1;  // onset of the first grace chord of a group
  void Grace(int32_t onset)
  {
    if (graceStart < 0)
      graceStart = onset;
  }
  // The onset of a main chord at onset.
  int32_t Chord(int32_t onset)
  {
    const int32_t start = graceStart >= 0 ? std::min(onset, graceStart) : onset;
    graceStart = -1;
    return start;
  }
};

constexpr uint8_t kClosesSection = 1;
constexpr uint8_t kClosesRepeat = 2;

// How a barline of the kind code ends the measure before it: kClosesSection
// for a double, final or repeat barline, with kClosesRepeat for repeat dots
// on its left.
uint8_t SectionMarks(int code)
{
  const int sides = BarlineRepeatSides(code);
  const bool section = code == kRecBarDouble || code == kRecBarEnding || sides != 0;
  return uint8_t((section ? kClosesSection : 0) | ((sides & 1) ? kClosesRepeat : 0));
}

// The notes of row kRow's staff, measure by measure; meters[m] the length of
// measure m in ticks from the time signature in force (meter on entry: the
// one in force at the staff's start, 0 when none is; on return the one at
// its end).
// wide[m] tells whether measure m is wide enough (two staff heights right of
// the signatures that open it) to hold notes; atRepeat[m] whether it
// begins at a barline with repeat dots on either side (a repeat opening
// there, or one closing before a new section's upbeat); sections[m] whether
// that barline closes a section (kClosesSection: a double, final or repeat
// barline) and whether a repeat closes there (kClosesRepeat); spans[m] how many
// measures its rest stands for (1 without a rest of several measures);
// rooms[m] its width from the signatures that open it to its closing barline
// (0 for the stretch after the last barline).
std::vector<StaffNote> ReadStaff(ScoreBuffer* score, std::vector<int32_t>& meters, std::vector<bool>& wide,
                                 std::vector<int>& rooms, std::vector<bool>& atRepeat,
                                 std::vector<uint8_t>& sections, std::vector<int>& spans, int32_t& meter)
{
  wide.clear();
  rooms.clear();
  spans.clear();
  atRepeat.assign(1, false);
  sections.assign(1, 0);
  std::vector<StaffNote> out;
  meters.clear();
  const StaffRecords r = StaffRecords::OfRow(score, kRow);
  if (!r)
    return out;
  int clef = 1, key = 0, measure = 0;
  int octave = 0;  // under an octave line: +1 up, -1 down
  const Rect16 staff = r.StaffRect();
  const int height = staff.bottom - staff.top;
  int left = 0;
  std::map<int, int> alters;  // diatonic -> alteration in this measure
  int32_t onset = 0, duration = 0;
  bool grace = false;
  // Whether the measure has a stem yet: signatures before its first one
  // narrow the room it has for notes.
  bool stemSeen = false;
  GraceLead lead;
  // A stem past the meter (in a measure that overruns it, a cadenza's) is
  // given its length once it proves a rest: a note's own length counts.
  size_t pastMeter = SIZE_MAX;
  auto settleRest = [&] {
    if (pastMeter < out.size())
      out[pastMeter].duration = duration;
    pastMeter = SIZE_MAX;
  };
  for (int off = 0; off >= 0; off = r.Next(off)) {
    const uint8_t* rec = r.At(off);
    const int kind = r.KindAt(off);
    if (kind == kKindVrte || kind == kKindGrcn || kind == kKindStem || kind == kKindBarl)
      settleRest();
    switch (kind) {
      case kKindClef:
        if (!stemSeen)
          left = std::max(left, int(ConstRecordHeadView(rec).Rect().right));
        clef = rec[ConstClefRecordView::kType] & 0x7f;
        break;
      case kKindKysg:
        if (r.AtKind(off, kKindKysg, ConstKeySigRecordView::kSize)) {
          const int count = rec[ConstKeySigRecordView::kCount];
          key = rec[ConstKeySigRecordView::kFlats] == 1 ? -count : count;
          // The record keeps the box of the first accidental; the
          // accidentals take a space each.
          const Rect16 box = ConstRecordHeadView(rec).Rect();
          if (!stemSeen)
            left = std::max({left, int(box.right), box.left + count * height / 4});
        }
        break;
      case kKindTmsg:
        if (!stemSeen)
          left = std::max(left, int(ConstRecordHeadView(rec).Rect().right));
        if (rec[RecordHeadView::kLength] >= 20) {
          const ConstTimeSigRecordView sig(rec);
          meter = sig.Numerator() * 384 / sig.Denominator();
        }
        break;
      case kKindAll8:
        octave = OctaveLineShift(rec);
        break;
      case kKindAll8End:
        octave = 0;
        break;
      case kKindBarl: {
        const int x = ConstRecordHeadView(rec).Rect().left;
        wide.push_back(x - left >= 2 * height);
        rooms.push_back(x - left);
        const int code = ConstBarlineRecordView(rec).KindCode();
        atRepeat.push_back(BarlineRepeatSides(code) != 0);
        sections.push_back(SectionMarks(code));
        left = x;
        stemSeen = false;
        meters.push_back(meter);
        ++measure;
        alters.clear();
        lead = {};
        break;
      }
      case kKindVrte:
        if (r.AtKind(off, kKindVrte, ConstChordRecordView::kSize)) {
          onset = lead.Chord(int32_t(kv::LoadU32LE(rec, ConstChordRecordView::kOnset)));
        }
        grace = false;
        break;
      case kKindGrcn:
        // Grace notes are not listed, and the time the solver gives them
        // before their main chord is taken out of the measure again.
        grace = true;
        duration = 0;
        if (r.AtKind(off, kKindGrcn, ConstChordRecordView::kSize))
          lead.Grace(int32_t(kv::LoadU32LE(rec, ConstChordRecordView::kOnset)));
        break;
      case kKindTupl:
      case kKindTuplCont: {
        // A tuplet on the stem before it scales its length.
        const bool head = r.KindAt(off) == kKindTupl;
        const size_t actualAt = head ? chord::kTupletActual : chord::kTupletContActual;
        const size_t normalAt = head ? chord::kTupletNormal : chord::kTupletContNormal;
        if (grace || duration <= 0 || rec[RecordHeadView::kLength] <= normalAt || !rec[actualAt] || !rec[normalAt])
          break;
        duration = duration * rec[normalAt] / rec[actualAt];
        if (!out.empty() && out.back().pitch == kStemEnd)
          out.back().duration = meter > 0 ? std::min(duration, std::max(0, meter - onset)) : duration;
        break;
      }
      case kKindStem:
        stemSeen = true;
        if (grace)
          break;
        if (r.AtKind(off, kKindStem, ConstStemRecordView::kSize))
          duration = ValueTicks(rec[ConstStemRecordView::kNoteValue] & 0x7f, rec[ConstStemRecordView::kDots] & 0x0f);
        if (rec[ConstStemRecordView::kNoteValue] & 0x80) {
          duration = 0;  // a measure rest, of as many measures as its count
          if (spans.size() <= size_t(measure))
            spans.resize(size_t(measure) + 1, 1);
          spans[size_t(measure)] = std::max(1, rec[ConstStemRecordView::kNoteValue] & 0x7f);
        }
        // Every stem, rests too, fills its measure up to its end; a rest
        // filling a whole measure of a shorter meter only up to the meter.
        if (duration > 0)
          out.push_back({measure, onset, meter > 0 ? std::min(duration, std::max(0, meter - onset)) : duration,
                         kStemEnd, false});
        if (duration > 0 && meter > 0 && onset >= meter)
          pastMeter = out.size() - 1;
        break;
      case kKindNote: {
        if (!r.AtKind(off, kKindNote, ConstNoteRecordView::kSize) || duration == 0)
          break;
        pastMeter = SIZE_MAX;
        const int diatonic = DiatonicOfStep(clef, rec[chord::kNoteStep]);
        int alter = AccidentalAlter(rec[chord::kNoteAccidental]);
        if (alter != 99)
          alters[diatonic] = alter;
        else if (auto it = alters.find(diatonic); it != alters.end())
          alter = it->second;
        else
          alter = KeyAlteration(key, diatonic);
        out.push_back({measure, onset, duration, PitchOfDiatonic(diatonic, alter) + 12 * octave,
                       (rec[chord::kNoteTies] & 0xf0) != 0, diatonic});
        break;
      }
      default:
        break;
    }
  }
  settleRest();
  meters.push_back(meter);
  wide.push_back(false);
  rooms.push_back(0);
  return out;
}

// The note from `from` on that note a (of diatonic step) tied on continues
// into: one starting where it ends, of its pitch (the longest of a unison,
// which sounds as long as its longer note), else of its step a semitone off
// (an accidental the tie carries over the barline, as the score's playback
// joins them); the size of notes when there is none.
size_t TiedContinuation(const std::vector<ListedNote>& notes, const std::vector<int>& steps, size_t from,
                        const ListedNote& a, int step)
{
  size_t best = notes.size(), same = notes.size();
  for (size_t j = from; j < notes.size(); ++j) {
    const ListedNote& b = notes[j];
    if (b.duration <= 0 || std::abs(b.onset - (a.onset + a.duration)) >= 1e-6 || std::abs(b.pitch - a.pitch) > 1 ||
        (b.pitch != a.pitch && steps[j] != step))
      continue;
    if (b.pitch == a.pitch) {
      if (same == notes.size() || b.duration > notes[same].duration)
        same = j;
    } else if (best == notes.size()) {
      best = j;
    }
  }
  return same < notes.size() ? same : best;
}

// How many measures of a meter content fills, to the nearest: content of
// less than a measure and a half overruns one measure.
int32_t MeasuresHeld(int32_t content, int32_t meter)
{
  return std::max(1, (content + meter / 2) / meter);
}

// The room a measure of one meter takes on a system: the median room of its
// measures whose content fits their meter. Where none fits (a voice that
// overruns every measure by a misread value or a rest of another voice),
// the lower median room of its measures with content, when it has two or
// more: a missed barline still leaves one measure as wide as two of them.
// 0 otherwise.
int FittingRoom(const std::vector<int>& rooms, const std::vector<int32_t>& content,
                const std::vector<int32_t>& meters, int32_t common)
{
  std::vector<int> fitting, filled;
  for (size_t m = 0; m < content.size() && m < rooms.size(); ++m) {
    const int32_t meter = m < meters.size() && meters[m] > 0 ? meters[m] : common;
    if (content[m] > 0 && rooms[m] > 0)
      filled.push_back(rooms[m]);
    if (content[m] > 0 && content[m] <= meter && rooms[m] > 0)
      fitting.push_back(rooms[m]);
  }
  if (fitting.empty() && filled.size() >= 2) {
    // (the lower middle: of two, the narrower, the other may hold a cadenza
    // or the two measures a missed barline joined)
    std::sort(filled.begin(), filled.end());
    return filled[(filled.size() - 1) / 2];
  }
  if (fitting.empty())
    return 0;
  std::nth_element(fitting.begin(), fitting.begin() + fitting.size() / 2, fitting.end());
  return fitting[fitting.size() / 2];
}

// Whether a measure of the given room can hold `held` measures where one
// measure takes fitRoom: a missed barline leaves a measure as wide as the
// two it joins. Content that overruns a measure no wider than its
// neighbours was misread (a value, or ink of another staff taken for
// notes), and the measure keeps its meter.
bool RoomHolds(int room, int fitRoom, int32_t held)
{
  return held <= 1 || fitRoom <= 0 || room * 10 >= fitRoom * 13;
}

// The value of a staff's unmarked triplets in measure m, three halves of
// its length: no dotted value among its notes, and each quarter of the
// measure, once pressed, begins one of them; the triplets are of its
// shortest value (a longer note is another voice's, and keeps its length).
// 0 when they are none: content a misread value or a missed barline made
// overlong leaves beats unstruck or holds dotted values.
int32_t UnmarkedTripletValue(const std::vector<StaffNote>& notes, int m, int32_t length, int32_t content)
{
  if (length <= 0 || int64_t(content) * 2 != int64_t(length) * 3)
    return 0;
  std::set<int32_t> onsets;
  int32_t shortest = 0;
  for (const StaffNote& n : notes) {
    if (n.measure != m || n.duration <= 0)
      continue;
    const int32_t undotted = n.duration / 3;  // a plain value is three times a power of two
    if (n.duration % 3 != 0 || (undotted & (undotted - 1)) != 0)
      return 0;
    onsets.insert(n.onset);
    if (n.pitch != kStemEnd)
      shortest = shortest == 0 ? n.duration : std::min(shortest, n.duration);
  }
  constexpr int32_t kPressedQuarter = 144;  // a quarter's ticks before pressing
  for (int32_t at = 0; at < content; at += kPressedQuarter)
    if (!onsets.count(at))
      return 0;
  return shortest;
}

// The meter most staves hold (the first of equals).
int32_t CommonMeter(const std::vector<int32_t>& meters)
{
  int32_t best = meters.empty() ? 0 : meters.front();
  long bestCount = 0;
  for (int32_t m : meters)
    if (const long c = std::count(meters.begin(), meters.end(), m); c > bestCount) {
      best = m;
      bestCount = c;
    }
  return best;
}

// How much a staff's values are stretched in a measure of the given
// length whose meter (the longest of its staves') differs from the
// staff's own: by their ratio, where the staff's content fits its own
// meter and the measure has the system's meter (not a missed barline's
// length). 1 otherwise.
double StaffStretch(int32_t own, int32_t systemMeter, int32_t length, int32_t content)
{
  if (own <= 0 || systemMeter <= own || length != systemMeter || content > own)
    return 1.0;
  return double(systemMeter) / own;
}

}  // namespace

bool IsGraceNote(ScoreBuffer* score, int part, int page, int system, int staff, int noteOffset)
{
  if (SeekPart(score, kRow, part) != kLevelPart || SeekPage(score, kRow, page) != kLevelPage ||
      SeekSystem(score, kRow, system) != kLevelSystem || SeekStaff(score, kRow, staff) != kLevelStaff)
    return false;
  const StaffRecords r = StaffRecords::OfRow(score, kRow);
  bool grace = false;
  for (int off = 0; off >= 0 && off <= noteOffset; off = r.Next(off)) {
    const int kind = r.KindAt(off);
    if (kind == kKindVrte || kind == kKindGrcn)
      grace = kind == kKindGrcn;
  }
  return grace;
}

int DiatonicOfStep(int clef, int step)
{
  int bottom = 30;  // E4
  switch (clef) {
    case 2: bottom = 18; break;  // G2
    case 3: bottom = 26; break;  // A3
    case 4: bottom = 24; break;  // F3
    case 5: bottom = 22; break;  // D3
    case 6: bottom = 37; break;
    case 7: bottom = 23; break;
    case 8: bottom = 25; break;
    case 9: bottom = 11; break;
    case 11: bottom = 28; break;  // C4
    case 12: bottom = 20; break;  // B2
    case 13: bottom = 32; break;  // G4
    case 14: bottom = 20; break;  // B2
    case 15: bottom = 16; break;  // E2
    default: break;
  }
  return bottom + step - 128;
}

int PitchOfDiatonic(int diatonic, int alter)
{
  static const int kSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
  const int octave = diatonic >= 0 ? diatonic / 7 : -((6 - diatonic) / 7);
  const int letter = diatonic - 7 * octave;
  return 12 * (octave + 1) + kSemitones[letter] + alter;
}

int KeyAlteration(int key, int diatonic)
{
  static const int kSharps[7] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
  static const int kFlats[7] = {6, 2, 5, 1, 4, 0, 3};   // B E A D G C F
  const int letter = ((diatonic % 7) + 7) % 7;
  for (int i = 0; i < std::min(std::abs(key), 7); ++i)
    if ((key > 0 ? kSharps[i] : kFlats[i]) == letter)
      return key > 0 ? 1 : -1;
  return 0;
}

std::vector<ListedNote> ListScoreNotes(ScoreBuffer* score)
{
  std::vector<ListedNote> out;
  if (SeekPart(score, kRow, 0) != kLevelPart)
    return out;
  // Every system's staves with their measures' content and meter lengths.
  struct System {
    std::vector<std::vector<StaffNote>> staves;
    std::vector<std::vector<int32_t>> staffMeters;  // each staff's own meter per measure
    std::vector<int32_t> content, meters;
    std::vector<int32_t> shortest;  // the shortest content of a staff with notes in the measure
    std::vector<bool> wide, atRepeat;
    std::vector<uint8_t> sections;  // how the barline the measure opens at closes the one before
    std::vector<int> spans;  // measures a measure's rest stands for
    std::vector<int> rooms;  // the widest room for notes a staff gives the measure
  };
  std::vector<System> systems;
  std::map<int32_t, int> lengthCounts;
  std::vector<int32_t> inForce;  // the meter at the end of each staff's last system
  for (int page = 0; SeekPage(score, kRow, page) == kLevelPage; ++page) {
    for (int sys = 0; SeekSystem(score, kRow, sys) == kLevelSystem; ++sys) {
      // Where staves join or leave, a staff's index no longer names the
      // staff it named: those that print no meter of their own take the
      // meter most staves had.
      int count = 0;
      while (SeekStaff(score, kRow, count) == kLevelStaff)
        ++count;
      if (!systems.empty() && size_t(count) != systems.back().staves.size() && !inForce.empty()) {
        const size_t before = std::min(inForce.size(), std::max<size_t>(1, systems.back().staves.size()));
        inForce.assign(std::max(inForce.size(), size_t(count)),
                       CommonMeter({inForce.begin(), inForce.begin() + std::ptrdiff_t(before)}));
      }
      System& system = systems.emplace_back();
      for (int t = 0; SeekStaff(score, kRow, t) == kLevelStaff; ++t) {
        std::vector<int32_t> meters;
        std::vector<bool> wide, atRepeat;
        std::vector<uint8_t> sections;
        std::vector<int> spans, rooms;
        if (inForce.size() <= size_t(t))
          inForce.resize(size_t(t) + 1, inForce.empty() ? 0 : inForce.front());
        system.staves.push_back(ReadStaff(score, meters, wide, rooms, atRepeat, sections, spans, inForce[size_t(t)]));
        system.staffMeters.push_back(meters);
        if (system.content.size() < meters.size()) {
          system.content.resize(meters.size(), 0);
          system.shortest.resize(meters.size(), 0);
          system.meters.resize(meters.size(), 0);
          system.wide.resize(meters.size(), false);
          system.atRepeat.resize(meters.size(), false);
          system.sections.resize(meters.size(), 0);
          system.spans.resize(meters.size(), 1);
          system.rooms.resize(meters.size(), 0);
        }
        for (size_t m = 0; m < rooms.size() && m < meters.size(); ++m)
          system.rooms[m] = std::max(system.rooms[m], rooms[m]);
        for (size_t m = 0; m < spans.size() && m < meters.size(); ++m)
          system.spans[m] = std::max(system.spans[m], spans[m]);
        for (size_t m = 0; m < atRepeat.size() && m < meters.size(); ++m)
          system.atRepeat[m] = system.atRepeat[m] || atRepeat[m];
        for (size_t m = 0; m < sections.size() && m < meters.size(); ++m)
          system.sections[m] |= sections[m];
        for (size_t m = 0; m < wide.size(); ++m) system.wide[m] = system.wide[m] || wide[m];
        for (size_t m = 0; m < meters.size(); ++m) system.meters[m] = std::max(system.meters[m], meters[m]);
        std::vector<int32_t> staffContent(meters.size(), 0);
        for (const StaffNote& n : system.staves.back())
          staffContent[size_t(n.measure)] = std::max(staffContent[size_t(n.measure)], n.onset + n.duration);
        for (size_t m = 0; m < meters.size(); ++m) {
          system.content[m] = std::max(system.content[m], staffContent[m]);
          if (staffContent[m] > 0 && (system.shortest[m] == 0 || staffContent[m] < system.shortest[m]))
            system.shortest[m] = staffContent[m];
        }
      }
      for (int32_t c : system.content)
        if (c > 0)
          ++lengthCounts[c];
    }
  }
  // Without a meter a measure is as long as its longest staff, and at least
  // as long as the commonest measure.
  int32_t common = 0;
  int best = 0;
  for (const auto& [length, count] : lengthCounts)
    if (count > best) {
      best = count;
      common = length;
    }
  int32_t systemStart = 0;
  bool first = true;
  // The last measure with notes so far, when it was shorter than its meter
  // and padded: its content, and what the padding added; whether it was
  // kept short instead, as the first part of a measure a section barline
  // splits.
  int32_t openContent = 0, openPad = 0;
  bool openShort = false;
  // Whether the last measure so far closed at a section barline, and the
  // length of the upbeat that opened the current section (0 for none).
  bool closedSection = false;
  int32_t sectionUpbeat = 0;
  int32_t scoreUpbeat = 0;  // the score's first measure, when kept short
  // Per staff index: the listed notes whose ties run into the next system.
  std::map<size_t, std::vector<std::pair<size_t, int>>> tiedAcross;  // (note of out, its diatonic)
  for (System& system : systems) {
    {
      const std::vector<int32_t>& lengths = system.content;
      std::vector<int32_t> starts(lengths.size() + 1, systemStart);
      bool firstOfSystem = true;
      // A system whose barlines were all missed is one measure, as long as
      // the whole measures its notes hold.
      const auto filled = std::count_if(lengths.begin(), lengths.end(), [](int32_t c) { return c > 0; });
      const int fitRoom = FittingRoom(system.rooms, lengths, system.meters, common);
      for (size_t m = 0; m < lengths.size(); ++m) {
        int32_t length = lengths[m];
        // A rest of several measures takes the time of its count.
        const int32_t spanMeter = system.meters[m] > 0 ? system.meters[m] : common;
        if (system.spans[m] > 1 && spanMeter > 0 && length == 0) {
          length = system.spans[m] * spanMeter;
          openPad = 0;
          openContent = 0;
          openShort = false;
          closedSection = false;
          first = false;
          firstOfSystem = false;
        } else if (length > 0 || system.wide[m]) {
          // A measure whose notes were all missed still takes its time; a
          // narrow stretch before the first or after the last barline does not.
          const int32_t meter = system.meters[m] > 0 ? system.meters[m] : common;
          // The score's first measure may be an upbeat, shorter than its
          // meter. A measure split in two by a line break or a repeat
          // barline is two short measures that together fill the meter.
          // Otherwise the barlines and the meter give the length: content
          // that disagrees (a value misread, a tuplet or a voice missed)
          // does not move the measures after it. Only where every staff
          // holds a measure and a half or more, and the measure is wider than
          // those of the system that fit their meter, was a barline missed,
          // and the measure keeps the whole measures it holds; one holding
          // three or more is unmetered (a cadenza) and keeps all its content.
          // A measure that opens at a repeat sign and holds up to half a
          // measure more than its meter is a section's upbeat printed with
          // no barline of its own after it, and keeps its content too.
          // A measure closing at a repeat sign (a first ending too) that makes
          // up the meter with the upbeat that opened the section is as short
          // as it is written: the measures after it do not move. Before a
          // double barline only the next section's upbeat makes one up, and
          // only one narrower than a measure: a whole measure's room holding
          // little was read short.
          const bool upbeatRoom = fitRoom <= 0 || system.rooms[m] * 4 < fitRoom * 3;
          const bool splitHere =
              firstOfSystem || system.atRepeat[m] || ((system.sections[m] & kClosesSection) && upbeatRoom);
          const bool upbeat = first && length > 0 && length <= meter;
          const bool secondPart =
              splitHere && (openPad > 0 || openShort) && length > 0 && openContent + length == meter;
          const uint8_t closing = m + 1 < system.sections.size() ? system.sections[m + 1] : 0;
          const bool closesSection = closing & kClosesSection;
          const bool closesRepeat = closing & kClosesRepeat;
          const bool endsSection =
              closesRepeat && sectionUpbeat > 0 && length > 0 && length + sectionUpbeat == meter;
          // A short measure right after a repeat that closed a section,
          // before a measure that fills the meter, narrow or as long as
          // the score's upbeat, is the upbeat of the section it opens,
          // though the measure before the repeat does not make up the
          // meter with it.
          const bool sectionOpening =
              closedSection && system.atRepeat[m] && length > 0 && length < meter && m + 1 < lengths.size() &&
              lengths[m + 1] == meter &&
              ((fitRoom > 0 && system.rooms[m] * 4 < fitRoom * 3) || length == scoreUpbeat);
          bool keptShort = upbeat && length < meter;
          if (meter > 0 && !upbeat) {
            if (secondPart) {
              starts[m] -= openPad;  // the first part was padded to the meter
              keptShort = true;
            } else if (endsSection || sectionOpening) {
              keptShort = true;
            } else if (length <= meter)
              length = meter;
            else if (system.atRepeat[m] && system.shortest[m] == length && 2 * length <= 3 * meter)
              ;  // a new section's upbeat with no barline of its own: upbeat and measure
            else if (filled > 1) {
              const int32_t held = MeasuresHeld(system.shortest[m], meter);
              length = !RoomHolds(system.rooms[m], fitRoom, held) ? meter
                       : held > 2                                        ? std::max(held * meter, system.shortest[m])
                                                                         : held * meter;
            } else if (MeasuresHeld(system.shortest[m], meter) == 1) {
              length = meter;  // a lone measure overrun by a misread value
            }
          }
          // A short measure at the score's start, or one after the barline
          // that closed a section making up the measure before it, is the
          // upbeat of the section it opens.
          if (upbeat && keptShort)
            scoreUpbeat = lengths[m];
          if (upbeat || closedSection)
            sectionUpbeat = keptShort && (upbeat || secondPart || sectionOpening) ? lengths[m] : 0;
          openPad = length > lengths[m] && lengths[m] > 0 ? length - lengths[m] : 0;
          openContent = lengths[m];
          openShort = keptShort && !secondPart;
          closedSection = closesSection;
          first = false;
          firstOfSystem = false;
        }
        starts[m + 1] = starts[m] + length;
      }
      auto& staves = system.staves;
      for (size_t t = 0; t < staves.size(); ++t) {
        std::vector<ListedNote> staffNotes;
        std::vector<bool> tied;
        std::vector<int> steps;  // the notes' diatonics
        // A staff whose content overruns its measure keeps its notes in
        // their order inside the measure: their onsets are pressed into it.
        // The lengths of unmarked triplets are pressed alike, so a note
        // still ends where the next begins (a longer note of another voice
        // over them keeps its own); other overruns come of a value
        // misread or a barline missed, and their notes keep their lengths.
        std::vector<int32_t> overrun(starts.size(), 0);
        for (const StaffNote& n : staves[t])
          overrun[size_t(n.measure)] = std::max(overrun[size_t(n.measure)], n.onset + n.duration);
        std::vector<int32_t> tripletValue(starts.size(), -1);  // -1 until asked
        const std::vector<int32_t>& own = system.staffMeters[t];
        for (const StaffNote& n : staves[t]) {
          if (n.pitch == kStemEnd)
            continue;
          const size_t m = size_t(n.measure);
          const int32_t length = starts[m + 1] - starts[m];
          // A staff whose own meter is shorter than the measure its
          // barlines share with the other staves has its values stretched
          // to fill it (two-four over six-eight: a quarter takes a dotted
          // quarter's time).
          const int32_t ownMeter = m < own.size() ? own[m] : 0;
          const double stretch = StaffStretch(ownMeter, system.meters[m], length, overrun[m]);
          const bool press = overrun[m] > length && length > 0;
          double onset = press ? double(n.onset) * length / overrun[m] : n.onset;
          if (press && tripletValue[m] < 0)
            tripletValue[m] = UnmarkedTripletValue(staves[t], int(m), length, overrun[m]);
          const bool triplets = press && tripletValue[m] > 0 && n.duration < 2 * tripletValue[m];
          double duration = triplets ? double(n.duration) * length / overrun[m] : n.duration;
          onset *= stretch;
          duration *= stretch;
          staffNotes.push_back({1, int(t) + 1, (starts[m] + onset) / kTicksPerQuarter, duration / kTicksPerQuarter,
                                n.pitch});
          tied.push_back(n.tieOn);
          steps.push_back(n.diatonic);
        }
        // A tied note takes the length of the note it is tied to.
        std::vector<bool> tiedOn(staffNotes.size(), false);  // to the next system
        for (size_t i = staffNotes.size(); i-- > 0;) {
          if (!tied[i])
            continue;
          ListedNote& a = staffNotes[i];
          tiedOn[i] = true;
          const size_t j = TiedContinuation(staffNotes, steps, i + 1, a, steps[i]);
          if (j < staffNotes.size()) {
            a.duration += staffNotes[j].duration;
            // The rest of a unison tied into sounds in the tied note too.
            for (ListedNote& u : staffNotes)
              if (&u != &staffNotes[j] && u.duration > 0 && u.pitch == staffNotes[j].pitch &&
                  std::abs(u.onset - staffNotes[j].onset) < 1e-6 && !tied[size_t(&u - staffNotes.data())])
                u.duration = -1;
            staffNotes[j].duration = -1;  // merged
            tiedOn[i] = tiedOn[j];
          }
        }
        // A note tied across the system break takes the length of the note
        // it is tied to at the start of this system's staff.
        std::vector<std::pair<size_t, int>>& carried = tiedAcross[t];
        std::vector<std::pair<size_t, int>> carriedOn;
        for (const auto& c : carried) {
          const size_t j = TiedContinuation(staffNotes, steps, 0, out[c.first], c.second);
          if (j < staffNotes.size()) {
            out[c.first].duration += staffNotes[j].duration;
            staffNotes[j].duration = -1;
            if (tiedOn[j])
              carriedOn.push_back(c);
          }
        }
        // Two voices striking one pitch at once (a unison, on one head or
        // two) sound once, as long as the longer note.
        const auto staffStart = std::ptrdiff_t(out.size());
        auto heard = [&](const ListedNote& n) {
          const auto m = std::find_if(out.begin() + staffStart, out.end(), [&](const ListedNote& o) {
            return o.pitch == n.pitch && std::abs(o.onset - n.onset) < 1e-6;
          });
          if (m == out.end())
            return false;
          m->duration = std::max(m->duration, n.duration);
          return true;
        };
        for (size_t i = 0; i < staffNotes.size(); ++i)
          if (staffNotes[i].duration > 0 && !heard(staffNotes[i])) {
            if (tiedOn[i])
              carriedOn.emplace_back(out.size(), steps[i]);
            out.push_back(staffNotes[i]);
          }
        carried = carriedOn;
      }
      systemStart = starts.back();
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const ListedNote& a, const ListedNote& b) {
    return a.part != b.part ? a.part < b.part : a.staff != b.staff ? a.staff < b.staff : a.onset < b.onset;
  });
  return out;
}

std::string FormatNoteLine(const ListedNote& n)
{
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d\t%d\t%g\t%g\t%d", n.part, n.staff, n.onset, n.duration, n.pitch);
  return buf;
}
