// Play cursors: CTrackCursor walks one track's events forward and backward
// keeping the events on both sides of the current time; CMergeCursor merges
// the cursors of several tracks into one stream in time order and, while it
// follows repeats, moves from bar to bar through the bar map: repeats with
// pass counts, first and second endings, jumps to the beginning or to a
// marked bar, and stop marks.
//
// Times are absolute ticks. Channel mask: bit n (0..15) admits channel n,
// bit 16 events without a channel; kAllChannels admits everything.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "midi/bar_map.h"

class CMidiEvent;
class CMidiSong;
class CMidiTrack;

constexpr uint32_t kAllChannels = 0x1FFFF;
// Merges track 0 in front when the first track is above 0.
constexpr uint32_t kWithTrackZero = 0x20000;

class CTrackCursor {
 public:
  static constexpr uint16_t kNotStarted = 0;
  static constexpr uint16_t kPastEnd = 0xFFFF;
  static constexpr int32_t kNoTime = 0x7FFFFFFF;

  CTrackCursor(const CMidiTrack& track, int32_t start);

  // 1 while a next event exists: the next event becomes the previous one and
  // the next admitted event follows.
  int StepForward(uint32_t mask = kAllChannels);
  int StepBackward(uint32_t mask = kAllChannels);
  // Afterwards previous time < tick <= next time.
  int Seek(int32_t tick, uint32_t mask);

  bool HasPrevious() const { return m_prevIndex != kNotStarted && m_prevIndex != kPastEnd; }
  bool HasNext() const { return m_nextIndex != kNotStarted && m_nextIndex != kPastEnd; }
  CMidiEvent* Previous() const;
  CMidiEvent* Next() const;

  const CMidiTrack* m_pTrack;
  uint16_t m_prevIndex = kNotStarted;
  uint16_t m_nextIndex = kNotStarted;
  int32_t m_prevTime = 0;
  int32_t m_nextTime = 0;
  uint8_t m_prevKind = 0;  // bit 0 note-on, bit 1 note-off
  uint8_t m_nextKind = 0;

 private:
  uint16_t Admitted(uint16_t index, bool later, uint32_t mask) const;
  int32_t TimeOf(uint16_t index) const;
  uint8_t KindOf(uint16_t index) const;
};

class CMergeCursor {
 public:
  static constexpr uint16_t kNone = 0xFFFF;
  static constexpr int kMaxDepth = 15;  // open repeats above the base

  struct RepeatEntry {
    uint8_t pass = 1;
    uint8_t passes = 2;  // bit 7: pushed above an unfinished repeat
    int32_t bar = 0;
  };

  // map may be null (no repeats followed then).
  CMergeCursor(const CMidiSong& song, CBarMap* map, int firstTrack, int lastTrack, uint32_t channelMask,
               int32_t start, int32_t loopStart, int32_t loopEnd, uint16_t filterMask, uint16_t filterValue,
               bool followRepeats);
  ~CMergeCursor();
  CMergeCursor(const CMergeCursor&) = delete;
  CMergeCursor& operator=(const CMergeCursor&) = delete;

  CMidiEvent* CurrentForward() const;
  CMidiEvent* CurrentBackward() const;
  // The forward candidate's time, kNoTime when none.
  int32_t ForwardTime() const;
  int StepForward();
  int StepBackward();
  int SeekAll(int32_t tick);
  int PushRepeat(int bar);
  int PopRepeat();
  int AllRepeatsDone() const;
  // The pass of the innermost repeat.
  int CurrentPass() const { return m_stack[m_depth].pass; }

  int m_firstTrack;
  int m_lastTrack;
  uint32_t m_channelMask;
  int32_t m_loopStart;
  int32_t m_loopEnd;
  uint16_t m_filterMask;
  uint16_t m_filterValue;
  bool m_followRepeats;
  bool m_atEnd = false;
  uint16_t m_backward = kNone;
  uint16_t m_forward = kNone;
  int m_previousBar = -1;
  int m_currentBar = -1;
  int32_t m_jumpShift = 0;
  int32_t m_pendingJump = CTrackCursor::kNoTime;
  bool m_atLoopStart = false;
  bool m_atLoopEnd = false;
  int m_depth = 0;
  uint16_t m_stopMask = 0;
  RepeatEntry m_stack[kMaxDepth + 1];
  std::vector<std::unique_ptr<CTrackCursor>> m_cursors;

 private:
  void ChooseCandidates(bool withBounds = true);
  int ResolveTarget(uint16_t target) const;
  int CountPass(int bar);
  const BAR_INFO* Bar(int index) const { return m_pMap ? m_pMap->At(index) : nullptr; }
  BAR_INFO* Bar(int index) { return m_pMap ? m_pMap->At(index) : nullptr; }

  const CMidiSong& m_song;
  CBarMap* m_pMap;
};
