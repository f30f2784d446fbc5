/*
 * Reads and writes MIDI meta events, turns them into play messages, and shows and edits their data
 * through numbered columns. Read fills the type and the bytes, and the other methods choose their
 * behaviour by that type. QuarterTempo goes through GetMetaValues, so playing, saving and display
 * share one corrected tempo. Number edits are bracketed by BeginDataChange and EndDataChange, in
 * that order: the first records the old bytes for undo, the second refreshes what depends on them.
 * Text edits record their own undo step instead.
 */
#include "midi/meta_events.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "midi/midi_stream.h"

namespace {
// The result serves as a shift count (1u << power), so a large stored byte is replaced by 2, which
// makes the denominator 4.
int SanePower(int power)
{
  return power >= 8 ? 2 : power;
}
int SaneNumerator(int numerator)
{
  return numerator == 0 ? 4 : numerator;
}
}  // namespace

CMidiMetaEvent::CMidiMetaEvent(uint8_t type, const uint8_t* data, size_t length) : CMidiMetaEvent()
{
  m_byType = type;
  m_data.Assign(data, length);
}

// Tests the status byte before the cast, so a null event or one with another status gives null
// without a dynamic_cast.
CMidiMetaEvent* AsMetaEvent(CMidiEvent* event)
{
  return event != nullptr && event->m_byStatus == 0xFF ? dynamic_cast<CMidiMetaEvent*>(event) : nullptr;
}

int CMidiMetaEvent::GetMetaKindCode() const
{
  switch (m_byType) {
    case 0x00:
      return 1;
    case 0x02:
      return 2;
    case 0x03:
      return 3;
    case 0x2F:
      return 4;
    case 0x54:
      return 5;
    default:
      return 0;
  }
}

int CMidiMetaEvent::IsSingletonMeta() const
{
  return m_byType == 0x00 || m_byType == 0x02 || m_byType == 0x03 || m_byType == 0x54 ? 1 : 0;
}

// Silences a time signature in a score mirror when FindSameAtTime returns an event for it. Write
// skips on the same condition, so what is played and what is saved agree.
int CMidiMetaEvent::IsPlayable() const
{
  if (m_byType == kMetaTimeSignature && MidiCurrentDoc().m_bScoreMirror &&
      FindSameAtTime(*this, false) != nullptr)
    return 0;
  return 1;
}

int CMidiMetaEvent::Matches(const CMidiEvent& other) const
{
  if (!other.IsMetaType(m_byType) || other.m_byStatus != 0xFF)
    return 0;
  // For types other than tempo, an equal type is enough; the data is not compared.
  if (m_byType != kMetaTempo)
    return 1;
  const int a = GetAbsLinkId();
  const int b = other.GetAbsLinkId();
  // A tempo with link id 0 on either side matches any other tempo.
  if (a == 0 || b == 0)
    return 1;
  // Two tempos whose ids are both neither 0 nor -1 match even when the ids differ, while -1 pairs
  // only with another -1.
  if (a != -1)
    return b != -1 ? 1 : 0;
  if (b != -1)
    return 0;
  const auto* meta = dynamic_cast<const CMidiMetaEvent*>(&other);
  // Two tempos with id -1 must share one of the two low bits of their third byte: 1 and 3 match, 1
  // and 2 do not.
  return meta != nullptr && (Byte(2) & meta->Byte(2) & 3) != 0 ? 1 : 0;
}

// GetMetaValues reports four times the tempo, so this divides back. On an event that is not a
// tempo the local stays 0, and so does the result.
int32_t CMidiMetaEvent::QuarterTempo() const
{
  int32_t tempo = 0;
  GetMetaValues(nullptr, &tempo, nullptr, nullptr, nullptr, nullptr);
  return tempo / 4;
}

// Each output pointer may be null, and values that do not belong to the event's type are left as
// the caller set them. For types other than tempo and the two signatures it returns 0 and writes
// nothing, not even the time.
int CMidiMetaEvent::GetMetaValues(int32_t* time, int32_t* tempo, int* numerator, int* power, int* key,
                                  int* minor) const
{
  if (m_byType != kMetaTempo && m_byType != kMetaTimeSignature && m_byType != kMetaKeySignature)
    return 0;
  if (time != nullptr)
    *time = GetAbsoluteTime();
  if (m_byType == kMetaTempo) {
    // Bytes 0x07 0xA1 0x20 join to 500000, and *tempo then receives 2000000.
    int64_t t = int64_t(Byte(0)) << 16 | int64_t(Byte(1)) << 8 | Byte(2);
    MidiDocContext& doc = MidiCurrentDoc();
    // Here the value is a multiplier on the tempo in force at the event's time: a stored 2 where
    // GetTempoAt returns 500000 becomes 1000000. The 64-bit type keeps the product from
    // overflowing before the range check.
    if (doc.m_bScoreMirror && GetAbsLinkId() == -1 && t < 4)
      t *= doc.GetTempoAt(GetAbsoluteTime());
    // At the upper limit 4 * t is 268435440, which still fits the int32_t result.
    if (t <= 0 || t > 0x00FFFFFF * 4LL)
      t = kMidiDefaultTempo;
    if (tempo != nullptr)
      *tempo = static_cast<int32_t>(4 * t);
  } else if (m_byType == kMetaTimeSignature) {
    if (numerator != nullptr)
      *numerator = SaneNumerator(Byte(0));
    if (power != nullptr)
      *power = SanePower(Byte(1));
  } else {
    // The byte is signed: 0xFD reads as -3, three flats.
    if (key != nullptr)
      *key = static_cast<int8_t>(Byte(0));
    if (minor != nullptr)
      *minor = Byte(1) != 0 ? 1 : 0;
  }
  return 1;
}

// Builds a message with its kind in the top byte and its values in the lower 24 bits. Types
// without a message give 0.
uint32_t CMidiMetaEvent::GetPlayMessage(int /*direction*/) const
{
  switch (m_byType) {
    case kMetaTempo:
      // A score mirror's tempo factor plays as the tempo it makes.
      if (m_data.Length() != 3)
        return 0x89000000u;
      // The clamp keeps a large tempo from spilling into the kind byte, and keeps 0 for data that
      // is not three bytes long.
      return 0x89000000u | uint32_t(std::clamp<int32_t>(QuarterTempo(), 1, 0xFFFFFF));
    case kMetaTimeSignature:
      // 3/4 with a last data byte of 8 gives 0x93030208.
      return 0x93000000u | uint32_t(SaneNumerator(Byte(0))) << 16 | uint32_t(SanePower(Byte(1))) << 8 |
             Byte(3);
    case kMetaLyric:
      return 0x9F000000u;
    default:
      return 0;
  }
}

// Counts verses by their separators, running one step past the last byte so that the final verse
// is closed too. For "la", 0x19, "lo", verse 2 gives offset 3 and length 2, while verse 3 returns
// 2 and leaves both outputs alone. Empty data counts as one empty verse.
int CMidiMetaEvent::GetVerse(int verse, int32_t& offset, int32_t& length) const
{
  int count = 1;
  int32_t start = 0;
  const int32_t size = m_data.Length();
  for (int32_t i = 0; i <= size; ++i) {
    if (i == size || m_data.Get()[i] == kLyricVerseSeparator) {
      if (count == verse) {
        offset = start;
        length = i - start;
        return verse;
      }
      if (i == size)
        break;
      ++count;
      start = i + 1;
    }
  }
  return count;
}

// Takes the bytes in file order: type, length, then data. ReadCommon gets a delta of 0 for end of
// track, whatever the file holds there.
int CMidiMetaEvent::Read(MidiInStream& file, uint8_t status, int32_t delta)
{
  if (status != 0xFF)
    return 0;
  try {
    m_byType = MidiReadDataByte(file);
    const uint32_t length = MidiReadLength(file);
    if (!ReadCommon(file, status, m_byType == kMetaEndOfTrack ? 0 : delta))
      return 0;
    const std::span<const uint8_t> view = MidiReadView(file, length);
    if (m_byType != kMetaLyric) {
      m_data.Assign(view.data(), view.size());
      return 1;
    }
    // A lyric in a file is one syllable of one verse, so that saving writes
    // it back as read: no verse separators, and an empty syllable held as
    // "_" (what the writer turns into an empty lyric again).
    std::vector<uint8_t> bytes(view.begin(), view.end());
    // Trailing zero bytes are dropped before separators are removed, so padding does not count as
    // part of the syllable.
    size_t kept = length;
    while (kept > 0 && bytes[kept - 1] == 0) --kept;
    // std::remove only shifts the remaining bytes forward and leaves the vector's size alone, so
    // kept, not bytes.size(), bounds what is stored.
    kept = size_t(std::remove(bytes.begin(), bytes.begin() + std::ptrdiff_t(kept), kLyricVerseSeparator) -
                  bytes.begin());
    if (kept == 0) {
      bytes.assign(1, uint8_t('_'));
      kept = 1;
    }
    m_data.Assign(bytes.data(), kept);
    return 1;
  } catch (const CMidiObject::CmmioError&) {
    // A stream error part way through leaves the event without data rather than with half of it.
    m_data.Free();
    return 0;
  }
}

// Returns 1 also when it writes nothing. In those cases runningStatus and lastTime stay untouched,
// so the next event's delta still counts from the last event written. For a lyric, part is the
// verse to write.
int CMidiMetaEvent::Write(MidiOutStream& file, uint8_t& runningStatus, int32_t& lastTime, int32_t timeOffset,
                          int part) const
{
  if (m_byType == kMetaEndOfTrack)
    return 1;  // the track writer ends every track itself
  MidiDocContext& doc = MidiCurrentDoc();
  if (m_byType == kMetaTimeSignature && doc.m_bScoreMirror && FindSameAtTime(*this, false) != nullptr)
    return 1;
  const uint8_t* data = m_data.Get();
  int32_t length = m_data.Length();
  // Declared outside the branch because data may point at it until the bytes are written.
  uint8_t tempoBytes[3];
  if (m_byType == kMetaLyric) {
    int32_t offset = 0;
    // A missing or empty verse is skipped, so only a verse held as "_" is written as a lyric of
    // length 0.
    if (GetVerse(part, offset, length) != part || length == 0)
      return 1;
    data += offset;
    if (length == 1 && data[0] == '_')
      length = 0;
  } else if (m_byType == kMetaTempo && doc.m_bScoreMirror) {
    // A mirror may hold a multiplier instead of a tempo; the file gets the tempo that results, as
    // three big-endian bytes.
    const int32_t tempo = QuarterTempo();
    tempoBytes[0] = static_cast<uint8_t>(tempo >> 16);
    tempoBytes[1] = static_cast<uint8_t>(tempo >> 8);
    tempoBytes[2] = static_cast<uint8_t>(tempo);
    data = tempoBytes;
    length = 3;
  }
  try {
    WriteCommon(file, runningStatus, lastTime, timeOffset);
    MidiWriteByte(file, m_byType);
    MidiWriteVarLen(file, static_cast<uint32_t>(length));
    MidiWriteBytes(file, data, static_cast<size_t>(length));
    return 1;
  } catch (const CMidiObject::CmmioError&) {
    return 0;
  }
}

std::string CMidiMetaEvent::GetStatusText() const
{
  switch (m_byType) {
    case 0x00:
      return MidiLoadString(20506);
    case 0x01:
      return MidiLoadString(20507);
    case 0x02:
      return MidiLoadString(20508);
    case 0x03:
      return MidiLoadString(20509);
    case 0x04:
      return MidiLoadString(20510);
    case 0x05:
      return MidiLoadString(20511);
    case 0x06:
      return MidiLoadString(20512);
    case 0x07:
      return MidiLoadString(20513);
    case 0x20:
      return MidiLoadString(20514);
    case 0x2F:
      return MidiLoadString(20515);
    case 0x51:
      return MidiLoadString(20516);
    case 0x54:
      return MidiLoadString(20517);
    case 0x58:
      return MidiLoadString(20518);
    case 0x59:
      return MidiLoadString(20519);
    case 0x7F:
      return MidiLoadString(20520);
    default:
      return MidiLoadString(20521);
  }
}

std::string CMidiMetaEvent::GetP2Text() const
{
  char text[64];
  if (IsTextType())
    return std::string(m_data.View().begin(), m_data.View().end());
  switch (m_byType) {
    case kMetaChannelPrefix:
      std::snprintf(text, sizeof text, "%u", unsigned(Byte(0)));
      return text;
    case kMetaTempo:
      std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(QuarterTempo()));
      return text;
    case kMetaSmpteOffset:
      std::snprintf(text, sizeof text, "%2u %2u %2u %2u %2u", unsigned(Byte(0)), unsigned(Byte(1)),
                    unsigned(Byte(2)), unsigned(Byte(3)), unsigned(Byte(4)));
      return text;
    case kMetaTimeSignature:
      std::snprintf(text, sizeof text, "%u/%u   %u   %u", unsigned(SaneNumerator(Byte(0))),
                    1u << SanePower(Byte(1)), unsigned(Byte(2)), unsigned(Byte(3)));
      return text;
    case kMetaKeySignature: {
      const int key = static_cast<int8_t>(Byte(0));
      // Ids 20523 to 20537 cover -7 to 7, with 20530 for no sharps or flats. A key outside that
      // range leaves the name empty, and only the mode's text follows.
      const std::string name =
          key >= -7 && key <= 7 ? MidiLoadString(static_cast<uint32_t>(20530 + key)) : "";
      return name + "  " + MidiLoadString(20538 + (Byte(1) ? 1 : 0));
    }
    default:
      return {};
  }
}

int CMidiMetaEvent::GetLastColumn() const
{
  if (m_byType == kMetaLyric)
    return 8;
  if (IsTextType() || m_byType == kMetaTempo)
    return 5;
  // Data byte i sits in column i + 5, so the last one is in column length + 4.
  return m_data.Length() + 4;
}

int32_t CMidiMetaEvent::GetColumnValue(int column) const
{
  if (column < 5)
    return CMidiEvent::GetColumnValue(column);
  if ((m_byType == kMetaLyric && column <= 9) || (IsTextType() && column == 5))
    return kMidiTextMark;
  if (column == 5) {
    if (m_data.Length() == 0)
      return kMidiNoValue;
    if (m_byType == kMetaTempo) {
      if (m_data.Length() != 3)
        return kMidiNoValue;
      const int64_t t = QuarterTempo();
      if (t <= 0)
        return kMidiNoValue;  // a tempo of 0 has no beats per minute
      // Adding half the divisor rounds to the nearest: 700000 gives 86, where plain division would
      // give 85.
      return static_cast<int32_t>((t / 2 + 60000000) / t);
    }
    if (m_byType == kMetaKeySignature)
      return static_cast<int8_t>(Byte(0));
    return Byte(0);
  }
  if (column - 5 < m_data.Length() && column <= GetLastColumn())
    return Byte(column - 5);
  return kMidiNoValue;
}

std::string CMidiMetaEvent::GetColumnText(int column) const
{
  if (column < 5)
    return CMidiEvent::GetColumnText(column);
  char text[64];
  if (IsTextType() && m_byType != kMetaLyric && column == 5)
    return std::string(m_data.View().begin(), m_data.View().end());
  if (m_byType == kMetaLyric && column <= 9) {
    int32_t offset = 0;
    int32_t length = 0;
    // Column 5 is verse 1. GetVerse returns another number when the verse is missing, and the cell
    // then stays empty.
    if (GetVerse(column - 4, offset, length) != column - 4)
      return {};
    return std::string(m_data.View().begin() + offset, m_data.View().begin() + offset + length);
  }
  if (m_byType == kMetaKeySignature && column == 5 && m_data.Length() > 0) {
    const int key = static_cast<int8_t>(Byte(0));
    if (key == 0)
      return "C";
    // The sign becomes a letter after the count: -3 shows as "3 b", 2 as "2 #".
    std::snprintf(text, sizeof text, "%lu %s", static_cast<unsigned long>(key < 0 ? -key : key),
                  key < 0 ? "b" : "#");
    return text;
  }
  if (m_byType == kMetaTimeSignature && column == 6 && m_data.Length() > 1) {
    std::snprintf(text, sizeof text, "%u", 1u << SanePower(Byte(1)));
    return text;
  }
  if (m_byType == kMetaKeySignature && column == 6 && m_data.Length() > 1)
    return MidiLoadString(Byte(1) ? 24690 : 24691);
  if (column > GetLastColumn())
    return {};
  const int32_t value = GetColumnValue(column);
  if (value == kMidiNoValue || value == kMidiTextMark)
    return {};
  std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(value)));
  return text;
}

bool CMidiMetaEvent::IsValidColumnValue(int column, int32_t value) const
{
  if (column < 5)
    return CMidiEvent::IsValidColumnValue(column, value);
  // A column that holds text accepts only the text mark itself, so a number cannot replace text.
  if (GetColumnValue(column) == kMidiTextMark)
    return value == kMidiTextMark;
  if (m_byType == kMetaTempo && column == 5)
    return value >= 1 && value <= 600;
  if (m_byType == kMetaKeySignature && column == 5)
    return value >= -7 && value <= 7;
  return value >= 0 && value <= 255;
}

int CMidiMetaEvent::SetColumnText(int column, std::string_view text)
{
  if (IsTextType() && m_byType != kMetaLyric && column == 5) {
    // Unchanged text returns before the undo record, so confirming a cell without editing it adds
    // no undo step.
    if (text.size() == size_t(m_data.Length()) && std::equal(text.begin(), text.end(), m_data.View().begin()))
      return 0;
    UndoRecordModify(nullptr);
    m_data.Assign(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    MarkModified();
    return kHintEventChanged;
  }
  if (m_byType == kMetaLyric && column >= 5 && column <= 9) {
    const int verse = column - 4;
    // The edit is made on a copy, so that it can be compared with the stored bytes and the undo
    // record still sees the old ones.
    std::vector<uint8_t> bytes(m_data.View().begin(), m_data.View().end());
    int32_t offset = 0;
    int32_t length = 0;
    int present = GetVerse(verse, offset, length);
    if (present != verse) {
      // Add separators up to the missing verse.
      for (; present < verse; ++present) bytes.push_back(kLyricVerseSeparator);
      // Setting verse 3 when only "la" exists adds two separators, and the text goes in at offset
      // 4. Verse 2 is then present but empty.
      offset = static_cast<int32_t>(bytes.size());
      length = 0;
    }
    bytes.erase(bytes.begin() + offset, bytes.begin() + offset + length);
    bytes.insert(bytes.begin() + offset, text.begin(), text.end());
    if (std::ranges::equal(bytes, m_data.View()))
      return 0;
    UndoRecordModify(nullptr);
    m_data.Assign(bytes.data(), bytes.size());
    MarkModified();
    return kHintEventChanged;
  }
  return CMidiEvent::SetColumnText(column, text);
}

// Must run while m_data still holds the old bytes, since the undo record is taken here. The record
// lies between the two group marks, end mark first. The begin mark carries 1 for the types whose
// change also makes EndDataChange rebuild the bar map.
void CMidiMetaEvent::BeginDataChange()
{
  const bool signature =
      m_byType == kMetaTimeSignature || m_byType == kMetaKeySignature || m_byType == kMetaTempo;
  MidiUndoAddGroupEnd(nullptr, 0);
  UndoRecordModify(nullptr);
  MidiUndoAddGroupBegin(nullptr, signature ? 1 : 0);
}

int CMidiMetaEvent::EndDataChange()
{
  MidiDocContext& doc = MidiCurrentDoc();
  MarkModified();
  if (m_byType == kMetaTimeSignature || m_byType == kMetaKeySignature || m_byType == kMetaTempo) {
    // The bar map is rebuilt before the views are told, so they redraw from the new bars. The
    // song's end does not move, hence the equal old and new ends in the record.
    doc.RebuildBarMap();
    MidiHintRecord record;
    record.hint = kHintSongEnd;
    record.oldEnd = record.newEnd = doc.m_nSongEnd;
    doc.NotifyViews(record);
    if (!doc.m_bViewsSuspended)
      doc.UpdateConsoles(17);
  }
  return kHintEventChanged;
}

int CMidiMetaEvent::SetColumnValue(int column, int32_t value)
{
  if (column < 5)
    return CMidiEvent::SetColumnValue(column, value);
  if (!IsValidColumnValue(column, value) || (IsTextType() && column == 5))
    return 0;
  if (m_byType == kMetaTempo && column == 5) {
    // IsValidColumnValue has already refused values below 1, so the division is defined. 120 beats
    // per minute gives 500000.
    const int32_t tempo = (value / 2 + 60000000) / value;
    if (m_data.Length() == 3 && (tempo & 0xFFFFFF) == (QuarterTempo() & 0xFFFFFF))
      return 0;
    BeginDataChange();
    const uint8_t bytes[3] = {static_cast<uint8_t>(tempo >> 16), static_cast<uint8_t>(tempo >> 8),
                              static_cast<uint8_t>(tempo)};
    m_data.Assign(bytes, 3);
    return EndDataChange();
  }
  const int index = column - 5;
  // Only bytes that exist can be set; the data never grows here. The cast makes a key of -3
  // compare as the stored 0xFD.
  if (index >= m_data.Length() || Byte(index) == static_cast<uint8_t>(value))
    return 0;
  BeginDataChange();
  m_data.Data()[index] = static_cast<uint8_t>(value);
  return EndDataChange();
}
