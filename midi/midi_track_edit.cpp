/*
 * Reads and edits the events of one track: names, programs, controllers, key signatures,
 * instrument texts and overlapping notes. The time-based queries walk the list from its earliest
 * event and keep the last match at or before the given time. The setters build a local event and
 * hand it to AddToTrack with a MidiPlacement; where a later step needs the linked event, it is
 * found again through the returned index, 0 meaning none. Instrument texts rest on three
 * neighbouring events, so their writer and reader must agree on the order. Overlap repair has to
 * keep partner links, list order, undo records and view hints in step.
 */
#include "midi/midi_track.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "midi/channel_events.h"
#include "midi/meta_events.h"
#include "midi/midi_doc_context.h"
#include "midi/midi_item.h"
#include "midi/midi_texts.h"
#include "midi/midi_track.h"
#include "midi/name_sets.h"
#include "midi/note_events.h"

namespace {

// The event's own time: a tied note's GetAbsoluteTime is its chain's start.
int32_t OwnTime(const CMidiEvent& event)
{
  return event.GetAbsTime() + event.m_nTime;
}

// Id handed to MidiLoadString; the track number appears only where the loaded text holds "%2u".
constexpr uint32_t kStringTrackNumber = 24709;

// Calls visit(event) from the earliest event on while events lie at or
// before the time.
template <typename Visit>
void WalkTo(const CMidiTrack& track, int32_t time, Visit visit)
{
  // The tail is the earliest event. The walk ends at the first event past the time, so it relies
  // on the list being kept in time order; events exactly at the time are still visited.
  uint16_t position = track.Events().TailIndex();
  while (auto* event = static_cast<CMidiEvent*>(track.Events().GetNext(position, 1))) {
    if (event->GetAbsoluteTime() > time)
      break;
    visit(*event);
  }
}

std::string FirstMetaText(const CMidiTrack& track, int type)
{
  std::string text;
  uint16_t position = track.Events().TailIndex();
  while (auto* event = static_cast<CMidiEvent*>(track.Events().GetNext(position, 1))) {
    // The first event of the type decides, even when it carries no data. An empty result therefore
    // means either no such event or an empty one.
    if (event->IsMetaType(type)) {
      const uint8_t* data = event->GetData();
      if (data)
        text.assign(reinterpret_cast<const char*>(data), size_t(event->GetDataLength()));
      return text;
    }
  }
  return text;
}

// Negative times become 0, and the song end is stretched before the event is placed beyond it.
// fromEarliest picks the nearer end of the list: with a song end of 9600, time 1000 lies below
// 4800 and sets it, while 7000 leaves it off. Returns the index in the track, or 0.
uint16_t Place(CMidiTrack& track, CMidiEvent& event, int32_t time)
{
  MidiDocContext& doc = MidiCurrentDoc();
  if (time < 0)
    time = 0;
  if (doc.m_nSongEnd < time)
    MidiSetSongEnd(time, true, true);
  event.m_nTime = time;
  MidiPlacement placement;
  placement.track = &track;
  placement.fromEarliest = time < doc.m_nSongEnd / 2;
  placement.replace = true;
  placement.select = true;
  placement.notify = true;
  return event.AddToTrack(placement);
}

}  // namespace

// Joins the parts that flags asks for. Number 3, track name Lead and instrument Flute give " 3 :
// Lead / Flute"; without a track name the instrument follows the number as " 3 : Flute". kNameWord
// has an effect only together with kNameNumber.
std::string CMidiTrack::GetName(int32_t displayNumber, int flags) const
{
  const CMidiTrack& track = *this;
  std::string name;
  if (flags & kNameNumber) {
    char number[16];
    std::snprintf(number, sizeof number, "%2u", unsigned(displayNumber));
    if (flags & kNameWord) {
      name = MidiLoadString(kStringTrackNumber);
      // The 3 in the replace call is the length of "%2u". A text without that mark is used as
      // loaded and shows no number.
      size_t at = name.find("%2u");
      if (at != std::string::npos)
        name.replace(at, 3, number);
    } else {
      name = number;
    }
  }
  bool withTrackName = false;
  if (flags & kNameTrackName) {
    std::string text = FirstMetaText(track, kMetaTrackName);
    if (!text.empty()) {
      name += name.empty() ? text : " : " + text;
      withTrackName = true;
    }
  }
  if (flags & kNameInstrument) {
    std::string text = FirstMetaText(track, kMetaInstrument);
    if (!text.empty())
      name += withTrackName ? " / " + text : name.empty() ? text : " : " + text;
  }
  return name;
}

void CMidiTrack::SetName(std::string_view text, bool notify)
{
  CMidiTrack& track = *this;
  CMidiMetaEvent name(kMetaTrackName, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // The undo group calls bracket the placement, End before and Begin after, in the same order as
  // in SetInstrumentText and SetKeySignature. A new early return between them would have to make
  // the closing call too.
  MidiUndoAddGroupEnd(nullptr, 0);
  MidiPlacement placement;
  placement.track = &track;
  placement.fromEarliest = true;
  placement.replace = true;
  name.AddToTrack(placement);
  MidiUndoAddGroupBegin(nullptr, 0);
  if (notify) {
    MidiHintRecord hint;
    hint.hint = 26;  // a track name changed, as the undo list tells it
    hint.track = GetNumber();
    MidiCurrentDoc().NotifyViews(hint);
  }
}

// An empty track yields the largest 32-bit time rather than 0, so a caller taking the maximum over
// several tracks has to leave that value out.
int32_t CMidiTrack::GetEndTime() const
{
  const CMidiTrack& track = *this;
  const CMidiEvent* latest = track.GetLatest();
  return latest ? latest->GetAbsoluteTime() : 0x7FFFFFFF;
}

// Each match overwrites the one before, so the last program change at or before time wins, also
// among several at the same time. Program 0 is a real program; only an index of 0 tells that none
// was found.
int CMidiTrack::FindProgramEvent(int channel, int32_t time, uint16_t* index) const
{
  const CMidiTrack& track = *this;
  int program = 0;
  uint16_t found = 0;
  WalkTo(track, time, [&](const CMidiEvent& event) {
    if (event.IsProgramChange() && event.GetChannel() == channel) {
      program = static_cast<const CMidiChannelEvent&>(event).m_byData1;
      found = event.m_wIndex;
    }
  });
  if (index)
    *index = found;
  return program;
}

// Works like FindProgramEvent, with the value in the second data byte. A result of 0 can be a
// stored value or no event at all, which index tells apart.
int CMidiTrack::GetControllerAt(int controller, int channel, int32_t time, uint16_t* index) const
{
  const CMidiTrack& track = *this;
  int value = 0;
  uint16_t found = 0;
  WalkTo(track, time, [&](const CMidiEvent& event) {
    if (event.IsController(controller) && event.GetChannel() == channel) {
      value = static_cast<const CMidiChannelEvent&>(event).m_byData2;
      found = event.m_wIndex;
    }
  });
  if (index)
    *index = found;
  return value;
}

uint16_t CMidiTrack::SetControllerAt(int channel, int32_t time, int controller, int value)
{
  CMidiTrack& track = *this;
  // The masks wrap instead of clamping: a value of 130 is stored as 2, and channel 17 becomes 1.
  CMidiControllerEvent event = CMidiControllerEvent::Init(channel & 0xF, controller & 0x7F, value & 0x7F);
  return Place(track, event, time);
}

uint16_t CMidiTrack::SetProgramAt(int channel, int32_t time, int program)
{
  CMidiTrack& track = *this;
  CMidiProgramEvent event;
  event.m_byEntry = uint8_t(channel & 0xF);
  event.m_byData1 = uint8_t(program & 0x7F);
  uint16_t index = Place(track, event, time);
  // The hint has to point at the event in the track, not at the local one, which ends with this
  // call; hence the lookup by index. A failed placement sends no hint from here.
  if (CMidiEvent* placed = index ? track.GetEvent(index) : nullptr) {
    MidiHintRecord hint;
    hint.hint = kHintEventChanged;
    hint.track = track.m_chNumber;
    hint.event = placed;
    MidiCurrentDoc().NotifyViews(hint);
  }
  return index;
}

namespace {

// The event just earlier than the one at index, null at the start.
CMidiEvent* EarlierThan(const CMidiTrack& track, uint16_t index)
{
  // NextIndex leads toward earlier events and PrevIndex toward later ones, the reverse of playing
  // order.
  return index ? track.GetEvent(track.Events().NextIndex(index)) : nullptr;
}

// Places a meta event just earlier than the event at index.
uint16_t PlaceBefore(CMidiTrack& track, uint16_t index, CMidiMetaEvent& meta)
{
  const CMidiEvent* at = track.GetEvent(index);
  // Taking the neighbour's time keeps both events on one tick, so that only the list order
  // separates them.
  meta.m_nTime = at ? at->GetAbsoluteTime() : 0;
  MidiPlacement placement;
  placement.track = &track;
  placement.fromEarliest = false;
  placement.start = index;
  return meta.AddToTrack(placement);
}

}  // namespace

// Builds the run channel prefix, instrument name, program change, in playing order. It works
// backwards, because each event is placed just earlier than one already in the list: the program
// first, then the name, then the prefix. An empty text places only the program. Returns 1, or 0
// when the program or the name could not be placed.
int CMidiTrack::SetInstrumentText(int channel, std::string_view text, int program, bool notify)
{
  CMidiTrack& track = *this;
  MidiUndoAddGroupEnd(nullptr, 0);
  int result = 1;
  const uint16_t programIndex = SetProgramAt(channel, 0, program);
  if (!programIndex) {
    result = 0;
  } else if (!text.empty()) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    uint16_t nameIndex = 0;
    CMidiEvent* earlier = EarlierThan(track, programIndex);
    if (earlier && earlier->IsMetaType(kMetaInstrument)) {
      auto* name = static_cast<CMidiMetaEvent*>(earlier);
      // The undo record must be taken while the event still holds its old text.
      name->UndoRecordModify(nullptr);
      name->SetData(bytes, text.size());
      nameIndex = name->m_wIndex;
    } else {
      CMidiMetaEvent name(kMetaInstrument, bytes, text.size());
      nameIndex = PlaceBefore(track, programIndex, name);
    }
    // A prefix that already names this channel is kept, so the same name does not collect a second
    // one. With nameIndex 0 the lookup gives null and the condition below adds nothing.
    const CMidiEvent* prefix = EarlierThan(track, nameIndex);
    if (nameIndex && !(prefix && prefix->IsMetaType(kMetaChannelPrefix) && prefix->GetDataLength() >= 1 &&
                       prefix->GetData()[0] == channel)) {
      const uint8_t data = uint8_t(channel);
      CMidiMetaEvent channelPrefix(kMetaChannelPrefix, &data, 1);
      PlaceBefore(track, nameIndex, channelPrefix);
    }
    result = nameIndex ? 1 : 0;
  }
  MidiUndoAddGroupBegin(nullptr, 0);
  // The views and the track's strips show the new instrument.
  if (notify) {
    MidiHintRecord record;
    record.hint = kHintInstrumentChanged;
    record.track = m_chNumber;
    MidiCurrentDoc().NotifyViews(record);
    MidiCurrentDoc().NotifyChannelStrips(kHintInstrumentChanged, m_chNumber, 255);
  }
  return result;
}

// Reads back the run SetInstrumentText writes. The stored text counts only if the name sits
// directly before the program and a prefix for this channel directly before the name; otherwise
// the text comes from GetInstrumentName. named tells the two apart. Without a program change at
// time 0 the result is 0 and the text stays empty.
int CMidiTrack::GetInstrumentText(int channel, std::string& text, bool* named) const
{
  const CMidiTrack& track = *this;
  text.clear();
  if (named)
    *named = false;
  uint16_t index = 0;
  const int program = FindProgramEvent(channel, 0, &index);
  if (!index)
    return 0;
  const CMidiEvent* name = EarlierThan(track, index);
  const CMidiEvent* prefix = name ? EarlierThan(track, name->m_wIndex) : nullptr;
  if (name && name->IsMetaType(kMetaInstrument) && prefix && prefix->IsMetaType(kMetaChannelPrefix) &&
      prefix->GetDataLength() >= 1 && prefix->GetData()[0] == channel) {
    if (name->GetData())
      text.assign(reinterpret_cast<const char*>(name->GetData()), size_t(name->GetDataLength()));
    if (named)
      *named = true;
  } else {
    text = track.GetInstrumentName(channel, program);
  }
  return program;
}

void CMidiTrack::SetKeySignature(int sharps, bool minor, int32_t time)
{
  CMidiTrack& track = *this;
  // Flats are negative and go through int8_t to fit a byte: -3 is stored as 0xFD and
  // GetKeySignature casts it back to -3. Counts outside -7 to 7 are clamped, so 9 becomes 7.
  const uint8_t data[2] = {uint8_t(int8_t(sharps < -7  ? -7
                                          : sharps > 7 ? 7
                                                       : sharps)),
                           uint8_t(minor ? 1 : 0)};
  CMidiMetaEvent key(kMetaKeySignature, data, 2);
  key.m_nTime = time < 0 ? 0 : time;
  MidiUndoAddGroupEnd(nullptr, 0);
  MidiPlacement placement;
  placement.track = &track;
  placement.replace = true;
  key.AddToTrack(placement);
  MidiUndoAddGroupBegin(nullptr, 0);
}

void CMidiTrack::GetKeySignature(int32_t time, int& sharps, bool& minor) const
{
  const CMidiTrack& track = *this;
  // These defaults, no sharps and major, stand when no key signature lies at or before time.
  sharps = 0;
  minor = false;
  WalkTo(track, time, [&](const CMidiEvent& event) {
    if (event.IsMetaType(kMetaKeySignature) && event.GetDataLength() >= 2) {
      sharps = int8_t(event.GetData()[0]);
      minor = event.GetData()[1] != 0;
    }
  });
}


namespace {

// Also marks the document as modified, so edits that report through here need no separate call.
void NotifyNote(CMidiTrack& track, CMidiEvent* event, int hint)
{
  MidiHintRecord record;
  record.hint = hint;
  record.track = track.m_chNumber;
  record.event = event;
  MidiCurrentDoc().NotifyViews(record);
  MidiCurrentDoc().SetModifiedFlag();
}

void MoveTo(CMidiTrack& track, CMidiEvent& event, int32_t time)
{
  event.UndoRecordModify(nullptr);
  // Only the event's own offset changes, by the distance still to go. With a base of 480 and an
  // offset of 20, moving to 600 adds 100 and makes the offset 120. Reposition must follow, or the
  // list would no longer be in time order.
  event.m_nTime += time - OwnTime(event);
  track.Reposition(event);
  NotifyNote(track, &event, kHintEventTime);
}

// Links a copy of a note half at a time without pairing it; the copy.
CMidiNoteEvent* AddHalf(CMidiTrack& track, const CMidiNoteEvent& model, int32_t time)
{
  CMidiNoteEvent half = model;
  // The copy still carries the model's links; they are cleared so that two events do not claim the
  // same partner, owner or selection entry. The caller sets the new partner.
  half.m_pPartner = nullptr;
  half.m_pOwner = nullptr;
  half.m_wSelIndex = 0;
  half.m_nTime = time;
  // The qualified call runs the channel event's linking even if the note class has its own, which
  // keeps this half unpaired.
  const uint16_t index = half.CMidiChannelEvent::LinkToTrack(track, false, 0);
  auto* linked = index ? AsNoteEvent(track.GetEvent(index)) : nullptr;
  if (!linked)
    return nullptr;
  track.Reposition(*linked);
  linked->UndoRecordInsert(nullptr);
  return linked;
}

// Resolves an existing note against a new one, keeping the new one whole.
bool ResolveOverlap(CMidiTrack& track, CMidiNoteEvent& existing, int32_t newStart, int32_t newEnd)
{
  CMidiNoteEvent* off = existing.m_pPartner;
  if (!off)
    return false;
  const int32_t start = OwnTime(existing);
  const int32_t end = OwnTime(*off);
  // Notes that only touch do not overlap: with a new note from 100 to 200, one ending at 100 or
  // starting at 200 is left alone, as is one of zero length.
  if (start == end || end <= newStart || start >= newEnd)
    return false;
  // For a new note from 100 to 200: 50-150 is cut to 50-100, 50-250 becomes 50-100 and 200-250,
  // 150-250 starts at 200, and 120-180 or an exact duplicate is removed.
  if (start < newStart && end <= newEnd) {
    MoveTo(track, *off, newStart);
  } else if (start < newStart) {
    // Split: the first piece ends where the new note starts, the second
    // starts where it ends and keeps the old note-off.
    CMidiNoteEvent* firstOff = AddHalf(track, *off, newStart);
    CMidiNoteEvent* secondOn = AddHalf(track, existing, newEnd);
    if (!firstOff || !secondOn)
      return false;
    // Partner links must agree in both directions. The old note-on takes the new note-off, and the
    // new note-on takes the old note-off.
    existing.m_pPartner = firstOff;
    firstOff->m_pPartner = &existing;
    secondOn->m_pPartner = off;
    off->m_pPartner = secondOn;
    NotifyNote(track, secondOn, kHintEventInserted);
  } else if (end > newEnd) {
    MoveTo(track, existing, newEnd);
  } else {
    existing.RemoveFromTrack(&track, true, nullptr);
  }
  return true;
}

}  // namespace

// Clears the room a new or changed note needs among notes with the same key and m_byEntry. Returns
// kHintEventRemoved if the note itself had zero length and was deleted, kHintEventChanged if
// others were altered, otherwise 0. It does nothing while mirror options are set.
int CMidiTrack::FixNoteOverlaps(uint16_t index)
{
  CMidiTrack& track = *this;
  if (MidiCurrentDoc().m_nMirrorOptions != 0)
    return 0;
  CMidiNoteEvent* note = AsNoteEvent(track.GetEvent(index));
  if (!note || !note->IsNoteOn() || !note->m_pPartner)
    return 0;
  const int32_t start = OwnTime(*note);
  const int32_t end = OwnTime(*note->m_pPartner);
  if (start == end) {
    note->RemoveFromTrack(&track, true, nullptr);
    return kHintEventRemoved;
  }
  auto sameVoice = [&](const CMidiNoteEvent* other) {
    return other && other->GetKey() == note->GetKey() && other->m_byEntry == note->m_byEntry;
  };
  // From the first note-on of the voice at the same time just before it.
  const CGlobalMemList& events = track.Events();
  uint16_t first = index;
  for (uint16_t at = events.NextIndex(index); at; at = events.NextIndex(at)) {
    CMidiNoteEvent* other = AsNoteEvent(track.GetEvent(at));
    if (!other || OwnTime(*other) != start)
      break;
    if (other->IsNoteOn() && sameVoice(other))
      first = at;
  }
  // The other notes met on the walk toward later events, each once.
  std::vector<CMidiNoteEvent*> met;
  // Bounds the walk by the number of events, so it ends even if the links were to form a ring.
  const int limit = track.GetEventCount() + 1;
  int steps = 0;
  for (uint16_t at = first; at && steps < limit; at = events.PrevIndex(at), ++steps) {
    CMidiNoteEvent* half = AsNoteEvent(track.GetEvent(at));
    if (!sameVoice(half) || half == note || half == note->m_pPartner)
      continue;
    // A note that began before the new one is found through its note-off, met later in the walk.
    // With a new note at 100-200, the note 50-150 turns up at 150.
    CMidiNoteEvent* on = half->IsNoteOn() ? half : half->m_pPartner;
    if (!on || std::find(met.begin(), met.end(), on) != met.end())
      continue;
    met.push_back(on);
    // Only a note-on of the voice at or after the end stops the walk. Passing the end itself does
    // not, because the note-off of a longer note may lie beyond it.
    if (OwnTime(*on) >= end)
      break;
  }
  bool changed = false;
  // Resolving comes after the walk because it moves, adds and removes events in the list being
  // walked. The call stands left of the || so that it runs for each note, even once changed is
  // true.
  for (CMidiNoteEvent* on : met) changed = ResolveOverlap(track, *on, start, end) || changed;
  return changed ? kHintEventChanged : 0;
}

// Checks only while mirror options are set, the opposite of FixNoteOverlaps. Returns 1 at the
// first note-on for a key already sounding on its channel, or note-off for one that is not. Notes
// without a partner are skipped, and notes still sounding at the end are not reported.
int CMidiTrack::HasBadNotePairs() const
{
  const CMidiTrack& track = *this;
  if (MidiCurrentDoc().m_nMirrorOptions == 0)
    return 0;
  std::array<uint16_t, 128> sounding{};
  uint16_t position = track.Events().TailIndex();
  while (auto* event = static_cast<CMidiEvent*>(track.Events().GetNext(position, 1))) {
    if (!event->IsNote() || !event->GetPartner())
      continue;
    // One bit per channel for each key: key 60 on channel 2 is bit value 4 in entry 60.
    uint16_t& channels = sounding[size_t(event->GetKey() & 0x7F)];
    const uint16_t bit = uint16_t(1u << (event->GetChannel() & 0xF));
    const bool on = event->IsNoteOn();
    if (on == ((channels & bit) != 0))
      return 1;
    channels = on ? uint16_t(channels | bit) : uint16_t(channels & ~bit);
  }
  return 0;
}

