// Event lists of a song as short texts, for comparing loads and saves:
// "<time> <status> <data>" per event, earliest first, per track.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "midi/channel_events.h"
#include "midi/meta_events.h"
#include "midi/midi_song.h"

namespace kvtest {

inline std::string DescribeEvent(const CMidiEvent& event)
{
  char head[48];
  std::snprintf(head, sizeof head, "%d %02X", int(event.GetAbsoluteTime()), unsigned(event.m_byStatus));
  std::string text = head;
  auto hex = [&](unsigned v) {
    char b[4];
    std::snprintf(b, sizeof b, " %02X", v & 0xFF);
    text += b;
  };
  if (auto* channel = dynamic_cast<const CMidiChannelEvent*>(&event)) {
    hex(channel->m_byEntry);
    hex(channel->m_byData1);
    if (channel->DataCount() > 1)
      hex(channel->m_byData2);
  } else if (auto* meta = dynamic_cast<const CMidiMetaEvent*>(&event)) {
    hex(meta->m_byType);
  }
  if (!dynamic_cast<const CMidiChannelEvent*>(&event)) {
    text += " [";
    for (int i = 0; i < event.GetDataLength(); ++i) hex(event.GetData()[i]);
    text += " ]";
  }
  return text;
}

// What a dump leaves out.
enum DumpFilter { kDumpAll = 0, kDumpNoEndOfTrack = 1, kDumpNoNoteOffs = 2 };

inline std::vector<std::string> DumpTrack(const CMidiTrack& track, int filter = kDumpAll)
{
  std::vector<std::string> lines;
  uint16_t position = track.Events().TailIndex();
  while (auto* event = static_cast<CMidiEvent*>(track.Events().GetNext(position, 1))) {
    if ((filter & kDumpNoEndOfTrack) && event->IsEndOfTrack())
      continue;
    if ((filter & kDumpNoNoteOffs) && event->IsNote() && event->IsNoteOff())
      continue;
    lines.push_back(DescribeEvent(*event));
  }
  return lines;
}

inline std::vector<std::vector<std::string>> DumpSong(const CMidiSong& song, int filter = kDumpAll)
{
  std::vector<std::vector<std::string>> tracks;
  for (int slot = song.FirstTrack(); slot != CMidiSong::kNoTrack; slot = song.NextTrack(slot))
    tracks.push_back(DumpTrack(*song.GetTrack(slot), filter));
  return tracks;
}

// Everything a load leaves in a song: each event with its node index and,
// for notes, its partner's index, and the channels used.
inline std::string DumpLoadedSong(const CMidiSong& song)
{
  std::string text = "channels " + std::to_string(song.m_usedChannels) + "\n";
  for (int slot = song.FirstTrack(); slot != CMidiSong::kNoTrack; slot = song.NextTrack(slot)) {
    const CMidiTrack& track = *song.GetTrack(slot);
    text += "track " + std::to_string(slot) + "\n";
    uint16_t position = track.Events().TailIndex();
    while (auto* event = static_cast<CMidiEvent*>(track.Events().GetNext(position, 1))) {
      text += std::to_string(event->m_wIndex) + ": " + DescribeEvent(*event);
      if (const CMidiEvent* partner = event->GetPartner())
        text += " partner " + std::to_string(partner->m_wIndex);
      text += "\n";
    }
  }
  return text;
}

}  // namespace kvtest
