/*
 * Recognises a list of page images into one new part of a score and reports how many were kept.
 * Each page is loaded, reduced to one bit, levelled and searched for staves before it enters the
 * score; staves, barlines, symbols and text are then written in that order. Afterwards the pages
 * get a common size and the part a staff list derived from them. The shared state is cursor row 0
 * of the score: helpers act on the level it stands at, so the seeks and closes between steps
 * matter. A page that fails half way is removed again.
 */
#include "recognition/page/page_recognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "imaging/page_threshold.h"
#include "imaging/skew.h"
#include "platform/core/progress.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "recognition/page/page_preparation.h"
#include "recognition/page/score_writer.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/instruments.h"
#include "score/score_header.h"
#include "score/score_tree.h"
#include "score/staff_stream.h"
#include "score/store_alloc.h"
#include "score/store_blocks.h"
#include "score/structure_tables.h"
#include "score/system_records.h"

namespace {

constexpr uint32_t kStrRecognitionProcess = 258;
constexpr uint32_t kStrRecognitionOfFile = 24594;
constexpr uint32_t kStrPleaseWait = 24595;
constexpr uint32_t kStrPageFailed = 24596;
constexpr uint32_t kStrWarning = 24597;

constexpr int kMaxPartsPerScore = 32;
constexpr int kMaxPagesPerPart = 64;
constexpr int kNameChars = 127;
constexpr int kShortNameChars = 15;

RecognitionStageServices g_baseStages;
RecognitionStageServices* g_stages = nullptr;

// Values beyond 0 to 32767 are held at the ends. The cast cuts off the fraction, so callers that
// want rounding add 0.5 first.
int16_t ClampWord(double v)
{
  return static_cast<int16_t>(std::clamp(v, 0.0, 32767.0));
}

// Pixel size of a descriptor's unit in inches; sets a missing resolution.
double InchesPerPixel(LevelDescriptor d)
{
  const int unit = d.Word(LevelDescriptor::kUnit);
  // The factor is the length of one unit in inches: an inch for 3, a centimetre for 2, a
  // millimetre otherwise. The fallback resolutions 300, 118 and 12 all lie near 300 dpi; 12 per
  // millimetre, for instance, is about 305 per inch.
  const double factor = unit == 3 ? 1.0 : (unit == 2 ? 0.3937085375696372 : 0.03937085375696372);
  int r = d.Word(LevelDescriptor::kResolution);
  if (r <= 0) {
    r = unit == 3 ? 300 : (unit == 2 ? 118 : 12);
    // The fallback is stored as well as used, so a caller that reads the resolution after this
    // call gets a positive value. MergePageGeometry relies on that.
    d.SetWord(LevelDescriptor::kResolution, int16_t(r));
  }
  return factor / r;
}

// The page size in inches of row 0's page.
void PageInches(ScoreBuffer* score, double& w, double& h)
{
  // The effective descriptor is used, not the level's own, and the result follows the cursor: the
  // caller must have row 0 on the page it wants measured.
  LevelDescriptor d(GetEffectiveDescriptor(score, 0));
  const double p = InchesPerPixel(d);
  w = std::max(0.0, d.Word(LevelDescriptor::kWidth) * p);
  h = std::max(0.0, d.Word(LevelDescriptor::kHeight) * p);
}

// Acts on the level row 0 stands at, so the same call marks the score's descriptor after a cursor
// reset and the part's once the part is inserted. Returns 0 and changes nothing when there is no
// descriptor.
int16_t ActivateLevelDescriptor(ScoreBuffer* score)
{
  uint8_t* d = GetLevelDescriptor(score, 0);
  if (!d)
    return 0;
  LevelDescriptor(d).SetWord(LevelDescriptor::kSetWord, 1);
  return 1;
}

int16_t ActivateStaffList(ScoreBuffer* score)
{
  uint8_t* list = GetStaffList(score, 0);
  if (!list)
    return 0;
  StaffList(list).SetSetWord(1);
  return 1;
}

std::string BaseName(const std::string& path)
{
  // Both separators count, whichever comes last, so "a\b/c.png" gives "c.png".
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The job's run on the header's current score, a new one.
class RecognitionRun {
 public:
  // intoExisting: the score has parts already; the new part follows row 0's
  // part and goes again when the run fails.
  RecognitionRun(ScoreHeaderBuffer* header, const RecognitionJob& job, bool intoExisting)
      : m_header(header),
        m_job(job),
        m_intoExisting(intoExisting),
        m_width(job.pageWidth),
        m_height(job.pageHeight)
  {
  }

  RecognitionResult Run();

 private:
  // Next goes on to the following page, also after a failed page the user chose to pass over. Stop
  // gives up the whole run, and Cancel ends it but keeps the pages already recognised.
  enum class PageEnd { Next, Stop, Cancel };
  PageEnd RecognizeEntry(const RecognitionPageSource& source);
  bool Finish();

  ScoreHeaderBuffer* m_header;
  // Held by reference: the job must outlive the run.
  const RecognitionJob& m_job;
  const bool m_intoExisting;
  // The job's largest page, inches, grown by any larger page recognised.
  double m_width = 0;
  double m_height = 0;
  ScoreBuffer* m_score = nullptr;
  // Index of the part this run inserted, or -1 when none was. Finish seeks it, and a failed run
  // into an existing score uses it to find the part to free.
  int m_newPart = -1;
  // One context serves all pages in turn; RecognizePageFile resets it between them.
  PageContext m_ctx;
  int m_total = 0;
  std::string m_failure;
  bool m_progressShown = false;    // the run's progress display opened
  // Starts true and is cleared by the first failure of another kind, so it says something only
  // when the job had pages and none was recognised.
  bool m_allWithoutStaves = true;  // every page that failed had no staves
};

RecognitionRun::PageEnd RecognitionRun::RecognizeEntry(const RecognitionPageSource& source)
{
  kv::SetProgressPos(0);
  const std::string name = source.file.string();
  if (!kv::SetProgressText(RecognitionProgressText(name, source.page).c_str()))
    return PageEnd::Cancel;
  int ok = 0;
  PageFailure why = PageFailure::Other;
  {
    kv::ImagingErrorList errors;
    // The three optional images own the pixels and the pointer moves from one to the next. They
    // share this scope with the recognition call because the view passed to it reads their memory.
    std::optional<kv::Image> loaded;
    const kv::Image* image = source.image;
    if (!image && (loaded = kv::LoadImagePage(source.file, source.page, errors)))
      image = &*loaded;
    // Recognition reads one bit per pixel: a grey or colour page is reduced
    // at the level measured on it, against the paper's own white.
    std::optional<kv::Image> oneBit;
    if (image && image->BitCount() != 1) {
      oneBit = OneBitPage(*image);
      // A failed reduction leaves no image, and the page then fails with the reason Other instead
      // of being read at the wrong depth.
      image = oneBit ? &*oneBit : nullptr;
    }
    // A page turned on the scanner is recognised level; the score's page
    // image is levelled the same way when it is shown.
    std::optional<kv::Image> level = image ? DeskewedRecognitionPage(*image) : std::nullopt;
    if (level)
      image = &*level;
    // A part that already holds 64 pages takes no more: the page is reported as failed without
    // being searched.
    if (image && GetPageCount(m_score, 0) < kMaxPagesPerPart)
      ok = RecognizePageFile(m_ctx, m_header, m_score, image->Dib(), name, source.page, m_job.endings,
                             m_job.text, &why);
  }
  // What the stages carry from page to page does not reach past a page
  // that failed.
  if (ok <= 0)
    CurrentRecognitionStageServices().PageDropped();
  // A negative result means the failed page could not be taken out of the score again. The run
  // cannot continue on such a part, so the pages recognised earlier are not reported either.
  if (ok < 0) {
    m_failure = std::string(kv::LoadString(kStrPageFailed));
    return PageEnd::Stop;
  }
  if (ok == 0) {
    // A cancel during the page ends the run after the box.
    const bool cancelled = why == PageFailure::Cancelled ||
                           (m_progressShown && (!kv::CurrentProgressState().shown || !kv::SetProgressPos(0)));
    if (cancelled)
      return PageEnd::Cancel;
    if (why != PageFailure::NoStaves)
      m_allWithoutStaves = false;
    if (kv::ShowMessage(PageFailureText(why, name, source.page), kv::LoadString(kStrWarning),
                        kv::MessageIcon::None, kv::MessageButtons::OkCancel) == kv::MessageAnswer::Cancel)
      return PageEnd::Cancel;
    return PageEnd::Next;
  }
  ++m_total;
  if (!kv::SetProgressPos(kv::kProgressRangeEnd))
    return PageEnd::Cancel;
  double w = 0, h = 0;
  // Measured before the system is closed and the next page begins, while row 0 is still within the
  // page just written.
  PageInches(m_score, w, h);
  m_width = std::max(m_width, w);
  m_height = std::max(m_height, h);
  CloseSystem(m_score, 0);
  return PageEnd::Next;
}

// Needs at least one recognised page, as the geometry copied to the part and the score is taken
// from the last page visited. Returns false when a seek fails; the run then reports no pages.
bool RecognitionRun::Finish()
{
  // Every page takes the job's largest size; the part and the score the
  // geometry of the last page.
  const int pages = GetPageCount(m_score, 0);
  uint8_t last[LevelDescriptor::kSize] = {};
  for (int p = 0; p < pages; ++p) {
    if (SeekPage(m_score, 0, p) != kLevelPage)
      return false;
    // The size passed in is the maximum over all pages, so it is known only after the last one.
    // That is why the pages are resized here and not as they are recognised.
    MergePageGeometry(m_score, m_width, m_height, m_job.paperSize, m_job.orientation);
    std::copy_n(GetEffectiveDescriptor(m_score, 0), LevelDescriptor::kSize, last);
  }
  // Each close moves row 0 up one level, so the first copy goes to the part's descriptor and the
  // second to the score's.
  ClosePage(m_score, 0);
  LevelDescriptor(GetLevelDescriptor(m_score, 0)).CopyFrom(last);
  ClosePart(m_score, 0);
  LevelDescriptor(GetLevelDescriptor(m_score, 0)).CopyFrom(last);

  SeekPart(m_score, 0, m_newPart);
  SetupRecognizedPart(m_score, 0, 8);
  // Read after SetupRecognizedPart, which sets the count of the part's staff list to the largest
  // number of staves in a system.
  const int slots = StaffList(GetStaffList(m_score, 0)).Count();
  RecognitionStageServices& stages = CurrentRecognitionStageServices();
  // Both stages start from the first staff of the new part. The position is sought again before
  // the second because the first may have moved the cursor.
  SeekPage(m_score, 0, 0);
  SeekSystem(m_score, 0, 0);
  SeekStaff(m_score, 0, 0);
  stages.InsertEmptyRests(m_score, 1);
  SeekPage(m_score, 0, 0);
  SeekSystem(m_score, 0, 0);
  SeekStaff(m_score, 0, 0);
  stages.UnifyKeySignatures(m_score, slots >= 5 ? 1 : 0);
  if (!SeekPart(m_score, 0, m_newPart) || !SeekPage(m_score, 0, 0) || !SeekSystem(m_score, 0, 0) ||
      !SeekStaff(m_score, 0, 0))
    return false;
  CopyCursorPosition(m_score, 0, 1);
  return true;
}

RecognitionResult RecognitionRun::Run()
{
  RecognitionResult result;
  m_score = GetCurrentScore(m_header);
  if (!m_score) {
    result.message = "No score to recognise into.";
    return result;
  }
  ScopedCurrentScore current(m_header);
  ScoreView score(m_score);
  // An existing score keeps the instruments its parts were given.
  if (!m_intoExisting)
    LoadDefaultInstrumentTableChecked(score.Instruments());
  // The earlier state is kept and put back at the end. The only return above lies before this
  // call, so every path that switches the sync off also restores it.
  const int wasSynced = EnableScoreMidiSync(0);
  m_progressShown = kv::BeginProgress(kStrRecognitionProcess, true) != 0;

  // The new part follows the current part (the last when none is open).
  int oldPart = GetPartIndex(m_score, 0);
  if (oldPart < 0 && GetPartCount(m_score) > 0)
    oldPart = GetPartCount(m_score) - 1;
  ResetCursor(m_score, 0);
  // With the cursor just reset this marks the score's own descriptor; an existing score keeps its
  // descriptor as it is here.
  if (!m_intoExisting)
    ActivateLevelDescriptor(m_score);
  if (m_intoExisting && oldPart >= 0)
    SeekPart(m_score, 0, oldPart);
  const std::string partName = m_job.partName.substr(0, kNameChars);
  const std::string shortName = m_job.partName.substr(0, kShortNameChars);
  // The part count is tested first, so a score with 32 parts is never asked to insert another. On
  // failure the page loop does not start and the run ends with a message.
  bool ok = GetPartCount(m_score) < kMaxPartsPerScore &&
            InsertPart(m_header, m_score, m_intoExisting && oldPart >= 0 ? kNextIndex : 0, partName.c_str(),
                       shortName.c_str()) != 0;
  m_newPart = ok ? GetPartIndex(m_score, 0) : -1;
  if (ok) {
    ActivateLevelDescriptor(m_score);
    ActivateStaffList(m_score);
    PartView part(CursorBlock(m_score, 0, kLevelPart));
    part.SetFlags(0, 8);
    part.SetFlags(3, 0x80);
    part.SetRecognitionFlags(uint8_t(m_job.voiceLimit & 0x7f));
    if (!m_intoExisting) {
      score.SetTitle("");
      score.SetSubtitle("");
    }
  }
  PageEnd end = PageEnd::Next;
  for (size_t i = 0; ok && end == PageEnd::Next && i < m_job.pages.size(); ++i) {
    end = RecognizeEntry(m_job.pages[i]);
    // Set once, by the first page that raises the total: if pages 0 and 1 fail and page 2
    // succeeds, it stays 2.
    if (m_total > 0 && result.firstRecognised < 0)
      result.firstRecognised = int(i);
  }
  CloseSystem(m_score, 0);
  if (end == PageEnd::Cancel) {
    // The pages recognised before the cancel are kept, in a part set up
    // as after a whole run.
    result.status = RecognitionStatus::Cancelled;
    // If the set-up fails here, the page count stays 0 and an existing score loses the new part
    // below, as after a failed run.
    if (m_total > 0 && ok && Finish())
      result.pages = m_total;
  } else if (!ok || end == PageEnd::Stop || m_total == 0) {
    if (!m_failure.empty())
      result.message = m_failure;
    else if (m_allWithoutStaves && !m_job.pages.empty())
      result.message = "No staves were found on any page: nothing was recognised.";
    else
      result.message = "No page was recognised.";
  } else if (!Finish()) {
    result.message = "The recognised part could not be set up.";
  } else {
    result.status = RecognitionStatus::Done;
    result.pages = m_total;
  }
  // Tests the reported pages, not those recognised: a run stopped after three good pages reports 0
  // and its part goes too. A score that had no parts is left to the caller.
  if (m_intoExisting && result.pages == 0 && m_newPart >= 0) {
    // The score is left as it was: the new part goes with its pages.
    CloseSystem(m_score, 0);
    if (SeekPart(m_score, 0, m_newPart) == kLevelPart)
      FreePart(m_header, m_score);
    ResetCursor(m_score, 0);
    SeekPart(m_score, 0, std::max(oldPart, 0));
  }
  kv::EndProgress();
  EnableScoreMidiSync(wasSynced);
  return result;
}

}  // namespace

int RecognitionStageServices::RecognizeSymbols(PageContext&, ScoreBuffer*)
{
  // Without an installed symbol stage a page counts as written with its staves and barlines alone.
  return 1;
}
void RecognitionStageServices::InsertEmptyRests(ScoreBuffer*, int) {}
void RecognitionStageServices::UnifyKeySignatures(ScoreBuffer*, int) {}

RecognitionStageServices& CurrentRecognitionStageServices()
{
  return g_stages ? *g_stages : g_baseStages;
}

// The pointer is borrowed, so the services must stay alive while installed. Null brings back the
// base services, and the returned pointer lets a caller restore what was there before.
RecognitionStageServices* InstallRecognitionStageServices(RecognitionStageServices* services)
{
  RecognitionStageServices* previous = g_stages;
  g_stages = services;
  return previous;
}

int DpiFromPixelsPerMetre(int32_t ppm)
{
  // The factor is slightly above 0.0254 because the cast cuts off the fraction: 11811 pixels per
  // metre gives 300.03 and so 300, where the exact factor would give 299.9994 and so 299. The cap
  // keeps the result within the 16-bit field of the page context.
  const int dpi = static_cast<int>(ppm * 0.0254023);
  return dpi <= 0 ? 300 : std::min(dpi, 32767);
}

bool ReportStaffProgress(int done, int total, int from, int to)
{
  // No display is not a cancel, so callers may stop on false without checking for one.
  if (!kv::CurrentProgressState().shown)
    return true;
  // Maps the count linearly onto the range: 3 of 12 between 20 and 80 gives 20 + 60 * 3 / 12 = 35.
  // A total of 0 goes straight to the end and avoids the division.
  const int position = total > 0 ? from + (to - from) * std::clamp(done, 0, total) / total : to;
  return kv::SetProgressPos(position) != 0;
}

std::string RecognitionProgressText(const std::string& fileName, int page)
{
  std::string text(kv::LoadString(kStrRecognitionOfFile));
  text += BaseName(fileName);
  if (page > 1)
    text += ", p." + std::to_string(page);
  text += kv::LoadString(kStrPleaseWait);
  return text;
}

std::string PageFailureText(PageFailure failure, const std::string& fileName, int page)
{
  std::string where = BaseName(fileName);
  if (page > 1)
    where += ", page " + std::to_string(page);
  switch (failure) {
    case PageFailure::NoStaves:
      return "No staves were found on " + where +
             ".\nA blank page or a page of text holds no music to recognise.";
    case PageFailure::ResolutionTooLow:
      return "The resolution of " + where + " is too low to recognise: at least " +
             std::to_string(kMinRecogDpi) + " dpi is needed.";
    case PageFailure::PageTooLarge:
      return where + " is too large to recognise.";
    default:
      return std::string(kv::LoadString(kStrPageFailed)) + " (" + where + ").";
  }
}

int RecognizePageFile(PageContext& ctx, ScoreHeaderBuffer* header, ScoreBuffer* score, const kv::DibView& dib,
                      const std::string& name, int pageInFile, bool endings, PageTextStage* text,
                      PageFailure* failure)
{
  // Stands in when the caller passes no place for the reason, so the code below can set it without
  // testing.
  PageFailure unused = PageFailure::None;
  PageFailure& why = failure ? *failure : unused;
  why = PageFailure::None;
  PageBitmap bits = PageBitmapFromDib(dib);
  bits.dpi = DpiFromPixelsPerMetre(dib.XPelsPerMeter() > 0 ? dib.XPelsPerMeter() : dib.YPelsPerMeter());
  // The conversion answers 300 when nothing is stated; 0 is put back here so that
  // RecognizePageStructure sees the resolution as missing and applies its own default.
  if (dib.dpiX <= 0 && dib.dpiY <= 0)
    bits.dpi = 0;
  kv::DeltaProgress(10);
  int r = RecognizePageStructure(ctx, bits);
  bool cancelled = false;
  // The step is refused when the user cancels, but the answer counts only while a display is
  // shown. The structure found so far is then discarded.
  if (!kv::DeltaProgress(80) && kv::CurrentProgressState().shown) {
    r = 0;
    cancelled = true;
  }
  // The page enters the score only once it has staves to write.
  if (r == 0 || RepairStaveSamples(ctx) == 0) {
    const auto warned = [&](RecogWarning w) {
      return std::find(ctx.warnings.begin(), ctx.warnings.end(), w) != ctx.warnings.end();
    };
    // The reason is worked out before the context is reset, which clears both the warnings and the
    // stave count. The warnings come before the count because a refused page has no staves either
    // and would otherwise be reported as blank.
    if (cancelled)
      why = PageFailure::Cancelled;
    else if (warned(RecogWarning::ResolutionTooLow))
      why = PageFailure::ResolutionTooLow;
    else if (warned(RecogWarning::PageTooLarge))
      why = PageFailure::PageTooLarge;
    else if (ctx.staveTable.count == 0)
      why = PageFailure::NoStaves;
    else
      why = PageFailure::Other;
    ctx.Reset();
    return 0;
  }
  // New objects are sized from the store's resolution, so it is set before the page and its staves
  // are created.
  StoreGlobals().SetResolution(ctx.Dpi());
  const int pages = GetPageCount(score, 0);
  // New pages go after the last one: the cursor is put there first and the insertion takes the
  // next index.
  if (pages > 0 && SeekPage(score, 0, pages - 1) != kLevelPage)
    return 0;
  if (!InsertPage(header, score, pages > 0 ? kNextIndex : 0))
    return 0;
  PageView page(CursorBlock(score, 0, kLevelPage));
  LevelDescriptor d(page.Descriptor());
  const int16_t words[LevelDescriptor::kWords] = {
      1, 4, 0, 3, int16_t(ctx.Dpi()), 4, int16_t(bits.width), int16_t(bits.height), 100, 100, 100, 100};
  d.SetAll(words);
  WriteFixedText(page.Bytes() + ConstPageView::kImageFile, 256, name);
  page.SetImagePage(int16_t(pageInFile));
  // From here on each stage runs only if the one before succeeded, while the systems are closed
  // either way so that the cursor is back at the page for the next step or for the removal.
  bool written = RecBuildStaves(ctx, header, score) != 0;
  CloseSystem(score, 0);
  written = written && RecPlaceBarlines(ctx, score, endings) != 0;
  if (written) {
    RecognitionStageServices& stages = CurrentRecognitionStageServices();
    written = !stages.HasSymbolStage() || stages.RecognizeSymbols(ctx, score) != 0;
    CloseSystem(score, 0);
    if (written && text) {
      text->PlacePageText(ctx, header, score, bits);
      CloseSystem(score, 0);
    }
    // The systems' records follow what the stages wrote, also on a page
    // that failed half way (its records go with it below).
    SyncSystemRecords(score, GetPartIndex(score, 0));
  }
  // Comes after the symbol and text stages, which still read the tables, and before either return,
  // so the next page finds none of them.
  ctx.Reset();
  if (written)
    return 1;
  if (why == PageFailure::None)
    why = PageFailure::Other;
  // The page goes again: the score keeps only pages recognised whole.
  CloseSystem(score, 0);
  // Returns 0 when the page is gone and the run may continue, or -1 when the cursor is not on a
  // page or the removal fails.
  return GetCursorLevel(score, 0) == kLevelPage && RemoveCurrentPage(header, score) ? 0 : -1;
}

// Enlarges the page row 0 stands on to at least the given size in inches and keeps its content
// centred. The page never shrinks, and its unit ends as the inch.
int MergePageGeometry(ScoreBuffer* score, double width, double height, int paperSize, int orientation)
{
  LevelDescriptor d(GetLevelDescriptor(score, 0));
  if (!d)
    return 0;
  const int unit = d.Word(LevelDescriptor::kUnit);
  const double p = InchesPerPixel(d);
  // Read after InchesPerPixel, which fills in a missing resolution.
  const int r = d.Word(LevelDescriptor::kResolution);
  const double win = std::max(0.0, d.Word(LevelDescriptor::kWidth) * p);
  const double hin = std::max(0.0, d.Word(LevelDescriptor::kHeight) * p);
  const double a = std::max(win, width), b = std::max(hin, height);
  // Half the growth in pixels, rounded. A page 2400 pixels wide at 300 dpi is 8 inches; brought to
  // 8.5 it grows by 150 to 2550, and its margins, system frames and staff rectangles move by 75.
  const int v = static_cast<int>(((a - win) / p + 1) * 0.5);
  const int w = static_cast<int>(((b - hin) / p + 1) * 0.5);
  d.SetWord(LevelDescriptor::kWidth, ClampWord(a / p + 0.5));
  d.SetWord(LevelDescriptor::kHeight, ClampWord(b / p + 0.5));
  for (int word : {LevelDescriptor::kLeftMargin, LevelDescriptor::kRightMargin})
    d.SetWord(word, int16_t(d.Word(word) + v));
  for (int word : {LevelDescriptor::kTopMargin, LevelDescriptor::kBottomMargin})
    d.SetWord(word, int16_t(d.Word(word) + w));
  CloseSystem(score, 0);
  for (int s = 0; SeekSystem(score, 0, s) == kLevelSystem; ++s) {
    SystemView system(CursorBlock(score, 0, kLevelSystem));
    Rect16 frame = system.Frame();
    system.SetFrame(frame.Offset(v, w));
    for (int t = 0; SeekStaff(score, 0, t) == kLevelStaff; ++t) {
      StaffHeadView head(CursorBlock(score, 0, kLevelStaff));
      Rect16 rect = head.Rect();
      head.SetRect(rect.Offset(v, w));
    }
    CloseStaff(score, 0);
  }
  CloseSystem(score, 0);
  // Only the resolution changes with the unit, as lengths are in pixels: 118 per centimetre
  // becomes 300 per inch and 12 per millimetre becomes 305.
  if (unit != 3)
    d.SetWord(LevelDescriptor::kResolution, ClampWord(r * (unit == 2 ? 2.53995 : 25.3995) + 0.5));
  d.SetWord(LevelDescriptor::kUnit, 3);
  d.SetWord(LevelDescriptor::kPaperSize, int16_t(paperSize));
  d.SetWord(LevelDescriptor::kFormat, int16_t(orientation));
  return 1;
}

void SetupRecognizedPart(ScoreBuffer* score, int row, int kind)
{
  uint8_t* partBytes = CursorBlock(score, row, kLevelPart);
  if (!partBytes)
    return;
  PartView part(partBytes);
  // Only the low four bits take the kind; the high four keep what was set before.
  part.SetFlags(0, uint8_t((part.Flags(0) & 0xf0) | (kind & 0x0f)));
  ClosePage(score, row);
  ScoreView(score).SetTempo(-120);

  // The part gets as many slots as its fullest system has staves, capped at the size of a staff
  // list.
  int n = 0;
  const int pages = GetPageCount(score, row);
  for (int p = 0; p < pages && SeekPage(score, row, p) == kLevelPage; ++p)
    for (int s = 0; SeekSystem(score, row, s) == kLevelSystem; ++s)
      n = std::max<int>(n, GetStaffCount(score, row));
  n = std::min(n, kMaxStaffListEntries);
  ClosePage(score, row);
  StaffList defaults(PartView(partBytes).DefaultStaffList());
  defaults.SetSetWord(1);
  defaults.SetCount(n);
  for (int k = 0; k < n; ++k) {
    StaffListEntry e = defaults.Entry(k);
    e.SetPartNumber(uint8_t(k));
    e.SetStaffNumber(uint8_t(k));
    for (int v = 0; v < 4; ++v) e.SetVoiceInstrument(v, 0);
    e.SetDistance(0);
  }
  for (int p = 0; p < pages && SeekPage(score, row, p) == kLevelPage; ++p)
    for (int s = 0; SeekSystem(score, row, s) == kLevelSystem; ++s) {
      StaffList list(GetStaffList(score, row));
      const int c = std::min<int>(GetStaffCount(score, row), n);
      list.SetSetWord(1);
      // The count is only raised, so a list that already has more entries keeps them.
      if (list.Count() < c)
        list.SetCount(c);
      for (int i = 0; i < c; ++i) {
        StaffListEntry e = list.Entry(i);
        // Systems are aligned at the bottom: in a part of 3 slots, a system of 2 staves takes
        // slots 1 and 2, as if its top staff had been left out.
        const int slot = n - c + i;
        e.SetPartNumber(uint8_t(slot));
        // A staff outside every barline group is a group of its own; the
        // brace and grand-staff fields written from the page stay.
        if ((e.Joins() & 0x0f) == 0)
          e.SetJoins(uint16_t(e.Joins() | kBarGroupMember | kBarGroupFirst | kBarGroupLast));
        // Each system overwrites the slots it fills, so the part's defaults end with the joins of
        // the last system that has the slot.
        defaults.Entry(slot).SetJoins(e.Joins());
        for (int v = 0; v < 4; ++v) e.SetVoiceInstrument(v, 0);
      }
    }
  // Distances: from the first staves that give each slot one.
  for (int p = 0; p < pages && SeekPage(score, row, p) == kLevelPage; ++p) {
    for (int s = 0; SeekSystem(score, row, s) == kLevelSystem; ++s) {
      StaffList list(GetStaffList(score, row));
      const int c = std::min<int>(GetStaffCount(score, row), n);
      for (int i = 0; i < c; ++i)
        if (defaults.Entry(n - c + i).Distance() == 0)
          defaults.Entry(n - c + i).SetDistance(list.Entry(i).Distance());
    }
    // Tested after each page, so the search ends with the first page that completes the slots.
    bool all = true;
    for (int k = 0; k < n; ++k) all &= defaults.Entry(k).Distance() != 0;
    if (all)
      break;
  }
  ClosePage(score, row);
  if (n == 1) {
    part.SetFlags(1, 0);
    part.SetFlags(2, 1);
  }
  for (int k = 0; k < n; ++k) {
    int instrument = 0;
    // A single staff gets instrument 9. Of three, the top one gets 21 and the two below 0 and 1;
    // any other count alternates 0 and 1 from the top.
    if (n == 1)
      instrument = 9;
    else if (n == 3)
      instrument = k == 0 ? 21 : k - 1;
    else
      instrument = k % 2;
    SetStaffInstrumentIndex(score, row, k, instrument);
    for (int v = 0; v < 4; ++v) defaults.Entry(k).SetVoiceInstrument(v, uint8_t(instrument));
  }
  ClosePage(score, row);
}

RecognitionResult RecognizePagesIntoNewScore(const RecognitionJob& job)
{
  std::unique_ptr<ScoreHeaderBuffer> header = AllocScoreHeader();
  if (!header || !InitScore(header.get())) {
    RecognitionResult failed;
    failed.message = "Not enough memory for a new score.";
    return failed;
  }
  RecognitionResult result = RecognitionRun(header.get(), job, false).Run();
  // The score is handed over only if it holds a recognised page. Otherwise it is freed here and
  // the caller gets the status and message without a header.
  if (result.pages > 0)
    result.header = std::move(header);
  return result;
}

RecognitionResult RecognizePagesIntoScore(ScoreHeaderBuffer* header, const RecognitionJob& job)
{
  if (!header || !GetCurrentScore(header)) {
    RecognitionResult failed;
    failed.message = "No score to recognise into.";
    return failed;
  }
  // A score without parts is treated like a new one: it gets the default instruments and empty
  // titles, and a failed run does not remove its part.
  return RecognitionRun(header, job, GetPartCount(GetCurrentScore(header)) > 0).Run();
}
