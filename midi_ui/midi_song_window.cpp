#include "midi_ui/midi_song_window.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QStringList>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "midi/meta_events.h"
#include "midi/midi_item.h"
#include "midi/midi_texts.h"
#include "midi/midi_doc.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"

namespace {

constexpr uint32_t kStringNotMidi = 24674;
constexpr uint32_t kStringCannotWrite = 24853;

// Passes messages on and counts them, to learn whether the reader spoke.
class CountingQuestions : public kv::Questions {
 public:
  explicit CountingQuestions(kv::Questions& next) : m_next(next) {}
  kv::MessageAnswer Ask(std::string_view text, std::string_view caption, kv::MessageIcon icon,
                        kv::MessageButtons buttons) override
  {
    ++count;
    return m_next.Ask(text, caption, icon, buttons);
  }
  int count = 0;

 private:
  kv::Questions& m_next;
};

// The text of the track's first track-name event; empty when it has none.
QString TrackName(const CMidiTrack& track)
{
  uint16_t position = track.Events().TailIndex();
  while (auto* event = static_cast<CMidiEvent*>(track.Events().GetNext(position, 1))) {
    if (!event->IsMetaType(kMetaTrackName))
      continue;
    const auto* meta = static_cast<const CMidiMetaEvent*>(event);
    // Names are 8-bit text from the file; Latin-1 keeps every byte visible.
    return QString::fromLatin1(reinterpret_cast<const char*>(meta->GetData()),
                               qsizetype(std::max(0, meta->GetDataLength())))
        .trimmed();
  }
  return {};
}

// The channels (1..16) the track's events use, as "1, 10"; "-" for none.
QString TrackChannels(const CMidiTrack& track)
{
  uint32_t mask = 0;
  uint16_t position = track.Events().TailIndex();
  while (auto* event = static_cast<CMidiEvent*>(track.Events().GetNext(position, 1)))
    if (event->GetChannel() >= 0 && event->GetChannel() < 16)
      mask |= 1u << event->GetChannel();
  QStringList channels;
  for (int channel = 0; channel < 16; ++channel)
    if (mask & (1u << channel))
      channels << QString::number(channel + 1);
  return channels.isEmpty() ? QStringLiteral("-") : channels.join(", ");
}

}  // namespace

MidiSongWindow* MidiSongWindow::Open(const std::filesystem::path& path, QWidget* parent)
{
  CountingQuestions counter(kv::CurrentQuestions());
  int loaded = 0;
  std::unique_ptr<CMidDoc> doc;
  {
    kv::ScopedQuestions questions(counter);
    ScopedMidiDoc current(MidiCurrentDoc());
    doc = std::make_unique<CMidDoc>();
    loaded = doc->OpenMidiFile(path, false);
  }
  if (!loaded) {
    // The reader stops silently on a file without a single chunk.
    if (counter.count == 0)
      kv::ShowMessage(MidiLoadString(kStringNotMidi), "", kv::MessageIcon::Error);
    ScopedMidiDoc current(*doc);
    doc.reset();
    return nullptr;
  }
  return new MidiSongWindow(std::move(doc), parent);
}

MidiSongWindow::MidiSongWindow(std::unique_ptr<CMidDoc> doc, QWidget* parent)
    : QWidget(parent), m_doc(std::move(doc))
{
  m_summary = new QLabel(this);
  m_tracks = new QTreeWidget(this);
  m_tracks->setRootIsDecorated(false);
  m_tracks->setSelectionMode(QAbstractItemView::NoSelection);
  m_tracks->setHeaderLabels({tr("Track"), tr("Name"), tr("Channel"), tr("Events")});
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_summary);
  layout->addWidget(m_tracks);
  FillTrackList();
  m_summary->setText(StatusText());
}

MidiSongWindow::~MidiSongWindow()
{
  // The events reach their document while they are freed.
  ScopedMidiDoc current(*m_doc);
  m_doc.reset();
}

void MidiSongWindow::FillTrackList()
{
  const CMidiSong& song = m_doc->m_song;
  for (int slot = song.FirstTrack(); slot != CMidiSong::kNoTrack; slot = song.NextTrack(slot)) {
    const CMidiTrack* track = song.GetTrack(slot);
    if (!track)
      continue;
    auto* item = new QTreeWidgetItem(m_tracks);
    item->setText(kNumber, QString::number(song.GetDisplayNumber(slot) + 1));
    item->setText(kName, TrackName(*track));
    item->setText(kChannel, TrackChannels(*track));
    item->setText(kEvents, QString::number(track->GetEventCount()));
    for (int column : {kNumber, kChannel, kEvents})
      item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
  }
  m_tracks->header()->setStretchLastSection(false);
  m_tracks->header()->setSectionResizeMode(kName, QHeaderView::Stretch);
  for (int column : {kNumber, kChannel, kEvents}) m_tracks->resizeColumnToContents(column);
}

bool MidiSongWindow::SaveAs(const QString& path)
{
  CountingQuestions counter(kv::CurrentQuestions());
  int saved = 0;
  {
    kv::ScopedQuestions questions(counter);
    ScopedMidiDoc current(*m_doc);
    saved = m_doc->SaveDocument(QFile::encodeName(path).toStdString());
  }
  // A song that cannot be written as a file says nothing itself.
  if (!saved && counter.count == 0)
    kv::ShowMessage(kv::FormatString(kStringCannotWrite, {path.toStdString()}), "", kv::MessageIcon::Error);
  return saved != 0;
}

QString MidiSongWindow::SaveFilter() const
{
  return m_doc->m_song.m_header.m_bRiff ? tr("RIFF MIDI Files (*.rmi)") : tr("MIDI Files (*.mid)");
}

QString MidiSongWindow::StatusText() const
{
  const CMidiFileHeader& header = m_doc->m_song.m_header;
  const int tracks = m_doc->m_song.CountTracks();
  QString division;
  if (header.m_wDivision & 0x8000) {
    // SMPTE: frames per second (negative in the high byte), ticks per frame.
    const int frames = -int(int8_t(header.m_wDivision >> 8));
    division = tr("%1 frames per second, %2 ticks per frame").arg(frames).arg(header.m_wDivision & 0xFF);
  } else {
    division = tr("%1 ticks per quarter note").arg(header.m_wDivision);
  }
  return tr("Format %1, %2 %3, %4")
      .arg(header.m_wFormat)
      .arg(tracks)
      .arg(tracks == 1 ? tr("track") : tr("tracks"))
      .arg(division);
}
