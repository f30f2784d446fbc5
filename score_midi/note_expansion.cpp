#include "score_midi/note_expansion.h"

#include <algorithm>
#include <map>

namespace note_expansion {

namespace {

// Semitone of staff steps 0..6 under clefs 1..15 (row 10, the percussion
// clef, is never read: its positions are drums).
constexpr int kClefSemitones[15][7] = {
    {4, 5, 7, 9, 11, 12, 14},         {-17, -15, -13, -12, -10, -8, -7}, {-3, -1, 0, 2, 4, 5, 7},
    {-7, -5, -3, -1, 0, 2, 4},        {-10, -8, -7, -5, -3, -1, 0},      {16, 17, 19, 21, 23, 24, 26},
    {-8, -7, -5, -3, -1, 0, 2},       {-5, -3, -1, 0, 2, 4, 5},          {-29, -27, -25, -24, -22, -20, -19},
    {4, 5, 7, 9, 11, 12, 14},         {0, 2, 4, 5, 7, 9, 11},            {-13, -12, -10, -8, -7, -5, -3},
    {7, 9, 11, 12, 14, 16, 17},       {-13, -12, -10, -8, -7, -5, -3},   {-20, -19, -17, -15, -13, -12, -10},
};

// Pitch classes in the order a key signature alters them.
constexpr int kSharpOrder[7] = {5, 0, 7, 2, 9, 4, 11};
constexpr int kFlatOrder[7] = {11, 4, 9, 2, 7, 0, 5};

constexpr int kDynamicsLevels[12] = {45, 55, 65, 75, 85, 95, 105, 115, 110, 110, 35, 125};

// Staccato: short notes are halved, longer ones lose a sixteenth.
constexpr int32_t kStaccatoHalveBelow = 48 * kUnitsPerTick;
constexpr int32_t kStaccatoCut = 24 * kUnitsPerTick;

constexpr int kTremoloUnitTicks = 24;
// A tremolo unit is 24 >> (strokes - 1) ticks: five strokes already give a
// one-tick unit, and a sixth would give none.
constexpr int kMaxTremoloStrokes = 5;

int FloorDiv(int a, int b)
{
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// A key beyond the MIDI range sounds an octave (or more) inside it, keeping
// its pitch class: a note written above the keyboard must not wrap round to
// the bottom of it.
int FoldIntoKeyboard(int key)
{
  while (key > 127) key -= 12;
  while (key < 0) key += 12;
  return key;
}

int KeySignatureAlteration(int pitchClass, int keySignature)
{
  const int count = std::min(std::abs(keySignature), 7);
  const int* order = keySignature > 0 ? kSharpOrder : kFlatOrder;
  for (int i = 0; i < count; ++i)
    if (order[i] == pitchClass)
      return keySignature > 0 ? 1 : -1;
  return 0;
}

int PieceKey(int repetition, int mainKey, int firstAux, int secondAux)
{
  if (repetition % 2 == 0)
    return mainKey;
  return (repetition & 2) ? secondAux : firstAux;
}

// Starts of the pieces of an expanded note, with one more entry for its end.
std::vector<int32_t> PieceStarts(const Ornament& ornament, int32_t duration)
{
  std::vector<int32_t> starts;
  const auto equal = [&](int count) {
    for (int i = 0; i <= count; ++i) starts.push_back(int32_t(int64_t(i) * duration / count));
  };
  switch (ornament.kind) {
    case OrnamentKind::None:
      equal(1);
      break;
    case OrnamentKind::Trill:
      equal(GetDurationClass(ScoreUnitsToTicks(duration)));
      break;
    case OrnamentKind::LowerMordent:
    case OrnamentKind::UpperMordent:
      // Two eighths of the note, then the rest of it.
      starts = {0, duration / 8, 2 * (duration / 8), duration};
      break;
    case OrnamentKind::Turn:
      equal(5);
      break;
    case OrnamentKind::Tremolo: {
      const int strokes = std::clamp(ornament.tremoloStrokes, 1, kMaxTremoloStrokes);
      const int unit = kTremoloUnitTicks >> (strokes - 1);
      const int ticks = ScoreUnitsToTicks(duration);
      equal(std::max((ticks + unit / 4) / unit, 1));
      break;
    }
  }
  return starts;
}

}  // namespace

int GetNoteKey(int position, uint8_t accidental, int clef, int keySignature, RunningAccidentals& running,
               std::span<const uint8_t> drumSet)
{
  if (clef == kPercussionClef) {
    const int index = position - kFirstDrumPosition;
    const int key = index >= 0 && index < kDrumPositionCount && size_t(index) < drumSet.size() ? drumSet[size_t(index)] : 0;
    // A stored byte above 127 is no note number: the position plays nothing.
    return key <= 127 ? key : 0;
  }
  if (clef < 1 || clef > 15)
    clef = 1;
  // Positions below the second step of the lowest octave have a negative
  // step under truncating division; floor keeps them in the table.
  const int p = int(uint8_t(position)) - 2;
  int octave = FloorDiv(p, 7);
  int s = kClefSemitones[clef - 1][p - 7 * octave];
  if (s < 0) {
    const int k = (11 - s) / 12;
    octave -= k;
    s += 12 * k;
  } else if (s > 11) {
    const int k = s / 12;
    octave += k;
    s -= 12 * k;
  }
  int key = FoldIntoKeyboard(s + 12 * octave - 156);
  int8_t& runningKey = running.byKey[size_t(key)];
  switch (accidental) {
    case kAccidentalSharp: runningKey = 1; break;
    case kAccidentalDoubleSharp: runningKey = 2; break;
    case kAccidentalFlat: runningKey = -1; break;
    case kAccidentalDoubleFlat: runningKey = -2; break;
    case kAccidentalNatural: runningKey = RunningAccidentals::kNatural; break;
    default: break;
  }
  if (runningKey == 0)
    key += KeySignatureAlteration(s, keySignature);
  else if (runningKey != RunningAccidentals::kNatural)
    key += runningKey;
  return FoldIntoKeyboard(key);
}

int GetDurationClass(int32_t durationTicks)
{
  // Bit 31 is ignored and the value is sign-extended from bit 30.
  const int32_t value = int32_t(uint32_t(durationTicks) << 1) >> 1;
  const uint32_t magnitude = uint32_t(value < 0 ? ~value : value);
  int bits = 0;
  while (bits < 32 && (magnitude >> bits) != 0) ++bits;
  const int d = 9 - bits;
  if (d == 0)
    return 12;
  if (d == 1)
    return 8;
  if (d >= 2 && d <= 4)
    return 4;
  if (d >= 5 && d <= 7)
    return 2;
  return 1;
}

Ornament ChordOrnament(const ChordMarks& marks)
{
  constexpr OrnamentKind kinds[3] = {OrnamentKind::LowerMordent, OrnamentKind::UpperMordent, OrnamentKind::Turn};
  for (int i = 0; i < 3; ++i) {
    // Bits 6 and 7 place the ornament: 0x80 above the chord, 0xC0 below.
    // Either sounds; without bit 7 the byte holds no ornament.
    const uint8_t byte = marks.ornaments[size_t(i)];
    if ((byte & 0x80) == 0)
      continue;
    Ornament ornament{kinds[i]};
    ornament.accidental = (byte & 0x02)   ? kAccidentalSharp
                          : (byte & 0x04) ? kAccidentalFlat
                          : (byte & 0x08) ? kAccidentalNatural
                                          : kAccidentalNone;
    return ornament;
  }
  if (const int strokes = marks.tremolo & 0x07; strokes != 0)
    return {OrnamentKind::Tremolo, kAccidentalNone, std::min(strokes, kMaxTremoloStrokes)};
  return {};
}

ChordExpansion ExpandChord(const ChordMarks& marks, std::span<const NoteHead> heads, const ChordContext& ctx)
{
  ChordExpansion out;
  RunningAccidentals scratch;
  RunningAccidentals& running = ctx.running ? *ctx.running : scratch;

  int32_t duration = ctx.duration;
  bool legato = false;
  if (!ctx.noArticulationTiming) {
    if (marks.articulation > 63)
      duration = duration < kStaccatoHalveBelow ? duration - duration / 2 : duration - kStaccatoCut;
    else if (marks.articulation & 0x30)
      legato = true;
  }
  const bool boost = (marks.articulation & 0x0F) != 0;
  if (marks.fermata & 0x03)
    out.tempo.push_back({ctx.time, 2});

  Ornament ornament;
  if (ctx.underTrillLine) {
    ornament.kind = OrnamentKind::Trill;
    ornament.accidental = ctx.trillLineAccidental;
  } else {
    ornament = ChordOrnament(marks);
  }

  for (size_t h = 0; h < heads.size(); ++h) {
    const NoteHead& head = heads[h];
    const int clef = head.clef.value_or(ctx.clef);
    const int keySignature = head.keySignature.value_or(ctx.keySignature);
    if (head.tieToNext && ctx.time + ctx.duration == ctx.measureEnd)
      out.tieOut = true;
    const int mainKey = head.percussionKey != 0
                            ? head.percussionKey
                            : GetNoteKey(head.position, head.accidental, clef, keySignature, running, ctx.drumSet);
    // Ornaments sound on the first head only.
    const Ornament own = h == 0 ? ornament : Ornament{};
    int firstAux = mainKey;
    int secondAux = mainKey;
    if (own.kind == OrnamentKind::Trill || own.kind == OrnamentKind::LowerMordent ||
        own.kind == OrnamentKind::UpperMordent || own.kind == OrnamentKind::Turn) {
      // The ornament's accidental belongs to its auxiliary notes only: it
      // does not carry on through the measure.
      RunningAccidentals auxRunning = running;
      const int lower =
          GetNoteKey(head.position - 1, own.accidental, clef, keySignature, auxRunning, ctx.drumSet);
      auxRunning = running;
      const int upper =
          GetNoteKey(head.position + 1, own.accidental, clef, keySignature, auxRunning, ctx.drumSet);
      firstAux = lower;
      secondAux = lower;
      if (own.kind == OrnamentKind::Turn)
        secondAux = upper;
      else if (own.kind == OrnamentKind::UpperMordent || (own.kind == OrnamentKind::Trill && ctx.trillsUp))
        firstAux = secondAux = upper;
    }
    if (h == 0 && ctx.underTrillLine && !ctx.trillLineSounds) {
      out.trillLine = TrillLineKeys{mainKey, firstAux};
      continue;
    }

    const std::vector<int32_t> starts = PieceStarts(own, duration);
    const int pieces = int(starts.size()) - 1;
    for (int i = 0; i < pieces; ++i) {
      ExpandedNote note;
      note.head = int(h);
      note.key = PieceKey(i, mainKey, firstAux, secondAux);
      note.time = ctx.time + starts[size_t(i)];
      note.duration = starts[size_t(i) + 1] - starts[size_t(i)];
      if (own.kind == OrnamentKind::Tremolo) {
        const int unit = kTremoloUnitTicks >> (std::clamp(own.tremoloStrokes, 1, kMaxTremoloStrokes) - 1);
        note.duration = unit * kUnitsPerTick * 3 / 4;
      }
      note.velocity = ctx.fixedVelocity ? kFixedVelocity : head.velocity;
      // A tie into the note continues its first piece; a tie out of it
      // leaves from its last.
      note.tieEnd = head.tieFromPrevious && i == 0;
      note.tieStart = head.tieToNext && i == pieces - 1;
      note.boost = boost;
      note.fixedVelocity = ctx.fixedVelocity;
      note.legato = legato;
      note.audition = head.audition && i == 0;
      out.notes.push_back(note);
    }
  }
  if (marks.fermata & 0x03)
    out.tempo.push_back({ctx.time + ctx.duration, 1});
  return out;
}

std::optional<int> DynamicsLevel(int value)
{
  if (value < 3 || value > 14)
    return std::nullopt;
  return kDynamicsLevels[value - 3];
}

std::optional<std::array<int, 2>> TwoLevelDynamic(int value)
{
  if (value == 1)
    return std::array<int, 2>{50, 105};
  if (value == 2)
    return std::array<int, 2>{105, 50};
  return std::nullopt;
}

HairpinEvent HairpinLevel(HairpinTag tag, unsigned flags)
{
  if (tag == HairpinTag::Dyna || tag == HairpinTag::Cres)
    return {true, (flags & 1) ? 50 : (flags & 2) ? 105 : 0};
  return {false, (flags & 2) ? 50 : (flags & 1) ? 105 : 0};
}

std::vector<PedalEvent> PedalEvents(PedalTag tag, int32_t time, int value, int index, int runCount)
{
  constexpr int kDown = 127;
  constexpr int kUp = 0;
  switch (tag) {
    case PedalTag::Pedl:
      if (value == 1)
        return {{time, kDown}};
      if (value == 0)
        return {{time, kUp}};
      return {};
    case PedalTag::Pedd:
      return {{time, kDown}};
    case PedalTag::PedUp:
      if (index < runCount - 1) {
        // A change inside a run: lift just before, press again just after.
        // One tick apart, so that the mirror keeps them in order.
        return {{time - kUnitsPerTick, kUp}, {time, kUp}, {time + kUnitsPerTick, kDown}};
      }
      return {{time, kUp}};
  }
  return {};
}

GraceRun LayoutGraceRun(std::span<const int32_t> durations, int32_t mainTime, int32_t bound, GracePlacement placement)
{
  GraceRun run;
  int64_t total = 0;
  for (int32_t d : durations) total += d;
  // Twice the run's length is halved until it fits the bound; a bound of
  // zero or less halves it to nothing rather than for ever.
  int64_t twice = 2 * total;
  while (twice > bound && twice > 0) {
    twice /= 2;
    ++run.halvings;
  }
  const int32_t length = int32_t(twice / 2);
  int32_t time = placement == GracePlacement::OnBeat ? mainTime : mainTime - length;
  if (placement == GracePlacement::OnBeat)
    run.mainDelay = length;
  for (int32_t d : durations) {
    const int32_t shortened = run.halvings >= 31 ? 0 : d >> run.halvings;
    run.times.push_back(time);
    run.durations.push_back(shortened);
    time += shortened;
  }
  return run;
}

namespace {

int FirstOccupied(const GraceColumn& column)
{
  for (size_t k = 0; k < column.voiceSlots.size(); ++k)
    if (column.voiceSlots[k].occupied)
      return int(k);
  return -1;
}

// The slot of the main column a grace chord in slot k belongs to: its own
// voice when that voice plays there, else the main column's first chord.
int MainSlotFor(const GraceColumn& main, int k)
{
  if (k >= 0 && size_t(k) < main.voiceSlots.size() && main.voiceSlots[size_t(k)].occupied)
    return k;
  return FirstOccupied(main);
}

}  // namespace

bool LayoutGraceNotes(GraceTable& table, const GraceTable* next)
{
  std::vector<GraceColumn>& columns = table.columns;
  if (columns.empty() && !next)
    return false;
  if (next) {
    // Columns borrowed before are taken again afresh.
    columns.resize(columns.size() - size_t(std::clamp(table.borrowed, 0, int(columns.size()))));
    int taken = 0;
    for (int i = 0; i < next->leadingRun && i < int(next->columns.size()) &&
                    int(columns.size()) < kMaxGraceColumns;
         ++i, ++taken)
      columns.push_back(next->columns[size_t(i)]);
    table.borrowed = taken;
  }
  if (columns.empty())
    return false;
  const bool onlyBorrowed = int(columns.size()) == table.borrowed;

  int main = -1;  // the main column after the run being walked
  int runLength = 0;
  int g = -1;
  int64_t total = 0;
  for (int i = int(columns.size()) - 1; i >= 0; --i) {
    GraceColumn& column = columns[size_t(i)];
    if (column.graceOrdinal == 0) {
      main = i;
      runLength = 0;
      g = -1;
      total = 0;
      continue;
    }
    column.graceOrdinal = ++runLength;
    const int k = FirstOccupied(column);
    if (k >= 0) {
      total += column.voiceSlots[size_t(k)].duration;
      if (column.voiceSlots[size_t(k)].carriesRun)
        g = k;
    }
    if (g < 0) {
      if (main >= 0)
        g = MainSlotFor(columns[size_t(main)], k);
      else
        g = table.borrowed == 0 ? 0 : k;
    }
    if (g >= 0 && k >= 0 && g != k) {
      if (column.voiceSlots.size() <= size_t(g))
        column.voiceSlots.resize(size_t(g) + 1);
      std::swap(column.voiceSlots[size_t(g)], column.voiceSlots[size_t(k)]);
    }
    const bool runStartsHere = i == 0 || columns[size_t(i) - 1].graceOrdinal == 0;
    if (!runStartsHere)
      continue;

    // Place the run: columns i .. i + runLength - 1 lead to E.
    const int32_t end = main >= 0 ? columns[size_t(main)].time : table.measureEnd;
    std::vector<int32_t> durations;
    for (int j = i; j < i + runLength; ++j) {
      const GraceColumn& c = columns[size_t(j)];
      durations.push_back(g >= 0 && size_t(g) < c.voiceSlots.size() ? c.voiceSlots[size_t(g)].duration : 0);
    }
    GraceRun run;
    if (i > 0) {
      // Inside the measure: the run ends on its main column.
      run = LayoutGraceRun(durations, end, end - columns[size_t(i) - 1].time, GracePlacement::BeforeBeat);
      for (int j = i - 1; j >= 0; --j) {
        GraceColumn& before = columns[size_t(j)];
        if (before.graceOrdinal != 0 || g < 0 || size_t(g) >= before.voiceSlots.size() || !before.voiceSlots[size_t(g)].occupied)
          continue;
        GraceSlot& chord = before.voiceSlots[size_t(g)];
        const int32_t start = run.times.empty() ? end : run.times.front();
        if (chord.end > start) {
          chord.duration -= chord.end - start;
          chord.end = start;
        }
        break;
      }
    } else if (!onlyBorrowed) {
      if (table.keepLeadingGraces) {
        table.leadingRun = runLength;
        continue;
      }
      if (main >= 0) {
        // Taken from the main note: it starts later by the run's length.
        GraceColumn& mainColumn = columns[size_t(main)];
        run = LayoutGraceRun(durations, mainColumn.time, mainColumn.timeLimit, GracePlacement::OnBeat);
        mainColumn.time += run.mainDelay;
        for (GraceSlot& slot : mainColumn.voiceSlots)
          if (slot.occupied)
            slot.duration -= run.mainDelay;
      } else {
        run = LayoutGraceRun(durations, columns[0].time, INT32_MAX, GracePlacement::OnBeat);
      }
    } else {
      // A run borrowed from the next measure ends at this one's end.
      if (end == 0) {
        table.leadingRun = table.borrowed;
        continue;
      }
      run = LayoutGraceRun(durations, end, end, GracePlacement::BeforeBeat);
    }
    for (int j = 0; j < runLength; ++j) {
      GraceColumn& c = columns[size_t(i + j)];
      c.time = run.times[size_t(j)];
      if (g >= 0 && size_t(g) < c.voiceSlots.size()) {
        c.voiceSlots[size_t(g)].duration = run.durations[size_t(j)];
        c.voiceSlots[size_t(g)].end = c.time + run.durations[size_t(j)];
      }
    }
  }
  return true;
}

void ApplySwing(std::span<std::vector<SwingChord>> voices, std::span<int32_t> columnTimes)
{
  constexpr int32_t kNoSwing = INT32_MAX;
  const auto isPair = [](const SwingChord& a, const SwingChord& b) {
    if (a.blocked || b.blocked || a.beat == 0 || a.beat != b.beat || b.dots != 0)
      return false;
    return (a.durationClass == 5 && a.dots == 0 && b.durationClass == 5) ||
           (a.durationClass == 5 && a.dots == 1 && b.durationClass == 6);
  };
  const auto swingOf = [](const SwingChord& a, const SwingChord& b) {
    return 3 * (a.duration + b.duration) / 4 - a.duration;
  };

  // Pass 1: what each column's pair asks for, per beat.
  std::map<int, int32_t> recorded;
  std::map<int, int> beatOfColumn;
  std::vector<const SwingChord*> unpaired;
  for (const std::vector<SwingChord>& voice : voices) {
    for (size_t i = 0; i < voice.size(); ++i) {
      if (i + 1 < voice.size() && isPair(voice[i], voice[i + 1])) {
        const int32_t h = swingOf(voice[i], voice[i + 1]);
        const auto [it, fresh] = recorded.emplace(voice[i].column, h);
        if (!fresh && it->second != h)
          it->second = kNoSwing;
        beatOfColumn[voice[i].column] = voice[i].beat;
        ++i;  // a chord that ends a pair starts none
      } else {
        unpaired.push_back(&voice[i]);
      }
    }
  }
  // A chord that forms no pair keeps the earlier columns of its beat
  // straight, whichever voice it is in.
  for (const SwingChord* chord : unpaired)
    for (auto& [column, value] : recorded)
      if (column < chord->column && beatOfColumn[column] == chord->beat)
        value = kNoSwing;

  // Pass 2: re-time the pairs whose column kept their value.
  std::vector<bool> delayed(columnTimes.size(), false);
  for (std::vector<SwingChord>& voice : voices) {
    for (size_t i = 0; i + 1 < voice.size(); ++i) {
      if (!isPair(voice[i], voice[i + 1]))
        continue;
      SwingChord& first = voice[i];
      SwingChord& second = voice[i + 1];
      const int32_t h = swingOf(first, second);
      const auto it = recorded.find(first.column);
      if (it != recorded.end() && it->second == h && h != kNoSwing) {
        first.duration = 3 * (first.duration + second.duration) / 4;
        second.duration -= h;
        const size_t column = size_t(second.column);
        if (column < columnTimes.size() && !delayed[column]) {
          columnTimes[column] += h;
          delayed[column] = true;
        }
      }
      ++i;
    }
  }
}

}  // namespace note_expansion
