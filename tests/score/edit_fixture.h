// Shared pieces of the point-edit tests: a builder score of one system, the
// recording MIDI mirror and point-edit services, row 0 put on a staff, and
// readers of the records an edit leaves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "score/chord_record.h"
#include "score/chord_walkers.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/point_edit_callbacks.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_head_view.h"
#include "support/recording_score_hooks.h"
#include "support/score_builder.h"
#include "support/stream_dump.h"

namespace kvtest {

/// Logs the layout calls and answers the input state it is given.
class RecordingPointEditCallbacks : public PointEditCallbacks {
 public:
  RecordingPointEditCallbacks() : m_scope(*this) {}
  int LayoutNoteGroup(ScoreBuffer*, int chordOffset) override
  {
    calls.push_back("layout " + std::to_string(chordOffset));
    return chordOffset;
  }
  int RelayoutNotes(ScoreBuffer*, int stemOffset, int direction) override
  {
    calls.push_back("relayout " + std::to_string(stemOffset) + " " + std::to_string(direction));
    return stemOffset;
  }
  bool DrawFlags() override { return drawFlags; }
  bool IsRightButtonDown() override { return rightButton; }

  std::vector<std::string> calls;
  bool drawFlags = false;
  bool rightButton = false;

 private:
  ScopedPointEditCallbacks m_scope;
};

/// A record of the row's staff copied out with its offset.
struct FoundRecord {
  int offset = -1;
  std::vector<uint8_t> bytes;
  uint8_t operator[](size_t i) const { return bytes.at(i); }
  Rect16 Rect() const { return ConstRecordHeadView(bytes.data()).Rect(); }
};

/// Staves of 100 pixels at x 150, the first at y 100, the next 200 lower;
/// a staff point (x, y) is the page point (150 + x, top + y). Step 128 is
/// y 100, step 136 y 0 (12.5 pixels a step).
class EditTest : public ::testing::Test {
 protected:
  static constexpr int kLeft = 150;
  static constexpr int Top(int staff) { return 100 + 200 * staff; }
  static POINT16 Page(int x, int y, int staff = 0) { return POINT16{int16_t(kLeft + x), int16_t(Top(staff) + y)}; }
  /// The page y of a staff step.
  static int StepY(int step, int staff = 0) { return Top(staff) + (136 - step) * 25 / 2; }
  static POINT16 AtStep(int x, int step, int staff = 0)
  {
    return POINT16{int16_t(kLeft + x), int16_t(StepY(step, staff))};
  }

  /// Part, page and a system of `staves` staves; records are added to the
  /// last staff with b.Record.
  void Build(int staves = 1)
  {
    b.Part().Page().System(Rect16{0, 0, 2000, 800});
    for (int i = 0; i < staves; ++i) b.Staff(Rect16{kLeft, int16_t(Top(i)), 2400, int16_t(Top(i) + 100)});
  }
  /// Makes the header current and puts row 0 on the staff.
  void Open(int staff = 0)
  {
    if (!current)
      current = std::make_unique<ScopedCurrentScore>(b.Header());
    ASSERT_TRUE(GoToPosition(Score(), 0, 0, 0, 0, staff, 0, false));
  }
  ScoreBuffer* Score() const { return GetCurrentScore(b.Header()); }
  std::vector<FoundRecord> Records(int kind, int staff = 0)
  {
    std::vector<FoundRecord> out;
    RowPositionGuard guard(Score(), 2);
    if (!GoToPosition(Score(), 2, 0, 0, 0, staff, 0, false))
      return out;
    const StaffRecords r = StaffRecords::OfRow(Score(), 2);
    for (int off = 0; off >= 0; off = r.Next(off))
      if (r.KindAt(off) == kind)
        out.push_back({off, std::vector<uint8_t>(r.At(off), r.At(off) + r.At(off)[4])});
    return out;
  }
  FoundRecord RecordAt(int offset, int staff = 0)
  {
    RowPositionGuard guard(Score(), 2);
    if (!GoToPosition(Score(), 2, 0, 0, 0, staff, 0, false))
      return {};
    const uint8_t* r = StaffRecords::OfRow(Score(), 2).At(offset);
    return r ? FoundRecord{offset, std::vector<uint8_t>(r, r + r[4])} : FoundRecord{};
  }
  std::string Dump(int staff = 0)
  {
    RowPositionGuard guard(Score(), 2);
    if (!GoToPosition(Score(), 2, 0, 0, 0, staff, 0, false))
      return {};
    return DumpStaffStream(CursorBlock(Score(), 2, kLevelStaff));
  }
  std::string Tags(int staff = 0)
  {
    RowPositionGuard guard(Score(), 2);
    if (!GoToPosition(Score(), 2, 0, 0, 0, staff, 0, false))
      return {};
    return StreamTags(CursorBlock(Score(), 2, kLevelStaff));
  }
  int VoiceCounter(int voice, int staff = 0)
  {
    RowPositionGuard guard(Score(), 2);
    if (!GoToPosition(Score(), 2, 0, 0, 0, staff, 0, false))
      return -1;
    return ConstStaffHeadView(CursorBlock(Score(), 2, kLevelStaff)).VoiceStems(voice);
  }

  RecordingScoreMidiFacade mirror;
  RecordingPointEditCallbacks services;
  ScoreBuilder b;
  std::unique_ptr<ScopedCurrentScore> current;
};

/// EditTest with chords built record by record.
class ChordEditTest : public EditTest {
 protected:
  // A chord at staff x: one stem of the code and flags with heads at the
  // steps (written once the staff is open), each head optionally followed
  // by a tie record of the id.
  struct Head {
    uint8_t step;
    const char* tie = nullptr;
    uint8_t tieId = 0;
  };
  void Chord(int x, uint8_t code, uint8_t flags, std::vector<Head> heads, uint8_t voice = 0)
  {
    Add("vrte", 24, x, {1});
    AddStem(x, code, flags, heads, voice);
  }
  // Another stem for the chord just added (its count byte raised on Open).
  void ExtraStem(int x, uint8_t code, uint8_t flags, std::vector<Head> heads, uint8_t voice = 0)
  {
    m_bumps.emplace_back(m_staff, m_chords.back());
    AddStem(x, code, flags, heads, voice, false);
  }
  void Barline(int x) { Add("barl", 32, x); }
  // A chord of one beamed stem with one head, its "beam" (index 0) or
  // "bea~" record of the group hanging between the stem and the head.
  void BeamedChord(int x, uint8_t code, uint8_t flags, uint8_t step, uint16_t id, uint8_t count, uint8_t index)
  {
    Add("vrte", 24, x, {1});
    m_chords.push_back(m_next - 24);
    const int stem = Add("stem", 28, x, {code, 0, uint8_t(flags | 0x12)});
    m_voices.emplace_back(m_staff, 0);
    if (index == 0) {
      Add("beam", 24, x, {uint8_t(id), uint8_t(id >> 8), count, 3});
    } else {
      const int cont = Add("bea~", 12, 0);
      const uint8_t fields[] = {uint8_t(id), uint8_t(id >> 8), count, index};
      for (int i = 0; i < 4; ++i) m_patches.push_back({m_staff, cont + 8 + i, fields[i]});
    }
    const int note = Add("not~", 18, 0);
    m_steps.emplace_back(std::pair{m_staff, note}, step);
    m_stemOf.emplace_back(std::pair{m_staff, m_chords.back()}, stem);
  }
  void Rec(const char* tag, int length, int x, std::initializer_list<uint8_t> data = {}) { Add(tag, length, x, data); }
  // A new score for the next case of a table.
  void Fresh()
  {
    current.reset();
    b = ScoreBuilder();
    m_next = 18;
    m_staff = 0;
    m_chords.clear();
    m_steps.clear();
    m_ties.clear();
    m_stemOf.clear();
    m_voices.clear();
    m_bumps.clear();
    m_patches.clear();
  }
  // Starts the next staff of the system.
  void NextStaff()
  {
    ++m_staff;
    m_next = 18;
    b.Staff(Rect16{kLeft, int16_t(Top(m_staff)), 2400, int16_t(Top(m_staff) + 100)});
  }
  // Writes what the builder cannot (steps, tie flags, stem counts, head
  // sides, voice counters) on each staff, then puts row 0 on `staff`.
  void Open(int staff = 0)
  {
    EditTest::Open(0);
    for (int t = 0; t <= m_staff; ++t) {
      ASSERT_TRUE(GoToPosition(Score(), 0, 0, 0, 0, t, 0, false));
      const StaffRecords r = StaffRecords::OfRow(Score(), 0);
      for (auto [at, step] : m_steps) {
        if (at.first != t)
          continue;
        // The builder gave the head a rectangle it does not have.
        std::fill(r.At(at.second) + 8, r.At(at.second) + 18, uint8_t(0));
        r.At(at.second)[chord::kNoteStep] = step;
      }
      for (const Patch& patch : m_patches)
        if (patch.staff == t)
          r.At(0)[patch.offset] = patch.value;
      for (auto [at, ties] : m_ties)
        if (at.first == t)
          r.At(at.second)[chord::kNoteTies] = ties;
      for (auto [st, c] : m_bumps)
        if (st == t)
          r.At(c)[chord::kChordStemCount]++;
      StaffHeadView head(CursorBlock(Score(), 0, kLevelStaff));
      for (auto [st, voice] : m_voices)
        if (st == t)
          head.SetVoiceStems(voice & 3, int16_t(head.VoiceStems(voice & 3) + 1));
      for (auto [at, stem] : m_stemOf) {
        if (at.first != t)
          continue;
        ObjectPositionView pos = CursorOf(Score(), 0).Position(t);
        pos.SetObject(at.second);
        pos.SetStem(stem);
        SetStemDirectionFlags(Score(), 0);
      }
    }
    ASSERT_TRUE(GoToPosition(Score(), 0, 0, 0, 0, staff, 0, false));
  }

 private:
  int Add(const char* tag, int length, int x, std::initializer_list<uint8_t> data = {})
  {
    const int at = m_next;
    b.Record(tag, length, x, data);
    m_next += length;
    return at;
  }
  void AddStem(int x, uint8_t code, uint8_t flags, const std::vector<Head>& heads, uint8_t voice,
               bool newChord = true)
  {
    if (newChord) {
      m_chords.push_back(m_next - 24);
    }
    const int stem =
        Add("stem", 28, x, {code, 0, uint8_t(flags | heads.size() << 4), voice});
    m_voices.emplace_back(m_staff, voice);
    for (const Head& h : heads) {
      const int note = Add("not~", 18, 0);
      m_steps.emplace_back(std::pair{m_staff, note}, h.step);
      if (h.tie) {
        Add(h.tie, 40, x + 30, {h.tieId});
        m_ties.emplace_back(std::pair{m_staff, note}, std::string(h.tie) == "tieb" ? 0x10 : 0x01);
      }
    }
    if (!heads.empty())
      m_stemOf.emplace_back(std::pair{m_staff, m_chords.back()}, stem);
  }

 protected:
  std::vector<int> m_chords;
  int m_next = 18;  // after "sbeg"

 private:
  // Each kept with its staff index.
  int m_staff = 0;
  std::vector<std::pair<std::pair<int, int>, uint8_t>> m_steps;
  std::vector<std::pair<std::pair<int, int>, uint8_t>> m_ties;
  std::vector<std::pair<std::pair<int, int>, int>> m_stemOf;
  std::vector<std::pair<int, uint8_t>> m_voices;
  std::vector<std::pair<int, int>> m_bumps;
  struct Patch {
    int staff;
    int offset;  // stream offset of the byte
    uint8_t value;
  };
  std::vector<Patch> m_patches;
};

}  // namespace kvtest
