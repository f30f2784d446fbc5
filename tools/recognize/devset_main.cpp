// recognize_devset: recognises every piece of the development set (its
// 300 dpi, degraded and scan-like page files) and prints per piece the note F1 by onset
// and by sequence, then the means and the number of pieces below 0.80 by
// sequence. With --drift, each page's line is followed by where its onsets
// first part from the truth's for good, with the notes of both lists there.
//
// --image NAME reads another page file of each piece folder (a grey or
// colour copy made beside the others).
//
//   recognize_devset [--only 300|degraded|scanlike] [--image NAME] [--drift] DEVSET_DIR [PIECE_ID...]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/recognize/devset_scoring.h"

namespace {

void PrintNotes(const char* label, const std::vector<ListedNote>& notes)
{
  std::printf("#   %s:", label);
  for (const ListedNote& n : notes) std::printf(" %g:%d/%g", n.onset, n.pitch, n.duration);
  std::printf("\n");
}

void PrintDrift(const DevSetDrift& d)
{
  if (!d.found) {
    std::printf("#   no drift\n");
    return;
  }
  std::printf("#   drift at truth onset %g (recognised %g): shift %+g quarters\n", d.truthOnset,
              d.recognisedOnset, d.shift);
  std::printf("#   runs (truth onset, shift, notes):");
  for (const DevSetDrift::Run& run : d.runs)
    if (run.notes > 2)
      std::printf(" %g%+g x%d", run.truthOnset, run.shift, run.notes);
  std::printf("\n");
  PrintNotes("truth", d.truthNotes);
  PrintNotes("recognised", d.recognisedNotes);
}

}  // namespace

int main(int argc, char** argv)
{
  std::vector<std::string> images = {"score-300.tif", "score-300-degraded.tif", "score-300-scanlike.tif"};
  std::filesystem::path root;
  std::vector<std::string> only;
  bool drift = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      const std::string which = argv[++i];
      images = {which == "degraded"   ? "score-300-degraded.tif"
                : which == "scanlike" ? "score-300-scanlike.tif"
                                      : "score-300.tif"};
    } else if (std::strcmp(argv[i], "--image") == 0 && i + 1 < argc) {
      images = {argv[++i]};
    } else if (std::strcmp(argv[i], "--drift") == 0) {
      drift = true;
    } else if (root.empty()) {
      root = argv[i];
    } else {
      only.emplace_back(argv[i]);
    }
  }
  if (root.empty()) {
    std::fprintf(stderr,
                 "usage: %s [--only 300|degraded|scanlike] [--image NAME] [--drift] DEVSET_DIR [PIECE_ID...]\n",
                 argv[0]);
    return 2;
  }
  std::vector<std::filesystem::path> pieces = DevSetPieces(root);
  if (!only.empty())
    std::erase_if(pieces, [&](const std::filesystem::path& p) {
      return std::find(only.begin(), only.end(), p.filename().string()) == only.end();
    });
  if (pieces.empty()) {
    std::fprintf(stderr, "%s: no pieces in %s\n", argv[0], root.c_str());
    return 1;
  }
  std::printf("piece\timage\tonset_f1\tsequence_f1\trecognised\ttruth\n");
  for (const std::string& image : images) {
    double onsetSum = 0, sequenceSum = 0;
    int below = 0;
    for (const auto& piece : pieces) {
      const DevSetPageResult r = RecognizeDevSetImage(piece, image);
      std::printf("%s\t%s\t%.3f\t%.3f\t%d\t%d%s%s\n", r.piece.c_str(), image.c_str(), r.onset.F1(),
                  r.sequence.F1(), r.onset.recognised, r.onset.truth, r.error.empty() ? "" : "\t",
                  r.error.c_str());
      if (drift)
        PrintDrift(r.drift);
      std::fflush(stdout);
      onsetSum += r.onset.F1();
      sequenceSum += r.sequence.F1();
      below += r.sequence.F1() < 0.80;
    }
    std::printf("MEAN\t%s\t%.3f\t%.3f\tbelow 0.80: %d of %zu\n", image.c_str(),
                onsetSum / double(pieces.size()), sequenceSum / double(pieces.size()), below, pieces.size());
  }
  return 0;
}
