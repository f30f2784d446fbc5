// Standard MIDI Files: load, save and load again. The second load gives the
// events of the first, except what the first save changes on purpose: it
// closes notes left sounding, ends every track and merges the tracks of a
// format-0 file (compared apart from those). A song once saved is a fixed
// point: saving and loading it again gives exactly the same events.
// MIDI_FUZZ_STRICT=0 compares only the fixed point. Every input is also read
// a second time through the event classes alone, which must give the same.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_common.h"
#include "midi/song_doc.h"
#include "tests/midi/song_dump.h"

namespace {

void PrintDifference(const std::vector<std::vector<std::string>>& a,
                     const std::vector<std::vector<std::string>>& b)
{
  for (size_t t = 0; t < std::max(a.size(), b.size()); ++t) {
    std::fprintf(stderr, "track %zu:\n", t);
    size_t n = std::max(t < a.size() ? a[t].size() : 0, t < b.size() ? b[t].size() : 0);
    for (size_t i = 0; i < n; ++i)
      std::fprintf(stderr, "  %-30s | %s\n", t < a.size() && i < a[t].size() ? a[t][i].c_str() : "",
                   t < b.size() && i < b[t].size() ? b[t][i].c_str() : "");
  }
}

bool Strict()
{
  static const bool strict = [] {
    const char* value = std::getenv("MIDI_FUZZ_STRICT");
    return !(value && std::string_view(value) == "0");
  }();
  return strict;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  kvfuzz::InstallQuestions();
  MidiSongDoc doc;
  ScopedMidiDoc scope(doc);
  const int result = doc.m_song.LoadImage(std::span(data, size));
  {
    // Channel events taken straight from the bytes read as the event
    // classes read them.
    MidiSongDoc classes;
    ScopedMidiDoc scopeClasses(classes);
    CMidiSong::s_readPlainEvents = false;
    const int classResult = classes.m_song.LoadImage(std::span(data, size));
    CMidiSong::s_readPlainEvents = true;
    if (classResult != result || kvtest::DumpLoadedSong(classes.m_song) != kvtest::DumpLoadedSong(doc.m_song))
      kvfuzz::Fail("reading straight from the bytes differs from reading through the event classes");
  }
  if (result != 1)
    return 0;
  CMidiSong& song = doc.m_song;
  if (song.CountTracks() > 127)
    kvfuzz::Fail("more than 127 tracks");
  const int mode = song.m_header.m_wFormat == 0 ? kSaveFormat0 : kSaveFormat1;
  std::vector<uint8_t> saved;
  if (!song.SaveImage(saved, mode))
    return 0;
  MidiSongDoc again;
  ScopedMidiDoc scopeAgain(again);
  if (again.m_song.LoadImage(saved) != 1)
    kvfuzz::Fail("a saved song does not load");
  if (Strict() && !(song.m_header.m_wFormat == 0 && song.CountTracks() > 1)) {
    const int filter = kvtest::kDumpNoEndOfTrack | kvtest::kDumpNoNoteOffs;
    auto first = kvtest::DumpSong(song, filter);
    auto second = kvtest::DumpSong(again.m_song, filter);
    if (first != second) {
      PrintDifference(first, second);
      kvfuzz::Fail("the second load differs from the first");
    }
  }
  std::vector<uint8_t> savedAgain;
  if (!again.m_song.SaveImage(savedAgain, mode))
    kvfuzz::Fail("a loaded saved song cannot be saved");
  // The same bytes load to the same events: only a save that differs from
  // the first needs loading to be compared.
  if (savedAgain == saved)
    return 0;
  MidiSongDoc third;
  ScopedMidiDoc scopeThird(third);
  if (third.m_song.LoadImage(savedAgain) != 1)
    kvfuzz::Fail("a saved song does not load the second time");
  auto second = kvtest::DumpSong(again.m_song);
  auto thirdDump = kvtest::DumpSong(third.m_song);
  if (second != thirdDump) {
    PrintDifference(second, thirdDump);
    kvfuzz::Fail("save and load of a saved song changed its events");
  }
  return 0;
}
