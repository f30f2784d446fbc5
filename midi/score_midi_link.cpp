/*
 * Keeps a table that pairs each score context with a MIDI document mirroring that score, and
 * passes the score side's playback and update calls on to it. Nearly all entry points go through
 * FindScoreMidDoc, which also makes the mirror the current document, and they do nothing when it
 * finds none. A rebuild runs in order: ClearScoreMidDoc empties the mirror, PrepareScoreTrack
 * supplies tracks to fill, and FinishScoreMidDocUpdate derives the song end, tempo map, bar map
 * and repeat marks from the result. The in-sync flag decides whether ScoreMidiPlayFrom converts
 * the score again before playing.
 */
#include "midi/score_midi_link.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "midi/meta_events.h"
#include "midi/midi_doc.h"
#include "midi/mirror_events.h"
#include "midi/mirror_link_state.h"
#include "midi/name_sets.h"
#include "midi/score_to_midi.h"
#include "score/edit_sync.h"
#include "score/score_header.h"

namespace {

// The entry owns the mirror and its state but not the context or the score. The score pointer is
// the last one passed to CreateScoreMidDoc or FindScoreMidDoc.
struct LinkEntry {
  ScoreHeaderBuffer* context = nullptr;
  ScoreBuffer* data = nullptr;
  std::unique_ptr<CMidDoc> mirror;
  std::unique_ptr<MirrorLinkState> state;
};

// Switching off leaves the entries in place, so the same mirrors are found again after switching
// back on.
struct LinkTable {
  std::vector<LinkEntry> entries;
  bool off = false;
};

LinkTable& Links()
{
  static LinkTable table;
  return table;
}

// The result points into the vector, so it must not be kept across a creation or closing of a
// link.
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
  for (LinkEntry& entry : Links().entries)
    if (entry.mirror.get() == &doc)
      return *entry.state;
  // A document outside the table gets one shared state, reset to its defaults on each such call,
  // so nothing written to it lasts until the next one.
  static MirrorLinkState loose;
  loose = MirrorLinkState{};
  return loose;
}

// Scopes may nest: the document counts them and stays busy until the outermost one ends.
BusyScope::BusyScope(CMidDoc& doc) : m_doc(doc)
{
  ++m_doc.m_nBusy;
}

BusyScope::~BusyScope()
{
  // The clamp keeps the count from going below zero if it was lowered elsewhere while the scope
  // was open.
  m_doc.m_nBusy = std::max(0, m_doc.m_nBusy - 1);
}

// The current score wins whenever it has a link, even if the given score belongs to another entry.
// Only then are the stored score pointers compared, and without a match the current context comes
// back although it has no mirror.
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

// Voice tracks follow track 0 slot by slot, so the index is 1 plus the tracks of all lower slots
// plus the track. With 2 tracks in slot 0 and 3 in slot 1, slot 1 track 2 gives 3 + 2 = 5. A slot
// or track outside the counts gives -1.
int VoiceTrackIndex(const CMidDoc& doc, int slot, int track)
{
  if (slot < 0 || slot >= int(doc.m_abSlotTracks.size()) || track < 0 || track >= doc.m_abSlotTracks[size_t(slot)])
    return -1;
  int index = track + 1;
  for (int lower = 0; lower < slot; ++lower) index += doc.m_abSlotTracks[size_t(lower)];
  return index;
}

// ---- the table ----

int CreateScoreMidDoc(ScoreHeaderBuffer* context, ScoreBuffer* data)
{
  LinkTable& links = Links();
  // A context has at most one entry; CloseScoreMidDocs relies on this when it stops at the first
  // match.
  if (context && (IsMidiSyncOff() || EntryOf(context) || int(links.entries.size()) >= kMaxScoreMidiLinks))
    return 0;
  if (!context)
    return 0;
  auto doc = std::make_unique<CMidDoc>();
  doc->m_pScoreKey = context;
  doc->m_pScore = data;
  doc->m_bScoreMirror = true;
  // Declared after doc, so on a failed start it ends before the document is destroyed. On success
  // the document lives on in the table, and the reference stays good.
  BusyScope busy(*doc);
  if (!doc->InitNewDocument(false))
    return 0;
  // A mirror is rebuilt from its score: the score's undo drives it.
  doc->m_bUndoEnabled = 0;
  // A new mirror counts as in sync, so playing does not convert the score until the flag has been
  // cleared.
  doc->m_bInSync = 1;
  // Taken now because the move into the entry leaves doc empty.
  CMidDoc* made = doc.get();
  links.entries.push_back(LinkEntry{context, data, std::move(doc), std::make_unique<MirrorLinkState>()});
  MidiSetCurrentDoc(made);
  return 1;
}

// More than a lookup: a non-null score replaces the stored one in both the entry and the mirror,
// and the mirror becomes the current document. Null data keeps the stored score. While sync is off
// the answer is null even if an entry exists.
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

// Works on the table directly, so a mirror can be closed while sync is off as well.
int CloseScoreMidDocs(ScoreHeaderBuffer* context)
{
  auto& entries = Links().entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].context != context)
      continue;
    // Remembered before the destructor runs, so that another document that was current can be made
    // current again.
    MidiDocContext* current = &MidiCurrentDoc();
    CMidDoc* mirror = entries[i].mirror.get();
    mirror->StopAll();
    mirror->m_pScoreKey = nullptr;
    mirror->m_pScore = nullptr;
    // The mirror is moved out so that its entry has left the table before the destructor runs; a
    // lookup made during destruction cannot find the dying document.
    std::unique_ptr<CMidDoc> closing = std::move(entries[i].mirror);
    entries.erase(entries.begin() + ptrdiff_t(i));
    closing.reset();
    // The document's destructor leaves no current document.
    if (current != mirror)
      MidiSetCurrentDoc(current);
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

// Reads the table without the sync check and, unlike FindScoreMidDoc, leaves the current document
// alone.
ScoreBuffer* FindScoreDataForContext(ScoreHeaderBuffer* context)
{
  LinkEntry* entry = EntryOf(context);
  return entry ? entry->data : nullptr;
}

// Each pass removes the last entry, since contexts are unique in the table; that is what ends the
// loop.
void ResetScoreMidiLinks()
{
  while (!Links().entries.empty()) CloseScoreMidDocs(Links().entries.back().context);
  Links().off = false;
}

// Returns the former setting of this switch alone, so a caller can restore it; a suspension
// reported by IsScoreMidiSyncSuspended does not show in it.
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

// With sync off the answer is 1, so callers see nothing to update; a score without a mirror gives
// 0.
int IsScoreMidiInSync(ScoreHeaderBuffer* context, ScoreBuffer* data)
{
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

// Returns the requested value whether or not there was a mirror to store it in.
int SetScoreMidiLiveUpdates(ScoreHeaderBuffer* context, ScoreBuffer* data, int on)
{
  if (CMidDoc* doc = FindScoreMidDoc(context, data))
    LinkState(*doc).liveUpdates = on != 0;
  return on;
}

// ---- content ----

int ClearScoreMidDoc(ScoreHeaderBuffer* context, ScoreBuffer* data)
{
  // A missing mirror is created on the spot, which makes this a valid first step for a score
  // without one. With sync off the creation is refused too, and the result is 0.
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc && CreateScoreMidDoc(context, data))
    doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 0;
  BusyScope busy(*doc);
  doc->StopAll();
  doc->m_song.Clear();
  // VoiceTrackIndex computes from these counts, so they must go back to zero together with the
  // tracks they describe.
  doc->m_abSlotTracks.fill(0);
  doc->m_nSongEnd = 0;
  doc->SendTimerMessage(0x86000000u, 0);
  return 1;
}

// Slots above 0 have their own track under the negated slot number, so slot 3 is track -3; slot 0
// shares track 0.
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
  // The first track asked of an empty song also sets up the song: format 1, 96 ticks per quarter
  // note, and a track 0 starting at 500000 microseconds per quarter (120 beats a minute) in 4/4,
  // the denominator being given as a power of two (2 for 4).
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
  if (slot > 0 && song.CreateExtraTrack(true, slot) == CMidiSong::kNoTrack)
    return nullptr;
  const int index = doc->GetMirrorTrackIndex(slot, track);
  // Index 0 is refused because it belongs to the track holding tempo and time signature.
  if (index <= 0 || index >= CMidiSong::kMaxTracks)
    return nullptr;
  if (song.InsertTrack(true, index, false, false) == CMidiSong::kNoTrack)
    return nullptr;
  return song.GetTrack(index);
}

// Returns -1 for a missing mirror, track or event; ids 0 and 0xFFFF are taken as no event.
int32_t GetMirrorEventTime(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc || id == 0 || id == 0xFFFF)
    return -1;
  CMidiTrack* voice = GetVoiceTrack(*doc, slot, track);
  CMidiEvent* event = voice ? voice->GetEvent(id) : nullptr;
  return event ? event->EventTime() : -1;
}

// Translates the link markers on slot 0's track into marks for the bar map, in the order the
// marker walk yields them.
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
    if (flags & CMirrorNoteLink::kEndingGiven) {
      mark.flags |= BAR_INFO::kEnding;
      mark.endingMask = m->GetPassMask();
    }
    // The count must fit a byte: 300 becomes 255 instead of wrapping to 44.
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
  // Without live updates the marks wait for FinishScoreMidDocUpdate, which reads them regardless;
  // this still counts as success.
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
  doc->m_nSongEnd = end;
  doc->m_song.ReadTempoMap();
  // Must come before ReadRepeatMarks, which enters the marks into the bar map made here.
  doc->RebuildBarMap();
  if (LinkState(*doc).liveUpdates)
    doc->UpdateConsoles(17, 0);
  const auto marks = CollectRepeatMarks(*doc);
  tempo_map::ReadRepeatMarks(doc->m_barMap, marks);
  return 1;
}

bool FindMirrorEventPlace(const CMidiEvent& event, MirrorScorePlace& place)
{
  const CMidiEvent* root = &event;
  // Climbs to the outermost owner, at most 8 steps, so a ring of owners cannot hang the loop.
  for (int depth = 0; root->m_pOwner && depth < 8; ++depth) root = root->m_pOwner;
  const CMirrorNoteEvent* marker = AsLinkedEvent(const_cast<CMidiEvent*>(root));
  if (!marker || marker->IsLinkMarker())
    return false;
  place.part = marker->m_abKey[0];
  place.page = marker->m_abKey[1];
  place.system = marker->m_abKey[2];
  place.staff = marker->m_abKey[3];
  // The part, page, system and staff come from the root, but the offset comes from the event
  // itself.
  place.offset = uint16_t(event.GetAbsLinkId());
  return true;
}

CMidDoc* ScoreMidiMirrorLink::FindScoreMidDoc(ScoreHeaderBuffer* context, ScoreBuffer* score)
{
  // The leading :: picks the free function; without it the method would call itself without end.
  return ::FindScoreMidDoc(context, score);
}

bool ScoreMidiMirrorLink::FindEventAddress(const CMidiEvent& event, uint32_t& recordOffset, uint32_t& address)
{
  MirrorScorePlace place;
  if (!FindMirrorEventPlace(event, place))
    return false;
  recordOffset = uint32_t(place.offset) & 0xFFFF;
  // One byte each: part 1, page 2, system 3, staff 4 give 0x01020304.
  address = uint32_t(place.part & 0xFF) << 24 | uint32_t(place.page & 0xFF) << 16 | uint32_t(place.system & 0xFF) << 8 |
            uint32_t(place.staff & 0xFF);
  return true;
}

// ---- playback ----

int ScoreMidiPlayFrom(ScoreHeaderBuffer* context, ScoreBuffer* data, int32_t start)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 0;
  // A stale mirror is converted from its score before it plays, unless the document is busy.
  if (!doc->m_bInSync && !doc->IsBusy()) {
    ScopedCurrentScore current(context);
    ConvertScoreToMidi(FindScoreDataForContext(context), 3, 0);
    doc = FindScoreMidDoc(context, data);
  }
  doc->RemapAllTrackPorts();
  // A negative start means playing from the present position.
  if (start >= 0 && !doc->IsBusy())
    doc->Locate(start);
  doc->OnPlay(doc->m_hHighlightWnd);
  return 1;
}

int ScoreMidiPause(ScoreHeaderBuffer* context, ScoreBuffer* data)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 0;
  doc->StopAll();
  return 1;
}

int OnScoreRewind(ScoreHeaderBuffer* context, ScoreBuffer* data)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 0;
  doc->Transport().RestartPlayback();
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
  constexpr int32_t kUnset = 0x7FFFFFFF;
  auto bar = [&](int number) -> const BAR_INFO* {
    if (number < 0)
      return nullptr;
    if (!doc->m_barMap.At(number))
      doc->ExtendBarMapToEnd();
    return doc->m_barMap.At(number);
  };
  // Bars are counted from 1 but the map from 0: a range of 3 to 5 runs from the start of map entry
  // 2 to the end of entry 4. A first bar of 1 or less leaves the start unset, and a last bar
  // before the first leaves the end unset.
  const BAR_INFO* start = firstBar > 1 ? bar(firstBar - 1) : nullptr;
  const BAR_INFO* end = lastBar >= firstBar && lastBar > 0 ? bar(lastBar - 1) : nullptr;
  doc->m_nLoopStart = start ? start->start : kUnset;
  doc->m_nLoopEnd = end ? end->End() : kUnset;
  return 1;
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
  // Kept until ScoreMidiPlayFrom hands it to OnPlay.
  doc->m_hHighlightWnd = window;
  return 1;
}

int ScoreHighlightDone(ScoreHeaderBuffer* context, ScoreBuffer* data, uint32_t message)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  // Only messages 0x601 to 0x607 count a pending update down; others leave the count as it is.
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
  // The unsigned char parameter matters: tolower is undefined for negative values, which plain
  // char can give for non-ASCII letters.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* extension : kExtensions) {
    const std::string ext = extension;
    // The whole suffix is compared, so ".tif" does not match "a.tiff". "Song.TIF" becomes
    // "Song.mid", while a name without a listed extension comes back unchanged.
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
