/*
 * Transposes the notes of one part over a range of measures by key, by interval or to another
 * clef. The work is done in passes over the part's staves with cursor row 0, all through Walk,
 * which keeps the range and voice flags as barlines and stems go by. For key and interval, the
 * accidentals are first made explicit, then the notes are rewritten, then superfluous accidentals
 * are taken out again. Key signatures and clefs are edited only after the notes, as the note pass
 * reads the old ones. Stems come last, when the final steps are known.
 */
#include "editor/transposer.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "editor/score_editor.h"
#include "editor/selected_note_commands.h"
#include "platform/core/bytes.h"
#include "platform/core/progress.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_tree.h"
#include "score/signatures.h"
#include "score/staff_respacing.h"
#include "score/staff_stream.h"
#include "score/symbol_edits.h"

namespace {

constexpr int kChordBytes = 16;  // a "guch" record's chord after its head
// The last control point's y lies at bytes 34 and 35, so a record needs 36 bytes before it may be
// touched.
constexpr int kCurveMinLength = 36;
constexpr int kCurvePointYs[4] = {22, 26, 30, 34};
constexpr int kRectTop = 10, kRectBottom = 14;
// Bit 7 of a clef's type byte marks a clef change; the low seven bits are the clef code.
constexpr uint8_t kClefChange = 0x80;
constexpr uint8_t kKeyFlats = 1, kKeySharps = 16;

uint16_t NoteCode(const uint8_t* note)
{
  return pitch::MakePitchCode(note[chord::kNoteStep], uint8_t(note[chord::kNoteAccidental] & pitch::kAccidentalBits));
}

void SetNoteAccidental(uint8_t* note, uint8_t code)
{
  // The low two bits of the byte are not part of the accidental and keep their value.
  note[chord::kNoteAccidental] = uint8_t((note[chord::kNoteAccidental] & 0x03) | (code & pitch::kAccidentalBits));
}

bool IsTie(int kind)
{
  return kind == kKindTieb || kind == kKindTieEnd;
}

// Slurs and ties follow their notes: the four control points and the
// rectangle move by dy.
void MoveSlurOrTie(uint8_t* record, int dy)
{
  if (!record || dy == 0 || record[RecordHeadView::kLength] < kCurveMinLength)
    return;
  const char* tag = reinterpret_cast<const char*>(record);
  // Only three letters are compared, so that the start and the end records of a pair both match.
  if (!((tag[0] == 's' && tag[1] == 'l' && tag[2] == 'u') || (tag[0] == 't' && tag[1] == 'i' && tag[2] == 'e')))
    return;
  for (int at : kCurvePointYs) kv::StoreI16LE(record, size_t(at), int16_t(kv::LoadI16LE(record, size_t(at)) + dy));
  for (int at : {kRectTop, kRectBottom})
    kv::StoreI16LE(record, size_t(at), int16_t(kv::LoadI16LE(record, size_t(at)) + dy));
}

int StaffSpace(const StaffRecords& r)
{
  return chord::LineSpace(r.StaffRect().bottom - r.StaffRect().top);
}

int StepDegree(int step, int clef)
{
  // Steps above middle C as the clef places it, negative below; KeyAlteration looks the degree up
  // in this form.
  return step - pitch::ClefStepOffset(clef) - pitch::kMiddleCStep;
}

// The accidental that restores what the key signature gives the degree.
uint8_t KeyAccidental(int alteration)
{
  return alteration == 0 ? pitch::kNatural : alteration < 0 ? pitch::kFlat : pitch::kSharp;
}

// Key and clef edits of one staff, applied after its walk from the right so
// that the places still to be edited keep their offsets.
struct SignatureEdit {
  // The kind decides which place is used: setting and removing go by point, inserting by x. Each
  // edit carries x all the same, because the sort needs it.
  enum Kind { kSetKey, kInsertKey, kSetClef, kRemoveClef, kInsertClef } kind;
  int x;  // staff x
  POINT16 point;
  int value;  // key or clef code
};

// The edits in the order they are applied; false when there are none.
bool SortFromTheRight(std::vector<SignatureEdit>& edits)
{
  // An insertion shifts what stands to its right, so the rightmost edit goes first. The stable
  // sort keeps edits at the same x in the order they were found.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const SignatureEdit& a, const SignatureEdit& b) { return a.x > b.x; });
  return !edits.empty();
}

// Which slurs of a staff have notes that moved under them: a slur record
// moves with its notes, one over notes left alone stays. A "slu-" whose
// start lies on an earlier staff spans the notes from the staff's start.
class SlurFollow {
 public:
  // Compares the count of moved notes at a slur's end with the count at its start. Started after 2
  // moved notes and ended after 5, both its records move; ended after 2 as well, it stays. An end
  // without a start on this staff is measured from 0.
  void Meet(bool start, uint16_t id)
  {
    if (start) {
      m_open[id] = m_notes;
      return;
    }
    const auto it = m_open.find(id);
    if (m_notes > (it != m_open.end() ? it->second : 0)) {
      m_movedEnds.insert(id);
      if (it != m_open.end())
        m_movedStarts.insert(id);
    }
    // The id is free again after its end, so a later slur may use it.
    if (it != m_open.end())
      m_open.erase(it);
  }
  void NoteMoved() { ++m_notes; }
  // Call it once the whole staff has been met and before asking Moved, as it also settles the
  // slurs still open.
  bool AnyMoved()
  {
    // Slurs running on to the next staff end here.
    for (const auto& [id, notesBefore] : m_open)
      if (m_notes > notesBefore)
        m_movedStarts.insert(id);
    m_open.clear();
    return !m_movedStarts.empty() || !m_movedEnds.empty();
  }
  bool Moved(bool start, uint16_t id) const { return (start ? m_movedStarts : m_movedEnds).count(id) != 0; }

 private:
  int m_notes = 0;  // notes moved so far on the staff
  std::map<uint16_t, int> m_open;  // id -> notes moved before its start
  std::set<uint16_t> m_movedStarts, m_movedEnds;
};

}  // namespace

// Only the score is handed over; the staff being visited is the one row 0 stands on.
struct CTransposer::StaffVisit {
  ScoreBuffer* score;
};

// Keeps the note's place as indexes and an offset, so the entry is good only as long as no record
// is inserted before the note.
void CNoteFixList::AddTail(CScoreEditor& editor, int row, int offset)
{
  ScoreBuffer* score = editor.m_pScore;
  m_entries.push_back({GetPageIndex(score, row), GetSystemIndex(score, row), GetStaffIndex(score, row), offset});
}

// Puts the keep marker back on the listed notes and lays their chords out again. Row 0 has to
// stand in the transposed part still, since the entries hold no part. The list is empty
// afterwards.
void CNoteFixList::Process(CScoreEditor& editor)
{
  ScoreBuffer* score = editor.m_pScore;
  for (const Entry& e : m_entries) {
    if (SeekPage(score, 0, e.page) != kLevelPage || SeekSystem(score, 0, e.system) != kLevelSystem ||
        SeekStaff(score, 0, e.staff) != kLevelStaff)
      continue;
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    uint8_t* note = r.AtKind(e.offset, kKindNote, chord::kNoteLength);
    // A note that came out of the transposition without an accidental has nothing to keep.
    if (!note || (note[chord::kNoteAccidental] & pitch::kAccidentalBits) == 0)
      continue;
    // PrepareAccidentals stripped the marker to make the pitch readable; with it back,
    // CleanupAccidentals leaves the accidental alone.
    note[chord::kNoteAccidental] |= pitch::kKeepMarker;
    int chordAt = -1;
    // Notes hold no link to their chord: it is the last chord or grace chord record before them.
    for (int off = 0; off >= 0 && off < e.offset; off = r.Next(off))
      if (r.KindAt(off) == kKindVrte || r.KindAt(off) == kKindGrcn)
        chordAt = off;
    if (chordAt >= 0)
      editor.LayoutNoteGroup(chordAt, 1);
  }
  m_entries.clear();
}

// A negative first measure means all measures, and a negative part or voice filter lets every part
// or voice through.
CTransposer::CTransposer(CScoreEditor& editor, int storePart, int firstMeasure, int lastMeasure, int partFilter,
                         int voiceFilter, bool adjustStems, bool transposeSymbols, int strategy)
    : m_editor(editor),
      m_nStorePart(storePart),
      m_nFirstMeasure(firstMeasure),
      m_nLastMeasure(lastMeasure),
      m_nPartFilter(partFilter),
      m_nVoiceFilter(voiceFilter),
      m_bAdjustStems(adjustStems),
      m_bTransposeSymbols(transposeSymbols),
      m_nStrategy(strategy)
{
}

// Uses the same walk and part filter as the passes, so the count equals the progress steps of one
// pass.
int CTransposer::CountStaves()
{
  int count = 0;
  Walk(false, [&](StaffVisit&) {
    ++count;
    return true;
  });
  return count;
}

// Calls visit with row 0 on each staff of the part that passes the filter. False means that the
// progress was stopped or visit gave up; with no score or no such part there is nothing to do, and
// that counts as completed.
bool CTransposer::Walk(bool withProgress, const StaffFunction& visit)
{
  ScoreBuffer* score = m_editor.m_pScore;
  if (!score)
    return true;
  ScopedCurrentScore current(m_editor.m_pEngine);
  if (SeekPart(score, 0, m_nStorePart) != kLevelPart)
    return true;
  kv::ProgressScope* progress = withProgress ? m_progress : nullptr;
  int done = 0;
  if (progress && !progress->Step(0))
    return false;
  for (int page = 0; SeekPage(score, 0, page) == kLevelPage; ++page)
    for (int sys = 0; SeekSystem(score, 0, sys) == kLevelSystem; ++sys) {
      if (sys == 0)
        m_flags = m_nFirstMeasure < 2 ? 1 : 0;
      for (int t = 0; SeekStaff(score, 0, t) == kLevelStaff; ++t) {
        // Skipped before the progress step, so filtered staves do not count.
        if (m_nPartFilter >= 0 && m_editor.GetStaffPartNumber(0, t) != m_nPartFilter)
          continue;
        if (progress && !progress->Step(++done))
          return false;
        StaffVisit v{score};
        if (!visit(v))
          return false;
      }
    }
  return true;
}

void CTransposer::UpdateRangeFromBarline(const uint8_t* record)
{
  // The sign of the measure number does not matter for the range. A barline's number applies to
  // the records after it: with measures 3 to 5, barline 3 sets bit 0 of the flags and barline 6
  // clears it.
  const int n = std::abs(int(ConstBarlineRecordView(record).MeasureNumber()));
  const bool in = m_nFirstMeasure < 0 || (n >= m_nFirstMeasure && n <= m_nLastMeasure);
  m_flags = in ? m_flags | 1 : m_flags & ~1;
}

void CTransposer::UpdateVoiceFromStem(const uint8_t* record)
{
  // Bit 1 of the flags holds for the notes that follow the stem, until the next stem is met.
  const int voice = ConstStemRecordView(record).Voice();
  const bool match = m_nVoiceFilter < 0 || m_nVoiceFilter == voice;
  m_flags = match ? m_flags | 2 : m_flags & ~2;
}

// Translates one note's accidental between the written form and the explicit one, with a slot per
// step for what the measure has in force. Mode 1 makes it explicit: after a sharp, a plain note on
// the same step comes back as sharp. Mode 0 does the reverse: the second of two equal sharps comes
// back with none. The caller has to clear the slots at each barline and visit the notes in order.
uint8_t CTransposer::NormalizeAccidental(int step, uint8_t code, int mode, int alteration)
{
  uint8_t& slot = m_accidentals[size_t(step & 0xff)];
  if (mode == 1) {
    // Every note's pitch made explicit: what the measure has in force at
    // its step, else its own accidental.
    if (code & pitch::kKeepMarker)
      return uint8_t(code & ~pitch::kKeepMarker);
    if (code == pitch::kNone)
      return slot;
    slot = code;
    return code;
  }
  if (code & pitch::kKeepMarker)
    return code;
  // Covers a repeated accidental as well as a plain note on a step with nothing in force.
  if (code == slot)
    return pitch::kNone;
  if (code == pitch::kNone) {
    // An accidental earlier in the measure must be cancelled back to what
    // the key signature gives the degree.
    slot = pitch::kNone;
    // With one sharp in the key, an F natural followed by a plain F gives the second F a sharp.
    // The slot is emptied, so a third plain F needs no sign.
    return KeyAccidental(alteration);
  }
  slot = code;
  return code;
}

// Writes into each processed note the accidental it is read with, so that the note pass can take
// every note by itself. What the key signature gives is not written in; the pitch context adds it
// later.
bool CTransposer::PrepareAccidentals()
{
  struct TieStart {
    int step;
    uint8_t code;
  };
  // Outlives the single staff, so a tie can reach a note on the next system.
  std::map<uint16_t, TieStart> ties;
  // Notes tied over a barline are read with the accidental of their start.
  SyncTiedAccidentals(m_editor, 0, true);
  return Walk(false, [&](StaffVisit& v) {
    // The block is made the staff's own before its records are taken, as the pass writes into
    // them. If that fails the staff is skipped and the walk goes on.
    if (!OwnStaffBlock(v.score, 0))
      return true;
    const StaffRecords r = StaffRecords::OfRow(v.score, 0);
    m_accidentals.fill(0);
    for (int off = 0; off >= 0; off = r.Next(off)) {
      uint8_t* record = r.At(off);
      switch (r.KindAt(off)) {
        case kKindBarl:
          m_accidentals.fill(0);
          UpdateRangeFromBarline(record);
          break;
        case kKindStem:
          UpdateVoiceFromStem(record);
          break;
        case kKindNote: {
          if (!Processed() || record[RecordHeadView::kLength] < chord::kNoteLength)
            break;
          const uint8_t code = uint8_t(record[chord::kNoteAccidental] & pitch::kAccidentalBits);
          // Listed now, because the next step takes the marker off the note.
          if (code & pitch::kKeepMarker)
            m_fixList.AddTail(m_editor, 0, off);
          const int step = record[chord::kNoteStep];
          uint8_t m = NormalizeAccidental(step, code, 1, 0);
          // A tie carries its note's accidental across the barline: the
          // note it arrives at is read with it, so both move alike.
          for (int t = r.Next(off); t >= 0 && IsTie(r.KindAt(t)); t = r.Next(t)) {
            const uint16_t id = ConstPairRecordView(r.At(t)).Id();
            if (r.KindAt(t) == kKindTieEnd) {
              auto it = ties.find(id);
              // Only a note on the same step without an accidental of its own takes over the
              // tie's. For an F sharp tied over a barline to a plain F, the barline has emptied
              // the slot, so the sharp comes from the tie and then also holds for later notes on
              // that step.
              if (it != ties.end() && it->second.step == step && m == pitch::kNone && it->second.code) {
                m = it->second.code;
                m_accidentals[size_t(step)] = m;
              }
            }
          }
          // A second loop, because m is final only now: in a chain of ties each note passes on the
          // accidental it has just received.
          for (int t = r.Next(off); t >= 0 && IsTie(r.KindAt(t)); t = r.Next(t))
            if (r.KindAt(t) == kKindTieb)
              ties[ConstPairRecordView(r.At(t)).Id()] = {step, m};
          if (m != code)
            SetNoteAccidental(record, m);
          break;
        }
        default:
          break;
      }
    }
    return true;
  });
}

// Brings the explicit accidentals back to what has to be written within each measure and under the
// key now in force. It reads key and clef from the records, so the signatures have to be up to
// date before it runs.
void CTransposer::CleanupAccidentals()
{
  Walk(false, [&](StaffVisit& v) {
    if (!OwnStaffBlock(v.score, 0))
      return true;
    StaffRecords r = StaffRecords::OfRow(v.score, 0);
    m_accidentals.fill(0);
    // What holds until the staff's first clef and key records are met: no signature, and clef code
    // 1.
    int key = 0, clef = 1, chordAt = -1;
    bool chordChanged = false;
    for (int off = 0; off >= 0; off = r.Next(off)) {
      uint8_t* record = r.At(off);
      const int kind = r.KindAt(off);
      switch (kind) {
        case kKindBarl:
          m_accidentals.fill(0);
          UpdateRangeFromBarline(record);
          break;
        case kKindStem:
          UpdateVoiceFromStem(record);
          break;
        case kKindKysg:
          key = ConstKeySigRecordView(record).Key();
          break;
        case kKindClef:
          clef = ConstClefRecordView(record).Type();
          break;
        case kKindVrte:
        case kKindGrcn:
        case kKindSend:
          // A chord is laid out once, when the next chord or the staff's end shows that all its
          // notes are done. The records are taken again, because the layout may move them.
          if (chordAt >= 0 && chordChanged) {
            m_editor.LayoutNoteGroup(chordAt, 1);
            r = StaffRecords::OfRow(v.score, 0);
          }
          chordAt = kind == kKindSend ? -1 : off;
          chordChanged = false;
          break;
        case kKindNote: {
          if (!Processed() || record[RecordHeadView::kLength] < chord::kNoteLength)
            break;
          const int step = record[chord::kNoteStep];
          const uint8_t code = uint8_t(record[chord::kNoteAccidental] & pitch::kAccidentalBits);
          const uint8_t m = NormalizeAccidental(step, code, 0, pitch::KeyAlteration(key, StepDegree(step, clef)));
          if (m != code) {
            SetNoteAccidental(record, m);
            chordChanged = true;
          }
          break;
        }
        default:
          break;
      }
    }
    return true;
  });
  // A tied note keeps no accidental its start already shows.
  SyncTiedAccidentals(m_editor, 0, false);
}

// Stores the new pitch and moves the ties behind the note with it. False when step and accidental
// stay the same, so that the chord needs no layout.
bool CTransposer::WriteNote(const StaffRecords& r, int offset, uint16_t code, int space)
{
  uint8_t* note = r.At(offset);
  const int oldStep = note[chord::kNoteStep];
  const int newStep = pitch::StepOf(code);
  const uint8_t oldCode = uint8_t(note[chord::kNoteAccidental] & pitch::kAccidentalBits);
  if (oldStep == newStep && oldCode == pitch::AccidentalOf(code))
    return false;
  note[chord::kNoteStep] = uint8_t(newStep);
  SetNoteAccidental(note, pitch::AccidentalOf(code));
  const int k = oldStep - newStep;
  // Staff steps turned into y, where a higher note has the smaller y. With a space of 8, three
  // steps up give k = -3 and dy = 4 + 8 * -2 = -12. The shift and the mask round downwards, which
  // keeps odd and negative k right.
  const int dy = ((space + 1) >> 1) * (k & 1) + space * (k >> 1);
  for (int t = r.Next(offset); t >= 0 && IsTie(r.KindAt(t)); t = r.Next(t)) MoveSlurOrTie(r.At(t), dy);
  return true;
}

void CTransposer::TransposeChordSymbol(uint8_t* record, int offset, const pitch::ChordShift& shift, int key)
{
  // Both bytes changed below have to lie inside the record.
  if (record[RecordHeadView::kLength] < kChordBytes + 2)
    return;
  uint8_t* chordBytes = record + kChordBytes;
  for (int at : {0, 1})
    if (chordBytes[at] != 0)
      chordBytes[at] = pitch::TransposeChordRoot(chordBytes[at], key, shift);
  if (m_onChordSymbol)
    m_onChordSymbol(offset, shift.lookupMode);
}

// The walk shared by the three transpositions; the callbacks supply the pitch context and the new
// pitch. onClef, onKey and newPitch are required, the others may be empty. False when the progress
// was stopped, in which case the staves already visited stay changed.
bool CTransposer::NotePass(const std::function<void(const StaffRecords&)>& onStaffStart,
                           const std::function<void(int clef)>& onClef, const std::function<void(int key)>& onKey,
                           const std::function<uint16_t(uint16_t)>& newPitch, const std::function<int()>& slurSteps,
                           const std::function<void(uint8_t*, int)>& onChordSymbol)
{
  return Walk(true, [&](StaffVisit& v) {
    if (!OwnStaffBlock(v.score, 0))
      return true;
    StaffRecords r = StaffRecords::OfRow(v.score, 0);
    const int space = StaffSpace(r);
    if (onStaffStart)
      onStaffStart(r);
    int chordAt = -1;
    bool chordChanged = false;
    SlurFollow slurs;
    for (int off = 0; off >= 0; off = r.Next(off)) {
      uint8_t* record = r.At(off);
      const int kind = r.KindAt(off);
      switch (kind) {
        case kKindBarl:
          UpdateRangeFromBarline(record);
          break;
        case kKindStem:
          UpdateVoiceFromStem(record);
          break;
        case kKindVrte:
        case kKindGrcn:
        case kKindSend:
          if (chordAt >= 0 && chordChanged) {
            m_editor.LayoutNoteGroup(chordAt, 1);
            r = StaffRecords::OfRow(v.score, 0);
          }
          // Chords outside the range get no offset and are therefore not laid out.
          chordAt = kind != kKindSend && (m_flags & 1) ? off : -1;
          chordChanged = false;
          break;
        case kKindSlur:
        case kKindSlurEnd:
          if (record[RecordHeadView::kLength] >= ConstPairRecordView::kSize)
            slurs.Meet(kind == kKindSlur, ConstPairRecordView(record).Id());
          break;
        case kKindClef:
          // Clefs and keys are reported outside the range too, so that the context is right when
          // the first processed note comes.
          onClef(ConstClefRecordView(record).Type());
          break;
        case kKindKysg:
          onKey(ConstKeySigRecordView(record).Key());
          break;
        case kKindGuch:
          // Chord symbols belong to no voice, so only the measure range counts for them.
          if (onChordSymbol && (m_flags & 1))
            onChordSymbol(record, off);
          break;
        case kKindNote:
          if (!Processed() || record[RecordHeadView::kLength] < chord::kNoteLength)
            break;
          // Counted for each processed note, even if the new pitch turns out to be the old one.
          slurs.NoteMoved();
          if (WriteNote(r, off, newPitch(NoteCode(record)), space))
            chordChanged = true;
          break;
        default:
          break;
      }
    }
    // Slurs wait for the end of the staff, since a start record comes before it is known whether
    // notes under it move.
    if (slurSteps && slurs.AnyMoved()) {
      // Half a space for each step, upwards for a positive count: two steps with a space of 8 give
      // -8.
      const int dy = -(slurSteps() * (space >> 1));
      r = StaffRecords::OfRow(v.score, 0);
      for (int off = 0; off >= 0; off = r.Next(off)) {
        const int kind = r.KindAt(off);
        if ((kind == kKindSlur || kind == kKindSlurEnd) && r.At(off)[RecordHeadView::kLength] >= ConstPairRecordView::kSize &&
            slurs.Moved(kind == kKindSlur, ConstPairRecordView(r.At(off)).Id()))
          MoveSlurOrTie(r.At(off), dy);
      }
    }
    return true;
  });
}

// Moves the notes into the key that lies keyDelta further on, then edits the key signatures to
// match. The return is 1 in every case; trouble shows in m_bFailed and m_bLeftStaffRange.
int CTransposer::TransposeByKey(int keyDelta, int direction, int askForNewSymbol)
{
  if (!PrepareAccidentals())
    return 1;
  pitch::PitchContext from, to;
  to.key = pitch::NormalizeKey(keyDelta);
  // The interval is worked out once from the plain keys, before any clef or signature of the
  // staves enters the contexts, so all notes and chord symbols share it.
  to.SetInterval(from, direction);
  const int interval = to.shift;
  const bool completed = NotePass(
      nullptr,
      [&](int clef) {
        from.clef = to.clef = clef;
        from.key = 0;
        to.key = pitch::NormalizeKey(keyDelta);
      },
      [&](int key) {
        from.key = pitch::NormalizeKey(key);
        // The new key follows each signature met: a delta of 2 over a signature of -1 leads to 1.
        to.key = pitch::NormalizeKey(keyDelta + key);
      },
      [&](uint16_t code) {
        // The note is read in the old key and moved as a semitone. kLinkToKey spells the result
        // from the new key alone, the other strategies also look at how the note was spelled.
        const int s = to.AddInterval(from.PitchToSemitone(code));
        return m_nStrategy == kLinkToKey ? to.SpellSemitone(s) : to.RespellSemitone(s, code);
      },
      [&] { return to.IntervalToSteps(); },
      m_bTransposeSymbols ? std::function<void(uint8_t*, int)>([&](uint8_t* record, int offset) {
        TransposeChordSymbol(record, offset, {interval, false, askForNewSymbol}, to.key);
      })
                          : nullptr);
  // Both flags only ever go from false to true here, so an earlier failure is not lost.
  m_bFailed = m_bFailed || to.clamped;
  m_bLeftStaffRange = m_bLeftStaffRange || to.stepOutOfRange;
  if (!completed)
    return 1;
  // Has to come before the key signatures: inserting one would shift the offsets kept in the list.
  m_fixList.Process(m_editor);
  if (!UpdateKeySignatures(keyDelta))
    return 1;
  CleanupAccidentals();
  if (m_bAdjustStems)
    AdjustStems();
  return 1;
}

// Moves the notes and leaves the key signatures alone, so both contexts share one key. With
// enharmonically set, halfSteps counts staff steps instead of semitones.
int CTransposer::TransposeByPitch(int halfSteps, int enharmonically, int askForNewSymbol)
{
  // Returns before PrepareAccidentals, so a zero shift changes no record.
  if (halfSteps == 0)
    return 1;
  if (!PrepareAccidentals())
    return 1;
  pitch::PitchContext from, to;
  to.shift = halfSteps;
  const bool completed = NotePass(
      nullptr, [&](int clef) { from.clef = to.clef = clef; },
      [&](int key) { from.key = to.key = pitch::NormalizeKey(key); },
      [&](uint16_t code) {
        if (enharmonically)
          return to.ShiftPitchDiatonic(code);
        return to.RespellSemitone(to.AddInterval(from.PitchToSemitone(code)), code);
      },
      // Moved by staff steps, the slurs follow by as many steps.
      [&] { return enharmonically ? halfSteps : to.IntervalToSteps(); },
      m_bTransposeSymbols ? std::function<void(uint8_t*, int)>([&](uint8_t* record, int offset) {
        TransposeChordSymbol(record, offset, {halfSteps, enharmonically != 0, askForNewSymbol}, to.key);
      })
                          : nullptr);
  m_bFailed = m_bFailed || to.clamped;
  m_bLeftStaffRange = m_bLeftStaffRange || to.stepOutOfRange;
  if (!completed)
    return 1;
  m_fixList.Process(m_editor);
  CleanupAccidentals();
  if (m_bAdjustStems)
    AdjustStems();
  return 1;
}

// Rewrites the notes for another clef by moving them whole staff steps, then changes the clefs.
// The accidental passes are not run.
int CTransposer::TransposeByClef(int clef, int octaves)
{
  pitch::PitchContext context;
  context.clef = clef;
  int movedBy = 0;  // steps the staff's last processed note moved
  const bool completed = NotePass(
      nullptr,
      [&](int recordClef) {
        const int d = pitch::ClefStepDifference(clef, recordClef);
        // Recomputed at each clef: a difference of 5 steps with octaves at -1 gives 5 - 7 = -2.
        // Where the clef is already the wanted one, nothing moves, whatever octaves says.
        context.shift = d != 0 ? d + 7 * octaves : 0;
      },
      [&](int key) { context.key = pitch::NormalizeKey(key); },
      [&](uint16_t code) {
        movedBy = context.shift;
        return context.ShiftPitchDiatonic(code);
      },
      // The slurs over moved notes follow them by the clefs' difference.
      [&] { return movedBy; }, nullptr);
  m_bFailed = m_bFailed || context.clamped;
  m_bLeftStaffRange = m_bLeftStaffRange || context.stepOutOfRange;
  if (!completed)
    return 1;
  // Only after the note pass, which needs the old clefs to find each shift.
  if (!ChangeClefs(clef))
    return 1;
  if (m_bAdjustStems)
    AdjustStems();
  return 1;
}

// Reads a staff to the end, collecting edits, and applies them afterwards. Signatures in the range
// are changed by delta; where the range has none, one is inserted, and the old key is brought back
// behind the range. With delta 2 over measures 3 and 4 and no signatures, key 2 goes in after
// barline 3 and key 0 after barline 5.
bool CTransposer::UpdateKeySignatures(int delta)
{
  return Walk(true, [&](StaffVisit& v) {
    const StaffRecords r = StaffRecords::OfRow(v.score, 0);
    const int space = StaffSpace(r);
    const POINT16 origin = m_editor.GetStaffTopLeft(0);
    std::vector<SignatureEdit> edits;
    // insertAt is the x where a signature may go, or -1 for no place. newKey starts at delta
    // because a staff without a signature counts as key 0.
    int insertAt = -1, newKey = delta, oldKey = 0;
    bool restorePending = false;
    auto insert = [&](int key) {
      edits.push_back({SignatureEdit::kInsertKey, insertAt, {}, key});
      insertAt = -1;
    };
    for (int off = 0; off >= 0; off = r.Next(off)) {
      const uint8_t* record = r.At(off);
      const ConstRecordHeadView head(record);
      switch (r.KindAt(off)) {
        case kKindKysg:
          oldKey = ConstKeySigRecordView(record).Key();
          // The staff states its own key here, so nothing has to be restored.
          restorePending = false;
          newKey = delta + oldKey;
          if (m_flags & 1) {
            const int key = pitch::NormalizeKey(newKey);
            if (key != oldKey)
              edits.push_back({SignatureEdit::kSetKey, head.Rect().left,
                               POINT16{int16_t(head.Rect().left + origin.x), int16_t(head.Rect().top + origin.y)},
                               key});
            // The signature found takes the place of one that would have been inserted.
            insertAt = -1;
          }
          break;
        case kKindClef:
          // Clef changes within the staff are left out: only a full clef opens a place for a
          // signature.
          if ((m_flags & 1) && !(record[ConstClefRecordView::kType] & kClefChange))
            insertAt = head.Rect().right + space;
          break;
        case kKindBarl: {
          // One whole measure after the range has passed without a signature, so the old key goes
          // in at its start. It comes before the check for the range, as both use insertAt and
          // insert clears it.
          if (restorePending && insertAt >= 0) {
            insert(oldKey);
            restorePending = false;
          }
          if ((m_flags & 1) && insertAt >= 0)
            insert(pitch::NormalizeKey(newKey));
          const bool wasIn = (m_flags & 1) != 0;
          // The flag is compared before and after, so that the barline closing the range can be
          // told from later ones.
          UpdateRangeFromBarline(record);
          if (wasIn && !(m_flags & 1))
            restorePending = true;
          const int n = std::abs(int(ConstBarlineRecordView(record).MeasureNumber()));
          if (n == m_nFirstMeasure || restorePending)
            insertAt = head.Rect().right + space;
          break;
        }
        case kKindSend:
          if ((m_flags & 1) && insertAt >= 0) {
            // At the staff's end a key without signs is not inserted, as there would be nothing to
            // show.
            if (pitch::NormalizeKey(newKey) != 0)
              insert(pitch::NormalizeKey(newKey));
          } else if (restorePending && insertAt >= 0) {
            insert(oldKey);
          }
          restorePending = false;
          break;
        default:
          break;
      }
    }
    if (!SortFromTheRight(edits))
      return true;
    for (const SignatureEdit& e : edits) {
      int key = e.value;
      // Signatures end at seven signs: a value of 9 is written as 7 and reported as a failure.
      if (key > 7 || key < -7) {
        m_bFailed = true;
        key = key < 0 ? -7 : 7;
      }
      const int kind = key < 0 ? kKeyFlats : kKeySharps;
      if (e.kind == SignatureEdit::kSetKey)
        SetKeySignatureAtPoint(v.score, e.point, kind, std::abs(key));
      else
        InsertKeySignatureAtX(v.score, 0, e.x, kind, std::abs(key));
    }
    // Once for all edits of the staff, and only if there were any.
    RefreshStaffSignatures(v.score, 0);
    AlignSystemSignatures(v.score, 0);
    return true;
  });
}

// Collects the clef edits of a staff first and applies them from the right, as for the keys. The
// range ends up under one clef: full clefs are replaced, changes inside are removed, and a change
// is inserted where the range begins or ends inside the staff.
bool CTransposer::ChangeClefs(int clef)
{
  return Walk(true, [&](StaffVisit& v) {
    const StaffRecords r = StaffRecords::OfRow(v.score, 0);
    const int space = StaffSpace(r);
    const POINT16 origin = m_editor.GetStaffTopLeft(0);
    std::vector<SignatureEdit> edits;
    // current is the clef in force before the edits, pending the x where a change may be inserted,
    // or -1.
    int current = 1, pending = -1;
    bool rangeEnded = false;
    auto insertChange = [&](int code) {
      // The change bit is added to the code, so clef 3 is inserted as 0x83.
      edits.push_back({SignatureEdit::kInsertClef, pending, {}, code | kClefChange});
      pending = -1;
    };
    for (int off = 0; off >= 0; off = r.Next(off)) {
      const uint8_t* record = r.At(off);
      const ConstRecordHeadView head(record);
      const POINT16 point{int16_t(head.Rect().left + origin.x), int16_t(head.Rect().top + origin.y)};
      switch (r.KindAt(off)) {
        case kKindClef: {
          const uint8_t code = record[ConstClefRecordView::kType];
          if (!rangeEnded)
            current = code & 0x7f;
          if (m_flags & 1) {
            if (!(code & kClefChange)) {
              if (code != clef)
                edits.push_back({SignatureEdit::kSetClef, head.Rect().left, point, clef});
              // A full clef in the range already shows the new clef, so no change is needed after
              // the barline.
              pending = -1;
            } else {
              edits.push_back({SignatureEdit::kRemoveClef, head.Rect().left, point, 0});
            }
          }
          break;
        }
        case kKindBarl: {
          if (rangeEnded) {
            // Leads back to the old clef behind the range, unless it is the new one anyway.
            if (pending >= 0 && current != clef)
              insertChange(current);
            rangeEnded = false;
          }
          // No full clef has come since the range's first barline, so the new clef is put in there
          // as a change.
          if ((m_flags & 1) && pending >= 0 && clef != current)
            insertChange(clef);
          const bool wasIn = (m_flags & 1) != 0;
          UpdateRangeFromBarline(record);
          const bool justEnded = wasIn && !(m_flags & 1);
          if (justEnded)
            rangeEnded = true;
          const int n = ConstBarlineRecordView(record).MeasureNumber();
          if ((n > 0 && n == m_nFirstMeasure) || justEnded)
            pending = head.Rect().right + space;
          break;
        }
        case kKindSend:
          // The range may begin in the staff's last measure, where no further barline follows to
          // trigger the insertion.
          if ((m_flags & 1) && pending >= 0 && clef != current)
            insertChange(clef);
          break;
        default:
          break;
      }
    }
    if (!SortFromTheRight(edits))
      return true;
    for (const SignatureEdit& e : edits) {
      if (e.kind == SignatureEdit::kSetClef)
        SetClefAtPoint(v.score, e.point, e.value);
      else if (e.kind == SignatureEdit::kRemoveClef)
        RemoveClefAtPoint(v.score, e.point);
      else
        SetObjectValueAtX(v.score, 0, e.x, e.value);
    }
    RefreshStaffSignatures(v.score, 0);
    return true;
  });
}

// Sets stem directions anew from the notes' mean step, with one direction for a whole beam group.
// All sums are taken before the first stem is changed. Measures with more than one voice are left
// alone, since there the direction tells the voices apart.
bool CTransposer::AdjustStems()
{
  return Walk(true, [&](StaffVisit& v) {
    if (!OwnStaffBlock(v.score, 0))
      return true;
    StaffRecords r = StaffRecords::OfRow(v.score, 0);
    struct Sum {
      int steps = 0, count = 0;
    };
    // Stems of measures with one voice: their chord, their beam group (0
    // none) and the steps of their processed notes.
    struct StemInfo {
      int offset, chord;
      uint16_t group;
      Sum sum;
    };
    std::vector<StemInfo> stems;
    std::map<uint16_t, Sum> groups;
    std::vector<StemInfo> measure;
    std::vector<int> voices;
    int chordAt = -1;
    // Stems are held back until the measure is complete, because a second voice may show up at its
    // very end.
    auto closeMeasure = [&] {
      if (voices.size() == 1)
        stems.insert(stems.end(), measure.begin(), measure.end());
      measure.clear();
      voices.clear();
    };
    for (int off = 0; off >= 0; off = r.Next(off)) {
      const uint8_t* record = r.At(off);
      switch (r.KindAt(off)) {
        case kKindBarl:
          closeMeasure();
          UpdateRangeFromBarline(record);
          break;
        case kKindSend:
          closeMeasure();
          break;
        case kKindVrte:
        case kKindGrcn:
          chordAt = off;
          break;
        case kKindStem: {
          UpdateVoiceFromStem(record);
          const int voice = ConstStemRecordView(record).Voice();
          // Every voice is noted here, even one the voice filter leaves out, so a filtered run
          // also sees that the measure is shared.
          if (std::find(voices.begin(), voices.end(), voice) == voices.end())
            voices.push_back(voice);
          // The stem belongs to the last chord met; beam and note records that follow are credited
          // to this entry.
          measure.push_back({off, chordAt, 0, {}});
          break;
        }
        case kKindBeam:
        case kKindBeamCont:
          if (!measure.empty())
            measure.back().group = GroupIdOf(record);
          break;
        case kKindNote:
          if (Processed() && !measure.empty()) {
            measure.back().sum.steps += record[chord::kNoteStep];
            ++measure.back().sum.count;
          }
          break;
        default:
          break;
      }
    }
    for (const StemInfo& s : stems)
      if (s.group) {
        groups[s.group].steps += s.sum.steps;
        groups[s.group].count += s.sum.count;
      }
    for (const StemInfo& s : stems) {
      const Sum sum = s.group ? groups[s.group] : s.sum;
      // Passes over stems without processed notes, which also avoids a division by zero, and stems
      // with no chord before them.
      if (sum.count == 0 || s.chord < 0)
        continue;
      uint8_t* stem = r.At(s.offset);
      // The mean is cut to a whole step: 130 and 133 give 263 / 2 = 131 and the stem goes up,
      // while 132 already turns it down.
      const bool up = sum.steps / sum.count < 132;
      const uint8_t wanted = up ? ConstStemRecordView::kUp : ConstStemRecordView::kDown;
      const uint8_t opposite = up ? ConstStemRecordView::kDown : ConstStemRecordView::kUp;
      // A stem that does not carry the opposite direction needs no change and no layout.
      if (!(stem[ConstStemRecordView::kFlags] & opposite))
        continue;
      StemRecordView(stem).SetStemFlagBits(opposite, false);
      StemRecordView(stem).SetStemFlagBits(wanted, true);
      // The heads change sides with the stem before the chord is laid out.
      chord::SetStemDirectionFlags(r.Bytes(), size_t(s.offset));
      m_editor.LayoutNoteGroup(s.chord, 1);
      // The layout may move the staff's block, so the next stem is looked up in fresh records.
      r = StaffRecords::OfRow(v.score, 0);
    }
    return true;
  });
}
