#include "tools/recognize/devset_scoring.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "recognition/notes/recognize_files.h"

namespace {

constexpr double kSixtyFourth = 1.0 / 16.0;  // in quarter notes

// Onset order, lower pitch first within a chord.
std::vector<ListedNote> InOnsetOrder(std::vector<ListedNote> notes)
{
  std::stable_sort(notes.begin(), notes.end(), [](const ListedNote& a, const ListedNote& b) {
    if (std::abs(a.onset - b.onset) > 1e-6)
      return a.onset < b.onset;
    return a.pitch < b.pitch;
  });
  return notes;
}

bool SameDuration(double a, double b)
{
  return std::abs(a - b) <= kSixtyFourth + 1e-9;
}

}  // namespace

std::vector<ListedNote> LoadDevSetNotes(const std::filesystem::path& file)
{
  std::vector<ListedNote> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int track = 0, channel = 0;
    ListedNote n;
    if (fields >> track >> channel >> n.onset >> n.duration >> n.pitch) {
      n.part = track;
      out.push_back(n);
    }
  }
  return out;
}

DevSetScore ScoreByOnset(const std::vector<ListedNote>& recognised, const std::vector<ListedNote>& truth)
{
  DevSetScore s{int(recognised.size()), int(truth.size()), 0};
  // Truth in onset order: each recognised note looks only at the truth notes
  // that start within a 64th of it.
  const std::vector<ListedNote> sorted = InOnsetOrder(truth);
  std::vector<bool> used(sorted.size(), false);
  for (const ListedNote& r : recognised) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), r.onset - kSixtyFourth - 1e-9,
                               [](const ListedNote& t, double onset) { return t.onset < onset; });
    for (; it != sorted.end() && it->onset <= r.onset + kSixtyFourth + 1e-9; ++it) {
      const size_t i = size_t(it - sorted.begin());
      if (!used[i] && it->pitch == r.pitch && SameDuration(it->duration, r.duration)) {
        used[i] = true;
        ++s.matched;
        break;
      }
    }
  }
  return s;
}

DevSetScore ScoreBySequence(const std::vector<ListedNote>& recognised, const std::vector<ListedNote>& truth)
{
  DevSetScore s{int(recognised.size()), int(truth.size()), 0};
  const std::vector<ListedNote> a = InOnsetOrder(recognised), b = InOnsetOrder(truth);
  // Two rows of the LCS table are enough for its length.
  std::vector<int> previous(b.size() + 1, 0), current(b.size() + 1, 0);
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < b.size(); ++j)
      current[j + 1] = a[i].pitch == b[j].pitch && SameDuration(a[i].duration, b[j].duration)
                           ? previous[j] + 1
                           : std::max(previous[j + 1], current[j]);
    std::swap(previous, current);
  }
  s.matched = previous[b.size()];
  return s;
}

std::vector<std::filesystem::path> DevSetPieces(const std::filesystem::path& root)
{
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(root, ec))
    if (entry.is_directory() && std::filesystem::exists(entry.path() / "notes.tsv"))
      out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

DevSetPageResult RecognizeDevSetImage(const std::filesystem::path& piece, const std::string& image)
{
  DevSetPageResult result;
  result.piece = piece.filename().string();
  result.image = image;
  const std::vector<ListedNote> truth = LoadDevSetNotes(piece / "notes.tsv");
  std::vector<ListedNote> notes;
  RecognizeNotesOfFiles({piece / image}, notes, result.error);
  result.onset = ScoreByOnset(notes, truth);
  result.sequence = ScoreBySequence(notes, truth);
  return result;
}
