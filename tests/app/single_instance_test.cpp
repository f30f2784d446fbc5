// One instance per user, with real processes: a later start hands its file
// to the first and ends; a lock left by a crashed instance does not block.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <memory>

#include "platform/qt/single_instance.h"
#include "support/test_paths.h"

namespace {

// Runs real processes against one another in a private folder that holds the lock and the socket.
// A probe started as "first" claims the place, prints "ready", waits for a handover, prints what
// it received and ends. A later start, by the probe or the program itself, must reach it through
// the same folder and session. The exit code tells the result: 0 after a handover, 3 when a start
// could neither hand over nor claim the place.
const QString kProbe = QStringLiteral(KV_BUILD_DIR "/tests/app/instance_probe");
const QString kProgram = QStringLiteral(KV_BUILD_DIR "/app/korvandeli");

class SingleInstanceTest : public testing::Test {
 protected:
  void SetUp() override
  {
    folder = QString::fromStdString((scratch / "run").string());
    ASSERT_TRUE(QDir().mkpath(folder));
    // Access for the owner alone, as the XDG rules ask of a runtime directory; one test passes
    // this folder as XDG_RUNTIME_DIR.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  // Starts the first instance and waits until it listens.
  std::unique_ptr<QProcess> StartFirst()
  {
    auto first = std::make_unique<QProcess>();
    first->start(kProbe, {"first", folder});
    // EXPECT is used because the ASSERT macros return without a value, which a function with a
    // result does not allow.
    EXPECT_TRUE(first->waitForStarted(5000));
    EXPECT_TRUE(first->waitForReadyRead(5000));
    // Taking this line out of the output matters twice: a later start cannot come too early, and
    // ReceivedBy then returns just the text of the handover.
    EXPECT_EQ(first->readLine().trimmed(), QByteArray("ready"));
    return first;
  }

  // Waits for the first instance to end by itself after a handover, so a test must send it one
  // before calling this.
  QString ReceivedBy(QProcess& first)
  {
    EXPECT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
    return QString::fromUtf8(first.readAllStandardOutput());
  }

  kvtest::ScratchDir scratch;
  QString folder;
};

TEST_F(SingleInstanceTest, TheProgramStartedAgainHandsItsFileToTheFirstAndEnds)
{
  std::unique_ptr<QProcess> first = StartFirst();
  // The space and the comma must arrive unchanged, as one file. The file is not created: the
  // handover carries its path.
  const QString file = QString::fromStdString((scratch / "my score, new.tif").string());

  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Points the program at the folder where the probe listens. The config and data folders go to
  // the scratch folder, so the user's own are left alone and the checks below can look inside.
  env.insert("XDG_RUNTIME_DIR", folder);
  env.insert("XDG_CONFIG_HOME", QString::fromStdString((scratch / "config").string()));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_DATA_HOME", QString::fromStdString((scratch / "data").string()));
  second.setProcessEnvironment(env);
  second.start(kProgram, {file});
  ASSERT_TRUE(second.waitForFinished(15000)) << "the second instance did not end";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  // It says so where it was started.
  EXPECT_TRUE(
      second.readAllStandardOutput().contains("already running on this display; 1 file(s) handed over"));
  EXPECT_EQ(ReceivedBy(*first), "received 1\n" + file + "\n");
  // Started, it registered the score files with the desktop.
  EXPECT_TRUE(
      QFile::exists(QString::fromStdString((scratch / "data/applications/korvandeli.desktop").string())));
  EXPECT_TRUE(QFile::exists(
      QString::fromStdString((scratch / "data/mime/packages/korvandeli-vavfile.xml").string())));
  // It left no settings of its own.
  EXPECT_FALSE(QFile::exists(QString::fromStdString((scratch / "config/Almerin").string())));
}

TEST_F(SingleInstanceTest, WithoutAFileTheSecondOnlyWakesTheFirst)
{
  std::unique_ptr<QProcess> first = StartFirst();
  QProcess second;
  second.start(kProbe, {"second", folder});
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(ReceivedBy(*first), QString("received 0\n"));
}

TEST_F(SingleInstanceTest, ALockLeftByACrashedInstanceDoesNotBlockStartup)
{
  // A process that has ended leaves its lock and socket behind.
  QProcess gone;
  gone.start("/bin/sh", {"-c", "exit 0"});  // found without PATH
  ASSERT_TRUE(gone.waitForFinished(5000));
  // QProcess gives 0 as the id once a process is no longer running, so the fixed number is written
  // in that case.
  const qint64 deadPid = gone.processId() ? gone.processId() : 999999;
  // Used for its two paths alone; without a call to Claim it does not take the place.
  const kv::SingleInstance paths(folder);
  QFile lock(paths.LockPath());
  ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
  // Process id, program name and host name, one to a line. The host must be this machine, since an
  // id from another one could not be checked here.
  lock.write(QString("%1\ninstance_probe\n%2\n").arg(deadPid).arg(QSysInfo::machineHostName()).toUtf8());
  lock.close();
  QFile socket(paths.SocketPath());
  // An ordinary empty file where the socket belongs: the first instance has to get past it before
  // it can listen.
  ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
  socket.close();

  std::unique_ptr<QProcess> first = StartFirst();
  QProcess second;
  second.start(kProbe, {"second", folder, "/music/a.mid"});
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(ReceivedBy(*first), QString("received 1\n/music/a.mid\n"));
}

TEST_F(SingleInstanceTest, AStartOnAnotherDisplayOrWithAnotherHomeIsAnInstanceOfItsOwn)
{
  std::unique_ptr<QProcess> first = StartFirst();
  const QString otherHome = QString::fromStdString((scratch / "other home").string());
  ASSERT_TRUE(QDir().mkpath(otherHome));
  const std::pair<const char*, QString> changes[] = {
      {"DISPLAY", ":97"}, {"WAYLAND_DISPLAY", "wayland-7"}, {"QT_QPA_PLATFORM", "xcb"}, {"HOME", otherHome}};
  for (const auto& [name, value] : changes) {
    QProcess later;
    // Built afresh on each pass, so exactly one variable differs from the first instance's session
    // at a time.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(name, value);
    later.setProcessEnvironment(env);
    later.start(kProbe, {"second", folder, "/music/a.mid"});
    ASSERT_TRUE(later.waitForFinished(10000));
    EXPECT_EQ(later.exitCode(), 3) << name << " " << value.toStdString() << ": the file was handed over";
  }
  // The same session still reaches the first.
  QProcess same;
  same.start(kProbe, {"second", folder});
  ASSERT_TRUE(same.waitForFinished(10000));
  EXPECT_EQ(same.exitCode(), 0);
  // This handover ends the first instance, and its count of 0 shows that none of the four files
  // sent above reached it.
  EXPECT_EQ(ReceivedBy(*first), QString("received 0\n"));
}

TEST_F(SingleInstanceTest, ALiveInstanceKeepsItsPlaceAgainstALaterClaim)
{
  // Here the test process itself holds the place, until this object is destroyed at the end of the
  // test.
  kv::SingleInstance mine(folder);
  ASSERT_TRUE(mine.Claim());
  QProcess later;
  later.start(kProbe, {"first", folder});
  ASSERT_TRUE(later.waitForFinished(10000));
  EXPECT_EQ(later.exitCode(), 3);  // it could not claim
}

}  // namespace
