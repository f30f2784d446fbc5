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

}  // namespace
