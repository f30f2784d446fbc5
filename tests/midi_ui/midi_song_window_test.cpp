/*
 * Writes small MIDI files built byte by byte into a scratch folder, opens them in the song window
 * and compares the track list and status text with what the bytes say. A file that cannot be read
 * must give no window and one message, while one cut short opens with what was read and a warning.
 * The recorder collects the messages, so tests that open several files clear it in between to
 * count only the newest. Saving is checked by opening the copy and comparing its rows with the
 * first window's.
 */
#include "midi_ui/midi_song_window.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTreeWidget>
#include <fstream>

#include "midi/smf_builder.h"
#include "support/recording_questions.h"
#include "support/test_paths.h"

namespace {

using kvtest::SmfBuilder;
using kvtest::SmfBytes;

// Builds a track name event at delta time 0, so "Solo" gives 00 FF 03 04 and its four letters. The
// length takes a single byte of a variable-length number, so a name must stay under 128 bytes.
SmfBytes Name(const std::string& name)
{
  SmfBytes bytes{0x00, 0xFF, 0x03, uint8_t(name.size())};
  for (char c : name) bytes.push_back(uint8_t(c));
  return bytes;
}

// The end-of-track event that closes a track. It appears in the event counts the window shows.
const SmfBytes kEnd{0x00, 0xFF, 0x2F, 0x00};

// Conductor, a flute on channel 1 and a drum track on channels 10 and 2.
SmfBytes ThreeTrackSong()
{
  // Channels in status bytes count from 0, so 0x99 is channel 10 and 0x91 channel 2. The tempo
  // bytes 07 A1 20 are 500000 microseconds per quarter, 120 a minute.
  return SmfBuilder()
      .Header(1, 3, 96)
      .Track(kvtest::Concat({Name("Conductor"), {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, kEnd}))
      .Track(kvtest::Concat({Name("Flute"), {0x00, 0xC0, 73, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}, kEnd}))
      .Track(kvtest::Concat({Name("Drums"),
                             {0x00, 0x99, 36, 100, 0x00, 0x91, 40, 90, 0x30, 0x89, 36, 0, 0x00, 0x81, 40, 0},
                             kEnd}))
      .Bytes();
}

void Write(const std::filesystem::path& path, const SmfBytes& bytes)
{
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

QStringList Row(QTreeWidget* list, int row)
{
  QStringList texts;
  for (int column = 0; column < MidiSongWindow::kColumnCount; ++column)
    texts << list->topLevelItem(row)->text(column);
  return texts;
}

class MidiSongWindowTest : public testing::Test {
 protected:
  kvtest::QuestionsRecorder questions;
  kvtest::ScratchDir scratch;
};

TEST_F(MidiSongWindowTest, ListsEveryTrackWithNameChannelsAndEventCount)
{
  Write(scratch / "song.mid", ThreeTrackSong());
  std::unique_ptr<MidiSongWindow> window(MidiSongWindow::Open(scratch / "song.mid"));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(questions.shown.empty());
  EXPECT_EQ(window->StatusText(), QString("Format 1, 3 tracks, 96 ticks per quarter note"));
  QTreeWidget* list = window->TrackList();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  // The count includes the name and end events: name, tempo and end make 3 here. The flute adds a
  // program change and a note on and off for 5, and the drums four note events for 6. A track
  // without channel events shows a dash.
  EXPECT_EQ(Row(list, 0), QStringList({"0", "Conductor", "-", "3"}));
  EXPECT_EQ(Row(list, 1), QStringList({"1", "Flute", "1", "5"}));
  // Channels are listed in ascending order, although the event on channel 10 comes first in the
  // track.
  EXPECT_EQ(Row(list, 2), QStringList({"2", "Drums", "2, 10", "6"}));

  window->resize(480, 200);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->grab().save(QString("%1/midi-song-window.png").arg(KV_BUILD_DIR));
}

TEST_F(MidiSongWindowTest, RmidFilesAndSmpteDivisionsAreShown)
{
  // 25 frames per second (-25 in the high byte), 40 ticks per frame.
  const SmfBytes song = SmfBuilder().Header(0, 1, 0xE728).Track(kvtest::Concat({Name("Solo"), kEnd})).Rmid();
  Write(scratch / "song.rmi", song);
  std::unique_ptr<MidiSongWindow> window(MidiSongWindow::Open(scratch / "song.rmi"));
  ASSERT_NE(window, nullptr);
  // The division 0xE728 splits into 0xE7, which is 231 or -25 as a signed byte, and 0x28, which is
  // 40.
  EXPECT_EQ(window->StatusText(), QString("Format 0, 1 track, 25 frames per second, 40 ticks per frame"));
  EXPECT_EQ(window->TrackList()->topLevelItem(0)->text(MidiSongWindow::kName), QString("Solo"));
}

TEST_F(MidiSongWindowTest, UnreadableFilesGiveTheReadersMessageAndNoWindow)
{
  // Three ways to miss a usable header: no bytes at all, a first chunk of another kind, and a
  // header that is too short.
  const struct {
    const char* name;
    SmfBytes bytes;
    const char* message;
  } cases[] = {
      {"empty.mid", {}, "This is not MIDI file"},
      {"text.mid", SmfBuilder().Chunk("Text", {1, 2, 3}).Bytes(), "This is not MIDI file"},
      {"short-header.mid", SmfBuilder().Header(1, 1, 96, 4).Bytes(), "This is not MIDI file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    questions.shown.clear();
    Write(scratch / c.name, c.bytes);
    EXPECT_EQ(MidiSongWindow::Open(scratch / c.name), nullptr);
    ASSERT_EQ(questions.shown.size(), 1u);
    EXPECT_EQ(questions.shown[0].text, c.message);
  }
  questions.shown.clear();
  EXPECT_EQ(MidiSongWindow::Open(scratch / "missing.mid"), nullptr);
  ASSERT_EQ(questions.shown.size(), 1u);
  // Only part of the text is compared, so the rest of the message is left open.
  EXPECT_NE(questions.shown[0].text.find("Unable to open file"), std::string::npos);
}

TEST_F(MidiSongWindowTest, AFileCutShortOpensWithWhatCouldBeReadAndSaysWhatIsMissing)
{
  // Fourteen tracks of 100 bytes each; the file keeps its first 200 bytes:
  // the first track whole, 70 bytes of the second.
  SmfBuilder builder;
  builder.Header(1, 14, 96);
  for (int track = 0; track < 14; ++track) {
    SmfBytes events;
    // Twelve notes of 8 bytes are 96, and the 4 bytes of the end event make the 100 that the
    // message below names.
    for (int note = 0; note < 12; ++note)
      events.insert(events.end(), {0x00, 0x90, uint8_t(60 + note), 90, 0x10, 0x80, uint8_t(60 + note), 0});
    events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
    builder.Track(events);
  }
  SmfBytes bytes = builder.Bytes();
  // The header chunk takes 14 bytes and the first track 8 + 100, up to byte 122. The second
  // track's chunk header ends at 130, which leaves 200 - 130 = 70 of its bytes.
  bytes.resize(200);
  Write(scratch / "cut.mid", bytes);
  std::unique_ptr<MidiSongWindow> window(MidiSongWindow::Open(scratch / "cut.mid"));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->TrackList()->topLevelItemCount(), 2);
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text,
            "The file \"cut.mid\" is incomplete: 2 of the 14 tracks it declares could be read, the last of "
            "them only "
            "in part (70 of its 100 bytes). The rest of the file is missing.");
  EXPECT_EQ(questions.shown[0].icon, kv::MessageIcon::Warning);

  // A whole file says nothing.
  questions.shown.clear();
  Write(scratch / "whole.mid", ThreeTrackSong());
  std::unique_ptr<MidiSongWindow> whole(MidiSongWindow::Open(scratch / "whole.mid"));
  ASSERT_NE(whole, nullptr);
  EXPECT_TRUE(questions.shown.empty());
}

TEST_F(MidiSongWindowTest, SaveAsWritesTheSongThatOpensAgain)
{
  Write(scratch / "song.mid", ThreeTrackSong());
  std::unique_ptr<MidiSongWindow> window(MidiSongWindow::Open(scratch / "song.mid"));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->SaveFilter(), QString("MIDI Files (*.mid)"));
  const QString copy = QString::fromStdString((scratch / "copy.mid").string());
  ASSERT_TRUE(window->SaveAs(copy));
  std::unique_ptr<MidiSongWindow> reopened(MidiSongWindow::Open(scratch / "copy.mid"));
  ASSERT_NE(reopened, nullptr);
  ASSERT_EQ(reopened->TrackList()->topLevelItemCount(), 3);
  // Compares whole rows, so names, channels and event counts must all survive the save.
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Row(reopened->TrackList(), row), Row(window->TrackList(), row));
  EXPECT_TRUE(questions.shown.empty());

  // A folder that does not exist is reported.
  EXPECT_FALSE(window->SaveAs(QString::fromStdString((scratch / "none" / "x.mid").string())));
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_NE(questions.shown[0].text.find("Unable to open file"), std::string::npos);
}

}  // namespace
