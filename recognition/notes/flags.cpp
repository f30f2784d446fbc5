#include "recognition/notes/flags.h"

#include <algorithm>
#include <cstring>

#include "recognition/symbols/run_lists.h"

namespace {

int Quarter(int w1)
{
  return DivRound16(int16_t(w1), 4);
}

int Half(int w1)
{
  return DivRound16(int16_t(w1), 2);
}

// The run of row y through column x, which is black (so both lie in the
// band), walked through the row's bytes. Every caller compares the run with
// its window [start, end) and a head's width: a staff line is followed a
// few window widths past it, never across the page.
void RowRunAt(const StaffBand& band, int x, int y, int& start, int& end)
{
  const int reach = std::max(64, 4 * (end - start));
  const int lo = std::max(band.Left(), start - reach), hi = std::min(band.Right(), end + reach);
  const uint8_t* row = band.Row(y) - band.Left();
  start = x;
  end = x + 1;
  // A band's pixels are 0 or 1: a long run (a staff line) is walked eight
  // pixels at a time.
  auto eightInked = [&](int at) {
    uint64_t word;
    std::memcpy(&word, row + at, sizeof word);
    return word == 0x0101010101010101;
  };
  while (start - 8 >= lo && eightInked(start - 8)) start -= 8;
  while (start > lo && row[start - 1]) --start;
  while (end + 8 <= hi && eightInked(end)) end += 8;
  while (end < hi && row[end]) ++end;
}

}  // namespace

bool FindRowRunFromRight(const StaffBand& band, int& start, int& end, int y)
{
  for (int x = end - 1; x >= start; --x)
    if (band.Black(x, y)) {
      RowRunAt(band, x, y, start, end);
      return true;
    }
  return false;
}

bool FindRowRunFromLeft(const StaffBand& band, int& start, int& end, int y)
{
  for (int x = start; x < end; ++x)
    if (band.Black(x, y)) {
      RowRunAt(band, x, y, start, end);
      return true;
    }
  return false;
}

bool FindColumnRunFromTop(const StaffBand& band, int& top, int& bottom, int x)
{
  for (int y = top; y < bottom; ++y)
    if (band.Black(x, y)) {
      band.VerticalRun(x, y, top, bottom);
      return true;
    }
  return false;
}

bool FindColumnRunFromBottom(const StaffBand& band, int& top, int& bottom, int x)
{
  for (int y = bottom - 1; y >= top; --y)
    if (band.Black(x, y)) {
      band.VerticalRun(x, y, top, bottom);
      return true;
    }
  return false;
}

bool FindFlagStart(const StaffBand& band, Rect16& box, int w1, int direction, int headEnd)
{
  if (direction != kStemUp && direction != kStemDown)
    return false;
  // Beams and staff lines across the free end are wider than a head: the
  // flags start at the first narrower row.
  const bool up = direction == kStemUp;
  for (int y = up ? box.top : box.bottom - 1; up ? y < box.bottom : y >= box.top; y += up ? 1 : -1) {
    int start = box.left, end = box.right;
    if (!FindRowRunFromRight(band, start, end, y) || end - start >= w1)
      continue;
    if (up)
      box.top = int16_t(y);
    else
      box.bottom = int16_t(y + 1);
    break;
  }
  // The flags end short of the heads: at the nearest head's edge when it
  // is known, else a quarter of the stroke before its head end (a flag
  // traced to the heads' rows would follow a head's rim).
  if (headEnd >= 0) {
    if (up)
      box.bottom = int16_t(std::clamp<int>(headEnd, box.top, box.bottom));
    else
      box.top = int16_t(std::clamp<int>(headEnd, box.top, box.bottom));
  } else {
    const int cut = DivRound16(int16_t(box.bottom - box.top), 4);
    if (up)
      box.bottom = int16_t(box.bottom - cut);
    else
      box.top = int16_t(box.top + cut);
  }
  box.right = int16_t(box.right + w1);
  return true;
}

int FindSlantStart(const StaffBand& band, const Rect16& box, int direction, int w1, int row, int& x,
                   int stemWidth)
{
  const bool up = direction == kStemUp;
  const int stemAlone = std::max(Quarter(w1), stemWidth);
  for (int y = row; up ? y < box.bottom : y >= box.top; y += up ? 1 : -1) {
    int s0 = box.left, e0 = box.left + Quarter(w1);
    int s1 = s0, e1 = e0;
    const bool right = FindRowRunFromRight(band, s0, e0, y);
    const bool left = FindRowRunFromLeft(band, s1, e1, y);
    if (!right && !left)
      return -1;
    // A stroke leaving the stem widens the stem's run a little; a ledger
    // line through the stem reaches out far to its left as well.
    const int reach = e0 - box.left;
    if (right && left && s0 == s1 && e0 == e1 && reach > stemAlone && reach < Half(w1) &&
        e0 - s0 < Half(w1)) {
      x = e0 - 1;
      return y;
    }
  }
  return -1;
}

int SkipPastSlant(const StaffBand& band, const Rect16& box, int direction, int w1, int row, int stemWidth)
{
  const bool up = direction == kStemUp;
  const int stemAlone = std::max(Quarter(w1), stemWidth);
  for (int y = row; up ? y < box.bottom : y >= box.top; y += up ? 1 : -1) {
    int start = box.left, end = box.left + Quarter(w1);
    if (!FindRowRunFromLeft(band, start, end, y))
      return -1;
    if (end - box.left <= stemAlone)
      return y;
  }
  return -1;
}

double FitSlantMidline(const StaffBand& band, const Rect16& box, int direction, int w1, int& x, int& row,
                       int& rowEnd, std::vector<int>& buffer, int& count)
{
  const bool up = direction == kStemUp;
  buffer.clear();
  count = 0;
  int top = 0, bottom = 0;
  band.VerticalRun(x, row, top, bottom);
  if (bottom <= top)
    return 0.0;
  int height = bottom - top;
  double sg = 0, sgg = 0, sv = 0, sgv = 0;
  int lastTop = top, lastBottom = bottom;
  for (int g = 0; x + g < box.right; ++g) {
    if (g > 0 && !(up ? FindColumnRunFromBottom(band, top, bottom, x + g)
                      : FindColumnRunFromTop(band, top, bottom, x + g)))
      break;
    if (up ? bottom >= box.bottom : top < box.top)
      break;
    // Past the stem's side the stroke keeps its thickness: a run that
    // halves or doubles has left it (a line, a head, the flag's curl).
    const int h = bottom - top;
    if (g > 0 && x + g > box.left + Half(w1) && (2 * h <= height || h >= 2 * height))
      break;
    height = h;
    const double v = (top + bottom) * 0.5 - box.top;
    buffer.push_back(int(v));
    sg += g;
    sgg += double(g) * g;
    sv += v;
    sgv += g * v;
    lastTop = top;
    lastBottom = bottom;
    ++count;
  }
  x += count;
  row = up ? lastTop : lastBottom - 1;
  rowEnd = up ? lastBottom - 1 : lastTop;
  const double n = count;
  const double den = n * sgg - sg * sg;
  if (count < 2 || den == 0)
    return 0.0;
  return (n * sgv - sg * sv) / den;
}

void CopySlantTail(int* history, const std::vector<int>& buffer, int n, int count)
{
  for (int i = 0; i < n; ++i) {
    const int k = count - n + i;
    history[i] = k >= 0 && k < int(buffer.size()) ? buffer[size_t(k)] : -1;
  }
}

bool SlantTailsMatch(const int* history, const std::vector<int>& buffer, int n, int count)
{
  const int k = std::min(n, count);
  for (int i = 0; i < k; ++i) {
    const int b = count - k + i;
    if (b < 0 || b >= int(buffer.size()) || history[n - k + i] != buffer[size_t(b)])
      return false;
  }
  return true;
}

int TraceSlantedStroke(const StaffBand& band, const Rect16& box, int direction, int stemWidth, int w1,
                       int& reach, std::vector<int>& buffer)
{
  const bool up = direction == kStemUp;
  int y0 = up ? box.top - 1 : box.bottom;
  int history[kSlantTail] = {-1, -1, -1};
  int flags = 0, sum = 0, lastCount = 0;
  bool first = true;
  buffer.clear();
  while (flags < kMaxFlags) {
    int x = 0;
    const int r = FindSlantStart(band, box, direction, w1, up ? y0 + 1 : y0 - 1, x, stemWidth);
    if (r < 0)
      break;
    if (!first)
      CopySlantTail(history, buffer, kSlantTail, lastCount);
    first = false;
    int row = r, rowEnd = r, count = 0;
    double m = FitSlantMidline(band, box, direction, w1, x, row, rowEnd, buffer, count);
    // A start found inside a stroke already traced ends where it ended.
    if (m != 0 && SlantTailsMatch(history, buffer, kSlantTail, count))
      m = 0;
    // A flag reaches out from the stem: two or three columns are the end
    // of a ledger line or a staff line's step on a turned page.
    if (count < DivRound16(int16_t(w1), 8))
      m = 0;
    lastCount = count;
    const bool slanted =
        up ? m >= kFlagSlopeLow && m <= kFlagSlopeHigh : m >= -kFlagSlopeHigh && m <= -kFlagSlopeLow;
    if (slanted) {
      ++flags;
      sum += x;
      y0 = SkipPastSlant(band, box, direction, w1, up ? r + 1 : r - 1, stemWidth);
      if (y0 < 0)
        break;
    } else {
      y0 = up ? std::max(r, row) + 1 : std::min(r, row) - 1;
    }
  }
  if (flags > 0)
    reach = (sum + flags / 2) / flags;
  return flags;
}

int CountFlags(int& reach, const StaffBand& band, const StrokeCandidate& stroke, int w1, int direction,
               std::vector<int>& lineProfile, int headEnd)
{
  Rect16 box = MakeRect16(std::max(stroke.left, band.Left()), std::max(stroke.top, band.Top()),
                          std::min(stroke.right, band.Right()), std::min(stroke.bottom, band.Bottom()));
  if (box.right <= box.left || box.bottom <= box.top)
    return 0;
  if (!FindFlagStart(band, box, w1, direction, headEnd))
    return 0;
  return TraceSlantedStroke(band, box, direction, stroke.right - stroke.left, w1, reach, lineProfile);
}

int CountChordFlags(const StaffBand& band, const StrokeCandidate& stroke,
                    const std::vector<RecognizedHead>& heads, bool up, int w1)
{
  // The flags hang between the stem's free end and its nearest head.
  int headEnd = up ? stroke.bottom : stroke.top;
  for (const RecognizedHead& h : heads)
    headEnd = up ? std::min<int>(headEnd, h.box.top) : std::max<int>(headEnd, h.box.bottom);
  int reach = 0;
  std::vector<int> profile;
  return CountFlags(reach, band, stroke, w1, up ? kStemUp : kStemDown, profile, headEnd);
}

void TakeFlagsOfUnbeamedChords(std::vector<RecognizedChord>& chords, const std::vector<uint8_t>& levels)
{
  for (size_t i = 0; i < chords.size() && i < levels.size(); ++i) {
    RecognizedChord& c = chords[i];
    if (levels[i] || c.flags == 0 || c.value < kValueQuarter)
      continue;
    c.value = std::max(c.value, std::min(kValueQuarter + c.flags, 9));
  }
}
