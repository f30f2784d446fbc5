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

  /// The play range over bars counted from 1: the loop starts at bar from
  /// (unset for bar 1 or below) and ends after bar to (unset when it is 0
  /// or before from). The bars are kept for SyncLoopBars.
  void SetLoopBars(int from, int to)
  {
    m_nLoopFromBar = from;
    m_nLoopToBar = to;
    SyncLoopBars();
  }
  /// The loop's ticks from the bars kept, after the song or its bar map
  /// changed (a song made again clears them).
  void SyncLoopBars()
  {
    constexpr int32_t kUnset = 0x7FFFFFFF;
    BarMapLock lock(m_barMap);
    auto bar = [&](int number) -> const BAR_INFO* {
      if (number < 0)
        return nullptr;
      if (!m_barMap.At(number))
        ExtendBarMap();
      return m_barMap.At(number);
    };
    const BAR_INFO* start = m_nLoopFromBar > 1 ? bar(m_nLoopFromBar - 1) : nullptr;
    const BAR_INFO* end = m_nLoopToBar >= m_nLoopFromBar && m_nLoopToBar > 0 ? bar(m_nLoopToBar - 1) : nullptr;
    m_nLoopStart = start ? start->start : kUnset;
    m_nLoopEnd = end ? end->End() : kUnset;
  }

  CMidiSong m_song;
  CBarMap m_barMap;
  int m_nLoopFromBar = 0;  // the play range's bars, 0 = none
  int m_nLoopToBar = 0;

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
