/*
 * Walks the events of one or several tracks in time order and turns the bar map's repeats, endings
 * and jumps into seeks. A CTrackCursor stands in a gap of its track's list and caches index, time
 * and kind of the events on both sides. CMergeCursor holds a cursor for each track it admits;
 * after a step or a seek ChooseCandidates picks the earliest next and the latest previous event
 * among them. A forward step then moves bar by bar up to the new event's time. Pass counters and
 * taken jumps are written into the bar map itself, which stays locked for the cursor's life.
 */
#include "midi/play_cursor.h"

#include <algorithm>

#include "midi/midi_item.h"
#include "midi/midi_song.h"
#include "midi/midi_track.h"
#include "midi/note_events.h"

namespace {

bool AdmittedByMask(const CMidiEvent& event, uint32_t mask)
{
  // The range test comes before the shift, so a negative channel never becomes a shift count.
  // Channel 16 has a bit of its own beside the sixteen of a status byte.
  int channel = event.GetChannel();
  return channel >= 0 && channel <= 16 && ((mask >> channel) & 1);
}

}  // namespace

CTrackCursor::CTrackCursor(const CMidiTrack& track, int32_t start) : m_pTrack(&track)
{
  // A cursor at 0 stays not started, and its first StepForward finds the track's earliest admitted
  // event.
  if (start != 0)
    Seek(start, kAllChannels);
}

CMidiEvent* CTrackCursor::Previous() const
{
  return HasPrevious() ? m_pTrack->GetEvent(m_prevIndex) : nullptr;
}
CMidiEvent* CTrackCursor::Next() const
{
  return HasNext() ? m_pTrack->GetEvent(m_nextIndex) : nullptr;
}

// The list keeps the latest event at its head: "later" is toward the head.
uint16_t CTrackCursor::Admitted(uint16_t index, bool later, uint32_t mask) const
{
  // Compact entries are channel events read where they lie: stepping past
  // them makes no objects.
  const CGlobalMemList& events = m_pTrack->Events();
  // Index 0 names no node: it ends the walk and is also the answer when nothing is admitted.
  while (index) {
    if (const uintptr_t word = events.CompactWord(index)) {
      if ((mask >> (compact_event::Decode(word).status & 0xF)) & 1)
        return index;
    } else if (const CMidiEvent* event = m_pTrack->GetEvent(index); event && AdmittedByMask(*event, mask)) {
      return index;
    }
    index = later ? events.PrevIndex(index) : events.NextIndex(index);
  }
  return 0;
}

int32_t CTrackCursor::TimeOf(uint16_t index) const
{
  // The event's own time: a tied note's GetAbsoluteTime is its chain's start.
  if (const uintptr_t word = m_pTrack->Events().CompactWord(index))
    return compact_event::Decode(word).time;
  const CMidiEvent* event = m_pTrack->GetEvent(index);
  return event ? event->GetAbsTime() + event->m_nTime : 0;
}

// Gives 1 for a note-on, 2 for a note-off and 0 for the rest. They are bits, so an event object
// that is both gives 3, and CMergeCursor tests them one by one at the loop's bounds.
uint8_t CTrackCursor::KindOf(uint16_t index) const
{
  if (const uintptr_t word = m_pTrack->Events().CompactWord(index)) {
    const compact_event::Fields fields = compact_event::Decode(word);
    if (!compact_event::IsNoteStatus(fields.status))
      return 0;
    return fields.flags & CMidiNoteEvent::kOn ? 1 : 2;
  }
  const CMidiEvent* event = m_pTrack->GetEvent(index);
  return event ? uint8_t((event->IsNoteOn() ? 1 : 0) | (event->IsNoteOff() ? 2 : 0)) : 0;
}

// Moves the gap one admitted event later. The old next event becomes the previous one with its
// cached time and kind; before the start there is none to hand over, and the search begins at the
// tail.
int CTrackCursor::StepForward(uint32_t mask)
{
  if (m_nextIndex == kPastEnd)
    return 0;
  const CGlobalMemList& events = m_pTrack->Events();
  uint16_t from = m_nextIndex == kNotStarted ? events.TailIndex() : events.PrevIndex(m_nextIndex);
  if (m_nextIndex != kNotStarted) {
    m_prevIndex = m_nextIndex;
    m_prevTime = m_nextTime;
    m_prevKind = m_nextKind;
  }
  uint16_t next = Admitted(from, true, mask);
  if (!next) {
    // The last event has already become the previous one, so StepBackward can return to it from
    // here.
    m_nextIndex = kPastEnd;
    m_nextTime = kNoTime;
    m_nextKind = 0;
    return 0;
  }
  m_nextIndex = next;
  m_nextTime = TimeOf(next);
  m_nextKind = KindOf(next);
  return 1;
}

// Moves the gap one admitted event earlier. At the first event the gap still moves, leaving that
// event as the next one, but the result is 0 because nothing lies before it.
int CTrackCursor::StepBackward(uint32_t mask)
{
  if (!HasPrevious())
    return 0;
  const CGlobalMemList& events = m_pTrack->Events();
  m_nextIndex = m_prevIndex;
  m_nextTime = m_prevTime;
  m_nextKind = m_prevKind;
  uint16_t previous = Admitted(events.NextIndex(m_prevIndex), false, mask);
  if (!previous) {
    m_prevIndex = kPastEnd;
    m_prevTime = 0;
    m_prevKind = 0;
    return 0;
  }
  m_prevIndex = previous;
  m_prevTime = TimeOf(previous);
  m_prevKind = KindOf(previous);
  return 1;
}

int CTrackCursor::Seek(int32_t tick, uint32_t mask)
{
  // Strictly between its two events the cursor is already in the right gap. On an equal time the
  // loops below settle the side: with events at 100, 200 and 300, Seek(200) from the gap 200|300
  // steps back to 100|200. The event at the tick itself is thus the next one.
  if (HasPrevious() && HasNext() && m_prevTime < tick && tick < m_nextTime)
    return 1;
  int result = 0;
  if (tick <= 0) {
    m_prevIndex = m_nextIndex = kNotStarted;
    m_prevTime = m_nextTime = 0;
    m_prevKind = m_nextKind = 0;
    return StepForward(mask);
  }
  if (m_nextIndex == kNotStarted)
    result = StepForward(mask);
  while (HasNext() && tick > m_nextTime) result = StepForward(mask);
  while (HasPrevious() && m_prevTime >= tick) result = StepBackward(mask);
  // Stepping back from the start leaves the first event as the next one.
  if (!HasPrevious() && m_prevIndex == kPastEnd)
    m_prevIndex = kNotStarted;
  return result;
}

CMergeCursor::CMergeCursor(const CMidiSong& song, CBarMap* map, int firstTrack, int lastTrack,
                           uint32_t channelMask, int32_t start, int32_t loopStart, int32_t loopEnd,
                           uint16_t filterMask, uint16_t filterValue, bool followRepeats)
    : m_firstTrack(firstTrack),
      m_lastTrack(std::min(lastTrack, song.SlotCount() - 1)),
      m_channelMask(channelMask),
      m_loopStart(loopStart),
      m_loopEnd(loopEnd),
      m_filterMask(filterMask),
      m_filterValue(filterValue),
      m_followRepeats(followRepeats),
      m_song(song),
      m_pMap(map)
{
  if (m_pMap) {
    m_pMap->Lock();
    int base = loopStart ? m_pMap->FindBar(loopStart) : 0;
    // The bottom entry stands for the whole play: pass 1 of 2, from the loop's first bar.
    // AllRepeatsDone leaves it out.
    m_stack[0] = RepeatEntry{1, 2, std::max(base, 0)};
    m_pMap->ResetPassCounters();
    m_currentBar = m_pMap->FindBar(start);
    CountPass(m_currentBar);
    // StepForward pushes a repeat only on entering its bar, so one that opens the starting bar
    // must be pushed here.
    if (const BAR_INFO* bar = Bar(m_currentBar); bar && (bar->flags & BAR_INFO::kRepeatStart))
      PushRepeat(m_currentBar);
  }
  auto passes = [&](int number) {
    // A zero mask admits every track. Otherwise the masked flags must equal the value: mask 6 with
    // value 2 admits flags 3 but not flags 6.
    return m_filterMask == 0 || (song.GetTrackFlags(number) & m_filterMask) == m_filterValue;
  };
  // Track 0 is added here only when the range starts after it; otherwise the loop below would give
  // it a second cursor.
  if ((channelMask & kWithTrackZero) && firstTrack > 0 && song.GetTrack(0) && passes(0))
    m_cursors.push_back(std::make_unique<CTrackCursor>(*song.GetTrack(0), start));
  for (int number = std::max(firstTrack, 0); number <= m_lastTrack; ++number)
    if (const CMidiTrack* track = song.GetTrack(number); track && passes(number))
      m_cursors.push_back(std::make_unique<CTrackCursor>(*track, start));
  if (start != 0)
    ChooseCandidates();
}

CMergeCursor::~CMergeCursor()
{
  if (m_pMap)
    m_pMap->Unlock();
}

int CMergeCursor::CountPass(int bar)
{
  BAR_INFO* record = Bar(bar);
  // The counter stops at 255 instead of wrapping round, which would make old pass conditions match
  // again.
  if (record && record->passCounter < 255)
    ++record->passCounter;
  return record != nullptr;
}

// The comparisons are strict, so of events at one time the cursor added first wins. An event at
// time 0 is never a backward candidate. Without withBounds both bound flags are cleared.
void CMergeCursor::ChooseCandidates(bool withBounds)
{
  m_backward = m_forward = kNone;
  int32_t backTime = 0;
  int32_t foreTime = CTrackCursor::kNoTime;
  for (size_t i = 0; i < m_cursors.size(); ++i) {
    const CTrackCursor& cursor = *m_cursors[i];
    if (cursor.HasPrevious() && cursor.m_prevTime > 0 && cursor.m_prevTime >= m_loopStart &&
        cursor.m_prevTime <= m_loopEnd && (m_backward == kNone || cursor.m_prevTime > backTime)) {
      m_backward = uint16_t(i);
      backTime = cursor.m_prevTime;
    }
    if (cursor.HasNext() && cursor.m_nextTime >= m_loopStart && cursor.m_nextTime <= m_loopEnd &&
        (m_forward == kNone || cursor.m_nextTime < foreTime)) {
      m_forward = uint16_t(i);
      foreTime = cursor.m_nextTime;
    }
  }
  m_atLoopStart = withBounds && m_backward != kNone && backTime == m_loopStart;
  m_atLoopEnd = withBounds && m_forward != kNone && foreTime == m_loopEnd;
}

CMidiEvent* CMergeCursor::CurrentForward() const
{
  if (m_forward == kNone)
    return nullptr;
  const CTrackCursor& cursor = *m_cursors[m_forward];
  // At the loop's end only note-offs still come through: sounding notes can end there, but no new
  // one starts.
  if (m_atLoopEnd && !(cursor.m_nextKind & 2))
    return nullptr;
  return cursor.Next();
}

CMidiEvent* CMergeCursor::CurrentBackward() const
{
  if (m_backward == kNone)
    return nullptr;
  const CTrackCursor& cursor = *m_cursors[m_backward];
  if (m_atLoopStart && !(cursor.m_prevKind & 1))
    return nullptr;
  return cursor.Previous();
}

int32_t CMergeCursor::ForwardTime() const
{
  return m_forward == kNone ? CTrackCursor::kNoTime : m_cursors[m_forward]->m_nextTime;
}

int CMergeCursor::PushRepeat(int bar)
{
  if (m_depth > kMaxDepth - 1)
    return 0;
  const BAR_INFO* record = Bar(bar);
  uint8_t passes = record ? uint8_t(std::min<int>(record->repeatCount, 0x7F)) : 0;
  RepeatEntry& top = m_stack[m_depth];
  // An unfinished entry is kept below the new one, and bit 0x80 records that for PopRepeat; a
  // finished one is overwritten. With {1, 2, 0} on top, a repeat of 2 passes at bar 4 goes one
  // level up as {1, 0x82, 4}. The count is capped at 0x7F to keep that bit free.
  bool unfinished = top.pass < (top.passes & 0x7F);
  if (unfinished)
    ++m_depth;
  m_stack[m_depth] = RepeatEntry{1, uint8_t(passes | (unfinished ? 0x80 : 0)), bar};
  return 1;
}

int CMergeCursor::PopRepeat()
{
  const RepeatEntry& top = m_stack[m_depth];
  // An entry without the mark has nothing waiting below it and stays in place, finished, until
  // PushRepeat overwrites it.
  if (top.passes & 0x80) {
    if (m_depth == 0)
      return 0;
    --m_depth;
  }
  return 1;
}

int CMergeCursor::AllRepeatsDone() const
{
  for (int i = 1; i <= m_depth; ++i)
    if (m_stack[i].pass < (m_stack[i].passes & 0x7F))
      return 0;
  return 1;
}

int CMergeCursor::ResolveTarget(uint16_t target) const
{
  switch (target) {
    case BAR_INFO::kTargetMark2:
      return m_pMap->FindFlag(BAR_INFO::kMark2);
    case BAR_INFO::kTargetMark1:
      return m_pMap->FindFlag(BAR_INFO::kMark1);
    case BAR_INFO::kTargetMark3:
      return m_pMap->FindFlag(BAR_INFO::kMark3);
    case BAR_INFO::kTargetBeginning: {
      int bar = m_loopStart ? m_pMap->FindBar(m_loopStart) : 0;
      return bar < 0 ? 0 : bar;
    }
    default:
      // A jump to a bar the map does not hold is not taken.
      return target < m_pMap->GetCount() ? target : -1;
  }
}

int CMergeCursor::SeekAll(int32_t tick)
{
  int result = 0;
  // Every cursor must be sought, whatever the others return, or the merge would mix events from
  // two places.
  for (auto& cursor : m_cursors) result |= cursor->Seek(tick, m_channelMask);
  ChooseCandidates();
  if (m_pMap) {
    m_previousBar = m_currentBar;
    m_currentBar = m_pMap->FindBar(tick);
    CountPass(m_currentBar);
  }
  return result;
}

int CMergeCursor::StepForward()
{
  if (!m_followRepeats)
    m_atEnd = false;
  if (m_atEnd)
    return 0;

  // Only the cursor whose event was current moves; the others still hold events yet to be played.
  // With no candidate, all move.
  if (m_forward != kNone)
    m_cursors[m_forward]->StepForward(m_channelMask);
  else
    for (auto& cursor : m_cursors) cursor->StepForward(m_channelMask);
  ChooseCandidates();
  int32_t h = ForwardTime();

  if (m_followRepeats && m_pMap) {
    BarMapLock lock(*m_pMap);
    const int count = m_pMap->GetCount();
    // A bar lost by a backward seek is found again from the next event.
    if (m_currentBar < 0 && count > 0) {
      const int found = m_forward == kNone ? -1 : m_pMap->FindBar(h);
      m_currentBar =
          found >= 0 ? found : (m_forward == kNone || h >= m_pMap->At(count - 1)->End() ? count : 0);
    }
    if (count == 0 || (m_currentBar < count && (m_pMap->At(m_currentBar)->flags & m_stopMask))) {
      m_atEnd = true;
      return 0;
    }
    if (m_currentBar >= count) {
      // Events beyond the bar map play straight on rather than being lost.
      if (m_forward == kNone)
        m_atEnd = true;
      return m_forward != kNone && h <= m_loopEnd;
    }
    m_previousBar = m_currentBar;
    int u = m_currentBar;
    // Each crossing moves at least one bar on or takes a jump; a jump is
    // taken once per play, so the loop is bounded.
    int guard = 4 * count + 64;
    while (u >= 0 && u < count && guard-- > 0) {
      // f is the barline at the end of bar u. With f < h the event lies beyond it and the crossing
      // is made; with f == h it lies on the line, and the tests of f < h below hold back the
      // changes until a later event crosses. For a bar ending at 1920, an event at 1920 leaves u
      // alone and one at 2000 moves on.
      const int32_t f = m_pMap->At(u)->End();
      if (f > h)
        break;
      // top stays bound to this entry even after PopRepeat or a jump lowers m_depth, so the ending
      // test below still sees the pass just played.
      RepeatEntry& top = m_stack[m_depth];
      const int topPasses = top.passes & 0x7F;
      const uint8_t uFlags = m_pMap->At(u)->flags;
      const int uPass = m_pMap->At(u)->passCounter;
      int d;
      if (m_forward == kNone || h > m_loopEnd) {
        const BAR_INFO* base = m_pMap->At(m_stack[0].bar);
        // Nothing is left inside the loop. The play ends if its base bar starts on the loop start
        // with no repeat open, or if the passes are used up, unless the bar after u has a jump due
        // on this pass.
        if ((m_depth == 0 && base && base->start == m_loopStart) || top.pass >= topPasses) {
          const BAR_INFO* after = m_pMap->At(u + 1);
          if (!after || !after->HasJumpOnPass(uPass)) {
            m_atEnd = true;
            return 0;
          }
          d = u + 1;
        } else {
          ++top.pass;
          d = top.bar;
        }
      } else if ((uFlags & BAR_INFO::kRepeatEnd) || ((uFlags & BAR_INFO::kEndingEnd) && top.pass >= 2)) {
        // With 2 passes, the first arrival finds 1 < 2, goes back and makes it pass 2; the second
        // finds 2 < 2 false, pops the entry and goes on.
        if (top.pass < topPasses) {
          d = top.bar;
          if (f < h)
            ++top.pass;
        } else {
          if (f < h)
            PopRepeat();
          d = u + 1;
        }
      } else {
        d = u + 1;
      }

      // Jumps and skipped endings.
      const int first = d;
      bool changedByJump = false;
      // A destination may itself hold a jump or an ending to skip, so it is resolved until it
      // stays the same. The step limit stops jumps that lead to each other.
      for (int step = 0; step < count + 2; ++step) {
        BAR_INFO* target = m_pMap->At(d);
        if (!target)
          break;
        int changedTo = d;
        uint16_t jump = target->jumpTarget;
        bool reachedCondition = jump < BAR_INFO::kTaken && AllRepeatsDone() &&
                                (jump != BAR_INFO::kTargetMark3 || (m_stopMask & 0x40));
        if (reachedCondition) {
          if (target->jumpCondition == 0 || target->jumpCondition == uPass) {
            int resolved = ResolveTarget(jump);
            if (resolved != d && resolved >= 0) {
              if (f < h) {
                // A taken jump drops the open repeats and brings the mask of the bars that will
                // stop the play. With kTaken set, jumpTarget fails the test above from now on.
                m_depth = 0;
                m_stopMask = target->stopMask;
                target->jumpTarget |= BAR_INFO::kTaken;
              }
              changedTo = resolved;
              changedByJump = true;
            }
          }
        } else if ((target->flags & BAR_INFO::kEnding) && top.pass != 0 &&
                   !((target->endingMask >> ((top.pass - 1) & 31)) & 1)) {
          // An ending whose mask lacks this pass is skipped: mask 1 on pass 2 tests bit 1 and
          // fails. The play resumes after the bar that closes the ending, or at the next bar that
          // opens a repeat or another ending; with neither, past the map.
          int skip = count;
          for (int b = d; b < count; ++b) {
            uint8_t flags = m_pMap->At(b)->flags;
            if (flags & (BAR_INFO::kRepeatEnd | BAR_INFO::kEndingEnd)) {
              skip = b + 1;
              break;
            }
            if (b > d && (flags & (BAR_INFO::kRepeatStart | BAR_INFO::kEnding))) {
              skip = b;
              break;
            }
          }
          changedTo = skip;
        }
        if (changedTo == d)
          break;
        d = changedTo;
      }

      if (d == first) {
        const BAR_INFO* bar = m_pMap->At(d);
        if (f < h) {
          // Entering the bar that a taken jump's stop mask names ends the
          // play; an event on its barline was already limited to note-offs.
          if (bar && (bar->flags & m_stopMask)) {
            m_currentBar = d;
            m_atEnd = true;
            return 0;
          }
          CountPass(d);
        } else if (bar && (bar->flags & m_stopMask)) {
          m_atLoopEnd = true;
        }
      }
      if (f < h) {
        const BAR_INFO* bar = m_pMap->At(d);
        // Going back to the start of the running repeat must not push it a second time.
        if (bar && (bar->flags & BAR_INFO::kRepeatStart) && d != m_stack[m_depth].bar)
          PushRepeat(d);
      }
      if (d == u + 1) {
        if (f == h)
          break;
        u = d;
        continue;
      }
      // A jump (or a repeat back) away from u.
      if (f < h) {
        const BAR_INFO* bar = m_pMap->At(d);
        int32_t startD = bar ? bar->start : m_loopStart;
        // The shift carries the time of the barline left to that of the bar entered: from 7680 to
        // a bar at 1920 it is -5760.
        m_jumpShift = startD - f;
        m_pendingJump = startD;
        for (auto& cursor : m_cursors) cursor->Seek(startD, m_channelMask);
        ChooseCandidates();
        if (changedByJump || d != first)
          CountPass(d);
        u = d;
      } else {
        // The jump is still to come, so the event on this barline is limited to note-offs through
        // CurrentForward.
        m_atLoopEnd = true;
      }
      break;
    }
    m_currentBar = u;
    // A seek above may have changed the candidate, so its time is read again.
    h = ForwardTime();
  }
  return m_forward != kNone && h <= m_loopEnd;
}

int CMergeCursor::StepBackward()
{
  if (m_backward != kNone)
    m_cursors[m_backward]->StepBackward(m_channelMask);
  else
    for (auto& cursor : m_cursors) cursor->StepBackward(m_channelMask);
  // Backward steps do not consult the bar map or its repeats. Clearing the bound flags lets every
  // kind of event at the loop start through, and clearing m_atEnd lets forward steps resume.
  ChooseCandidates(false);
  m_atEnd = false;
  return m_backward != kNone && m_cursors[m_backward]->m_prevTime >= m_loopStart;
}
