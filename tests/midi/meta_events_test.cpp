/*
 * Checks how meta events are read, written, shown in list columns, edited and matched. Most tests
 * build an event straight from its data bytes with Meta and look at its texts, values or the bytes
 * that Written collects; the others run bytes through a stream or a track. Tests that depend on
 * document settings hold a TestDoc, whose flags, undo records and hints they set or inspect. The
 * column numbers used here start the event's own values at 5.
 */
#include "midi/meta_events.h"

#include <gtest/gtest.h>

#include "midi_test_doc.h"

namespace {

using Bytes = std::vector<uint8_t>;
using miditest::TestDoc;

CMidiMetaEvent Meta(uint8_t type, const Bytes& data)
{
  return CMidiMetaEvent(type, data.data(), data.size());
}

// Writes the event as if it were the first of a track: no running status and a last time of 0, so
// the delta byte is 0. The part picks the verse of a lyric. Write returns 1 even when it adds no
// bytes, so an empty result is a valid outcome and not a failure.
Bytes Written(const CMidiMetaEvent& meta, int part)
{
  MidiOutStream out;
  uint8_t running = 0;
  int32_t last = 0;
  EXPECT_EQ(meta.Write(out, running, last, 0, part), 1);
  return out.Bytes();
}

TEST(MetaEvents, EndOfTrackLiesAtThePreviousEventAndIsNotWritten)
{
  TestDoc doc;
  // 0x83 0x60 is a delta of 3 * 128 + 96 = 480 for the text. The end of track comes 96 ticks
  // later, at 576 in the file, yet it is held at 480, and the written data stops after the text's
  // six bytes.
  const Bytes bytes = {0x83, 0x60, 0xFF, 0x01, 0x01, 'a', 0x60, 0xFF, 0x2F, 0x00};
  CMidiTrack& track = doc.AddTrack(0);
  EXPECT_EQ(miditest::ReadTrackData(bytes, track), 2);
  CMidiEvent* end = track.GetLatest();
  ASSERT_TRUE(end->IsEndOfTrack());
  EXPECT_EQ(end->EventTime(), 480);
  EXPECT_EQ(miditest::WriteTrackData(track), Bytes(bytes.begin(), bytes.begin() + 6));
}

TEST(MetaEvents, LyricsLoseTrailingZerosAndAnEmptyOneIsHeldAsAnEmptySyllable)
{
  // The trimmed length decides where the data lives, not the length in the file: eight raw bytes
  // that trim to six go on the heap, while eight that trim to three do not.
  const struct {
    Bytes data;
    int length;
    bool heap;
  } cases[] = {
      {{'l', 'a', 0, 0}, 2, false},
      {{'a', 'b', 'c', 'd', 'e', 'f', 0, 0}, 6, true},
      {{'a', 'b', 'c', 0, 0, 0, 0, 0}, 3, false},
      {{0, 0}, 1, false},  // empty: held as "_"
  };
  for (const auto& c : cases) {
    Bytes bytes = {0x00, 0xFF, 0x05, static_cast<uint8_t>(c.data.size())};
    bytes.insert(bytes.end(), c.data.begin(), c.data.end());
    MidiInStream in(bytes);
    // Read expects the stream just past the status byte, so the delta and then the status are
    // taken off first.
    MidiReadVarLen(in);
    CMidiMetaEvent meta;
    ASSERT_EQ(meta.Read(in, MidiReadStatus(in), 0), 1);
    EXPECT_EQ(meta.GetDataLength(), c.length);
    EXPECT_EQ(meta.GetHeapDataLength() != 0, c.heap);
  }
}

TEST(MetaEvents, LyricVerses)
{
  TestDoc doc;
  // Byte 0x19 separates the verses. Part 1 is the text before it and part 2 the text after it;
  // part 0 and a part beyond the last verse write nothing.
  const CMidiMetaEvent lyric = Meta(kMetaLyric, {'o', 'n', 'e', 0x19, 't', 'w', 'o'});
  EXPECT_EQ(Written(lyric, 1), (Bytes{0x00, 0xFF, 0x05, 0x03, 'o', 'n', 'e'}));
  EXPECT_EQ(Written(lyric, 2), (Bytes{0x00, 0xFF, 0x05, 0x03, 't', 'w', 'o'}));
  EXPECT_TRUE(Written(lyric, 3).empty());
  EXPECT_TRUE(Written(lyric, 0).empty());
  // A lone "_" is the held form of an empty syllable and goes out as a lyric of length 0. An empty
  // verse before a separator writes no event instead.
  EXPECT_EQ(Written(Meta(kMetaLyric, {'_'}), 1), (Bytes{0x00, 0xFF, 0x05, 0x00}));
  EXPECT_TRUE(Written(Meta(kMetaLyric, {0x19, 'x'}), 1).empty());
  EXPECT_EQ(lyric.GetColumnText(6), "two");
  EXPECT_EQ(lyric.GetColumnText(7), "");

  CMidiMetaEvent edited = lyric;
  // Column 5 is the first verse, so column 8 is the fourth. Setting it on a two-verse lyric leaves
  // the third verse empty, and replacing one verse with a text of another length must not disturb
  // its neighbours.
  EXPECT_EQ(edited.SetColumnText(8, "four"), kHintEventChanged);
  EXPECT_EQ(edited.GetColumnText(8), "four");
  EXPECT_EQ(edited.GetColumnText(7), "");
  EXPECT_EQ(edited.SetColumnText(5, "uno"), kHintEventChanged);
  EXPECT_EQ(edited.GetColumnText(5), "uno");
  EXPECT_EQ(edited.GetColumnText(6), "two");
}

TEST(MetaEvents, TempoTimeAndKeyValues)
{
  TestDoc doc;
  // 0x07A120 is 500000 microseconds a quarter, which is 60000000 / 500000 = 120 beats a minute.
  // The play message carries the same three bytes under the code 0x89.
  const CMidiMetaEvent tempo = Meta(kMetaTempo, {0x07, 0xA1, 0x20});
  EXPECT_EQ(tempo.GetPlayMessage(0), 0x8907A120u);
  EXPECT_EQ(tempo.GetColumnValue(5), 120);
  EXPECT_EQ(tempo.GetP2Text(), "500000");
  int32_t value = 0;
  tempo.GetMetaValues(nullptr, &value, nullptr, nullptr, nullptr, nullptr);
  // The value handed out is four times the stored 500000.
  EXPECT_EQ(value, 2000000);

  // The denominator is stored as a power of two: 3 means 8. The play message carries the
  // numerator, the power and the fourth data byte, and leaves out the third, 0x24.
  const CMidiMetaEvent time = Meta(kMetaTimeSignature, {0x06, 0x03, 0x24, 0x08});
  EXPECT_EQ(time.GetPlayMessage(0), 0x93060308u);
  EXPECT_EQ(time.GetP2Text(), "6/8   36   8");
  EXPECT_EQ(time.GetColumnText(6), "8");

  // The first byte is signed: 0xFD is -3, three flats. The second is 1 for minor.
  const CMidiMetaEvent key = Meta(kMetaKeySignature, {0xFD, 0x01});
  EXPECT_EQ(key.GetColumnText(5), "3 b");
  EXPECT_EQ(key.GetColumnText(6), "minor");
  EXPECT_EQ(key.GetP2Text(), "3 b  Minor");
  EXPECT_EQ(Meta(kMetaKeySignature, {0x00, 0x00}).GetColumnText(5), "C");
  EXPECT_EQ(Meta(kMetaKeySignature, {0x02, 0x00}).GetP2Text(), "2 #  Major");
  int k = 0;
  int minor = 0;
  key.GetMetaValues(nullptr, nullptr, nullptr, nullptr, &k, &minor);
  EXPECT_EQ(k, -3);
  EXPECT_EQ(minor, 1);
  EXPECT_EQ(Meta(kMetaText, {}).GetMetaValues(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(MetaEvents, CorruptValuesStaySane)
{
  TestDoc doc;
  // A tempo of zero would mean dividing by zero, so it reads as 500000, or 120 beats a minute, as
  // does a tempo without data.
  const CMidiMetaEvent zeroTempo = Meta(kMetaTempo, {0, 0, 0});
  EXPECT_EQ(zeroTempo.GetColumnValue(5), 120);
  EXPECT_EQ(zeroTempo.GetPlayMessage(0), 0x8907A120u);
  EXPECT_EQ(Meta(kMetaTempo, {}).GetP2Text(), "500000");
  // The bytes are kept as read.
  EXPECT_EQ(Written(zeroTempo, 1), (Bytes{0x00, 0xFF, 0x51, 0x03, 0, 0, 0}));

  // Each field is replaced on its own: a numerator of 0 reads as 4 and a power of 9 as 2, while 24
  // and 8 pass through.
  const CMidiMetaEvent badTime = Meta(kMetaTimeSignature, {0x00, 0x09, 0x18, 0x08});
  int numerator = 0;
  int power = 0;
  badTime.GetMetaValues(nullptr, nullptr, &numerator, &power, nullptr, nullptr);
  EXPECT_EQ(numerator, 4);
  EXPECT_EQ(power, 2);
  EXPECT_EQ(badTime.GetP2Text(), "4/4   24   8");
  EXPECT_EQ(badTime.GetPlayMessage(0), 0x93040208u);
  EXPECT_EQ(Meta(kMetaTimeSignature, {0x03, 0xFF}).GetColumnText(6), "4");
  // Short data reads as zeros, never past the data.
  EXPECT_EQ(Meta(kMetaTimeSignature, {}).GetP2Text(), "4/1   0   0");
  // 0x40 names no key, so its text is blank; the absent second byte reads as 0, which is major.
  EXPECT_EQ(Meta(kMetaKeySignature, {0x40}).GetP2Text(), "  Major");
}

TEST(MetaEvents, ScoreMirrorTemposAndDoubledTimeSignatures)
{
  TestDoc doc;
  doc.m_bScoreMirror = true;
  // A stored value below 4 is a multiplier of the song's tempo.
  CMidiMetaEvent tempo = Meta(kMetaTempo, {0, 0, 2});
  // The link id of -1 marks the tempo as one whose small value is a multiplier. With the song at
  // 500000, a stored 2 gives 1000000, written as 0x0F4240 and shown as 60.
  tempo.m_nLinkId = -1;
  EXPECT_EQ(Written(tempo, 1), (Bytes{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}));
  EXPECT_EQ(tempo.GetColumnValue(5), 60);

  CMidiTrack& track = doc.AddTrack(0);
  CMidiMetaEvent first = Meta(kMetaTimeSignature, {3, 2, 24, 8});
  CMidiMetaEvent second = Meta(kMetaTimeSignature, {4, 2, 24, 8});
  // Two time signatures on one tick: the one linked later wins, and the earlier stays in the track
  // but is neither played nor written.
  first.m_nTime = second.m_nTime = 96;
  CMidiEvent* a = track.GetEvent(first.LinkToTrack(track, false, 0));
  CMidiEvent* b = track.GetEvent(second.LinkToTrack(track, false, 0));
  EXPECT_FALSE(a->IsPlayable());
  EXPECT_TRUE(b->IsPlayable());
  EXPECT_EQ(miditest::WriteTrackData(track), (Bytes{0x60, 0xFF, 0x58, 0x04, 4, 2, 24, 8}));
}

TEST(MetaEvents, TempoMatching)
{
  CMidiMetaEvent plain = Meta(kMetaTempo, {0x07, 0xA1, 0x20});
  CMidiMetaEvent scoreA = Meta(kMetaTempo, {0, 0, 0x01});
  CMidiMetaEvent scoreB = Meta(kMetaTempo, {0, 0, 0x03});
  CMidiMetaEvent scoreC = Meta(kMetaTempo, {0, 0, 0x02});
  CMidiMetaEvent user = plain;
  // A link id of -1 makes a score tempo and 5 a linked one. A plain tempo matches a score tempo
  // both ways round, and a linked one refuses it both ways round. Between score tempos the stored
  // value counts, though not by equality: 1 matches 3 but not 2.
  scoreA.m_nLinkId = scoreB.m_nLinkId = scoreC.m_nLinkId = -1;
  user.m_nLinkId = 5;
  EXPECT_TRUE(plain.Matches(scoreA));
  EXPECT_TRUE(scoreA.Matches(plain));
  EXPECT_TRUE(user.Matches(user));
  EXPECT_FALSE(user.Matches(scoreA));
  EXPECT_FALSE(scoreA.Matches(user));
  EXPECT_TRUE(scoreA.Matches(scoreB));
  EXPECT_FALSE(scoreA.Matches(scoreC));
  EXPECT_FALSE(plain.Matches(Meta(kMetaText, {})));
  // Text events match by type alone; their contents may differ.
  EXPECT_TRUE(Meta(kMetaText, {'a'}).Matches(Meta(kMetaText, {'b'})));
}

TEST(MetaEvents, ColumnEditsRecordOneUndoGroup)
{
  TestDoc doc;
  doc.m_bUndoEnabled = 1;
  CMidiMetaEvent tempo = Meta(kMetaTempo, {0x07, 0xA1, 0x20});
  // Setting the present value again, or one out of range such as 601, returns 0 and leaves no undo
  // record or hint; the counts below cover the one accepted edit.
  EXPECT_EQ(tempo.SetColumnValue(5, 120), 0);
  EXPECT_EQ(tempo.SetColumnValue(5, 601), 0);
  EXPECT_EQ(tempo.SetColumnValue(5, 60), kHintEventChanged);
  EXPECT_EQ(tempo.GetColumnValue(5), 60);
  EXPECT_EQ(tempo.GetP2Text(), "1000000");
  // The end marker lies first and the begin marker last, so walking back from the newest record
  // meets begin, change, end.
  ASSERT_EQ(doc.undo.records.size(), 3u);
  EXPECT_EQ(doc.undo.records[0].type, kUndoGroupEnd);
  EXPECT_EQ(doc.undo.records[1].type, kUndoModify);
  EXPECT_EQ(doc.undo.records[2].type, kUndoGroupBegin);
  EXPECT_EQ(doc.undo.records[2].value, 1u);
  EXPECT_EQ(doc.hints, std::vector<int>{kHintSongEnd});

  CMidiMetaEvent text = Meta(kMetaText, {'a'});
  // A text column answers a request for a number with this mark, and refuses to be set from a
  // number.
  EXPECT_EQ(text.GetColumnValue(5), kMidiTextMark);
  EXPECT_EQ(text.SetColumnText(5, "abcdef"), kHintEventChanged);
  EXPECT_EQ(text.GetP2Text(), "abcdef");
  EXPECT_EQ(text.GetHeapDataLength(), 6);
  EXPECT_EQ(text.SetColumnValue(5, 3), 0);

  CMidiMetaEvent smpte = Meta(kMetaSmpteOffset, {1, 2, 3, 4, 5});
  // Five data bytes take columns 5 to 9, one each. A byte is stored without a limit on its
  // meaning: 200 is taken in column 7.
  EXPECT_EQ(smpte.GetLastColumn(), 9);
  EXPECT_EQ(smpte.GetColumnValue(9), 5);
  EXPECT_EQ(smpte.GetColumnValue(10), kMidiNoValue);
  EXPECT_EQ(smpte.SetColumnValue(7, 200), kHintEventChanged);
  EXPECT_EQ(smpte.GetP2Text(), " 1  2 200  4  5");
}

}  // namespace
