/*
 * Loads a piece's truth notes, has its page images recognised, and compares the two note lists by
 * onset, by sequence and for a lasting slip in time. RecognizeDevSetImage runs that whole path for
 * one image name. The comparisons sort their own copies where order matters, so callers may pass
 * lists in any order, and they share one tolerance for durations. Onset scoring compares absolute
 * times; the other two align notes by pitch and duration alone, which is what lets the drift
 * search measure how far matched notes lie apart in time.
 */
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
    // Onsets closer than this count as one chord, so rounding noise does not decide the order of
    // its notes.
    if (std::abs(a.onset - b.onset) > 1e-6)
      return a.onset < b.onset;
    return a.pitch < b.pitch;
  });
  return notes;
}

bool SameDuration(double a, double b)
{
  // The small extra keeps a difference of exactly a 64th inside despite rounding: 0.5 and 0.5625
  // agree, 0.5 and 0.625 do not.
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
    // The header row fails to parse as a number and is dropped here, as are blank or short lines.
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
    // Jumps to the start of the window: for an onset of 2.0, truth notes from 1.9375 to 2.0625 are
    // tried.
    auto it = std::lower_bound(sorted.begin(), sorted.end(), r.onset - kSixtyFourth - 1e-9,
                               [](const ListedNote& t, double onset) { return t.onset < onset; });
    for (; it != sorted.end() && it->onset <= r.onset + kSixtyFourth + 1e-9; ++it) {
      const size_t i = size_t(it - sorted.begin());
      if (!used[i] && it->pitch == r.pitch && SameDuration(it->duration, r.duration)) {
        // A truth note can be claimed once, so a note recognised twice scores one match and still
        // counts twice in the recognised total.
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
    // After the swap the finished row is in previous, which is why the result is read from there;
    // with an empty list it stays 0.
    std::swap(previous, current);
  }
  s.matched = previous[b.size()];
  return s;
}

DevSetDrift FindFirstDrift(const std::vector<ListedNote>& recognised, const std::vector<ListedNote>& truth)
{
  DevSetDrift drift;
  const std::vector<ListedNote> a = InOnsetOrder(recognised), b = InOnsetOrder(truth);
  auto same = [&](size_t i, size_t j) {
    return a[i].pitch == b[j].pitch && SameDuration(a[i].duration, b[j].duration);
  };
  // The whole LCS table, walked back for the matched pairs.
  const size_t width = b.size() + 1;
  // Row i, column j holds the longest match between the first i recognised and first j truth
  // notes; row 0 and column 0 stay 0 as the empty cases.
  std::vector<int> table((a.size() + 1) * width, 0);
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b.size(); ++j)
      table[(i + 1) * width + j + 1] = same(i, j)
                                           ? table[i * width + j] + 1
                                           : std::max(table[i * width + j + 1], table[(i + 1) * width + j]);
  std::vector<std::pair<size_t, size_t>> pairs;  // (recognised, truth)
  // Walks from the last cell towards the first, so pairs come out backwards and are reversed
  // below. On a tie the recognised note is dropped first.
  for (size_t i = a.size(), j = b.size(); i > 0 && j > 0;) {
    if (same(i - 1, j - 1) && table[i * width + j] == table[(i - 1) * width + j - 1] + 1) {
      pairs.emplace_back(i - 1, j - 1);
      --i, --j;
    } else if (table[(i - 1) * width + j] >= table[i * width + j - 1]) {
      --i;
    } else {
      --j;
    }
  }
  std::reverse(pairs.begin(), pairs.end());
  auto shiftOf = [&](size_t k) { return a[pairs[k].first].onset - b[pairs[k].second].onset; };
  for (size_t k = 0; k < pairs.size(); ++k) {
    const double shift = shiftOf(k);
    // Compared with the shift that opened the run, not the previous note's, so a slow creep still
    // splits: shifts 0, 0.05, 0.10 open a second run at 0.10.
    if (drift.runs.empty() || std::abs(drift.runs.back().shift - shift) > kSixtyFourth)
      drift.runs.push_back({b[pairs[k].second].onset, shift, 0});
    ++drift.runs.back().notes;
  }
  constexpr size_t kLookAhead = 6;
  // pairs.size() means no matched note has been in time yet.
  size_t lastInTime = pairs.size();
  for (size_t k = 0; k < pairs.size(); ++k) {
    const double shift = shiftOf(k);
    if (std::abs(shift) <= kSixtyFourth) {
      lastInTime = k;
      continue;
    }
    size_t agree = 0, seen = 0;
    for (size_t n = k + 1; n < pairs.size() && seen < kLookAhead; ++n, ++seen)
      agree += std::abs(shiftOf(n) - shift) <= kSixtyFourth;
    // At least two thirds of the following matches must share the shift: of six, four pass (12
    // against 12) and three do not (9 against 12). The last pair has none after it and is accepted
    // on its own.
    if (seen > 0 && agree * 3 < seen * 2)
      continue;
    drift.found = true;
    drift.truthOnset = b[pairs[k].second].onset;
    drift.recognisedOnset = a[pairs[k].first].onset;
    drift.shift = shift;
    // With no earlier note in time, the listing starts four quarters before the shifted note
    // instead.
    const double truthFrom =
        lastInTime < pairs.size() ? b[pairs[lastInTime].second].onset : drift.truthOnset - 4;
    const double recognisedFrom =
        lastInTime < pairs.size() ? a[pairs[lastInTime].first].onset : drift.recognisedOnset - 4;
    for (const ListedNote& n : b)
      if (n.onset >= truthFrom - 1e-6 && n.onset <= drift.truthOnset + 1 + 1e-6)
        drift.truthNotes.push_back(n);
    for (const ListedNote& n : a)
      if (n.onset >= recognisedFrom - 1e-6 && n.onset <= drift.recognisedOnset + 1 + 1e-6)
        drift.recognisedNotes.push_back(n);
    break;
  }
  return drift;
}

std::vector<std::filesystem::path> DevSetPieces(const std::filesystem::path& root)
{
  std::vector<std::filesystem::path> out;
  // With the error code, a root that cannot be opened gives an empty list rather than an
  // exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(root, ec))
    if (entry.is_directory() && std::filesystem::exists(entry.path() / "notes.tsv"))
      out.push_back(entry.path());
  // Directory order is unspecified; sorting keeps the pieces in the same order from run to run.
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
  // A name with %d stands for one file per page, numbered from 1.
  std::vector<std::filesystem::path> files;
  if (const size_t at = image.find("%d"); at != std::string::npos) {
    // Stops at the first missing number: with pages 1, 2 and 4 present, only 1 and 2 are read.
    for (int page = 1;; ++page) {
      const std::filesystem::path file =
          piece / (image.substr(0, at) + std::to_string(page) + image.substr(at + 2));
      if (!std::filesystem::exists(file))
        break;
      files.push_back(file);
    }
  } else {
    files.push_back(piece / image);
  }
  // Scoring goes on after a failure, with the message kept in the result; if no notes came back,
  // F1 is 0 as long as the truth has notes.
  RecognizeNotesOfFiles(files, notes, result.error);
  result.onset = ScoreByOnset(notes, truth);
  result.sequence = ScoreBySequence(notes, truth);
  result.drift = FindFirstDrift(notes, truth);
  return result;
}
