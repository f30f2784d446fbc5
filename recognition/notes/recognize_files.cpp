/*
 * Turns a list of image files into a job with one entry per page, runs that job into a new score
 * while a note stage is in place, then lists the score's notes. Each function builds on the one
 * before it and hands its error text up unchanged.
 */
#include "recognition/notes/recognize_files.h"

#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "recognition/notes/note_stage.h"
#include "score/score_header.h"
#include "score/store_globals.h"

bool JobForFiles(const std::vector<std::filesystem::path>& files, RecognitionJob& job, std::string& error)
{
  job = {};
  for (const auto& file : files) {
    kv::ImagingErrorList errors;
    const std::optional<int> pages = kv::CountImagePages(file, errors);
    // One bad file fails the whole list, though job keeps the pages of the files before it.
    if (!pages || *pages < 1) {
      error = file.string() + ": not a readable page image";
      return false;
    }
    // Pages count from 1: a two-page file adds {file, 1} and {file, 2}.
    for (int p = 1; p <= *pages; ++p) job.pages.push_back({file, p});
  }
  if (job.pages.empty()) {
    error = "no page image given";
    return false;
  }
  return true;
}

bool RecognizeFilesIntoScore(const std::vector<std::filesystem::path>& files, RecognitionResult& result,
                             std::string& error)
{
  RecognitionJob job;
  if (!JobForFiles(files, job, error))
    return false;
  NoteRecognitionStage stage;
  // Declared after stage, so it is destroyed first, while stage still exists.
  ScopedRecognitionStageServices scope(stage);
  result = RecognizePagesIntoNewScore(job);
  if (result.status != RecognitionStatus::Done || !result.header) {
    error = result.message.empty() ? "recognition did not finish" : result.message;
    return false;
  }
  return true;
}

bool RecognizeNotesOfFiles(const std::vector<std::filesystem::path>& files, std::vector<ListedNote>& notes,
                           std::string& error)
{
  RecognitionResult result;
  if (!RecognizeFilesIntoScore(files, result, error))
    return false;
  // Also destroyed before result, whose header it points to.
  ScopedCurrentScore current(result.header.get());
  notes = ListScoreNotes(GetCurrentScore(result.header.get()));
  return true;
}
