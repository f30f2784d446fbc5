// The velocity curve of a staff: one point per stem x with the rounded mean
// velocity, and the write-back that keeps a group's spread and pins a note
// that would leave 0..127.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "midi_ui/tempo/velocity_curve.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"

namespace {

class StreamBuilder {
 public:
  StreamBuilder& Stem(int left)
  {
    const size_t at = Add("stem", chord::kStemLength);
    kv::StoreU16LE(m_bytes.data(), at + chord::kRectOffset, uint16_t(int16_t(left)));
    return *this;
  }
  StreamBuilder& Note(int velocity)
  {
    const size_t at = Add("not~", chord::kNoteLength);
    m_bytes[at + chord::kNoteVelocity] = uint8_t(velocity);
    m_bytes[at + chord::kNoteStoredVelocity] = uint8_t(velocity);
    m_notes.push_back(at);
    return *this;
  }
  std::vector<uint8_t>& Bytes() { return m_bytes; }
  // The velocity in use, which the graph shows, and the stored one.
  int Velocity(size_t note) const { return m_bytes[m_notes[note] + chord::kNoteVelocity]; }
  int Second(size_t note) const { return m_bytes[m_notes[note] + chord::kNoteStoredVelocity]; }

 private:
  size_t Add(const char* tag, int length)
  {
    const size_t at = m_bytes.size();
    m_bytes.resize(at + size_t(length));
    std::memcpy(&m_bytes[at], tag, 4);
    m_bytes[at + 4] = uint8_t(length);
    return at;
  }
  std::vector<uint8_t> m_bytes;
  std::vector<size_t> m_notes;
};

TEST(VelocityCurve, StemsSharingAnXFormOnePointWithTheRoundedMean)
{
  StreamBuilder s;
  s.Stem(40).Note(60).Stem(40).Note(81).Stem(90).Note(100).Note(101).Stem(140);  // last stem has no notes
  CGrCtCurve curve;
  curve.SetRange(0, 400, 0, 127);
  velocity_curve::LoadFromStream(s.Bytes(), 400, curve);
  ASSERT_EQ(curve.Count(), 2);
  EXPECT_EQ(curve.GetX(0), 40.0);
  EXPECT_EQ(curve.GetValue(0), 71);  // (141 + 1) / 2
  EXPECT_EQ(curve.GetX(1), 90.0);
  EXPECT_EQ(curve.GetValue(1), 101);
  EXPECT_EQ(curve.m_bModified, 0);

  StreamBuilder empty;
  velocity_curve::LoadFromStream(empty.Bytes(), 400, curve);
  EXPECT_EQ(curve.Count(), 0);
}

TEST(VelocityCurve, GroupsMoveTowardsTheTargetKeepingTheirSpreadOrPinningAtALimit)
{
  struct Case {
    std::vector<int> before;
    int target;
    std::vector<int> after;
    int changed;
  };
  const Case cases[] = {
      {{50}, 99, {99}, 1},
      {{60, 80}, 100, {90, 110}, 2},
      {{10, 120}, 120, {113, 127}, 2},   // the higher note pinned at 127
      {{5, 100}, 10, {1, 20}, 2},        // the lower one pinned (at 1: 0 would play 85); (20 + 0 - 0) / 1
      {{0, 0}, 95, {95, 95}, 2},         // bytes of 0 play 85
      {{30, 30, 30}, 30, {30, 30, 30}, 3},
  };
  for (const Case& c : cases) {
    StreamBuilder s;
    s.Stem(10);
    for (int v : c.before)
      s.Note(v);
    CGrCtCurve curve;
    curve.SetRange(0, 100, 0, 127);
    curve.AddPointAt(10.2, c.target, 0);  // rounds to the stem's x
    EXPECT_EQ(velocity_curve::WriteToStream(s.Bytes(), 100, curve), c.changed) << c.target;
    for (size_t i = 0; i < c.after.size(); ++i)
      EXPECT_EQ(s.Velocity(i), c.after[i]) << "target " << c.target << " note " << i;
  }
}

TEST(VelocityCurve, TheStoredVelocityFollowsByTheSameStepAndAGroupWithoutAPointIsLeftAlone)
{
  StreamBuilder s;
  s.Stem(10).Note(60).Stem(50).Note(70);
  s.Bytes()[chord::kStemLength + chord::kNoteStoredVelocity] = 64;  // the first note's stored velocity
  CGrCtCurve curve;
  curve.SetRange(0, 100, 0, 127);
  curve.AddPointAt(10, 80, 0);  // no point at 50
  EXPECT_EQ(velocity_curve::WriteToStream(s.Bytes(), 100, curve), 1);
  EXPECT_EQ(s.Velocity(0), 80);
  EXPECT_EQ(s.Second(0), 84);
  EXPECT_EQ(s.Velocity(1), 70);
}

}  // namespace
