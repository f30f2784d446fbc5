// The page text stage of a recognition job: reads each page's text with the
// program's text recogniser and places it into the new score. Its session
// gathers the text styles the placed texts use; the document takes them
// over with the score.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "editor/score_editor.h"
#include "platform/ocr/ocr_engine.h"
#include "recognition/page/page_recognizer.h"
#include "recognition/text/music_terms.h"

// Inserts a matched tempo word, dynamic or repeat instruction centred on the
// page point, on the staff at row 0; a tempo or volume change inserts nothing.
void InsertMusicTerm(CScoreEditor& editor, const MusicTerm& term, int x, int y);

class RecognizedPageText : public PageTextStage {
 public:
  // language: 0 to 8 (the Language Dictionary list), -1 for none. The
  // program's recogniser is created with engine (Tesseract when null) if
  // there is none yet, and set to the language.
  explicit RecognizedPageText(int language, std::unique_ptr<kv::OcrEngine> engine = nullptr);

  void PlacePageText(PageContext& ctx, ScoreHeaderBuffer* header, ScoreBuffer* score,
                     const PageBitmap& bits) override;

  // The styles of the score after the run ("Default", "Lyric" and the
  // styles of the placed texts).
  const CTextStyleTable& Styles() const { return m_styles; }
  // Placed texts add to these styles (those of the score recognised into).
  void StartFrom(const CTextStyleTable& styles) { m_styles = styles; }

 private:

  CTextStyleTable m_styles;
  std::vector<uint8_t> m_rows;  // the page as the engine reads it, reused
};
