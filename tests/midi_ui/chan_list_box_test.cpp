/*
 * Checks a channel list box against a real document: which entries it holds, how large its items
 * are and what DrawItem paints. The fixture writes a small two-track MIDI file and opens it in a
 * song window, whose document the lists are built on. Painting is judged by counting pixels of
 * given colours in an off-screen image, so the tests need no exact glyph shapes.
 */
#include "midi_ui/console/chan_list_box.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <fstream>

#include "midi/midi_doc.h"
#include "midi/smf_builder.h"
#include "midi_ui/midi_song_window.h"
#include "support/recording_questions.h"
#include "support/test_paths.h"

namespace {

using kvtest::SmfBuilder;

// Delta time 0 followed by the end-of-track meta event, which closes both tracks.
const kvtest::SmfBytes kEnd{0x00, 0xFF, 0x2F, 0x00};

class ChanListBoxTest : public testing::Test {
 protected:
  void SetUp() override
  {
    const auto bytes = SmfBuilder()
                           .Header(1, 2, 96)
                           .Track(kEnd)
                           .Track(kvtest::Concat({{0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}, kEnd}))
                           .Bytes();
    std::ofstream out(scratch / "two.mid", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the stream, so the window reads a complete file.
    out.close();
    window.reset(MidiSongWindow::Open(scratch / "two.mid"));
    // A fatal failure here makes googletest skip the test body, which uses the window unchecked.
    ASSERT_NE(window, nullptr);
  }

  QImage Draw(const CChanListBox& list, QSize size, int value, bool selected)
  {
    QImage image(size, QImage::Format_RGB32);
    // Gray is neither the white nor the blue counted later, so those pixels must come from
    // DrawItem. It is also too light to count as ink.
    image.fill(Qt::gray);
    QPainter painter(&image);
    list.DrawItem(painter, QRect(QPoint(0, 0), size), value, selected);
    return image;
  }

  kvtest::QuestionsRecorder questions;
  kvtest::ScratchDir scratch;
  // Declared last and so destroyed first, while the scratch directory and the recorder still
  // exist.
  std::unique_ptr<MidiSongWindow> window;
};

struct FixedOwner : ChanListOwner {
  bool DefaultItemSizes() const override { return false; }
  int ItemWidth() const override { return 80; }
  int ItemHeight() const override { return 20; }
};

TEST_F(ChanListBoxTest, ListsTheTracksEntriesAndLowersATrackBeyondTheLast)
{
  CMidDoc& doc = window->Document();
  // Track 40 does not exist in this two-track song, so the list falls back to the last track.
  CChanListBox list(doc, 40, 20);
  EXPECT_EQ(list.Track(), doc.m_song.LastTrack());
  ASSERT_EQ(list.count(), doc.GetChannelCount());
  // Rows and stored values differ: row 0 holds 1 here and 0 after FillItems(0), so read the value
  // from Qt::UserRole.
  EXPECT_EQ(list.item(0)->data(Qt::UserRole).toInt(), 1);
  EXPECT_EQ(list.currentRow(), 1);
  list.FillItems(0);
  EXPECT_EQ(list.item(0)->data(Qt::UserRole).toInt(), 0);

  EXPECT_EQ(list.MeasureItem(), QSize(64, 12));
  // Declared before the list, so it outlives the object that is given its address.
  FixedOwner owner;
  CChanListBox owned(doc, 1, 20, nullptr, false, &owner);
  EXPECT_EQ(owned.MeasureItem(), QSize(80, 15));
}

TEST_F(ChanListBoxTest, ItemsShowTheirNumberAndTheVoiceColourWhereThereIsRoom)
{
  CMidDoc& doc = window->Document();
  CChanListBox list(doc, 1, 20);
  const CMidiTrack* track = doc.m_song.GetTrack(list.Track());
  ASSERT_NE(track, nullptr);
  // Items on this track count from 1, so voice 2 is the one drawn as value 3. The colour keeps red
  // in its low byte.
  const uint32_t bgr = track->GetVoiceColor(2, doc.GetChannelMode(), false);
  const QColor swatch(int(bgr & 0xFF), int(bgr >> 8 & 0xFF), int(bgr >> 16 & 0xFF));
  const auto count = [](const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == colour;
    return n;
  };

  const QImage wide = Draw(list, {120, 16}, 3, false);
  wide.save(QString("%1/chan-list-item.png").arg(KV_BUILD_DIR));
  // Lower bounds leave room for font differences; the whole image has 120 * 16 = 1920 pixels.
  EXPECT_GT(count(wide, swatch), 20);
  EXPECT_GT(count(wide, Qt::white), 200);

  const QImage selected = Draw(list, {120, 16}, 3, true);
  EXPECT_GT(count(selected, QColor(0, 0, 255)), 200);
  EXPECT_GT(count(selected, swatch), 20);

  // Narrower than four characters: the number alone, no swatch.
  const int charWidth = QFontMetrics(list.font()).averageCharWidth();
  // One pixel below the limit of four average characters, measured in the list's own font.
  const QImage narrow = Draw(list, {4 * charWidth - 1, 16}, 3, false);
  EXPECT_EQ(count(narrow, swatch), 0);
  int ink = 0;
  for (int y = 0; y < narrow.height(); ++y)
    for (int x = 0; x < narrow.width(); ++x) ink += narrow.pixelColor(x, y).lightness() < 128;
  // Dark pixels prove that the number is still drawn once the swatch is dropped.
  EXPECT_GT(ink, 0);
}

}  // namespace
