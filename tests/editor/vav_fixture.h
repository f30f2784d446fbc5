// Shared pieces of the score file tests: a reader fixture over a fresh store
// that counts blocks, hand-assembled minimal files, and a byte image of a
// score tree with its block ids and cursors masked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/vav_reader.h"
#include "editor/score_session.h"
#include "score/store_blocks.h"
#include "support/recording_questions.h"
#include "editor/vav_writer.h"
#include "tests/editor/editor_fakes.h"

namespace vavtest {

class VavReaderTest : public ::testing::Test {
 protected:
  VavReaderTest();
  ~VavReaderTest() override;

  /// Reads bytes into a fresh context; the result of ReadVavBytes.
  int Read(std::span<const uint8_t> bytes);
  ScoreBuffer* Score() const { return m_session->m_pScore; }
  ScoreHeaderBuffer* Header() const { return m_header.get(); }
  /// Frees the score of the last successful read.
  void DropScore();
  CScoreSession& Session() { return *m_session; }
  /// Blocks now live beyond those before the read.
  long ExtraBlocks() const;
  /// The staff block of part 0 at (page, system, staff).
  uint8_t* StaffBlock(int page, int system, int staff) const;
  /// The texts of the messages shown, in order.
  std::vector<std::string> Messages() const;

  kvtest::QuestionsRecorder m_questions;
  // The context's tempo buffer and undo log record their calls.
  kvtest::FakeEditorServices m_services;

 private:
  std::unique_ptr<ScoreHeaderBuffer> m_header;
  std::unique_ptr<CScoreSession> m_session;
  size_t m_baseline = 0;
};

/// A minimal file of version v by hand: one part, page and system, whose
/// first staff's stream is "sbeg", the records written by records
/// (recordBytes in memory), "send"; the other staves of the system hold only
/// "sbeg" and "send".
std::vector<uint8_t> MinimalVav(int v, const std::function<void(VavBytes&)>& records, int recordBytes,
                                int staffSize = 1024, int sendLength = 18, int staves = 1);
/// The file form of a record head as version v stores it.
void PutHead(VavBytes& out, int v, const char* tag, int length, int value = 0, int flags = 0);

/// Every block of the score tree as bytes, block ids, pointers and cursor
/// rows zeroed; with midi false, the MIDI settings too.
std::vector<std::vector<uint8_t>> TreeImage(ScoreBuffer* score, bool midi);
/// "" when the images are equal, else where they first differ.
std::string FirstDifference(const std::vector<std::vector<uint8_t>>& a,
                            const std::vector<std::vector<uint8_t>>& b);

}  // namespace vavtest
