/*
 * Stores text styles as raw 132-byte images and reads or writes single fields in place at fixed
 * offsets, so loading and saving a table is plain byte copying. Numbers pass through the
 * little-endian helpers and texts through one pair of bounded readers and writers. A table starts
 * with two default styles, and the clipboard's table is built on first use in the store globals.
 */
#include "score/text_style_table.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/core/bytes.h"
#include "platform/core/resources.h"
#include "score/object_services.h"
#include "score/store_globals.h"

namespace {

constexpr uint32_t kDefaultStyleNameId = 24580;
constexpr uint32_t kLyricStyleNameId = 24581;
constexpr std::string_view kDefaultFace = "Times New Roman";

TextStyleEntry MakeDefaultStyle(uint32_t nameId, uint32_t colour)
{
  TextStyleEntry entry;
  entry.SetName(kv::LoadString(nameId));
  entry.SetHeight(CTextStyleTable::kDefaultHeight);
  entry.SetCharSet(CTextStyleTable::kDefaultCharSet);
  entry.SetFaceName(kDefaultFace);
  entry.SetColour(colour);
  return entry;
}

}  // namespace

TextStyleEntry TextStyleEntry::FromBytes(std::span<const uint8_t> data)
{
  TextStyleEntry entry;
  // Extra bytes are ignored, and a short span leaves the zeros set by the constructor.
  std::memcpy(entry.m_bytes.data(), data.data(), std::min(data.size(), kSize));
  return entry;
}

std::string TextStyleEntry::Text(size_t offset, size_t size) const
{
  const auto* begin = reinterpret_cast<const char*>(m_bytes.data() + offset);
  // A stored name may lack its NUL; never read beyond the field.
  size_t length = strnlen(begin, size - 1);
  return std::string(begin, length);
}

void TextStyleEntry::SetText(size_t offset, size_t size, std::string_view text)
{
  // Clearing the whole field first removes the tail of a longer old text and supplies the NUL. It
  // also keeps equality meaningful, because entries are compared byte by byte.
  std::memset(m_bytes.data() + offset, 0, size);
  std::memcpy(m_bytes.data() + offset, text.data(), std::min(text.size(), size - 1));
}

int32_t TextStyleEntry::Height() const
{
  return kv::LoadI32LE(m_bytes.data(), kHeightOffset);
}
void TextStyleEntry::SetHeight(int32_t height)
{
  kv::StoreI32LE(m_bytes.data(), kHeightOffset, height);
}
int32_t TextStyleEntry::Weight() const
{
  return kv::LoadI32LE(m_bytes.data(), kWeightOffset);
}
void TextStyleEntry::SetWeight(int32_t weight)
{
  kv::StoreI32LE(m_bytes.data(), kWeightOffset, weight);
}
uint32_t TextStyleEntry::Colour() const
{
  return kv::LoadU32LE(m_bytes.data(), kColourOffset);
}
void TextStyleEntry::SetColour(uint32_t colour)
{
  kv::StoreU32LE(m_bytes.data(), kColourOffset, colour);
}
uint32_t TextStyleEntry::Flags() const
{
  return kv::LoadU32LE(m_bytes.data(), kFlagsOffset);
}
void TextStyleEntry::SetFlags(uint32_t flags)
{
  kv::StoreU32LE(m_bytes.data(), kFlagsOffset, flags);
}

CTextStyleTable::CTextStyleTable()
{
  ResetToDefaults();
}

// The order fixes the indexes: 0 is the default style and 1 the lyric style. The lyric colour is
// read at this moment, so a later change of the voice colour does not reach the entry.
void CTextStyleTable::ResetToDefaults()
{
  m_entries.clear();
  m_entries.reserve(2);
  m_entries.push_back(MakeDefaultStyle(kDefaultStyleNameId, 0));
  m_entries.push_back(MakeDefaultStyle(kLyricStyleNameId, ObjectServices().FirstVoiceColour()));
}

const TextStyleEntry* CTextStyleTable::At(int index) const
{
  return IsValidIndex(index) ? &m_entries[static_cast<size_t>(index)] : nullptr;
}

TextStyleEntry* CTextStyleTable::At(int index)
{
  return IsValidIndex(index) ? &m_entries[static_cast<size_t>(index)] : nullptr;
}

// Appending may move the entries, so pointers obtained from At() must not be kept across this
// call.
int CTextStyleTable::Add(const TextStyleEntry& entry)
{
  m_entries.push_back(entry);
  return Count() - 1;
}

bool CTextStyleTable::LoadRaw(std::span<const uint8_t> data, size_t count)
{
  // Dividing the size avoids an overflow in count * 132. With 300 bytes, 300 / 132 gives 2, so a
  // count of 3 is refused.
  if (count > data.size() / TextStyleEntry::kSize)
    return false;
  // The new entries are built aside and moved in at the end, so the old table stays whole until
  // then.
  std::vector<TextStyleEntry> entries;
  entries.reserve(count);
  for (size_t i = 0; i < count; ++i)
    entries.push_back(
        TextStyleEntry::FromBytes(data.subspan(i * TextStyleEntry::kSize, TextStyleEntry::kSize)));
  m_entries = std::move(entries);
  return true;
}

std::vector<uint8_t> CTextStyleTable::SaveRaw() const
{
  std::vector<uint8_t> bytes;
  bytes.reserve(m_entries.size() * TextStyleEntry::kSize);
  for (const TextStyleEntry& entry : m_entries)
    bytes.insert(bytes.end(), entry.Bytes().begin(), entry.Bytes().end());
  return bytes;
}

CTextStyleTable& ClipboardTextStyles()
{
  auto& table = StoreGlobals().clipboardStyles;
  if (!table)
    table = std::make_unique<CTextStyleTable>();
  return *table;
}

// References handed out by ClipboardTextStyles() dangle after this; the next call there builds a
// new table with the default styles.
void ResetClipboardTextStyles()
{
  StoreGlobals().clipboardStyles.reset();
}
