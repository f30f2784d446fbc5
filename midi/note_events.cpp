/*
 * Builds, ties, edits and removes notes stored as two events, an on half and an off half, that
 * point at each other through m_pPartner. A track holds its events latest first, so pairing and
 * tie searches walk the neighbours of an event's m_wIndex. AddToTrack uses the called event as a
 * pattern, links a copy for each half and relies on LinkToTrack to join them. Time, length and
 * selection follow a tie chain through FindTied, while column edits first call UntieForEdit. Calls
 * written as CMidiEvent::X act on one half only; the unqualified overrides handle the pair.
 */
#include "midi/note_events.h"

#include <algorithm>
#include <cstdlib>

#include "midi/keyboard.h"
#include "midi/midi_stream.h"
#include "midi/midi_track.h"

CMidiNoteEvent* AsNoteEvent(CMidiEvent* event)
{
  // The status range is tested first, so null and events of other kinds are turned away before the
  // dynamic_cast, which itself gives null when the class does not match.
  if (event == nullptr || event->m_byStatus < 0x80 || event->m_byStatus > 0x9F)
    return nullptr;
  return dynamic_cast<CMidiNoteEvent*>(event);
}

CMidiNoteEvent CMidiNoteEvent::Init(bool on)
{
  CMidiNoteEvent note;
  note.m_byStatus = on ? 0x90 : 0x80;
  note.m_byFlags = on ? kOn : 0;
  return note;
}

void CMidiNoteEvent::SetNoteOn(bool on)
{
  SetFlag(kOn, on);
  m_byStatus = on ? 0x90 : 0x80;
}

void CMidiNoteEvent::SetVelocity(int value)
{
  // Boosting scales by 1.236: 100 becomes 123 and 102 becomes 126, and from 103 up the result is
  // held at 127. A fixed velocity is applied afterwards, so it wins when both flags are set.
  if (m_byFlags & kBoosted)
    value = value >= 103 ? 127 : value * 1236 / 1000;
  if (m_byFlags & kFixedVelocity)
    value = 110;
  m_byData2 = static_cast<uint8_t>(std::clamp(value, 0, 127));
}

void CMidiNoteEvent::SetPartner(CMidiEvent* partner)
{
  // Sets this side of the link only; the caller must set the other half too. An event that is not
  // a note clears the link.
  m_pPartner = AsNoteEvent(partner);
}

uint16_t CMidiNoteEvent::GetIndex(int direction) const
{
  return direction < 0 && m_pPartner != nullptr ? m_pPartner->m_wIndex : m_wIndex;
}

uint32_t CMidiNoteEvent::GetPlayMessage(int direction) const
{
  // The partner is asked with direction 0, so the call cannot bounce back between the halves.
  if (direction < 0 && m_pPartner != nullptr)
    return m_pPartner->GetPlayMessage(0);
  // A tied half whose neighbouring piece is found sends key 0 in place of its own key. If the
  // chain is broken here, the real key is kept.
  const bool silent = IsTied() && FindTied(0, 0, 127) != nullptr;
  return ChannelMessage() | uint32_t(silent ? 0 : m_byData1) << 8 | uint32_t(m_byData2) << 16;
}

// Unpacks status and entry from the low byte, then key, then velocity. On a 0x90 event, 0x643C93
// gives entry 3, key 60, velocity 100; 0x003C93 has velocity 0 and turns the event into an off
// half with status 0x80.
int CMidiNoteEvent::SetFromMessage(uint32_t message)
{
  m_byData1 = (message >> 8) & 0x7F;
  m_byEntry = message & 0xF;
  m_byData2 = (message >> 16) & 0x7F;
  if ((message & 0xF0) != m_byStatus)
    return 0;
  if (m_byData2 != 0) {
    SetFlag(kOn, m_byStatus == 0x90);
  } else {
    SetFlag(kOn, false);
    m_byStatus = 0x80;
  }
  return 1;
}

// Upper bound for a tie walk. Each piece takes two events of the track, so a sound chain ends well
// before the limit. Without a track one step is allowed.
int CMidiNoteEvent::MaxSteps() const
{
  const CMidiTrack* track = GetTrack();
  return track != nullptr ? track->GetEventCount() + 1 : 1;
}

int32_t CMidiNoteEvent::GetLength() const
{
  if (m_pPartner == nullptr)
    return kMidiNoValue;
  // The difference is taken in 64 bits so that subtracting two 32-bit times cannot overflow.
  return static_cast<int32_t>(std::llabs(int64_t(m_pPartner->OwnTime()) - OwnTime()));
}

CMidiNoteEvent* CMidiNoteEvent::FindTiedPieceAtOwnTime(bool forward, int key, int channel) const
{
  const CMidiTrack* track = GetTrack();
  // The search starts from m_wIndex, so it makes sense only while the track really holds this
  // object at that index; an unlinked copy finds nothing.
  if (!IsTied() || track == nullptr || track->GetEvent(m_wIndex) != this)
    return nullptr;
  if (key == 0)
    key = GetKey();
  if (channel > 15)
    channel = m_byEntry;
  const int32_t time = OwnTime();
  // Later events lie on the PrevIndex side and earlier ones on the NextIndex side. The start is
  // the neighbour, so this event never finds itself.
  uint16_t position = forward ? track->Events().PrevIndex(m_wIndex) : track->Events().NextIndex(m_wIndex);
  while (auto* other = static_cast<CMidiEvent*>(track->Events().GetNext(position, forward ? 1 : 0))) {
    // Events of equal time lie together, so the first different time ends the search. For a tie to
    // be found, the off half must therefore come before the on half it joins at that time.
    if (other->EventTime() != time)
      break;
    CMidiNoteEvent* note = AsNoteEvent(other);
    if (note != nullptr && (forward ? note->IsNoteOn() : note->IsNoteOff()) && note->IsTied() &&
        note->GetKey() == key && note->m_byEntry == channel)
      return note;
  }
  return nullptr;
}

CMidiEvent* CMidiNoteEvent::FindTiedNext(bool returnNoteOn, int key, int channel) const
{
  if (IsNoteOn()) {
    if (m_pPartner == nullptr)
      return nullptr;
    // The partner is an off half, so this goes one call deep. It searches with the partner's own
    // key and channel, not the arguments.
    return m_pPartner->FindTiedNext(true, m_pPartner->GetKey(), m_pPartner->GetChannel());
  }
  CMidiNoteEvent* on = FindTiedPieceAtOwnTime(true, key, channel);
  if (on == nullptr)
    return nullptr;
  // The on half found opens the next piece; its partner is the off half that closes that piece.
  return returnNoteOn ? on : on->m_pPartner;
}

CMidiEvent* CMidiNoteEvent::FindTiedPrevious(bool returnNoteOn, int key, int channel) const
{
  if (IsNoteOff()) {
    if (m_pPartner == nullptr)
      return nullptr;
    // Mirror of FindTiedNext: the on half of this piece is where the previous piece's off half
    // must lie.
    return m_pPartner->FindTiedPrevious(false, m_pPartner->GetKey(), m_pPartner->GetChannel());
  }
  CMidiNoteEvent* off = FindTiedPieceAtOwnTime(false, key, channel);
  if (off == nullptr)
    return nullptr;
  return returnNoteOn ? off->m_pPartner : off;
}

CMidiEvent* CMidiNoteEvent::FindTied(int direction, int key, int channel) const
{
  // Direction 0 stays on the same kind of half, moving outwards: an off half gives the next
  // piece's off half, an on half the previous piece's on half. Any other direction moves inwards
  // across this piece: an on half gives the next on half, an off half the previous off half.
  if (direction == 0)
    return IsNoteOff() ? FindTiedNext(false, key, channel) : FindTiedPrevious(true, key, channel);
  return IsNoteOn() ? FindTiedNext(true, key, channel) : FindTiedPrevious(false, key, channel);
}

int32_t CMidiNoteEvent::GetAbsoluteTime() const
{
  const CMidiEvent* current = this;
  const int limit = MaxSteps();
  // From an on half each step goes to the on half one piece earlier, until one is untied. With
  // pieces 0-480 and 480-960, the second on half steps from 480 to 0.
  for (int step = 0; step < limit && current->IsTied(); ++step) {
    const CMidiEvent* previous = current->FindTied(0, 0, 127);
    if (previous == nullptr)
      break;
    current = previous;
  }
  return current->EventTime();
}

int32_t CMidiNoteEvent::GetTiedLength() const
{
  if (m_pPartner == nullptr)
    return GetLength();
  // From an on half the walk goes over off halves to the first untied one. With pieces 0-480 and
  // 480-960, either on half reaches 960, and GetAbsoluteTime gives 0, so the length is 960.
  const CMidiEvent* last = IsNoteOn() ? m_pPartner : this;
  const int limit = MaxSteps();
  for (int step = 0; step < limit && last->IsTied(); ++step) {
    const CMidiEvent* next = last->FindTied(0, 0, 127);
    // A chain that breaks off before an untied off half has no known end, so this piece's own
    // length is used instead.
    if (next == nullptr)
      return GetLength();
    last = next;
  }
  if (last->IsTied())
    return GetLength();
  return static_cast<int32_t>(std::llabs(int64_t(last->EventTime()) - GetAbsoluteTime()));
}

void CMidiNoteEvent::SetLength(int32_t length)
{
  if (m_pPartner == nullptr)
    return;
  m_pPartner->UndoRecordModify(nullptr);
  // This half stays and the partner moves: an on half at 480 with length 240 puts the off half at
  // 720. The sum is formed in 64 bits and held to 0 up to kMidiTextMark - 1 before narrowing.
  const int64_t time = IsNoteOn() ? int64_t(OwnTime()) + length : int64_t(OwnTime()) - length;
  m_pPartner->SetAbsoluteTime(static_cast<int32_t>(std::clamp<int64_t>(time, 0, kMidiTextMark - 1)));
}

CMidiNoteEvent* CMidiNoteEvent::Untie()
{
  if (m_pPartner == nullptr || !IsNoteOn())
    return nullptr;
  CMidiTrack* track = GetTrack();
  CMidiNoteEvent* const original = m_pPartner;
  CMidiNoteEvent* current = m_pPartner;
  const int limit = MaxSteps();
  for (int step = 0; step < limit && current->IsTied(); ++step) {
    // The next piece must be found before anything is removed, because the search needs the
    // current off half in the track.
    auto* next = AsNoteEvent(current->FindTied(0, 0, 127));
    if (next == nullptr) {
      // A tied note-off with no following piece ends the chain.
      current->UndoRecordModify(nullptr);
      current->SetTied(false);
      break;
    }
    CMidiNoteEvent* ownOn = current->m_pPartner;
    // The on half the call was made on stays, as it becomes the start of the joined note; only
    // tied on halves of later pieces go.
    if (ownOn != nullptr && ownOn != this && ownOn->IsTied())
      ownOn->CMidiEvent::RemoveFromTrack(track, true, nullptr);
    current->CMidiEvent::RemoveFromTrack(track, true, nullptr);
    current = next;
  }
  // The last piece's own note-on is tied too; it goes with the chain.
  if (current != original) {
    CMidiNoteEvent* lastOn = current->m_pPartner;
    if (lastOn != nullptr && lastOn != this && lastOn->IsTied())
      lastOn->CMidiEvent::RemoveFromTrack(track, true, nullptr);
    // Both survivors are recorded for undo before their links change. For pieces 0-480 and 480-960
    // the halves at 480 are gone, and the on half at 0 now pairs with the off half at 960.
    UndoRecordModify(nullptr);
    current->UndoRecordModify(nullptr);
    m_pPartner = current;
    current->m_pPartner = this;
  }
  return current;
}

int CMidiNoteEvent::Read(MidiInStream& file, uint8_t status, int32_t delta)
{
  if (status < 0x80 || status > 0x9F)
    return 0;
  try {
    if (!ReadCommon(file, status, delta))
      return 0;
    const uint8_t key = MidiReadDataByte(file);
    const uint8_t velocity = MidiReadDataByte(file);
    TakeFileValues(status, key, velocity);
    return 1;
  } catch (const CMidiObject::CmmioError&) {
    return 0;
  }
}

int CMidiNoteEvent::Write(MidiOutStream& file, uint8_t& runningStatus, int32_t& lastTime, int32_t timeOffset,
                          int part) const
{
  // Returns before runningStatus and lastTime are touched, so a skipped half leaves no trace in
  // the writer's state.
  if (IsTied())
    return 0;
  return CMidiChannelEvent::Write(file, runningStatus, lastTime, timeOffset, part);
}

namespace {
// Takes a paired note out of the list and frees both halves, releasing the
// channel entry the on half used.
void DropPair(CMidiTrack& track, CMidiNoteEvent* on)
{
  CMidiNoteEvent* off = on->m_pPartner;
  on->DropSelection();
  if (off != nullptr)
    off->DropSelection();
  // The entry is read from the on half, so its user must be released before that half is deleted.
  track.RemoveEntryUser(on->m_byEntry, true);
  track.Events().RemoveAt(on->m_wIndex);
  // The off half is freed only if the track still holds it at its index.
  if (off != nullptr && track.GetEvent(off->m_wIndex) == off) {
    track.Events().RemoveAt(off->m_wIndex);
    delete off;
  }
  delete on;
}
}  // namespace

// Pairing: walking earlier from a linked note-off, the first note-on of the
// same key and entry without a partner becomes its partner. While the
// document's mirror option is 0, overlapping notes are cleaned up: of the
// paired note-ons passed on the way, only the last one is kept until a
// partner is found, and then it goes too; a note-off that finds no partner
// is dropped.
uint16_t CMidiNoteEvent::LinkToTrack(CMidiTrack& track, bool laterSide, uint16_t anchor)
{
  const uint16_t index = CMidiChannelEvent::LinkToTrack(track, laterSide, anchor);
  CMidiNoteEvent* linked = AsNoteEvent(track.GetEvent(index));
  if (linked == nullptr || linked->IsNoteOn())
    return index;
  const bool cleanUp = MidiCurrentDoc().m_nMirrorOptions == 0;
  CMidiNoteEvent* passed = nullptr;
  bool found = false;
  // Starts at the event just before the new note-off and goes on to earlier ones. An on half with
  // an equal key but another entry is skipped.
  uint16_t position = track.Events().NextIndex(index);
  const int limit = track.GetEventCount() + 1;
  for (int step = 0; position != 0 && step < limit; ++step) {
    auto* note = AsNoteEvent(static_cast<CMidiEvent*>(track.Events().GetNext(position, 0)));
    if (note == nullptr || !note->IsNoteOn() || note->GetKey() != linked->GetKey() ||
        note->m_byEntry != linked->m_byEntry)
      continue;
    if (note->m_pPartner == nullptr) {
      note->m_pPartner = linked;
      linked->m_pPartner = note;
      found = true;
      break;
    }
    if (cleanUp) {
      // Example: the walk meets paired note-ons at 700 and 500, then a free one at 100. The pair
      // at 700 is dropped on reaching 500, and the pair at 500 once the one at 100 is taken.
      if (passed != nullptr)
        DropPair(track, passed);
      passed = note;
    }
  }
  if (!cleanUp)
    return index;
  if (found) {
    if (passed != nullptr)
      DropPair(track, passed);
    return index;
  }
  // Without a partner the new note-off is unlinked and freed. The result 0 tells the caller that
  // it has no index, and the last paired note passed stays in the track.
  track.Events().RemoveAt(index);
  delete linked;
  return 0;
}

uint16_t CMidiNoteEvent::AddToTrack(const MidiPlacement& placement)
{
  // A half that already has a partner is placed alone; building a pair is only for a single event
  // used as a pattern.
  if (m_pPartner != nullptr)
    return CMidiEvent::AddToTrack(placement);
  CMidiTrack* track = placement.track != nullptr ? placement.track : GetTrack();
  if (track == nullptr)
    return 0;
  MidiDocContext& doc = MidiCurrentDoc();
  int32_t length = placement.length != 0 ? placement.length : doc.m_nGridStep;
  length = std::max(1, length);

  // Both halves start as copies of this event, which stays unlinked itself. Partner and indices
  // are cleared because they would describe the pattern's place, not the copies'.
  CMidiNoteEvent on = *this;
  CMidiNoteEvent off = *this;
  on.m_pPartner = off.m_pPartner = nullptr;
  on.m_wIndex = off.m_wIndex = on.m_wSelIndex = off.m_wSelIndex = 0;
  const int32_t time = OwnTime();
  if (IsNoteOn()) {
    off.SetNoteOn(false);
    // An on pattern at 960 with length 240 gets its off half at 1200, held below kMidiTextMark.
    off.m_nTime =
        static_cast<int32_t>(std::min<int64_t>(int64_t(time) + length, kMidiTextMark - 1)) - off.GetAbsTime();
  } else {
    on.SetNoteOn(true);
    // An off pattern fixes the end and the start is counted back. With an end at 100 and length
    // 240 the start is held at 0, so the note comes out shorter.
    on.m_nTime = std::max(0, time - length) - on.GetAbsTime();
  }
  const int32_t end = off.OwnTime();
  if (doc.m_nSongEnd < end)
    MidiSetSongEnd(end, true, true);

  if (placement.select)
    doc.DropSelection();
  // The on half must be linked first, since linking the off half looks for an earlier on half
  // without a partner.
  const uint16_t onIndex = on.LinkToTrack(*track, false, placement.start);
  if (onIndex == 0)
    return 0;
  CMidiNoteEvent* onCopy = AsNoteEvent(track->GetEvent(onIndex));
  const uint16_t offIndex = off.LinkToTrack(*track, false, placement.start);
  CMidiNoteEvent* offCopy = AsNoteEvent(track->GetEvent(offIndex));
  if (offCopy == nullptr || onCopy->m_pPartner != offCopy) {
    // The halves did not pair: take the on half back out.
    if (offCopy != nullptr)
      offCopy->CMidiEvent::RemoveFromTrack(track, false, nullptr);
    onCopy->m_pPartner = nullptr;
    onCopy->CMidiEvent::RemoveFromTrack(track, false, nullptr);
    return 0;
  }
  for (CMidiNoteEvent* half : {onCopy, offCopy}) {
    if (placement.select)
      half->CMidiEvent::Select(true, false, nullptr);
    // Undo gets the insertions only once the halves are known to be paired, so a failed attempt
    // records none.
    half->UndoRecordInsert(nullptr);
  }
  track->Reposition(*onCopy);
  track->Reposition(*offCopy);
  // When the overlap handling reports a removal, the method leaves at once and does not use the
  // copies again.
  if (track->FixNoteOverlaps(onCopy->m_wIndex) == kHintEventRemoved)
    return 0;
  if (placement.select)
    doc.SetSelectionRange(doc.m_nRangeStart, doc.m_nRangeStart, kMidiAllEventsMask);
  if (placement.notify)
    onCopy->NotifyChange(kHintEventInserted, nullptr, 0);
  doc.SetModifiedFlag();
  return onCopy->m_wIndex;
}

int CMidiNoteEvent::RemoveFromTrack(CMidiTrack* track, bool notify, void* view)
{
  if (track == nullptr)
    track = GetTrack();
  const bool inTrack = track != nullptr && m_wIndex != 0 && track->GetEvent(m_wIndex) == this;
  // The partner is fetched before the removal, since afterwards the link may no longer be there.
  // It is considered only when the track holds both halves at their indices.
  CMidiNoteEvent* partner = inTrack ? m_pPartner : nullptr;
  if (partner != nullptr && track->GetEvent(partner->m_wIndex) != partner)
    partner = nullptr;
  const int result = CMidiEvent::RemoveFromTrack(track, notify, view);
  // The base call removes just this half; the override would come back to the half already taken
  // out.
  if (partner != nullptr)
    partner->CMidiEvent::RemoveFromTrack(track, notify, view);
  return result;
}

int CMidiNoteEvent::Select(bool on, bool notify, void* view)
{
  // This test also ends the spread along a tie chain: a piece already in the wanted state returns
  // at once, so pieces do not call each other forever.
  if (m_pPartner == nullptr || (IsSelected() != 0) == on)
    return 0;
  CMidiEvent::Select(on, false, view);
  m_pPartner->CMidiEvent::Select(on, false, view);
  // The other pieces of a tie chain follow: from the on half the next
  // piece, from the off half the previous one.
  for (CMidiNoteEvent* half : {this, m_pPartner}) {
    if (CMidiEvent* piece = half->FindTied(1, 0, 127))
      piece->Select(on, false, view);
  }
  // The other pieces are called without notify, so a whole chain gives one notification.
  if (notify)
    NotifyChange(kHintSelection, view, 0);
  return 1;
}

void CMidiNoteEvent::Detach()
{
  CMidiEvent::Detach();
  m_pPartner = nullptr;
}

void CMidiNoteEvent::SetOwner(CMidiEvent* owner, bool recordUndo, bool keepAbsolute)
{
  // The on half leads for the pair, so a call on the off half changes nothing and the two cannot
  // be given different owners here.
  if (!IsNoteOn())
    return;
  CMidiEvent::SetOwner(owner, recordUndo, keepAbsolute);
  if (m_pPartner != nullptr)
    m_pPartner->CMidiEvent::SetOwner(owner, recordUndo, keepAbsolute);
}

std::string CMidiNoteEvent::GetStatusText() const
{
  return MidiLoadString(IsNoteOn() ? 20484 : 20485);
}

std::string CMidiNoteEvent::GetDurationText() const
{
  const int32_t length = GetTiedLength();
  return length == kMidiNoValue ? std::string() : MidiFormatTimeText(length, 0, true);
}

std::string CMidiNoteEvent::GetP1Text() const
{
  const CMidiTrack* track = GetTrack();
  return CKeyboardKey(m_byData1).GetName(track != nullptr ? track->GetNameSet(m_byEntry) : 0);
}

std::string CMidiNoteEvent::GetP2Text() const
{
  return MidiFormatVelocity(m_byData2);
}

std::string CMidiNoteEvent::GetColumnTitle(int column) const
{
  switch (column) {
    case 3:
      return MidiLoadString(20710);
    case 4:
      return MidiLoadString(20718);
    case 5:
      return MidiLoadString(20719);
    default:
      return CMidiChannelEvent::GetColumnTitle(column);
  }
}

int32_t CMidiNoteEvent::GetColumnValue(int column) const
{
  switch (column) {
    case 3:
      return GetTiedLength();
    case 4:
      return m_byData1;
    case 5:
      return m_byData2;
    default:
      return CMidiChannelEvent::GetColumnValue(column);
  }
}

bool CMidiNoteEvent::IsValidColumnValue(int column, int32_t value) const
{
  if (column == 3)
    return value >= 0 && value != kMidiNoValue;
  return CMidiChannelEvent::IsValidColumnValue(column, value);
}

bool CMidiNoteEvent::CheckColumnText(int column, std::string_view text) const
{
  if (column == 3) {
    const int32_t length = MidiParseTimeText(text, true);
    return length != kMidiNoValue && IsValidColumnValue(3, length);
  }
  // The parser's value 255 marks text that is not a velocity.
  if (column == 5)
    return MidiParseVelocityText(text) != 255;
  return CMidiChannelEvent::CheckColumnText(column, text);
}

int CMidiNoteEvent::SetColumnText(int column, std::string_view text)
{
  if (!CheckColumnText(column, text))
    return 0;
  if (column == 3)
    return SetColumnValue(3, MidiParseTimeText(text, true));
  if (column == 5)
    return SetColumnValue(5, MidiParseVelocityText(text) & 0xFF);
  return CMidiChannelEvent::SetColumnText(column, text);
}

CMidiNoteEvent* CMidiNoteEvent::UntieForEdit()
{
  CMidiNoteEvent* on = IsNoteOn() ? this : m_pPartner;
  // Only a note whose on half is untied, thus the first piece of a chain, is joined. A later piece
  // stays chained.
  if (on != nullptr && !on->IsTied())
    on->Untie();
  return on;
}

int CMidiNoteEvent::SetColumnValue(int column, int32_t value)
{
  // Columns not handled here and values that fail the check go to the base class. Below, 0 means
  // nothing changed; otherwise the hint says what kind of change was made.
  if (column < 2 || column > 5 || !IsValidColumnValue(column, value))
    return CMidiChannelEvent::SetColumnValue(column, value);
  int hint = 0;
  switch (column) {
    case 2: {
      if (value == GetAbsoluteTime())
        return 0;
      UntieForEdit();
      // The length is read before the move because moving one half alone would change it. A note
      // at 480-720 set to 960 has length 240, and SetLength then puts its off half at 1200.
      const int32_t length = GetLength();
      UndoRecordModify(nullptr);
      SetAbsoluteTime(value);
      if (length != kMidiNoValue)
        SetLength(length);
      hint = kHintEventTime;
      break;
    }
    case 3:
      if (value == GetTiedLength())
        return 0;
      UntieForEdit();
      // SetLength records the partner for undo itself, and the partner is the half that moves.
      SetLength(value);
      hint = kHintEventTime;
      break;
    case 4:
      if (value == m_byData1)
        return 0;
      UntieForEdit();
      UndoRecordModify(nullptr);
      m_byData1 = static_cast<uint8_t>(value);
      hint = kHintEventChanged;
      break;
    case 5:
      if (value == m_byData2)
        return 0;
      UntieForEdit();
      UndoRecordModify(nullptr);
      m_byData2 = static_cast<uint8_t>(value);
      hint = kHintEventChanged;
      break;
  }
  MarkModified();
  return hint;
}
