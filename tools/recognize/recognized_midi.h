// The recognise tool's work: page image files into one score, its note list
// and, on request, the score's MIDI mirror saved as a Standard MIDI File.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "recognition/notes/note_listing.h"

// Recognises the files and lists the notes; with a midiPath, also builds the
// score's mirror through the score-MIDI link and saves it there. False with
// a message when nothing was recognised or the file could not be written.
bool RecognizeFilesToNotesAndMidi(const std::vector<std::filesystem::path>& files,
                                  const std::filesystem::path& midiPath, std::vector<ListedNote>& notes,
                                  std::string& error);
