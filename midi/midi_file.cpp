// Standard MIDI File reading and writing of CMidiSong.
//
// Reading: the whole file is read into memory, the chunk layer finds the
// header (plain or inside an RMID form) and every "MTrk" chunk; each track
// reads only its own chunk's bytes, so a track without end-of-track never
// runs into the next chunk. Unknown chunks are skipped. Damaged track data
// keeps the events read before the damage.
//
// Writing: each track chunk is produced through a merge cursor that follows
// the bar map's repeats, so repeats and jumps come out written in full.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "midi/bar_map.h"
#include "midi/compact_event.h"
#include "midi/event_factory.h"
#include "midi/meta_events.h"
#include "midi/midi_doc_context.h"
#include "midi/midi_item.h"
#include "midi/midi_song.h"
#include "midi/midi_stream.h"
#include "midi/midi_texts.h"
#include "midi/note_events.h"
#include "midi/note_pairing.h"
#include "midi/play_cursor.h"
#include "midi/sysex_events.h"

namespace {

constexpr uint32_t kStringNotMidi = 24674;
constexpr uint32_t kStringCannotOpen = 24675;
constexpr uint32_t kStringDivisionTooFine = 24850;
constexpr uint32_t kStringTooManyTracks = 24851;
constexpr uint32_t kStringTrackFull = 24852;

// The largest division whose time base (4 x division) fits the document's
// 16-bit time base.
constexpr uint16_t kMaxMetricalDivision = 16383;

// Shows a string-table message whose one "%s" or "%u" takes the argument.
void ShowFileMessage(uint32_t id, const std::string& argument)
{
  std::string text = MidiLoadString(id);
  for (const char* marker : {"%s", "%u"}) {
    size_t at = text.find(marker);
    if (at != std::string::npos) {
      text.replace(at, 2, argument);
      break;
    }
  }
  MidiErrorBox("%s", text.c_str());
}

// The filler of a gap longer than a delta holds (MidiWriteDelta).
bool IsDeltaFiller(const CMidiEvent& event, int32_t delta)
{
  return uint32_t(delta) == kMidiMaxVarLen && event.m_byStatus == kMidiDeltaFiller[0] &&
         event.IsMetaType(kMidiDeltaFiller[1]) && event.GetDataLength() == 0;
}

// Skips up to count data bytes (bytes below 0x80) that follow.
void SkipDataBytes(MidiInStream& in, int count)
{
  kv::ByteReader& reader = in.Reader();
  while (count-- > 0 && !reader.AtEnd()) {
    size_t at = reader.Position();
    if (reader.U8() & 0x80) {
      reader.Seek(at);
      break;
    }
  }
}

// A variable-length number of at most four bytes at p, which moves past the
// bytes taken; false when it does not end before `end` or in four bytes.
inline bool TakeVarLen(const uint8_t*& p, const uint8_t* end, uint32_t& value)
{
  for (int n = 0; n < 4 && p != end; ++n) {
    const uint8_t byte = *p++;
    value = value << 7 | (byte & 0x7F);
    if (!(byte & 0x80))
      return true;
  }
  return false;
}

// A SysEx or meta event read straight from the bytes, not yet linked.
// head: the status byte and, for a meta event, its type; end: the end of
// the track's bytes (short data are copied at a fixed size).
[[gnu::always_inline]] inline CMidiEvent* NewDataEvent(const uint8_t* head, const uint8_t* data,
                                                       uint32_t length, const uint8_t* end, int32_t time)
{
  const uint8_t status = head[0];
  CMidiEvent* event;
  if (status == 0xFF) {
    auto* meta = new CMidiMetaEvent();
    meta->m_byType = head[1];
    meta->m_data.AssignFrom(data, length, size_t(end - data));
    event = meta;
  } else {
    auto* sysex = new CMidiSysExEvent();
    sysex->m_byStatus = status;
    sysex->m_data.AssignFrom(data, length, size_t(end - data));
    event = sysex;
  }
  event->m_nTime = time;
  return event;
}

// Kept out of the reader's loop, which runs mostly over channel events.
[[gnu::noinline]] std::unique_ptr<CMidiEvent> MakeDataEvent(const uint8_t* head, const uint8_t* data,
                                                            uint32_t length, const uint8_t* end, int32_t time)
{
  return std::unique_ptr<CMidiEvent>(NewDataEvent(head, data, length, end, time));
}

// A SysEx or meta event read by ReadPlainDataEvent and where its bytes end.
struct DataEventRead {
  CMidiEvent* event;  // null when the event is not one to read straight
  const uint8_t* next;
};

// The SysEx or meta event whose status is at head when it is one the
// plain run reads (whole, not an end of track or lyrics), made at time.
// Out of the run's loop: its registers stay with the channel events.
[[gnu::noinline]] DataEventRead ReadPlainDataEvent(const uint8_t* head, const uint8_t* end, int32_t time)
{
  const uint8_t status = head[0];
  const uint8_t* r = head + 1;
  if (status == 0xFF) {
    const uint8_t type = *r++;
    if ((type & 0x80) || type == kMetaEndOfTrack || type == kMetaLyric)
      return {nullptr, nullptr};
  } else if (status != 0xF0 && status != 0xF7) {
    return {nullptr, nullptr};
  }
  uint32_t length = 0;
  if (!TakeVarLen(r, end, length) || length > size_t(end - r))
    return {nullptr, nullptr};
  return {NewDataEvent(head, r, length, end, time), r + length};
}

// Makes and links a SysEx or meta event read straight from the bytes and
// counts it; false when the track's list is full.
bool LinkDataEvent(CMidiTrack& track, const uint8_t* head, const uint8_t* data, uint32_t length,
                   const uint8_t* end, int32_t time, uint32_t& linked)
{
  std::unique_ptr<CMidiEvent> event = MakeDataEvent(head, data, length, end, time);
  if (!NotePairing::LinkLatest(track, *event, -1))
    return false;
  event.release();  // the track owns it
  ++linked;
  return true;
}

// Where a run of events read through a head filler with room for that many
// nodes stops: 8 bytes before the end, and before the events take more
// nodes than there are. An event takes two bytes or more and one node; a
// strike closing a sounding note takes three bytes or more and two nodes,
// and checks its own room.
inline const uint8_t* FillStop(const uint8_t* p, const uint8_t* end, uint32_t room)
{
  if (end - p <= 8)
    return p;
  return p + std::min(size_t(end - 8 - p), size_t(room));
}

// The state of the reader's runs (ReadRun), kept in locals while one runs.
struct RunState {
  const uint8_t* p;
  uint32_t running;
  int32_t runningTime;
  uint32_t count = 0;   // events read
  uint32_t used = 0;    // a bit for each channel entry of a channel event linked
                        // (notes count at the track's end)
  uint32_t linked = 0;  // SysEx and meta events linked
  std::array<uint32_t, 16> users{};  // channel events other than notes linked, by entry
};

// LinkFilling kept out of ReadRun's loop, whose registers it would take:
// a note of a queued key, a note-off of a key with a chain, a note-on
// whose channel entry no note uses yet and a strike the loop has no room
// for. It may throw bad_alloc (queues grown) after the loop gave its
// nodes to the filler (Took).
[[gnu::noinline]] uint16_t LinkFillingOutOfRun(NotePairing& pairing, CGlobalMemList::HeadFiller& fill,
                                               CMidiTrack& track, uintptr_t word)
{
  return pairing.LinkFilling(fill, track, word);
}

// Events read through a head filler until stop: a delta of one byte and a
// channel message whose note, if any, pairs at once, or a SysEx or meta
// event other than the end of track and lyrics, whole in the bytes. A note
// that needs the pairing's own header (pending) or anything else ends the
// run. Small and on its own, so that its loop keeps its state in
// registers.
[[gnu::noinline]] void ReadRun(RunState& state, const uint8_t* stop, const uint8_t* const end,
                               CGlobalMemList::HeadFiller& fill, CMidiTrack& track, NotePairing& pairing,
                               compact_event::Fields& pending)
{
  const uint8_t* p = state.p;
  // A running status that is no channel status fails the check of the
  // status bit.
  uint32_t running = state.running - 0x80 < 0x70 ? state.running : 0;
  // The running time in the high half, as in a compact word.
  uint64_t time = uint64_t(uint32_t(state.runningTime)) << 32;
  uint32_t used = state.used;
  // Each event takes a byte or more and moves on less than 0x80 ticks: a
  // run that stops this early stays inside a song's range of times.
  const uint32_t timeRoom = uint32_t(kMidiTextMark - 1 - state.runningTime) / 0x7F;
  if (size_t(stop - p) > timeRoom)
    stop = p + timeRoom;
  CGlobalMemList::Node* const nodes = fill.Nodes();
  uint16_t last = fill.Last();  // the last node taken
  const uint16_t first = last;
  // Events read that did not take one node each: the count of events read
  // is the nodes taken and these.
  uint32_t uneven = 0;
  for (;;) {
    while (p < stop) {
      // The delta and the message: status, first and second data byte.
      const uint32_t bytes = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      uint32_t message;
      const uint8_t* q;
      if (bytes & 0x8000) {
        if ((bytes & 0xF000) == 0xF000)
          break;  // SysEx, meta or system
        message = bytes >> 8;
        q = p + 2;
      } else {  // running status
        message = (bytes & 0xFFFF00) | running;
        q = p + 1;
      }
      const uint32_t status = message & 0xFF;
      // A delta of one byte, a status and two bytes below 0x80 (for a
      // message of one data byte the second is the next delta's first).
      if (((bytes & 0x80) | ((message ^ 0x80) & 0x808080)) != 0)
        break;
      time += uint64_t(bytes & 0x7F) << 32;
      // The compact word (midi/compact_event.h) of the event.
      uintptr_t word = time | uintptr_t(message) << 8 | 1;
      const uint32_t entry = status & 0xF;
      p = q + 2;
      running = status;
      if ((status & 0xE0) == 0x80) {
        // A key with at most one note sounding pairs here, and a strike
        // over that note closes it in the key's chain; a note-on whose
        // entry no note uses yet, a queued key and a note-off of a key
        // with a chain go to the pairing. The entries of notes are counted
        // from the track's entry users.
        uint32_t& sounding = pairing.Sounding(message & 0x7F0F);
        const uint32_t held = sounding;
        const uint16_t partner = uint16_t(held);
        uint32_t extra = compact_event::Extra(0, compact_event::kNoteBaseVelocity);
        if ((status & 0x10) && (message >> 16)) {
          word |= CMidiNoteEvent::kOn << 1;
          if (held == 0) {
            if (!track.EntryInUse(int(entry)))
              goto pair;
            sounding = uint16_t(last + 1);
          } else {
            if (partner == NotePairing::kQueued || uint32_t(last) + 2 > fill.Limit())
              goto pair;
            // The note-off closing the note sounding, just before the
            // strike: two nodes for one event.
            ++last;
            nodes[last] = CGlobalMemList::HeadFiller::Linked(
                last, NotePairing::StrikeOff(word), compact_event::Extra(partner, compact_event::kNoteBaseVelocity));
            nodes[partner].extra = compact_event::WithPartner(nodes[partner].extra, last);
            --uneven;
            sounding = (held & ~uint32_t(0xFFFF)) + NotePairing::kChainStep + uint16_t(last + 1);
          }
          track.AddEntryUserInUse(int(entry), true);
          ++last;
        } else {
          if (held + 1 > 0xFFFF)
            goto pair;  // queued, or closures in force
          if (held == 0) {  // nothing sounding: left out
            ++uneven;
            continue;
          }
          ++last;
          nodes[partner].extra = compact_event::WithPartner(nodes[partner].extra, last);
          extra = compact_event::Extra(partner, compact_event::kNoteBaseVelocity);
          sounding = 0;
        }
        nodes[last] = CGlobalMemList::HeadFiller::Linked(last, word, extra);
        continue;
      pair:
        fill.Took(last);
        const uint16_t index = LinkFillingOutOfRun(pairing, fill, track, word);
        // One event read; a strike closing a note took two nodes.
        uneven += 1u - uint16_t(fill.Last() - last);
        last = fill.Last();
        if (index == NotePairing::kNotHere) {
          pending = compact_event::Decode(word);
          goto done;
        }
        continue;
      }
      if ((status & 0xE0) == 0xC0) {  // program and channel pressure: one data byte
        word &= ~(uintptr_t(0xFF) << 24);
        --p;
      }
      ++last;
      nodes[last] = CGlobalMemList::HeadFiller::Linked(
          last, word, compact_event::Extra(0, compact_event::kNoteBaseVelocity));
      used |= 1u << entry;
      ++state.users[entry];
    }
    // A SysEx or meta event whole in the bytes is linked as an object and
    // the run goes on.
    if (!(p < stop && p[0] < 0x80 && p[1] >= 0xF0))
      break;
    const uint64_t eventTime = time + (uint64_t(p[0]) << 32);
    const DataEventRead read = ReadPlainDataEvent(p + 1, end, int32_t(uint32_t(eventTime >> 32)));
    if (!read.event)
      break;
    ++last;
    nodes[last] = CGlobalMemList::HeadFiller::Linked(last, reinterpret_cast<uintptr_t>(read.event), 0);
    read.event->m_wIndex = last;
    read.event->m_chTrack = track.m_chNumber;
    ++state.linked;
    p = read.next;
    time = eventTime;
  }
done:
  fill.Took(last);
  state.p = p;
  if (running != 0)
    state.running = running;
  state.runningTime = int32_t(uint32_t(time >> 32));
  state.count += uint16_t(last - first) + uneven;
  state.used = used;
}

// Events read straight from the track bytes while they come whole and well
// formed: a delta of at most four bytes, a channel status or running
// status, data bytes below 0x80 and a time inside a song's range; SysEx and
// meta events but the end of track and lyrics. Each is linked (channel
// events and notes as compact entries, notes paired) and counted here. Most
// go through ReadRun; the rest one at a time below. The run stops before
// anything else, which the event classes read with their checks. False when
// the track's list is full.
[[gnu::noinline]] bool ReadPlainEvents(MidiInStream& in, const uint8_t* bytes, CMidiTrack& track,
                                       NotePairing& pairing, uint32_t& usedChannels, uint32_t& dataEvents)
{
  if (in.m_hasPending)
    return true;
  const uint8_t* const start = bytes + in.Position();
  const uint8_t* const end = start + in.Remaining();
  RunState state{start, in.m_runningStatus, in.m_runningTime};
  const uint8_t*& p = state.p;
  bool ok = true;
  CGlobalMemList::HeadFiller fill(track.Events());
  for (;;) {
    if (end - p > 8 && p[1] < 0xF0) {
      compact_event::Fields pending;
      fill.Open();
      ReadRun(state, FillStop(p, end, fill.Room()), end, fill, track, pairing, pending);
      fill.Close();
      // The run's channel events become their entries' users.
      for (int entry = 0; entry < 16; ++entry)
        track.AddEntryUser(entry, false, int(std::exchange(state.users[size_t(entry)], 0)));
      if (pending.status != 0) {
        const uint16_t index = pairing.Link(track, pending);
        if (index == 0) {
          ok = false;
          break;
        }
        continue;
      }
    }
    const uint8_t* q = p;
    uint32_t delta = 0;
    if (end - q > 1 && !(*q & 0x80)) {
      delta = *q++;  // most deltas take one byte
    } else if (!TakeVarLen(q, end, delta) || q == end) {
      break;
    }
    uint8_t status = *q;
    if (status >= 0xF0) {
      // SysEx and meta events other than the end of track and lyrics,
      // whole and at an ordinary delta (the longest may be a filler).
      const uint8_t* r = q + 1;
      uint8_t type = 0;
      if (status == 0xFF) {
        if (r == end)
          break;
        type = *r++;
        if ((type & 0x80) || type == kMetaEndOfTrack || type == kMetaLyric)
          break;
      } else if (status != 0xF0 && status != 0xF7) {
        break;
      }
      uint32_t length = 0;
      const bool whole = TakeVarLen(r, end, length);
      const int64_t time = int64_t(state.runningTime) + delta;
      if (!whole || length > size_t(end - r) || delta == kMidiMaxVarLen || time >= kMidiTextMark)
        break;
      p = r + length;
      state.runningTime = int32_t(time);
      ++state.count;
      if (!LinkDataEvent(track, q, r, length, end, state.runningTime, dataEvents)) {
        ok = false;
        break;
      }
      continue;
    }
    if (status & 0x80) {
      ++q;
    } else if (state.running & 0x80) {
      status = uint8_t(state.running);
    } else {
      break;
    }
    const bool twoBytes = (status & 0xE0) != 0xC0;  // program and channel pressure: 1
    if (end - q < (twoBytes ? 2 : 1))
      break;
    const uint8_t data1 = q[0];
    const uint8_t data2 = twoBytes ? q[1] : 0;
    const int64_t time = int64_t(state.runningTime) + delta;
    if (((data1 | data2) & 0x80) || time >= kMidiTextMark)
      break;
    // The event is read: it counts even when it is left out below.
    p = q + (twoBytes ? 2 : 1);
    state.running = status;
    state.runningTime = int32_t(time);
    ++state.count;

    // Notes and the other channel messages are kept compact in the track.
    if ((status & 0xE0) == 0x80) {
      const uint16_t index =
          pairing.Link(track, NotePairing::FileNote(status, data1, data2, state.runningTime));
      if (index == NotePairing::kSkipped)
        continue;
      if (index == 0) {
        ok = false;
        break;
      }
    } else if (track.AddLatestCompact(compact_event::Fields{status, data1, data2, 0, state.runningTime},
                                      status & 0xF)) {
      state.used |= 1u << (status & 0xF);
    } else {
      ok = false;
      break;
    }
  }
  usedChannels |= state.used;
  dataEvents += state.linked;
  const size_t consumed = size_t(p - start);
  in.Reader().Skip(consumed);
  in.m_byteCount += uint32_t(consumed);
  in.m_runningStatus = uint8_t(state.running);
  in.m_runningTime = state.runningTime;
  in.m_readCount += state.count;
  return ok;
}

}  // namespace

// Memory running out while a file is read or written fails the operation;
// what was read before stays, as for a damaged file.
int CMidiSong::LoadImage(std::span<const uint8_t> file)
{
  try {
    return LoadImageUnguarded(file);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

bool CMidiSong::SaveImage(std::vector<uint8_t>& out, int mode)
{
  try {
    return SaveImageUnguarded(out, mode);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

int CMidiSong::LoadFile(const std::filesystem::path& path)
{
  std::vector<uint8_t> bytes;
  if (!smf::ReadWholeFile(path, bytes)) {
    ShowFileMessage(kStringCannotOpen, path.string());
    return 0;
  }
  return LoadImage(bytes);
}

int CMidiSong::LoadImageUnguarded(std::span<const uint8_t> file)
{
  MidiDocContext& doc = MidiCurrentDoc();
  const uint32_t timeBaseBefore = doc.m_wTimeBase ? doc.m_wTimeBase : tempo_map::kDefaultTimeBase;
  const int32_t snapDivisor = doc.m_nSnapGrid > 0 ? int32_t(timeBaseBefore / uint32_t(doc.m_nSnapGrid)) : 0;

  smf::SmfImage image;
  switch (smf::LocateSmf(file, image)) {
    case smf::LocateResult::kNoChunk:
      return 0;
    case smf::LocateResult::kNotMidi:
      ShowFileMessage(kStringNotMidi, {});
      return 0;
    case smf::LocateResult::kOk:
      break;
  }
  if (!(image.header.division & 0x8000) && image.header.division > kMaxMetricalDivision) {
    // 4 x the division would not fit the time base: refuse rather than wrap.
    ShowFileMessage(kStringDivisionTooFine, std::to_string(image.header.division));
    return 0;
  }

  // The document changes only once the file is known to be MIDI.
  MidiResetRecordState();
  m_header.m_wFormat = image.header.format;
  m_header.m_wTrackCount = image.header.trackCount;
  m_header.m_wDivision = image.header.division;
  m_header.m_bRiff = image.riff;
  ReadTempoMap();
  m_usedChannels = 0;
  doc.m_nSongEnd = 0;

  smf::ChunkReader chunks(image.tracks, smf::SizeOrder::kBigEndian);
  smf::Chunk chunk;
  unsigned trackChunks = 0;
  bool trackFull = false;
  NotePairing pairing;
  const CMidiTrack* channelOnly = nullptr;
  while (chunks.Next(chunk)) {
    if (chunk.id != smf::kMTrk)
      continue;  // unknown chunks are skipped
    ++trackChunks;
    const int slot = int(m_tracks.size());
    if (slot >= kMaxTracks)
      continue;  // counted for the message below
    auto track = std::make_unique<CMidiTrack>(slot);
    bool full = false;
    uint32_t dataEvents = 0;
    if (!ReadTrackChunk(*track, chunk.data, pairing, full, dataEvents))
      break;
    if (slot == 0 && dataEvents == 0)
      channelOnly = track.get();
    trackFull = trackFull || full;
    m_tracks.push_back(std::move(track));
    m_info.push_back(TrackInfo{slot, 0});
    // Its notes' entries find their keys now that the track is in the song.
    for (int entry = 0; entry < 16; ++entry)
      if (m_tracks.back()->GetEntryNotes(entry) > 0)
        m_tracks.back()->AssignChannelKey(entry);
  }

  if (trackChunks > unsigned(kMaxTracks))
    ShowFileMessage(kStringTooManyTracks, std::to_string(trackChunks));
  if (trackFull)
    ShowFileMessage(kStringTrackFull, {});
  MidiSetSnapGrid(int32_t(m_time.timeBase / uint32_t(snapDivisor > 0 ? snapDivisor : 8)));
  // The bar map covers the song's real length; an empty song's end then
  // stands at 100000 ticks for the position controls (the map is extended
  // where something needs bars that far).
  // A conductor track of channel events and its end only holds no tempo,
  // meter or key: the map is built without walking its events.
  m_channelOnlyTrack = channelOnly;
  doc.RebuildBarMap();
  m_channelOnlyTrack = nullptr;
  if (doc.m_nSongEnd == 0)
    doc.m_nSongEnd = 100000;
  m_undo.Commit();
  m_redo.Commit();
  return 1;
}

int CMidiSong::ReadTrackChunk(CMidiTrack& track, std::span<const uint8_t> data, NotePairing& pairing,
                              bool& full, uint32_t& dataEvents)
{
  MidiInStream in(data);
  in.ResetTrackState();
  // Most events take three bytes or more (a note under running status);
  // the margin holds the note-offs added for notes struck again.
  track.Events().Reserve(
      uint32_t(std::min<size_t>(data.size() / 3 + data.size() / 24 + 16, CGlobalMemList::kMaxCapacity)));
  for (;;) {
    if (s_readPlainEvents && !ReadPlainEvents(in, data.data(), track, pairing, m_usedChannels, dataEvents)) {
      full = true;  // the track's list holds no more events
      break;
    }
    int32_t delta = 0;
    std::unique_ptr<CMidiEvent> event;
    {
      const size_t before = in.Position();
      const bool pendingBefore = in.m_hasPending;
      uint8_t status = 0;
      try {
        delta = int32_t(MidiReadVarLen(in));
        status = MidiReadStatus(in);
      } catch (const CMidiObject::CmmioError_NotRead&) {
        break;  // the data ends: the track ends as if it had ended
      } catch (const CMidiObject::CmmioError_BadStat&) {
        continue;
      } catch (const CMidiObject::CmmioError_BadData&) {
        // A bad byte is skipped; make sure every round moves on.
        if (in.Position() == before && in.m_hasPending == pendingBefore && !in.Reader().Skip(1))
          break;
        continue;
      } catch (const CMidiObject::CmmioError&) {
        return 0;
      }
      event = MidiCreateEventForStatus(status);
      if (!event) {
        // 0xF1..0xFE do not belong in a track: skip the status and the data
        // bytes its message would carry on the wire. Its delta still counts,
        // or every later event of the track would move earlier.
        SkipDataBytes(in, status == 0xF2 ? 2 : (status == 0xF1 || status == 0xF3) ? 1 : 0);
        const int64_t time = int64_t(in.m_runningTime) + std::max(delta, 0);
        if (time < kMidiTextMark)
          in.m_runningTime = int32_t(time);
        continue;
      }
      if (!event->Read(in, status, delta)) {
        if (in.AtEnd())
          break;  // cut off by the end of the data
        continue;
      }
      if (IsDeltaFiller(*event, delta))
        continue;  // its time is counted; the event itself is not the song's
    }
    // The factory makes notes for exactly the statuses 0x80 and 0x90 and
    // channel classes below 0xF0; other events have no channel.
    CMidiEvent* const linked = event.get();
    const uint8_t kind = linked->m_byStatus;
    uint16_t index = 0;
    if ((kind & 0xE0) == 0x80) {
      // The note is kept compact; its object goes.
      const auto* note = static_cast<const CMidiNoteEvent*>(linked);
      index = pairing.Link(track, NotePairing::FileNote(uint8_t(note->m_byStatus | note->m_byEntry),
                                                        note->m_byData1, note->m_byData2, note->m_nTime));
      if (index == NotePairing::kSkipped)
        continue;
    } else {
      // Every channel event uses its channel entry.
      const int entry = kind < 0xF0 ? static_cast<CMidiChannelEvent*>(linked)->m_byEntry & 0xF : -1;
      index = track.AddLatestRead(event, entry);
    }
    if (!index) {
      full = true;  // the track's list holds no more events
      break;
    }
    if (kind < 0xF0) {
      if ((kind & 0xE0) != 0x80)  // notes count at the track's end
        m_usedChannels |= 1u << (static_cast<CMidiChannelEvent*>(linked)->m_byEntry & 0xF);
    } else if (!linked->IsEndOfTrack()) {
      ++dataEvents;
    } else {
      // The end-of-track delta is kept, so that trailing silence survives a
      // load and save.
      int64_t end = int64_t(in.m_runningTime) + std::max(delta, 0);
      linked->m_nTime = int32_t(std::min<int64_t>(end, 0x7FFFFFFE));
      break;
    }
  }
  // Channel events count their entries in m_usedChannels as they are
  // linked; notes count here: a note-on uses its entry, a note-off ends a
  // note that does.
  for (int entry = 0; entry < 16; ++entry)
    if (track.EntryInUse(entry))
      m_usedChannels |= 1u << entry;
  if (!pairing.Finish(track, m_usedChannels))
    full = true;
  if (const CMidiEvent* latest = track.GetLatest()) {
    int32_t end = latest->GetAbsoluteTime();
    MidiDocContext& doc = MidiCurrentDoc();
    if (end > doc.m_nSongEnd)
      MidiSetSongEnd(end, false, false);
  }
  return 1;
}

bool CMidiSong::SaveImageUnguarded(std::vector<uint8_t>& out, int mode)
{
  if (mode < kSaveFormat0 || mode > kSaveFormat1Rmid)
    return false;
  const bool riff = mode == kSaveFormat0Rmid || mode == kSaveFormat1Rmid;
  const bool format0 = mode == kSaveFormat0 || mode == kSaveFormat0Rmid;

  MidiOutStream stream;
  // The caller's buffer is written into again: a save repeated into one
  // buffer does not map fresh memory, which is slow on first touch.
  stream.Bytes().swap(out);
  stream.Bytes().clear();
  // Room for the whole file at once, so that it is not moved as it grows:
  // notes take four bytes or less, short SysEx and meta events a few more.
  // Room never written is never touched.
  size_t expected = 64;
  for (const auto& track : m_tracks)
    if (track)
      expected += size_t(track->GetEventCount()) * 8 + 16;
  stream.Bytes().reserve(expected);
  smf::ChunkWriter writer(stream.Bytes());
  size_t riffData = 0;
  size_t dataData = 0;
  if (riff) {
    riffData = writer.BeginRiffForm(smf::kRmid);
    dataData = writer.BeginChunk(smf::kData);
  }
  m_redo.Commit();
  m_undo.Commit();
  // The consoles' locked channel values go into the file; the song is given
  // back as it was once it is written.
  MidiDocContext& doc = MidiCurrentDoc();
  const int undoWas = doc.m_bUndoEnabled;
  doc.m_bUndoEnabled = 1;
  const bool setUp = WriteChannelSetup();
  struct Restore {
    CMidiSong& song;
    MidiDocContext& doc;
    bool setUp;
    int undoWas;
    ~Restore()
    {
      if (setUp)
        song.m_undo.UndoGroup(nullptr);
      song.m_undo.Commit();
      doc.m_bUndoEnabled = undoWas;
    }
  } restore{*this, doc, setUp, undoWas};

  // The channel sets of a format-0 song split into format-1 tracks.
  std::vector<uint32_t> masks;
  int first = FirstTrack();
  int last = LastTrack();
  if (format0) {
    if (first != kNoTrack)
      masks.push_back(kAllChannels);
  } else if (m_header.m_wFormat != 0) {
    for (int slot = first; slot != kNoTrack; slot = NextTrack(slot)) masks.push_back(kAllChannels);
  } else if (first != kNoTrack) {
    bool withoutChannel = false;
    for (int slot = first; slot != kNoTrack && !withoutChannel; slot = NextTrack(slot)) {
      uint16_t position = m_tracks[size_t(slot)]->Events().TailIndex();
      while (auto* event = static_cast<CMidiEvent*>(m_tracks[size_t(slot)]->Events().GetNext(position, 1)))
        if (event->GetChannel() == 16 && !event->IsEndOfTrack()) {
          withoutChannel = true;
          break;
        }
    }
    if (withoutChannel)
      masks.push_back(1u << 16);
    for (int channel = 0; channel < 16; ++channel)
      if (m_usedChannels & (1u << channel))
        masks.push_back(1u << channel);
  }

  size_t header = writer.BeginChunk(smf::kMThd);
  writer.PutU16BE(format0 ? 0 : 1);
  writer.PutU16BE(uint16_t(masks.size()));
  // A division of 0 (read as 96 ticks per quarter) is written as what it was
  // read as, so the file written is valid.
  writer.PutU16BE(m_header.m_wDivision ? m_header.m_wDivision : tempo_map::ToDivision(m_time));
  writer.EndChunk(header, smf::SizeOrder::kBigEndian);

  bool ok = true;
  const bool jumps = m_pBarMap && m_pBarMap->HasJumps();
  if (format0 || m_header.m_wFormat == 0) {
    for (uint32_t mask : masks) ok = ok && WriteTrackChunk(stream, first, last, mask, jumps);
  } else {
    for (int slot = first; slot != kNoTrack && ok; slot = NextTrack(slot))
      ok = WriteTrackChunk(stream, slot, slot, kAllChannels, jumps);
  }
  if (!ok) {
    out.clear();
    return false;
  }

  if (riff) {
    if (stream.Bytes().size() & 1)
      writer.PutByte(0);
    writer.EndChunk(dataData, smf::SizeOrder::kLittleEndian);
    writer.EndChunk(riffData, smf::SizeOrder::kLittleEndian);
  }
  out = std::move(stream.Bytes());
  return true;
}

int CMidiSong::SaveFile(const std::filesystem::path& path, int mode)
{
  std::vector<uint8_t> bytes;
  if (!SaveImage(bytes, mode))
    return 0;
  if (!smf::WriteWholeFile(path, bytes)) {
    ShowFileMessage(kStringCannotOpen, path.string());
    return 0;
  }
  return 1;
}

namespace {

// A variable-length number below 2^28; its byte count.
[[gnu::always_inline]] inline int PutVarLen(uint8_t* buffer, uint32_t value)
{
  int n = 0;
  if (value >= 1u << 21)
    buffer[n++] = uint8_t(0x80 | (value >> 21 & 0x7F));
  if (value >= 1u << 14)
    buffer[n++] = uint8_t(0x80 | (value >> 14 & 0x7F));
  if (value >= 1u << 7)
    buffer[n++] = uint8_t(0x80 | (value >> 7 & 0x7F));
  buffer[n++] = uint8_t(value & 0x7F);
  return n;
}

// A variable-length number below 2^28 at p; past it. Most take one byte.
inline uint8_t* PutDelta(uint8_t* p, uint32_t value)
{
  if (value < 0x80) [[likely]] {
    *p = uint8_t(value);
    return p + 1;
  }
  return p + PutVarLen(p, value);
}

// Writes a note-off for key and channel at an absolute time.
void WriteNoteOff(MidiOutStream& out, int key, int channel, int32_t time, int32_t offset,
                  uint8_t& runningStatus, int32_t& lastTime)
{
  CMidiNoteEvent off;
  off.m_byStatus = 0x80;
  off.m_byEntry = uint8_t(channel);
  off.m_byData1 = uint8_t(key);
  off.m_byData2 = 0x40;
  off.m_nTime = time + offset;
  off.Write(out, runningStatus, lastTime, offset, 0);
}

// The tables a track's writer looks up for every event, together so that
// one register reaches both.
struct WriteTables {
  // Notes sounding per channel and key: a key struck again over itself
  // keeps both notes, each with its own note-off.
  std::array<uint16_t, 16 * 128> sounding{};
  // For each status of a compact entry (kind and entry): the status byte
  // written, the count of data bytes above bit 8 and, from bit 16 up, the
  // channel's first count in sounding.
  std::array<uint32_t, 256> statusInfo{};
};

// What a track's straight walk carries from event to event. It writes at no
// offset.
struct StraightState {
  WriteTables* tables;
  const uint8_t* channelOf;  // the channel written for each entry
  int32_t lastTime;
  int32_t lastNoteTime;  // -1 until a note is written
  uint8_t runningStatus;
  bool filtering;
  // The track written: SysEx and meta objects of it with no owner are
  // written in the run (meta events only when metaDirect).
  int track = -1;
  bool metaDirect = false;
};

// The most bytes one channel event takes (a four-byte delta, the status and
// two data bytes), rounded up for the four-byte store after the delta.
constexpr ptrdiff_t kChannelEventBytes = 8;

// A compact entry word is a note that is not tied when its bits under
// kShortNoteMask are kShortNote.
constexpr uintptr_t kShortNoteMask = 1 | CMidiNoteEvent::kTied << 1 | 0xE000;
constexpr uintptr_t kShortNote = 1 | 0x8000;

// Stores the four bytes of value at p, lowest first.
inline void StoreLittle32(uint8_t* p, uint32_t value)
{
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &value, 4);
  } else {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
  }
}

// A note's new count of notes sounding on its channel and key, from the
// count before: a note-on adds one, a note-off takes one away when there is
// one. Without a branch on the half: note-ons and note-offs take turns in no
// order a predictor learns.
inline uint16_t CountedNote(uint16_t was, unsigned on)
{
  return uint16_t(was + on - ((on ^ 1u) & unsigned(was != 0)));
}

// Writes a channel message with a delta below 0x80 at w with room for
// kChannelEventBytes: the delta, the status and then the data over the status
// when running status stands at it. Returns the end of what it wrote.
[[gnu::always_inline]] inline uint8_t* PutShortMessage(uint8_t* w, uint8_t& runningStatus, uint8_t statusByte,
                                                       uint32_t data, uint32_t delta, size_t dataBytes)
{
  const size_t newStatus = statusByte != runningStatus;
  runningStatus = statusByte;
  w[0] = uint8_t(delta);
  w[1] = statusByte;
  if constexpr (std::endian::native == std::endian::little) {
    const uint16_t both = uint16_t(data);
    std::memcpy(w + 1 + newStatus, &both, 2);
  } else {
    w[1 + newStatus] = uint8_t(data);
    w[2 + newStatus] = uint8_t(data >> 8);
  }
  return w + 1 + newStatus + dataBytes;
}

// Writes a channel message at w with room for kChannelEventBytes: the
// delta, the status unless running status stands at it, then dataBytes of
// data (the first data byte, the second above it; kind 0xC0 and 0xD0 carry
// one). Returns the end of what it wrote.
[[gnu::always_inline]] inline uint8_t* PutChannelMessage(uint8_t* w, uint8_t& runningStatus,
                                                         uint8_t statusByte, uint32_t data, uint32_t delta,
                                                         size_t dataBytes)
{
  if (delta < 0x80) [[likely]]
    return PutShortMessage(w, runningStatus, statusByte, data, delta, dataBytes);
  const bool newStatus = statusByte != runningStatus;
  runningStatus = statusByte;
  // The status and the data bytes go in one store.
  const uint32_t message = newStatus ? statusByte | data << 8 : data;
  const size_t length = size_t(newStatus) + dataBytes;
  w += PutVarLen(w, delta);
  StoreLittle32(w, message);
  return w + length;
}

// Writes a note half (kind 0x80 or 0x90) or a channel message (0xA0 to
// 0xE0) of an object at w, the same bytes as its Write makes, with room for
// kChannelEventBytes; returns the end of what it wrote. A tied note writes
// nothing, nor does a note-off with no note sounding when filtering.
// Entries past 15 write channel 16.
uint8_t* PutChannelEvent(uint8_t* w, StraightState& s, uint8_t kind, uint8_t entry, uint8_t data1,
                         uint8_t data2, unsigned flags, uint32_t delta, int32_t time)
{
  const uint8_t channel = s.channelOf[entry];
  data1 &= 0x7F;
  data2 &= 0x7F;
  if (compact_event::IsNoteStatus(kind)) {
    uint16_t& count = s.tables->sounding[size_t(channel) * 128 + data1];
    const unsigned on = flags & CMidiNoteEvent::kOn;
    if ((flags & CMidiNoteEvent::kTied) || (!on && count == 0 && s.filtering))
      return w;
    count = CountedNote(count, on);
    s.lastNoteTime = std::max(s.lastTime, time);
  }
  s.lastTime = std::max(s.lastTime, time);
  return PutChannelMessage(w, s.runningStatus, uint8_t(kind | channel), data1 | uint32_t(data2) << 8, delta,
                           (kind & 0xE0) == 0xC0 ? 1 : 2);
}

// Writes a SysEx or meta object of the track at w when it is one to write
// in a run of compact entries and fits before limit; returns the end of
// what it wrote, null when it wrote nothing.
[[gnu::always_inline]] inline uint8_t* PutDataEvent(const CMidiEvent* event, uint8_t* w, const uint8_t* limit,
                                                    StraightState& state)
{
  const uint8_t status = event->m_byStatus;
  if (event->m_chTrack != state.track || event->m_pOwner != nullptr)
    return nullptr;
  const MidiEventData* data;
  uint8_t type = 0;
  if (status == 0xFF) {
    const auto* meta = static_cast<const CMidiMetaEvent*>(event);
    type = meta->m_byType;
    if (!state.metaDirect || type == kMetaLyric)
      return nullptr;
    if (type == kMetaEndOfTrack)
      return w;  // the writer ends every track itself
    data = &meta->m_data;
  } else if (status == 0xF0 || status == 0xF7) {
    data = &static_cast<const CMidiSysExEvent*>(event)->m_data;
  } else {
    return nullptr;
  }
  const int32_t time = event->m_nTime;
  const uint32_t delta = time > state.lastTime ? uint32_t(time - state.lastTime) : 0;
  const std::span<const uint8_t> bytes = data->View();
  // Short data sit in the object: all of it is copied, a fixed size.
  const size_t copied = std::max(bytes.size(), MidiEventData::kInline);
  if (delta > kMidiMaxVarLen || bytes.size() > kMidiMaxVarLen || size_t(limit - w) < 10 + copied)
    return nullptr;
  w = PutDelta(w, delta);
  *w = status;
  w[1] = type;
  w += status == 0xFF ? 2 : 1;
  state.runningStatus = status;
  w = PutDelta(w, uint32_t(bytes.size()));
  if (bytes.size() <= MidiEventData::kInline) [[likely]]
    std::memcpy(w, bytes.data(), MidiEventData::kInline);
  else
    std::memcpy(w, bytes.data(), bytes.size());
  state.lastTime += int32_t(delta);
  return w + bytes.size();
}

// Writes the compact entry word at w with room for kChannelEventBytes when
// its delta fits a variable-length number; returns the end of what it
// wrote, null when not.
[[gnu::noinline]] uint8_t* PutCompactEntry(uintptr_t word, uint8_t* w, StraightState& state)
{
  const compact_event::Fields fields = compact_event::Decode(word);
  const uint32_t delta = fields.time > state.lastTime ? uint32_t(fields.time - state.lastTime) : 0;
  if (delta > kMidiMaxVarLen)
    return nullptr;
  return PutChannelEvent(w, state, fields.status & 0xF0, fields.status & 0x0F, fields.data1, fields.data2,
                         fields.flags, delta, fields.time);
}

// Writes the compact entries of a track from position on, earliest first,
// through w while kChannelEventBytes fit before limit: the same bytes as
// PutChannelEvent. SysEx and meta objects of the track are written too
// (PutDataEvent). Stops at the first node that is none of these or whose
// delta is longer than a variable-length number holds; returns the position
// of the node not written (0 at the list's end). The common case, an entry
// within a short delta after the one before, is written in a loop that
// keeps what it carries in registers; anything else leaves the loop and is
// written through state.
template <bool kFiltering>
[[gnu::noinline]] uint16_t WriteCompactRun(const CGlobalMemList::Node* nodes, uint16_t highWater,
                                           uint16_t position, uint8_t*& out, const uint8_t* limit,
                                           StraightState& state)
{
  WriteTables& tables = *state.tables;
  uint8_t* w = out;
  uint32_t at = position;
  int64_t lastTime = state.lastTime;
  uint8_t runningStatus = state.runningStatus;
  const CGlobalMemList::Node* node = nullptr;
  bool stopped = false;
  // Writes the entry at node and moves on to the next. False when the
  // entries after it are to be looked at anew: the next one is not the
  // node after it, or the entry was written out of line and took more
  // room than it was given, or it could not be written (stopped).
  auto step = [&]() __attribute__((always_inline)) -> bool {
    const auto word = reinterpret_cast<uintptr_t>(node->data);
    // Two's complement: an earlier time makes a delta too long here.
    const uint64_t delta = uint64_t(int64_t(word) >> 32) - uint64_t(lastTime);
    bool roomLeft = true;
    if ((word & kShortNoteMask) == kShortNote && delta < 0x80) [[likely]] {
      const uint32_t info = tables.statusInfo[uint8_t(word >> 8)];
      uint16_t& count = tables.sounding[(info >> 16) + (uint32_t(word >> 16) & 0x7F)];
      const uint16_t was = count;
      // Twice the note's on flag, where the word keeps it.
      const unsigned twiceOn = unsigned(word) & CMidiNoteEvent::kOn << 1;
      // When filtering, a note-off with no note sounding comes to -1 and is
      // not written.
      const int counted = kFiltering ? int(was + twiceOn) - 1 : CountedNote(was, twiceOn >> 1);
      if (counted >= 0) [[likely]] {
        count = uint16_t(counted);
        lastTime += int64_t(delta);
        // Stored, not carried: the loop has no register to spare.
        state.lastNoteTime = int32_t(lastTime);
        w = PutShortMessage(w, runningStatus, uint8_t(info), uint32_t(word >> 16) & 0x7F7F, uint32_t(delta),
                            2);  // a note carries two data bytes
      }
    } else if ((word & (1 | CMidiNoteEvent::kTied << 1)) == 1 && delta < 0x80) {
      // Another channel message (a tied note is not written).
      const uint32_t info = tables.statusInfo[uint8_t(word >> 8)];
      lastTime += int64_t(delta);
      w = PutShortMessage(w, runningStatus, uint8_t(info), uint32_t(word >> 16) & 0x7F7F, uint32_t(delta),
                          info >> 8 & 3);
    } else {
      // Not the common case: written out of line through state.
      state.lastTime = int32_t(lastTime);
      state.runningStatus = runningStatus;
      uint8_t* const end = word & 1 ? PutCompactEntry(word, w, state)
                           : word ? PutDataEvent(reinterpret_cast<const CMidiEvent*>(word), w, limit, state)
                                  : nullptr;
      if (!end) {
        stopped = true;
        return false;
      }
      roomLeft = end - w <= kChannelEventBytes;
      w = end;
      lastTime = state.lastTime;
      runningStatus = state.runningStatus;
    }
    const uint32_t next = node->prev;
    ++node;
    if (next != ++at) [[unlikely]] {
      at = next;
      return false;
    }
    return roomLeft;
  };
  while (at != 0 && at <= highWater) {
    const uint32_t left = std::min(uint32_t((limit - w) / kChannelEventBytes), highWater + 1 - at);
    if (left == 0)
      break;
    // Entries are written in index order while each node leads to the next,
    // as a list read from a file holds them: no entry waits on the link read
    // from the one before. A node out of order has its link followed. The
    // room is counted four entries at a time.
    node = nodes + at;
    const CGlobalMemList::Node* const fours = node + (left & ~3u);
    const CGlobalMemList::Node* const stop = node + left;
    bool ahead = true;
    while (ahead && node != fours) ahead = step() && step() && step() && step();
    while (ahead && node != stop) ahead = step();
    if (stopped)
      break;
  }
  state.lastTime = int32_t(lastTime);
  state.runningStatus = runningStatus;
  out = w;
  return uint16_t(at);
}

}  // namespace

bool CMidiSong::WriteTrackChunk(MidiOutStream& out, int first, int last, uint32_t channelMask,
                                bool mapHasJumps)
{
  MidiDocContext& doc = MidiCurrentDoc();
  // Repeats are followed when there is a bar map to follow.
  CBarMap* map = m_pBarMap && m_pBarMap->GetCount() > 0 ? m_pBarMap : nullptr;
  CMergeCursor cursor(*this, map, first, last, channelMask, 0, 0, 0x7FFFFFFF, 0, 0, map != nullptr);
  WriteTables tables;
  std::array<uint16_t, 16 * 128>& sounding = tables.sounding;
  int32_t offset = 0;
  uint8_t runningStatus = 0;
  int32_t lastTime = 0;
  int32_t lastNoteTime = -1;  // until a note is written
  const bool filtering = doc.m_nMirrorOptions == 0;
  bool metaSeen[6] = {};

  smf::ChunkWriter writer(out.Bytes());
  const size_t chunk = writer.BeginChunk(smf::kMTrk);

  auto endSounding = [&](int32_t time) {
    for (int key = 0; key < 128; ++key)
      for (int channel = 0; channel < 16; ++channel)
        for (uint16_t& count = sounding[size_t(channel * 128 + key)]; count > 0; --count)
          WriteNoteOff(out, key, channel, std::max(time, 0), offset, runningStatus, lastTime);
  };

  // Repeats multiply the events written; nested repeat counts from a score
  // could multiply them without practical end, so a save that would write
  // more than 256 passes' worth is refused.
  int64_t events = 0;
  for (int slot = std::max(first, 0); slot <= last && slot < int(m_tracks.size()); ++slot)
    if (m_tracks[size_t(slot)])
      events += m_tracks[size_t(slot)]->GetEventCount();
  const int64_t maxSteps = 256 * events + 65536;
  // Writes one event as it comes in time order; false when it cannot.
  auto emit = [&](CMidiEvent* event, int pass, MidiOutStream& target) -> bool {
    if (!event || event->IsEndOfTrack())
      return true;
    if (event->IsNote()) {
      if (event->IsTied())
        return true;
      // Notes are matched by the channel written, not by the track's entry:
      // two entries may share a channel and one entry may reach different
      // channels in different tracks.
      uint16_t& count = sounding[size_t(static_cast<const CMidiChannelEvent*>(event)->OutputChannel() * 128 + (event->GetKey() & 0x7F))];
      const bool on = event->IsNoteOn();
      if (filtering && !on && count == 0)
        return true;
      if (on)
        ++count;
      else if (count > 0)
        --count;
    } else if (doc.m_bScoreMirror) {
      int kind = event->GetMetaKindCode();
      if (kind > 0 && kind < 6) {
        if (metaSeen[kind])
          return true;
        metaSeen[kind] = true;
      }
      if (event->IsSingletonMeta() && (lastNoteTime >= 0 || event->GetAbsoluteTime() > 0))
        return true;
    }
    if (!event->Write(target, runningStatus, lastTime, offset, pass))
      return false;
    if (event->IsNote())
      lastNoteTime = lastTime;
    return true;
  };

  // One track without repeats or jumps comes out in its own order: its
  // events are written straight from its list.
  const CMidiTrack* single =
      first == last && first >= 0 && first < int(m_tracks.size()) ? m_tracks[size_t(first)].get() : nullptr;
  if (s_writeStraight && single && channelMask == kAllChannels && (!map || !mapHasJumps)) {
    // Bytes are written through a cursor straight into the file's bytes:
    // size() runs ahead of the cursor by a stretch of room, zero-filled
    // while it is small enough to stay in the cache, and is cut back to the
    // cursor at the end. Events of the general path are written apart and
    // copied in.
    std::vector<uint8_t>& bytes = out.Bytes();
    constexpr size_t kRoom = 4096;
    size_t written = bytes.size();
    bytes.resize(written + kRoom);
    uint8_t* w = bytes.data() + written;
    const uint8_t* roomEnd = bytes.data() + bytes.size();
    // Makes room for at least n bytes after the cursor.
    auto makeRoom = [&](uint8_t* end, size_t n = 0) {
      written = size_t(end - bytes.data());
      bytes.resize(written + std::max(n, kRoom));
      roomEnd = bytes.data() + bytes.size();
      return bytes.data() + written;
    };
    // Appends n bytes.
    auto put = [&](const uint8_t* data, size_t n) {
      if (size_t(roomEnd - w) < n)
        w = makeRoom(w, n);
      if (n)
        std::memcpy(w, data, n);
      w += n;
    };
    MidiOutStream spill;
    const CMidiTrack* owner = doc.GetTrack(first);
    std::array<uint8_t, 256> channelOf;
    channelOf.fill(0x0F);
    for (int entry = 0; entry < 16; ++entry)
      channelOf[size_t(entry)] = owner ? owner->GetFileChannel(entry) : uint8_t(entry);
    std::array<uint32_t, 256>& statusInfo = tables.statusInfo;
    for (int status = 0x80; status < 0xF0; ++status) {
      const uint32_t kind = uint32_t(status) & 0xF0;
      const uint32_t channel = channelOf[size_t(status & 0x0F)];
      statusInfo[size_t(status)] = kind | channel | ((kind & 0xE0) == 0xC0 ? 1u : 2u) << 8 |
                                   channel * 128 << 16;
    }
    StraightState state{&tables,       channelOf.data(), lastTime, lastNoteTime,
                        runningStatus, filtering};
    const bool direct = out.Unlimited();
    // A mirror's meta events are sifted and rewritten by the general path.
    const bool directMeta = direct && !doc.m_bScoreMirror;
    state.track = first;
    state.metaDirect = directMeta;
    // Compact entries are the track's own, with no owner.
    const bool compactDirect = direct && single->m_chNumber == first;
    // The list is walked over its nodes, earliest first; runs of compact
    // entries go through WriteCompactRun, everything else one by one here.
    const CGlobalMemList& list = single->Events();
    const CGlobalMemList::Node* const nodes = list.Nodes();
    const uint16_t highWater = list.HighWater();
    // Objects sit apart in memory. A list read from a file holds its events
    // in index order: the object some nodes ahead is fetched before its turn.
    constexpr uint16_t kAhead = 32;
    uint16_t position = list.TailIndex();
    while (position != 0 && position <= highWater) {
      if (roomEnd - w < kChannelEventBytes)
        w = makeRoom(w);
      if (compactDirect) {
        position = filtering ? WriteCompactRun<true>(nodes, highWater, position, w, roomEnd, state)
                             : WriteCompactRun<false>(nodes, highWater, position, w, roomEnd, state);
        if (position == 0 || position > highWater)
          break;
        if (roomEnd - w < kChannelEventBytes)
          continue;
      }
      void* const data = nodes[position].data;
      if (!data)
        break;
      const uint16_t at = position;
      position = nodes[position].prev;
      if (highWater - at > kAhead)
        if (const void* ahead = nodes[at + kAhead].data; !CGlobalMemList::IsCompact(ahead))
          __builtin_prefetch(ahead);
      auto* event = static_cast<CMidiEvent*>(list.GetAt(at));  // a compact entry is made an object here
      const uint8_t status = event->m_byStatus;
      if (direct && event->m_chTrack == first && event->m_pOwner == nullptr) {
        const int32_t time = event->m_nTime;
        const uint32_t delta = time > state.lastTime ? uint32_t(time - state.lastTime) : 0;
        if ((status & 0xEF) == 0x80 && delta <= kMidiMaxVarLen) {
          const auto* note = static_cast<const CMidiNoteEvent*>(event);
          w = PutChannelEvent(w, state, status, note->m_byEntry, note->m_byData1, note->m_byData2,
                              note->m_byFlags, delta, time);
          continue;
        }
        if (status >= 0xA0 && status <= 0xE0 && (status & 0x0F) == 0 && delta <= kMidiMaxVarLen) {
          const auto* message = static_cast<const CMidiChannelEvent*>(event);
          w = PutChannelEvent(w, state, status, message->m_byEntry, message->m_byData1, message->m_byData2, 0,
                              delta, time);
          continue;
        }
        // Meta events other than lyrics (written by verse) and SysEx, with
        // room for the longest.
        if (status >= 0xF0) {
          const size_t length = size_t(std::max(event->GetDataLength(), 0));
          const size_t room = 10 + std::max(length, MidiEventData::kInline);
          if (size_t(roomEnd - w) < room)
            w = makeRoom(w, room);
          if (uint8_t* const end = PutDataEvent(event, w, roomEnd, state)) {
            w = end;
            continue;
          }
        }
      }
      runningStatus = state.runningStatus;
      lastTime = state.lastTime;
      lastNoteTime = state.lastNoteTime;
      spill.Bytes().clear();
      if (!emit(event, 1, spill))
        return false;
      state.runningStatus = runningStatus;
      state.lastTime = lastTime;
      state.lastNoteTime = lastNoteTime;
      put(spill.Bytes().data(), spill.Bytes().size());
    }
    bytes.resize(size_t(w - bytes.data()));
    runningStatus = state.runningStatus;
    lastTime = state.lastTime;
    lastNoteTime = state.lastNoteTime;
  } else {
    int64_t steps = 0;
    while (cursor.StepForward()) {
      if (++steps > maxSteps)
        return false;
      if (cursor.m_pendingJump != CTrackCursor::kNoTime) {
        const int32_t jumpPoint = cursor.m_pendingJump - (offset + cursor.m_jumpShift);
        cursor.m_pendingJump = CTrackCursor::kNoTime;
        if (cursor.m_jumpShift != 0) {
          // Notes sounding at the jump end there.
          offset += cursor.m_jumpShift;
          endSounding(jumpPoint);
        }
      }
      if (!emit(cursor.CurrentForward(), cursor.CurrentPass(), out))
        return false;
    }
  }
  endSounding(lastNoteTime);

  // End of track, after the tracks' own end times so trailing silence stays.
  int32_t end = 0;
  for (int slot = std::max(first, 0); slot <= last && slot < int(m_tracks.size()); ++slot)
    if (m_tracks[size_t(slot)])
      if (const CMidiEvent* latest = m_tracks[size_t(slot)]->GetLatest())
        end = std::max(end, latest->GetAbsoluteTime());
  const int32_t written = end - offset;
  try {
    MidiWriteDelta(out, written > lastTime ? uint32_t(written - lastTime) : 0, runningStatus);
    const uint8_t endOfTrack[3] = {0xFF, 0x2F, 0x00};
    MidiWriteBytes(out, endOfTrack, 3);
  } catch (const CMidiObject::CmmioError&) {
    return false;
  }
  return writer.EndChunk(chunk, smf::SizeOrder::kBigEndian);
}
