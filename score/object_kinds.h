// The single-record kinds of object cursors: chords ("vrte"), free texts
// ("text"), tempo marks ("temk"), stems ("stem"), guitar chords ("guch") and
// the small marks whose tag is a parameter (CKindObj and its fixed-tag
// subclasses). Texts of "vrte" and "text" records live in the staff's string
// pool (string_pool.h).
//
// Record fields used (offsets from the record start):
//   "vrte" +16 number of stems, +22 int16 text handle (<= 0: none)
//   "text" +16 int16 text handle, +18 uint16 cleared on creation
//   "temk" +16 note value code of the beat (low byte value, +17 low nibble
//          dots), +18 uint16 beats per minute in that value (0 reads as 120)
//   "stem" +18 high nibble number of heads
//   marks  +16 byte value (subtype)
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "score/score_obj.h"

class TextStyleEntry;
namespace kv {
class Painter;
}

inline constexpr uint32_t kVrteTag = kv::FourCC("vrte");
inline constexpr uint32_t kTextTag = kv::FourCC("text");
inline constexpr uint32_t kTemkTag = kv::FourCC("temk");
inline constexpr uint32_t kStemTag = kv::FourCC("stem");
inline constexpr uint32_t kGuchTag = kv::FourCC("guch");
inline constexpr uint32_t kPedlTag = kv::FourCC("pedl");
inline constexpr uint32_t kFingTag = kv::FourCC("fing");
inline constexpr uint32_t kBowgTag = kv::FourCC("bowg");
inline constexpr uint32_t kBrthTag = kv::FourCC("brth");

// The text handle of a "vrte" or "text" record and the pool operations on it.
class PooledTextObj : public CScoreObj {
 public:
  using CScoreObj::CScoreObj;

  // A new pool entry (handle <= 0) or a replaced one; null removes the text.
  // The handle afterwards, stored in the record.
  int SetString(std::optional<std::string_view> text);
  std::optional<std::string_view> GetString() const;
  int SetStyle(int index);
  int GetStyle(bool check) const;
  const TextStyleEntry* GetStyleRecord() const;
  int Handle() const;

 protected:
  virtual size_t HandleOffset() const = 0;
  // The record when it is this kind's and lies on a staff (the pool is needed).
  uint8_t* PooledRecord();
  const uint8_t* PooledRecord() const;
  // Length of the NUL-terminated text starting at packed[at]; -1 when the
  // NUL is not inside packed.
  static long PackedTextLength(std::span<const uint8_t> packed, size_t at);
};

class CVrteObj : public PooledTextObj {
 public:
  static constexpr int kSize = 24;
  using PooledTextObj::PooledTextObj;

  uint32_t GetTag() const override { return kVrteTag; }
  int GetSize() const override { return kSize; }
  std::unique_ptr<CScoreObj> CreateInstance() const override { return std::make_unique<CVrteObj>(); }
  // Keeps the chord record as inserted and adds the packed text to this
  // staff's pool; the packed bytes consumed (record, text and NUL).
  int CopyFrom(CScoreObj& source, std::span<const uint8_t> packed) override;
  int Pack(std::span<uint8_t> out) override;
  int GetPackedSize(std::span<const uint8_t> packed) const override;

  // Removes the whole chord (stems, heads, ties, beams, tuplets) and its text.
  int Delete() override;
  int FindAtPoint(int x, int y) { return CScoreObj::FindAtPoint(x, y, kVrteTag); }
  // The chord's stems, first and next; null at the end.
  uint8_t* FirstStem();
  uint8_t* NextStem();
  int GetBoundsRect(RECT& out);
  int ApplyToStems(int mode);

 protected:
  size_t HandleOffset() const override { return 22; }

 private:
  int m_nStemOffset = -1;
  int m_nStemsLeft = 0;
};

class CTextObj : public PooledTextObj {
 public:
  static constexpr int kSize = 20;
  using PooledTextObj::PooledTextObj;

  uint32_t GetTag() const override { return kTextTag; }
  int GetSize() const override { return kSize; }
  std::unique_ptr<CScoreObj> CreateInstance() const override { return std::make_unique<CTextObj>(); }
  int CopyFrom(CScoreObj& source, std::span<const uint8_t> packed) override;
  int Pack(std::span<uint8_t> out) override;
  int GetPackedSize(std::span<const uint8_t> packed) const override;

  int Create(const RECT& rect, std::string_view text);
  int DeleteAtPoint(int x, int y);
  int Delete() override;

 protected:
  size_t HandleOffset() const override { return 16; }
};

class CTemkObj : public CScoreObj {
 public:
  static constexpr int kSize = 20;
  static constexpr int kDefaultBpm = 120;
  using CScoreObj::CScoreObj;

  uint32_t GetTag() const override { return kTemkTag; }
  int GetSize() const override { return kSize; }
  std::unique_ptr<CScoreObj> CreateInstance() const override { return std::make_unique<CTemkObj>(); }
  int CopyFrom(CScoreObj& source, std::span<const uint8_t> packed) override;

  int Create(const RECT& rect, int noteValue, int bpm);
  int CreateDetached() { return CScoreObj::CreateDetached(kTemkTag, kSize); }
  int GetQuarterBpm() const;
  // Stores the beat and the BPM in it for quarter BPM q; the stored BPM, -1
  // without a record or for a note value without a length.
  int SetBpm(int quarterBpm, int noteValue);
  // Draws the mark into rect (device coordinates): note glyph, dots and
  // " = bpm". 1 when every call succeeded, 0 when there is nothing to draw.
  int Draw(kv::Painter& painter, const RECT& rect, int a, int b);
};

class CStemObj : public CScoreObj {
 public:
  static constexpr int kSize = 28;
  CStemObj() = default;
  // On a record other than a stem, moves to the last stem before it.
  CStemObj(ScoreSessionCore* context, int row, int offset);

  uint32_t GetTag() const override { return kStemTag; }
  int GetSize() const override { return kSize; }
  std::unique_ptr<CScoreObj> CreateInstance() const override { return std::make_unique<CStemObj>(); }
  int SetMarkWithNotes(int mode);
};

// A guitar chord symbol: the record head and the 56-byte chord of
// guitar_chord_record.h. Display flags: 1 label, 2 diagram, 0x10 short minor
// form; scale: percent of the record's box, 1..100.
class CGuchObj : public CScoreObj {
 public:
  static constexpr int kSize = 72;
  static constexpr int kChordAt = 16;
  CGuchObj() = default;
  CGuchObj(int displayFlags, int scale) : m_option1(displayFlags), m_option2(std::clamp(scale, 1, 100)) {}
  CGuchObj(ScoreSessionCore* context, int row, int offset, int displayFlags, int scale)
      : CScoreObj(context, row, offset), m_option1(displayFlags), m_option2(std::clamp(scale, 1, 100))
  {
  }

  uint32_t GetTag() const override { return kGuchTag; }
  int GetSize() const override { return kSize; }
  std::unique_ptr<CScoreObj> CreateInstance() const override { return std::make_unique<CGuchObj>(3, 90); }
  // Copies the record; one pasted into a staff takes that staff's chord
  // box at its left edge.
  int CopyFrom(CScoreObj& source, std::span<const uint8_t> packed) override;
  // A detached default chord record for the two display options.
  int CreateDefault();

  int DisplayFlags() const { return m_option1; }
  int Scale() const { return m_option2; }
  void SetOptions(int flags, int scale)
  {
    m_option1 = flags;
    m_option2 = std::clamp(scale, 1, 100);
  }
  /// The chord bytes of the record, null without a "guch" record.
  uint8_t* Chord();
  const uint8_t* Chord() const;
  bool SetLabel(uint8_t root, uint8_t bass, std::string_view tonality, std::string_view extension,
                std::string_view augmentation);
  std::string ComposeLabel() const;

 private:
  int m_option1 = 0;
  int m_option2 = 0;
};

class CKindObj : public CScoreObj {
 public:
  static constexpr int kSize = 18;
  explicit CKindObj(uint32_t tag = 0) : m_tag(tag) {}
  CKindObj(uint32_t tag, ScoreSessionCore* context, int row, int offset)
      : CScoreObj(context, row, offset), m_tag(tag)
  {
  }

  uint32_t GetTag() const override { return m_tag; }
  int GetSize() const override { return kSize; }
  // A plain object: a CKindObj of a parameter tag cannot be pasted.
  std::unique_ptr<CScoreObj> CreateInstance() const override { return std::make_unique<CScoreObj>(); }
  int CopyFrom(CScoreObj& source, std::span<const uint8_t> packed) override;
  int Create(const RECT& rect, int value);

 private:
  uint32_t m_tag;
};

template <uint32_t Tag>
class CSymbolKind : public CKindObj {
 public:
  CSymbolKind() : CKindObj(Tag) {}
  CSymbolKind(ScoreSessionCore* context, int row, int offset) : CKindObj(Tag, context, row, offset) {}
  std::unique_ptr<CScoreObj> CreateInstance() const override { return std::make_unique<CSymbolKind>(); }
};
using CSymbolPedal = CSymbolKind<kPedlTag>;
using CSymbolFingering = CSymbolKind<kFingTag>;
using CSymbolBowing = CSymbolKind<kBowgTag>;
using CSymbolBreath = CSymbolKind<kBrthTag>;

// A new object of the kind that handles records of this tag (a plain
// CScoreObj for tags without behaviour of their own).
std::unique_ptr<CScoreObj> CreateObjectForTag(uint32_t tag);

// Chord text helpers.
void NotifyObjChanged(ScoreSessionCore* context, int value);
