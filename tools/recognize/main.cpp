// recognize_notes: recognises page image files into one score, without a
// window, and prints its notes, one per line: part, staff, onset and
// duration in quarter notes from the start of the score, MIDI pitch.
//
//   recognize_notes page1.tif [page2.tif ...]
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "recognition/notes/recognize_files.h"

int main(int argc, char** argv)
{
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PAGE_IMAGE...\n", argv[0]);
    return 2;
  }
  std::vector<std::filesystem::path> files(argv + 1, argv + argc);
  std::vector<ListedNote> notes;
  std::string error;
  if (!RecognizeNotesOfFiles(files, notes, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  for (const ListedNote& n : notes) std::printf("%s\n", FormatNoteLine(n).c_str());
  return 0;
}
