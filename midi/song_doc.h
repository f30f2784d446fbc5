// A document context that holds a song and its bar map: what the event
// classes reach through the current document (tracks, undo list, bar map,
// tempo) answered from the song. The MIDI document builds on it; tests use
// it as it stands.
#pragma once

#include "midi/bar_map.h"
#include "midi/midi_doc_context.h"
#include "midi/midi_song.h"

class MidiSongDoc : public MidiDocContext {
 public:
  MidiSongDoc() { m_song.m_pBarMap = &m_barMap; }

  CMidiTrack* GetTrack(int number) override { return m_song.GetTrack(number); }
  MidiUndoSink* GetUndoList() override { return &m_song.m_undo; }
  void CommitUndo() override { m_song.m_redo.Commit(); }

  bool FindBar(int32_t tick, MidiBarInfo& bar) override { return Fill(m_barMap.FindBar(tick), bar); }
  bool GetBar(int32_t number, MidiBarInfo& bar) override { return Fill(number, bar); }
  void ExtendBarMap() override
  {
    if (m_barMap.GetCount() == 0)
      RebuildBarMap();
    else
      m_barMap.ExtendTo(m_nSongEnd);
  }
  void RebuildBarMap() override { m_song.BuildBarMap(m_barMap); }
  int32_t GetTempoAt(int32_t time) override { return int32_t(m_song.GetTempoAt(time)); }

  CMidiSong m_song;
  CBarMap m_barMap;

 private:
  bool Fill(int index, MidiBarInfo& bar) const
  {
    const BAR_INFO* record = m_barMap.At(index);
    if (!record)
      return false;
    bar.number = index;
    bar.start = record->start;
    bar.length = int32_t(record->length);
    bar.beats = record->beats;
    return true;
  }
};
