/*
 * Ties a song to its players, devices, channel states and consoles, and a score mirror to its
 * score. Output, devices and the score are reached through three replaceable pointers; with no
 * output or score side set, the calls that need one do nothing or return a neutral value. Creating
 * or opening a song fills it with undo off and gets its bar map, then PrepareSong resets the
 * channels and moves tracks to selected ports, and SendTrackSetup sends programs, volumes and
 * pans. Channel state is indexed by a key of port times 16 plus channel.
 */
#include "midi/midi_doc.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "midi/channel_events.h"
#include "midi/console_control.h"
#include "midi/midi_in_monitor.h"
#include "midi/meta_events.h"
#include "midi/midi_item.h"
#include "midi/midi_undo_list.h"
#include "midi/score_mirror_link.h"
#include "midi/timer_binding.h"
#include "platform/core/resources.h"
#include "platform/core/settings.h"
#include "platform/midi/midi_devices.h"

std::array<MidiInCaps, kMaxMidiPorts> g_MidiInCaps{};
std::array<MIDIPORTINFO, kMaxMidiPorts> g_MidiPortInfo{};

namespace {

// The play side: messages to the bound timing library, the document's own
// player, and the devices of the library.
constexpr uint16_t kSoftwareSynth = 7;
constexpr uint32_t kVolumeControl = 1;
constexpr uint32_t kLeftRightVolume = 2;

// Looks the timing library up on each call instead of keeping a pointer, so it can be bound or
// released at any time. Without it, messages are dropped, counts are 0 and names are left unset.
class TimerPlaySide : public MidiDocOutput, public MidiDeviceSource {
 public:
  void SendMessage(uint32_t code, uint32_t value) override
  {
    if (kv::midi::TimingLibrary* lib = TimerLib())
      lib->MidiMessage(code, value);
  }
  void PrimePlayer(CMidDoc& doc) override
  {
    // Sets the library's clock up for the song's start, then stops again.
    doc.m_Player.Play(&doc.m_song, doc.m_wTimeBase / 96, 1, true);
    doc.m_Player.Stop(true);
  }
  void ReleasePlayer(CMidDoc& doc) override { doc.ReleasePlayer(); }

  int InputCount() const override { return TimerDevices() ? TimerDevices()->InputCount() : 0; }
  int OutputCount() const override { return TimerDevices() ? TimerDevices()->OutputCount() : 0; }
  MidiInCaps InputCaps(int device) const override
  {
    MidiInCaps caps;
    if (TimerDevices())
      CopyName(caps.name, TimerDevices()->InputName(device));
    return caps;
  }
  MidiOutCaps OutputCaps(int device) const override
  {
    MidiOutCaps caps;
    if (TimerDevices())
      CopyName(caps.name, TimerDevices()->OutputName(device));
    caps.voices = 16;
    caps.channelMask = 0xFFFF;
    // The built-in synthesizer has its own left and right output levels.
    if (std::strcmp(caps.name, kv::midi::kBuiltInSynthName) == 0) {
      caps.technology = kSoftwareSynth;
      caps.support = kVolumeControl | kLeftRightVolume;
    }
    return caps;
  }

 private:
  static void CopyName(char (&name)[32], const std::string& text)
  {
    // Copies at most 31 characters and never writes the last byte, so for a long name the
    // terminator has to be in the array already.
    std::strncpy(name, text.c_str(), sizeof name - 1);
  }
};

TimerPlaySide g_playSide;
MidiDocOutput* g_output = &g_playSide;
MidiDeviceSource* g_devices = &g_playSide;
// While this is null, score queries answer with -1, 0, false or no value, and updates to the score
// do nothing.
MidiScoreSide* g_scoreSide = nullptr;

constexpr uint32_t kSettingDirSaveMidi = 108;
// Posting stops at 40 unacknowledged messages and resumes at 20. The gap keeps it from switching
// on and off with each message.
constexpr int kMaxPendingUpdates = 40;
constexpr int kResumePendingUpdates = 20;
constexpr uint32_t kMessageReset = 0x86000000;
constexpr uint32_t kMessageMute = 0x81000000;
constexpr uint32_t kMessageOutputPorts = 0x99000000;
constexpr int kControllerVolume = 7;
constexpr int kControllerPan = 10;
constexpr int kControllerAllNotesOff = 123;

// The built-in port 0.
MidiOutCaps MapperCaps()
{
  MidiOutCaps caps;
  std::strncpy(caps.name, "MIDI Mapper", sizeof caps.name - 1);
  caps.technology = 5;
  caps.voices = 16;
  caps.notes = 1;
  caps.channelMask = 0xFFFF;
  caps.support = 2;
  return caps;
}

// Returns the lowest set bit's number, so 6 gives 1. An empty mask gives -1, which callers must
// rule out before they shift the result into a port byte.
int LowestPort(uint32_t mask)
{
  for (int port = 0; port < kMaxMidiPorts; ++port)
    if (mask & (1u << port))
      return port;
  return -1;
}

// A port outside the current range falls back to port 0's entry, so the reference is valid for any
// argument.
const MIDIPORTINFO& PortInfo(int port)
{
  return g_MidiPortInfo[size_t(port >= 0 && port < MidiOutputPortCount() ? port : 0)];
}

// An empty map has no last bar to ask, so the caller's own end is used instead.
int32_t MapEnd(const CBarMap& map, int32_t fallback)
{
  return map.GetCount() > 0 ? map.GetBarEnd(map.GetCount() - 1) : fallback;
}

// An unknown bank falls back to bank 0, which is dereferenced without a test: a port's info must
// have a bank 0.
const BANKINFO& PortBank(const MIDIPORTINFO& info, int bank)
{
  const BANKINFO* entry = info.GetBank(bank);
  return entry ? *entry : *info.GetBank(0);
}

}  // namespace

// Hands back the output it replaces so that the caller can restore it. Null is allowed and turns
// output off.
MidiDocOutput* MidiSetDocOutput(MidiDocOutput* output)
{
  MidiDocOutput* previous = g_output;
  g_output = output;
  return previous;
}

MidiScoreSide* MidiSetScoreSide(MidiScoreSide* side)
{
  MidiScoreSide* previous = g_scoreSide;
  g_scoreSide = side;
  return previous;
}

MidiDeviceSource* MidiSetDeviceSource(MidiDeviceSource* devices)
{
  MidiDeviceSource* previous = g_devices;
  g_devices = devices;
  return previous;
}

MidiDeviceSource* MidiCurrentDeviceSource()
{
  return g_devices;
}

CMidDoc::CMidDoc()
{
  m_nSnapGrid = 24;
  m_bSnap = 1;
  m_bUndoEnabled = 1;
  MidiSetCurrentDoc(this);
  EnumerateDevices();
  LoadDeviceMaskBytes();
  m_Recorder.m_dwInputMask = ReadStoredInputMask();
  // Without a router the transport gets no window, and the destructor then has nothing to
  // unregister.
  if (MidiTransportRouter* router = MidiCurrentTransportRouter()) {
    m_window = router->Register(m_transport);
    m_transport.SetWindow(m_window);
  }
  PublishThruState();
}

// Consoles let go of the document before anything is taken down. The players are released before
// the song is cleared, because they play from it. The document stays current until the song is
// gone.
CMidDoc::~CMidDoc()
{
  if (MidiConsoleSink* consoles = MidiCurrentConsoleSink())
    consoles->Forget(*this);
  MidiSetCurrentDoc(this);
  if (g_output)
    g_output->ReleasePlayer(*this);
  m_transport.ReleasePlayer();
  if (MidiTransportRouter* router = MidiCurrentTransportRouter(); router && m_window)
    router->Unregister(m_window);
  m_song.Clear();
  MidiSetCurrentDoc(nullptr);
}

void CMidDoc::EnumerateDevices()
{
  const int inputs = MidiInputDeviceCount();
  const int outputs = MidiOutputPortCount();
  for (int device = 0; device < inputs; ++device) g_MidiInCaps[size_t(device)] = g_devices->InputCaps(device);
  g_MidiPortInfo[0].caps = MapperCaps();
  // Port 0 is the built-in entry, so device n of the source appears as port n + 1.
  for (int port = 1; port < outputs; ++port) g_MidiPortInfo[size_t(port)].caps = g_devices->OutputCaps(port - 1);
}

// The input side works from these copies, so this has to run again after either value changes, as
// ApplyDeviceSelection does.
void CMidDoc::PublishThruState()
{
  MidiInState().documentOutputMask = m_Player.m_dwOutputMask;
  MidiInState().directChannel = m_nDirectChannel;
}

void CMidDoc::UpdateConsoles(int code, int value)
{
  if (onTransportChanged)
    onTransportChanged(code);
  if (MidiConsoleSink* consoles = MidiCurrentConsoleSink())
    consoles->Update(*this, code, value);
}

void CMidDoc::RefreshPositionDisplay()
{
  if (MidiConsoleSink* consoles = MidiCurrentConsoleSink())
    consoles->RefreshPosition(*this);
}

void CMidDoc::RefreshTempoDisplay()
{
  if (MidiConsoleSink* consoles = MidiCurrentConsoleSink())
    consoles->RefreshTempo(*this);
}

void CMidDoc::ShowConsoles(bool console, bool mini, bool /*userAction*/)
{
  if (MidiConsoleSink* consoles = MidiCurrentConsoleSink())
    consoles->Show(*this, console, mini);
  if (!g_output)
    return;
  g_output->ShowConsole(console);
  g_output->ShowMiniConsole(mini);
}

// Stores the value and refreshes the strips that show it, but sends nothing to the device; the
// caller does that if it is needed.
void CMidDoc::StoreChannelValue(uint16_t key, ChannelValue which, uint8_t value)
{
  ChannelState& state = Channel(key);
  switch (which) {
    case ChannelValue::Program:
      state.byProgram = value;
      NotifyStrips(key, 7, 7);
      break;
    case ChannelValue::Volume:
      state.byVolume = value;
      NotifyStrips(key, 10, 11);
      break;
    case ChannelValue::Pan:
      state.byPan = value;
      NotifyStrips(key, 12, 13);
      break;
  }
}

void CMidDoc::SendTimerMessage(uint32_t code, uint32_t value)
{
  if (g_output)
    g_output->SendMessage(code, value);
}

void CMidDoc::Send(uint32_t code, uint32_t value)
{
  SendTimerMessage(code, value);
}

void CMidDoc::SendController(uint16_t key, int controller, int value)
{
  // Packs the port into the top byte above the three MIDI bytes, status lowest. Key 0x12,
  // controller 7 and value 100 give 0x016407B2.
  Send(uint32_t(key >> 4) << 24 | 0xB0u | (key & 0xFu) | uint32_t(controller) << 8 | uint32_t(value) << 16, 0);
}

namespace {
uint32_t ProgramChange(uint16_t key, uint8_t program)
{
  return uint32_t(key >> 4) << 24 | 0xC0u | (key & 0xFu) | uint32_t(program) << 8;
}
}  // namespace

// Acts only on a channel whose program is still 0xFF, so a channel already set up keeps its own
// values. Volume and pan are sent only where they differ from the stored ones.
void CMidDoc::SetUpMovedKey(uint16_t key, uint8_t program, uint8_t volume, uint8_t pan)
{
  ChannelState& state = Channel(key);
  if (state.byProgram != 0xFF)
    return;
  state.byProgram = program;
  Send(ProgramChange(key, program), 0);
  if (state.byVolume != volume) {
    state.byVolume = volume;
    SendController(key, kControllerVolume, volume);
  }
  if (state.byPan != pan) {
    state.byPan = pan;
    SendController(key, kControllerPan, pan);
  }
}

void CMidDoc::NotifyStrips(uint16_t key, int first, int last)
{
  if (g_output)
    g_output->NotifyTrackStrips(key, first, last);
  if (MidiConsoleSink* consoles = MidiCurrentConsoleSink())
    consoles->NotifyStrips(*this, key, first, last);
}

int CMidDoc::InitNewDocument(bool showConsole)
{
  MidiSetCurrentDoc(this);
  // Building the song must not leave undo steps. Undo comes back on before the result is tested,
  // so a failure does not leave it off.
  m_bUndoEnabled = 0;
  m_song.Clear();
  const int made = m_song.NewSong();
  m_bUndoEnabled = 1;
  if (!made)
    return 0;
  RebuildBarMap();
  PrepareSong(showConsole);
  return SendTrackSetup(0, true, false) ? 1 : 0;
}

int CMidDoc::OpenMidiFile(const std::filesystem::path& path, bool showConsole)
{
  MidiSetCurrentDoc(this);
  // The old song goes before the file is read, so after a failed load the document no longer has
  // it, while title and path keep their old values.
  m_song.Clear();
  // Reading records no undo steps; edits made afterwards do.
  m_bUndoEnabled = 0;
  const bool loaded = m_song.LoadFile(path);
  m_song.m_undo.Commit();
  m_song.m_redo.Commit();
  m_bUndoEnabled = 1;
  if (!loaded)
    return 0;
  m_nBarMapEnd = m_nSongEnd + m_nTimeOrigin;
  if (m_barMap.GetCount() == 0)
    return 0;
  // Moves the end out to the close of the last bar. The bar map's times leave out m_nTimeOrigin,
  // so it is taken off the fallback and added back to the result. RebuildBarMap and
  // ExtendBarMapToEnd do the same.
  m_nBarMapEnd = MapEnd(m_barMap, m_nBarMapEnd - m_nTimeOrigin) + m_nTimeOrigin;
  m_title = path.filename().string();
  m_path = path;
  // Tempo and meter of the song's start, which the console shows.
  m_song.LocateTempo(0, 0, 0, 0);
  PrepareSong(showConsole);
  const kv::SettingDescriptor folder = kv::LoadSettingDescriptor(kSettingDirSaveMidi);
  // Remembers the file's folder for the save dialog's setting, with a slash at the end. An empty
  // section means there is no setting to write to.
  if (!folder.section.empty())
    kv::CurrentSettings().WriteString(folder.section, folder.entry, path.parent_path().string() + "/");
  return SendTrackSetup(0, true, false) ? 1 : 0;
}

// Callers follow this with SendTrackSetup. The setup sent inside ResetAllControllers goes out
// before the tracks are moved to selected ports, so channels that change port here still need
// theirs.
void CMidDoc::PrepareSong(bool showConsole)
{
  MidiSetCurrentDoc(this);
  ResetAllControllers(false);
  RemapAllTrackPorts();
  if (showConsole) {
    m_bConsoleShown = 1;
    if (g_output)
      g_output->ShowConsole(true);
  }
  m_bMiniConsoleShown = 1;
  if (g_output) {
    g_output->ShowMiniConsole(true);
    g_output->PrimePlayer(*this);
  }
}

// Any format other than 0 is saved as format 1, and a song read from a RIFF file stays in one.
int CMidDoc::GetSaveMode() const
{
  const bool format1 = m_song.m_header.m_wFormat != 0;
  if (m_song.m_header.m_bRiff)
    return format1 ? kSaveFormat1Rmid : kSaveFormat0Rmid;
  return format1 ? kSaveFormat1 : kSaveFormat0;
}

int CMidDoc::SaveDocument(const std::filesystem::path& path)
{
  MidiSetCurrentDoc(this);
  // The path and title change only after a successful save, so a failed save leaves the document
  // under its old name.
  if (!m_song.SaveFile(path, GetSaveMode()))
    return 0;
  SetPathName(path);
  return 1;
}

void CMidDoc::DeleteContents()
{
  MidiSetCurrentDoc(this);
  m_bConsoleShown = 0;
  if (g_output)
    g_output->ShowConsole(false);
  ResetAllControllers(false);
  m_song.Clear();
  m_barMap.Release();
}

void CMidDoc::SetPathName(const std::filesystem::path& path)
{
  if (path.empty())
    return;
  m_path = path;
  m_title = path.filename().string();
}

void CMidDoc::RebuildBarMap()
{
  m_nBarMapEnd = m_nSongEnd + m_nTimeOrigin;
  // If the map cannot be built, the end stays at the song's own end plus the origin.
  if (m_song.BuildBarMap(m_barMap))
    m_nBarMapEnd = MapEnd(m_barMap, m_nBarMapEnd - m_nTimeOrigin) + m_nTimeOrigin;
}

// Adds bars up to the song's end and keeps those already in the map, where RebuildBarMap builds it
// from the song. An empty map has nothing to extend and is built instead.
int CMidDoc::ExtendBarMapToEnd()
{
  m_nBarMapEnd = m_nSongEnd + m_nTimeOrigin;
  if (m_barMap.GetCount() == 0) {
    RebuildBarMap();
    return m_barMap.GetCount() > 0 ? 1 : 0;
  }
  if (!m_barMap.ExtendTo(m_nBarMapEnd))
    return 0;
  m_nBarMapEnd = MapEnd(m_barMap, m_nBarMapEnd - m_nTimeOrigin) + m_nTimeOrigin;
  return 1;
}

// Numbers tracks by adding up the track counts of the lower slots. With counts 2 and 1, slot 1 and
// sub 0 give 3. This is more than a lookup: it raises the slot's count to take in sub, which
// shifts the indexes of higher slots, so lower slots should be filled first. A negative sub gives
// the slot's own index, 0 or below.
int CMidDoc::GetMirrorTrackIndex(int slot, int sub)
{
  if (sub < 0)
    return slot < 0 ? 0 : -slot;
  if (slot < 0 || slot >= int(m_abSlotTracks.size()))
    return 0;
  uint8_t& count = m_abSlotTracks[size_t(slot)];
  count = uint8_t(std::max(int(count), std::min(sub + 1, 255)));
  int index = sub + 1;
  for (int lower = 0; lower < slot; ++lower) index += m_abSlotTracks[size_t(lower)];
  return index;
}

// Undoes GetMirrorTrackIndex by taking off one slot's count after another: with counts 2 and 1,
// index 3 leaves 1 after slot 0 and becomes slot 1, sub 0. The walk also stops at a slot without
// tracks and at the last slot.
void CMidDoc::GetMirrorTrackSlot(int index, int& slot, int& sub) const
{
  if (index < 1) {
    slot = -index;
    sub = 0;
    return;
  }
  int remaining = index;
  slot = 0;
  while (slot < int(m_abSlotTracks.size()) - 1 && m_abSlotTracks[size_t(slot)] != 0 &&
         m_abSlotTracks[size_t(slot)] < remaining) {
    remaining -= m_abSlotTracks[size_t(slot)];
    ++slot;
  }
  sub = remaining - 1;
}

int CMidDoc::IncPendingUpdates()
{
  ++m_nPendingUpdates;
  // The 40th waiting message stops further posting and sends one catch-up, which is counted as
  // well and makes 41.
  if (m_bPostUpdates && m_nPendingUpdates >= kMaxPendingUpdates) {
    m_bPostUpdates = 0;
    PostCatchUp();
  }
  return m_bPostUpdates;
}

// Called as the view acknowledges a message. Posting stays off until the count is down to 20, even
// though it stopped only at 40.
int CMidDoc::DecPendingUpdates()
{
  --m_nPendingUpdates;
  if (m_nPendingUpdates <= kResumePendingUpdates)
    m_bPostUpdates = 1;
  return m_bPostUpdates;
}

namespace {

constexpr uint32_t kHighlightNoteOn = 0x601;
constexpr uint32_t kHighlightNoteOff = 0x602;
constexpr uint32_t kHighlightKeyZeroOn = 0x603;
constexpr uint32_t kHighlightKeyZeroOff = 0x604;
constexpr uint32_t kHighlightCatchUp = 0x605;

}  // namespace

void CMidDoc::PostCatchUp()
{
  // The view acknowledges the catch-up like every highlight message, so it
  // is counted like them.
  if (m_pScore && m_hHighlightWnd && g_output) {
    g_output->PostToView(m_hHighlightWnd, kHighlightCatchUp, 0, m_nHighlightId);
    ++m_nPendingUpdates;
  }
}

void CMidDoc::ClearHighlight()
{
  PostCatchUp();
}

void CMidDoc::HighlightTakenEvent(CMidiEvent& event, uint32_t /*wParam*/)
{
  if (event.IsMetaType(kMetaLyric)) {
    HighlightTakenLyric(event);
    return;
  }
  // Only a mirror highlights, and only while the view keeps up.
  if (!m_pScore || !m_hHighlightWnd || !g_output || !m_bPostUpdates)
    return;
  const bool on = event.IsNoteOn();
  const bool keyZero = event.GetKey() == 0;
  const uint32_t message =
      on ? (keyZero ? kHighlightKeyZeroOn : kHighlightNoteOn) : (keyZero ? kHighlightKeyZeroOff : kHighlightNoteOff);
  // The view is told the note's record and its staff; a note of no score
  // object has nothing to highlight.
  uint32_t offset = 0;
  uint32_t address = 0;
  if (!FindScoreMirrorEventAddress(event, offset, address) || offset == 0)
    return;
  // Kept so that a later catch-up message can carry the same id.
  m_nHighlightId = int32_t(address);
  g_output->PostToView(m_hHighlightWnd, message, offset, m_nHighlightId);
  IncPendingUpdates();
}

void CMidDoc::HighlightTakenLyric(CMidiEvent& event)
{
  if (!m_pScore || !m_hHighlightWnd || !g_output || !m_bPostUpdates)
    return;
  uint32_t offset = 0;
  uint32_t address = 0;
  const CMidiTrack* track = event.GetTrack();
  if (!track || !FindScoreMirrorEventAddress(event, offset, address) || offset == 0)
    return;
  // The verses of a chord lie in verse order at its time: this one's line
  // is one more than the chord's lyrics before it.
  int line = 1;
  for (uint16_t i = track->Events().NextIndex(event.m_wIndex); i; i = track->Events().NextIndex(i)) {
    const CMidiEvent* before = track->GetEvent(i);
    if (!before || before->EventTime() != event.EventTime())
      break;
    if (before->IsMetaType(kMetaLyric) && before->GetAbsLinkId() == event.GetAbsLinkId())
      ++line;
  }
  // Lines past the fourth are not highlighted.
  if (line > 4)
    return;
  g_output->PostToView(m_hHighlightWnd, kHighlightNoteOn, offset, int32_t(address | uint32_t(line) << 29));
  IncPendingUpdates();
}

// Returns false when there is no score view to take the command, so that the caller can handle the
// toggle itself.
bool CMidDoc::PostPlayToggleToScore()
{
  // A mirror's play toggle belongs to its score's view (command 32922).
  constexpr uint32_t kCommandMessage = 0x0111;
  constexpr uint32_t kPlayToggleCommand = 32922;
  if (!m_pScore || !m_hHighlightWnd || !g_output)
    return false;
  g_output->PostToView(m_hHighlightWnd, kCommandMessage, kPlayToggleCommand, 0);
  return true;
}

int CMidDoc::SendTrackSetup(int32_t tick, int force, int writeBack)
{
  // INT_MAX stands for the current position, or for the start when the position itself is INT_MAX.
  if (tick == INT_MAX)
    tick = m_nPosition == INT_MAX ? 0 : m_nPosition;
  // Several tracks may use one channel; this lets the first of them set it up and keeps the others
  // from sending it again.
  std::array<bool, kMaxMidiPorts * 16> done{};
  for (int slot = m_song.FirstTrack(); slot != CMidiSong::kNoTrack; slot = m_song.NextTrack(slot)) {
    const CMidiTrack* track = m_song.GetTrack(slot);
    const uint32_t used = track->GetUsedEntries();
    for (int entry = 0; entry < 16; ++entry) {
      if (!(used & (1u << entry)))
        continue;
      const uint16_t key = track->GetChannelKey(entry);
      // Entry 255 names no channel.
      if (key == 255 || key >= done.size() || done[key])
        continue;
      done[key] = true;
      ChannelState& state = m_aChannelState[key];
      if (m_pScore && tick == 0 && g_scoreSide) {
        // The score keeps its settings; its instrument gives the channel's
        // transposition when asked.
        TrackScoreValues values;
        GetMirrorTrackSlot(slot, values.partSlot, values.staffSlot);
        values.instrument =
            g_scoreSide->SlotInstrument(*this, values.partSlot, values.staffSlot, track->GetVoiceKey(entry) & 0xFF);
        ApplyTrackToScore(values);
        // Runs only on request, since it replaces the channel's current transposition with the
        // instrument's.
        if (writeBack)
          state.chTranspose = int8_t(GetInstrumentTranspose(values.instrument));
      }
      if (!(state.byFlags & ChannelState::kProgramLocked)) {
        const CMidiEvent* event = m_song.FindProgram(key, tick);
        // A channel without a program event gets program 0.
        const uint8_t program = event ? static_cast<const CMidiChannelEvent*>(event)->m_byData1 & 0x7F : 0;
        // Only a changed program is sent unless force is set, which callers use when the device's
        // own state can no longer be relied on.
        if (program != state.byProgram || force) {
          state.byProgram = program;
          NotifyStrips(key, 7, 7);
          // Notes are released before the program changes, so none goes on sounding from the old
          // one.
          SendController(key, kControllerAllNotesOff, 0);
          Send(ProgramChange(key, program), 0);
        }
      }
      // Volume and pan differ only in these values, so one loop serves both; the member pointer
      // picks the field to compare and store. With no controller event, volume falls back to 100
      // and pan to 64, the centre.
      struct {
        uint8_t lock;
        int controller;
        uint8_t ChannelState::*value;
        uint8_t fallback;
        int firstStrip, lastStrip;
      } const controllers[] = {
          {ChannelState::kVolumeLocked, kControllerVolume, &ChannelState::byVolume, 100, 10, 11},
          {ChannelState::kPanLocked, kControllerPan, &ChannelState::byPan, 64, 12, 13},
      };
      for (const auto& c : controllers) {
        if (state.byFlags & c.lock)
          continue;
        const CMidiEvent* event = m_song.FindController(key, c.controller, tick);
        const uint8_t value = event ? static_cast<const CMidiChannelEvent*>(event)->m_byData2 & 0x7F : c.fallback;
        if (value != state.*c.value || force) {
          state.*c.value = value;
          NotifyStrips(key, c.firstStrip, c.lastStrip);
          SendController(key, c.controller, value);
        }
      }
    }
  }
  return 1;
}

// Sends the setup between two reset messages, then rebuilds each channel state from its defaults.
// Only the program survives, and in a mirror the transposition too if asked, so mutes, locks and
// an active solo all end here. The stored volume and pan are defaults afterwards, whatever the
// setup sent.
void CMidDoc::ResetAllControllers(bool keepTranspose)
{
  Send(kMessageReset, 0);
  SendTrackSetup(0, true, keepTranspose);
  Send(kMessageReset, 0);
  const bool keep = keepTranspose && m_pScore != nullptr;
  for (ChannelState& state : m_aChannelState) {
    ChannelState fresh;
    fresh.byProgram = state.byProgram;
    if (keep)
      fresh.chTranspose = state.chTranspose;
    state = fresh;
  }
  m_wSoloKey = kNoChannelKey;
  m_bSoloActive = false;
  NotifyStrips(kNoChannelKey, 2, 14);
}

namespace {

// Calls visit(key) for every channel of the ports selected for output.
template <typename Visit>
void ForEachSelectedChannel(Visit visit)
{
  for (int port = 0; port < kMaxMidiPorts; ++port)
    if (OutputPortMaskByte & (1u << port))
      for (int channel = 0; channel < 16; ++channel) visit(uint16_t(port << 4 | channel));
}

}  // namespace

// Finds a solo by counting: exactly one unmuted channel on the selected ports is the solo. With
// none or several the result is kNoChannelKey. The answer is also stored in m_wSoloKey, so this is
// not a plain query.
uint16_t CMidDoc::FindSoloChannel()
{
  uint16_t found = kNoChannelKey;
  int unmuted = 0;
  ForEachSelectedChannel([&](uint16_t key) {
    if (!(m_aChannelState[key].byFlags & ChannelState::kMuted)) {
      ++unmuted;
      found = key;
    }
  });
  m_wSoloKey = unmuted == 1 ? found : kNoChannelKey;
  return m_wSoloKey;
}

void CMidDoc::SetSoloChannel(uint16_t key)
{
  // The mutes are saved only when a solo begins. Moving it to another channel must not save the
  // mutes that the solo itself made.
  if (!m_bSoloActive) {
    m_mutedBeforeSolo.reset();
    ForEachSelectedChannel([&](uint16_t each) {
      if (m_aChannelState[each].byFlags & ChannelState::kMuted)
        m_mutedBeforeSolo.set(each);
    });
    m_bSoloActive = true;
  }
  ForEachSelectedChannel([&](uint16_t each) {
    ChannelState& state = m_aChannelState[each];
    state.byFlags = each == key ? uint8_t(state.byFlags & ~ChannelState::kMuted)
                                : uint8_t(state.byFlags | ChannelState::kMuted);
    SendController(each, kControllerAllNotesOff, 0);
    // The key sits above the low 12 bits and the flags below it: key 0x12 gives 0x81012000 with
    // the flags added.
    Send(kMessageMute | uint32_t(each) << 12 | state.byFlags, 0);
  });
  m_wSoloKey = key;
}

// Called with no solo active, it unmutes all channels of the selected ports, since there are no
// saved mutes to restore.
void CMidDoc::ClearSolo()
{
  // Channels the user had muted before the solo stay muted.
  const bool restore = m_bSoloActive;
  m_bSoloActive = false;
  ForEachSelectedChannel([&](uint16_t each) {
    ChannelState& state = m_aChannelState[each];
    const bool muted = restore && m_mutedBeforeSolo.test(each);
    state.byFlags =
        uint8_t(muted ? state.byFlags | ChannelState::kMuted : state.byFlags & ~ChannelState::kMuted);
    Send(kMessageMute | uint32_t(each) << 12 | state.byFlags, 0);
  });
}

// Counts track entries rather than tracks, so a track with two used entries on the same channel
// adds 2.
int CMidDoc::CountChannelUsers(uint16_t key) const
{
  int count = 0;
  for (int slot = m_song.FirstTrack(); slot != CMidiSong::kNoTrack; slot = m_song.NextTrack(slot)) {
    const CMidiTrack* track = m_song.GetTrack(slot);
    const uint32_t used = track->GetUsedEntries();
    for (int entry = 0; entry < 16; ++entry)
      if ((used & (1u << entry)) && track->GetChannelKey(entry) == key)
        ++count;
  }
  return count;
}

// Moves entries on unselected ports to the port in portByte, whose high four bits hold it; 255
// asks for the lowest selected port. The channel stays: with only port 2 selected, key 0x13
// becomes 0x23. Entries on a selected port are left alone, and an empty selection changes nothing.
void CMidDoc::RemapTrackPorts(CMidiTrack& track, uint8_t portByte)
{
  const uint32_t selected = m_Player.m_dwOutputMask;
  if (selected == 0)
    return;
  if (portByte == 255)
    portByte = uint8_t(LowestPort(selected) << 4);
  for (int entry = 0; entry < 16; ++entry) {
    const uint16_t key = track.GetChannelKey(entry);
    const int port = (key >> 4) & 0x7F;
    if (port < kMaxMidiPorts && (selected & (1u << port)))
      continue;
    track.SetChannelKey(entry, uint16_t((key & ~0x7F0u) | (portByte & 0x7F0u)));
  }
}

void CMidDoc::RemapAllTrackPorts()
{
  if (m_Player.m_dwOutputMask == 0)
    return;
  const uint8_t port = uint8_t(LowestPort(m_Player.m_dwOutputMask) << 4);
  for (int slot = m_song.FirstTrack(); slot != CMidiSong::kNoTrack; slot = m_song.NextTrack(slot))
    RemapTrackPorts(*m_song.GetTrack(slot), port);
}

void CMidDoc::ApplyDeviceSelection(uint32_t inputMask, uint32_t outputMask)
{
  // Devices are not reopened during a recording, but the new masks are still stored below.
  if (!m_transport.IsActivelyRecording()) {
    SetMidiInDeviceMask(inputMask);
    MidiInOpenDevices(inputMask);
    SetMidiOutDeviceMask(outputMask);
  }
  m_Player.m_dwOutputMask = outputMask;
  m_Recorder.m_dwInputMask = inputMask;
  InputDeviceMaskByte = inputMask;
  OutputPortMaskByte = outputMask;
  // Cleared before PublishThruState, which passes the direct channel on. The output mask is
  // already set by then, as the remapping reads it to decide which tracks must move.
  m_nDirectChannel = m_nDirectPort = -1;
  PublishThruState();
  RemapAllTrackPorts();
  if (MidiConsoleSink* consoles = MidiCurrentConsoleSink())
    consoles->DevicesChanged(*this);
  Send(kMessageOutputPorts, outputMask);
}

int CMidDoc::GetSlotInstrument(int partSlot, int staffSlot, int voice)
{
  return m_pScore && g_scoreSide ? g_scoreSide->SlotInstrument(*this, partSlot, staffSlot, voice) : -1;
}

bool CMidDoc::IsVoiceLocked(int partSlot, int staffSlot, int voice)
{
  return m_pScore && g_scoreSide && g_scoreSide->VoiceLocked(*this, partSlot, staffSlot, voice);
}

int CMidDoc::GetInstrumentTranspose(int instrument)
{
  return m_pScore && g_scoreSide ? g_scoreSide->InstrumentTranspose(*this, instrument) : 0;
}

std::optional<uint32_t> CMidDoc::GetInstrumentColour(int instrument)
{
  if (!m_pScore || !g_scoreSide)
    return std::nullopt;
  return g_scoreSide->InstrumentColour(*this, instrument);
}

void CMidDoc::ApplyTrackToScore(const TrackScoreValues& values)
{
  // Negative values and 255 both mean that there is nothing to apply, such as the -1 that
  // GetSlotInstrument gives without a score.
  auto bad = [](int value) { return value < 0 || value == 255; };
  if (!m_pScore || !g_scoreSide || bad(values.instrument) || bad(values.partSlot) || bad(values.staffSlot))
    return;
  g_scoreSide->ApplyTrack(*this, values);
}

void CMidDoc::SyncTrackNameToScore(int index)
{
  if (!m_pScore || !g_scoreSide || index == 127)
    return;
  const int extras = m_song.ExtraTrackCount();
  // Extra tracks have negative indexes, -1 being the first. With two extras, -2 passes and -3 is
  // refused before GetTrack is asked.
  if (index < 0 ? -index - 1 >= extras : index >= m_song.SlotCount())
    return;
  const CMidiTrack* track = m_song.GetTrack(index);
  if (!track)
    return;
  // Names reach the score as the console shows them: at most 39 characters.
  std::string name = track->GetName(0, CMidiTrack::kNameTrackName);
  // An unnamed track leaves the score's own name as it is.
  if (name.empty())
    return;
  name.resize(std::min(name.size(), size_t(39)));
  int slot = 0, sub = 0;
  GetMirrorTrackSlot(index, slot, sub);
  g_scoreSide->TrackName(*this, slot, sub, name);
}

bool CMidDoc::SyncScoreInstruments(bool write)
{
  if (!m_pScore || !g_scoreSide)
    return false;
  // The k-th selected output port is the score's k-th entry, as the score's
  // volumes are applied when the mirror is made.
  std::vector<uint8_t> volumes;
  const int ports = std::min(MidiOutputPortCount(), kMaxMidiPorts);
  for (int port = 0; port < ports; ++port)
    if (OutputPortMaskByte >> port & 1) {
      const MIDIPORTINFO& info = g_MidiPortInfo[size_t(port)];
      // A port has a left and a right level but the score takes one, so the louder is used.
      volumes.push_back(std::max(info.leftVolume, info.rightVolume));
    }
  return g_scoreSide->PlaybackSettings(*this, volumes, m_nTransposition, write);
}

bool CMidDoc::SetScoreTempo(int quartersPerMinute, bool write)
{
  if (!m_pScore || !g_scoreSide || quartersPerMinute <= 0)
    return false;
  return g_scoreSide->Tempo(*this, quartersPerMinute, write);
}

void CMidDoc::ApplyEventToScore(const CMidiEvent& event)
{
  if (m_pScore && g_scoreSide && event.IsNote())
    g_scoreSide->EventVelocity(*this, event);
}

void CMidDoc::ReconvertFromScore()
{
  if (!m_pScore || !g_scoreSide)
    return;
  g_scoreSide->Reconvert(*this);
  // The play range stays on its bars.
  SyncLoopBars();
}

// m_bInSync is cleared only from the score side (an edit the measure-wise
// updates cannot follow). Changes made on the mirror itself leave it set:
// the consoles write every one of them back into the score at once, so the
// mirror still matches its score, and a full conversion on the next Play
// would only redo what is there.
void CMidDoc::RefreshFromScore()
{
  if (!m_bInSync)
    ReconvertFromScore();
}

void CMidDoc::NotifyChannelStrips(int code, int track, int entry)
{
  if (MidiConsoleSink* consoles = MidiCurrentConsoleSink())
    consoles->NotifyChannelStrips(*this, code, track, entry);
}

// voice is set to 255 before anything else, so the caller finds a defined value even when the
// result is 0.
int CMidDoc::GetScoreVoiceOfTrack(int track, int& voice)
{
  voice = 255;
  if (!m_pScore || !g_scoreSide)
    return 0;
  int partSlot = 0, sub = 0;
  GetMirrorTrackSlot(track, partSlot, sub);
  return g_scoreSide->SlotSingleVoice(*this, partSlot, sub, voice);
}

// The base class tells the views first. Of the hints, only a changed track name goes on to the
// score.
void CMidDoc::NotifyViews(const MidiHintRecord& record)
{
  MidiSongDoc::NotifyViews(record);
  if (record.hint == kHintTrackName)
    SyncTrackNameToScore(record.track);
}

// A mirror's channels follow the score views' colour mode: voices (1),
// instruments (2), channels (3) or parts (0, mode 5).
int CMidDoc::GetChannelMode() const
{
  if (!m_pScore)
    return 3;
  const int colourMode = console::ScoreColorMode();
  return colourMode == 0 ? 5 : colourMode;
}

// Instruments are counted by the score and parts are fixed at 4; the voice and channel modes both
// take the default of 16.
int CMidDoc::GetChannelCount() const
{
  switch (GetChannelMode()) {
    case 2:
      return g_scoreSide ? g_scoreSide->InstrumentCount(*this) : 0;
    case 5:
      return 4;
    default:
      return 16;
  }
}

// Works for any key: one outside the state table uses bank 0, an unknown port uses port 0, and an
// unknown bank uses that port's bank 0. The result is a copy.
BANKINFO CMidDoc::GetKeyBank(uint16_t key) const
{
  const uint16_t bank = key < m_aChannelState.size() ? m_aChannelState[key].wBank : 0;
  return PortBank(PortInfo(key >> 4), bank);
}
