/*
 * Builds and keeps the mixing strips, the rows of controls for the used channel entries of a
 * document's tracks. The panel scans the song for used entries, keeps its strips sorted by track
 * and entry, and shares its channel, port, transposition and name lists with them. A user's change
 * runs through Apply into a console function on the document, after which the strip reads its key
 * again and refreshes its columns. Changes from elsewhere arrive through the two Notify functions
 * at the end, which walk the registered panels and pick strips by channel key or by track and
 * entry. While a strip writes to its own controls m_updating is set, so that the resulting signals
 * are not taken for user commands.
 */
#include "midi_ui/console/track_strip.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStringListModel>
#include <algorithm>
#include <set>

#include "midi/device_masks.h"
#include "midi/midi_doc.h"
#include "midi/midi_track.h"
#include "midi/name_sets.h"
#include "midi_ui/console/al_combo_box.h"
#include "midi_ui/console/al_scroll_bar.h"
#include "midi_ui/console/bitmap_buttons.h"
#include "midi_ui/console/color_label.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "platform/qt/kv_color_dlg.h"

namespace {

// Every open panel, for NotifyTrackStrips.
std::set<CTrackStripPanel*>& Panels()
{
  // Built on first use, so it exists before the first panel registers itself.
  static std::set<CTrackStripPanel*> panels;
  return panels;
}

// Ports count from 0: port 0 gives A and port 3 gives D.
QString PortLetter(int port)
{
  return QString(QChar('A' + port));
}

// Shifts the three components by the same amount and stops each at 0 or 255, so 250 raised by 10
// gives 255 instead of wrapping. The result is opaque, since alpha is not carried over.
QColor AdjustColor(const QColor& colour, int amount)
{
  const auto adjust = [amount](int value) { return std::clamp(value + amount, 0, 255); };
  return QColor(adjust(colour.red()), adjust(colour.green()), adjust(colour.blue()));
}

// The strips' background: the strips of one track form a band, and bands
// alternate between a lighter and a darker face colour, the lighter first.
// A band ends two thirds of the way from its last strip to the next one.
class StripBands : public QWidget {
 public:
  explicit StripBands(const CTrackStripPanel& panel) : m_panel(panel) {}

 protected:
  void paintEvent(QPaintEvent* /*event*/) override
  {
    QPainter painter(this);
    const std::vector<CTrackStrip*>& strips = m_panel.Strips();
    int band = 0;
    int top = 0;
    for (size_t i = 0; i < strips.size(); ++i) {
      // Only the last strip of a run with the same track closes a band; the strips before it are
      // skipped. This relies on the panel keeping a track's strips next to each other.
      if (i + 1 < strips.size() && strips[i + 1]->Track() == strips[i]->Track())
        continue;
      // QRect::bottom() is the last row inside the strip, so one is added to get the first row
      // below it.
      const int stripBottom = strips[i]->geometry().bottom() + 1;
      // With a gap of 3 pixels to the next strip the band reaches 2 pixels into it. The last band
      // has no next strip and runs to the widget's bottom edge.
      const int bottom = i + 1 < strips.size()
                             ? stripBottom + (strips[i + 1]->geometry().top() - stripBottom) * 2 / 3
                             : height();
      painter.fillRect(QRect(0, top, width(), bottom - top), m_panel.BandColour(band));
      band ^= 1;
      top = bottom;
    }
  }

 private:
  const CTrackStripPanel& m_panel;
};

}  // namespace

// Even bands are lighter and odd ones darker. StripBands paints with this and Relayout colours the
// viewport with it, so the area under the strips continues the pattern.
QColor CTrackStripPanel::BandColour(int band) const
{
  const QColor face = palette().color(QPalette::Button);
  return band % 2 == 0 ? AdjustColor(face, 10) : AdjustColor(face, -5);
}

// From the strip template's dialog units (1.5 pixels across), widened
// where a list must show its value beside its arrow and where the column
// headers would run into each other.
const CTrackStripPanel::ColumnPlace CTrackStripPanel::kColumns[CTrackStrip::kColumnCount] = {
    {4, 24},     // track number
    {40, 17},    // voice label
    {64, 88},    // committed name (hidden)
    {64, 86},    // name
    {154, 46},   // channel
    {204, 42},   // port
    {250, 14},   // lock
    {268, 110},  // instrument
    {386, 14},   // mute
    {412, 14},   // solo
    {434, 73},   // volume
    {509, 22},   // volume value
    {534, 73},   // pan
    {609, 20},   // pan value
    {632, 48},   // transposition
};

// The order matters here: the key comes first because the lists and the channel state are looked
// up by it, then the controls are made, then the lists and values are filled in, and the command
// signals are connected last. The strip has no parent yet; the panel gives it one right after
// construction.
CTrackStrip::CTrackStrip(CTrackStripPanel& panel, CMidDoc& doc, int track, int entry)
    : QWidget(nullptr), m_panel(panel), m_doc(doc), m_strip{track, entry}
{
  CMidiTrack* midiTrack = doc.m_song.GetTrack(track);
  m_key = console::StripKey(doc, m_strip);
  // The voice is the low byte of the voice key, read once and kept; it is 0 when the track does
  // not exist.
  m_voice = midiTrack ? midiTrack->GetVoiceKey(entry) & 0xFF : 0;
  resize(CTrackStripPanel::kStripWidth, CTrackStripPanel::kStripHeight);
  const int h = CTrackStripPanel::kStripHeight;
  const auto cell = [h](int column) {
    const CTrackStripPanel::ColumnPlace& place = CTrackStripPanel::kColumns[column];
    return QRect(place.x, 0, place.width, h);
  };
  // Centres a list in the row. For a row height of 25 the list is 25 * 4 / 5 + 4 = 24 high, and
  // its offset (25 - 24) / 2 rounds down to 0.
  const auto comboCell = [&](int column) {
    QRect r = cell(column);
    const int height = h * 4 / 5 + 4;
    return QRect(r.left(), (h - height) / 2, r.width(), height);
  };
  // Scroll bars are lower than the lists: a row height of 20 gives (140 + 4) / 8 - 6 = 12 pixels,
  // placed 4 pixels down.
  const auto barCell = [&](int column) {
    QRect r = cell(column);
    const int height = (7 * h + 4) / 8 - 6;
    return QRect(r.left(), (h - height) / 2, r.width(), height);
  };
  // Buttons are square, with the smaller of column width and row height as their side, and are
  // centred in both directions.
  const auto buttonCell = [&](int column) {
    QRect r = cell(column);
    const int side = std::min(r.width(), h);
    return QRect(r.left() + (r.width() - side) / 2, (h - side) / 2, side, side);
  };

  m_number = new QLabel(QString::number(track), this);
  m_number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_number->setGeometry(cell(kTrackNumber));

  m_label = new CColorLabel(this);
  m_label->setGeometry(buttonCell(kVoiceLabel));

  // Holds the last name taken over. OnName compares the field with it, because editingFinished
  // also comes when the focus leaves a field nobody changed.
  m_committedName = NameText();
  m_name = new QLineEdit(m_committedName, this);
  m_name->setGeometry(comboCell(kName));
  m_name->setFrame(false);
  connect(m_name, &QLineEdit::editingFinished, this, [this] { OnName(); });

  m_channel = new CALComboBox(this);
  // The models belong to the panel and are shared by all its strips, so refilling one there
  // changes the lists of every strip at once.
  m_channel->setModel(panel.ChannelItems());
  m_channel->setGeometry(comboCell(kChannel));
  m_port = new CALComboBox(this);
  m_port->setModel(panel.PortItems());
  m_port->setGeometry(comboCell(kPort));
  m_lock = new CBitmapToggleButton(this);
  m_lock->SetLampColor(QColor(230, 160, 0));
  m_lock->setGeometry(buttonCell(kLock));
  m_lock->setVisible(doc.m_pScore != nullptr);
  m_lock->setToolTip(QStringLiteral("Lock"));
  m_instrument = new CALComboBox(this);
  m_instrument->setGeometry(comboCell(kInstrument));
  m_mute = new CBitmapToggleButton(this);
  m_mute->SetLampColor(QColor(230, 30, 30));
  m_mute->setGeometry(buttonCell(kMute));
  m_mute->setToolTip(QStringLiteral("Mute"));
  m_solo = new CBitmapToggleButton(this);
  m_solo->SetLampColor(QColor(40, 210, 60));
  m_solo->setGeometry(buttonCell(kSolo));
  m_solo->setToolTip(QStringLiteral("Solo"));
  for (QScrollBar** bar : {&m_volume, &m_pan}) {
    *bar = new CALScrollBar(Qt::Horizontal, this);
    (*bar)->setRange(0, 127);
    (*bar)->setSingleStep(1);
    (*bar)->setPageStep(10);
  }
  m_volume->setGeometry(barCell(kVolume));
  m_pan->setGeometry(barCell(kPan));
  m_volumeText = new QLabel(this);
  m_volumeText->setGeometry(cell(kVolumeText));
  m_panText = new QLabel(this);
  m_panText->setGeometry(cell(kPanText));
  m_transpose = new CALComboBox(this);
  m_transpose->setModel(panel.TransposeItems());
  m_transpose->setGeometry(comboCell(kTranspose));

  m_doc.FindSoloChannel();
  // The list needs its rows before Update selects the program, since an index cannot be selected
  // in an empty list.
  FillInstrumentList();
  // The song's own program, volume and pan go into the channel state unless
  // the user set them; refreshing then shows the channel state.
  console::StripProgram(m_doc, m_key);
  console::StripVolume(m_doc, m_key);
  console::StripPan(m_doc, m_key);
  Update(0, kColumnCount - 1);

  // QComboBox::activated comes only from the user, but valueChanged also fires when Update sets a
  // bar. Connecting after the first Update and testing m_updating in Apply keep shown values from
  // being written back to the document.
  connect(m_label, &CColorLabel::clicked, this, [this] { OnVoiceLabel(); });
  connect(m_channel, &QComboBox::activated, this,
          [this](int index) { Apply([&] { console::SetStripChannel(m_doc, m_strip, index); }); });
  connect(m_port, &QComboBox::activated, this, [this](int index) {
    // The list leaves out ports that are not enabled, so a row is not a port number: with ports 0
    // and 2 listed, row 1 means port 2.
    const std::vector<int>& ports = m_panel.PortNumbers();
    if (index >= 0 && index < int(ports.size()))
      Apply([&] { console::SetStripPort(m_doc, m_strip, ports[size_t(index)]); });
  });
  connect(m_instrument, &QComboBox::activated, this,
          [this](int index) { Apply([&] { console::SetStripProgram(m_doc, m_strip, index); }); });
  connect(m_mute, &CBitmapToggleButton::toggled, this,
          [this](bool on) { Apply([&] { console::SetStripMute(m_doc, m_strip, on); }); });
  connect(m_lock, &CBitmapToggleButton::toggled, this,
          [this](bool on) { Apply([&] { console::SetStripLock(m_doc, m_strip, on); }); });
  connect(m_solo, &CBitmapToggleButton::toggled, this,
          [this](bool on) { Apply([&] { console::SetStripSolo(m_doc, m_strip, on); }); });
  connect(m_volume, &QScrollBar::valueChanged, this, [this](int value) { OnScroll(kVolume, value); });
  connect(m_pan, &QScrollBar::valueChanged, this, [this](int value) { OnScroll(kPan, value); });
  // The list runs from +24 down to -24, so row 0 is +24, row 24 is no transposition and row 48 is
  // -24. Update uses the same formula the other way round.
  connect(m_transpose, &QComboBox::activated, this,
          [this](int index) { Apply([&] { console::SetStripTranspose(m_doc, m_strip, 24 - index); }); });
}

// The common path of the strip's control commands: it drops signals caused by the strip's own
// refresh, runs the command, reads the key again because a channel or port change moves the entry
// to another key, and refreshes all columns, since one command can affect several of them.
template <typename Action>
void CTrackStrip::Apply(Action action)
{
  if (m_updating)
    return;
  // A track that went away takes no commands.
  if (!m_doc.m_song.GetTrack(m_strip.track))
    return;
  // The key holds the channel in its low 4 bits and the port above them. Going from 0x12 to 0x13
  // stays on port 1 and refills the names only if one of the two channels is a drum channel; going
  // to 0x22 changes the port and refills them in any case.
  const uint16_t before = m_key;
  action();
  m_key = console::StripKey(m_doc, m_strip);
  // A move between a drum channel and a melodic one swaps the list between
  // drum and instrument names (and another port or bank may name them
  // differently).
  if (m_key != before && (IsDrumKey(m_key) != IsDrumKey(before) || (m_key >> 4) != (before >> 4)))
    FillInstrumentList();
  Update(0, kColumnCount - 1);
}

// Asks for a new colour, starting from the one shown on the label. Without a score, or in another
// colour mode, it shows a message and changes nothing; Cancel also leaves the colour as it is.
void CTrackStrip::OnVoiceLabel()
{
  if (m_updating || !m_doc.m_song.GetTrack(m_strip.track))
    return;
  // Only the part colour mode shows the instruments' colours, so only there
  // is a changed colour seen.
  if (!m_doc.m_pScore || console::ScoreColorMode() != console::kPartColourMode) {
    kv::ShowMessage(kv::LoadString(kColourModeMessage), {}, kv::MessageIcon::Error);
    return;
  }
  CKVColorDlg dialog(QColorToColorRef(m_label->Color()), 0, this);
  if (dialog.exec() != QDialog::Accepted)
    return;
  const uint32_t colour = dialog.GetColor();
  Apply([&] { console::SetStripColour(m_doc, m_strip, colour); });
}

// Shared by both bars. The refresh at the end of Apply also updates the number beside the bar.
void CTrackStrip::OnScroll(int column, int value)
{
  Apply([&] {
    console::SetStripController(m_doc, m_strip, column == kVolume ? console::kControllerVolume : console::kControllerPan,
                                value);
  });
}

QString CTrackStrip::NameText() const
{
  const CMidiTrack* track = m_doc.m_song.GetTrack(m_strip.track);
  if (!track)
    return {};
  // A name the file gave the entry, else the track's name, else the name
  // of the program it plays.
  std::string text;
  bool named = false;
  track->GetInstrumentText(m_strip.entry, text, &named);
  // When the entry has no name of its own and the track has none either, the text that
  // GetInstrumentText delivered stays.
  if (!named || text.empty()) {
    const std::string trackName = track->GetName(0, CMidiTrack::kNameTrackName);
    if (!trackName.empty())
      text = trackName;
  }
  return QString::fromStdString(text);
}

// Takes over an edited name. It goes to the track first and, with a score, also to the part and to
// the other strips of the same track. An unchanged field, or a track that no longer exists, ends
// it early.
void CTrackStrip::OnName()
{
  if (m_updating || m_name->text() == m_committedName)
    return;
  CMidiTrack* track = m_doc.m_song.GetTrack(m_strip.track);
  if (!track)
    return;
  std::string name = m_name->text().toStdString();
  // A score keeps part names of at most 25 characters.
  if (m_doc.m_pScore && name.size() > 25)
    name.resize(25);
  track->SetInstrumentText(m_strip.entry, name, console::StripProgram(m_doc, m_key));
  // Set before the field is rewritten below, so that a later editingFinished finds field and
  // committed name equal and does nothing.
  m_committedName = QString::fromStdString(name);
  if (m_doc.m_pScore) {
    TrackScoreValues values;
    m_doc.GetMirrorTrackSlot(m_strip.track, values.partSlot, values.staffSlot);
    values.voice = m_voice;
    values.instrument = m_doc.GetSlotInstrument(values.partSlot, values.staffSlot, m_voice);
    // Points into the local string, which must stay alive and unchanged until ApplyTrackToScore
    // has returned.
    values.name = name.c_str();
    m_doc.ApplyTrackToScore(values);
    // The name is the part's: every strip of the track (its staff) takes it.
    for (CTrackStrip* other : m_panel.Strips())
      if (other != this && other->m_strip.track == m_strip.track) {
        // Each entry keeps its own program; only the name is shared.
        track->SetInstrumentText(other->m_strip.entry, name, console::StripProgram(m_doc, other->m_key));
        other->Update(kName, kName);
      }
  }
  // The field keeps the focus: it shows the name as committed (cut short
  // for a score).
  m_name->setText(m_committedName);
  // Puts the cursor at the start so that a name too long for the field shows its beginning.
  m_name->setCursorPosition(0);
}

// Refreshes the columns from first to last, both included; limits outside the table are cut to it,
// so a range can be passed without checking. Volume and pan each set bar and number together,
// whichever of their two columns is asked for.
void CTrackStrip::Update(int first, int last)
{
  // A plain flag, not a counter. FillInstrumentList clears it on its way out, so calling that from
  // inside this loop would let the remaining columns send commands.
  m_updating = true;
  CMidiTrack* track = m_doc.m_song.GetTrack(m_strip.track);
  const ChannelState& state = m_doc.Channel(m_key);
  for (int column = std::max(first, 0); column <= std::min(last, kColumnCount - 1); ++column) {
    switch (column) {
      case kTrackNumber:
        m_number->setText(QString::number(m_strip.track));
        break;
      case kVoiceLabel: {
        // Red is in the lowest byte: 0x0000FF is pure red and 0xFF0000 pure blue.
        const uint32_t bgr = console::StripColour(m_doc, m_strip);
        m_label->SetColor(QColor(int(bgr & 0xFF), int(bgr >> 8 & 0xFF), int(bgr >> 16 & 0xFF)));
        m_label->SetNumber(m_doc.m_pScore ? m_voice : m_strip.entry);
        break;
      }
      case kName:
        // While the user is typing, neither the text nor the committed name is touched. The edit
        // survives refreshes, and OnName still sees it as a change.
        if (!m_name->hasFocus()) {
          m_committedName = NameText();
          m_name->setText(m_committedName);
          m_name->setCursorPosition(0);
        }
        break;
      case kChannel:
        // The track decides the key, so it is read again here, before the port and later columns
        // use it. The mask keeps 4 bits of channel and 7 bits of port: 0x25 is port 2, channel row
        // 5, shown as 6.
        if (track)
          m_key = uint16_t(track->GetChannelKey(m_strip.entry) & 0x7FF);
        m_channel->setCurrentIndex(m_key & 0x0F);
        break;
      case kPort: {
        const std::vector<int>& ports = m_panel.PortNumbers();
        // A port that is not in the list selects no row (-1) rather than a wrong one.
        const auto at = std::find(ports.begin(), ports.end(), (m_key >> 4) & 0x7F);
        m_port->setCurrentIndex(at == ports.end() ? -1 : int(at - ports.begin()));
        m_lock->setChecked(console::StripLocked(m_doc, m_strip));
        break;
      }
      case kLock:
        m_lock->setChecked(console::StripLocked(m_doc, m_strip));
        break;
      case kInstrument:
        m_instrument->setCurrentIndex(console::StateValues(m_doc, m_key).program);
        break;
      case kMute:
        m_mute->setChecked((state.byFlags & ChannelState::kMuted) != 0);
        break;
      case kSolo:
        // The document has one solo key, so strips that share a channel key light up together.
        m_solo->setChecked(m_doc.m_wSoloKey == m_key);
        break;
      case kVolume:
      case kVolumeText: {
        const int volume = console::StateValues(m_doc, m_key).volume;
        m_volume->setValue(volume);
        m_volumeText->setText(QString::number(volume));
        break;
      }
      case kPan:
      case kPanText: {
        const int pan = console::StateValues(m_doc, m_key).pan;
        m_pan->setValue(pan);
        // Pan is shown relative to its centre: 64 reads 0, 0 reads -64 and 127 reads 63.
        m_panText->setText(QString::number(pan - 64));
        break;
      }
      case kTranspose:
        // The clamp keeps the row within 0 to 48; a state beyond two octaves shows as the nearest
        // end of the list.
        m_transpose->setCurrentIndex(24 - std::clamp(int(state.chTranspose), -24, 24));
        break;
      default:
        break;
    }
  }
  m_updating = false;
}

// Handles the codes that NotifyTrackStripsByChannel passes on; codes without a case are ignored.
void CTrackStrip::OnChannelNotify(int code)
{
  switch (code) {
    case 9:
    case 10:
      // The entry's instrument: its name and the programs it lists.
      FillInstrumentList();
      Update(kName, kName);
      Update(kInstrument, kInstrument);
      break;
    case 13: {
      // The devices changed: the entry may have moved to another port.
      CMidiTrack* track = m_doc.m_song.GetTrack(m_strip.track);
      if (!track)
        break;
      const uint16_t key = uint16_t(track->GetChannelKey(m_strip.entry) & 0x7FF);
      if (key != m_key) {
        // The message carries both the old and the new key, so it has to be made before m_key is
        // overwritten.
        m_doc.SendTimerMessage(console::KeyMovedMessage(m_key, key), 0);
        m_key = key;
      }
      // Must come before the port column is refreshed, which looks for the port in the new list.
      // Every strip calls it, but once the first has refilled the list the others find it
      // unchanged.
      m_panel.RefillPorts();
      // Covers channel and port only; the range works because these two columns are neighbours.
      Update(kChannel, kPort);
      TrackScoreValues values;
      values.port = m_key >> 4;
      if (m_doc.m_pScore) {
        m_doc.GetMirrorTrackSlot(m_strip.track, values.partSlot, values.staffSlot);
        values.voice = m_voice;
        values.instrument = m_doc.GetSlotInstrument(values.partSlot, values.staffSlot, m_voice);
        m_doc.ApplyTrackToScore(values);
      }
      break;
    }
    case 26:
      Update(kName, kName);
      break;
    default:
      break;
  }
}

// The bank has one bit per channel: for a key with channel bits 9, bit 9 (0x200) of the mask
// decides.
bool CTrackStrip::IsDrumKey(uint16_t key) const
{
  return (m_doc.GetKeyBank(key).drumChannels >> (key & 0x0F) & 1) != 0;
}

// Attaches the name list that fits the key's bank, of drums or of instruments. It must run again
// whenever the key or the bank changes, as the names may then differ.
void CTrackStrip::FillInstrumentList()
{
  const BANKINFO bank = m_doc.GetKeyBank(m_key);
  const bool drums = IsDrumKey(m_key);
  // Attaching a model changes the current row, so the row is remembered and restored. At the first
  // call nothing is selected yet, and the Update that follows sets the program.
  const int selected = m_instrument->currentIndex();
  m_updating = true;
  m_instrument->setModel(m_panel.InstrumentItems(drums, drums ? bank.drumSet : bank.instrumentSet, 0));
  if (selected >= 0)
    m_instrument->setCurrentIndex(selected);
  m_updating = false;
}

// Only the transposition is blocked; the other controls stay usable during recording.
void CTrackStrip::LockForRecording(bool on)
{
  m_transpose->setEnabled(!on);
}

// Prepares the shared lists, then makes a strip for each used entry in the song's track order. The
// strips are children of m_content, which the scroll area owns once setWidget has run; m_strips
// only points to them.
CTrackStripPanel::CTrackStripPanel(CMidDoc& doc, QWidget* parent) : QScrollArea(parent), m_doc(doc)
{
  Panels().insert(this);
  setWidgetResizable(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalScrollBar()->setSingleStep(kPitch);
  verticalScrollBar()->setPageStep(5 * kPitch);
  horizontalScrollBar()->setSingleStep(10);

  QStringList channels;
  for (int channel = 1; channel <= 16; ++channel) channels << QString::asprintf("%2d", channel);
  m_channelItems = new QStringListModel(channels, this);
  QStringList transpositions;
  for (int t = 24; t >= -24; --t) transpositions << QString::asprintf("%d", t);
  m_transposeItems = new QStringListModel(transpositions, this);
  m_portItems = new QStringListModel(this);
  // Has to precede the strips, whose constructor attaches the port list and looks up its own port
  // in it.
  RefillPorts();

  m_content = new StripBands(*this);
  CMidiSong& song = doc.m_song;
  for (int slot = song.FirstTrack(); slot != CMidiSong::kNoTrack; slot = song.NextTrack(slot)) {
    const CMidiTrack* track = song.GetTrack(slot);
    const uint32_t used = track->GetUsedEntries() & 0xFFFF;
    // One bit per entry; the loop ends as soon as no higher bit is left. A mask of binary 101
    // gives strips for entries 0 and 2 and stops at 3.
    for (int entry = 0; entry < 16 && (used >> entry); ++entry)
      if (used >> entry & 1) {
        auto* strip = new CTrackStrip(*this, doc, slot, entry);
        strip->setParent(m_content);
        m_strips.push_back(strip);
      }
  }
  // Gives the content its size before it goes into the scroll area, which does not resize it
  // because widgetResizable is off.
  Relayout();
  setWidget(m_content);
}

CTrackStripPanel::~CTrackStripPanel()
{
  // Unregisters first, so the Notify functions no longer find the panel while its strips are being
  // destroyed.
  Panels().erase(this);
}

// Each combination of drums and set is built once and kept for the panel's lifetime, so strips
// with the same names share one model. The rows are the programs 0 to 127 in order, which lets a
// row serve directly as program number.
QStringListModel* CTrackStripPanel::InstrumentItems(bool drums, int set, int /*bank*/)
{
  for (const NameList& list : m_nameLists)
    if (list.drums == drums && list.instrumentSet == set)
      return list.model;
  QStringList names;
  for (int number = 0; number < 128; ++number) {
    std::string name = drums ? GetDrumName(number, set) : GetInstrumentName(number, set);
    // A drum number without a name gets its number, counted from 1, in place of an empty row: 34
    // becomes "- 35 -". An instrument without a name stays blank.
    if (name.empty() && drums)
      name = "- " + std::to_string(number + 1) + " -";
    names << QString::fromStdString(name);
  }
  auto* model = new QStringListModel(names, this);
  m_nameLists.push_back({drums, set, model});
  return model;
}

// Stacks the strips in vector order and sizes the content to them. Every change to m_strips must
// end here, or positions, scroll range and bands no longer match.
void CTrackStripPanel::Relayout()
{
  int top = 0;
  for (CTrackStrip* strip : m_strips) {
    strip->move(0, top);
    // Setting a parent leaves a widget hidden, so new strips need this to appear.
    strip->show();
    top += kPitch;
  }
  m_content->resize(kStripWidth, ContentHeight());
  // Below the last band the next colour follows.
  QPalette below = viewport()->palette();
  // Bands count from 0, so the number of bands is also the index of the next one: after bands 0
  // and 1 the area below takes the colour of band 2, the lighter.
  below.setColor(QPalette::Window, BandColour(TrackBandCount()));
  viewport()->setPalette(below);
  viewport()->setAutoFillBackground(true);
  m_content->update();
}

// Counts the changes of track along the vector: strips of tracks 1, 1, 2 make 2 bands. As in the
// painting, a track's strips must be adjacent.
int CTrackStripPanel::TrackBandCount() const
{
  int bands = 0;
  for (size_t i = 0; i < m_strips.size(); ++i)
    bands += i == 0 || m_strips[i]->Track() != m_strips[i - 1]->Track();
  return bands;
}

// The last strip counts with its own height instead of a full pitch, plus 2 pixels: three strips
// take 2 * kPitch + kStripHeight + 2.
int CTrackStripPanel::ContentHeight() const
{
  return m_strips.empty() ? 0 : int(m_strips.size() - 1) * kPitch + kStripHeight + 2;
}

// Finds the first strip not before the pair of track and entry, and inserts there to keep the
// order. With (1,2) and (2,0) present, (1,5) goes between them. An existing pair is left alone and
// gives false.
bool CTrackStripPanel::InsertStrip(int track, int entry)
{
  const auto at = std::find_if(m_strips.begin(), m_strips.end(), [&](const CTrackStrip* s) {
    return std::pair(s->Track(), s->Entry()) >= std::pair(track, entry);
  });
  if (at != m_strips.end() && (*at)->Track() == track && (*at)->Entry() == entry)
    return false;
  auto* strip = new CTrackStrip(*this, m_doc, track, entry);
  strip->setParent(m_content);
  m_strips.insert(at, strip);
  Relayout();
  return true;
}

bool CTrackStripPanel::RemoveStrip(int track, int entry)
{
  const auto at = std::find_if(m_strips.begin(), m_strips.end(),
                               [&](const CTrackStrip* s) { return s->Track() == track && s->Entry() == entry; });
  if (at == m_strips.end())
    return false;
  // Deleting the strip also takes it out of its parent's children; the dangling pointer then
  // leaves the vector before Relayout walks it.
  delete *at;
  m_strips.erase(at);
  Relayout();
  return true;
}

// Removes one entry's strip or, with entry 255, all strips of the track. The layout is redone once
// at the end, and only if something went.
bool CTrackStripPanel::RemoveTrackStrips(int track, int entry)
{
  bool removed = false;
  for (auto at = m_strips.begin(); at != m_strips.end();) {
    if ((*at)->Track() == track && (entry == 255 || (*at)->Entry() == entry)) {
      delete *at;
      at = m_strips.erase(at);
      removed = true;
    } else {
      ++at;
    }
  }
  if (removed)
    Relayout();
  return removed;
}

// Lists the ports that exist and have their bit set in the output mask. The letters and
// m_portNumbers are built in step, because row i of the list must stand for m_portNumbers[i].
void CTrackStripPanel::RefillPorts()
{
  QStringList ports;
  std::vector<int> numbers;
  const int count = MidiOutputPortCount();
  for (int port = 0; port < count && port < kMaxMidiPorts; ++port)
    if (OutputPortMaskByte >> port & 1) {
      ports << PortLetter(port);
      numbers.push_back(port);
    }
  // Replacing the strings resets the model, and the lists attached to it lose their selection, so
  // an unchanged set of ports is left untouched.
  if (numbers == m_portNumbers && m_portItems->rowCount() == int(numbers.size()))
    return;
  m_portNumbers = std::move(numbers);
  m_portItems->setStringList(ports);
}

void CTrackStripPanel::SetRecordingLock(bool on)
{
  if (on == m_recordingLock)
    return;
  m_recordingLock = on;
  // Only the channels being recorded keep their transposition.
  const CMidiRecorder& recorder = m_doc.m_Recorder;
  // With on false the test is false for every strip, which enables all transpositions again.
  for (CTrackStrip* strip : m_strips)
    strip->LockForRecording(on && recorder.IsTarget(strip->Track(), strip->Entry()));
}

// Refreshes the given columns of the strips playing on this key, in all open panels; kNoChannelKey
// means every strip. Several strips can share a key and are then all refreshed.
int NotifyTrackStrips(uint16_t key, int first, int last)
{
  for (CTrackStripPanel* panel : Panels())
    for (CTrackStrip* strip : panel->Strips())
      if (key == kNoChannelKey || strip->Key() == key)
        strip->Update(first, last);
  return 1;
}

// Passes a code to strips chosen by track and entry instead of key. Track 127 means every track
// and an entry byte of 255 every entry. Tracks are compared as signed bytes, so 255 and -1 count
// as the same.
int NotifyTrackStripsByChannel(int /*extra*/, int code, int /*value*/, int track, int entry)
{
  for (CTrackStripPanel* panel : Panels()) {
    const std::vector<CTrackStrip*> strips = panel->Strips();
    for (CTrackStrip* strip : strips)
      if ((track == 127 || int8_t(strip->Track()) == int8_t(track)) &&
          ((entry & 0xFF) == 255 || strip->Entry() == (entry & 0xFF)))
        strip->OnChannelNotify(code);
  }
  return 1;
}
