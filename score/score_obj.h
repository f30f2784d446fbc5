// Object cursors over the records of a staff stream.
//
// A CScoreObj names one record by (context, cursor row, stream offset), or
// holds a detached copy of a record outside any staff. Kinds that need
// behaviour of their own are subclasses keyed by tag (object_kinds.h).
//
// Member mapping: m_pContext is the score's engine context object seen
// through its store part (ScoreSessionCore; the editor's CScoreSession
// derives from it). The detached record is a byte buffer the object owns
// (m_ownedRecord) or one it only borrows.
//
// Packed form (clipboard and staff copies): the record bytes as in the
// stream, then a kind-specific tail ("vrte": its text and NUL; "text": uint16
// style, text and NUL). Packed data comes from outside the program: every
// measure of it takes the buffer it lies in and answers 0 when the form does
// not fit in it, and PasteRecord refuses such data before changing anything.
//
// A bound object's offset stays valid only until the stream changes before
// it through another object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "score/cursors.h"
#include "score/rect16.h"
#include "score/score_session_core.h"
#include "score/store_blocks.h"

class CScoreObj {
 public:
  static constexpr int kNone = -1;

  CScoreObj() = default;
  // CScoreObjAt: bound with SetPosition.
  CScoreObj(ScoreSessionCore* context, int row, int offset);
  // CScoreObjCopy: same binding and detached record, which the copy never owns.
  CScoreObj(const CScoreObj& other);
  CScoreObj& operator=(const CScoreObj& other);
  virtual ~CScoreObj();

  // Virtual operations of the kinds.
  virtual uint32_t GetTag() const { return 0; }
  virtual int GetSize() const { return 0; }
  virtual std::unique_ptr<CScoreObj> CreateInstance() const;
  // Copies the source's record over this one; the packed bytes this kind
  // consumes.
  virtual int CopyFrom(CScoreObj& source, std::span<const uint8_t> packed);
  // Writes the packed form into out when out is large enough; its length.
  // An empty out only measures. 0 when there is no record or out is too small.
  virtual int Pack(std::span<uint8_t> out);
  // Length of the packed form at the start of packed (an empty span: of this
  // object's own form); 0 when it does not fit in packed.
  virtual int GetPackedSize(std::span<const uint8_t> packed) const;

  // Binding.
  int SetPosition(ScoreSessionCore* context, int row, int offset);
  int CreateDetached(uint32_t tag, int length);
  // Uses the given record as the detached record without owning it.
  int AttachDetached(std::span<uint8_t> record);
  ScoreSessionCore* Context() const { return m_pContext; }
  int Row() const { return m_nRow; }
  int Offset() const { return m_nOffset; }
  void SetOffset(int offset) { m_nOffset = offset; }
  bool IsDetached() const { return m_pDetached != nullptr; }

  // Record access. GetData answers null for an offset outside the stream.
  uint8_t* GetData();
  const uint8_t* GetData() const;
  // The record's bytes (its length byte long), empty when they do not lie
  // wholly inside the stream or the detached buffer.
  std::span<uint8_t> GetRecordBytes();
  std::span<const uint8_t> GetRecordBytes() const;
  // The record when it is of the tag and exactly that long, else null; a
  // const object gives read-only bytes.
  uint8_t* GetTyped(uint32_t tag, int length);
  const uint8_t* GetTyped(uint32_t tag, int length) const;
  int StampRecord(uint32_t tag, int length);
  int SetRect(const RECT& rect, int value);
  int GetRect(RECT& out) const;
  int SetMark(int mode);

  // Cursor and coordinates.
  ScoreBuffer* Score() const;
  // The staff block (head first) of the row's cursor at staff level, or null.
  uint8_t* GetBlock() const;
  void ToStaffCoords(POINT16& out, int x, int y) const;
  int RectToStaff(RECT& rect) const;
  int RectToPage(RECT& rect) const;
  int GetCursorOffset() const;
  void SetCursorOffset(int offset) const;
  void ResetStaffPosition() const;

  // Walking and searching.
  int Next();
  int NextOfType(uint32_t tag);
  int FindAtPoint(int x, int y, uint32_t tag);
  int FindPrevBefore(int offset, uint32_t tag);
  int FindPrevVrte();

  // Changing the stream.
  int InsertAt(const RECT& rect, uint32_t tag, int length);
  // Whether InsertAt would find a place for a record at the page rectangle's
  // left (the staff's stream has an object at or after that x).
  bool CanInsertAt(const RECT& rect) const;
  int DeleteRecord(int n);
  virtual int Delete();
  int DeleteAtPoint(int x, int y, uint32_t tag);
  // Inserts the packed record at its place on this object's staff; the
  // packed bytes consumed, 0 when the insertion failed, -1 when the data is
  // refused (null, of another kind, or malformed), with nothing changed.
  int PasteRecord(std::span<const uint8_t> packed, int& newOffset);

 protected:
  // Stream bytes from offset 0 to the used bytes, empty without a staff.
  std::span<uint8_t> StreamBytes() const;
  void ReleaseDetached();

  ScoreSessionCore* m_pContext = nullptr;
  int m_nRow = -1;
  int m_nOffset = kNone;
  uint8_t* m_pDetached = nullptr;
  size_t m_detachedSize = 0;
  std::unique_ptr<uint8_t[]> m_ownedRecord;
  uint32_t m_nFlags = 0;  // bit 0: owns the detached record
  int m_nSavedOffset = kNone;
};

// Tags as stored.
inline constexpr uint32_t TagWithLast(uint32_t tag, char last)
{
  return (tag & 0x00FFFFFFu) | (uint32_t(uint8_t(last)) << 24);
}
