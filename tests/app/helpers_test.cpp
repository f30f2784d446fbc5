// Shell helpers: paths, tool-bar separators, the score file
// type registered with the desktop.
#include <gtest/gtest.h>

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QToolBar>

#include "app/shell_helpers.h"
#include "support/stub_programs.h"
#include "support/test_paths.h"

namespace {

TEST(PathParts, FoldersAndNamesWithEitherSeparator)
{
  EXPECT_EQ(GetFileNameOfPath("C:\\music\\song.vav"), "song.vav");
  EXPECT_EQ(GetFileNameOfPath("/music/song.vav"), "song.vav");
  EXPECT_EQ(GetFileNameOfPath("song.vav"), "song.vav");
  EXPECT_EQ(GetFolderPartOfPath("/music/song.vav", true), "/music/");
  EXPECT_EQ(GetFolderPartOfPath("C:\\music\\song.vav", false), "C:\\music");
  EXPECT_EQ(GetFolderPartOfPath("song.vav", true), "");
}

TEST(ToolbarSeparators, LeadingTrailingAndDoubledOnesGo)
{
  QToolBar bar;
  auto add = [&bar](const char* text, bool visible = true) {
    QAction* action = QString(text) == "|" ? bar.addSeparator() : bar.addAction(text);
    action->setVisible(visible);
  };
  add("|");
  add("a");
  add("|");
  add("hidden", false);
  add("|");
  add("b");
  add("|");
  add("c", false);
  RemoveToolbarSeparators(&bar);
  QString layout;
  for (QAction* action : bar.actions())
    if (action->isVisible())
      layout += action->isSeparator() ? "|" : action->text();
  EXPECT_EQ(layout, QString("a|b"));
}

// The Exec key quotes the program and escapes what the desktop entry rules
// reserve: inside the quotes " ` $ and \ take a backslash, % is doubled,
// and the value's own backslashes are doubled again.
TEST(DesktopEntry, TheProgramIsQuotedAndEscapedForTheExecKey)
{
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/korvandeli", R"("/usr/bin/korvandeli")"},
      {"/opt/My Apps/korvandeli", R"("/opt/My Apps/korvandeli")"},
      {"/opt/a\"b/k", R"("/opt/a\\"b/k")"},
      {"/opt/$HOME`x`/k", R"("/opt/\\$HOME\\`x\\`/k")"},
      {"/opt/back\\slash/k", R"("/opt/back\\\\slash/k")"},
      {"/opt/100%/k%f", R"("/opt/100%%/k%%f")"},
      {"/opt/line\nbreak/k", ""},
  };
  for (const auto& [program, exec] : cases)
    EXPECT_EQ(DesktopExecProgram(QString::fromUtf8(program)).toStdString(), exec) << program;
}

// The desktop entry and the MIME type land under the data folder given and
// the desktop's caches of that folder are refreshed; a second registration
// finds them as they should be and writes nothing.
TEST(DesktopEntry, RegistrationWritesTheEntryAndTheMimeTypeOnce)
{
  kvtest::StubPrograms programs;
  programs.Add("update-mime-database", 0);
  programs.Add("update-desktop-database", 0);
  kvtest::ScratchDir scratch;
  const QString data = QString::fromStdString((scratch / "share").string());
  const QString program = QStringLiteral("/opt/Korvandeli 2/korvandeli");
  ASSERT_EQ(RegisterShellFileType(129, program, data), ShellRegistration::Written);
  QFile entry(data + "/applications/korvandeli.desktop");
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(entry.readAll());
  EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\nName=Korvandeli Guitar 2.0\n"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("\nExec=\"/opt/Korvandeli 2/korvandeli\" %F\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("\nMimeType=application/x-korvandeli-vavfile;\n"));
  QFile mime(data + "/mime/packages/korvandeli-vavfile.xml");
  ASSERT_TRUE(mime.open(QIODevice::ReadOnly));
  const QString xml = QString::fromUtf8(mime.readAll());
  EXPECT_TRUE(xml.contains("<mime-type type=\"application/x-korvandeli-vavfile\">"));
  EXPECT_TRUE(xml.contains("<comment>VAV Score File</comment>"));
  EXPECT_TRUE(xml.contains("<glob pattern=\"*.vav\"/>"));

  // The tools are started without waiting for them.
  EXPECT_TRUE(QTest::qWaitFor([&] { return programs.GivenTo("update-mime-database") == (data + "/mime").toStdString(); }));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return programs.GivenTo("update-desktop-database") == (data + "/applications").toStdString(); }));

  const QDateTime written = QFileInfo(entry.fileName()).lastModified();
  EXPECT_EQ(RegisterShellFileType(129, program, data), ShellRegistration::Unchanged);
  EXPECT_EQ(QFileInfo(entry.fileName()).lastModified(), written);
  // Moved elsewhere, the program is registered again.
  EXPECT_EQ(RegisterShellFileType(129, "/usr/bin/korvandeli", data), ShellRegistration::Written);
  // A folder that cannot be made, or a program no entry can name, fails.
  QFile blocker(QString::fromStdString((scratch / "file").string()));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_EQ(RegisterShellFileType(129, program, blocker.fileName()), ShellRegistration::Failed);
  EXPECT_EQ(RegisterShellFileType(129, "/opt/a\nb", data), ShellRegistration::Failed);
  EXPECT_EQ(RegisterShellFileType(1234567, program, data), ShellRegistration::Failed);
}

}  // namespace
