#include "tools/recognize/recognized_midi.h"

#include <algorithm>
#include <cmath>

#include "midi/midi_doc.h"
#include "midi/note_events.h"
#include "midi/score_midi_link.h"
#include "midi/score_to_midi.h"
#include "recognition/notes/recognize_files.h"
#include "score/score_header.h"
#include "score/store_globals.h"

namespace {

// Recognises the files into a score with a converted mirror and hands both
// to use; false with a message when either could not be made.
template <typename Use>
bool WithConvertedMirror(const std::vector<std::filesystem::path>& files, std::vector<ListedNote>& notes,
                         std::string& error, Use use)
{
  // As in the program: the store reaches the score's mirror through the link.
  ScoreMidiLinkFacade link;
  ScopedScoreMidiFacade linkScope(link);
  RecognitionResult result;
  if (!RecognizeFilesIntoScore(files, result, error))
    return false;
  ScoreHeaderBuffer* header = result.header.get();
  ScopedCurrentScore current(header);
  ScoreBuffer* score = GetCurrentScore(header);
  notes = ListScoreNotes(score);
  if (!CreateScoreMidDoc(header, score)) {
    error = "no MIDI mirror could be made for the score";
    return false;
  }
  ConvertScoreToMidi(score, 3, 0);
  CMidDoc* mirror = FindScoreMidDoc(header, score);
  const bool done = mirror && use(header, score, *mirror);
  CloseScoreMidDocs(header);
  return done;
}

}  // namespace

bool RecognizeFilesToNotesAndMidi(const std::vector<std::filesystem::path>& files,
                                  const std::filesystem::path& midiPath, std::vector<ListedNote>& notes,
                                  std::string& error)
{
  if (midiPath.empty())
    return RecognizeNotesOfFiles(files, notes, error);
  const bool saved =
      WithConvertedMirror(files, notes, error, [&](ScoreHeaderBuffer* header, ScoreBuffer* score, CMidDoc&) {
        return SaveScoreMidiFile(header, score, midiPath) != 0;
      });
  if (!saved && !notes.empty())
    error = midiPath.string() + ": the MIDI file could not be written";
  return saved;
}

bool RecognizeFilesToNotesAndMirrorNotes(const std::vector<std::filesystem::path>& files,
                                         std::vector<ListedNote>& notes, std::vector<ListedNote>& mirrorNotes,
                                         std::string& error)
{
  return WithConvertedMirror(files, notes, error, [&](ScoreHeaderBuffer*, ScoreBuffer* score, CMidDoc& mirror) {
    mirrorNotes = ListMirrorNotes(mirror, score);
    return true;
  });
}

std::vector<ListedNote> ListMirrorNotes(const CMidDoc& mirror, ScoreBuffer* score)
{
  std::vector<ListedNote> out, graces;
  const CMidiSong& song = mirror.m_song;
  const double ticksPerQuarter = song.m_curTimeBase ? song.m_curTimeBase / 4.0 : 96.0;
  for (int t = song.FirstTrack(); t != CMidiSong::kNoTrack; t = song.NextTrack(t)) {
    const CMidiTrack* track = song.GetTrack(t);
    if (!track)
      continue;
    for (uint16_t i = track->Events().TailIndex(); i; i = track->Events().PrevIndex(i)) {
      const CMidiEvent* e = track->GetEvent(i);
      // A tied note-on continues a chain begun by an earlier one.
      if (!e || !e->IsNote() || !e->IsNoteOn() || e->IsTied())
        continue;
      MirrorScorePlace place;
      if (!FindMirrorEventPlace(*e, place))
        continue;
      ListedNote n;
      n.part = place.part + 1;
      n.staff = place.staff + 1;
      n.onset = e->EventTime() / ticksPerQuarter;
      n.duration = e->GetTiedLength() / ticksPerQuarter;
      n.pitch = e->GetKey();
      const bool grace = score && IsGraceNote(score, place.part, place.page, place.system, place.staff, place.offset);
      (grace ? graces : out).push_back(n);
    }
  }
  // The mirror plays grace notes in time taken from the note before them:
  // that note gets it back.
  for (ListedNote& n : out)
    for (bool more = true; more;) {
      more = false;
      for (const ListedNote& g : graces)
        if (g.part == n.part && g.staff == n.staff && std::abs(g.onset - (n.onset + n.duration)) < 1e-6) {
          n.duration += g.duration;
          more = true;
        }
    }
  std::stable_sort(out.begin(), out.end(), [](const ListedNote& a, const ListedNote& b) {
    return a.part != b.part ? a.part < b.part : a.staff != b.staff ? a.staff < b.staff : a.onset < b.onset;
  });
  // Two voices striking one key of a staff together (a unison, on one head
  // or two) are heard once, as long as the longer note, as the saved file
  // plays them.
  std::vector<ListedNote> heard;
  heard.reserve(out.size());
  for (const ListedNote& n : out) {
    auto it = heard.rbegin();
    for (; it != heard.rend() && it->part == n.part && it->staff == n.staff && std::abs(it->onset - n.onset) < 1e-6;
         ++it)
      if (it->pitch == n.pitch)
        break;
    if (it != heard.rend() && it->part == n.part && it->staff == n.staff && std::abs(it->onset - n.onset) < 1e-6 &&
        it->pitch == n.pitch)
      it->duration = std::max(it->duration, n.duration);
    else
      heard.push_back(n);
  }
  return heard;
}
