// The page recognition driver: the pages of a job, one at a time, through
// page-structure recognition, the score writer and the symbol stage into one
// new part of a new score, with progress, cancel and failure handling.
//
// Runs on the user-interface thread; the progress display and the questions
// installed by the program show the progress and the failure box.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/scoped_service.h"
#include "platform/imaging/dib.h"
#include "platform/imaging/image.h"
#include "recognition/page/page_context.h"

class ScoreHeaderBuffer;
struct ScoreBuffer;

// One page of a job: an image file and the page inside it.
struct RecognitionPageSource {
  std::filesystem::path file;
  int page = 1;  // 1 for the first page of the file
  // A page already in memory (a scan not yet saved, an open image
  // document); file then only names it. The caller keeps it alive.
  const kv::Image* image = nullptr;
};

struct PageBitmap;

// The text of the pages: read and placed after the symbols of each page.
class PageTextStage {
 public:
  virtual ~PageTextStage() = default;
  // Reads the text of the page (row 0 on it, its context still filled) and
  // places it into the score. Never fails the page.
  virtual void PlacePageText(PageContext& ctx, ScoreHeaderBuffer* header, ScoreBuffer* score,
                             const PageBitmap& bits) = 0;
};

struct RecognitionJob {
  std::string partName;
  std::vector<RecognitionPageSource> pages;
  int voiceLimit = 4;  // 1 to 3 voices, 4 = no limit
  bool endings = false;
  int paperSize = 4;              // paper size code of the largest page
  int orientation = 1;            // 1 portrait, 2 landscape
  // The largest page of the job, inches (0: the recognised pages decide);
  // every page is enlarged to it, a page that fails included.
  double pageWidth = 0, pageHeight = 0;
  PageTextStage* text = nullptr;  // not owned; null: the pages' text is not read
};

enum class RecognitionStatus {
  Done,       // the score holds every recognised page
  Cancelled,  // the user cancelled; the pages recognised before are kept
  Failed,     // no page was recognised, or the score could not be built
};

struct RecognitionResult {
  RecognitionStatus status = RecognitionStatus::Failed;
  // The new score: when Done, or Cancelled after pages were recognised.
  std::unique_ptr<ScoreHeaderBuffer> header;
  int pages = 0;                              // pages recognised (and kept)
  int firstRecognised = -1;                   // index in job.pages of the first page recognised
  std::string message;                        // why it failed
};

// What later recognition stages and the rhythm solver add to a run. The base
// answers as a program without them: no symbols are recognised, no rests are
// inserted and key signatures stay as read.
class RecognitionStageServices {
 public:
  virtual ~RecognitionStageServices() = default;
  // Whether a symbol stage is built; an unbuilt one is not called.
  virtual bool HasSymbolStage() const { return false; }
  // Recognises the symbols of the written staves of row 0's page; 1 on
  // success.
  virtual int RecognizeSymbols(PageContext& ctx, ScoreBuffer* score);
  // Fills the empty measures of the part at row 0 with rests.
  virtual void InsertEmptyRests(ScoreBuffer* score, int flag);
  // Makes the key signatures of the part at row 0 agree between staves.
  virtual void UnifyKeySignatures(ScoreBuffer* score, int manyStaves);
  // A page of the run failed (and was removed, when it was added): what
  // the stage carries to the next page (a tie across the page turn) goes.
  virtual void PageDropped() {}
};

RecognitionStageServices& CurrentRecognitionStageServices();
RecognitionStageServices* InstallRecognitionStageServices(RecognitionStageServices* services);
using ScopedRecognitionStageServices =
    kv::ScopedService<RecognitionStageServices, InstallRecognitionStageServices>;

// Recognises the job's pages into one part of a new score.
RecognitionResult RecognizePagesIntoNewScore(const RecognitionJob& job);
// Recognises the job's pages into a new part of the header's current score,
// after row 0's part (the last when none is open); the header stays the
// caller's, and result.header is null. A failed run leaves the score as it
// was; a cancelled one keeps the new part with the pages recognised before
// (none: the part goes too).
RecognitionResult RecognizePagesIntoScore(ScoreHeaderBuffer* header, const RecognitionJob& job);

// Why a page gave nothing, for a message the user can act on.
enum class PageFailure {
  None,
  NoStaves,          // the page structure found no staff: a blank or text page
  ResolutionTooLow,  // below the lowest resolution recognition works at
  PageTooLarge,      // a side beyond the page coordinates
  Cancelled,
  Other,
};

// The message for a page that failed for the reason given; fileName and
// page name the page.
std::string PageFailureText(PageFailure failure, const std::string& fileName, int page);

// Recognises one page into a new page after the last page of row 0's
// part: 1 when written, 0 when the page failed (a page already added is
// removed again). *failure, when given, says why a page gave 0.
int RecognizePageFile(PageContext& ctx, ScoreHeaderBuffer* header, ScoreBuffer* score, const kv::DibView& dib,
                      const std::string& name, int pageInFile, bool endings, PageTextStage* text = nullptr,
                      PageFailure* failure = nullptr);

// Enlarges row 0's page to width x height inches, its content centred in
// the enlargement; the descriptor in inches at its own resolution. 1.
int MergePageGeometry(ScoreBuffer* score, double width, double height, int paperSize, int orientation);

// Builds the default staff list of the part at the row from its systems and
// gives the staves their instruments.
void SetupRecognizedPart(ScoreBuffer* score, int row, int kind);

// Per staff of a page's symbol, note and curve stages: moves the page's
// progress bar to the share done of [from, to] (0 to 1000) and answers
// false once the user cancelled. Headless it always answers true.
bool ReportStaffProgress(int done, int total, int from, int to);

// The dots per inch of a resolution in pixels per metre: 300 when none.
int DpiFromPixelsPerMetre(int32_t ppm);
// The progress text of a page.
std::string RecognitionProgressText(const std::string& fileName, int page);
