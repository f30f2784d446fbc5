#include "tools/recognize/recognized_midi.h"

#include "midi/score_midi_link.h"
#include "midi/score_to_midi.h"
#include "recognition/notes/recognize_files.h"
#include "score/score_header.h"
#include "score/store_globals.h"

bool RecognizeFilesToNotesAndMidi(const std::vector<std::filesystem::path>& files,
                                  const std::filesystem::path& midiPath, std::vector<ListedNote>& notes,
                                  std::string& error)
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
  if (midiPath.empty())
    return true;
  bool saved = false;
  if (CreateScoreMidDoc(header, score)) {
    ConvertScoreToMidi(score, 3, 0);
    saved = SaveScoreMidiFile(header, score, midiPath) != 0;
  }
  CloseScoreMidDocs(header);
  if (!saved)
    error = midiPath.string() + ": the MIDI file could not be written";
  return saved;
}
