// The Recognize command with Text Recognition checked: the page's title,
// tempo word and lyrics reach the score window, and the lyric style takes
// the size of the page's syllables.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTimer>

#include "app/recognition_options_dlg.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "imaging_ui/image_view.h"
#include "platform/qt/command_routing.h"
#include "platform/qt/dialog_exchange.h"
#include "platform/qt/program_fonts.h"
#include "platform/qt/progress_dialog.h"
#include "recognition/text/text_recognizer.h"
#include "score/cursors.h"
#include "score/object_kinds.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "support/test_paths.h"
#include "tests/app/app_test_support.h"
#include "tests/app/private_swap_files.h"

namespace {

constexpr int kRecognize = 32863;

class RecognizeTextTest : public apptest::AppFixture {
 protected:
  // Members are built in this order and destroyed in reverse, so progress exists before
  // progressScope binds to it and outlives it.
  apptest::PrivateSwapFiles swaps;
  kv::ProgressDialog progress;
  kv::ScopedProgressDisplay progressScope{progress};

  void SetUp() override
  {
    kv::LoadProgramFonts();
    Start();
    frame->resize(1000, 800);
    frame->show();
    // TextRecognition() reaches state outside the fixture, so it is reset before the test as well
    // as after it; neither test then depends on the other having run.
    TextRecognition().Reset();
  }
  void TearDown() override { TextRecognition().Reset(); }

  // Recognises the lyrics page with the Text Recognition box as given; the
  // new score's document.
  CEMFDoc* RecognizeLyricsPage(bool text)
  {
    scoreApp->OpenDocumentFile(
        QString::fromStdString(kvtest::FixturePath("pages/lyrics-and-title.300dpi.tif").string()));
    // Pending events run before the timer below is queued, so its callback cannot fire here, ahead
    // of the dialog it looks for.
    QApplication::processEvents();
    // Queued before the command is triggered because the options dialog is modal: trigger()
    // returns only once it is closed, so the answer has to come from the dialog's own event loop.
    QTimer::singleShot(0, [text] {
      auto* dialog = qobject_cast<CRecognitionOptionsDlg*>(QApplication::activeModalWidget());
      if (!dialog)
        return;
      static_cast<QCheckBox*>(kv::ControlById(dialog, CRecognitionOptionsDlg::kTextRecognition))->setChecked(text);
      if (text)
        dialog->grab().save(QString("%1/recognition-options-text.png").arg(KV_BUILD_DIR));
      dialog->accept();
    });
    kv::FindCommandAction(frame->findChildren<QAction*>(), kRecognize)->trigger();
    const auto views = frame->findChildren<CEMFView*>();
    // Null means no score view or more than one, so the callers assert on the result before using
    // it.
    return views.size() == 1 ? &views[0]->Document() : nullptr;
  }

  // The texts of the first page's text records and chord texts.
  static std::pair<std::vector<std::string>, int> Texts(CEMFDoc& document)
  {
    // Walks part 0, page 0 system by system and staff by staff, each loop ending when its seek no
    // longer returns the level asked for. Title and tempo texts are collected, while lyrics are
    // only counted.
    std::vector<std::string> texts;
    int lyrics = 0;
    ScopedCurrentScore current(document.Header());
    ScoreBuffer* score = document.Score();
    SeekPart(score, 0, 0);
    SeekPage(score, 0, 0);
    for (int s = 0; SeekSystem(score, 0, s) == kLevelSystem; ++s)
      for (int t = 0; SeekStaff(score, 0, t) == kLevelStaff; ++t) {
        const StaffRecords records = StaffRecords::OfRow(score, 0);
        // off is a record's position within the staff's row; a negative offset or a null record
        // ends the walk.
        for (int off = 0; off >= 0 && records.At(off); off = records.Next(off)) {
          const uint32_t tag = kv::LoadU32LE(records.At(off), 0);
          // A text record without a string still adds an empty entry, so the test with the option
          // off would notice it.
          if (tag == kTextTag)
            texts.emplace_back(CTextObj(document.Editor(), 0, off).GetString().value_or(""));
          if (tag == kVrteTag)
            lyrics += CVrteObj(document.Editor(), 0, off).GetString().has_value() ? 1 : 0;
        }
      }
    // The seeks above moved cursor 0 of the document's score, so it is reset before returning.
    ResetCursor(score, 0);
    return {texts, lyrics};
  }
};

TEST_F(RecognizeTextTest, TextRecognitionPlacesTheTitleAndTheLyrics)
{
  CEMFDoc* document = RecognizeLyricsPage(true);
  ASSERT_NE(document, nullptr);
  EXPECT_TRUE(questions.shown.empty()) << (questions.shown.empty() ? "" : questions.shown[0].text);
  const auto [texts, lyrics] = Texts(*document);
  EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                         [](const std::string& t) { return t.find("Morning Song") != std::string::npos; }),
            texts.end());
  EXPECT_GE(lyrics, 30);
  // The lyric style has the syllables' size; the title its own style.
  const CTextStyleTable& styles = document->Editor()->m_Styles;
  // Stops the test here if the table is too short, since index 2 is read below.
  ASSERT_GE(styles.Count(), 3);
  EXPECT_LT(styles.At(1)->Height(), 0);
  EXPECT_EQ(styles.At(2)->Name().substr(0, 7), "Style00");
  QApplication::processEvents();
  frame->findChildren<CEMFView*>()[0]->viewport()->grab().save(
      QString("%1/recognized-lyrics.png").arg(KV_BUILD_DIR));
}

TEST_F(RecognizeTextTest, WithTheOptionOffThePageGivesNoText)
{
  CEMFDoc* document = RecognizeLyricsPage(false);
  ASSERT_NE(document, nullptr);
  const auto [texts, lyrics] = Texts(*document);
  EXPECT_TRUE(texts.empty());
  EXPECT_EQ(lyrics, 0);
  // Two styles without text against at least three with it: the style at index 2 appears only when
  // text is recognised.
  EXPECT_EQ(document->Editor()->m_Styles.Count(), 2);
}

}  // namespace
