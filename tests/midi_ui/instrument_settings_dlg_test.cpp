// INSTRUMENT SETTINGS on a working copy of the port records: what it shows
// when it opens, what OK writes into which banks, and which bank numbers it
// takes.
#include "midi_ui/instrument_settings_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

TEST(BankNumbers, DigitsOnlyAndNeverAboveTheLastBank)
{
  struct Case {
    const char* text;
    std::optional<int> bank;
  };
  for (const Case& c : {Case{"", std::nullopt}, Case{"12a", std::nullopt}, Case{"-1", std::nullopt},
                        Case{"0", 0}, Case{"5", 5}, Case{"16383", 16383}, Case{"16384", 16383},
                        Case{"999999999999999999999999999999999999999", 16383}})
    EXPECT_EQ(ParseBankNumber(QString::fromLatin1(c.text)), c.bank) << c.text;
}

class InstrumentSettingsTest : public ::testing::Test {
 protected:
  InstrumentSettingsTest()
  {
    BuildDefaultInstrumentNames();
    saved = OutputPortMaskByte;
    OutputPortMaskByte = 1;
    dialog.m_nPortCount = 1;
  }
  ~InstrumentSettingsTest() override { OutputPortMaskByte = saved; }

  uint32_t saved = 0;
  CInstrumentSettingsDlg dialog;
};

TEST_F(InstrumentSettingsTest, OnePortOpensOnAllBanksWithGeneralMidiAndChannelTenOnDrums)
{
  dialog.m_ports[0].MakeBank(2)->instrumentSet = 3;
  dialog.Open();
  ASSERT_EQ(dialog.portList()->count(), 1);
  EXPECT_EQ(dialog.portList()->currentText(), "A");
  EXPECT_TRUE(dialog.allBanks()->isChecked());
  EXPECT_FALSE(dialog.bankEdit()->isEnabled());
  EXPECT_EQ(dialog.instrumentList()->currentIndex(), 0);
  EXPECT_EQ(dialog.drumList()->currentIndex(), 1);  // set 7
  for (int channel = 0; channel < 16; ++channel) EXPECT_EQ(dialog.PlaysDrums(channel), channel == 9) << channel;

  dialog.SetPlaysDrums(3, true);
  dialog.instrumentList()->setCurrentIndex(2);
  dialog.accept();
  // Every existing bank of the port takes the choices; none is made.
  for (int bank : {0, 2}) {
    const BANKINFO* entry = dialog.m_ports[0].GetBank(bank);
    ASSERT_NE(entry, nullptr) << bank;
    EXPECT_EQ(entry->instrumentSet, 2);
    EXPECT_EQ(entry->drumChannels, 0x0208);
  }
  EXPECT_EQ(dialog.m_ports[0].GetBank(1), nullptr);
}

TEST_F(InstrumentSettingsTest, ATypedBankIsMadeAloneAndAHugeOneStopsAtTheLast)
{
  dialog.Open();
  dialog.allBanks()->click();
  ASSERT_TRUE(dialog.bankEdit()->isEnabled());
  dialog.bankEdit()->setText(QStringLiteral("5"));
  emit dialog.bankEdit()->editingFinished();
  EXPECT_EQ(dialog.m_nBank, 5);
  dialog.accept();
  EXPECT_NE(dialog.m_ports[0].GetBank(5), nullptr);
  for (int bank = 1; bank < 5; ++bank) EXPECT_EQ(dialog.m_ports[0].GetBank(bank), nullptr) << bank;

  dialog.bankEdit()->setText(QStringLiteral("123456789012345678901234567890"));
  emit dialog.bankEdit()->editingFinished();
  EXPECT_EQ(dialog.m_nBank, CInstrumentSettingsDlg::kMaxBank);
  // A letter is refused and the bank stays.
  dialog.bankEdit()->setText(QStringLiteral("7x"));
  emit dialog.bankEdit()->editingFinished();
  EXPECT_EQ(dialog.m_nBank, CInstrumentSettingsDlg::kMaxBank);
  EXPECT_EQ(dialog.bankEdit()->text(), "16383");
}

// Typing into the bank edit: a letter is undone at once (the number typed
// so far stays) and entering the edit selects its whole number.
TEST_F(InstrumentSettingsTest, ALetterTypedIntoTheBankIsUndoneAtOnce)
{
  dialog.Open();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.allBanks()->click();
  ASSERT_TRUE(dialog.bankEdit()->isEnabled());
  dialog.bankEdit()->setFocus();
  QTest::keyClick(dialog.bankEdit(), Qt::Key_End);
  QTest::keyClicks(dialog.bankEdit(), "12");
  EXPECT_EQ(dialog.bankEdit()->text(), "012");
  QTest::keyClick(dialog.bankEdit(), Qt::Key_Q);
  EXPECT_EQ(dialog.bankEdit()->text(), "012");
  EXPECT_EQ(dialog.bankEdit()->selectedText(), "012");
  EXPECT_FALSE(dialog.bankEdit()->isUndoAvailable());

  // Leaving and coming back selects the number.
  dialog.instrumentList()->setFocus();
  dialog.bankEdit()->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(dialog.bankEdit()->selectedText(), dialog.bankEdit()->text());
}

// Save starts on the last name file and adds ".CIF" to a name typed without
// it; the saved file loads back.
TEST_F(InstrumentSettingsTest, SaveAddsTheExtensionAndStartsOnTheLastNameFile)
{
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString last = folder.filePath(QStringLiteral("last.CIF"));
  SetLastNameFile(last.toStdString());
  dialog.Open();
  dialog.show();
  QString shownFolder, suffix;
  QTimer::singleShot(0, [&] {
    auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(files, nullptr);
    shownFolder = files->directory().absolutePath();
    suffix = files->defaultSuffix();
    files->selectFile(QStringLiteral("mine"));
    static_cast<QDialog*>(files)->accept();
  });
  QPushButton* save = nullptr;
  for (QPushButton* b : dialog.findChildren<QPushButton*>())
    if (b->text() == "&Save")
      save = b;
  ASSERT_NE(save, nullptr);
  save->click();
  EXPECT_EQ(shownFolder, QDir(folder.path()).absolutePath());
  EXPECT_EQ(suffix, "CIF");
  const QString saved = folder.filePath(QStringLiteral("mine.CIF"));
  EXPECT_TRUE(QFileInfo::exists(saved));
  EXPECT_EQ(QString::fromStdString(GetLastNameFile().string()), saved);
  SetLastNameFile({});
}

}  // namespace
