/*
 * Shows one MIDI song: a toolbar of transport commands, a summary line and a list of tracks. Open
 * and CreateNew build the document first and make a window only if that succeeds; the window then
 * owns the document. Each action carries a command id, which RunCommand handles itself or passes
 * to the CInvisView. UpdateActions afterwards brings buttons and summary in line with the
 * transport, and the document's onTransportChanged callback triggers the same update. Work that
 * touches song events runs under a ScopedMidiDoc naming this document.
 */
#include "midi_ui/midi_song_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QToolBar>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "midi/device_masks.h"
#include "midi/meta_events.h"
#include "midi/midi_doc.h"
#include "midi/midi_item.h"
#include "midi/midi_texts.h"
#include "midi/midi_transport.h"
#include "midi/midi_undo_list.h"
#include "midi/smf_chunks.h"
#include "midi/timer_binding.h"
#include "midi_ui/console/track_strip.h"
#include "midi_ui/instrument_settings_dlg.h"
#include "midi_ui/invis_view.h"
#include "midi_ui/midi_devices_dlg.h"
#include "midi_ui/timer_message_pump.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"

namespace {

constexpr uint32_t kStringNotMidi = 24674;
constexpr uint32_t kStringCannotWrite = 24853;

// Passes messages on and counts them, to learn whether the reader spoke.
class CountingQuestions : public kv::Questions {
 public:
  // Keeps only a reference, so the wrapped object must outlive this one.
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
  // The walk starts from the tail index, and GetNext moves position on with each call until it
  // returns null.
  uint16_t position = track.Events().TailIndex();
  while (auto* event = static_cast<CMidiEvent*>(track.Events().GetNext(position, 1))) {
    if (!event->IsMetaType(kMetaTrackName))
      continue;
    // The cast is valid only because IsMetaType has just confirmed a track-name meta event.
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
  // One bit per channel, so repeated use counts once and the result comes out in ascending order.
  // Events on channels 0 and 9 give mask 0x201 and the text "1, 10".
  uint32_t mask = 0;
  uint16_t position = track.Events().TailIndex();
  // Events whose channel lies outside 0..15 are passed over; they would otherwise shift by an
  // invalid amount.
  while (auto* event = static_cast<CMidiEvent*>(track.Events().GetNext(position, 1)))
    if (event->GetChannel() >= 0 && event->GetChannel() < 16)
      mask |= 1u << event->GetChannel();
  QStringList channels;
  for (int channel = 0; channel < 16; ++channel)
    if (mask & (1u << channel))
      channels << QString::number(channel + 1);
  return channels.isEmpty() ? QStringLiteral("-") : channels.join(", ");
}

// What is missing from a file that ends before its last track chunk does,
// or holds fewer track chunks than its header declares; empty for a whole
// file.
QString DamageNote(const std::filesystem::path& path)
{
  // Reads the file again, independently of the document. If it cannot be read or holds no MIDI
  // data that can be located, there is nothing to compare and no note is made.
  std::vector<uint8_t> bytes;
  smf::SmfImage image;
  if (!smf::ReadWholeFile(path, bytes) || smf::LocateSmf(bytes, image) != smf::LocateResult::kOk)
    return {};
  smf::ChunkReader chunks(image.tracks, smf::SizeOrder::kBigEndian);
  smf::Chunk chunk;
  int tracks = 0;
  bool cut = false;
  size_t present = 0, stated = 0;
  // Chunks other than tracks are skipped and do not count towards the declared number.
  while (chunks.Next(chunk)) {
    if (chunk.id != smf::kMTrk)
      continue;
    ++tracks;
    // A truncated track still counts as one of the tracks read. Its data holds the bytes that are
    // there, while statedSize is the length its chunk header promises.
    if (chunk.truncated) {
      cut = true;
      present = chunk.data.size();
      stated = chunk.statedSize;
    }
  }
  // With 3 tracks declared and 2 whole ones found, the note says 2 of the 3. With 1 declared but 2
  // found, the second cut short, the larger count is used and it says 2 of the 2, so the first
  // number never exceeds the second.
  const int declared = image.header.trackCount;
  if (!cut && tracks >= declared)
    return {};
  const QString name = QString::fromStdString(path.filename().string());
  QString text =
      QCoreApplication::translate(
          "MidiSongWindow", "The file \"%1\" is incomplete: %2 of the %3 tracks it declares could be read")
          .arg(name)
          .arg(tracks)
          .arg(std::max(declared, tracks));
  if (cut)
    text +=
        QCoreApplication::translate("MidiSongWindow", ", the last of them only in part (%1 of its %2 bytes)")
            .arg(present)
            .arg(stated);
  text += QCoreApplication::translate("MidiSongWindow", ". The rest of the file is missing.");
  return text;
}

}  // namespace

// Returns null when the file cannot be loaded, after the user has seen a message from either the
// reader or this method. A damaged file that still loads gives a window and a warning.
MidiSongWindow* MidiSongWindow::Open(const std::filesystem::path& path, QWidget* parent)
{
  CountingQuestions counter(kv::CurrentQuestions());
  // Declared outside the block because the result and the document are needed after the guards
  // inside it have ended.
  int loaded = 0;
  std::unique_ptr<CMidDoc> doc;
  {
    // Messages raised during loading pass through the counter, so the code below can tell whether
    // the user has already been told why it failed.
    kv::ScopedQuestions questions(counter);
    ScopedMidiDoc current(MidiCurrentDoc());
    // The document registers its transport with the pump.
    if (!TimerMessagePump::Instance())
      new TimerMessagePump(QCoreApplication::instance());
    // The pump has to exist by now. It is created only if there is none yet and belongs to the
    // application object, so it is not tied to the life of one window.
    doc = std::make_unique<CMidDoc>();
    loaded = doc->OpenMidiFile(path, false);
  }
  if (!loaded) {
    // The reader stops silently on a file without a single chunk.
    if (counter.count == 0)
      kv::ShowMessage(MidiLoadString(kStringNotMidi), "", kv::MessageIcon::Error);
    // The document must be current while it is destroyed. The explicit reset makes that happen
    // inside this guard; left to the end of the function, doc would go after the guard had ended.
    ScopedMidiDoc current(*doc);
    doc.reset();
    return nullptr;
  }
  auto* window = new MidiSongWindow(std::move(doc), parent);
  // A file that ends early opens with what could be read; the user learns
  // how much that is.
  if (const QString damage = DamageNote(path); !damage.isEmpty())
    kv::ShowMessage(damage.toStdString(), "", kv::MessageIcon::Warning);
  return window;
}

// Follows the same steps as Open with an empty song. No message is shown here on failure; the
// caller just gets null.
MidiSongWindow* MidiSongWindow::CreateNew(QWidget* parent)
{
  std::unique_ptr<CMidDoc> doc;
  int made = 0;
  {
    ScopedMidiDoc current(MidiCurrentDoc());
    if (!TimerMessagePump::Instance())
      new TimerMessagePump(QCoreApplication::instance());
    doc = std::make_unique<CMidDoc>();
    made = doc->InitNewDocument(false);
  }
  if (!made) {
    ScopedMidiDoc current(*doc);
    doc.reset();
    return nullptr;
  }
  return new MidiSongWindow(std::move(doc), parent);
}

// Takes over a document that has already been loaded or initialised. The order matters: the view
// needs the transport, the toolbar needs the actions, and the last UpdateActions needs the view,
// the actions and the summary label.
MidiSongWindow::MidiSongWindow(std::unique_ptr<CMidDoc> doc, QWidget* parent)
    : QWidget(parent), m_doc(std::move(doc))
{
  // The callback captures this window, so the destructor clears it before the document goes.
  m_doc->onTransportChanged = [this](int) { UpdateActions(); };
  m_view = new CInvisView(m_doc->Transport(), this);

  m_summary = new QLabel(this);
  m_tracks = new QTreeWidget(this);
  m_tracks->setRootIsDecorated(false);
  m_tracks->setSelectionMode(QAbstractItemView::NoSelection);
  m_tracks->setHeaderLabels({tr("Track"), tr("Name"), tr("Channel"), tr("Events")});
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_summary);
  layout->addWidget(m_tracks);
  FillTrackList();
  CreateActions();
  // The transport, above the track list.
  auto* bar = new QToolBar(this);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // The toolbar shares the window's own QAction objects, so one change in UpdateActions serves
  // both the buttons and the shortcuts.
  bar->addActions(actions());
  layout->insertWidget(0, bar);
  UpdateActions();
}

MidiSongWindow::~MidiSongWindow()
{
  // The events reach their document while they are freed.
  ScopedMidiDoc current(*m_doc);
  // Cleared first, so that a change reported while the player is released cannot call
  // UpdateActions on a window being torn down.
  m_doc->onTransportChanged = nullptr;
  // The song leaves the output as it found it: stopped, then its mutes,
  // volumes and programs reset.
  m_doc->Transport().ReleasePlayer();
  m_doc->DeleteContents();
  // Reset by hand because members are destroyed only after the destructor body, when the guard
  // above would already have ended.
  m_doc.reset();
}

MidiTransport& MidiSongWindow::Transport()
{
  return m_doc->Transport();
}

void MidiSongWindow::CreateActions()
{
  // QT_TR_NOOP only marks the texts for translation; tr looks them up when the action is made.
  const struct {
    int id;
    const char* text;
    QKeySequence shortcut;
    bool checkable;
  } commands[] = {
      {kCmdPlay, QT_TR_NOOP("Play"), QKeySequence(Qt::Key_Space), false},
      {kCmdStop, QT_TR_NOOP("&Stop"), QKeySequence(), false},
      {kCmdRewind, QT_TR_NOOP("&Rewind"), QKeySequence(Qt::Key_Comma), false},
      {kCmdLoop, QT_TR_NOOP("Loop"), QKeySequence(), true},
      {kCmdMidiDevices, QT_TR_NOOP("Midi &Devices..."), QKeySequence(), false},
      {kCmdInstrumentSettings, QT_TR_NOOP("&Instrument Settings..."), QKeySequence(), false},
      {kCmdSetPlayRange, QT_TR_NOOP("Set Play &Range..."), QKeySequence(), false},
      {kCmdStartPlayback, QT_TR_NOOP("Start"), QKeySequence(), false},
      {kCmdResume, QT_TR_NOOP("Resume"), QKeySequence(), false},
      {kCmdPauseOrPlay, QT_TR_NOOP("Pause"), QKeySequence(), false},
      {kCmdStopPlayback, QT_TR_NOOP("Stop Playback"), QKeySequence(), false},
      {kCmdAutoShuttle, QT_TR_NOOP("Auto shuttle option"), QKeySequence(), true},
      {kCmdFollow, QT_TR_NOOP("Follow"), QKeySequence(), true},
      {kCmdShuttle, QT_TR_NOOP("Toggle shuttle"), QKeySequence(), true},
  };
  for (const auto& command : commands) {
    auto* action = new QAction(tr(command.text), this);
    action->setData(command.id);
    action->setCheckable(command.checkable);
    action->setShortcut(command.shortcut);
    // The shortcut works only while the focus is in this window or one of its children. Space and
    // comma therefore do not clash between several song windows.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The table is local to this method, so the lambda takes a copy of the id and no reference
    // into it.
    const int id = command.id;
    connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    addAction(action);
  }
}

// Finds an action by the id stored in its data; null when no action carries that id.
QAction* MidiSongWindow::CommandAction(int id) const
{
  for (QAction* action : actions())
    if (action->data().toInt() == id)
      return action;
  return nullptr;
}

// The three dialog commands are handled here because CInvisView::OnCommand returns false for them.
void MidiSongWindow::RunCommand(int id)
{
  if (id == kCmdMidiDevices)
    OnMidiDevices();
  else if (id == kCmdInstrumentSettings)
    OnInstrumentSettings();
  else if (id == kCmdSetPlayRange)
    OnSetPlayRange();
  else
    m_view->OnCommand(id);
  // Qt has already flipped the mark of a checkable action when triggered arrives. This sets it to
  // what the transport really reports, for instance when the command had no effect.
  UpdateActions();
}

void MidiSongWindow::OnInstrumentSettings()
{
  if (!EditPortInstrumentSettings(this))
    return;
  // Every strip lists the names of its bank's sets again.
  ScopedMidiDoc current(*m_doc);
  NotifyTrackStripsByChannel(0, 10, 0, 127, 255);
}

// Does nothing unless a dialog callback has been set. The dialog is offered at least one bar, even
// for a song whose bar map is empty.
void MidiSongWindow::OnSetPlayRange()
{
  if (!m_playRangeDialog)
    return;
  int from = 0, to = 0;
  m_view->GetPlayRangeBars(from, to);
  bool loop = m_doc->Transport().IsLoopOn() != 0;
  bool all = false;
  if (!m_playRangeDialog(std::max(m_doc->m_barMap.GetCount(), 1), from, to, loop, all))
    return;
  // 0 and 0 stand for the whole song in SetPlayRangeBars, so they replace whatever bars the dialog
  // left behind.
  if (all)
    from = to = 0;
  m_view->SetPlayRangeBars(from, to, loop);
}

bool MidiSongWindow::CanUndo() const
{
  return !m_doc->m_song.m_undo.IsEmpty();
}

bool MidiSongWindow::CanRedo() const
{
  return !m_doc->m_song.m_redo.IsEmpty();
}

void MidiSongWindow::Undo()
{
  UndoStep(false);
}

void MidiSongWindow::Redo()
{
  UndoStep(true);
}

// Undo and redo share this code with the lists swapped: the group is taken from one list, and the
// other receives what is needed to go back again.
void MidiSongWindow::UndoStep(bool redo)
{
  ScopedMidiDoc current(*m_doc);
  CMidiSong& song = m_doc->m_song;
  CMidiUndoList& from = redo ? song.m_redo : song.m_undo;
  CMidiUndoList& to = redo ? song.m_undo : song.m_redo;
  // When UndoGroup reports failure, the channel flags, the modified flag and the track list stay
  // untouched.
  if (!from.UndoGroup(&to))
    return;
  // The channels play what the song holds again, not what the user chose
  // before the step.
  for (ChannelState& state : m_doc->m_aChannelState)
    state.byFlags &=
        uint8_t(~(ChannelState::kProgramLocked | ChannelState::kVolumeLocked | ChannelState::kPanLocked));
  // A document without a position has its track setup sent as for tick 0; m_nPosition itself is
  // not changed.
  const int32_t position = m_doc->m_nPosition == MidiTransport::kUnset ? 0 : m_doc->m_nPosition;
  m_doc->SendTrackSetup(position, 1, 0);
  m_doc->NotifyStrips(kNoChannelKey, 2, 14);
  m_doc->SetModifiedFlag();
  // The list is rebuilt at once, without the queue of RefreshTrackList, because names, channels
  // and event counts may all differ after the step.
  m_tracks->clear();
  FillTrackList();
  UpdateActions();
}

// Without the timing library every action is disabled, whatever the view reports.
void MidiSongWindow::UpdateActions()
{
  for (QAction* action : actions()) {
    const int id = action->data().toInt();
    // The view has no case for this id and would report it as enabled, so the document decides
    // whether its devices can be changed now.
    if (id == kCmdMidiDevices) {
      action->setEnabled(m_doc->CanChangeDevices() && TimerLib() != nullptr);
      continue;
    }
    const CommandState state = m_view->UpdateCommand(id);
    action->setEnabled(state.enabled && TimerLib() != nullptr);
    if (action->isCheckable())
      action->setChecked(state.checked);
    // An empty text means keep the present one. Play is the command that gets a text, switching
    // between its play and pause wording.
    if (!state.text.isEmpty())
      action->setText(state.text);
  }
  m_summary->setText(StatusText());
  emit statusChanged();
}

void MidiSongWindow::OnMidiDevices()
{
  RunMidiDevicesCommand(*m_doc, this);
}

// Collapses a burst of requests into one refill: the first call queues it for the next pass of the
// event loop, and further calls return until it has run. With the window as context, the queued
// call is dropped if the window is destroyed first.
void MidiSongWindow::RefreshTrackList()
{
  if (m_refillQueued)
    return;
  m_refillQueued = true;
  QTimer::singleShot(0, this, [this] {
    // Lowered before the refill, so that a request made while it runs is queued and not lost.
    m_refillQueued = false;
    m_tracks->clear();
    FillTrackList();
  });
}

// Only appends rows, so a caller refilling the list has to clear it first.
void MidiSongWindow::FillTrackList()
{
  const CMidiSong& song = m_doc->m_song;
  for (int slot = song.FirstTrack(); slot != CMidiSong::kNoTrack; slot = song.NextTrack(slot)) {
    const CMidiTrack* track = song.GetTrack(slot);
    if (!track)
      continue;
    // Creating the item with the tree as parent appends it and gives the tree ownership.
    auto* item = new QTreeWidgetItem(m_tracks);
    // The track index, as the playback console numbers its strips.
    item->setText(kNumber, QString::number(slot));
    item->setText(kName, TrackName(*track));
    item->setText(kChannel, TrackChannels(*track));
    item->setText(kEvents, QString::number(track->GetEventCount()));
    for (int column : {kNumber, kChannel, kEvents})
      item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
  }
  // The last section would otherwise take the spare width; it is meant for the name column.
  m_tracks->header()->setStretchLastSection(false);
  m_tracks->header()->setSectionResizeMode(kName, QHeaderView::Stretch);
  // Comes after the loop because the widths are measured from the rows present.
  for (int column : {kNumber, kChannel, kEvents}) m_tracks->resizeColumnToContents(column);
}

// Returns true only if the file was written. A failure is always reported once: by the writer if
// it asked or told the user something, otherwise by the general message below.
bool MidiSongWindow::SaveAs(const QString& path)
{
  CountingQuestions counter(kv::CurrentQuestions());
  int saved = 0;
  {
    kv::ScopedQuestions questions(counter);
    ScopedMidiDoc current(*m_doc);
    saved = m_doc->SaveDocument(QFile::encodeName(path).toStdString());
    // The document takes the new path only after a successful save, so a failed one leaves it tied
    // to its former file.
    if (saved)
      m_doc->SetPathName(QFile::encodeName(path).toStdString());
  }
  // A song that cannot be written as a file says nothing itself.
  if (!saved && counter.count == 0)
    kv::ShowMessage(kv::FormatString(kStringCannotWrite, {path.toStdString()}), "", kv::MessageIcon::Error);
  return saved != 0;
}

// The song's own RIFF flag picks the type, so only the matching file type is offered.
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
    // With the top bit clear the whole word is the tick count, so 0x0060 gives 96 ticks per
    // quarter note.
    division = tr("%1 ticks per quarter note").arg(header.m_wDivision);
  }
  QString text = tr("Format %1, %2 %3, %4")
                     .arg(header.m_wFormat)
                     .arg(tracks)
                     .arg(tracks == 1 ? tr("track") : tr("tracks"))
                     .arg(division);
  const MidiTransport& transport = m_doc->Transport();
  if (transport.IsActivelyPlaying())
    text += tr(" - playing");
  else if (transport.IsPaused())
    text += tr(" - paused");
  // The devices pointer is null without a timing library, so it is tested before the status is
  // read; an empty status adds nothing.
  if (const kv::midi::MidiDevices* devices = TimerDevices(); devices && !devices->Status().empty())
    text += " - " + QString::fromStdString(devices->Status());
  return text;
}
