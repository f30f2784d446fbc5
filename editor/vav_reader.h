// Reading a score file into the score store.
//
// The reader fills a new score of the engine context level by level (score,
// parts, pages, systems, staves) from one bounded file buffer. Every count is
// checked against its table (8 staff types, 256 instruments, 32 parts, 64
// pages, 32 systems, 32 staves, 32 staff list entries) and every length
// against the bytes that remain; each staff's stream is checked to add up
// (first record "sbeg", last "send", lengths summing to the used bytes)
// before it is kept. A file that fails any check gets the reader's message
// and leaves nothing behind: the partly built score is freed, the context's
// styles and group-id counter are as they were.
//
// Texts and lyrics are loaded with each staff's string pool; a handle that
// names no entry of its pool is cleared.
//
// Reads: the file. Writes: a new score in the context's store (its current
// ring slot), the context's text styles and next group id.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "editor/vav_file.h"
#include "editor/vav_format.h"
#include "editor/vav_records.h"

class CTextStyleTable;
class CScoreSession;

/// A staff with fewer free bytes than this before a record is grown by one
/// step while it is read.
inline constexpr int kVavMinFreeBeforeRecord = 128;
struct ScoreBuffer;

class VavScoreReader {
 public:
  /// Reads into session's store (m_pEngine, which must be set); on success
  /// session.m_pScore is the new score.
  explicit VavScoreReader(CScoreSession& session) : m_session(session) {}

  /// Reads the file at path: 1 on success, 0 on failure (after its message).
  int ReadVav(const std::string& path);
  /// The same for a file image already in memory; name stands for the path
  /// in messages.
  int ReadVavBytes(std::span<const uint8_t> bytes, const std::string& name);

  /// 1 when m_wVavVersion is accepted; else shows "Incorrect file version".
  int CheckFileVersion();

  uint16_t m_wVavVersion = 0;

 private:
  int ReadOpenFile(CVavFile& file, const std::string& name);
  void ReadScoreFields(CVavFile& file, CTextStyleTable& styles);
  /// A new block of the level in slot i under cursor row 3, which is moved
  /// onto it; kNoBlock when it cannot be had.
  kv::BlockId OpenNewChild(int level, int i);
  int ReadVavPart(CVavFile& file, int i);
  int ReadVavPage(CVavFile& file, int i);
  int ReadVavSystem(CVavFile& file, int i);
  int ReadVavStaff(CVavFile& file, int i);
  void ReadVavStaffRecords(CVavFile& file, kv::BlockId staff);
  /// Stops a staff that cannot grow at stream offset pos: the rest of its
  /// records is read past, the object they cut through is dropped and the
  /// staff ends with its "send" record.
  void CutStaffShort(CVavFile& file, kv::BlockId staff, int pos);
  void ReadVavRect(CVavFile& file, uint8_t* rect);
  void ReadVavLevelDescriptor(CVavFile& file, uint8_t* descriptor);
  void ReadVavStaffList(CVavFile& file, uint8_t* list);
  void ReadVavPartStaves(CVavFile& file, uint8_t* table);
  void ReadVavInstrument(CVavFile& file, uint8_t* entry);
  void StepProgress(CVavFile& file);
  void DiscardScore();

  CScoreSession& m_session;
  VavFormat m_format;
  VavRecordState m_records;
  ScoreBuffer* m_score = nullptr;
};
