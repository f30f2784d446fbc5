// recognize_midi: as recognize_notes (which hands it its -o runs), with the
// score's MIDI mirror saved as a Standard MIDI File after -o.
//
//   recognize_midi page1.tif [page2.tif ...] [-o score.mid]
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/recognize/recognized_midi.h"

int main(int argc, char** argv)
{
  std::vector<std::filesystem::path> files;
  std::filesystem::path midi;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0) {
      if (i + 2 != argc || files.empty()) {
        files.clear();
        break;
      }
      midi = argv[++i];
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: %s PAGE_IMAGE... [-o FILE.mid]\n", argv[0]);
    return 2;
  }
  std::vector<ListedNote> notes;
  std::string error;
  if (!RecognizeFilesToNotesAndMidi(files, midi, notes, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    if (notes.empty())
      return 1;
  }
  for (const ListedNote& n : notes) std::printf("%s\n", FormatNoteLine(n).c_str());
  return error.empty() ? 0 : 1;
}
