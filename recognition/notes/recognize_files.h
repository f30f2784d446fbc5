// Page image files recognised into one new score with notes, and the score's
// notes listed: the path of the developer tool, the known-results test and
// the benchmark.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "recognition/notes/note_listing.h"
#include "recognition/page/page_recognizer.h"

// Every page of every file, in order; false with a message when a file
// cannot be read.
bool JobForFiles(const std::vector<std::filesystem::path>& files, RecognitionJob& job, std::string& error);

// Recognises the files into one new score with the note stage installed;
// false with a message when nothing was recognised.
bool RecognizeFilesIntoScore(const std::vector<std::filesystem::path>& files, RecognitionResult& result,
                             std::string& error);

// Recognises the files into one score with the note stage installed and
// lists its notes; false with a message when nothing was recognised.
bool RecognizeNotesOfFiles(const std::vector<std::filesystem::path>& files, std::vector<ListedNote>& notes,
                           std::string& error);
