#include "score_midi/chord_expansion.h"

#include <algorithm>

#include "score_midi/mirror_ops.h"
#include "score_midi/score_to_midi.h"
#include "score/chord_record.h"

namespace {

namespace ne = note_expansion;

// Kind-data bytes of a chord record that decide its sound.
constexpr size_t kKindData = chord::kStemNoteValue;
constexpr size_t kArticulation = kKindData + 5;
constexpr size_t kOrnaments = kKindData + 6;
constexpr size_t kFermata = kKindData + 9;
constexpr size_t kTremolo = kKindData + 10;

// Note record bytes beside those the plain expansion reads.

// Sets the fermata's tempo marks: factors on the tempo in force, so that the
// fermata follows a later change of that tempo.
void SetFermataTempo(const StemToMidi& stem, const std::vector<ne::TempoMark>& marks)
{
  if (stem.part != 0 || !stem.context)
    return;
  for (const ne::TempoMark& mark : marks)
    MirrorSetTempo(stem.context, stem.score, 0, -1, stem.markerId, std::max(mark.factor, 1),
                   stem.markerTime + ne::ScoreUnitsToTicks(mark.time));
}

}  // namespace

int ChordNoteExpansion::ExpandStem(const StemToMidi& stem, std::vector<ExpandedNote>& notes)
{
  if (!ValidStem(stem))
    return 0;
  const uint8_t* record = stem.stream + stem.stemOffset;
  ne::ChordMarks marks;
  marks.articulation = record[kArticulation];
  marks.ornaments = {record[kOrnaments], record[kOrnaments + 1], record[kOrnaments + 2]};
  marks.fermata = record[kFermata] & 0x03;
  marks.tremolo = record[kTremolo] & 0x07;

  std::vector<ne::NoteHead> heads;
  std::vector<int> offsets;
  ForEachChordHead(stem, [&](int offset, const uint8_t* r) {
    ne::NoteHead head;
    head.position = r[chord::kNoteStep];
    head.accidental = r[chord::kNoteAccidental];
    head.velocity = r[chord::kNoteStoredVelocity];
    head.tieToNext = (r[chord::kNoteTies] & 0x80) != 0;
    head.tieFromPrevious = (r[chord::kNoteTies] & 0x08) != 0;
    if (const HeadClefKey in = ClefKeyOfHead(stem, r[chord::kNotePlacement]); in.clef != stem.clef || in.key != stem.key) {
      head.clef = in.clef;
      head.keySignature = in.key;
    }
    // A drum note plays the key its position has in the drum set now; the
    // key it kept (byte 8) may be from another drum set.
    heads.push_back(head);
    offsets.push_back(offset);
  });
  if (heads.empty())
    return 0;

  ne::ChordContext ctx;
  ctx.time = stem.time * ne::kUnitsPerTick;
  ctx.duration = stem.duration * ne::kUnitsPerTick;
  ctx.clef = stem.clef;
  ctx.keySignature = stem.key;
  ctx.running = stem.running;
  ctx.drumSet = m_drumSet;
  ctx.trillsUp = GetMidiConvOption4() != 0;
  ctx.noArticulationTiming = stem.noArticulationTiming;
  ctx.fixedVelocity = stem.fixedVelocity;
  // Under a trill line a chord tied on from the trill's note does not trill
  // afresh: its first head only hands over its keys, and the trill the line
  // holds goes on over it with the keys it began with (an auxiliary raised
  // by an accidental earlier in the first measure stays raised).
  std::vector<ne::HeldTrill>* trills = stem.heldTrills;
  const int32_t start = stem.markerTime + stem.time;
  const auto held = [&]() -> ne::HeldTrill* {
    if (!trills || !stem.underTrillLine || !heads.front().tieFromPrevious)
      return nullptr;
    for (ne::HeldTrill& t : *trills)
      if (t.track == stem.track && t.voice == stem.voice && t.end == start)
        return &t;
    return nullptr;
  }();
  const bool continues = held != nullptr;
  ctx.underTrillLine = stem.underTrillLine;
  ctx.trillLineSounds = !continues;
  ctx.trillLineAccidental = stem.trillAccidental;
  ne::ChordExpansion expansion = ne::ExpandChord(marks, heads, ctx);
  // A trill kept for the tied-on chord (at most a few lines' worth).
  const auto keep = [&](const ne::TrillLineKeys& keys) {
    constexpr size_t kKept = 64;
    const ne::HeldTrill trill{stem.track, stem.voice, start + stem.duration, keys};
    std::erase_if(*trills, [&](const ne::HeldTrill& t) {
      return t.track == trill.track && t.voice == trill.voice && t.end == trill.end;
    });
    if (trills->size() >= kKept)
      trills->erase(trills->begin());
    trills->push_back(trill);
  };
  if (expansion.trillLine && continues) {
    const ne::TrillLineKeys keys = held->keys;
    const int count = ne::GetDurationClass(stem.duration);
    for (int i = 0; i < count; ++i) {
      ne::ExpandedNote piece;
      piece.head = 0;
      piece.key = i % 2 == 0 ? keys.mainKey : keys.auxKey;
      piece.time = ctx.time + int32_t(int64_t(i) * ctx.duration / count);
      piece.duration =
          int32_t(int64_t(i + 1) * ctx.duration / count) - int32_t(int64_t(i) * ctx.duration / count);
      piece.velocity = ctx.fixedVelocity ? ne::kFixedVelocity : heads.front().velocity;
      piece.tieStart = heads.front().tieToNext && i == count - 1;
      piece.fixedVelocity = ctx.fixedVelocity;
      expansion.notes.push_back(piece);
    }
    keep(keys);
  } else if (trills && stem.underTrillLine) {
    // The trill this chord starts is the one the line holds from here.
    std::vector<int> first;
    for (const ne::ExpandedNote& n : expansion.notes)
      if (n.head == 0 && first.size() < 2)
        first.push_back(n.key);
    if (first.size() == 2)
      keep({first[0], first[1]});
  }

  int added = 0;
  for (const ne::ExpandedNote& n : expansion.notes) {
    if (n.head < 0 || n.head >= int(offsets.size()))
      continue;
    ExpandedNote note;
    note.noteOffset = offsets[size_t(n.head)];
    note.key = std::clamp(n.key + 12 * stem.octaveShift, 0, 127);
    note.time = ne::ScoreUnitsToTicks(n.time);
    note.duration = std::max(1, ne::ScoreUnitsToTicks(n.time + n.duration) - note.time);
    note.velocity = n.velocity > 0 && n.velocity < 128 ? n.velocity : chord::kDefaultVelocity;
    note.tieStart = n.tieStart;
    note.tieEnd = n.tieEnd;
    note.boost = n.boost;
    note.fixedVelocity = n.fixedVelocity;
    note.legato = n.legato;
    note.percussion = heads[size_t(n.head)].clef.value_or(stem.clef) == ne::kPercussionClef;
    notes.push_back(note);
    ++added;
  }
  SetFermataTempo(stem, expansion.tempo);
  return added;
}
