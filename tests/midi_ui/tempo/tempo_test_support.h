// Staff records of the tempo markings for builder scores, and a session whose
// engine context holds the tempo list.
#pragma once

#include <cstring>
#include <vector>

#include "editor/score_session.h"
#include "midi_ui/tempo/tempo_buffer.h"
#include "midi_ui/tempo/tempo_registry.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "support/score_builder.h"

namespace tempotest {

// Kind data from byte 16 of each record.
inline std::vector<uint8_t> Bar(int link, int number, uint32_t length, int meter)
{
  std::vector<uint8_t> d(16, 0);
  kv::StoreU16LE(d.data(), 0, uint16_t(link));
  kv::StoreI16LE(d.data(), 4, int16_t(number));
  kv::StoreU32LE(d.data(), 10, length);
  kv::StoreU16LE(d.data(), 14, uint16_t(meter));
  return d;
}
inline std::vector<uint8_t> Chord(uint32_t offset)
{
  std::vector<uint8_t> d(8, 0);
  kv::StoreU32LE(d.data(), 2, offset);
  return d;
}
inline std::vector<uint8_t> Mark(int beat, int bpm)
{
  std::vector<uint8_t> d(4, 0);
  kv::StoreU16LE(d.data(), 0, uint16_t(beat));
  kv::StoreU16LE(d.data(), 2, uint16_t(bpm));
  return d;
}
inline std::vector<uint8_t> Line(int link, int kind)
{
  std::vector<uint8_t> d(8, 0);
  kv::StoreU16LE(d.data(), 0, uint16_t(link));
  kv::StoreU16LE(d.data(), 4, uint16_t(kind));
  return d;
}

inline constexpr int kQuarter = 384;
inline constexpr int kCommonTime = 4 * 256 + 4;
inline constexpr int kCutTime = 2 * 256 + 2;

/// Appends a record; x is its left edge (its box is 20 pixels wide).
inline void Add(kvtest::ScoreBuilder& b, const char* tag, int length, int x, const std::vector<uint8_t>& data)
{
  b.Record(tag, length, x, std::span<const uint8_t>(data));
}

/// The record before the last staff's "send".
inline uint8_t* LastRecord(kvtest::ScoreBuilder& b)
{
  uint8_t* staff = kv::BlockTable::Global().Data(b.LastStaff());
  int16_t offset = 0;
  uint8_t* previous = staff + ConstStaffHeadView::kHeadSize;
  while (uint8_t* at = NextRecordInBlock(staff, &offset)) {
    if (GetObjectType(at) == kKindSend)
      break;
    previous = at;
  }
  return previous;
}

/// A line end ("rit^", "acc^") naming its start's link.
inline void AddLineEnd(kvtest::ScoreBuilder& b, const char* tag, int link)
{
  b.Record(tag, 16, 0);
  kv::StoreU16LE(LastRecord(b), 10, uint16_t(link));
}

/// Editor services that hand out tempo lists, installed for the fixture.
class TempoSessionTest : public ::testing::Test {
 protected:
  CGrCtTempoBuffer& List(CScoreSession& session)
  {
    return *static_cast<CGrCtTempoBuffer*>(session.m_pTempoBuffer.get());
  }

  TempoListEditorServices services;
  ScopedEditorServices scope{services};
  kvtest::ScoreBuilder b;
};

}  // namespace tempotest
