// Page-structure recognition on the engraved test pages against their
// ground truth: staves, systems, barlines per staff, staff-line rows and
// barline positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engraved_truth.h"
#include "json_reader.h"
#include "page_drawing.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "recognition/page/page_context.h"
#include "recognition/page/page_preparation.h"
#include "recognition/page/staves.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using pagetest::Json;
using pagetest::Stem;
using pagetest::TruthFiles;

namespace {

// The shared shortfalls, and the pages whose staves alone fall short.
const std::map<std::string, std::string> kKnownShortfalls = [] {
  // Starts from a copy of the shared list. emplace adds a key only when it is absent, so a page
  // that is already in the shared list keeps its shared reason.
  std::map<std::string, std::string> known = pagetest::kKnownShortfalls;
  // Keys are what Stem gives for a truth file. The page test looks them up by exact match, and the
  // last test fails on a key that no truth file has.
  known.emplace("tilted-accidentals.300dpi.rot-p1_0",
                "tilted a degree clockwise, the second staff is found to start 17 pixels left of its lines, under "
                "the measure number above their start");
  known.emplace("slurs-from-stems.300dpi.scan-blur",
                "turned and blurred, the third staff is found to start 17 pixels left of its lines, under the "
                "measure number above their start");
  known.emplace("thin-double-beams.300dpi.scan-dark",
                "turned and blurred, the last staff is found to start 18 pixels left of its lines, under the "
                "measure number above their start");
  known.emplace("bare-beamed-tuplets.300dpi.degraded",
                "staff lines broken every few spaces under spread ink on a turned page: three staves are found "
                "to start 20 pixels left of their lines");
  known.emplace("bare-beamed-tuplets.400dpi.degraded",
                "staff lines broken every few spaces under spread ink on a turned page: three staves are found "
                "to start 25 pixels left of their lines");
  known.emplace("worn-print.400dpi", "a thick staff line under heavy beams is read two pixels low at one place");
  known.emplace("beams-on-lines.300dpi",
                "a beam lying along a staff line moves that line's sample a pixel or two");
  known.emplace("beams-on-lines.300dpi.degraded",
                "heavy beams lying along staff lines move those lines' samples a pixel to four");
  return known;
}();

// The mismatches of one page as readable lines; none means the page matches. Compare adds to it
// and mostly carries on, so one run shows several faults of a page together.
struct PageResult {
  std::vector<std::string> problems;
  void Add(const std::string& s) { problems.push_back(s); }
};

// Truth line y at x.
double LineYAt(const Json& line, double x)
{
  // A truth line is its two end points, x0, y0, x1, y1. From (100, 200) to (1100, 210), x 600
  // gives y 205. An x outside the ends is extrapolated, which matters when a stave is found to
  // start left of its lines.
  const double x0 = line[0].Num(), y0 = line[1].Num(), x1 = line[2].Num(), y1 = line[3].Num();
  // Both ends in one column give no slope, and the division below would be by zero.
  if (x1 == x0)
    return y0;
  return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

// Found barlines of a stave: entries of non-zero kind, not doubtful, away
// from the stave start, close entries (double, final and repeat lines) taken as one.
struct FoundBarline {
  int first = 0;            // x0 of the first line
  int last = 0;             // x1 of the last line
  int kinds = 0;            // kinds of its lines ORed
  std::vector<bool> thick;  // per line
};

// Entries start at index 1 and Next() is one past the last, hence the loop bounds. They must run
// from left to right: the grouping below looks only at the group opened last.
std::vector<FoundBarline> FoundBarlines(PageContext& ctx, int k)
{
  const StaveRecord& st = ctx.staveTable.records[static_cast<size_t>(k)];
  const BarlineBlock& blk = ctx.barlineTable.block[static_cast<size_t>(k)];
  std::vector<FoundBarline> out;
  for (int j = 1; j < blk.Next(); ++j) {
    const BarlineEntry& e = blk[j];
    // A stave's start line is left out even when it lacks the kBarStart flag, since an entry less
    // than one staff space from the left end is skipped as well.
    if (e.kind == 0 || (e.kind & (kBarStart | kBarDoubtful)) || e.x0 < st.xLeft + st.staffSpace)
      continue;
    // The gap runs from the right edge of the group's last line to the left edge of this one. With
    // a staff space of 20, lines at 2076 to 2080 and 2088 to 2100 are 8 apart, below 40, and make
    // one barline. As last moves on with each line, a group may grow wider than two spaces.
    if (!out.empty() && e.x0 - out.back().last < 2 * st.staffSpace) {
      out.back().last = e.x1;
      out.back().kinds |= e.kind;
      // One element per line, in order, so comparing this vector with the truth checks the number
      // of lines as well as their widths.
      out.back().thick.push_back((e.kind & kBarThick) != 0);
    } else {
      out.push_back({e.x0, e.x1, e.kind, {(e.kind & kBarThick) != 0}});
    }
  }
  return out;
}

// bow: how far the lines of a bowed page sag at its middle column, on a
// parabola that is zero at its sides (width); the truth is the flat page's.
PageResult Compare(PageContext& ctx, const Json& page, int dpi, bool rotated, double bow, double width)
{
  // The added sag is bow at the middle and 0 at both sides. With width 2400 and bow 8 it is 8 at x
  // 1200 and 6 at x 600. A width of 0 would spoil the result even for a flat page, as 0 / 0 is not
  // a number.
  auto lineY = [&](const Json& line, double x) {
    return LineYAt(line, x) + 4 * bow * x * (width - x) / (width * width);
  };
  PageResult r;

  const StaveTable& st = ctx.staveTable;
  const Json& staves = page["staves"];
  const Json& systems = page["systems"];
  // Tolerances are stated for 300 dpi and grow with the resolution, but do not shrink below it:
  // lineTol is 1 at 150 and 300 dpi and about 1.33 at 400.
  const double scale = dpi / 300.0;
  // Rotated lines cross rows between samples: their tolerances are doubled.
  const double lineTol = std::max(1.0, scale) * (rotated ? 2 : 1);
  // Barline positions get half as much again on a rotated page, not double: 2 becomes 3 at 300
  // dpi.
  const double barTol = std::max(2.0, 2 * scale) * (rotated ? 1.5 : 1);
  if (std::getenv("KV_PAGE_DUMP") != nullptr)
    for (int k = 0; k < st.count; ++k)
      std::cout << "found stave " << k << " y " << st.records[static_cast<size_t>(k)].samples[0].y[0] << " x "
                << st.records[static_cast<size_t>(k)].xLeft << ".."
                << st.records[static_cast<size_t>(k)].xRight << "\n";
  // Everything below pairs found stave k with truth stave k, so a different count ends the
  // comparison here.
  if (st.count != static_cast<int>(staves.size())) {
    r.Add("staves " + std::to_string(st.count) + " want " + std::to_string(staves.size()));
    return r;
  }
  // Systems: runs of staves joined at their left ends.
  std::vector<std::vector<int>> found;
  for (int k = 0; k < st.count; ++k) {
    // Stave 0 opens a system whatever its flags say, so found.back() below exists.
    if (k == 0 || !st.records[static_cast<size_t>(k)].JoinedAbove())
      found.emplace_back();
    found.back().push_back(k);
  }
  std::vector<std::vector<int>> want;
  for (size_t s = 0; s < systems.size(); ++s) {
    want.emplace_back();
    for (size_t i = 0; i < systems[s]["staves"].size(); ++i)
      want.back().push_back(static_cast<int>(systems[s]["staves"][i].Num()));
  }
  // A wrong grouping skips the margin and ending checks, whose loops require found == want. The
  // checks of single staves further down still run.
  if (found != want) {
    std::ostringstream o;
    o << "systems:";
    for (auto& s : found) o << " " << s.size();
    o << " want";
    for (auto& s : want) o << " " << s.size();
    r.Add(o.str());
  }
  // Margin joins: neighbouring staves under one brace or bracket are joined
  // in flags D; under one brace (a grand staff) also in flags E.
  for (size_t s = 0; s < systems.size() && found == want; ++s) {
    const Json& delimiters = systems[s]["delimiters"];
    // Tells whether stave upper and the one below it lie under one delimiter, whose staves are an
    // inclusive first and last index. For a brace over 2 to 3 it holds for upper 2, but not for 1
    // or 3.
    auto joined = [&](int upper, bool braceOnly) {
      for (size_t d = 0; d < delimiters.size(); ++d) {
        const std::string& type = delimiters[d]["type"].text;
        if ((type == "brace" || (!braceOnly && type == "bracket")) &&
            delimiters[d]["staves"][0].Num() <= upper && upper + 1 <= delimiters[d]["staves"][1].Num())
          return true;
      }
      return false;
    };
    // Combines the joins to both neighbours: under a brace over 2 to 3, stave 2 wants next and
    // stave 3 wants previous. For stave 0 the second call asks about stave -1, which no delimiter
    // covers.
    auto wanted = [&](int k, bool braceOnly, int next, int previous) {
      return (joined(k, braceOnly) ? next : 0) | (joined(k - 1, braceOnly) ? previous : 0);
    };
    const Json& members = systems[s]["staves"];
    for (size_t i = 0; i < members.size(); ++i) {
      const int k = static_cast<int>(members[i].Num());
      const StaveRecord& rec = st.records[static_cast<size_t>(k)];
      // Only the two join bits are compared; other bits in flagsD do not count as a difference.
      const int flags = rec.flagsD & (kBracketNext | kBracketPrevious);
      const int wantFlags = wanted(k, false, kBracketNext, kBracketPrevious);
      if (flags != wantFlags)
        r.Add("stave " + std::to_string(k) + " margin joins " + std::to_string(flags) + " want " +
              std::to_string(wantFlags));
      const int group = rec.flagsE & (kGroupNext | kGroupPrevious);
      const int wantGroup = wanted(k, true, kGroupNext, kGroupPrevious);
      if (group != wantGroup)
        r.Add("stave " + std::to_string(k) + " group joins " + std::to_string(group) + " want " +
              std::to_string(wantGroup));
    }
  }
  // Ending brackets: the barline under the start of each bracket of a
  // system carries a hook whose arm runs to the right.
  const int u = ctx.g_nRecogUnit;
  for (size_t s = 0; s < systems.size() && found == want; ++s) {
    const Json& voltas = systems[s]["voltas"];
    // Hooks are looked for on the system's top stave only.
    const int first = static_cast<int>(systems[s]["staves"][0].Num());
    const BarlineBlock& blk = ctx.barlineTable.block[static_cast<size_t>(first)];
    for (size_t v = 0; v < voltas.size(); ++v) {
      // box[0] is read as the centre and box[2] as the width: centre 700 and width 200 put the
      // left edge at 600.
      const double left = voltas[v]["box"][0].Num() - voltas[v]["box"][2].Num() / 2;
      bool hooked = false;
      // The nearer edge of the line counts, so a bracket may open at either side of a thick line.
      // Entries of any kind are accepted here, doubtful ones too.
      for (int j = 1; j < blk.Next(); ++j)
        hooked |= (blk[j].kind & kBarHookRight) &&
                  std::min(std::abs(blk[j].x0 - left), std::abs(blk[j].x1 - left)) <= 3 * u;
      if (!hooked)
        r.Add("system " + std::to_string(s) + ": no hook under the ending bracket at x " +
              std::to_string(left));
    }
  }
  const bool dump = std::getenv("KV_PAGE_DUMP") != nullptr;
  for (int k = 0; k < st.count; ++k) {
    const StaveRecord& rec = st.records[static_cast<size_t>(k)];
    const Json& truth = staves[static_cast<size_t>(k)];
    if (dump) {
      std::cout << "stave " << k << " x " << rec.xLeft << ".." << rec.xRight << " S " << rec.staffSpace
                << " L " << rec.lineInk << " A " << rec.flagsA << " B " << rec.flagsB << " C " << rec.flagsC
                << " D " << rec.flagsD << " E " << rec.flagsE << "\n";
      // Each sample prints found/expected y for the five lines, with the bow included in the
      // expected value.
      for (int s = 0; s < rec.sampleCount; ++s) {
        std::cout << "  " << rec.samples[s].x << ":";
        for (int line = 0; line < 5; ++line)
          std::cout << " " << rec.samples[s].y[line] << "/"
                    << lineY(truth["lines"][static_cast<size_t>(line)], rec.samples[s].x);
        std::cout << "\n";
      }
      const BarlineBlock& blk = ctx.barlineTable.block[static_cast<size_t>(k)];
      std::cout << "  bars:";
      // Each entry prints as x0+width, then k and its kind bits.
      for (int j = 1; j < blk.Next(); ++j)
        std::cout << " " << blk[j].x0 << "+" << blk[j].x1 - blk[j].x0 << "k" << blk[j].kind;
      std::cout << "\n";
    }
    // Later stages place note heads by the staff space: it must be the
    // line distance, whole pixels either side.
    if (std::abs(rec.staffSpace - truth["space"].Num()) >= 1.0)
      r.Add("stave " + std::to_string(k) + " staff space " + std::to_string(rec.staffSpace) + " want " +
            std::to_string(truth["space"].Num()));
    for (int s = 0; s < rec.sampleCount; ++s) {
      const StaveSample& smp = rec.samples[s];
      for (int line = 0; line < 5; ++line) {
        const double want = lineY(truth["lines"][static_cast<size_t>(line)], smp.x);
        // The half pixel allows for found rows being whole numbers while the truth is fractional.
        // On a flat 300 dpi page the limit is 1.5 rows, on a rotated one 2.5.
        if (std::abs(smp.y[line] - want) > lineTol + 0.5) {
          r.Add("stave " + std::to_string(k) + " line " + std::to_string(line) + " at x " +
                std::to_string(smp.x) + ": y " + std::to_string(smp.y[line]) + " want " +
                std::to_string(want));
          // Leaves only the loop over lines: a sample reports its first bad line, and the next
          // sample is still checked.
          break;
        }
      }
    }
    // The ends of the lines: within 2U, and within U at the left end of a
    // stave joined to its neighbours, which starts at the system's start line.
    const Json& top = truth["lines"][0];
    // On a turned page the top and bottom lines end at different columns, so the outermost end of
    // the two is taken, here and on the right.
    const double left = std::min(top[0].Num(), truth["lines"][4][0].Num()) + 0.5;
    const double right = std::max(top[2].Num(), truth["lines"][4][2].Num()) + 0.5;
    const bool joined = rec.JoinedAbove() || rec.JoinedBelow();
    if (std::abs(rec.xLeft - left) > (joined ? u : 2 * u) || std::abs(rec.xRight - right) > 2 * u)
      r.Add("stave " + std::to_string(k) + " ends " + std::to_string(rec.xLeft) + ".." +
            std::to_string(rec.xRight) + " want " + std::to_string(left) + ".." + std::to_string(right));
    // Found and true barlines are both groups of lines, so a double or final barline counts once
    // on either side.
    const auto bars = FoundBarlines(ctx, k);
    const Json& tb = truth["barlines"];
    if (bars.size() != tb.size()) {
      std::ostringstream o;
      o << "stave " << k << " barlines " << bars.size() << " want " << tb.size() << " (found";
      for (auto& b : bars) o << " " << b.first;
      o << "; want";
      for (size_t i = 0; i < tb.size(); ++i) o << " " << std::lround(tb[i]["strokes"][0][0].Num() + 0.5);
      o << ")";
      r.Add(o.str());
      // Pairing by index after a missed or extra barline would report the following ones as
      // misplaced too, so the stave is left at the count.
      continue;
    }
    for (size_t i = 0; i < tb.size(); ++i) {
      const double left = tb[i]["strokes"][0][0].Num() + 0.5;
      if (std::abs(bars[i].first - left) > barTol + 0.5)
        r.Add("stave " + std::to_string(k) + " barline " + std::to_string(i) + " x " +
              std::to_string(bars[i].first) + " want " + std::to_string(left));
      std::vector<bool> thick;
      // The second number of a stroke is its width. The limit between thin and thick scales with
      // the page: 6 at 300 dpi, 3 at 150, 8 at 400.
      for (size_t k2 = 0; k2 < tb[i]["strokes"].size(); ++k2)
        thick.push_back(tb[i]["strokes"][k2][1].Num() > 6 * scale);  // thin strokes are about 4 px
      if (thick != bars[i].thick)
        r.Add("stave " + std::to_string(k) + " barline " + std::to_string(i) + " (" + tb[i]["kind"].text +
              "): lines or widths differ");
      // Dots on any line of the group will do, as kinds is their union. Which line carries them,
      // and the side they face, is not compared.
      const bool repeat = tb[i]["kind"].text.starts_with("repeat");
      if (repeat != ((bars[i].kinds & kBarRepeatDots) != 0))
        r.Add("stave " + std::to_string(k) + " barline " + std::to_string(i) + " (" + tb[i]["kind"].text +
              ") repeat dots " + (repeat ? "missed" : "found"));
    }
  }
  return r;
}

// The parameter is the path of one truth file, which names its image and may describe several
// pages.
class EngravedPages : public ::testing::TestWithParam<fs::path> {};

TEST_P(EngravedPages, StavesSystemsAndBarlinesMatchTheTruth)
{
  // One context serves all pages of the file in turn, so results left over from an earlier page
  // would show up as mismatches on a later one.
  PageContext ctx;
  const fs::path truthPath = GetParam();
  std::ifstream in(truthPath);
  std::stringstream buf;
  buf << in.rdbuf();
  Json truth;
  const std::string text = buf.str();
  ASSERT_TRUE(pagetest::JsonParser(text).Parse(truth)) << truthPath;
  // The image name is taken relative to the folder of the truth file.
  const fs::path image = truthPath.parent_path() / truth["image"].text;
  const std::string stem = Stem(truthPath);
  const int dpi = static_cast<int>(truth["dpi"].Num());
  const auto shortfall = kKnownShortfalls.find(stem);
  for (size_t p = 0; p < truth["pages"].size(); ++p) {
    const Json& page = truth["pages"][p];
    kv::ImagingErrorList errors;
    auto img = kv::LoadImagePage(image, static_cast<int>(page["page"].Num()), errors);
    ASSERT_TRUE(img.has_value()) << image;
    const PageBitmap bits = PageBitmapFromDib(img->Dib());
    ASSERT_NE(bits.bits, nullptr);
    // A page without staves is reported as a failure.
    const int result = RecognizePageStructure(ctx, bits);
    EXPECT_EQ(result != 0, page["staves"].size() > 0) << stem << " result " << result;
    // Runs even when the expectation above failed, since EXPECT does not end the test. On a page
    // without staves it checks that none were found.
    const PageResult r = Compare(ctx, page, dpi, truth["rotation_deg"].Num() != 0.0, truth["bow_px"].Num(),
                                 truth["width"].Num());
    std::string report;
    for (const auto& s : r.problems) report += "  " + s + "\n";
    if (!r.problems.empty()) {
      // Pages with problems get an overlay picture, known shortfalls included. The page number in
      // the name keeps pages of one file from overwriting each other.
      const fs::path dir = fs::path(KV_BUILD_DIR) / "page-overlays";
      fs::create_directories(dir);
      pagetest::WriteOverlayPng(ctx, dir / (stem + ".p" + std::to_string(p + 1) + ".png"));
    }
    // The list works per file, not per page: each page of a listed file has to show at least one
    // problem, or the expectation below fails.
    if (shortfall != kKnownShortfalls.end()) {
      // A page listed as falling short that now matches should leave the list.
      EXPECT_FALSE(r.problems.empty()) << stem << " now matches its truth";
      std::cout << stem << " (known shortfall: " << shortfall->second << ")\n" << report;
      continue;
    }
    EXPECT_TRUE(r.problems.empty()) << stem << " page " << p + 1 << ":\n" << report;
  }
}

std::string Name(const ::testing::TestParamInfo<fs::path>& info)
{
  // GoogleTest accepts only letters, digits and underscores in a parameter name, so
  // worn-print.400dpi becomes worn_print_400dpi. Names must also be unique: two stems that differ
  // only in punctuation would clash.
  std::string s = Stem(info.param);
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EngravedPages, ::testing::ValuesIn(TruthFiles()), Name);

// Without its fixtures the suite above would run nothing and pass.
TEST(EngravedPageFixtures, ArePresentAndEveryKnownShortfallNamesOne)
{
  // The second half catches a key left behind when a fixture is renamed or removed. The page test
  // would never look it up, so the stale entry would otherwise go unnoticed.
  const std::vector<fs::path> files = TruthFiles();
  ASSERT_FALSE(files.empty()) << "no truth files in " << kvtest::FixturePath("pages");
  for (const auto& [stem, reason] : kKnownShortfalls)
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const fs::path& f) { return Stem(f) == stem; }))
        << stem << " is listed as a shortfall but has no truth file";
}

}  // namespace
