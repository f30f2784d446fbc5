// Multi-part objects: a head record and its continuation records, bound
// as a group of object cursors (part 0 the head, parts 1.. the continuations
// in stream order, all on the head's context and row).
//
// '^' groups: head +16 uint16 id (0 = none yet), +18 uint16 part count;
// continuation (16 bytes) +8 int16 x distance from the head's left, +10
// uint16 id, +12 uint16 index, +14 value. Packed form: the head's record
// followed by its continuations', no tail.
#pragma once

#include <span>
#include <vector>

#include "score/score_obj.h"

// Multi-part object: a head record and its continuation records.
class CObjGroup {
 public:
  CObjGroup() = default;
  // CObjGroupAt: a '^' continuation at offset leads to its head.
  CObjGroup(ScoreSessionCore* context, int row, int offset, uint32_t tag);
  virtual ~CObjGroup();
  CObjGroup(const CObjGroup&) = delete;
  CObjGroup& operator=(const CObjGroup&) = delete;

  virtual int Renumber();
  virtual int LoadParts();
  // All parts' records in part order; writes only when out is large enough.
  virtual int Pack(std::span<uint8_t> out);
  virtual int Unpack(std::span<const uint8_t> packed);
  // Length of a packed group from its packed head (empty: the head record's
  // length); 0 when the group does not fit in packed.
  virtual int GetPackedSize(std::span<const uint8_t> packed) const;

  int Count() const { return static_cast<int>(m_parts.size()); }
  int DeleteAll();
  CScoreObj* GetHead() { return m_parts.empty() ? nullptr : &m_parts[0]; }
  CScoreObj* GetPartAt(int i);
  uint8_t* GetHeadData() { return m_parts.empty() ? nullptr : m_parts[0].GetData(); }
  const uint8_t* GetHeadData() const { return m_parts.empty() ? nullptr : m_parts[0].GetData(); }
  uint8_t* GetPartData(int i);
  const uint8_t* GetPartData(int i) const;
  int SetMarkAll(int mode);
  int FindHeadAtPoint(int x, int y, uint32_t tag);
  int GetSelectedStemsRect(RECT& out);
  int SortPartPositions();

 protected:
  // Leaves every part unbound after a failed operation, so that no part
  // names a record that is not the group's; -1.
  int Fail();
  void BindHead(ScoreSessionCore* context, int row, int offset, int count);

  std::vector<CScoreObj> m_parts;
};
