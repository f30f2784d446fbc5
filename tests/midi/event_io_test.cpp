/*
 * Feeds hand-written Standard MIDI File bytes through the event classes and compares what they
 * write with what was read. ReadOne and WriteOne handle a single event with no stream history,
 * while ReadTrackData and WriteTrackData run a whole track, where running status carries over and
 * note-offs are paired with note-ons. Bad input is refused in one of two ways, by a null or zero
 * result or by a CmmioError, and events read before it are kept. The later tests take events
 * apart: where their data is stored, how a track's channel key changes their port and channel,
 * which type bit they answer to and how their columns are shown and edited.
 */
#include <gtest/gtest.h>

#include "midi/event_factory.h"
#include "midi/meta_events.h"
#include "midi/note_events.h"
#include "midi_test_doc.h"

namespace {

using Bytes = std::vector<uint8_t>;
using miditest::ReadTrackData;
using miditest::TestDoc;
using miditest::WriteTrackData;

// Reads one event (delta, status, data) from bytes.
std::unique_ptr<CMidiEvent> ReadOne(const Bytes& bytes, MidiInStream& in)
{
  // The delta and status are taken from the stream here, in file order, so Read gets them as
  // arguments and goes on with the bytes after them.
  const int32_t delta = static_cast<int32_t>(MidiReadVarLen(in));
  const uint8_t status = MidiReadStatus(in);
  std::unique_ptr<CMidiEvent> event = MidiCreateEventForStatus(status);
  // The null test must come first: a status without a class yields no event to call Read on.
  if (!event || !event->Read(in, status, delta))
    return nullptr;
  (void)bytes;
  return event;
}

// Running status and last time start at zero, so the status byte is written out and the delta
// equals the event's own time. Write must return 1 even for events that produce no bytes; a
// failure is recorded, but the bytes are still returned.
Bytes WriteOne(const CMidiEvent& event)
{
  MidiOutStream out;
  uint8_t running = 0;
  int32_t last = 0;
  EXPECT_EQ(event.Write(out, running, last, 0, 1), 1);
  return out.Bytes();
}

TEST(EventIo, EveryClassRoundTripsAlone)
{
  TestDoc doc;
  // The two-byte delta 0x83 0x60 is 3 × 128 + 96 = 480 ticks. A note-on with velocity 0 has to
  // come back as 0x90 and not as a 0x80 note-off, since the comparison is byte for byte.
  const Bytes cases[] = {
      {0x00, 0x93, 0x3C, 0x40},                                // note on
      {0x83, 0x60, 0x85, 0x3C, 0x22},                          // note off, two-byte delta
      {0x00, 0x90, 0x3C, 0x00},                                // note on with velocity 0
      {0x00, 0xA3, 0x3C, 0x20},                                // poly pressure
      {0x00, 0xB5, 0x07, 0x64},                                // controller
      {0x00, 0xC2, 0x05},                                      // program
      {0x00, 0xD1, 0x40},                                      // channel pressure
      {0x00, 0xE0, 0x00, 0x40},                                // pitch wheel
      {0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7},                    // system exclusive, inline
      {0x00, 0xF0, 0x06, 0x41, 0x10, 0x42, 0x12, 0x00, 0xF7},  // on the heap
      {0x00, 0xF7, 0x02, 0xF3, 0x01},                          // escape packet
      {0x00, 0xFF, 0x03, 0x03, 'a', 'b', 'c'},                 // track name
      {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},              // tempo
      {0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x24, 0x08},        // time signature
      {0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01},                    // key signature
      {0x00, 0xFF, 0x54, 0x05, 0x60, 0x00, 0x03, 0x00, 0x00},  // SMPTE offset
      {0x00, 0xFF, 0x7F, 0x00},                                // empty sequencer data
  };
  for (const Bytes& bytes : cases) {
    MidiInStream in(bytes);
    std::unique_ptr<CMidiEvent> event = ReadOne(bytes, in);
    ASSERT_TRUE(event) << int(bytes[1]);
    // An event that took too few bytes would leave some here and shift everything after it in a
    // real track.
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(WriteOne(*event), bytes) << int(bytes[1]);
    // A clone writes the same bytes.
    EXPECT_EQ(WriteOne(*event->CloneEvent()), bytes);
  }
}

TEST(EventIo, TrackStreamRoundTripsWithRunningStatus)
{
  TestDoc doc;
  const Bytes bytes = {
      0x00, 0xC0, 0x05,                          // program
      0x00, 0x90, 0x3C, 0x40,                    // note on 60
      0x00, 0x40, 0x40,                          // note on 64, running status
      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo
      0x00, 0xB0, 0x07, 0x64,                    // volume
      0x00, 0x0A, 0x40,                          // pan, running status
      0x81, 0x00, 0x90, 0x3C, 0x00,              // note 60 off by velocity 0
      0x00, 0x40, 0x00,                          // note 64 off, running status
      0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7,        // system exclusive
      0x00, 0xE0, 0x00, 0x40,                    // pitch wheel
      0x10, 0x80, 0x3C, 0x10,                    // lone note-off: dropped
  };
  CMidiTrack& track = doc.AddTrack(0);
  // Eleven events are in the data, but the last note-off has no open note to end, so it is not
  // counted.
  EXPECT_EQ(ReadTrackData(bytes, track), 10);
  EXPECT_EQ(track.GetEventCount(), 10);
  // The four bytes cut off are the dropped note-off: its delta, status, key and velocity.
  const Bytes expected(bytes.begin(), bytes.end() - 4);
  EXPECT_EQ(WriteTrackData(track), expected);
  // Channel entry 0's users: two notes (by their note-ons) and four other
  // channel events.
  EXPECT_EQ(track.GetEntryUsers(0), 6);
  // With false the notes are left out, leaving program, volume, pan and pitch wheel.
  EXPECT_EQ(track.CountEntryUsers(0, false), 4);
}

TEST(EventIo, RunningStatusSurvivesMetaAndSystemExclusive)
{
  TestDoc doc;
  // The last three bytes are a delta of 16 and two data bytes without a status. They must still be
  // read under 0x91, although a text event and a system exclusive event stand between.
  const Bytes bytes = {0x00, 0x91, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x01,
                       'A',  0x00, 0xF0, 0x01, 0xF7, 0x10, 0x3C, 0x00};
  CMidiTrack& track = doc.AddTrack(0);
  EXPECT_EQ(ReadTrackData(bytes, track), 4);
  const auto events = miditest::EventsOf(track);
  ASSERT_EQ(events.size(), 4u);
  auto* off = AsNoteEvent(events[3]);
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off->GetKey(), 0x3C);
  EXPECT_EQ(off->GetChannel(), 1);
  EXPECT_EQ(off->EventTime(), 16);
  // Velocity 0 makes the second 0x91 event a note-off, and it is linked to the note-on of the same
  // key and channel.
  EXPECT_EQ(off->GetPartner(), events[0]);
}

TEST(EventIo, SystemCommonAndRealTimeStatusesAreCorrupt)
{
  for (int status = 0xF1; status <= 0xFE; ++status) {
    // 0xF7 is left out because a file uses it for escape packets.
    if (status == 0xF7)
      continue;
    EXPECT_EQ(MidiCreateEventForStatus(static_cast<uint8_t>(status)), nullptr) << status;
    TestDoc doc;
    const Bytes bytes = {0x00, 0x90, 0x3C, 0x40, 0x00, static_cast<uint8_t>(status), 0x01, 0x02};
    // Reading stops at the bad status and keeps the one note before it.
    EXPECT_EQ(ReadTrackData(bytes, doc.AddTrack(0)), 1) << status;
  }
  EXPECT_EQ(MidiCreateEventForStatus(0x40), nullptr);
  // The classes refuse reading and write nothing.
  const Bytes data = {0x01, 0x02};
  std::vector<std::unique_ptr<CMidiEvent>> events;
  events.push_back(std::make_unique<CMidiQuarterFrameEvent>());
  events.push_back(std::make_unique<CMidiSongPositionEvent>());
  events.push_back(std::make_unique<CMidiSongSelectEvent>());
  events.push_back(std::make_unique<CMidiSystemEvent>());
  for (const auto& event : events) {
    MidiInStream in(data);
    // An event whose own status is zero is read with 0xFE in its place, so each class gets a
    // system status.
    EXPECT_EQ(event->Read(in, event->m_byStatus ? event->m_byStatus : 0xFE, 0), 0);
    // WriteOne also expects Write to return 1: writing nothing counts as success here, not as an
    // error.
    EXPECT_TRUE(WriteOne(*event).empty());
    EXPECT_EQ(event->GetPlayMessage(0), 0u);
  }
  CMidiSystemEvent system;
  EXPECT_EQ(system.GetChannel(), 0);
}

TEST(EventIo, CorruptDataEndsTheEvent)
{
  TestDoc doc;
  // In the first case 0x85 0x00 announces 5 × 128 = 640 bytes where one is left. The five-byte
  // length is refused for its form, as a variable-length number in a MIDI file has at most four
  // bytes.
  const Bytes cases[] = {
      {0x00, 0xF0, 0x85, 0x00, 0x01},                    // length beyond the data
      {0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 'a'},   // huge meta length
      {0x00, 0xFF, 0x01, 0x81, 0x80, 0x80, 0x80, 0x00},  // five-byte length
      {0x00, 0xFF, 0x81, 0x00},                          // meta type with bit 7
      {0x00, 0x90, 0x3C},                                // truncated note
      {0x00, 0x90, 0x3C, 0x90},                          // status in place of data
  };
  // A failure may show as a null event or as an exception from the stream, and either one passes.
  for (const Bytes& bytes : cases) {
    MidiInStream in(bytes);
    bool failed = false;
    try {
      failed = ReadOne(bytes, in) == nullptr;
    } catch (const CMidiObject::CmmioError&) {
      failed = true;
    }
    EXPECT_TRUE(failed) << bytes.size();
  }
  // Running time that would pass the largest tick is corrupt, not overflow.
  const Bytes far = {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0x3C, 0x40, 0xFF,
                     0xFF, 0xFF, 0x7F, 0x3C, 0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0x3C, 0x40, 0xFF, 0xFF, 0xFF,
                     0x7F, 0x3C, 0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0x3C, 0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0x3C,
                     0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0x3C, 0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0x3C, 0x40};
  doc.m_nMirrorOptions = 1;
  // Each delta is 0x0FFFFFFF = 268,435,455 ticks. Eight of them add up to 2,147,483,640, just
  // under the 32-bit limit of 2,147,483,647, so the ninth note is the one refused.
  EXPECT_EQ(ReadTrackData(far, doc.AddTrack(1)), 8);
}

TEST(EventIo, WriteErrorsGiveZero)
{
  CMidiControllerEvent event = CMidiControllerEvent::Init(0, 7, 100);
  MidiOutStream out;
  // The event needs four bytes, so the limit is reached partway through it.
  out.SetLimit(2);
  uint8_t running = 0;
  int32_t last = 0;
  EXPECT_EQ(event.Write(out, running, last, 0, 1), 0);
  CMidiMetaEvent meta(kMetaText, reinterpret_cast<const uint8_t*>("hello"), 5);
  MidiOutStream metaOut;
  // The text event needs nine bytes, four before the text and five of text, so this limit falls
  // inside the text.
  metaOut.SetLimit(6);
  running = 0;
  EXPECT_EQ(meta.Write(metaOut, running, last, 0, 1), 0);
}

TEST(EventIo, SystemExclusiveDataInlineOrOnTheHeap)
{
  // Four bytes still fit inside the event and five do not, so the two lengths test both sides of
  // the boundary.
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  CMidiSysExEvent four;
  four.SetData(data, 4);
  EXPECT_EQ(four.GetHeapDataLength(), 0);
  EXPECT_EQ(WriteOne(four), (Bytes{0x00, 0xF0, 0x04, 1, 2, 3, 4}));
  CMidiSysExEvent five;
  five.SetData(data, 5);
  EXPECT_EQ(five.GetHeapDataLength(), 5);
  // Clones own their data.
  std::unique_ptr<CMidiEvent> copy = five.CloneEvent();
  five.FreeData();
  EXPECT_EQ(five.GetData(), nullptr);
  ASSERT_EQ(copy->GetDataLength(), 5);
  EXPECT_EQ(copy->GetData()[4], 5);
  // The inline event takes over five bytes and has to switch to heap storage.
  four.CopyFrom(*copy);
  EXPECT_EQ(four.GetHeapDataLength(), 5);
  // An explicit allocation goes to the heap even for two bytes that would fit inline.
  EXPECT_TRUE(four.AllocData(2));
  EXPECT_EQ(four.GetHeapDataLength(), 2);
}

TEST(EventIo, ControllerChannelKeyDecidesPortAndChannel)
{
  TestDoc doc;
  CMidiTrack& track = doc.AddTrack(0);
  // Entry 3 of the track now stands for key 0x025, which is port 2, channel 5.
  track.SetChannelKey(3, 0x025);
  const Bytes bytes = {0x00, 0xB3, 0x07, 0x64};
  MidiInStream in(bytes);
  std::unique_ptr<CMidiEvent> event = ReadOne(bytes, in);
  ASSERT_TRUE(event);
  // Until it is linked, the event knows the channel from the file, and its status is kept without
  // the channel bits.
  EXPECT_EQ(event->GetChannel(), 3);
  EXPECT_EQ(event->m_byStatus, 0xB0);
  const uint16_t index = event->LinkToTrack(track, false, 0);
  CMidiEvent* linked = track.GetEvent(index);
  EXPECT_EQ(linked->GetChannelKey(), 0x025);
  // The port goes into the top byte, then value, controller and status; 0xB5 takes its channel
  // from the key 0x025, not from the 3 that was read.
  EXPECT_EQ(linked->GetPlayMessage(0), 0x02000000u | 0x64u << 16 | 0x07u << 8 | 0xB5u);
  // A file has no place for the port, so only the channel half of the key shows in the bytes.
  EXPECT_EQ(WriteOne(*linked), (Bytes{0x00, 0xB5, 0x07, 0x64}));
  EXPECT_EQ(AsControllerEvent(linked), linked);
  CMidiNoteEvent note;
  EXPECT_EQ(AsControllerEvent(&note), nullptr);
  EXPECT_EQ(AsProgramEvent(nullptr), nullptr);
}

TEST(EventIo, TypeMaskBits)
{
  CMidiNoteEvent on = CMidiNoteEvent::Init(true);
  CMidiNoteEvent off = CMidiNoteEvent::Init(false);
  CMidiControllerEvent controller;
  CMidiMetaEvent meta;
  CMidiSysExEvent sysex;
  CMidiProgramEvent program;
  CMidiPolyPressureEvent poly;
  CMidiChannelPressureEvent pressure;
  CMidiPitchWheelEvent wheel;
  CMidiSongSelectEvent other;
  // The order matters: the event at index i must answer to bit i and to none of the other nine.
  const CMidiEvent* events[] = {&on,      &off,  &controller, &meta,  &sysex,
                                &program, &poly, &pressure,   &wheel, &other};
  for (int bit = 0; bit < 10; ++bit)
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(events[i]->IsInTypeMask(1u << bit) != 0, i == bit) << bit << " " << i;
}

TEST(EventIo, ChannelColumnsAndTexts)
{
  TestDoc doc;
  CMidiPitchWheelEvent wheel;
  wheel.m_byData2 = 0x40;
  // The value is data 2 × 128 + data 1, so 0x40 and 0 give 64 × 128 = 8192, the middle of the
  // wheel.
  EXPECT_EQ(wheel.GetColumnValue(5), 8192);
  EXPECT_EQ(wheel.GetP2Text(), "8192");
  EXPECT_EQ(wheel.SetColumnValue(5, 16383), kHintEventChanged);
  EXPECT_EQ(wheel.m_byData1, 0x7F);
  EXPECT_EQ(wheel.m_byData2, 0x7F);
  // 16383 is the largest 14-bit value. One more is refused with 0, meaning nothing changed.
  EXPECT_EQ(wheel.SetColumnValue(5, 16384), 0);

  CMidiControllerEvent volume = CMidiControllerEvent::Init(2, 7, 90);
  EXPECT_EQ(volume.GetStatusText(), "@ Volume");
  // Channels are stored from 0 and shown from 1, so 2 reads as 3 and typing 16 stores 15.
  EXPECT_EQ(volume.GetChannelText(), " 3");
  EXPECT_EQ(volume.GetColumnText(5), "  90");
  EXPECT_EQ(volume.SetColumnText(1, "16"), kHintEventChanged);
  EXPECT_EQ(volume.GetChannel(), 15);
  EXPECT_EQ(volume.SetColumnText(1, "17"), 0);
  EXPECT_EQ(volume.SetColumnText(1, "x1"), 0);
  EXPECT_EQ(CMidiControllerEvent::Init(0, 3, 0).GetStatusText(), "@ Undefined");

  CMidiPolyPressureEvent poly;
  poly.m_byData1 = 61;
  // 61 = 5 × 12 + 1, so the octave is 5 and the note is C#; the hyphen is a separator, not a minus
  // sign.
  EXPECT_EQ(poly.GetP1Text(), "C#-5");
  EXPECT_EQ(poly.GetColumnTitle(5), "Pressure");
  EXPECT_EQ(poly.GetColumnTitle(2), "Time");
  EXPECT_EQ(poly.GetColumnText(0), "Poly. key press.");

  CMidiProgramEvent program;
  program.m_byData1 = 4;
  EXPECT_EQ(program.GetP2Text(), "Rhodes E. Piano");  // the General MIDI name of program 4
  EXPECT_EQ(program.GetStatusText(), "Program Change");
}

}  // namespace
