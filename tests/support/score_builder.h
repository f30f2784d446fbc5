// Builds scores for tests by writing the blocks directly, without the store's
// insertion code, so tests of that code compare against an independent
// picture. Each call appends at the end of the level above:
//
//   kvtest::ScoreBuilder b;
//   b.Part("Piano").Page().System().Staff().Record("clef", 18, 40).Staff();
//
// A staff gets the usual frame: "sbeg" at 0, "send" at the end, a 1024-byte
// block (grown as records are added), a 4-byte string pool and identifier
// block = its index on the page. Cursor rows are left at score level.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

#include "score/store_blocks.h"

namespace kvtest {

class ScoreBuilder {
 public:
  /// A new header and score with the default staff types and instruments.
  ScoreBuilder();

  ScoreHeaderBuffer* Header() const { return m_header.get(); }
  ScoreBuffer* Score() const { return m_score; }

  /// A part whose default staff list is RCDATA 200 + defaultList.
  ScoreBuilder& Part(const std::string& name = "Part", int defaultList = 0);
  /// A page with the built-in page descriptor (or none when set is false).
  ScoreBuilder& Page(bool withDescriptor = true);
  /// A system whose own staff list is a copy of its part's default list.
  ScoreBuilder& System(Rect16 frame = Rect16{0, 0, 2000, 400});
  ScoreBuilder& Staff(Rect16 rect = Rect16{150, 100, 2400, 200});
  /// A record before the last staff's "send": tag, length, left x, then kind
  /// bytes from offset 16. Its box is {x, 0, x + 20, staff height}, anchor 0.
  ScoreBuilder& Record(const char* tag, int length, int x, std::initializer_list<uint8_t> kindData = {});
  ScoreBuilder& Record(const char* tag, int length, int x, std::span<const uint8_t> kindData);
  /// Record, answering the new record's bytes for the caller to fill.
  uint8_t* AddRecord(const char* tag, int length, int x);

  /// The block of the last staff added.
  kv::BlockId LastStaff() const { return m_staff; }

 private:
  std::unique_ptr<ScoreHeaderBuffer> m_header;
  ScoreBuffer* m_score = nullptr;
  kv::BlockId m_part = kv::kNoBlock;
  kv::BlockId m_page = kv::kNoBlock;
  kv::BlockId m_system = kv::kNoBlock;
  kv::BlockId m_staff = kv::kNoBlock;
  int m_staffOnPage = 0;
};

}  // namespace kvtest
