// The recognise tool's work: page image files into one score, its note list
// and, on request, the score's MIDI mirror saved as a Standard MIDI File.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "recognition/notes/note_listing.h"

class CMidDoc;

// Recognises the files and lists the notes; with a midiPath, also builds the
// score's mirror through the score-MIDI link and saves it there. False with
// a message when nothing was recognised or the file could not be written.
bool RecognizeFilesToNotesAndMidi(const std::vector<std::filesystem::path>& files,
                                  const std::filesystem::path& midiPath, std::vector<ListedNote>& notes,
                                  std::string& error);

// Recognises the files, lists the score's notes and converts the score into
// its mirror, whose notes are listed in the same form; false with a message
// when nothing was recognised or no mirror could be made.
bool RecognizeFilesToNotesAndMirrorNotes(const std::vector<std::filesystem::path>& files,
                                         std::vector<ListedNote>& notes, std::vector<ListedNote>& mirrorNotes,
                                         std::string& error);

// The sounding notes of a mirror as a note list: the part and staff of the
// bar marker that owns each note, onset and length in quarter notes (a tied
// chain as one note), the key played; sorted as ListScoreNotes sorts.
// With the score, its grace notes are left out, as ListScoreNotes leaves them
// out, and the note before them keeps the time they are played in.
std::vector<ListedNote> ListMirrorNotes(const CMidDoc& mirror, ScoreBuffer* score = nullptr);
