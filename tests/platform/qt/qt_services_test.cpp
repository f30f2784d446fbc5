// The Qt side of settings, questions and progress.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "platform/core/setting_access.h"
#include "platform/qt/qt_questions.h"
#include "platform/qt/save_location.h"
#include "platform/qt/qt_settings.h"
#include "support/test_paths.h"

namespace kv {
namespace {

using Bytes = std::vector<uint8_t>;

// Points the user's config folder at a scratch folder for one test.
class PrivateConfig {
 public:
  // Remembers the old variable before replacing it. A settings object has to be created after this
  // one to land in the scratch folder.
  PrivateConfig()
  {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copies the text, because setenv may invalidate the pointer getenv returned. An unset
    // variable becomes nullopt, which differs from one set to an empty text.
    m_saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);
    // QSettings keeps the folder it found first; point it here too.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(m_dir.Path().string()));
  }
  // Puts back both the variable and the QSettings path; a variable that was unset is removed
  // again, not set to an empty text.
  ~PrivateConfig()
  {
    const char* home = std::getenv("HOME");
    // The "/.config" belongs to the second branch only: a saved folder is used as it is, while
    // HOME=/home/u gives /home/u/.config.
    QString previous =
        m_saved ? QString::fromStdString(*m_saved) : QString::fromUtf8(home ? home : "") + "/.config";
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, previous);
    if (m_saved)
      setenv("XDG_CONFIG_HOME", m_saved->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  const kvtest::ScratchDir& Dir() const { return m_dir; }

 private:
  // Built before the constructor body asks for its path, and destroyed only after the destructor
  // body has pointed the settings elsewhere.
  kvtest::ScratchDir m_dir;
  std::optional<std::string> m_saved;
};

// Writes through one settings object and reads through a second, with sections and keys in another
// case to show that case does not matter.
TEST(QtSettings, ValuesSurviveReopening)
{
  PrivateConfig config;
  // Runs from 255 down to 228, so no byte is zero and a zeroed buffer cannot pass for a loaded
  // one.
  Bytes block(28);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(255 - i);
  {
    QtSettings s;
    EXPECT_TRUE(s.FileName().startsWith(QString::fromStdString(config.Dir().Path().string())));
    EXPECT_TRUE(s.FileName().endsWith("Almerin/Korvandeli Guitar 2.0.ini"));
    ASSERT_TRUE(s.WriteInt("Settings", "INIVersion", 85));
    // A comma separates list items in an INI file, so the text must be escaped or quoted to come
    // back as one string.
    ASSERT_TRUE(s.WriteString("Settings", "DirSaveEMF", "/home/u/Scores, old/ü @x"));
    ASSERT_TRUE(s.WriteString("Settings", "Empty", ""));
    ASSERT_TRUE(SaveSettingsBlock(10, block, s));
    // The bytes include a zero, a line feed and an equals sign, which would break a plain INI
    // line. The section is written with a backslash here and read with a slash below; both
    // spellings reach the same entry.
    ASSERT_TRUE(s.WriteBinary("ControlBars\\ToolBarVAV", "BarState", Bytes{0, 1, 0xFF, '\n', '=', 0}));
    ASSERT_TRUE(s.WriteInt("Settings", "Gone", 1));
    ASSERT_TRUE(s.Remove("settings", "GONE"));
    ASSERT_TRUE(s.Flush());
  }
  QtSettings s;
  EXPECT_EQ(s.ReadInt("SETTINGS", "iniversion"), 85);
  // Setting number 2 reads the same entry as INIVersion.
  EXPECT_EQ(GetSettingInt(2, s), 85);
  EXPECT_EQ(s.ReadString("settings", "dirsaveemf"), "/home/u/Scores, old/ü @x");
  EXPECT_EQ(s.ReadString("settings", "empty"), "");
  Bytes loaded(28);
  LoadSettingsBlock(10, loaded, s);
  EXPECT_EQ(loaded, block);
  EXPECT_EQ(s.ReadBinary("controlbars/toolbarvav", "barstate"), (Bytes{0, 1, 0xFF, '\n', '=', 0}));
  EXPECT_FALSE(s.ReadInt("Settings", "Gone"));
  // Kinds do not mix: a string is no binary and a binary no int.
  EXPECT_FALSE(s.ReadBinary("Settings", "DirSaveEMF"));
  // Nothing wrote this key, so it reads as absent; the next line asks for an int where a string is
  // stored.
  EXPECT_FALSE(s.ReadInt("Settings", "Application"));
  EXPECT_FALSE(s.ReadInt("Settings", "DirSaveEMF"));
  EXPECT_FALSE(s.WriteInt("", "x", 1));
  ASSERT_TRUE(s.Clear());
  EXPECT_FALSE(s.ReadInt("Settings", "INIVersion"));
}

// Runs action on the first message box that opens.
void OnMessageBox(std::function<void(QMessageBox*)> action)
{
  // Must be called before the box opens, because the call that opens it blocks until it closes.
  // The timer then fires every 10 ms inside the box's own event loop. It lives on the heap since
  // this function returns at once, and it is stopped before the action so that events run by the
  // action cannot trigger it again.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      action(box);
    }
  });
  timer->start(10);
}

TEST(QtQuestions, AnswersWithTheButtonClicked)
{
  struct Case {
    MessageButtons buttons;
    QMessageBox::StandardButton click;
    MessageAnswer answer;
  } cases[] = {
      {MessageButtons::Ok, QMessageBox::Ok, MessageAnswer::Ok},
      {MessageButtons::OkCancel, QMessageBox::Cancel, MessageAnswer::Cancel},
      {MessageButtons::YesNo, QMessageBox::No, MessageAnswer::No},
      {MessageButtons::YesNoCancel, QMessageBox::Yes, MessageAnswer::Yes},
  };
  QtQuestions questions;
  // Routes the free ShowMessage to this object; the next test calls Ask on its object directly and
  // needs no scope.
  ScopedQuestions scope(questions);
  for (const Case& c : cases) {
    QString shownText, shownTitle;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    int buttonCount = 0;
    // Capturing loop locals by reference works because the action runs while ShowMessage below is
    // still waiting. The box is read before the click, which ends that wait.
    OnMessageBox([&](QMessageBox* box) {
      shownText = box->text();
      shownTitle = box->windowTitle();
      shownIcon = box->icon();
      buttonCount = int(box->buttons().size());
      box->button(c.click)->click();
    });
    EXPECT_EQ(ShowMessage("Save changes to Waltz?", "Question", MessageIcon::Warning, c.buttons), c.answer);
    EXPECT_EQ(shownText, "Save changes to Waltz?");
    EXPECT_EQ(shownTitle, "Question");
    EXPECT_EQ(shownIcon, QMessageBox::Warning);
    EXPECT_EQ(buttonCount, c.buttons == MessageButtons::Ok            ? 1
                           : c.buttons == MessageButtons::YesNoCancel ? 3
                                                                      : 2);
  }
}

TEST(QtQuestions, EscapeGivesTheSafeAnswerAndAnEmptyCaptionTheProgramName)
{
  QtQuestions questions;
  QString title;
  OnMessageBox([&](QMessageBox* box) {
    title = box->windowTitle();
    // Closes the box with no button clicked; for a Yes/No question the answer is then No.
    box->reject();
  });
  QApplication::setApplicationName("Korvandeli Guitar 2.0");
  EXPECT_EQ(questions.Ask("Go on?", "", MessageIcon::Question, MessageButtons::YesNo), MessageAnswer::No);
  EXPECT_EQ(title, "Korvandeli Guitar 2.0");
}

// Save dialogs start beside the document's file, else in the remembered
// folder, else in the documents folder; the name comes from the title.
TEST(SaveLocation, FolderAndNameComeFromTheDocument)
{
  kvtest::ScratchDir scratch;
  const QString here = QString::fromStdString(scratch.Path().string());
  const QString gone = here + "/gone";
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // A machine may have no documents folder; the cases then expect the home folder.
  if (!QFileInfo(documents).isDir())
    documents = QDir::homePath();
  // In the second row the document's folder does not exist, so the remembered one is used. In the
  // fourth, only the last extension is dropped and each of the four characters : ? < > becomes one
  // underscore, giving a_b__c_.tif.mid. A blank title gives Untitled.
  const struct {
    QString documentPath, title, fallback, folder, file;
  } cases[] = {
      {here + "/song.vav", "song.vav", gone, here, "song.mid"},
      {gone + "/song.vav", "song.vav", here, here, "song.mid"},
      {{}, "Score1", gone, documents, "Score1.mid"},
      {{}, "a:b?<c>.tif.vav", {}, documents, "a_b__c_.tif.mid"},
      {{}, "  ", {}, documents, "Untitled.mid"},
  };
  for (const auto& c : cases) {
    const SaveLocation location = SuggestSaveLocation(c.documentPath, c.title, ".mid", c.fallback);
    EXPECT_EQ(QDir(location.folder).absolutePath(), QDir(c.folder).absolutePath()) << c.title.toStdString();
    EXPECT_EQ(location.fileName, c.file) << c.title.toStdString();
  }
}

}  // namespace
}  // namespace kv
