// The custom names editor edits in place, moves between rows with the arrow
// keys, and stores its names only on OK.
#include "midi_ui/instrument_names_dlg.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "midi/name_sets.h"

namespace {

TEST(InstrumentNamesDlg, ArrowsMoveTheEditAndOnlyOkStoresTheNames)
{
  BuildDefaultInstrumentNames();
  const std::string first = GetInstrumentName(0, kCustomInstrumentSet);
  CInstrumentNamesDlg dialog;
  dialog.show();
  dialog.list()->setCurrentRow(0);
  dialog.BeginEdit();
  ASSERT_TRUE(dialog.IsEditing());
  QTest::keyClicks(dialog.editor(), "Lead");
  QTest::keyClick(dialog.editor(), Qt::Key_Down);
  EXPECT_EQ(dialog.list()->currentRow(), 1);
  ASSERT_TRUE(dialog.IsEditing());
  QTest::keyClicks(dialog.editor(), "Pad");
  dialog.accept();  // Enter while editing: the edit is taken, the dialog stays
  EXPECT_FALSE(dialog.IsEditing());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.Name(0), "Lead");
  EXPECT_EQ(dialog.Name(1), "Pad");
  EXPECT_EQ(GetInstrumentName(0, kCustomInstrumentSet), first);

  // Escape while editing drops the edit.
  dialog.list()->setCurrentRow(2);
  dialog.BeginEdit();
  QTest::keyClicks(dialog.editor(), "Gone");
  dialog.reject();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_NE(dialog.Name(2), "Gone");

  dialog.accept();
  EXPECT_EQ(GetInstrumentName(0, kCustomInstrumentSet), "Lead");
  EXPECT_EQ(GetInstrumentName(1, kCustomInstrumentSet), "Pad");
  BuildDefaultInstrumentNames();
}

// Enter on a row edits it; while it is edited the list takes no choice of
// its own: a click on another row stores the text into the edited row and
// edits the clicked one, and a click elsewhere in the dialog takes the edit.
TEST(InstrumentNamesDlg, EnterEditsARowAndClicksTakeTheEditIntoItsOwnRow)
{
  BuildDefaultInstrumentNames();
  CInstrumentNamesDlg dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.list()->setFocus();
  dialog.list()->setCurrentRow(3);
  QTest::keyClick(dialog.list(), Qt::Key_Return);
  ASSERT_TRUE(dialog.isVisible());
  ASSERT_TRUE(dialog.IsEditing());
  EXPECT_FALSE(dialog.list()->isEnabled());
  QTest::keyClicks(dialog.editor(), "Strings");

  // A click on row 6: row 3 keeps the text, row 6 is edited next.
  const QRect six = dialog.list()->visualItemRect(dialog.list()->item(6));
  QTest::mouseClick(dialog.list()->viewport(), Qt::LeftButton, {}, six.center());
  EXPECT_EQ(dialog.Name(3), "Strings");
  ASSERT_TRUE(dialog.IsEditing());
  EXPECT_EQ(dialog.list()->currentRow(), 6);
  QTest::keyClicks(dialog.editor(), "Brass");

  // A click on the dialog beside the list takes the edit.
  QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(2, dialog.height() - 2));
  EXPECT_FALSE(dialog.IsEditing());
  EXPECT_TRUE(dialog.list()->isEnabled());
  EXPECT_EQ(dialog.Name(6), "Brass");
  EXPECT_TRUE(dialog.isVisible());
  dialog.reject();
  BuildDefaultInstrumentNames();
}

}  // namespace
