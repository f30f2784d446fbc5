/*
 * Keeps a table that pairs score contexts with the MIDI documents mirroring them, and carries the
 * score's content, options and playback requests over to those mirrors. Calls on a mirror's
 * content or playback get it through FindScoreMidDoc, which also makes it the current MIDI
 * document and finds nothing while syncing is off. A rebuild runs in order: ClearScoreMidDoc
 * empties the song, PrepareScoreTrack adds tracks, and FinishScoreMidDocUpdate derives the song
 * end and the maps from them. The facade's steps adjust solved measure tables:
 * SyncChordSymbolToMidi leaves grace columns in m_borrowed, and SortChordNotesForMidi takes them
 * up once for the same table.
 */
#include "score_midi/score_midi_link.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "midi/device_masks.h"
#include "midi/meta_events.h"
#include "midi/midi_doc.h"
#include "score_midi/mirror_events.h"
#include "score_midi/mirror_link_state.h"
#include "score_midi/mirror_ops.h"
#include "midi/name_sets.h"
#include "score_midi/note_expansion.h"
#include "score_midi/score_to_midi.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/instruments.h"
#include "score/measure_solver.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_header.h"

namespace {

// The entry owns the mirror and its state. The two score pointers are not owned; context is the
// lookup key, while data is replaced whenever a lookup brings a newer buffer.
struct LinkEntry {
  ScoreHeaderBuffer* context = nullptr;
  ScoreBuffer* data = nullptr;
  std::unique_ptr<CMidDoc> mirror;
  std::unique_ptr<MirrorLinkState> state;
};

// Switching off only hides the mirrors from FindScoreMidDoc; the entries stay and are found again
// once syncing is back on.
struct LinkTable {
  std::vector<LinkEntry> entries;
  bool off = false;
  int defaultMirrorOption = 0;  // what new mirrors take
};

LinkTable& Links()
{
  static LinkTable table;
  return table;
}

// The result points into the vector, so it holds only until an entry is added or erased. A null
// context matches nothing.
LinkEntry* EntryOf(ScoreHeaderBuffer* context)
{
  if (!context)
    return nullptr;
  for (LinkEntry& entry : Links().entries)
    if (entry.context == context)
      return &entry;
  return nullptr;
}

constexpr uint32_t kRepeatEndMark = BAR_INFO::kRepeatEnd;

}  // namespace

// ---- shared state of the mirror modules ----

MirrorLinkState& LinkState(CMidDoc& doc)
{
  // The state is found by the document's address, so this works without a context and also while
  // syncing is off.
  for (LinkEntry& entry : Links().entries)
    if (entry.mirror.get() == &doc)
      return *entry.state;
  // A document outside the table gets one shared stand-by state, reset on every such call: what is
  // written there is lost at the next call, and two references from such calls are the same
  // object.
  static MirrorLinkState loose;
  loose = MirrorLinkState{};
  return loose;
}

// Scopes nest by counting. The document is held by reference and must outlive the scope.
BusyScope::BusyScope(CMidDoc& doc) : m_doc(doc)
{
  ++m_doc.m_nBusy;
}

BusyScope::~BusyScope()
{
  // The count stops at zero, so a count that was reset inside the scope cannot turn negative here.
  m_doc.m_nBusy = std::max(0, m_doc.m_nBusy - 1);
}

// The current context wins when it has a mirror, even if its entry holds another buffer than
// score. Only then is the buffer searched for, and with no match the current context is returned
// although it has no mirror.
ScoreHeaderBuffer* ContextOfScore(ScoreBuffer* score)
{
  ScoreHeaderBuffer* current = CurScoreGet();
  if (EntryOf(current))
    return current;
  for (LinkEntry& entry : Links().entries)
    if (entry.data == score)
      return entry.context;
  return current;
}

int VoiceTrackIndex(const CMidDoc& doc, int slot, int track)
{
  if (slot < 0 || slot >= int(doc.m_abSlotTracks.size()) || track < 0 || track >= doc.m_abSlotTracks[size_t(slot)])
    return -1;
  // Voice tracks are numbered slot after slot, starting at 1 because index 0 belongs to slot 0's
  // own track. With 2 tracks in slot 0 and 3 in slot 1, slot 0 track 1 gives 2, and slot 1 track 0
  // gives 0 + 1 + 2 = 3.
  int index = track + 1;
  for (int lower = 0; lower < slot; ++lower) index += doc.m_abSlotTracks[size_t(lower)];
  return index;
}

// ---- the table ----

int CreateScoreMidDoc(ScoreHeaderBuffer* context, ScoreBuffer* data)
{
  LinkTable& links = Links();
  // A context has at most one mirror; CloseScoreMidDocs relies on that when it stops at the first
  // match. A refusal leaves the table as it was.
  if (context && (IsMidiSyncOff() || EntryOf(context) || int(links.entries.size()) >= kMaxScoreMidiLinks))
    return 0;
  if (!context)
    return 0;
  auto doc = std::make_unique<CMidDoc>();
  doc->m_pScoreKey = context;
  doc->m_pScore = data;
  doc->m_bScoreMirror = true;
  doc->m_nMirrorOptions = links.defaultMirrorOption;
  // Declared after doc, so when initialisation fails the scope ends before the document is
  // destroyed. On success the document only changes owner and keeps its address, so the scope's
  // reference stays good.
  BusyScope busy(*doc);
  if (!doc->InitNewDocument(false))
    return 0;
  // A mirror is rebuilt from its score: the score's undo drives it.
  doc->m_bUndoEnabled = 0;
  doc->m_bInSync = 1;
  // Taken before the move below, which leaves doc empty.
  CMidDoc* made = doc.get();
  links.entries.push_back(LinkEntry{context, data, std::move(doc), std::make_unique<MirrorLinkState>()});
  MidiSetCurrentDoc(made);
  return 1;
}

// More than a lookup: it makes the mirror current and stores a non-null data pointer in both the
// entry and the document. A null data keeps the buffer known so far.
CMidDoc* FindScoreMidDoc(ScoreHeaderBuffer* context, ScoreBuffer* data)
{
  if (IsMidiSyncOff())
    return nullptr;
  LinkEntry* entry = EntryOf(context);
  if (!entry)
    return nullptr;
  if (data) {
    entry->data = data;
    entry->mirror->m_pScore = data;
  }
  MidiSetCurrentDoc(entry->mirror.get());
  return entry->mirror.get();
}

int CloseScoreMidDocs(ScoreHeaderBuffer* context)
{
  auto& entries = Links().entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].context != context)
      continue;
    // Remembered because destroying the mirror clears the current document, which may be a
    // different one that has to stay current.
    MidiDocContext* current = &MidiCurrentDoc();
    CMidDoc* mirror = entries[i].mirror.get();
    mirror->StopAll();
    mirror->m_pScoreKey = nullptr;
    mirror->m_pScore = nullptr;
    // The mirror is taken out of the table before it is destroyed, so nothing that runs during its
    // destruction can find it there. Erasing the entry also frees its link state.
    std::unique_ptr<CMidDoc> closing = std::move(entries[i].mirror);
    entries.erase(entries.begin() + ptrdiff_t(i));
    closing.reset();
    // The document's destructor leaves no current document.
    if (current != mirror)
      MidiSetCurrentDoc(current);
    // Leaving here is also needed because the erase has shifted the entries that the loop index
    // refers to.
    return 1;
  }
  return 0;
}

int ScoreMidiLinkCount()
{
  return int(Links().entries.size());
}

ScoreHeaderBuffer* ScoreMidiLinkContext(int i)
{
  auto& entries = Links().entries;
  return i >= 0 && i < int(entries.size()) ? entries[size_t(i)].context : nullptr;
}

ScoreBuffer* FindScoreDataForContext(ScoreHeaderBuffer* context)
{
  LinkEntry* entry = EntryOf(context);
  return entry ? entry->data : nullptr;
}

// Closing works on the table itself and not through FindScoreMidDoc, so it also succeeds while
// syncing is off and the loop gets to the end.
void ResetScoreMidiLinks()
{
  while (!Links().entries.empty()) CloseScoreMidDocs(Links().entries.back().context);
  Links().off = false;
  Links().defaultMirrorOption = 0;
}

int SetScoreMidiOption(ScoreHeaderBuffer* context, ScoreBuffer* data, int value)
{
  // With neither pointer given the value becomes the default for mirrors made later; existing ones
  // keep theirs. The result is 0 here although the value was taken.
  if (!context && !data) {
    Links().defaultMirrorOption = value;
    return 0;
  }
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 0;
  // Only a real change marks the mirror out of sync, so setting the same value again costs no
  // rebuild.
  if (doc->m_nMirrorOptions != value) {
    doc->m_nMirrorOptions = value;
    MarkScoreMidiDirty(context, data);
  }
  return 1;
}

// Returns the previous setting as 1 or 0, so a caller can hand it back later to restore it.
int SetMidiSyncEnabled(int on)
{
  const bool wasOn = !Links().off;
  Links().off = on == 0;
  return wasOn ? 1 : 0;
}

bool IsMidiSyncOff()
{
  return Links().off || IsScoreMidiSyncSuspended();
}

int IsScoreMidiInSync(ScoreHeaderBuffer* context, ScoreBuffer* data)
{
  // Switched off counts as in sync, so a caller is not sent to rebuild a mirror it could not
  // reach. A missing mirror, in contrast, counts as out of sync.
  if (IsMidiSyncOff())
    return 1;
  CMidDoc* doc = FindScoreMidDoc(context, data);
  return doc ? doc->m_bInSync : 0;
}

int SetScoreMidiInSync(ScoreHeaderBuffer* context, ScoreBuffer* data, int value)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 0;
  doc->m_bInSync = value;
  return 1;
}

int MarkScoreMidiDirty(ScoreHeaderBuffer* context, ScoreBuffer* data)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 0;
  doc->m_bInSync = 0;
  return 1;
}

// Returns the value passed in, whether or not a mirror was there to take it.
int SetScoreMidiLiveUpdates(ScoreHeaderBuffer* context, ScoreBuffer* data, int on)
{
  if (CMidDoc* doc = FindScoreMidDoc(context, data))
    LinkState(*doc).liveUpdates = on != 0;
  return on;
}

// ---- content ----

int ClearScoreMidDoc(ScoreHeaderBuffer* context, ScoreBuffer* data)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  // A missing mirror is made on the spot, so clearing is also how a first build can start. It
  // still fails when creation is refused, for example with a full table.
  if (!doc && CreateScoreMidDoc(context, data))
    doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 0;
  BusyScope busy(*doc);
  doc->StopAll();
  doc->m_song.Clear();
  // The counts must go together with the tracks: VoiceTrackIndex computes indexes from them and
  // would otherwise point at tracks that are gone.
  doc->m_abSlotTracks.fill(0);
  doc->m_nSongEnd = 0;
  doc->SendTimerMessage(0x86000000u, 0);
  return 1;
}

// Slot 0 uses track 0 and higher slots use negative indexes, slot 3 being track -3, which keeps
// them apart from the voice tracks that count up from 1.
CMidiTrack* GetSlotTrack(CMidDoc& doc, int slot)
{
  return doc.m_song.GetTrack(slot <= 0 ? 0 : -slot);
}

CMidiTrack* GetVoiceTrack(CMidDoc& doc, int slot, int track)
{
  const int index = VoiceTrackIndex(doc, slot, track);
  return index < 0 ? nullptr : doc.m_song.GetTrack(index);
}

CMidiTrack* PrepareScoreTrack(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc || slot < 0 || slot >= 32 || track < 0 || track > 126)
    return nullptr;
  BusyScope busy(*doc);
  CMidiSong& song = doc->m_song;
  // The first track of an empty song brings the basic setup: 96 ticks to a quarter, 500000
  // microseconds to a quarter (120 quarters a minute) and 4/4, whose denominator is given as a
  // power of two. AssignVoiceSlots counts on the same 96 ticks.
  if (song.CountTracks() == 0) {
    song.m_header.m_wFormat = 1;
    song.m_header.m_wDivision = 96;
    song.ReadTempoMap();
    if (song.InsertTrack(true, 0, false, false) == CMidiSong::kNoTrack)
      return nullptr;
    song.SetSmpteOffset(0, 0, 0, 0, 0);
    song.SetTempo(500000, 0);
    song.SetTimeSignature(4, 2, 24, 8, 0);
  }
  // Slot 0 needs no extra track, as its own track is track 0 from the setup above.
  if (slot > 0 && song.CreateExtraTrack(true, slot) == CMidiSong::kNoTrack)
    return nullptr;
  // Index 0 is refused as well as negative ones, since a voice must not land on slot 0's own
  // track.
  const int index = doc->GetMirrorTrackIndex(slot, track);
  if (index <= 0 || index >= CMidiSong::kMaxTracks)
    return nullptr;
  if (song.InsertTrack(true, index, false, false) == CMidiSong::kNoTrack)
    return nullptr;
  return song.GetTrack(index);
}

int32_t GetMirrorEventTime(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  // Ids 0 and 0xFFFF name no event. Each failure gives -1, which cannot be mistaken for the valid
  // time 0.
  if (!doc || id == 0 || id == 0xFFFF)
    return -1;
  CMidiTrack* voice = GetVoiceTrack(*doc, slot, track);
  CMidiEvent* event = voice ? voice->GetEvent(id) : nullptr;
  return event ? event->EventTime() : -1;
}

int32_t FindMirrorTimeAtKey(ScoreHeaderBuffer* context, ScoreBuffer* data, int system, int page, int slot)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  CMidiTrack* slotTrack = doc ? GetSlotTrack(*doc, slot) : nullptr;
  // The key has the slot in the top byte, then page, then system, with the staff byte left 0 so
  // that the search begins ahead of the system's staves. Slot 1, page 2, system 3 gives
  // 0x01020300.
  const uint32_t key = uint32_t(slot & 0xFF) << 24 | uint32_t(page & 0xFF) << 16 | uint32_t(system & 0xFF) << 8;
  if (!slotTrack || key == 0)
    return 0;
  if (CMirrorNoteEvent* at = MirrorFirstAtOrAfterKey(*slotTrack, key, nullptr))
    return at->EventTime();
  // A place behind the last key gets the time of the last marker, so the answer stays within the
  // music.
  CMirrorNoteEvent* last = MirrorLastMarker(*slotTrack);
  return last ? last->EventTime() : 0;
}

// Only slot 0's track is read, so its markers decide the repeats for the whole score. The marks
// come out in marker order.
std::vector<tempo_map::RepeatMark> CollectRepeatMarks(CMidDoc& doc)
{
  std::vector<tempo_map::RepeatMark> marks;
  CMidiTrack* slotTrack = GetSlotTrack(doc, 0);
  if (!slotTrack)
    return marks;
  for (CMirrorNoteEvent* m = MirrorFirstMarker(*slotTrack); m; m = MirrorNextMarker(*slotTrack, *m)) {
    if (!m->IsLinkMarker())
      continue;
    tempo_map::RepeatMark mark;
    mark.time = m->EventTime();
    const uint8_t flags = m->GetLinkFlags();
    if (flags & CMirrorNoteLink::kRepeatEnd)
      mark.flags |= kRepeatEndMark;
    if (flags & CMirrorNoteLink::kRepeatStart)
      mark.flags |= BAR_INFO::kRepeatStart;
    // The pass mask is taken only when an ending is given; otherwise the mark keeps its default
    // mask.
    if (flags & CMirrorNoteLink::kEndingGiven) {
      mark.flags |= BAR_INFO::kEnding;
      mark.endingMask = m->GetPassMask();
    }
    // The count is limited to 255 before narrowing, as 256 would otherwise wrap to 0 in the byte.
    mark.repeatCount = uint8_t(std::min(m->GetPassCount(), 255));
    mark.jumpFlags = m->GetJumpWord();
    marks.push_back(mark);
  }
  return marks;
}

int ReadScoreRepeatMarks(ScoreHeaderBuffer* context, ScoreBuffer* data)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 0;
  // Without live updates this reports success and leaves the bar map alone;
  // FinishScoreMidDocUpdate reads the marks in any case.
  if (!LinkState(*doc).liveUpdates)
    return 1;
  const auto marks = CollectRepeatMarks(*doc);
  tempo_map::ReadRepeatMarks(doc->m_barMap, marks);
  return 1;
}

int FinishScoreMidDocUpdate(ScoreHeaderBuffer* context, ScoreBuffer* data)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 0;
  BusyScope busy(*doc);
  // The song ends with its last event.
  int32_t end = 0;
  for (int t = doc->m_song.FirstTrack(); t != CMidiSong::kNoTrack; t = doc->m_song.NextTrack(t))
    if (CMidiTrack* track = doc->m_song.GetTrack(t))
      end = std::max(end, track->GetEndTime());
  // The song end is set before the maps are derived, and the loop range is synced only after the
  // bar map is rebuilt, because it is expressed in bars.
  doc->m_nSongEnd = end;
  doc->m_song.ReadTempoMap();
  doc->RebuildBarMap();
  // The play range stays on its bars, wherever they lie now.
  doc->SyncLoopBars();
  if (LinkState(*doc).liveUpdates)
    doc->UpdateConsoles(17, 0);
  // The repeat marks are written into m_barMap, so they have to follow RebuildBarMap.
  const auto marks = CollectRepeatMarks(*doc);
  tempo_map::ReadRepeatMarks(doc->m_barMap, marks);
  return 1;
}

bool FindMirrorEventPlace(const CMidiEvent& event, MirrorScorePlace& place)
{
  // The climb from a nested event to its outermost owner takes at most 8 steps. The key comes from
  // that root, while the offset below comes from the event itself, so a nested event still leads
  // to its own record.
  const CMidiEvent* root = &event;
  for (int depth = 0; root->m_pOwner && depth < 8; ++depth) root = root->m_pOwner;
  const CMirrorNoteEvent* marker = AsLinkedEvent(const_cast<CMidiEvent*>(root));
  if (!marker || marker->IsLinkMarker())
    return false;
  place.part = marker->m_abKey[0];
  place.page = marker->m_abKey[1];
  place.system = marker->m_abKey[2];
  place.staff = marker->m_abKey[3];
  place.offset = uint16_t(event.GetAbsLinkId());
  return true;
}

CMidDoc* ScoreMidiMirrorLink::FindScoreMidDoc(ScoreHeaderBuffer* context, ScoreBuffer* score)
{
  // The leading colons pick the free function; without them the method would call itself.
  return ::FindScoreMidDoc(context, score);
}

bool ScoreMidiMirrorLink::FindEventAddress(const CMidiEvent& event, uint32_t& recordOffset, uint32_t& address)
{
  MirrorScorePlace place;
  if (!FindMirrorEventPlace(event, place))
    return false;
  // Part, page, system and staff are packed from the top byte down, in the order
  // FindMirrorTimeAtKey uses: part 1, page 0, system 2, staff 3 gives 0x01000203. Both outputs
  // stay untouched when the place is not found.
  recordOffset = uint32_t(place.offset) & 0xFFFF;
  address = uint32_t(place.part & 0xFF) << 24 | uint32_t(place.page & 0xFF) << 16 | uint32_t(place.system & 0xFF) << 8 |
            uint32_t(place.staff & 0xFF);
  return true;
}

// ---- playback ----

int ScoreMidiPause(ScoreHeaderBuffer* context, ScoreBuffer* data)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 0;
  doc->StopAll();
  return 1;
}

int RemapScoreMidiPorts(ScoreHeaderBuffer* context, ScoreBuffer* data)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 0;
  doc->RemapAllTrackPorts();
  return 1;
}

int ApplyScorePlaybackSettings(ScoreHeaderBuffer* context, ScoreBuffer* data, const uint8_t* portVolumes,
                               int transposition)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 0;
  const int ports = std::min(MidiOutputPortCount(), 8);  // the mask byte's ports
  // portVolumes holds one byte per enabled port, not per port number. With ports 0 and 2 enabled,
  // byte 0 goes to port 0 and byte 1 to port 2. A null pointer skips the volumes but still applies
  // the transposition.
  size_t next = 0;
  for (int port = 0; port < ports && portVolumes; ++port) {
    if (!(OutputPortMaskByte & (1u << port)))
      continue;
    const uint8_t volume = portVolumes[next++];
    g_MidiPortInfo[size_t(port)].leftVolume = g_MidiPortInfo[size_t(port)].rightVolume = volume;
    for (const uint32_t code : {0x83000000u, 0x84000000u, 0x85000000u})
      doc->SendTimerMessage(code | uint32_t(port) << 12 | volume, 0);
  }
  doc->m_nTransposition = int8_t(transposition);
  // The value passes through an unsigned byte so that a negative one does not spread its sign over
  // the code's upper bits: -2 becomes 0xFE and only the low byte changes.
  doc->SendTimerMessage(0x82FFF000u | uint8_t(int8_t(transposition)), 0);
  return 1;
}

int ScoreMidiCanPlay(ScoreHeaderBuffer* context, ScoreBuffer* data)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  return doc ? doc->Transport().CanPlay() : 0;
}

int IsScoreMidiBusy(ScoreHeaderBuffer* context, ScoreBuffer* data)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  return doc ? doc->IsBusy() : 0;
}

int ApplyScorePlayRange(ScoreHeaderBuffer* context, ScoreBuffer* data, int firstBar, int lastBar)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 0;
  doc->SetLoopBars(firstBar, lastBar);
  doc->UpdateConsoles(kConsolePlayStopped);  // the position slider spans the range
  return 1;
}

std::vector<std::string> ScoreProgramNames(ScoreHeaderBuffer* context, ScoreBuffer* data)
{
  constexpr size_t kNameLength = 39;
  CMidDoc* doc = FindScoreMidDoc(context, data);
  const CMidiTrack* track = doc ? doc->m_song.GetTrack(0) : nullptr;
  // Held to the end of the function so that the names are looked up with the mirror as current
  // document. Without a mirror the list still has 128 names, read with set 0 from whatever
  // document is current.
  std::optional<ScopedMidiDoc> current;
  if (doc)
    current.emplace(*doc);
  const int set = track ? track->GetInstrumentSet(0) : 0;
  std::vector<std::string> names;
  for (int program = 0; program < 128; ++program)
    names.push_back(MidiCurrentNameSets().GetInstrumentName(program, set).substr(0, kNameLength));
  return names;
}

int GetScoreMidiLoop(ScoreHeaderBuffer* context, ScoreBuffer* data)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  return doc ? doc->Transport().IsLoopOn() : 0;
}

int SetScoreMidiLoop(ScoreHeaderBuffer* context, ScoreBuffer* data, int on)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 0;
  doc->m_Player.m_bLoop = on ? 1 : 0;
  return 1;
}

int SetScoreHighlightWindow(ScoreHeaderBuffer* context, ScoreBuffer* data, void* window)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 0;
  doc->m_hHighlightWnd = window;
  return 1;
}

int ScoreHighlightDone(ScoreHeaderBuffer* context, ScoreBuffer* data, uint32_t message)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  // Messages outside 0x601 to 0x607 leave the count of pending updates as it is.
  if (!doc || message < 0x601 || message > 0x607)
    return 0;
  return doc->DecPendingUpdates();
}

namespace {

// Replaces the last score or image extension in text by ".mid", keeping the
// text's letter case elsewhere.
std::string WithMidiExtension(std::string text)
{
  static const char* const kExtensions[] = {".vav", ".tif", ".tiff", ".pcx", ".dcx", ".bmp"};
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* extension : kExtensions) {
    const std::string ext = extension;
    // The lower-case copy is only compared; the cut is made in the original. "Etude.TIFF" fails on
    // ".tif", since its last four letters are "tiff", then matches ".tiff" and becomes
    // "Etude.mid". A text with no listed extension comes back unchanged.
    if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0)
      return text.substr(0, text.size() - ext.size()) + ".mid";
  }
  return text;
}

}  // namespace

int SetScoreMidDocName(ScoreHeaderBuffer* context, ScoreBuffer* data, const std::string& path,
                       const std::string& title)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 0;
  doc->SetPathName(WithMidiExtension(path));
  LinkState(*doc).title = WithMidiExtension(title);
  return 1;
}

// ---- the solver's conversion steps ----

namespace {

// Stores a voice's channel pair. A staff that its system shows beyond the
// part's own staff list keeps the pair in its slot too, so that it plays on
// a channel of its own.
bool StoreVoiceChannel(ScoreBuffer* data, int row, int staff, int voice, int port, int channel)
{
  if (SetVoiceChannel(data, row, staff, voice, port, channel, true))
    return true;
  // This path writes the setting bytes directly, so port and channel are range-checked here before
  // they are narrowed to bytes.
  uint8_t* setting = GetMidiVoiceSetting(data, row, staff, voice);
  if (!setting || port < 0 || port >= kMidiPorts || channel < 0 || channel >= kMidiChannels)
    return false;
  MidiVoiceSettingView s(setting);
  s.SetByte(MidiVoiceSettingView::kPort, uint8_t(port));
  s.SetByte(MidiVoiceSettingView::kChannel, uint8_t(channel));
  return true;
}

}  // namespace

int SyncPartControllers(ScoreBuffer* data, int row, int withVolume)
{
  ScoreHeaderBuffer* context = ContextOfScore(data);
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 0;
  const int part = GetPartIndex(data, row);
  const int staff = GetStaffIndex(data, row);
  // The track is created if needed, before any voice is handled. A negative part is refused inside
  // the call and comes back as null.
  CMidiTrack* voices = PrepareScoreTrack(context, data, part, StaffMidiTrackOfRow(data, row));
  if (!voices || part < 0 || staff < 0)
    return 0;
  BusyScope busy(*doc);
  std::string name;
  GetStaffInstrumentNames(data, row, staff, &name, nullptr);
  const int track = StaffMidiTrackOfRow(data, row);
  for (int v = 0; v < 4; ++v) {
    VoicePlaybackSettings settings;
    if (!GetVoicePlaybackSettings(data, row, staff, v, &settings))
      continue;
    // A port of 32 or more or a channel of 16 or more marks a voice that has no pair yet.
    if (settings.port >= 32 || settings.channel >= 16) {
      // An unassigned voice takes the next free channel of the score.
      int port = 0, channel = 0;
      // The order matters: the free pair is found, stored, and the settings are read again so that
      // the code below sees the stored values. If any step fails, or the pair is still out of
      // range, only this voice is skipped.
      if (!GetNextFreeChannel(data, &port, &channel) || !StoreVoiceChannel(data, row, staff, v, port, channel) ||
          !GetVoicePlaybackSettings(data, row, staff, v, &settings) || settings.port >= 32 || settings.channel >= 16)
        continue;
    }
    // The voice's channel, program, name, pan and volume go to its track
    // and, where they changed, to the channel at once.
    MirrorPartControls controls;
    controls.voiceNumber = v;
    controls.voiceChannel = settings.channel;
    controls.instrument = name;
    controls.program = settings.program;
    controls.channel = settings.channel;
    // The voice keeps the ordinal of a chosen output port.
    controls.port = MaskOrdinalToDevice(settings.port, 0);
    controls.transposition = settings.transpose;
    controls.pan = settings.pan;
    controls.mute = settings.muted != 0;
    controls.solo = settings.solo != 0;
    // The volume is passed on only when asked for and within 1 to 127; a 0 or larger value leaves
    // the track's volume untouched.
    controls.withVolume = withVolume && settings.volume > 0 && settings.volume < 128;
    if (controls.withVolume)
      controls.volume = settings.volume;
    MirrorSetPartControls(context, data, part, track, controls);
  }
  return 1;
}

// The phase is handed on as withVolume, so any non-zero phase also sends the volumes.
void ScoreMidiLinkFacade::SyncPartControllers(ScoreBuffer* score, int row, int phase)
{
  ::SyncPartControllers(score, row, phase);
}

namespace {

note_expansion::GraceColumn GraceColumnOf(const TimeColumn& col)
{
  note_expansion::GraceColumn g;
  g.time = col.time;
  // The room a column has is the span to the earliest end in it, never below 0: time 480 with
  // earliest end 720 gives 240.
  g.timeLimit = std::max(0, col.earliestEnd - col.time);
  g.graceOrdinal = col.grace ? 1 : 0;
  g.voiceSlots.resize(kMaxVoiceSlots);
  for (int s = 0; s < kMaxVoiceSlots; ++s) {
    const VoiceCell& cell = col.cells[s];
    g.voiceSlots[size_t(s)] = {cell.stem != 0, (cell.flags & kCellExplicitVoice) != 0, cell.duration, cell.endTime};
  }
  return g;
}

// The same column with each slot's end marking where it stands, to see which
// slots the layout exchanges.
note_expansion::GraceColumn MarkedColumnOf(const TimeColumn& col)
{
  note_expansion::GraceColumn g = GraceColumnOf(col);
  // Slot 0 is marked -1 and slot 3 is marked -4. Starting at -1 keeps slot 0's mark apart from an
  // end time of 0, and SortChordNotesForMidi gets the slot back as -end - 1.
  for (size_t s = 0; s < g.voiceSlots.size(); ++s) g.voiceSlots[s].end = -int32_t(s) - 1;
  return g;
}

CMirrorNoteEvent* MeasureMarker(ScoreBuffer* score, int part, int track, int16_t id);

// Across a line break the measure before is the last one of this staff on
// the system before: it ends where this system begins and holds notes.
bool PreviousSystemPlays(ScoreBuffer* score, const MeasureWorkTable& t)
{
  CMidDoc* doc = FindScoreMidDoc(ContextOfScore(score), score);
  CMidiTrack* voice = doc ? GetVoiceTrack(*doc, t.part, t.track) : nullptr;
  // A start id of 0 means the measure has no marker; the answer is then no, and the graces stay
  // with their own measure.
  const CMirrorNoteEvent* opening = voice && t.startId ? MirrorMarkerAt(*voice, uint16_t(t.startId)) : nullptr;
  const CMirrorNoteEvent* closing = opening ? MirrorPrevMarker(*voice, *opening) : nullptr;
  return closing && closing->GetChainKey() != opening->GetChainKey() &&
         closing->EventTime() == opening->EventTime() && closing->m_nMeasureLength > 0;
}

// Grace notes that open a measure are played by the measure before when it
// stands on the same staff and holds a chord.
bool LendsOpeningGraces(ScoreBuffer* score, const MeasureWorkTable& t)
{
  if (t.columns == 0 || !t.column[0].grace)
    return false;
  const StaffRecords records = StaffRecords::OfRow(score, t.row);
  if (records && records.KindAt(t.start) == kKindSbeg)
    return PreviousSystemPlays(score, t);
  if (!records || records.KindAt(t.start) != kKindBarl)
    return false;
  // Each boundary resets the flag, so what remains at t.start tells only about the measure
  // directly before it. A chord, a barline and then a rest before t.start gives false.
  bool chord = false;
  for (int off = 0; off >= 0 && off < t.start; off = records.Next(off)) {
    const int kind = records.KindAt(off);
    if (IsMeasureBoundary(kind))
      chord = false;
    else if (kind == kKindVrte)
      chord = true;
  }
  return chord;
}

// The heads of every chord of the measure go to the mirror highest first, as
// the records keep them; heads out of that order are put back into it.
void SortChordHeads(ScoreBuffer* score, const MeasureWorkTable& t)
{
  const StaffRecords records = StaffRecords::OfRow(score, t.row);
  if (!records)
    return;
  // Borrowed columns at the end are left out because their stem offsets belong to the lending
  // row's records, not to this row's.
  for (int c = 0; c < t.columns - t.borrowed; ++c)
    for (const VoiceCell& cell : t.column[c].cells)
      if (cell.stem > 0 && records.KindAt(cell.stem) == kKindStem)
        chord::SortStemHeads(records.Bytes(), size_t(cell.stem));
}

CMirrorNoteEvent* MeasureMarker(ScoreBuffer* score, int part, int track, int16_t id)
{
  CMidDoc* doc = FindScoreMidDoc(ContextOfScore(score), score);
  CMidiTrack* voice = doc && id ? GetVoiceTrack(*doc, part, track) : nullptr;
  return voice ? MirrorMarkerAt(*voice, uint16_t(id)) : nullptr;
}

}  // namespace

// Hands the lender's grace columns from SyncChordSymbolToMidi to SortChordNotesForMidi. The table
// pointer alone does not identify the measure, since a table can be filled again, so its closing
// offset and id are kept too. The columns are copies and survive a refill of the pair table.
struct ScoreMidiLinkFacade::Borrowed {
  const MeasureWorkTable* table = nullptr;
  int row = -1;  // the cursor row at the lending measure
  int16_t end = 0;  // the table's closing barline: offset and id
  int16_t endId = 0;
  std::vector<TimeColumn> columns;
};

// Constructor and destructor are defined here because Borrowed is complete only from this point,
// which the unique_ptr needs to create and delete it.
ScoreMidiLinkFacade::ScoreMidiLinkFacade() : m_borrowed(std::make_unique<Borrowed>()) {}
ScoreMidiLinkFacade::~ScoreMidiLinkFacade() = default;

namespace {

// The opening marker of the measure that lends its opening graces to the
// measure closing at closingId: from the closing marker on, the first marked
// one whose measure has a length (the next system's begin after a system
// end), where that measure ends; 0 when none.
uint16_t GraceLender(ScoreBuffer* score, int part, int track, int16_t closingId)
{
  const uint16_t lender = MirrorFindMarkedBar(ContextOfScore(score), score, part, track, uint16_t(closingId));
  const CMirrorNoteEvent* closing = MeasureMarker(score, part, track, closingId);
  const CMirrorNoteEvent* lending = MeasureMarker(score, part, track, int16_t(lender));
  // Equal times show that no measure with a length lies between the two markers. When they differ,
  // the marked measure is further on and does not lend to this one.
  return closing && lending && lending->EventTime() == closing->EventTime() ? lender : 0;
}

}  // namespace

// Asking also drops columns left from an earlier measure.
int ScoreMidiLinkFacade::IsMeasureEndLinked(ScoreBuffer* score, const MirrorMeasureRequest& measure)
{
  *m_borrowed = {};
  return GraceLender(score, measure.part, measure.track, measure.closingId) ? 1 : 0;
}

int ScoreMidiLinkFacade::FindMeasureAcrossSystems(ScoreBuffer* score, const MirrorMeasureRequest& measure,
                                                  bool next, MirrorBoundary& boundary)
{
  ScoreHeaderBuffer* context = ContextOfScore(score);
  // The search starts from the closing marker going forward and from the opening one going back.
  // Getting the same id back counts as nothing found, and boundary is filled only on success.
  const uint16_t from = uint16_t(next ? measure.closingId : measure.openingId);
  if (!MeasureMarker(score, measure.part, measure.track, int16_t(from)))
    return 0;
  const uint16_t id = next ? MirrorFindNextEvent(context, score, measure.part, measure.track, from)
                           : MirrorFindPrevEvent(context, score, measure.part, measure.track, from);
  uint8_t slot = 0, page = 0, system = 0, staff = 0;
  int offset = 0;
  if (!id || id == from ||
      !MirrorGetEventValue(context, score, measure.part, measure.track, id, &slot, &page, &system, &staff,
                           &offset))
    return 0;
  boundary = {slot, page, system, staff, offset};
  return 1;
}

// Returns 1 on every path; whether something was borrowed shows only in m_borrowed. It moves the
// cursor of pairRow and overwrites pairTable.
int ScoreMidiLinkFacade::SyncChordSymbolToMidi(ScoreBuffer* score, int row, int pairRow, MeasureWorkTable& table,
                                               MeasureWorkTable& pairTable, int)
{
  *m_borrowed = {};
  const StaffRecords records = StaffRecords::OfRow(score, row);
  if (!records || (records.KindAt(table.end) != kKindBarl && records.KindAt(table.end) != kKindSend))
    return 1;
  // The lending measure, where its marker says, on this system or the next.
  ScoreHeaderBuffer* context = ContextOfScore(score);
  const uint16_t lender = GraceLender(score, table.part, table.track, table.endId);
  uint8_t slot = 0, page = 0, system = 0, staff = 0;
  int offset = 0;
  if (!lender ||
      !MirrorGetEventValue(context, score, table.part, table.track, lender, &slot, &page, &system, &staff, &offset) ||
      !GoToPosition(score, pairRow, slot, page, system, staff, 0, false))
    return 1;
  pairTable.voiceLimit = table.voiceLimit;
  pairTable.track = table.track;
  pairTable.part = table.part;
  // When the lender opens at this table's own closing barline, the offset comes from the table
  // instead of the one stored in the mirror.
  if (lender == uint16_t(table.endId))
    offset = table.end;
  uint8_t* block = CursorBlock(score, pairRow, kLevelStaff);
  // The lending measure is solved as well as read, since the copied columns need their times and
  // durations. The cursor block was fetched after GoToPosition so that it belongs to the lender.
  if (!ReadMeasureIntoTable(score, pairRow, block, pairTable, offset) ||
      !SolveMeasureColumns(score, pairRow, block, pairTable))
    return 1;
  m_borrowed->table = &table;
  m_borrowed->row = pairRow;
  m_borrowed->end = table.end;
  m_borrowed->endId = table.endId;
  // Only the unbroken run of graces at the start is lent; the first main chord ends it.
  for (int c = 0; c < pairTable.columns && pairTable.column[c].grace; ++c)
    m_borrowed->columns.push_back(pairTable.column[c]);
  return 1;
}

// Grace notes before the beat: a run inside the measure ends on its main
// chord and cuts the chord before it short; a run at the measure's end,
// and one borrowed from the next measure, end with the measure; a run
// opening the measure is played by the measure before (lent) when that
// stands on the same staff, else it takes its time from its main chord.
void ScoreMidiLinkFacade::SortChordNotesForMidi(ScoreBuffer* score, MeasureWorkTable& t)
{
  SortChordHeads(score, t);
  Borrowed borrowed;
  // Offset and id must match as well as the pointer, so columns fetched for another measure in the
  // same table are ignored. The reset after the move makes sure they are used once.
  if (m_borrowed->table == &t && m_borrowed->end == t.end && m_borrowed->endId == t.endId)
    borrowed = std::move(*m_borrowed);
  *m_borrowed = {};
  const bool lends = LendsOpeningGraces(score, t);
  // Two copies go through the same layout: table gives the real times, and marked carries slot
  // marks instead of end times, which shows afterwards which slots were exchanged.
  note_expansion::GraceTable table, marked, next, nextMarked;
  table.measureEnd = marked.measureEnd = t.length;
  table.keepLeadingGraces = marked.keepLeadingGraces = lends;
  bool graces = false;
  for (int c = 0; c < t.columns; ++c) {
    graces |= t.column[c].grace;
    table.columns.push_back(GraceColumnOf(t.column[c]));
    marked.columns.push_back(MarkedColumnOf(t.column[c]));
  }
  for (const TimeColumn& col : borrowed.columns) {
    next.columns.push_back(GraceColumnOf(col));
    nextMarked.columns.push_back(MarkedColumnOf(col));
  }
  next.leadingRun = nextMarked.leadingRun = int(next.columns.size());
  const bool borrowing = t.columns > 0 && !next.columns.empty();
  // Without any grace notes the layout is skipped, and if either layout fails the measure keeps
  // its solved times.
  if ((graces || borrowing) && note_expansion::LayoutGraceNotes(table, borrowing ? &next : nullptr) &&
      note_expansion::LayoutGraceNotes(marked, borrowing ? &nextMarked : nullptr)) {
    // Only as many borrowed columns are added as the table has room for. They come in with the
    // lender's times, which the loop below replaces by the laid-out ones.
    const int count = std::min<int>(table.borrowed, kMaxTimeColumns - t.columns);
    for (int j = 0; j < count; ++j) *t.AppendColumn() = borrowed.columns[size_t(j)];
    t.borrowed = count;
    t.lenderRow = borrowed.row;
    for (int c = 0; c < t.columns && size_t(c) < table.columns.size(); ++c) {
      TimeColumn& col = t.column[c];
      const note_expansion::GraceColumn& laid = table.columns[size_t(c)];
      if (col.grace) {
        // The chord moved to the voice of its main chord: a slot that now
        // holds another slot's mark was exchanged with it.
        const auto& slots = marked.columns[size_t(c)].voiceSlots;
        for (int s = 0; s < kMaxVoiceSlots && size_t(s) < slots.size(); ++s) {
          // If slots 0 and 2 were exchanged, slot 0 now holds -3, so from is 2 and cells 0 and 2
          // are swapped. The loop must stop there: at slot 2 it would find mark -1 and swap them
          // back.
          const int32_t from = -slots[size_t(s)].end - 1;
          if (slots[size_t(s)].end < 0 && from != s && from >= 0 && from < kMaxVoiceSlots) {
            std::swap(col.cells[s], col.cells[from]);
            break;
          }
        }
        col.graceOrder = uint8_t(std::clamp(laid.graceOrdinal, 0, 255));
        // Only the leading run can be lent; graces further inside the measure are played here even
        // when the opening ones are not.
        col.lent = lends && c < table.leadingRun;
      }
      col.time = laid.time;
      for (int s = 0; s < kMaxVoiceSlots; ++s) {
        VoiceCell& cell = col.cells[s];
        if (!cell.stem || size_t(s) >= laid.voiceSlots.size())
          continue;
        // Ends are derived from the column's new time, so the time is set first. Negative
        // durations become 0.
        cell.duration = std::max(0, laid.voiceSlots[size_t(s)].duration);
        cell.endTime = col.time + cell.duration;
      }
      col.voiceCount = 0;
      // This is the highest filled slot plus one, not the number of filled slots: with slots 0 and
      // 3 filled it is 4.
      for (int s = 0; s < kMaxVoiceSlots; ++s)
        if (col.cells[s].stem)
          col.voiceCount = s + 1;
    }
  }
  // The opening marker tells the measure before whether to play them.
  if (MeasureMarker(score, t.part, t.track, t.startId)) {
    ScoreHeaderBuffer* context = ContextOfScore(score);
    const uint16_t opening = uint16_t(t.startId);
    const bool lent = t.columns > 0 && t.column[0].lent;
    const bool lentBefore = MirrorGetBarFlag(context, score, t.part, t.track, opening, 0) != 0;
    // The flag is also set when the measure lent before but no longer does, since the measure
    // before is affected in both cases. The marker is rewritten, and the change flagged, only when
    // the two differ.
    if (lent || lentBefore)
      t.flags |= kMeasureLends;
    if (lent != lentBefore) {
      MirrorSetBarFlag(context, score, t.part, t.track, opening, lent, false);
      t.flags |= kMeasureLendChanged;
    }
  }
}

// Swing: pairs of eighths (or a dotted eighth and a sixteenth) on one beat
// of a voice are played long-short.
void ScoreMidiLinkFacade::AssignVoiceSlots(ScoreBuffer*, MeasureWorkTable& t)
{
  constexpr int32_t kBeat = 96 * kUnitsPerTick;  // a quarter
  std::vector<std::vector<note_expansion::SwingChord>> voices(kMaxVoiceSlots);
  std::vector<int32_t> times;
  for (int c = 0; c < t.columns; ++c) {
    const TimeColumn& col = t.column[c];
    times.push_back(col.time);
    for (int s = 0; s < kMaxVoiceSlots; ++s) {
      const VoiceCell& cell = col.cells[s];
      // Cells without a stem entry or with a code outside 1 to 9 take no part in the swing; the
      // last loop still moves their ends along with the column.
      if (!cell.stem || cell.code < 1 || cell.code > 9)
        continue;
      // The undotted length in ticks halves with each code: code 4 gives 1536 >> 4 = 96, a
      // quarter, and code 5 gives 48, an eighth.
      const int32_t plain = (1536 >> cell.code) * kUnitsPerTick;
      note_expansion::SwingChord chord;
      chord.column = c;
      chord.duration = cell.duration;
      chord.durationClass = cell.code;
      // The dots are derived from the duration. For an eighth, 48 ticks is none and 72 is one; any
      // other length counts as two, which includes tuplets, but those are blocked below.
      chord.dots = cell.duration == plain ? 0 : cell.duration == plain + plain / 2 ? 1 : 2;
      // Beats are numbered from 1 and are quarters whatever the time signature: a column at tick
      // 144 lies on beat 144 / 96 + 1 = 2.
      chord.beat = col.time / kBeat + 1;
      // Grace notes, tuplets and measure rests keep their times.
      chord.blocked = col.grace || cell.tupletCount > 0 || (cell.flags & kCellMeasureRest);
      voices[size_t(s)].push_back(chord);
    }
  }
  note_expansion::ApplySwing(voices, times);
  // chord.column leads each result back to its cell, as the voice lists skip columns where the
  // voice has nothing to swing.
  for (int s = 0; s < kMaxVoiceSlots; ++s)
    for (const note_expansion::SwingChord& chord : voices[size_t(s)])
      t.column[chord.column].cells[s].duration = chord.duration;
  // Ends are recomputed for every filled cell, not just the swung ones, because a moved column
  // shifts all of its cells.
  for (int c = 0; c < t.columns; ++c) {
    TimeColumn& col = t.column[c];
    col.time = times[size_t(c)];
    for (VoiceCell& cell : col.cells)
      if (cell.stem)
        cell.endTime = col.time + cell.duration;
  }
}
