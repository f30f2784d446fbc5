/*
 * Reads the text of a scanned page and places it in the score. PlacePageText copies the page
 * bitmap, blanks the staves in the copy, has the shared recogniser read it, and then places the
 * words through a temporary score editor. Musical terms found during placement come back through a
 * callback to InsertMusicTerm, which turns them into tempo, dynamics or repeat records. The
 * recogniser is global and outlives a call, so its progress callback is cleared after the read,
 * and its words are cleared when the read fails.
 */
#include "recognition/text/page_text_stage.h"

#include <algorithm>
#include <cstring>

#include "editor/editor_hooks.h"
#include "editor/point_edit_services.h"
#include "notation/dynamics.h"
#include "notation/glyph_painter.h"
#include "notation/record_helpers.h"
#include "notation/staff_draw_context.h"
#include "notation/symbol_catalogue.h"
#include "platform/core/progress.h"
#include "platform/ocr/tesseract_engine.h"
#include "recognition/page/page_bitmap.h"
#include "recognition/page/page_context.h"
#include "recognition/text/text_placement.h"
#include "recognition/text/text_recognizer.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"

namespace {

constexpr uint32_t kStrReadingText = 34103;
// The stage's bar: the engine's read takes this much of 1000.
constexpr int kReadEnd = 800;

}  // namespace

RecognizedPageText::RecognizedPageText(int language, std::unique_ptr<kv::OcrEngine> engine)
{
  TextRecognitionGlobals& globals = TextRecognition();
  // An existing recogniser is reused unless the caller passes an engine, which replaces it. The
  // language is set below in both cases, since a reused recogniser may hold another one.
  if (!globals.recognizer || engine) {
    if (!engine)
      engine = std::make_unique<kv::TesseractEngine>();
    globals.recognizer = std::make_unique<CTextRecognizer>(std::move(engine), language);
  }
  globals.recognizer->SetLanguage(language);
  globals.recognizer->SetReady(true);
}

void RecognizedPageText::PlacePageText(PageContext& ctx, ScoreHeaderBuffer* header, ScoreBuffer* score,
                                       const PageBitmap& bits)
{
  // These checks come before anything is changed, so an unready recogniser or an empty bitmap
  // leaves score and words as they were.
  if (!IsTextRecognizerReady() || !bits.bits || bits.width <= 0 || bits.height <= 0)
    return;
  CTextRecognizer& words = *TextRecognition().recognizer;
  // The engine reads the rows top first. The staves are blanked: their ink
  // is music, and the engine reads the rest of the page faster without it.
  const int rowBytes = (bits.width + 7) / 8;
  // One bit per pixel, rounded up to whole bytes: a width of 2481 gives 311. The recogniser is
  // handed a pointer into m_rows, so the buffer must not be resized while the page is being read.
  m_rows.resize(size_t(rowBytes) * size_t(bits.height));
  for (int y = 0; y < bits.height; ++y) std::memcpy(&m_rows[size_t(y) * size_t(rowBytes)], bits.PageRow(y), size_t(rowBytes));
  CloseSystem(score, 0);
  for (int s = 0; SeekSystem(score, 0, s) == kLevelSystem; ++s)
    for (int t = 0; SeekStaff(score, 0, t) == kLevelStaff; ++t) {
      const Rect16 r = StaffHeadView(CursorBlock(score, 0, kLevelStaff)).Rect();
      // A quarter of the stave's height is blanked above and below it as well: 20 rows each way
      // for a stave 80 high.
      const int margin = (r.bottom - r.top) / 4;
      const int top = std::max(0, r.top - margin), bottom = std::min(bits.height, r.bottom + margin);
      // The left edge rounds down and the right edge up to whole bytes: columns 13 to 50 blank
      // bytes 1 to 6, pixels 8 to 55. The clamps keep the range inside the row, and an empty range
      // is skipped before its width is converted to size_t.
      const int left = std::clamp<int>(r.left, 0, bits.width) / 8;
      const int right = std::clamp<int>((r.right + 7) / 8, 0, rowBytes);
      for (int y = top; y < bottom; ++y)
        if (right > left)
          std::memset(&m_rows[size_t(y) * size_t(rowBytes) + size_t(left)], 0xFF, size_t(right - left));
    }
  CloseSystem(score, 0);
  words.SetPage({m_rows.data(), bits.width, bits.height, rowBytes, ctx.Dpi()});
  words.SetRegion({});
  // Within the job's progress the stage has a bar of its own: the engine's
  // read up to kReadEnd, then the placement system by system. Cancel is
  // taken while the engine reads; a cancelled read places nothing, and the
  // page loop then ends the job. The placement is short and always
  // finishes, so a page never keeps half of its text.
  const bool shown = kv::CurrentProgressState().shown;
  if (shown && !kv::BeginProgress(kStrReadingText, true))
    return;
  // Returning false cancels the read. With no bar shown it is always true, so such a read cannot
  // be cancelled here.
  words.SetProgress([shown](int percent) { return !shown || kv::SetProgressPos(percent * kReadEnd / 100) != 0; });
  const int read = RecognizePageText();
  words.SetProgress({});
  if (read) {
    CScoreEditor editor(header, score);
    // The styles go into the editor and come back after placement, so they carry over to the next
    // call on this object.
    editor.m_Styles = m_styles;
    TextPlacementOptions options;
    // Lyrics take the program's alignment option, as typed ones do.
    options.lyricOption = CurrentEditorServices().AlignLyricsLeft() ? 0x20 : 0;
    options.insert = [&](const MusicTerm& term, int x, int y) { InsertMusicTerm(editor, term, x, y); };
    if (shown)
      options.progress = [](int done, int total) {
        // With a range end of 1000, 2 of 5 systems done gives 800 + 200 * 2 / 5 = 880. The max
        // avoids dividing by zero when there are no systems.
        kv::SetProgressPos(kReadEnd + (kv::kProgressRangeEnd - kReadEnd) * done / std::max(total, 1));
      };
    // Must run before placement, which works from the same recogniser's words.
    FilterOcrSymbolRects(words, ctx.textCandidates);
    PlaceRecognizedText(editor, words, &ctx, options);
    m_styles = editor.m_Styles;
  } else {
    words.ClearWords();
  }
  if (shown)
    kv::EndProgress();
}

// Inserts the term's record at the point, then moves it so that its glyph is centred there, and
// only then lays it out again. A tool with no known value or catalogue entry inserts nothing.
void InsertMusicTerm(CScoreEditor& editor, const MusicTerm& term, int x, int y)
{
  const int tool = term.tool;
  const int kind = int(term.kind);
  ScoreBuffer* score = editor.m_pScore;
  PointEditServices& edits = CurrentPointEditServices();
  CStaffDrawContext ctx;
  ctx.Init(editor, 0, nullptr);
  const CGlyphPainter glyphs(ctx);
  auto centre = [&](int offset, uint32_t tag, int code) -> uint8_t* {
    // The record is looked up by offset after the insertion. A negative offset or another tag at
    // that place yields null, and the caller then skips the relayout.
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    uint8_t* record = r && offset >= 0 ? r.At(offset) : nullptr;
    if (!record || kv::LoadU32LE(record, 0) != tag)
      return nullptr;
    const int w = glyphs.GlyphWidth(code);
    const int h = glyphs.GlyphHeight(code, 0);
    // The position is the glyph's top left corner: a glyph 30 by 20 centred on (400, 300) goes to
    // (385, 290).
    SetRecordPoint(record, x - w / 2, y - h / 2, ctx.m_nStaffX, ctx.m_nStaffY, w / 2);
    return record;
  };
  const POINT16 at{int16_t(x), int16_t(y)};
  if (kind == int(TermKind::Tempo)) {
    const std::optional<int> value = words::TempoValueOfTool(tool);
    if (!value)
      return;
    const int offset = edits.InsertWordAtX(score, kKindTemp, at, *value);
    if (centre(offset, words::kTempoTag, words::TempoWordCode(*value)))
      editor.RelayoutTempoWord(offset);
  } else if (kind == int(TermKind::Dynamic) || kind == int(TermKind::Repeat)) {
    const bool dynamic = kind == int(TermKind::Dynamic);
    const CSymbolCatalogue& catalogue = dynamic ? g_DynamicsCatalogue : g_RepeatMarkCatalogue;
    // The catalogue entry links the two numbers needed here: the subtype goes to the insertion,
    // and the code selects the glyph whose size centres the mark.
    const int index = catalogue.FindTool(tool);
    const SymbolCatalogueEntry* entry = index >= 0 ? catalogue.GetEntry(index) : nullptr;
    if (!entry)
      return;
    const int offset = edits.InsertWordAtX(score, dynamic ? kKindDyns : kKindRepe, at, entry->subtype);
    if (!centre(offset, dynamic ? words::kDynamicsTag : kv::FourCC("repe"), entry->code))
      return;
    if (dynamic)
      editor.RelayoutDynamicsMark(offset);
    else
      editor.RelayoutRepeatMark(offset);
  }
}
