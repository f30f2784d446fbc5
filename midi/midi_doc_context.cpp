/*
 * Keeps one process-wide pointer to the current document and routes the free functions through it,
 * so the MIDI classes need no document argument. Each service calls MidiCurrentDoc afresh, so
 * values land in whichever document is installed at that moment. Setters store the value first and
 * then call the virtual hooks, which therefore already see the new state. The selection methods
 * keep two sides in step: the list node and the index stored in the event.
 */
#include "midi/midi_doc_context.h"

#include <algorithm>

#include "midi/midi_item.h"

namespace {
MidiDocContext& DefaultDoc()
{
  // Built on the first call. Values set while no document is installed stay in it for later calls.
  static MidiDocContext doc;
  return doc;
}
// Not owned: an installed document must outlive its time here.
MidiDocContext* g_current = nullptr;
}  // namespace

MidiDocContext& MidiCurrentDoc()
{
  return g_current != nullptr ? *g_current : DefaultDoc();
}

MidiDocContext* MidiSetCurrentDoc(MidiDocContext* doc)
{
  MidiDocContext* previous = g_current;
  g_current = doc;
  return previous;
}

void MidiDocContext::RemoveFromSelection(CMidiEvent* event)
{
  if (event == nullptr || event->m_wSelIndex == 0)
    return;
  // Index 0 means not selected. The node is removed only if it really holds this event, so a stale
  // index cannot drop another event's node.
  if (m_selection.GetAt(event->m_wSelIndex) == event)
    m_selection.RemoveAt(event->m_wSelIndex);
  event->m_wSelIndex = 0;
}

void MidiDocContext::DropSelection()
{
  while (void* data = m_selection.GetHead()) {
    auto* event = static_cast<CMidiEvent*>(data);
    // Noted before Select runs, to tell afterwards whether that call already took the node out.
    const uint16_t head = m_selection.HeadIndex();
    event->Select(false, false, nullptr);
    // A node the event does not own (its index names another) still goes,
    // so the loop always ends.
    if (m_selection.HeadIndex() == head && m_selection.GetHead() == data) {
      RemoveFromSelection(event);
      if (m_selection.HeadIndex() == head)
        m_selection.RemoveAt(head);
    }
  }
}

bool MidiDocContext::GetSelectionExtent(int32_t& first, int32_t& last)
{
  // A selection starts at its first sounding event and ends at its last
  // release: note-offs do not open it, note-ons do not close it.
  bool any = false;
  bool anyFirst = false;
  bool anyLast = false;
  uint16_t position = m_selection.HeadIndex();
  while (void* data = m_selection.GetNext(position, 0)) {
    const auto* event = static_cast<CMidiEvent*>(data);
    const int32_t time = event->GetAbsoluteTime();
    any = true;
    // An event that is neither note-on nor note-off counts for both ends: a note-on at 100, its
    // note-off at 200 and a controller at 250 give 100 and 250.
    if (!event->IsNoteOff()) {
      first = anyFirst ? std::min(first, time) : time;
      anyFirst = true;
    }
    if (!event->IsNoteOn()) {
      last = anyLast ? std::max(last, time) : time;
      anyLast = true;
    }
  }
  return any;
}

int32_t MidiGetSongEnd()
{
  return MidiCurrentDoc().m_nSongEnd;
}

void MidiSetSongEnd(int32_t tick, bool updateBarMap, bool notify, void* /*view*/)
{
  MidiDocContext& doc = MidiCurrentDoc();
  if (tick == doc.m_nSongEnd)
    return;
  const int32_t old = doc.m_nSongEnd;
  doc.m_nSongEnd = tick;
  // Stopping here also skips the view and console updates, whatever notify says.
  if (!updateBarMap)
    return;
  if (static_cast<uint32_t>(tick) > static_cast<uint32_t>(old))
    doc.ExtendBarMap();
  else
    doc.RebuildBarMap();
  if (notify) {
    MidiHintRecord record;
    record.hint = kHintSongEnd;
    record.oldEnd = old;
    record.newEnd = tick;
    doc.NotifyViews(record);
  }
  if (!doc.m_bViewsSuspended)
    doc.UpdateConsoles(kConsolePlayStopped);
}

int32_t MidiSnapToGrid(int32_t time, int32_t origin, int32_t grid)
{
  if (grid == 0) {
    const MidiDocContext& doc = MidiCurrentDoc();
    if (!doc.m_bSnap || doc.m_nSnapGrid == 0)
      return time;
    grid = doc.m_nSnapGrid;
  }
  if (grid < 0)
    return time;
  // Adding half a grid rounds to the nearest step: with origin 0 and grid 96, time 47 gives 0 and
  // 48 gives 96. The 64-bit sum cannot overflow.
  const int64_t steps = (int64_t(grid) / 2 + int64_t(time) - origin) / grid;
  return static_cast<int32_t>(origin + int64_t(grid) * steps);
}

void MidiSetSnapGrid(int32_t ticks)
{
  MidiCurrentDoc().m_nSnapGrid = ticks;
}

void MidiSetTempo(uint16_t value)
{
  MidiDocContext& doc = MidiCurrentDoc();
  doc.m_wTempo = doc.m_wCurTempo = value;
  // Value in bits 8 to 23, flag in bit 0: 192 without the flag sends 0x8700C000.
  doc.SendTimerMessage(0x87000000u | uint32_t(value) << 8 | (doc.m_bTimeBaseFollowsTempo ? 1u : 0u), 0);
}

void MidiSetTimeBase(uint16_t value)
{
  MidiDocContext& doc = MidiCurrentDoc();
  doc.m_wTimeBase = doc.m_wCurTimeBase = value;
  doc.SendTimerMessage(0x88000000u | uint32_t(value) << 8 | (doc.m_bTimeBaseFollowsTempo ? 1u : 0u), 0);
}

void MidiResetRecordState()
{
  MidiDocContext& doc = MidiCurrentDoc();
  doc.m_nRangeStart = doc.m_nRangeEnd = 0;
  doc.m_nPosition = doc.m_nLoopStart = doc.m_nLoopEnd = 0x7FFFFFFF;
}

namespace {
uint16_t AddGroupMarker(MidiUndoSink* list, int type, uint32_t value)
{
  MidiDocContext& doc = MidiCurrentDoc();
  if (!doc.m_bUndoEnabled)
    return 0;
  MidiUndoSink* sink = list != nullptr ? list : doc.GetUndoList();
  if (sink == nullptr)
    return 0;
  // Redo is cleared only for the document's own list, not for one the caller passes.
  if (list == nullptr)
    doc.CommitUndo();
  MidiUndoRecordData record;
  record.type = type;
  record.value = value;
  const uint16_t index = sink->AddRecord(record);
  if (type == kUndoGroupBegin)
    sink->Trim();
  return index;
}
}  // namespace

uint16_t MidiUndoAddGroupEnd(MidiUndoSink* list, uint32_t value)
{
  return AddGroupMarker(list, kUndoGroupEnd, value);
}

uint16_t MidiUndoAddGroupBegin(MidiUndoSink* list, uint32_t value)
{
  return AddGroupMarker(list, kUndoGroupBegin, value);
}
