// The program run whole in a process of its own, with the scanner library
// loaded: SANE's test backend, and the genesys backend, whose own exit
// needs the process still intact.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <fstream>

#include <QRegularExpression>

#include "tests/app/app_test_files.h"
#include "support/stub_programs.h"
#include "support/test_paths.h"

namespace {

const QString kProbe = QStringLiteral(KV_BUILD_DIR "/tests/app/program_probe");

class ProgramRunTest : public testing::Test {
 protected:
  // Runs the program on files with a fresh settings folder, no program of
  // the machine's on its PATH (the desktop's cache tools, its opener) and no
  // sound card; its output.
  QString Run(const QStringList& files = {})
  {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* folder : {"config", "data", "run", "tmp", "sane"})
      QDir().mkpath(Scratch(folder));
    std::ofstream(scratch / "sane" / "dll.conf") << "test\ngenesys\n";
    std::ofstream(scratch / "sane" / "genesys.conf") << "";
    env.insert("SANE_CONFIG_DIR", Scratch("sane"));
    // The About box's chime goes to ALSA's null device, never to the
    // machine's sound card.
    std::ofstream(scratch / "asound.conf") << "pcm.!default { type null }\n";
    env.insert("ALSA_CONFIG_PATH", QString::fromStdString((scratch / "asound.conf").string()));
    QFile::setPermissions(Scratch("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("XDG_CONFIG_HOME", Scratch("config"));
    env.insert("XDG_DATA_HOME", Scratch("data"));
    env.insert("XDG_RUNTIME_DIR", Scratch("run"));
    env.insert("TMPDIR", Scratch("tmp"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(kProbe, files);
    EXPECT_TRUE(program.waitForFinished(60000)) << "the program did not end";
    return QString::fromUtf8(program.readAllStandardOutput());
  }
  QString Scratch(const char* name) const { return QString::fromStdString((scratch / name).string()); }

  kvtest::ScratchDir scratch;
  kvtest::StubPrograms programs;
  QProcess program;
};

TEST_F(ProgramRunTest, FileExitRightAfterStartEndsTheProgramWithStatusZero)
{
  Run();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.readAllStandardError().toStdString();
  EXPECT_EQ(program.exitCode(), 0);
  // The settings of the run were saved.
  EXPECT_TRUE(QDir(Scratch("config")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() > 0);
}

// With a fresh settings folder an image named on the command line opens in
// a window the size of most of the main window's area.
TEST_F(ProgramRunTest, AnImageNamedOnTheCommandLineOpensInAWindowOfUsableSize)
{
  const auto page = scratch / "page.tif";
  apptest::WriteBarTiff(page, 1);
  const QString output = Run({QString::fromStdString(page.string())});
  EXPECT_EQ(program.exitCode(), 0);
  const QRegularExpressionMatch window = QRegularExpression(R"(window page\.tif (\d+)x(\d+))").match(output);
  ASSERT_TRUE(window.hasMatch()) << output.toStdString();
  EXPECT_GE(window.captured(1).toInt(), 400);
  EXPECT_GE(window.captured(2).toInt(), 250);
}

}  // namespace
