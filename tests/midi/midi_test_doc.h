// A MIDI document stand-in for the object tests: regular tracks, a bar map
// of equal bars, an undo list that keeps its records, and recorded hints.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "midi/event_factory.h"
#include "midi/midi_doc_context.h"
#include "midi/midi_item.h"
#include "midi/midi_stream.h"
#include "midi/midi_track.h"

namespace miditest {

class RecordingUndo : public MidiUndoSink {
 public:
  ~RecordingUndo() override
  {
    for (auto& record : records)
      if (record.owned)
        delete record.object;
  }
  uint16_t AddRecord(const MidiUndoRecordData& record) override
  {
    records.push_back(record);
    return static_cast<uint16_t>(records.size());
  }
  std::vector<MidiUndoRecordData> records;
};

class TestDoc : public MidiDocContext {
 public:
  TestDoc() : m_scope(*this) {}
  ~TestDoc() override
  {
    // Free tracks while this document is still current.
    m_tracks.clear();
  }

  CMidiTrack& AddTrack(int number)
  {
    auto& slot = m_tracks[number];
    slot = std::make_unique<CMidiTrack>(number);
    return *slot;
  }
  CMidiTrack* GetTrack(int number) override
  {
    auto it = m_tracks.find(number);
    return it == m_tracks.end() ? nullptr : it->second.get();
  }
  MidiUndoSink* GetUndoList() override { return &undo; }

  // Bars of barLength ticks and `beats` beats from tick 0, up to barCount.
  bool FindBar(int32_t tick, MidiBarInfo& bar) override
  {
    if (tick < 0 || tick >= barLength * barCount)
      return false;
    return GetBar(tick / barLength, bar);
  }
  bool GetBar(int32_t number, MidiBarInfo& bar) override
  {
    if (number < 0 || number >= barCount)
      return false;
    bar = {number, number * barLength, barLength, beats};
    return true;
  }
  void NotifyViews(const MidiHintRecord& record) override { hints.push_back(record.hint); }

  int32_t barLength = 1536;
  int32_t beats = 4;
  int32_t barCount = 100;
  RecordingUndo undo;
  std::vector<int> hints;

 private:
  ScopedMidiDoc m_scope;
  std::map<int, std::unique_ptr<CMidiTrack>> m_tracks;
};

/// Reads track data, each event linked as the latest. Stops at the first
/// corrupt event; returns the events that were linked (a note-off that
/// finds no note to end is not).
inline int ReadTrackData(const std::vector<uint8_t>& bytes, CMidiTrack& track)
{
  MidiInStream in(bytes);
  int count = 0;
  try {
    while (!in.AtEnd()) {
      const uint32_t delta = MidiReadVarLen(in);
      const uint8_t status = MidiReadStatus(in);
      std::unique_ptr<CMidiEvent> event = MidiCreateEventForStatus(status);
      if (!event || !event->Read(in, status, static_cast<int32_t>(delta)))
        break;
      if (event->LinkToTrack(track, false, 0) != 0)
        ++count;
    }
  } catch (const CMidiObject::CmmioError&) {
  }
  return count;
}

/// Writes a track's events earliest first with running status.
inline std::vector<uint8_t> WriteTrackData(const CMidiTrack& track, int part = 1)
{
  MidiOutStream out;
  uint8_t running = 0;
  int32_t last = 0;
  uint16_t position = track.Events().TailIndex();
  while (auto* event = static_cast<CMidiEvent*>(track.Events().GetNext(position, 1)))
    event->Write(out, running, last, 0, part);
  return out.Bytes();
}

/// Events of a track, earliest first.
inline std::vector<CMidiEvent*> EventsOf(const CMidiTrack& track)
{
  std::vector<CMidiEvent*> events;
  uint16_t position = track.Events().TailIndex();
  while (auto* event = static_cast<CMidiEvent*>(track.Events().GetNext(position, 1))) events.push_back(event);
  return events;
}

}  // namespace miditest
