// Scoring recognised notes against note truth: a recognised note counts when
// an unmatched truth note of the same part, staff and pitch starts within a
// 64th note of it and lasts as long (within a 64th); precision, recall, F1.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "recognition/notes/note_listing.h"
#include "recognition/notes/recognize_files.h"
#include "recognition/page/engraved_truth.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/store_globals.h"
#include "support/test_paths.h"

namespace notetest {

constexpr double kSixtyFourth = 1.0 / 16.0;  // in quarter notes

struct NoteScore {
  int recognised = 0;
  int truth = 0;
  int matched = 0;
  double Precision() const { return recognised ? double(matched) / recognised : (truth ? 0.0 : 1.0); }
  double Recall() const { return truth ? double(matched) / truth : 1.0; }
  double F1() const
  {
    const double p = Precision(), r = Recall();
    return p + r > 0 ? 2 * p * r / (p + r) : 0.0;
  }
};

// A page's F1 against its entry in a known-results table: a page below its
// entry fell back, one above it must have its entry raised.
inline void ExpectKnownF1(const std::map<std::string, double>& known, const std::string& stem, double f1)
{
  constexpr double kSlack = 0.005;
  const auto entry = known.find(stem);
  ASSERT_NE(entry, known.end()) << stem << " has no entry; it reaches F1 " << f1;
  EXPECT_GE(f1, entry->second - kSlack) << stem << " fell below its known F1";
  EXPECT_LE(f1, entry->second + kSlack) << stem << " now does better: raise its entry to " << f1;
}

inline bool SameNote(const ListedNote& a, const ListedNote& b)
{
  return a.part == b.part && a.staff == b.staff && a.pitch == b.pitch &&
         std::abs(a.onset - b.onset) <= kSixtyFourth + 1e-9 && std::abs(a.duration - b.duration) <= kSixtyFourth + 1e-9;
}

inline NoteScore ScoreNotes(const std::vector<ListedNote>& recognised, const std::vector<ListedNote>& truth)
{
  NoteScore s;
  s.recognised = int(recognised.size());
  s.truth = int(truth.size());
  std::vector<bool> used(truth.size(), false);
  for (const ListedNote& r : recognised)
    for (size_t i = 0; i < truth.size(); ++i)
      if (!used[i] && SameNote(r, truth[i])) {
        used[i] = true;
        ++s.matched;
        break;
      }
  return s;
}

// Lines "part staff onset duration pitch", tab-separated.
inline std::vector<ListedNote> ParseNoteLines(std::istream& in)
{
  std::vector<ListedNote> out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ListedNote n;
    if (fields >> n.part >> n.staff >> n.onset >> n.duration >> n.pitch)
      out.push_back(n);
  }
  return out;
}

inline std::vector<ListedNote> LoadNoteTruth(const std::filesystem::path& path)
{
  std::ifstream in(path);
  return ParseNoteLines(in);
}

// An engraved page's image and its piece's note file, found beside the
// page's truth file (whose "image" names the image).
struct EngravedPage {
  std::string stem;                 // the truth file's name without ".truth.json"
  std::filesystem::path image;
  std::filesystem::path notesFile;  // absent for a page without music
};

// False when the truth file cannot be read.
inline bool LoadEngravedPage(const std::filesystem::path& truthFile, EngravedPage& page)
{
  pagetest::Json truth;
  if (!pagetest::LoadTruth(truthFile, truth))
    return false;
  page.stem = pagetest::Stem(truthFile);
  const std::string piece = page.stem.substr(0, page.stem.find('.'));
  page.notesFile = truthFile.parent_path() / (piece + ".notes.tsv");
  page.image = truthFile.parent_path() / truth["image"].text;
  return true;
}

// A fixture page recognised into a score, which is the current score while
// this lives; score is null when recognition failed (error says why).
struct RecognisedPage {
  explicit RecognisedPage(const std::string& fixture)
  {
    if (RecognizeFilesIntoScore({kvtest::FixturePath(fixture)}, result, error)) {
      current = std::make_unique<ScopedCurrentScore>(result.header.get());
      score = GetCurrentScore(result.header.get());
    }
  }
  RecognitionResult result;
  std::string error;
  std::unique_ptr<ScopedCurrentScore> current;
  ScoreBuffer* score = nullptr;
};

// Calls visit(system, records) for the first staff of every system of the
// score's first page, read with row 3.
template <typename Visit>
void ForEachSystemsFirstStaff(ScoreBuffer* score, Visit visit)
{
  constexpr int kRow = 3;
  if (SeekPart(score, kRow, 0) != kLevelPart || SeekPage(score, kRow, 0) != kLevelPage)
    return;
  for (int sys = 0; SeekSystem(score, kRow, sys) == kLevelSystem; ++sys)
    if (SeekStaff(score, kRow, 0) == kLevelStaff)
      if (const StaffRecords r = StaffRecords::OfRow(score, kRow))
        visit(sys, r);
}

// Calls visit(system, staff, index, records) for every staff of the score's
// first page in page order (index counts the staves), read with row 3.
template <typename Visit>
void ForEachStaff(ScoreBuffer* score, Visit visit)
{
  constexpr int kRow = 3;
  if (SeekPart(score, kRow, 0) != kLevelPart || SeekPage(score, kRow, 0) != kLevelPage)
    return;
  int index = 0;
  for (int sys = 0; SeekSystem(score, kRow, sys) == kLevelSystem; ++sys)
    for (int t = 0; SeekStaff(score, kRow, t) == kLevelStaff; ++t, ++index)
      visit(sys, t, index, StaffRecords::OfRow(score, kRow));
}

// Wipes a truth glyph box (centre x, centre y, width, height) on the staff
// and pad pixels round it, the rows of the staff's lines kept.
inline void WipeKeepingLines(kv::Image& image, const pagetest::Json& staff, const pagetest::Json& box, int pad = 2)
{
  const uint32_t white = image.Pixel(0, 0);
  const double cx = box[0].Num(), cy = box[1].Num(), w = box[2].Num(), h = box[3].Num();
  const double top = staff["lines"][0][1].Num(), space = staff["space"].Num();
  for (int y = int(cy - h / 2) - pad; y <= int(cy + h / 2) + pad; ++y)
    if (std::abs(std::remainder(y - top, space)) > 2)
      for (int x = int(cx - w / 2) - pad; x <= int(cx + w / 2) + pad; ++x) image.SetPixel(x, y, white);
}

// Runs recognise on the image written to a file of its own, as a scanned
// page comes; false when the file cannot be written or recognise fails.
template <typename Recognise>
bool RecogniseAsFile(const kv::Image& image, Recognise recognise)
{
  char folder[] = "/tmp/kv_edited_page_XXXXXX";
  if (!mkdtemp(folder))
    return false;
  const std::filesystem::path file = std::filesystem::path(folder) / "page.tif";
  kv::ImagingErrorList errors;
  const bool done = kv::SaveTiffPage(image, file, kv::TiffCompression::Group4, false, errors) && recognise(file);
  std::filesystem::remove_all(folder);
  return done;
}

}  // namespace notetest
