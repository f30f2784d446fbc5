// Typing in place in a score window: the Text tool makes a text block from
// the characters typed, the Lyric tool puts syllables under the chords one
// after another; each is one undo step, and a score file keeps both.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QSpinBox>
#include <QTimer>
#include <QTest>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/program_services.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/text_style_dlg.h"
#include "app/tool_palette.h"
#include "editor/formatted_text.h"
#include "editor/score_editor.h"
#include "editor/vav_writer.h"
#include "midi/meta_events.h"
#include "midi/midi_track.h"
#include "platform/core/bytes.h"
#include "platform/qt/app_base.h"
#include "platform/qt/dialog_exchange.h"
#include "score/object_kinds.h"
#include "score/row_walk.h"
#include "score/staff_stream.h"
#include "score/string_pool.h"
#include "score_midi/score_midi_link.h"
#include "score_midi/score_to_midi.h"
#include "support/demo_scores.h"
#include "tests/app/private_swap_files.h"
#include "tests/app/score_window_fixture.h"

namespace {

constexpr int kTextTool = 16529;
constexpr int kLyricTool = 16530;
constexpr int kInsertCommand = 32834;

struct PooledText {
  int offset = -1;
  Rect16 frame;  // page units
  std::string text;
};

class TextEditingTest : public apptest::ScoreWindowFixture {
 protected:
  void SetUp() override
  {
    ToolPalette() = CToolPalette();
    ScoreWindowFixture::SetUp();
  }
  void TearDown() override { ToolPalette() = CToolPalette(); }

  static void Route(int command)
  {
    kv::AppBase::Instance()->Router().Route(command);
    QApplication::processEvents();
  }

  // The records of a tag on the single staff with their pool texts.
  static std::vector<PooledText> Texts(CEMFView& view, const char* tag)
  {
    ScoreBuffer* score = view.Document().Score();
    ScopedCurrentScore current(view.Document().Header());
    std::vector<PooledText> found;
    if (!GoToPosition(score, 3, 0, 0, 0, 0, 0, false))
      return found;
    const StaffRecords r = StaffRecords::OfRow(score, 3);
    const Rect16 staff = r.StaffRect();
    const size_t blockSize = size_t(kv::LoadI16LE(r.Block(), 34));
    const std::span<const uint8_t> block(r.Block(), blockSize);
    const size_t handleAt = std::strcmp(tag, "vrte") == 0 ? 22 : 16;
    for (int off = 0; r && off >= 0; off = r.Next(off)) {
      const uint8_t* record = r.At(off);
      if (std::memcmp(record, tag, 4) != 0)
        continue;
      PooledText t;
      t.offset = off;
      t.frame = Rect16::Load(record + 8);
      t.frame.Offset(staff.left, staff.top);
      const int handle = kv::LoadI16LE(record, handleAt);
      if (const auto text = handle > 0 ? string_pool::Text(block, handle) : std::nullopt)
        t.text = std::string(*text);
      found.push_back(t);
    }
    return found;
  }

  static Rect16 StaffRect(CEMFView& view)
  {
    ScopedCurrentScore current(view.Document().Header());
    GoToPosition(view.Document().Score(), 3, 0, 0, 0, 0, 0, false);
    return StaffRecords::OfRow(view.Document().Score(), 3).StaffRect();
  }

  static void Type(CEMFView& view, const char* text)
  {
    QTest::keyClicks(&view, text);
    QApplication::processEvents();
  }

  static void Key(CEMFView& view, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
  {
    QTest::keyClick(&view, key, modifiers);
    QApplication::processEvents();
  }

  void Choose(int tool)
  {
    Route(kInsertCommand);
    Route(tool);
    ASSERT_EQ(ToolPalette().GetCurrentTool(), tool);
  }

  static void Undo()
  {
    Route(CEMFView::kUndoCommand);
  }

  // Pixels darker than mid grey in r (window coordinates).
  static int Dark(const QImage& picture, const QRect& r)
  {
    int dark = 0;
    for (int y = std::max(r.top(), 0); y <= std::min(r.bottom(), picture.height() - 1); ++y)
      for (int x = std::max(r.left(), 0); x <= std::min(r.right(), picture.width() - 1); ++x)
        dark += qGray(picture.pixel(x, y)) < 128;
    return dark;
  }

  std::string Mark(int format) { return std::string{char(4), char(format)}; }

  // The lyric events the score's MIDI mirror holds for the single staff.
  static std::vector<std::string> MirroredLyrics(CEMFView& view)
  {
    std::vector<std::string> found;
    ScoreBuffer* score = view.Document().Score();
    ScopedCurrentScore current(view.Document().Header());
    CMidDoc* doc = FindScoreMidDoc(view.Document().Header(), score);
    if (!doc || !GoToPosition(score, 3, 0, 0, 0, 0, 0, false))
      return found;
    CMidiTrack* voice = GetVoiceTrack(*doc, 0, GetStaffMidiTrack(score, 3));
    // Walked from the list's tail, which holds the earliest event.
    for (uint16_t i = voice ? voice->Events().TailIndex() : 0; i; i = voice->Events().PrevIndex(i)) {
      const CMidiEvent* e = voice->GetEvent(i);
      if (e && e->IsMetaType(kMetaLyric) && e->GetDataLength() > 0)
        found.emplace_back(reinterpret_cast<const char*>(e->GetData()), size_t(e->GetDataLength()));
    }
    return found;
  }

  apptest::EditingServices editing;
};

TEST_F(TextEditingTest, TypingAllegroWithTheTextToolMakesOneTextBlockThatUndoRemoves)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "text.vav");
  ASSERT_NE(view, nullptr);
  Choose(kTextTool);
  const Rect16 staff = StaffRect(*view);
  const QPoint at = ShowPagePoint(*view, staff.left + 200, staff.top - 45);
  const QImage blank = view->viewport()->grab().toImage();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QApplication::processEvents();
  // The block is edited in Change mode.
  EXPECT_EQ(ToolPalette().ModeWord() & CToolPalette::kModeMask, CToolPalette::kChangeMode);
  Type(*view, "Allegro");
  const QImage editing = view->viewport()->grab().toImage();
  editing.save(QString("%1/text-editing-allegro-typing.png").arg(KV_BUILD_DIR));
  Key(*view, Qt::Key_Escape);

  const std::vector<PooledText> blocks = Texts(*view, "text");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].text, Mark(0x0D) + "Allegro");
  // The frame starts at the press and is as wide as "Allegro " in the style.
  EXPECT_NEAR(blocks[0].frame.left, staff.left + 199, 1);
  EXPECT_GT(blocks[0].frame.right - blocks[0].frame.left, 100);
  EXPECT_GT(blocks[0].frame.bottom - blocks[0].frame.top, 30);
  // Escape returns to Insert mode, the mode the block was begun in.
  EXPECT_EQ(ToolPalette().ModeWord() & CToolPalette::kModeMask, CToolPalette::kInsertMode);

  const QRect around(at.x() - 5, at.y() - 5, blocks[0].frame.right - blocks[0].frame.left + 10,
                     blocks[0].frame.bottom - blocks[0].frame.top + 10);
  const QImage shown = view->viewport()->grab().toImage();
  shown.save(QString("%1/text-editing-allegro.png").arg(KV_BUILD_DIR));
  EXPECT_GT(Dark(shown, around), Dark(blank, around) + 200);

  Undo();
  EXPECT_TRUE(Texts(*view, "text").empty());
  EXPECT_EQ(Dark(view->viewport()->grab().toImage(), around), Dark(blank, around));
}

// Edit > Undo while a block is typed closes the block first, keeping its
// text, and then takes it back: nothing is left typed into the score the
// step brought back.
TEST_F(TextEditingTest, UndoWhileTypingClosesTheBlockAndTakesItBack)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "undo-text.vav");
  ASSERT_NE(view, nullptr);
  Choose(kTextTool);
  const Rect16 staff = StaffRect(*view);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ShowPagePoint(*view, staff.left + 200, staff.top - 45));
  QApplication::processEvents();
  Type(*view, "Andante");
  ASSERT_TRUE(view->Document().Editor()->m_TextEdit.IsActive());
  Undo();
  EXPECT_FALSE(view->Document().Editor()->m_TextEdit.IsActive());
  EXPECT_TRUE(Texts(*view, "text").empty());
  // Redo brings the whole block back.
  Route(CEMFView::kRedoCommand);
  const std::vector<PooledText> blocks = Texts(*view, "text");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].text, Mark(0x0D) + "Andante");
}

// A new layout keeps the block being typed and ends its edit.
TEST_F(TextEditingTest, ANewLayoutKeepsTheTypedBlockAndEndsItsEdit)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "layout-text.vav");
  ASSERT_NE(view, nullptr);
  Choose(kTextTool);
  const Rect16 staff = StaffRect(*view);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ShowPagePoint(*view, staff.left + 200, staff.top - 45));
  QApplication::processEvents();
  Type(*view, "Largo");
  ASSERT_TRUE(view->Document().Editor()->m_TextEdit.IsActive());
  Route(CEMFView::kVerticalCommand);
  EXPECT_EQ(view->Layout(), CEMFView::kVerticalLayout);
  EXPECT_FALSE(view->Document().Editor()->m_TextEdit.IsActive());
  const std::vector<PooledText> blocks = Texts(*view, "text");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].text, Mark(0x0D) + "Largo");
}

TEST_F(TextEditingTest, TextBlockLeftEmptyIsRemovedAndLeavesNoUndoStep)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "empty.vav");
  ASSERT_NE(view, nullptr);
  Choose(kTextTool);
  const Rect16 staff = StaffRect(*view);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ShowPagePoint(*view, staff.left + 200, staff.top - 45));
  QApplication::processEvents();
  ASSERT_EQ(Texts(*view, "text").size(), 1u);
  Type(*view, "ab");
  Key(*view, Qt::Key_Backspace);
  Key(*view, Qt::Key_Backspace);
  Route(16403);  // another tool ends the edit
  EXPECT_TRUE(Texts(*view, "text").empty());
  EXPECT_EQ(view->Document().Editor()->m_editCount, 0u);
}

// While a text is typed in place, Edit > Copy, Cut and Paste work on its
// characters, not on the score; Paste Replace is not offered.
TEST_F(TextEditingTest, EditMenuClipboardCommandsWorkOnTheTypedText)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "clip.vav");
  ASSERT_NE(view, nullptr);
  Choose(kTextTool);
  const Rect16 staff = StaffRect(*view);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ShowPagePoint(*view, staff.left + 200, staff.top - 45));
  QApplication::processEvents();
  Type(*view, "Allegro");
  EXPECT_FALSE(Command(CEMFView::kCopyCommand)->isEnabled());  // nothing selected
  Key(*view, Qt::Key_Home);
  for (int i = 0; i < 3; ++i) Key(*view, Qt::Key_Right, Qt::ShiftModifier);

  ASSERT_TRUE(Command(CEMFView::kCopyCommand)->isEnabled());
  EXPECT_FALSE(Command(CEMFView::kPasteReplaceCommand)->isEnabled());
  Command(CEMFView::kCopyCommand)->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "All");
  Command(CEMFView::kCutCommand)->trigger();
  Key(*view, Qt::Key_End);
  ASSERT_TRUE(Command(CEMFView::kPasteCommand)->isEnabled());
  Command(CEMFView::kPasteCommand)->trigger();
  QApplication::processEvents();
  // Still typing into the same block: the score was not pasted into.
  EXPECT_TRUE(view->Document().Editor()->m_TextEdit.IsActive());
  Type(*view, "!");
  Key(*view, Qt::Key_Escape);

  const std::vector<PooledText> blocks = Texts(*view, "text");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].text, Mark(0x0D) + "egroAll!");
}

// While a text is typed in place the keys of Copy, Cut and Paste (both of
// each) still run those commands, on the text; letters still type.
TEST_F(TextEditingTest, ClipboardKeysWorkOnTheTypedText)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "clip-keys.vav");
  ASSERT_NE(view, nullptr);
  Choose(kTextTool);
  const Rect16 staff = StaffRect(*view);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ShowPagePoint(*view, staff.left + 200, staff.top - 45));
  QApplication::processEvents();
  Type(*view, "Allegro");
  Key(*view, Qt::Key_Home);
  for (int i = 0; i < 3; ++i) Key(*view, Qt::Key_Right, Qt::ShiftModifier);
  QGuiApplication::clipboard()->clear();
  Key(*view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "All");
  Key(*view, Qt::Key_End);
  Key(*view, Qt::Key_V, Qt::ControlModifier);
  Key(*view, Qt::Key_Insert, Qt::ShiftModifier);
  Type(*view, "x");
  // Shift+Delete cuts the selection: the last two characters.
  Key(*view, Qt::Key_Left, Qt::ShiftModifier);
  Key(*view, Qt::Key_Left, Qt::ShiftModifier);
  Key(*view, Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "lx");
  ASSERT_TRUE(view->Document().Editor()->m_TextEdit.IsActive());
  Key(*view, Qt::Key_Escape);

  const std::vector<PooledText> blocks = Texts(*view, "text");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].text, Mark(0x0D) + "AllegroAllAl");
}

// Edit > Text Style gives the selected text blocks a style: a font set in
// the dialog that no style has becomes a new style, the block is measured
// with it, and one Undo takes it back.
TEST_F(TextEditingTest, TextStyleRestylesTheSelectedBlocksInOneUndoStep)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "styled.vav");
  ASSERT_NE(view, nullptr);
  CScoreEditor& editor = *view->Document().Editor();
  Choose(kTextTool);
  const Rect16 staff = StaffRect(*view);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ShowPagePoint(*view, staff.left + 200, staff.top - 45));
  QApplication::processEvents();
  Type(*view, "Allegro");
  Key(*view, Qt::Key_Escape);
  EXPECT_FALSE(Command(CEMFView::kTextStyleCommand)->isEnabled());  // nothing selected
  Route(CEMFView::kSelectAllCommand);
  ASSERT_TRUE(Command(CEMFView::kTextStyleCommand)->isEnabled());

  auto styleOfBlock = [&] {
    ScopedCurrentScore current(view->Document().Header());
    GoToPosition(view->Document().Score(), 3, 0, 0, 0, 0, 0, false);
    return CTextObj(&editor, 3, Texts(*view, "text").at(0).offset).GetStyle(true);
  };
  const PooledText plain = Texts(*view, "text").at(0);
  const int styles = editor.m_Styles.Count();
  bool opened = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<CTextStyleDlg*>(QApplication::activeModalWidget());
    if (!dialog)
      return;
    opened = true;
    for (QSpinBox* size : dialog->findChildren<QSpinBox*>())
      if (kv::ControlIdOf(size) == CTextStyleDlg::kSize)
        size->setValue(28);
    for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
      if (kv::ControlIdOf(box) == CTextStyleDlg::kBold)
        box->setChecked(true);
    dialog->grab().save(QString("%1/text-style-dialog.png").arg(KV_BUILD_DIR));
    dialog->accept();
  });
  Command(CEMFView::kTextStyleCommand)->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(opened);

  ASSERT_EQ(editor.m_Styles.Count(), styles + 1);
  EXPECT_EQ(styleOfBlock(), styles);
  EXPECT_EQ(editor.m_Styles.At(styles)->Weight(), 700);
  EXPECT_EQ(editor.m_Styles.At(styles)->Height(), StyleHeightOfPoints(28));
  const PooledText bold = Texts(*view, "text").at(0);
  EXPECT_GT(bold.frame.right - bold.frame.left, plain.frame.right - plain.frame.left);
  EXPECT_GT(bold.frame.bottom - bold.frame.top, plain.frame.bottom - plain.frame.top);
  EXPECT_EQ(bold.text, plain.text);

  Undo();
  EXPECT_EQ(styleOfBlock(), 0);
  EXPECT_EQ(Texts(*view, "text").at(0).frame.right, plain.frame.right);
}

TEST_F(TextEditingTest, HappyBirthdayUnderFourChordsWithTheLyricTool)
{
  ProgramServices program;  // as main installs them: the score keeps its MIDI mirror
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "lyric.vav");
  ASSERT_NE(view, nullptr);
  Choose(kLyricTool);
  const Rect16 staff = StaffRect(*view);
  std::vector<PooledText> chords = Texts(*view, "vrte");
  ASSERT_GE(chords.size(), 5u);
  const QPoint at = ShowPagePoint(*view, (chords[0].frame.left + chords[0].frame.right) / 2, staff.bottom + 30);
  // Below the staff's lowest ink, over the four chords.
  const QRect lyrics(at.x() - 40, at.y() - 10, chords[3].frame.right - chords[0].frame.left + 120, 80);
  const int blank = Dark(view->viewport()->grab().toImage(), lyrics);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QApplication::processEvents();
  Type(*view, "Hap-py birth-day");
  Key(*view, Qt::Key_Escape);

  chords = Texts(*view, "vrte");
  // Each syllable says how it joins the next: "Hap" and "birth" go on with
  // a hyphen, "py" ends its word; the staff's first syllable starts left.
  EXPECT_EQ(chords[0].text, Mark(0x1E) + "Hap");
  EXPECT_EQ(chords[1].text, Mark(0x0D) + "py");
  EXPECT_EQ(chords[2].text, Mark(0x0E) + "birth");
  ASSERT_GE(chords[3].text.size(), 2u);
  EXPECT_EQ(chords[3].text.substr(2), "day");
  EXPECT_EQ(chords[4].text, "");
  // The syllables are sung: the mirror holds them as lyric events.
  EXPECT_EQ(MirroredLyrics(*view), (std::vector<std::string>{"Hap", "py", "birth", "day"}));

  const QImage shown = view->viewport()->grab().toImage();
  shown.save(QString("%1/text-editing-lyrics.png").arg(KV_BUILD_DIR));
  EXPECT_GT(Dark(shown, lyrics), blank + 300);

  // The whole verse was one edit: one Undo takes every syllable away.
  Undo();
  for (const PooledText& chord : Texts(*view, "vrte"))
    EXPECT_EQ(chord.text, "");
  EXPECT_EQ(Dark(view->viewport()->grab().toImage(), lyrics), blank);
}

// "_" holds a syllable: the chords it is held over get empty extender lines
// (the pass at the end of the edit fills the chords skipped with Tab), and
// Enter goes down a verse, never past the fourth.
TEST_F(TextEditingTest, ExtenderLinesAndVersesOfTheLyricTool)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "held.vav");
  ASSERT_NE(view, nullptr);
  Choose(kLyricTool);
  const Rect16 staff = StaffRect(*view);
  std::vector<PooledText> chords = Texts(*view, "vrte");
  ASSERT_GE(chords.size(), 6u);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    ShowPagePoint(*view, (chords[0].frame.left + chords[0].frame.right) / 2, staff.bottom + 30));
  QApplication::processEvents();
  Type(*view, "la_lo");  // "la" held over chord 1, "lo" on chord 2
  Key(*view, Qt::Key_Tab);
  Key(*view, Qt::Key_Tab);
  Type(*view, "_");  // the empty syllable of chord 4 holds "lo" over chords 3 and 4
  for (int i = 0; i < 5; ++i) Key(*view, Qt::Key_Return);
  Type(*view, "x");
  Key(*view, Qt::Key_Escape);

  chords = Texts(*view, "vrte");
  const std::string extender = Mark(0x0F);
  EXPECT_EQ(chords[0].text.substr(0, 4), Mark(0x1D) + "la");
  EXPECT_EQ(chords[1].text, extender);
  EXPECT_EQ(chords[2].text, Mark(0x0D) + "lo");
  EXPECT_EQ(chords[3].text, extender);
  EXPECT_EQ(chords[4].text, extender);
  // Five Enters from verse 1 end on verse 4, at the staff's first chord.
  CFormattedText first;
  first.SetText(chords[0].text);
  EXPECT_EQ(first.GetLineCount(), 4);
  EXPECT_EQ(first.GetLine(3), "x");
}

TEST_F(TextEditingTest, ScoreFileWithTextsAndLyricsReadsPaintsAndWritesBackTheSame)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "typed.vav");
  ASSERT_NE(view, nullptr);
  const Rect16 staff = StaffRect(*view);
  Choose(kTextTool);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ShowPagePoint(*view, staff.left + 200, staff.top - 45));
  QApplication::processEvents();
  Type(*view, "Allegro");
  Key(*view, Qt::Key_Return);
  Choose(kLyricTool);
  const std::vector<PooledText> chords = Texts(*view, "vrte");
  ASSERT_GE(chords.size(), 4u);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    ShowPagePoint(*view, (chords[0].frame.left + chords[0].frame.right) / 2, staff.bottom + 30));
  QApplication::processEvents();
  Type(*view, "Hap-py birth-day");
  Key(*view, Qt::Key_Return, Qt::ControlModifier);  // "day" moves down to a second verse
  Key(*view, Qt::Key_Escape);
  ASSERT_EQ(Texts(*view, "text").size(), 1u);
  EXPECT_EQ(Texts(*view, "text")[0].text, Mark(0x0D) + "Allegro");

  const std::vector<uint8_t> written = WriteVav(view->Document().Score(), {.styles = &view->Document().Editor()->m_Styles});
  ASSERT_FALSE(written.empty());
  const auto path = scratch / "with-words.vav";
  {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(written.data()), std::streamsize(written.size()));
  }
  CEMFView* reopened = Open(path);
  ASSERT_NE(reopened, nullptr);
  ASSERT_NE(reopened, view);
  reopened->SetZoomIndex(9);
  EXPECT_EQ(Texts(*reopened, "text").at(0).text, Mark(0x0D) + "Allegro");
  const std::vector<PooledText> read = Texts(*reopened, "vrte");
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(read[i].text, Texts(*view, "vrte")[i].text) << i;

  // Painted the same as where it was typed, and written back byte for byte.
  ShowPagePoint(*reopened, staff.left + 200, staff.top - 45);
  ShowPagePoint(*view, staff.left + 200, staff.top - 45);
  const QImage again = reopened->viewport()->grab().toImage();
  again.save(QString("%1/text-editing-reopened.png").arg(KV_BUILD_DIR));
  const QImage before = view->viewport()->grab().toImage();
  const QRect all(0, 0, std::min(before.width(), again.width()), std::min(before.height(), again.height()));
  EXPECT_EQ(Dark(again, all), Dark(before, all));
  EXPECT_EQ(WriteVav(reopened->Document().Score(), {.styles = &reopened->Document().Editor()->m_Styles}), written);
}

}  // namespace

namespace {

// A drag over the text being typed selects it: the caret follows the mouse
// from the press.
TEST_F(TextEditingTest, DraggingOverTheTypedTextSelectsIt)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "drag.vav");
  ASSERT_NE(view, nullptr);
  Choose(kTextTool);
  const Rect16 staff = StaffRect(*view);
  const QPoint at = ShowPagePoint(*view, staff.left + 200, staff.top - 45);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QApplication::processEvents();
  Type(*view, "Allegro");
  const CScoreTextEdit& edit = view->Document().Editor()->m_TextEdit;
  ASSERT_TRUE(edit.IsActive());
  EXPECT_FALSE(Command(CEMFView::kCopyCommand)->isEnabled());

  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at + QPoint(2, 0));
  const int pressed = edit.m_nCaret;
  QTest::mouseMove(view->viewport(), at + QPoint(60, 0));
  QTest::mouseMove(view->viewport(), at + QPoint(400, 0));
  QApplication::processEvents();
  view->viewport()->grab().save(QString("%1/text-editing-drag-select.png").arg(KV_BUILD_DIR));
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at + QPoint(400, 0));
  EXPECT_TRUE(edit.IsActive());
  EXPECT_EQ(edit.m_nAnchor, pressed);
  EXPECT_GT(edit.m_nCaret, pressed);
  ASSERT_TRUE(Command(CEMFView::kCopyCommand)->isEnabled());
  Command(CEMFView::kCopyCommand)->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Allegro");
  Key(*view, Qt::Key_Escape);
}

}  // namespace
