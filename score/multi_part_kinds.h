// Objects made of several records of one staff: span lines ("all8", "sfzd",
// "ritt", "acct", "cres" with their '^' end), pedal lines ("pedd" with split
// points and end "ped^"), beams and tuplets ("beam"/"tupl" with one '~'
// continuation per further stem) and record pairs ("slur" and "slu-", ...).
//
// Fields (little-endian):
//   span/pedal head  +16 uint16 id, +18 uint16 parts, +20 value (int16 for
//                    spans, byte for "pedd": the style; 16 takes split points)
//   '^' continuation +8 int16 x distance from the head's left, +10 uint16 id,
//                    +12 uint16 index, +14 value (int16 spans, byte "ped^")
//   beam/tuplet head +16 uint16 id, +18 byte parts; '~' +8 uint16 id,
//                    +10 byte parts, +11 byte index
//   pairs            +16 uint16 id in both records
//
// Unpack re-creates a group from its packed form (clipboard data): the form
// is checked whole before anything is inserted, and malformed data (short,
// wrong tags or lengths, part counts the data does not hold) creates nothing
// and answers 0.
#pragma once

#include "score/obj_group.h"

inline constexpr int kSpanHeadLength = 22;
inline constexpr int kSpanContLength = 16;
inline constexpr uint8_t kPedalSplitStyle = 16;

class CSpanGroup : public CObjGroup {
 public:
  // CSpanGroupNew: two unbound parts on the row, ready for Create.
  CSpanGroup(ScoreSessionCore* context, int row);
  CSpanGroup(uint32_t tag, ScoreSessionCore* context, int row, int offset);

  // The head's offset, or -1 (nothing left behind on failure).
  int Create(uint32_t tag, int value, const RECT* rect);
  int DeleteAtPoint(uint32_t tag, int x, int y);
  int MoveTo(uint32_t tag, const RECT& rect);
  int Unpack(std::span<const uint8_t> packed) override;
};

class CPeddGroup : public CObjGroup {
 public:
  static constexpr uint32_t kTag = kv::FourCC("pedd");
  static constexpr uint32_t kContTag = kv::FourCC("ped^");

  CPeddGroup(ScoreSessionCore* context, int row);
  CPeddGroup(ScoreSessionCore* context, int row, int offset);

  int Create(const RECT& rect, int value);
  int SplitAt(POINT16 point);
  int DeleteAtPoint(int x, int y);
  // The part count, or -1 with the line left where it was when a part
  // cannot stand at the new place.
  int MoveTo(const RECT& rect);
  int Unpack(std::span<const uint8_t> packed) override;
};

class CBeamGroup : public CObjGroup {
 public:
  // tag "beam" or "tupl"; offset names the head or a stem of the group.
  CBeamGroup(ScoreSessionCore* context, int row, int offset, uint32_t tag);

  int Renumber() override;
  int LoadParts() override;
  int GetPackedSize(std::span<const uint8_t> packed) const override;
  int ApplyToStems(int mode);
  int Normalize();
  int Update(int mode);

 private:
  // Offset of the last record of the tag before the part.
  int LastBefore(size_t part, uint32_t tag) const;
};

class CObjPair {
 public:
  CObjPair(ScoreSessionCore* context, int row, int offset, uint32_t tag);
  virtual ~CObjPair() = default;

  int LoadPartner();
  int SetMark(int mode);
  CScoreObj& First() { return m_first; }
  CScoreObj& Second() { return m_second; }

 private:
  CScoreObj m_first;
  CScoreObj m_second;
};
