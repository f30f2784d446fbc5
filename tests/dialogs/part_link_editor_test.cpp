// The part-linking editor driven with the mouse and its buttons.
#include "dialogs/part_link_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "dialogs/part_link_tree_ctrl.h"
#include "support/recording_questions.h"

namespace {

CPartLinkTree TwoPartScore()
{
  CPartLinkTree tree;
  tree.AddOriginal(CPartLinkTree::kDocument, 0, -1, 0, "Song", 0);
  tree.AddOriginal(CPartLinkTree::kScorePart, 0, 0, 0, "Score", 0);
  tree.AddOriginal(CPartLinkTree::kScorePart, 1, 0, 1, "Extract", 0);
  const char* parts[] = {"Flute", "Oboe"};
  for (int16_t p = 0; p < 2; ++p) {
    tree.AddOriginal(CPartLinkTree::kPart, p, 0, p, parts[p], 0);
    for (int16_t v = 0; v < 2; ++v) {
      const int16_t id = int16_t(2 * p + v);
      tree.AddOriginal(CPartLinkTree::kVoice, id, p, id, std::string(parts[p]) + " " + std::to_string(v + 1),
                       0);
      tree.SetVoiceSource(id, p);
    }
  }
  tree.SetShownLevels(4);
  tree.Arrange();
  return tree;
}

class PartLinkEditorTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    editor = std::make_unique<CPartLinkEditor>(TwoPartScore());
    editor->resize(760, 320);
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    ctrl = editor->TreeCtrl();
  }

  CPartLinkTree& Tree() { return editor->Tree(); }
  QWidget* Viewport() { return ctrl->viewport(); }
  QPoint BoxCentre(int level, int id)
  {
    return ctrl->BoxRect(level, Tree().Item(level, Tree().FindById(level, id)).order).center();
  }
  // A point inside the box clear of its text.
  QPoint FillPoint(int level, int id)
  {
    const QRect box = ctrl->BoxRect(level, Tree().Item(level, Tree().FindById(level, id)).order);
    return {box.right() - 3, box.top() + 2};
  }
  bool IsSelected(int level, int id) { return Tree().Item(level, Tree().FindById(level, id)).Selected(); }
  int OrderOf(int level, int id) { return Tree().Item(level, Tree().FindById(level, id)).order; }
  int ParentOf(int level, int id) { return Tree().Item(level, Tree().FindById(level, id)).parentId; }

  void Drag(QPoint from, QPoint to)
  {
    QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 6; ++step) {
      const QPoint at = from + (to - from) * step / 6;
      QMouseEvent move(QEvent::MouseMove, at, Viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(Viewport(), &move);
    }
    QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, to);
  }

  // Triggers the action with the command id of the next popup menu.
  void ChooseFromPopup(int id)
  {
    QTimer::singleShot(20, [id] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        for (QAction* action : menu->actions())
          if (action->data().toInt() == id) {
            menu->close();
            action->trigger();
          }
    });
  }

  kvtest::QuestionsRecorder questions;
  std::unique_ptr<CPartLinkEditor> editor;
  CPartLinkTreeCtrl* ctrl = nullptr;
};

}  // namespace

TEST_F(PartLinkEditorTest, ClicksSelectBoxesAndTheButtonsFollowTheSelection)
{
  using L = CPartLinkTree;
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, BoxCentre(L::kPart, 0));
  EXPECT_TRUE(IsSelected(L::kPart, 0));
  EXPECT_TRUE(editor->Button(CPartLinkEditor::IDC_INSERT)->isEnabled());
  EXPECT_TRUE(editor->Button(CPartLinkEditor::IDC_DUPLICATE)->isEnabled());

  // Ctrl adds a box of the same column; Insert and Duplicate want one box.
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ControlModifier, BoxCentre(L::kPart, 1));
  EXPECT_TRUE(IsSelected(L::kPart, 0));
  EXPECT_TRUE(IsSelected(L::kPart, 1));
  EXPECT_FALSE(editor->Button(CPartLinkEditor::IDC_INSERT)->isEnabled());
  EXPECT_FALSE(editor->Button(CPartLinkEditor::IDC_DUPLICATE)->isEnabled());
  EXPECT_TRUE(editor->Button(CPartLinkEditor::IDC_REMOVE)->isEnabled());
  // Ctrl on a selected box takes it out again.
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ControlModifier, BoxCentre(L::kPart, 1));
  EXPECT_FALSE(IsSelected(L::kPart, 1));

  // A plain click on a voice selects it alone; a voice can be neither
  // duplicated nor inserted beside.
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, BoxCentre(L::kVoice, 3));
  EXPECT_FALSE(IsSelected(L::kPart, 0));
  EXPECT_TRUE(IsSelected(L::kVoice, 3));
  EXPECT_FALSE(editor->Button(CPartLinkEditor::IDC_INSERT)->isEnabled());
  EXPECT_FALSE(editor->Button(CPartLinkEditor::IDC_DUPLICATE)->isEnabled());
  // Shift selects the rows between.
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ShiftModifier, BoxCentre(L::kVoice, 0));
  EXPECT_EQ(Tree().CountSelected(), 4);
  QImage picture = editor->grab().toImage();
  picture.save("/tmp/part_link_editor.png");
  // A selected voice box is light blue, an unselected part box light green.
  const QImage tree = ctrl->viewport()->grab().toImage();
  EXPECT_EQ(tree.pixelColor(FillPoint(L::kVoice, 2)), QColor(240, 240, 255));
  EXPECT_EQ(tree.pixelColor(FillPoint(L::kPart, 1)), QColor(240, 255, 240));

  // Clicking the only selected box deselects it; a click beside the boxes
  // clears the selection.
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, BoxCentre(L::kVoice, 1));
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, BoxCentre(L::kVoice, 1));
  EXPECT_EQ(Tree().CountSelected(), 0);
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, BoxCentre(L::kPart, 1));
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(ctrl->ColumnWidth() - CPartLinkTreeCtrl::kColumnGap / 2, 5));
  EXPECT_EQ(Tree().CountSelected(), 0);
}

TEST_F(PartLinkEditorTest, DraggingReordersAColumnAndReparentsUnlessVoicesWouldMix)
{
  using L = CPartLinkTree;
  // Flute 1 dragged two rows down passes Flute 2 and Oboe 1.
  Drag(BoxCentre(L::kVoice, 0), BoxCentre(L::kVoice, 2));
  EXPECT_EQ(OrderOf(L::kVoice, 0), 2);
  EXPECT_EQ(OrderOf(L::kVoice, 1), 0);
  EXPECT_EQ(OrderOf(L::kVoice, 2), 1);

  // The oboe dragged onto the extract moves there with its voices.
  Drag(BoxCentre(L::kPart, 1), BoxCentre(L::kScorePart, 1));
  EXPECT_EQ(ParentOf(L::kPart, 1), 1);
  EXPECT_TRUE(questions.shown.empty());

  // A flute voice dragged onto the oboe would mix sources: taken back, and
  // the message comes when the button is released.
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, BoxCentre(L::kVoice, 1));
  const CPartLinkTree before = Tree();
  Drag(BoxCentre(L::kVoice, 1), BoxCentre(L::kPart, 1));
  EXPECT_EQ(ParentOf(L::kVoice, 1), 0);
  EXPECT_EQ(OrderOf(L::kVoice, 1), before.Item(L::kVoice, before.FindById(L::kVoice, 1)).order);
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "Mixing of voices from different sources is impossible.");
}

TEST_F(PartLinkEditorTest, ButtonsInsertDuplicateRemoveAndRestoreTheStructure)
{
  using L = CPartLinkTree;
  // Without a selection Insert offers the levels; a document comes with a
  // score part of its own and the tree is arranged.
  Tree().ClearSelection();
  ChooseFromPopup(CPartLinkEditor::ID_INSERT_DOCUMENT);
  QTest::mouseClick(editor->Button(CPartLinkEditor::IDC_INSERT), Qt::LeftButton);
  QTest::qWait(60);
  ASSERT_EQ(Tree().Count(L::kDocument), 2);
  const int added = Tree().Item(L::kDocument, 0).sourceId < 0 ? 0 : 1;
  const PartLinkItem& document = Tree().Item(L::kDocument, added);
  EXPECT_TRUE(document.Selected());
  EXPECT_EQ(document.sourceId, -1);
  ASSERT_EQ(Tree().Count(L::kScorePart), 3);
  EXPECT_EQ(Tree().Item(L::kScorePart, Tree().FindById(L::kScorePart, 2)).parentId, document.id);
  // Each document has a row of its own.
  EXPECT_NE(document.order, Tree().Item(L::kDocument, 1 - added).order);

  // Duplicate the flute: the copy and its voices, the copy selected.
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, BoxCentre(L::kPart, 0));
  QTest::mouseClick(editor->Button(CPartLinkEditor::IDC_DUPLICATE), Qt::LeftButton);
  ASSERT_EQ(Tree().Count(L::kPart), 3);
  EXPECT_EQ(Tree().Count(L::kVoice), 6);
  int level = 0, index = -1;
  ASSERT_TRUE(Tree().FirstSelected(level, index));
  EXPECT_EQ(level, L::kPart);
  EXPECT_EQ(Tree().Item(level, index).name, "Flute");
  EXPECT_EQ(Tree().Item(level, index).sourceId, 0);
  EXPECT_EQ(editor->ItemInfo(level, index), "Item is derived from \"Flute\".\r\nItem is child of \"Score\".");

  // Remove takes the copy and its voices; Restore brings the start back.
  QTest::mouseClick(editor->Button(CPartLinkEditor::IDC_REMOVE), Qt::LeftButton);
  EXPECT_EQ(Tree().Count(L::kPart), 2);
  EXPECT_EQ(Tree().Count(L::kVoice), 4);
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, BoxCentre(L::kScorePart, 0));
  QTest::mouseClick(editor->Button(CPartLinkEditor::IDC_REMOVE), Qt::LeftButton);
  EXPECT_EQ(Tree().Count(L::kPart), 0);
  QTest::mouseClick(editor->Button(CPartLinkEditor::IDC_RESTORE), Qt::LeftButton);
  EXPECT_EQ(Tree().Count(L::kDocument), 1);
  EXPECT_EQ(Tree().Count(L::kPart), 2);
  EXPECT_EQ(Tree().Count(L::kVoice), 4);

  // Hiding the voices leaves three columns and fewer rows.
  const int rows = Tree().Rows();
  editor->ShowVoices()->click();
  EXPECT_EQ(Tree().ShownLevels(), 3);
  EXPECT_LT(Tree().Rows(), rows);
}

TEST_F(PartLinkEditorTest, PropertiesTellTheDerivationAndRenameOnlyDocumentsAndScoreParts)
{
  using L = CPartLinkTree;
  EXPECT_EQ(editor->ItemInfo(L::kDocument, 0), "Item is original.\r\nItem has no parent.");
  const int inserted = Tree().Insert(L::kPart, 9);
  EXPECT_EQ(editor->ItemInfo(L::kPart, inserted), "Item is new (inserted by user).\r\nItem has no parent.");
  const int16_t copy = Tree().Item(L::kPart, Tree().Duplicate(L::kPart, Tree().FindById(L::kPart, 1), 10)).id;
  Tree().Remove(L::kPart, Tree().FindById(L::kPart, 1));
  EXPECT_EQ(editor->ItemInfo(L::kPart, Tree().FindById(L::kPart, copy)),
            "Item is derived from item wich has been removed.\r\nItem is child of \"Score\".");

  struct Case {
    int level;
    int id;
    bool editable;
  };
  for (const Case& c : {Case{L::kScorePart, 1, true}, Case{L::kPart, 0, false}}) {
    ctrl->Refresh();
    bool seen = false, enabled = false;
    QTimer::singleShot(30, [&] {
      auto* dialog = qobject_cast<CItemPropertiesDlg*>(QApplication::activeModalWidget());
      if (!dialog)
        return;
      seen = true;
      enabled = dialog->NameEdit()->isEnabled();
      dialog->NameEdit()->setText("Renamed");
      dialog->accept();
    });
    // The right button selects the box and opens its menu.
    ChooseFromPopup(CPartLinkEditor::ID_PROPERTIES);
    QTest::mousePress(Viewport(), Qt::RightButton, Qt::NoModifier, BoxCentre(c.level, c.id));
    QTest::qWait(120);
    EXPECT_TRUE(seen);
    EXPECT_EQ(enabled, c.editable);
    EXPECT_EQ(Tree().Item(c.level, Tree().FindById(c.level, c.id)).name == "Renamed", c.editable);
  }
}
