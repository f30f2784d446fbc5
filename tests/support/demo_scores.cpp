/*
 * Builds complete test scores by appending tagged records to a ScoreBuilder and filling in their
 * bytes in place. A Writer adds clefs, chords, curves and barlines to whichever staff was added
 * last, so a staff has to be finished before the next one is begun. Phrase strings seven chords
 * together through the Writer, and the score builders combine phrases with openings and barlines.
 * The staff list of a system is filled in once its staves exist.
 */
#include "support/demo_scores.h"

#include <cstring>
#include <vector>

#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/structure_tables.h"
#include "score/system_view.h"

namespace kvtest {
namespace {

// Bits of the stem flag byte: a direction combined with either beamed or flagged. The high four
// bits of the same byte hold the number of heads.
constexpr uint8_t kUp = 0x08, kDown = 0x04, kBeamed = 0x02, kFlagged = 0x01;
constexpr uint8_t kSharp = 0x80, kFlat = 0x20, kNatural = 0x08;
constexpr int kStaffHeight = 80;
constexpr int kOpening = 130;  // room for the opening clef, key and meter

// Filled by position in brace lists: {134, 0, 5} starts tie 5 on step 134, and {134, 0, 0, 5} is
// the note where that tie arrives.
struct Head {
  int step;
  uint8_t accidental = 0;
  int tieOut = 0;  // id of a tie leaving the note, 0 = none
  int tieIn = 0;   // id of a tie arriving at it
  bool across = false;  // the tie crosses a system break
};

// Beams join exactly two chords: Start opens one and the next Continue closes it.
enum class Beam { None, Start, Continue };

// Tuplet records on a chord's stem: a head starts a group, the others join it.
struct TupletMark {
  int id = 0;  // 0 = none
  bool head = false;
  int n = 3, m = 2;
  bool below = false;
};

class Writer {
 public:
  // Keeps a reference to the builder, which must outlive the Writer. Beam numbers restart at 1
  // with each Writer, and so with each staff.
  explicit Writer(ScoreBuilder& b) : m_b(b) {}

  // Records are placed dx right of the x given, room for the opening signs.
  void SetShift(int dx) { m_dx = dx; }

  // A record appended to the last staff; its bytes.
  uint8_t* Add(const char* tag, int length, int x)
  {
    m_b.Record(tag, length, x + m_dx);
    // Looked up after the append, so that the end offset already includes the new record. Stepping
    // back by its length gives its start: an end of 120 and a length of 40 give offset 80.
    uint8_t* block = kv::BlockTable::Global().Data(m_b.LastStaff());
    const ConstStaffHeadView head(block);
    return block + ConstStaffHeadView::kHeadSize + head.Last() - length;
  }

  // A curve record: "tieb"/"tie-" after a note, "slur" before the first
  // chord of a slur and "slu-" after its last.
  void Curve(const char* tag, int x, int id, bool across = false)
  {
    uint8_t* r = Add(tag, 40, x);
    kv::StoreU16LE(r, 16, uint16_t(id));
    r[18] = across ? 1 : 0;
  }

  // The staff's opening clef, key and meter (numerator 0: common time), laid
  // out later by their own layout; the key lies after the clef, the meter
  // after the key.
  void Opening(uint8_t clef, uint8_t keyKind, uint8_t keyCount, uint8_t numerator, uint8_t denominator)
  {
    // The opening signs stand at fixed places from the staff's left edge, so the shift is set
    // aside while they are written and restored at the end.
    const int saved = m_dx;
    m_dx = 0;
    Add("clef", 18, 20)[16] = clef;
    int x = 82;
    if (keyCount > 0) {
      uint8_t* key = Add("kysg", 24, x);
      kv::StoreI16LE(key, 16, int16_t(x));
      key[20] = keyKind;
      key[21] = keyCount;
      key[22] = clef;
      // Moves the meter past the key: two accidentals put it at 82 + 44 + 10 = 136. Without a key
      // it stays at 82.
      x += keyCount * 22 + 10;
    }
    uint8_t* time = Add("tmsg", 20, x);
    kv::StoreI16LE(time, 16, int16_t(x));
    time[18] = numerator;
    time[19] = denominator;
    m_dx = saved;
  }

  // A barline of a kind; its key is its x.
  uint8_t* Barline(int x, uint8_t kind, int measure = -1, uint8_t ending = 0, uint8_t endingCount = 0)
  {
    uint8_t* r = Add("barl", 32, x);
    // The record holds its own copy of x, shifted by the same amount that Add applies, so the two
    // agree.
    kv::StoreI16LE(r, 18, int16_t(x + m_dx));
    kv::StoreI16LE(r, 20, int16_t(measure));
    r[22] = kind;
    r[24] = ending;
    r[25] = endingCount;
    return r;
  }

  void Chord(int x, int value, uint8_t direction, std::vector<Head> heads, Beam beam = Beam::None, int dots = 0,
             std::vector<TupletMark> tuplets = {})
  {
    // The records of a chord go out in a fixed order: the chord, its stem, beam, tuplets, then
    // each head followed by its ties. A chord without heads is a rest.
    Add("vrte", chord::kChordLength, x)[chord::kChordStemCount] = 1;
    uint8_t* stem = Add("stem", chord::kStemLength, x);
    stem[chord::kStemNoteValue] = uint8_t(value);
    stem[chord::kStemDots] = uint8_t(dots);
    const uint8_t how = beam == Beam::None ? (heads.empty() ? 0 : kFlagged) : kBeamed;
    // A single head with an unbeamed up stem gives 0x08 | 0x01 | 0x10 = 0x19. The count has four
    // bits, so at most 15 heads fit. A rest leaves the byte 0.
    stem[chord::kStemFlags] = uint8_t((heads.empty() ? 0 : direction | how) | heads.size() << 4);
    if (heads.empty())
      Rect16{int16_t(x), 20, int16_t(x), 20}.Store(stem + chord::kRectOffset);
    if (beam == Beam::Start) {
      // Value 5 gives one beam level and value 6 two, so beamed chords need a value above 4. The
      // continuing chord below stores the same number in the high four bits.
      stem[chord::kStemBeamLevels] = uint8_t(value - 4);
      uint8_t* r = Add("beam", chord::kBeamLength, x);
      kv::StoreU16LE(r, chord::kGroupHeadId, uint16_t(++m_beamId));
      r[chord::kGroupHeadCount] = 2;
      r[chord::kBeamClass] = uint8_t(value - 3);
    } else if (beam == Beam::Continue) {
      stem[chord::kStemBeamLevels] = uint8_t((value - 4) << 4);
      uint8_t* r = Add("bea~", chord::kBeamContLength, x);
      // Reuses the number taken by the latest Start, which ties the two records together. Another
      // Start in between would break the pair.
      kv::StoreU16LE(r, chord::kGroupContId, uint16_t(m_beamId));
      r[chord::kGroupContCount] = 2;
      r[chord::kGroupContIndex] = 1;
    }
    for (const TupletMark& t : tuplets) {
      if (t.head) {
        uint8_t* r = Add("tupl", chord::kTupletLength, x);
        // Tuplets share the group id field with beams. Adding 1000 keeps their ids apart from the
        // beam numbers, which count up from 1.
        kv::StoreU16LE(r, chord::kGroupHeadId, uint16_t(1000 + t.id));
        r[chord::kTupletActual] = uint8_t(t.n);
        r[chord::kTupletNormal] = uint8_t(t.m);
        r[29] = t.below ? 0x80 : 0;
      } else {
        kv::StoreU16LE(Add("tup~", chord::kTupletContLength, x), chord::kGroupContId, uint16_t(1000 + t.id));
      }
    }
    for (const Head& h : heads) {
      uint8_t* note = Add("not~", chord::kNoteLength, x);
      note[chord::kNoteStep] = uint8_t(h.step);
      note[chord::kNoteAccidental] = h.accidental;
      // Ties bulge below the notes: 0xC0/0x0C within a system, 0x90/0x09 across a break.
      note[chord::kNoteTies] = uint8_t((h.tieOut ? (h.across ? 0x90 : 0xC0) : 0) | (h.tieIn ? (h.across ? 0x09 : 0x0C) : 0));
      // The curve follows directly after the head it belongs to. Both ends of a tie carry the same
      // id, which is how they are matched.
      if (h.tieOut)
        Curve("tieb", x, h.tieOut, h.across);
      if (h.tieIn)
        Curve("tie-", x, h.tieIn, h.across);
    }
    // Head sides and dot places, as the insertion writes them.
    uint8_t* block = kv::BlockTable::Global().Data(m_b.LastStaff());
    // The used length is read only now, after all records of the chord are in, so the stream
    // covers the heads that the flag call has to see.
    const ConstStaffHeadView head(block);
    std::span<uint8_t> stream(block + ConstStaffHeadView::kHeadSize, size_t(head.Used()));
    // Stem and stream have to lie in the same block for this difference to be the stem's offset.
    const size_t stemAt = size_t(stem - stream.data());
    if (!heads.empty())
      chord::SetStemDirectionFlags(stream, stemAt);
  }

 private:
  ScoreBuilder& m_b;
  int m_beamId = 0;
  int m_dx = 0;
};

uint8_t* LastSystem(const ScoreBuilder& b)
{
  const uint8_t* part = kv::BlockTable::Global().Data(ConstScoreView(b.Score()).Part(0));
  const uint8_t* page = kv::BlockTable::Global().Data(ConstPartView(part).Page(0));
  const ConstPageView p(page);
  return kv::BlockTable::Global().Data(p.System(p.SystemCount() - 1));
}

// Writes one entry per join value, with the index as both part and staff number. The list is
// rewritten from its start each time, so the grand staff can call this after one staff and again
// after two.
void SetList(const ScoreBuilder& b, const std::vector<uint16_t>& joins)
{
  StaffList list(SystemView(LastSystem(b)).StaffList());
  list.SetSetWord(1);
  list.SetCount(int(joins.size()));
  for (size_t i = 0; i < joins.size(); ++i) {
    StaffListEntry e = list.Entry(int(i));
    e.SetStaffType(0);
    e.SetPartNumber(uint8_t(i));
    e.SetStaffNumber(uint8_t(i));
    e.SetJoins(joins[i]);
  }
}

void Titled(ScoreBuilder& b, const char* title)
{
  ScoreView(b.Score()).SetTitle(title);
  PartView part(kv::BlockTable::Global().Data(ConstScoreView(b.Score()).Part(0)));
  part.SetTitleFlags(1);
  kv::StoreI16LE(part.Bytes(), size_t(ConstPartView::kTitleWord), 120);
}

// Tuplets over a phrase: none, a triplet above its first three chords, one
// below, or a quintuplet above its first five with a triplet inside.
enum class PhraseTuplets { None, Above, Below, Nested };

// A measure's worth of varied chords from x, moving by dx.
void Phrase(Writer& w, int x, int dx, int shift, int variant, PhraseTuplets tuplets = PhraseTuplets::None,
            int id = 0)
{
  // One slot per chord of the phrase; slots left empty write no tuplet records.
  std::vector<std::vector<TupletMark>> marks(7);
  if (tuplets == PhraseTuplets::Above || tuplets == PhraseTuplets::Below) {
    const bool below = tuplets == PhraseTuplets::Below;
    marks[0] = {{id, true, 3, 2, below}};
    marks[1] = marks[2] = {{id, false}};
  } else if (tuplets == PhraseTuplets::Nested) {
    marks[0] = {{id, true, 5, 4}};
    // The inner triplet takes id + 1, so callers must leave that number free. Chords 1 to 3 belong
    // to both groups, chords 0 and 4 to the quintuplet alone.
    marks[1] = {{id + 1, true, 3, 2}, {id, false}};
    marks[2] = marks[3] = {{id + 1, false}, {id, false}};
    marks[4] = {{id, false}};
  }
  // The variant changes one detail: 0 dots the last chord, 1 adds a sharp to the second, 2 adds a
  // natural to the top of the three-note chord, and 3 ends with a rest.
  const int v = variant % 4;
  w.Chord(x, 4, kUp, {{130 + shift}}, Beam::None, 0, marks[0]);
  w.Chord(x + dx, 5, kDown, {{137 + shift, v == 1 ? kSharp : uint8_t(0)}}, Beam::Start, 0, marks[1]);
  w.Chord(x + 2 * dx, 5, kDown, {{134 + shift}}, Beam::Continue, 0, marks[2]);
  w.Chord(x + 3 * dx, 4, kUp, {{128 + shift, kFlat}, {132 + shift}, {135 + shift, v == 2 ? kNatural : uint8_t(0)}},
          Beam::None, 0, marks[3]);
  w.Chord(x + 4 * dx, 6, kUp, {{129 + shift}}, Beam::Start, 0, marks[4]);
  w.Chord(x + 5 * dx, 6, kUp, {{133 + shift}}, Beam::Continue);
  if (v == 3)
    w.Chord(x + 6 * dx, 4, 0, {});
  else
    w.Chord(x + 6 * dx, 3, kDown, {{136 + shift}}, Beam::None, v == 0 ? 1 : 0);
}

// The systems of the four-staff page or of the dense page.
void FourStaffSystems(ScoreBuilder& b, DemoScore which)
{
  const bool dense = which == DemoScore::DensePage;
  Titled(b, dense ? "Dense Page" : "Four Staves");
  const int systems = dense ? 6 : 1;
  // The dense page packs its staves closer than a printed page would.
  const int apart = dense ? 120 : 200;
  for (int s = 0; s < systems; ++s) {
    // On the dense page the sixth system starts at 300 + 480 * 5 = 2700, and its fourth staff ends
    // at 2700 + 360 + 80 = 3140.
    const int top = (dense ? 300 : 450) + 480 * s;
    b.System(Rect16{150, int16_t(top - 20), 2400, int16_t(top + 3 * apart + 120)});
    for (int i = 0; i < 4; ++i) {
      b.Staff(Rect16{250, int16_t(top + apart * i), 2400, int16_t(top + apart * i + kStaffHeight)});
      Writer w(b);
      // Gives -1 for even staves and +1 for odd ones, so neighbouring staves do not show identical
      // notes.
      const int shift = (i % 2) * 2 - 1;
      if (dense) {
        // Three phrases of seven chords and the four chords after them make 25 per staff, so four
        // staves in six systems give 600.
        for (int m = 0; m < 3; ++m)
          Phrase(w, 80 + 700 * m, 80, shift, s + i + m);
        for (int k = 0; k < 4; ++k)
          w.Chord(2000 + 35 * k, 5, kDown, {{134 + k}}, k % 2 ? Beam::Continue : Beam::Start);
      } else {
        const uint8_t clefs[] = {1, 4, 5, 2};
        w.Opening(clefs[i], 16, 1, 6, 8);
        // Set only after the opening, so that all the music that follows starts to the right of
        // the signs.
        w.SetShift(kOpening);
        const PhraseTuplets first[] = {PhraseTuplets::Above, PhraseTuplets::Nested, PhraseTuplets::None,
                                       PhraseTuplets::Below};
        Phrase(w, 100, 75, shift, i, first[i], 10);
        if (i % 2)
          w.Curve("slur", 700, 30 + i);
        w.Barline(650, 136, 5);
        // Starts its tuplet ids at 20, clear of the 10 and 11 that the first phrase may use.
        Phrase(w, 700, 75, -shift, i + 1, i == 2 ? PhraseTuplets::Above : PhraseTuplets::None, 20);
        // The slur ends at the phrase's seventh chord: 700 + 6 * 75 = 1150.
        if (i % 2)
          w.Curve("slu-", 1150, 30 + i);
        w.Barline(1250, 129, 6, i == 0 ? 0x01 : 0, 1);
        w.Barline(1700, 137, 7, i == 0 ? 0x12 : 0, 1);
        // The staff is 2150 wide and the shift is added back on writing, so the barline lands at
        // 2146, 4 short of the staff's end.
        w.Barline(2150 - kOpening - 4, 132, 8, i == 0 ? 0x20 : 0);
      }
    }
    SetList(b, {0x20, 0, 0, 0x40});
  }
}

}  // namespace

ScoreBuilder BuildDemoScore(DemoScore which)
{
  ScoreBuilder b;
  b.Part("Piano").Page();
  switch (which) {
    case DemoScore::SingleStaff: {
      Titled(b, "Single Staff");
      b.System(Rect16{150, 400, 2400, 600}).Staff(Rect16{300, 450, 2400, 450 + kStaffHeight});
      SetList(b, {0});
      Writer w(b);
      w.Opening(1, 16, 2, 0, 4);
      w.SetShift(kOpening);
      Phrase(w, 120, 70, 0, 0);
      w.Barline(590, 129, 2);
      Phrase(w, 640, 70, 0, 1);
      w.Barline(1110, 131, 3);
      w.Chord(1160, 2, 0, {{131}});
      w.Chord(1260, 4, 0, {});
      w.Chord(1340, 5, 0, {});
      w.Chord(1400, 7, kUp, {{124}, {126}});
      w.Chord(1480, 4, kDown, {{140}, {141}});
      // Works out to 2096 after the shift, 4 short of the end of this 2100 wide staff.
      w.Barline(2100 - kOpening - 4, 132, 4);
      break;
    }
    case DemoScore::GrandStaff:
      Titled(b, "Grand Staff");
      for (int s = 0; s < 2; ++s) {
        const int top = 450 + 600 * s;
        b.System(Rect16{150, int16_t(top - 50), 2400, int16_t(top + 400)});
        b.Staff(Rect16{350, int16_t(top), 2400, int16_t(top + kStaffHeight)});
        SetList(b, {0x200});
        Writer upper(b);
        upper.Opening(1, 1, 3, 3, 4);
        upper.SetShift(kOpening);
        // The upper staff ends the first system with a tie into the second.
        if (s == 1)
          upper.Chord(90, 3, kDown, {{137, 0, 0, 7, true}});
        Phrase(upper, 180, 70, 0, s);
        upper.Barline(640, 129);
        Phrase(upper, 720, 70, 2, s + 1);
        upper.Barline(1220, 129);
        upper.Chord(1300, 3, kDown, {{134, 0, 5}});
        upper.Chord(1480, 4, kDown, {{134, 0, 0, 5}});
        upper.Barline(1700, 129);
        // Tie 7 leaves here at the end of the first system; the second pass of the loop writes its
        // arrival at x 90 with the same id.
        if (s == 0)
          upper.Chord(1850, 3, kDown, {{137, 0, 7, 0, true}});
        upper.Barline(2050 - kOpening - 4, s == 0 ? 129 : 132);
        // From here on records go to the lower staff, so nothing more may be written through
        // upper.
        b.Staff(Rect16{350, int16_t(top + 240), 2400, int16_t(top + 240 + kStaffHeight)});
        SetList(b, {0x200, 0x400});
        Writer lower(b);
        lower.Opening(2, 1, 3, 3, 4);
        lower.SetShift(kOpening);
        Phrase(lower, 100, 70, -4, s + 2);
        lower.Barline(640, 129);
        Phrase(lower, 720, 70, -2, s + 3);
        lower.Barline(1220, 129);
        lower.Barline(1700, 129);
        lower.Barline(2050 - kOpening - 4, s == 0 ? 129 : 132);
      }
      break;
    case DemoScore::FourStaves:
    case DemoScore::DensePage:
      FourStaffSystems(b, which);
      break;
  }
  return b;
}

ScoreBuilder BuildDensePages(int pages)
{
  ScoreBuilder b;
  b.Part("Piano");
  for (int page = 0; page < pages; ++page) {
    b.Page();
    FourStaffSystems(b, DemoScore::DensePage);
  }
  return b;
}

}  // namespace kvtest
