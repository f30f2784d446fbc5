// recognize_notes: recognises page image files into one score, without a
// window, and prints its notes, one per line: part, staff, onset and
// duration in quarter notes from the start of the score, MIDI pitch. With
// -o after the images, the score's MIDI mirror is saved as a Standard MIDI
// File too, by recognize_midi beside this tool.
//
//   recognize_notes page1.tif [page2.tif ...] [-o score.mid]
//
// The tool links the recognition engine only: the MIDI side (and the sound
// libraries under it) is loaded by recognize_midi, only when a file is asked
// for.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "recognition/notes/recognize_files.h"

int main(int argc, char** argv)
{
  std::vector<std::filesystem::path> files;
  bool midi = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0) {
      midi = i + 2 == argc && !files.empty();
      if (!midi)
        files.clear();
      break;
    }
    files.emplace_back(argv[i]);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: %s PAGE_IMAGE... [-o FILE.mid]\n", argv[0]);
    return 2;
  }
  if (midi) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string helper = ((ec ? std::filesystem::path(argv[0]) : self).parent_path() / "recognize_midi").string();
    argv[0] = const_cast<char*>(helper.c_str());
    execv(helper.c_str(), argv);
    std::fprintf(stderr, "%s: %s\n", helper.c_str(), std::strerror(errno));
    return 1;
  }
  std::vector<ListedNote> notes;
  std::string error;
  if (!RecognizeNotesOfFiles(files, notes, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  for (const ListedNote& n : notes) std::printf("%s\n", FormatNoteLine(n).c_str());
  return 0;
}
