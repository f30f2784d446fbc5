/*
 * Plays timed MIDI records from circular buffers to the output ports and reports progress back to
 * the program. The timing thread, or RunUntil with a manual clock, asks NextWake for the next
 * moment of interest, and ProcessDue then takes the due records from the active buffer and hands
 * them to Perform. The entry points change the same buffers, clock and port tables under m_mutex,
 * and several notify m_wake so that a sleeping thread works out its next moment again. Song
 * position is a straight line from an origin tick and moment, so the origin is moved before the
 * rate changes. Each posted window message has a pending flag that the program must clear before
 * the next one of its kind goes out.
 */
#include "platform/midi/timing_library.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>

namespace kv::midi {

namespace {

// Marks a key in m_sounding that has no note on; real keys are 0..127, so the value cannot clash
// with one.
constexpr uint8_t kSilent = 0xFF;

// The consoles send port volumes in percent; a port's level runs 0..255,
// so 100 % is full level (values above 100 are held to it).
int PortLevelForPercent(int percent)
{
  // Adding 50 before the division rounds to the nearest level: 50 % gives (12750 + 50) / 100 =
  // 128, and 100 % gives exactly 255.
  return (std::clamp(percent, 0, 100) * 255 + 50) / 100;
}

// The top byte decides how a code is read: below kCodeDirect it is a port number with a short MIDI
// message in the lower 24 bits, otherwise it names a command.
uint32_t Top(uint32_t code)
{
  return code >> 24;
}

// Raises the calling thread to real-time priority when the system allows
// it; ordinary scheduling otherwise.
void TryRealTimePriority()
{
  sched_param param{};
  // The result of the call below is ignored on purpose: without the privilege the thread carries
  // on at its ordinary priority.
  param.sched_priority = std::min(10, sched_get_priority_max(SCHED_FIFO));
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

}  // namespace

RealTimeTimingLibrary::RealTimeTimingLibrary(MidiDevices& devices, TimerNotifySink& sink,
                                             ManualTimerClock* manualClock)
    : m_devices(devices), m_sink(sink), m_manual(manualClock)
{
  // The table has no initializer of its own, and a zero would read as a note sounding as key 0.
  for (auto& port : m_sounding)
    for (auto& channel : port) channel.fill(kSilent);
  // Each channel key (port << 4 | channel) plays as itself until a kCodeKeyMoved changes its
  // entry.
  for (size_t key = 0; key < m_keyMap.size(); ++key) m_keyMap[key] = uint16_t(key);
  // Started last, because Run uses the tables filled above. With a manual clock there is no
  // thread, and the caller drives everything through RunUntil.
  if (!m_manual)
    m_thread = std::thread([this] { Run(); });
}

RealTimeTimingLibrary::~RealTimeTimingLibrary()
{
  {
    std::lock_guard lock(m_mutex);
    // Set under the lock together with the note-offs, so the thread sees the flag before it could
    // perform another record and start a new note.
    m_quit = true;
    SilenceAll(Now());
  }
  m_wake.NotifyAll();
  // Joined after the lock is released, since Run needs the mutex to leave its wait and reach the
  // loop test.
  if (m_thread.joinable())
    m_thread.join();
}

int64_t RealTimeTimingLibrary::Now()
{
  if (m_manual)
    return m_manual->Nanoseconds();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Converts a moment to a song tick, measured from the origin set by Rebase. At 192 ticks per
// second and speed 1.0, one second after the origin is 192 ticks on; at speed 2.0 it is 384.
double RealTimeTimingLibrary::TickAt(int64_t ns) const
{
  return m_originTick + double(ns - m_originNs) * m_speed / m_nsPerTick;
}

// Inverse of TickAt, with 0.5 added to round to the nearest nanosecond: at 192 ticks per second,
// tick 96 lies 500,000,000 ns after origin tick 0. A tick before the origin gives a moment before
// it, so such a record counts as due at once.
int64_t RealTimeTimingLibrary::NsAt(double tick) const
{
  return m_originNs + int64_t((tick - m_originTick) * m_nsPerTick / m_speed + 0.5);
}

// Pins a tick to a moment; TickAt and NsAt both measure from this pair. Call it before changing
// m_nsPerTick or m_speed, or the new rate would also be applied to the time already played and the
// position would leap.
void RealTimeTimingLibrary::Rebase(double tick, int64_t ns)
{
  m_originTick = tick;
  m_originNs = ns;
}

// A quarter note lasts tempo * 1000 ns and holds timeBase / 4 ticks, which gives the factor 4000.
// Tempo 500000 with base 384 makes about 5,208,333 ns per tick, or 192 ticks per second.
double RealTimeTimingLibrary::NsPerTickFromTempo() const
{
  // tempo microseconds per quarter note, time base ticks per whole note.
  return double(m_tempo) * 4000.0 / double(m_timeBase);
}

// Returns null for a handle that is unknown or freed. Call with m_mutex held and drop the pointer
// with the lock, because FreeCircularBuffer destroys the buffer.
RealTimeTimingLibrary::Buffer* RealTimeTimingLibrary::Find(uint32_t handle)
{
  auto it = m_buffers.find(handle);
  return it == m_buffers.end() ? nullptr : it->second.get();
}

void RealTimeTimingLibrary::Run()
{
  TryRealTimePriority();
  std::unique_lock lock(m_mutex);
  while (!m_quit) {
    const int64_t now = Now();
    ProcessDue(now);
    const int64_t wake = NextWake();
    // Nothing is due at any known moment: the clock is stopped, the active buffer is gone, or it
    // is empty with a WM_PERIOD still pending. An entry point has to notify to end this wait.
    if (wake == INT64_MAX) {
      m_wake.Wait(lock);
    } else if (wake - now <= kSpinNs) {
      // The last stretch is spent awake: a sleeping thread on a busy machine
      // may get the processor back a millisecond or more after its moment.
      lock.unlock();
      while (Now() < wake) __builtin_ia32_pause();
      // Entry points may have changed the buffer or the clock during the unlocked stretch, so
      // nothing found earlier is reused; the loop computes it all again.
      lock.lock();
    } else {
      // A notify ends this wait early, and the next pass then sees a record or a clock change that
      // moved the wake time.
      m_wake.WaitUntil(lock, wake - kSpinNs);
    }
  }
}

void RealTimeTimingLibrary::RunUntil(int64_t ns)
{
  if (!m_manual)
    return;
  std::lock_guard lock(m_mutex);
  // Each pass performs at least one record or posts one period message, so
  // the passes are bounded by the buffer; the guard is for safety only.
  for (int guard = 0; guard < 1'000'000; ++guard) {
    const int64_t wake = NextWake();
    if (wake > ns)
      break;
    // The clock steps to each due moment in turn, and max keeps it from going back. With records
    // due at 3 and 7 ms and a call for 10 ms, it reads 3, 7 and finally 10 ms.
    m_manual->Set(std::max(wake, m_manual->Nanoseconds()));
    ProcessDue(m_manual->Nanoseconds());
  }
  m_manual->Set(std::max(ns, m_manual->Nanoseconds()));
  ProcessDue(m_manual->Nanoseconds());
}

// Gives the earlier of the next period message and the front record's moment. Only the front
// record counts, so a record with an earlier time further back waits its turn.
int64_t RealTimeTimingLibrary::NextWake()
{
  if (!m_running)
    return INT64_MAX;
  Buffer* buffer = Find(m_active);
  int64_t wake = INT64_MAX;
  // A pending period is left out. Its moment would soon lie in the past, and Run would then loop
  // without sleeping until the program answered.
  if (buffer && !buffer->pendingPeriod)
    wake = m_nextPeriodNs;
  if (buffer && buffer->count > 0)
    wake = std::min(wake, NsAt(buffer->records[buffer->head].time));
  return wake;
}

void RealTimeTimingLibrary::ProcessDue(int64_t now)
{
  if (!m_running)
    return;
  Buffer* buffer = Find(m_active);
  if (!buffer)
    return;
  while (buffer->count > 0) {
    // Copied, because the slot is given back to the buffer before the record is performed.
    const TimerBufferRecord record = buffer->records[buffer->head];
    // Worked out anew for each record, since a tempo or jump record just performed has moved the
    // clock for those behind it.
    const int64_t due = NsAt(record.time);
    if (due > now)
      break;
    buffer->head = (buffer->head + 1) % buffer->records.size();
    --buffer->count;
    buffer->takenSincePost = true;
    Perform(*buffer, record, due, now);
    if (!m_running || Find(m_active) != buffer)
      return;
  }
  // Called once after the whole batch, so many records due together lead to at most one message
  // here.
  PostTaken(*buffer);
  if (!buffer->pendingPeriod && now >= m_nextPeriodNs) {
    buffer->pendingPeriod = true;
    // Counted from now and not from the missed moment, so a late pass does not bring a burst of
    // period messages. The clamp below keeps the conversion to int32_t defined for ticks outside
    // its range.
    m_nextPeriodNs = now + kPeriodNs;
    Post(WM_PERIOD, 0, int32_t(std::clamp(TickAt(now), double(INT32_MIN), double(INT32_MAX - 1))));
  }
}

void RealTimeTimingLibrary::Perform(Buffer& buffer, const TimerBufferRecord& record, int64_t due, int64_t now)
{
  // Each record carries a message and an id for both directions; the buffer's direction picks the
  // pair.
  const bool forward = buffer.direction >= 0;
  const uint32_t message = forward ? record.messageForward : record.messageBackward;
  const int32_t id = forward ? record.idForward : record.idBackward;
  uint32_t wParam = 0;
  const uint32_t top = Top(message);
  if (top < kCodeDirect) {
    // A set bit 7 in the low byte is a MIDI status byte, so the record is a message to be sent.
    if (message & 0x80) {
      SendShort(top, message & 0xFFFFFF, due);
      // Report what the channel now plays.
      const uint8_t status = message & 0xFF;
      // The key names the record's own port and channel, before the key map and RoutePort. Message
      // 0x020005C3, a program change to 5 on port 2, channel 3, gives key 0x23 and a posted wParam
      // of 0x2305.
      const uint32_t key = (top << 4 | (status & 0x0F)) & 0xFFF;
      const uint32_t data1 = (message >> 8) & 0x7F;
      const uint32_t data2 = (message >> 16) & 0x7F;
      if ((status & 0xF0) == 0xC0)
        Post(kMsgProgramPlayed, key << 8 | data1, record.time);
      else if ((status & 0xF0) == 0xB0 && data1 == 7)
        Post(kMsgVolumePlayed, key << 8 | data2, record.time);
      else if ((status & 0xF0) == 0xB0 && data1 == 10)
        Post(kMsgPanPlayed, key << 8 | data2, record.time);
    } else {
      // A lyric record carries its repeat pass number in place of a message.
      wParam = message;
    }
  } else {
    switch (top) {
      case kCodeNop:
        break;
      case kCodeTempo: {
        const uint32_t tempo = message & 0xFFFFFF;
        // 1..3 are markers (tempo follows, fermata factors), not tempi.
        if (tempo >= 4) {
          // With an SMPTE division the clock stays as it is, yet the program is still told of the
          // tempo below.
          if (!m_smpte) {
            // Anchored to the record's own tick and due moment and not to now, so a late wake does
            // not add up to drift over many tempo changes.
            Rebase(record.time, due);
            m_tempo = tempo;
            m_nsPerTick = NsPerTickFromTempo();
          }
          Post(kMsgTempoPlayed, kTempoPlayed, int32_t(tempo));
        }
        break;
      }
      case kCodeTimeSignature:
        Post(kMsgTempoPlayed, kTimeSignaturePlayed, int32_t(message & 0xFFFF00));
        break;
      case kCodeJump: {
        // The note-offs of sounding notes may lie beyond the jump and would then not be reached in
        // time.
        SilenceAll(now);
        const int32_t target = int32_t(message & 0xFFFFFF);
        // Uses the due moment, so a repeated passage starts in time even if this record was
        // performed late.
        Rebase(target, due);
        Post(kMsgPosition, 0, target);
        break;
      }
      default:
        Command(message, 0, due, now);
        break;
    }
  }
  // An id of -1 means there is nothing to report; such a record still counts toward the refill
  // message through takenSincePost.
  if (id != -1) {
    // When the program falls this far behind, the oldest id is dropped so that the newest ones
    // still arrive.
    if (buffer.taken.size() >= kMaxTakenBacklog)
      buffer.taken.pop_front();
    buffer.taken.emplace_back(wParam, id);
  }
}

// Sends at most one message per handshake: pendingTaken blocks further ones until the program
// clears it through SetPending_WM_TAKENEVENT, which calls back here for the next id.
void RealTimeTimingLibrary::PostTaken(Buffer& buffer)
{
  if (buffer.pendingTaken)
    return;
  if (!buffer.taken.empty()) {
    const auto [wParam, id] = buffer.taken.front();
    buffer.taken.pop_front();
    buffer.pendingTaken = true;
    buffer.takenSincePost = false;
    Post(WM_TAKENEVENT, wParam, id);
  } else if (buffer.takenSincePost) {
    // Markers taken, or the buffer ran dry: a refill without a highlight.
    buffer.pendingTaken = true;
    buffer.takenSincePost = false;
    Post(kMsgRefill, 0, 0);
  }
}

void RealTimeTimingLibrary::Post(uint32_t message, uint32_t wParam, int32_t lParam)
{
  m_sink.Post(PostedMessage{m_data.window, message, wParam, lParam});
}

uint32_t RealTimeTimingLibrary::RoutePort(uint32_t port) const
{
  // An empty mask counts as port 0 alone; countr_zero of 0 would be 32, past the port tables. With
  // mask 0b0110, port 2 stays 2 and port 0 goes to port 1.
  const uint32_t mask = m_outputMask ? m_outputMask : 1;
  if (port < 32 && (mask >> port & 1))
    return port;
  return uint32_t(std::countr_zero(mask));
}

MidiOutPort* RealTimeTimingLibrary::PortFor(uint32_t port)
{
  if (port >= m_ports.size())
    return nullptr;
  // Asked for on first use and then kept until kCodeDevicesChanged clears the table. Ports 0 and 1
  // both ask for device 0, port 3 for device 2. A null answer is not remembered, so the next call
  // asks again.
  if (!m_ports[port])
    m_ports[port] = m_devices.Output(port == 0 ? 0 : int(port) - 1);
  return m_ports[port];
}

// Applies the key map first, then the output mask, and last the mute and transposition of the
// channel where the message ends up.
void RealTimeTimingLibrary::SendShort(uint32_t port, uint32_t message, int64_t due)
{
  uint8_t status = message & 0xFF;
  uint8_t data1 = (message >> 8) & 0x7F;
  const uint8_t data2 = (message >> 16) & 0x7F;
  uint32_t channel = status & 0x0F;
  const uint8_t type = status & 0xF0;
  // System messages (0xF0 and up) have no channel; their low four bits belong to the status and
  // must not be remapped.
  if (type != 0xF0 && port < 32) {
    const uint16_t key = m_keyMap[port << 4 | channel];
    port = key >> 4;
    channel = key & 0x0F;
    status = uint8_t(type | channel);
  }
  port = RoutePort(port);
  MidiOutPort* out = PortFor(port);
  if (!out)
    return;
  const uint16_t key = uint16_t(port << 4 | channel);
  // Indexed by the key as written, before transposition, and holds the key actually sent. If key
  // 60 went out as 65 and the transposition then changes, the note-off for 60 still ends 65.
  uint8_t& sounding = m_sounding[port][channel][data1];
  // In MIDI a note-on with velocity 0 is a note-off, so it takes the next branch.
  if (type == 0x90 && data2 > 0) {
    // Muting holds back new notes only; note-offs still pass, so a note already sounding can end.
    if (m_channelFlags[key] & 0x80)
      return;
    const int sent = std::clamp(int(data1) + m_transpose[key] + m_generalTranspose, 0, 127);
    if (sounding != kSilent) {
      // The same key struck again: end the first note where the second starts.
      out->Send(uint32_t(0x80 | channel) | uint32_t(sounding) << 8);
    }
    sounding = uint8_t(sent);
    data1 = uint8_t(sent);
  } else if (type == 0x80 || type == 0x90) {
    // No note is on for this key, because it was muted or has already been silenced, so there is
    // nothing to end.
    if (sounding == kSilent)
      return;
    data1 = sounding;
    sounding = kSilent;
  } else if (type == 0xA0) {
    data1 = uint8_t(std::clamp(int(data1) + m_transpose[key] + m_generalTranspose, 0, 127));
  }
  out->SetStamps(due, Now());
  out->Send(uint32_t(status) | uint32_t(data1) << 8 | uint32_t(data2) << 16);
}

// Ends each note that SendShort has entered in m_sounding. Notes from StartNote and kCodeDirect
// are not entered there and are not touched.
void RealTimeTimingLibrary::SilenceAll(int64_t now)
{
  for (uint32_t port = 0; port < m_sounding.size(); ++port)
    for (uint32_t channel = 0; channel < 16; ++channel)
      for (uint8_t& sent : m_sounding[port][channel]) {
        if (sent == kSilent)
          continue;
        // Reads the table directly and not through PortFor, so that no device is opened just to be
        // silenced.
        if (MidiOutPort* out = m_ports[port]) {
          out->SetStamps(now, now);
          out->Send(0x80 | channel | uint32_t(sent) << 8);
        }
        sent = kSilent;
      }
}

// Runs one code under the caller's lock. From MidiMessage, due and now are the same; from a
// record, due is the moment it was meant for.
void RealTimeTimingLibrary::Command(uint32_t code, uint32_t value, int64_t due, int64_t now)
{
  const uint32_t top = Top(code);
  if (top < kCodeDirect) {
    SendShort(top, code & 0xFFFFFF, due);
    return;
  }
  // Bits 12..23 hold the channel key, such as 0x023 for port 2, channel 3. The volume codes use
  // the same bits for a plain port number.
  const uint32_t key = (code >> 12) & 0xFFF;
  switch (top) {
    case kCodeDirect: {
      // Thru and direct messages go to the devices of the value's mask as
      // they are: no transposition, no mute.
      const uint32_t mask = value ? value : (m_outputMask ? m_outputMask : 1);
      for (uint32_t port = 0; port < 32; ++port)
        if (mask >> port & 1)
          if (MidiOutPort* out = PortFor(port)) {
            out->SetStamps(due, Now());
            out->Send(code & 0xFFFFFF);
          }
      break;
    }
    case kCodeMute:
      // Setting all channels overwrites each channel's own flags, unlike the general transposition
      // below, which is kept apart and added to the channel's value.
      if (key == kAllChannelsKey)
        m_channelFlags.fill(uint8_t(code & 0xFF));
      else if (key < m_channelFlags.size())
        m_channelFlags[key] = uint8_t(code & 0xFF);
      break;
    case kCodeTranspose: {
      // The low byte is read as signed: 0xF4 is -12, and 0xE0, which is -32, is held to -24.
      const int8_t semitones = int8_t(std::clamp(int(int8_t(code & 0xFF)), -24, 24));
      if (key == kAllChannelsKey)
        m_generalTranspose = semitones;
      else if (key < m_transpose.size())
        m_transpose[key] = semitones;
      break;
    }
    case kCodeLeftVolume:
    case kCodeRightVolume:
      // Ports with separate left and right levels take both.
      if (key < 32) {
        // Both levels are remembered because the port takes them as a pair: left at 50 with right
        // untouched at 100 sends 128 and 255.
        m_stereoLevels[key][top == kCodeLeftVolume ? 0 : 1] = uint8_t(std::min(int(code & 0xFF), 100));
        if (MidiOutPort* out = PortFor(key))
          out->SetStereoVolume(PortLevelForPercent(m_stereoLevels[key][0]),
                               PortLevelForPercent(m_stereoLevels[key][1]));
      }
      break;
    case kCodeVolume:
      if (key < 32)
        if (MidiOutPort* out = PortFor(key))
          out->SetVolume(PortLevelForPercent(int(code & 0xFF)));
      break;
    case kCodeReset:
      // Comes first so that the table agrees with the ports once all notes are off.
      SilenceAll(now);
      for (uint32_t port = 0; port < m_ports.size(); ++port)
        if (MidiOutPort* out = m_ports[port])
          for (uint32_t channel = 0; channel < 16; ++channel) {
            out->Send(0xB0 | channel | 121u << 8);  // reset all controllers
            out->Send(0xB0 | channel | 123u << 8);  // all notes off
          }
      break;
    case kCodeTickRate: {
      const uint32_t rate = (code >> 8) & 0xFFFF;
      // A zero rate would make the tick length infinite, so the code is ignored.
      if (rate == 0)
        break;
      Rebase(TickAt(now), now);
      m_tickRate = rate;
      m_smpte = code & 1;
      m_nsPerTick = 1e9 / double(rate);
      break;
    }
    case kCodeTimeBase: {
      const uint32_t base = (code >> 8) & 0xFFFF;
      if (base == 0)
        break;
      // The tick length is left as it is; the new base enters with the next tempo.
      m_timeBase = base;
      m_smpte = code & 1;
      break;
    }
    case kCodeTempo: {
      const uint32_t tempo = code & 0xFFFFFF;
      if (tempo >= 4 && !m_smpte) {
        Rebase(TickAt(now), now);
        m_tempo = tempo;
        m_nsPerTick = NsPerTickFromTempo();
      }
      break;
    }
    case kCodeDevicesChanged:
      // Must come before the pointers are cleared, since SilenceAll needs them to send its
      // note-offs.
      SilenceAll(now);
      if (value == 0) {
        m_ports.fill(nullptr);
        m_devices.Release();
      } else {
        m_outputMask = value;
      }
      break;
    case kCodeKeyMoved: {
      // The low 12 bits are the key being moved and the upper field is where it goes: old 0x003
      // with key 0x025 makes port 0, channel 3 play on port 2, channel 5.
      const uint32_t old = code & 0xFFF;
      if (key < m_keyMap.size() && old < m_keyMap.size())
        m_keyMap[old] = uint16_t(key);
      break;
    }
    case kCodeTempoScale: {
      const uint32_t faster = (code >> 12) & 0xFFF;
      const uint32_t slower = code & 0xFFF;
      // These limits keep the speed between 1/3 and 3, so NsAt does not divide by zero. A pair of
      // 120 and 100 gives 1.2.
      if (faster < 100 || faster > 300 || slower < 100 || slower > 300)
        break;
      Rebase(TickAt(now), now);
      m_speed = double(faster) / double(slower);
      break;
    }
    default:
      // 0x80 no operation, 0x90 start of playing (no count-in), 0x98 tempo
      // re-read, and codes this library does not know.
      break;
  }
}

void RealTimeTimingLibrary::StartClock(const TimerData& data, bool run)
{
  const int64_t now = Now();
  m_data = data;
  m_active = data.buffer;
  // A zero mask keeps the ports chosen earlier.
  if (data.outputMask)
    m_outputMask = data.outputMask;
  double start = data.startTime;
  Buffer* buffer = Find(m_active);
  // The start record is used up only when playing begins, and its time wins over a held position.
  if (run && buffer && buffer->count > 0 && Top(buffer->records[buffer->head].messageForward) == kCodeNop) {
    // A start record names the position where playing begins.
    start = buffer->records[buffer->head].time;
    buffer->head = (buffer->head + 1) % buffer->records.size();
    --buffer->count;
  } else if (m_holding) {
    start = m_heldTick;
  }
  Rebase(start, now);
  if (run) {
    m_running = true;
    m_holding = false;
    // Makes a first WM_PERIOD due at once, so the program need not wait a full period for its
    // first prompt.
    m_nextPeriodNs = now;
  } else {
    m_running = false;
    m_holding = true;
    m_heldTick = start;
  }
}

void RealTimeTimingLibrary::SetTimerData(uint32_t tickPeriod, uint32_t barPeriod, uint32_t beatPeriod,
                                         uint32_t clockPeriod, int32_t startTime, uint32_t window,
                                         uint32_t buffer, uint32_t flags, uint32_t outputMask)
{
  std::lock_guard lock(m_mutex);
  // Forgets an earlier pause, so StartClock takes startTime; it then holds that position for the
  // next StartTimer.
  m_holding = false;
  StartClock({tickPeriod, barPeriod, beatPeriod, clockPeriod, startTime, window, buffer, flags, outputMask}, false);
}

void RealTimeTimingLibrary::StartTimer(uint32_t tickPeriod, uint32_t barPeriod, uint32_t beatPeriod,
                                       uint32_t clockPeriod, int32_t startTime, uint32_t window, uint32_t buffer,
                                       uint32_t flags, uint32_t outputMask)
{
  {
    std::lock_guard lock(m_mutex);
    StartClock({tickPeriod, barPeriod, beatPeriod, clockPeriod, startTime, window, buffer, flags, outputMask}, true);
  }
  m_wake.NotifyAll();
}

void RealTimeTimingLibrary::StopTimer()
{
  {
    std::lock_guard lock(m_mutex);
    // A second stop changes nothing, so the held position survives. It is kept as a double to
    // resume within the tick.
    if (m_running) {
      const int64_t now = Now();
      m_heldTick = TickAt(now);
      m_holding = true;
      m_running = false;
      SilenceAll(now);
    }
  }
  m_wake.NotifyAll();
}

void RealTimeTimingLibrary::EnableSound(uint32_t outputMask)
{
  std::lock_guard lock(m_mutex);
  m_outputMask = outputMask ? outputMask : 1;
  // Open the devices now rather than on the timing thread at the first note.
  for (uint32_t port = 0; port < 32; ++port)
    if (m_outputMask >> port & 1)
      PortFor(port);
}

void RealTimeTimingLibrary::DisableSound()
{
  std::lock_guard lock(m_mutex);
  // Ends what sounds now; the clock and the output mask are left alone.
  SilenceAll(Now());
}

void RealTimeTimingLibrary::StartNote(uint32_t channel, uint32_t key, uint32_t velocity, uint32_t outputMask)
{
  std::lock_guard lock(m_mutex);
  // Plays on the lowest port of the mask, or port 0 for an empty mask, past the key map, mute and
  // transposition.
  const uint32_t port = outputMask ? uint32_t(std::countr_zero(outputMask)) : 0;
  channel &= 0x0F;
  key &= 0x7F;
  if (MidiOutPort* out = PortFor(port)) {
    const int64_t now = Now();
    out->SetStamps(now, now);
    out->Send(0x90 | channel | key << 8 | (velocity & 0x7F) << 16);
    // StopNote gets no mask, so it looks up here which port to send the note-off to.
    m_notePort[channel][key] = uint8_t(port);
  }
}

void RealTimeTimingLibrary::StopNote(uint32_t channel, uint32_t key, uint32_t /*unused*/)
{
  std::lock_guard lock(m_mutex);
  channel &= 0x0F;
  key &= 0x7F;
  if (MidiOutPort* out = PortFor(m_notePort[channel][key])) {
    const int64_t now = Now();
    out->SetStamps(now, now);
    out->Send(0x80 | channel | key << 8);
  }
}

void RealTimeTimingLibrary::MidiMessage(uint32_t code, uint32_t value)
{
  {
    std::lock_guard lock(m_mutex);
    const int64_t now = Now();
    Command(code, value, now, now);
  }
  // The command may have changed the clock rate, which moves the moment the thread is waiting for.
  m_wake.NotifyAll();
}

void RealTimeTimingLibrary::GoToTime(int32_t time, uint32_t window, uint32_t buffer, uint32_t /*unused*/)
{
  {
    std::lock_guard lock(m_mutex);
    const int64_t now = Now();
    m_data.window = window;
    m_active = buffer;
    // While playing, the clock moves at once and sounding notes are cut; while stopped, the
    // position is held for the next StartTimer.
    if (m_running) {
      SilenceAll(now);
      Rebase(time, now);
    } else {
      m_holding = true;
      m_heldTick = time;
    }
  }
  m_wake.NotifyAll();
}

void RealTimeTimingLibrary::StopRecord()
{
  std::lock_guard lock(m_mutex);
  // Handles count up from 1, so 0 finds no buffer and RecordInput drops its input.
  m_recordBuffer = 0;
}

void RealTimeTimingLibrary::StartRecord(uint32_t buffer, uint32_t window)
{
  std::lock_guard lock(m_mutex);
  m_recordBuffer = buffer;
  m_recordWindow = window;
}

void RealTimeTimingLibrary::RecordInput(uint32_t message)
{
  std::lock_guard lock(m_mutex);
  Buffer* buffer = Find(m_recordBuffer);
  // Input is dropped when no recording is on or the buffer is full; older records are not
  // overwritten.
  if (!buffer || buffer->count == buffer->records.size())
    return;
  TimerBufferRecord record;
  record.time = int32_t(m_running ? TickAt(Now()) : (m_holding ? m_heldTick : 0));
  record.messageForward = record.messageBackward = message;
  // The write end follows from head and count: with 8 slots, head 6 and count 3, the record goes
  // to slot 1.
  buffer->records[(buffer->head + buffer->count) % buffer->records.size()] = record;
  ++buffer->count;
  // Further input is stored without a message while one is pending, so the program should empty
  // the buffer for each message it handles.
  if (!buffer->pendingInput) {
    buffer->pendingInput = true;
    m_sink.Post(PostedMessage{m_recordWindow, WM_INPUTEVENT, message, record.time});
  }
}

uint32_t RealTimeTimingLibrary::AllocCircularBuffer(uint32_t capacity)
{
  // A capacity of 0 would make the index arithmetic divide by zero; the returned 0 is not a valid
  // handle.
  if (capacity == 0 || capacity > kPlayBufferRecords * 16)
    return 0;
  std::lock_guard lock(m_mutex);
  const uint32_t handle = m_nextHandle++;
  m_buffers[handle] = std::make_unique<Buffer>(capacity);
  return handle;
}

void RealTimeTimingLibrary::FreeCircularBuffer(uint32_t buffer)
{
  std::lock_guard lock(m_mutex);
  // Playing must end before the active buffer goes. The held position is dropped too, so the next
  // start uses its own start time.
  if (buffer == m_active) {
    if (m_running)
      SilenceAll(Now());
    m_running = false;
    m_holding = false;
    m_active = 0;
  }
  if (buffer == m_recordBuffer)
    m_recordBuffer = 0;
  m_buffers.erase(buffer);
}

int RealTimeTimingLibrary::IsBufFull(uint32_t buffer)
{
  std::lock_guard lock(m_mutex);
  Buffer* found = Find(buffer);
  // With 256 slots, 252 records still leave room and 253 report full. An unknown handle also
  // reports full, which stops a caller from filling it.
  return !found || found->count + kBufferHeadroom > found->records.size();
}

int RealTimeTimingLibrary::IsBufEmpty(uint32_t buffer)
{
  std::lock_guard lock(m_mutex);
  Buffer* found = Find(buffer);
  return !found || found->count == 0;
}

void RealTimeTimingLibrary::PutEvent(uint32_t buffer, const TimerBufferRecord* record)
{
  bool wake = false;
  {
    std::lock_guard lock(m_mutex);
    Buffer* found = Find(buffer);
    // A record for a full buffer is dropped without notice, so the caller should ask IsBufFull
    // first.
    if (!found || !record || found->count == found->records.size())
      return;
    found->records[(found->head + found->count) % found->records.size()] = *record;
    ++found->count;
    found->lastPut = *record;
    found->hasLastPut = true;
    // Only a record put into an empty buffer becomes the front one; behind others it does not
    // change the next wake time.
    wake = found->count == 1 && m_running && buffer == m_active;
  }
  if (wake)
    m_wake.NotifyAll();
}

int RealTimeTimingLibrary::GetEvent(uint32_t buffer, TimerBufferRecord* record)
{
  std::lock_guard lock(m_mutex);
  Buffer* found = Find(buffer);
  if (!found || !record || found->count == 0)
    return 0;
  *record = found->records[found->head];
  // Takes from the same end as the timing thread, so a record read here will not be played.
  found->head = (found->head + 1) % found->records.size();
  --found->count;
  return 1;
}

int32_t RealTimeTimingLibrary::GetNextTime(uint32_t buffer)
{
  std::lock_guard lock(m_mutex);
  Buffer* found = Find(buffer);
  return found && found->count > 0 ? found->records[found->head].time : INT32_MAX;
}

int32_t RealTimeTimingLibrary::GetLastPutTime(uint32_t buffer)
{
  std::lock_guard lock(m_mutex);
  Buffer* found = Find(buffer);
  return found && found->hasLastPut ? found->lastPut.time : INT32_MAX;
}

int RealTimeTimingLibrary::GetLastPutEvent(uint32_t buffer, TimerBufferRecord* record)
{
  std::lock_guard lock(m_mutex);
  Buffer* found = Find(buffer);
  if (!found || !record || !found->hasLastPut)
    return 0;
  *record = found->lastPut;
  return 1;
}

void RealTimeTimingLibrary::ChangeDir(uint32_t buffer)
{
  std::lock_guard lock(m_mutex);
  if (Buffer* found = Find(buffer))
    found->direction = found->direction >= 0 ? -1 : 1;
}

int RealTimeTimingLibrary::CBufGetDir(uint32_t buffer)
{
  std::lock_guard lock(m_mutex);
  Buffer* found = Find(buffer);
  // The direction is 1 or -1, so 0 marks an unknown handle.
  return found ? found->direction : 0;
}

void RealTimeTimingLibrary::CBufSetDir(uint32_t buffer, int direction)
{
  std::lock_guard lock(m_mutex);
  if (Buffer* found = Find(buffer))
    found->direction = direction < 0 ? -1 : 1;
}

int RealTimeTimingLibrary::IsPending_WM_PERIOD(uint32_t buffer)
{
  std::lock_guard lock(m_mutex);
  Buffer* found = Find(buffer);
  return found && found->pendingPeriod;
}

int RealTimeTimingLibrary::IsPending_WM_TAKENEVENT(uint32_t buffer)
{
  std::lock_guard lock(m_mutex);
  Buffer* found = Find(buffer);
  return found && found->pendingTaken;
}

int RealTimeTimingLibrary::IsPending_WM_INPUTEVENT(uint32_t buffer)
{
  std::lock_guard lock(m_mutex);
  Buffer* found = Find(buffer);
  return found && found->pendingInput;
}

void RealTimeTimingLibrary::SetPending_WM_PERIOD(uint32_t buffer, uint32_t value)
{
  {
    std::lock_guard lock(m_mutex);
    if (Buffer* found = Find(buffer))
      found->pendingPeriod = value != 0;
  }
  // NextWake leaves the period out while it is pending, so the thread has to look again once the
  // flag is cleared.
  m_wake.NotifyAll();
}

void RealTimeTimingLibrary::SetPending_WM_TAKENEVENT(uint32_t buffer, uint32_t value)
{
  std::lock_guard lock(m_mutex);
  if (Buffer* found = Find(buffer)) {
    found->pendingTaken = value != 0;
    // Ids taken meanwhile are reported at once, one per handshake.
    if (!found->pendingTaken && buffer == m_active)
      PostTaken(*found);
  }
}

void RealTimeTimingLibrary::SetPending_WM_INPUTEVENT(uint32_t buffer, uint32_t value)
{
  std::lock_guard lock(m_mutex);
  if (Buffer* found = Find(buffer))
    found->pendingInput = value != 0;
}

bool RealTimeTimingLibrary::IsRunning() const
{
  std::lock_guard lock(m_mutex);
  return m_running;
}

int32_t RealTimeTimingLibrary::CurrentTick()
{
  std::lock_guard lock(m_mutex);
  if (m_running)
    return int32_t(TickAt(Now()));
  return m_holding ? int32_t(m_heldTick) : 0;
}

TimerData RealTimeTimingLibrary::LastTimerData() const
{
  std::lock_guard lock(m_mutex);
  // A copy made under the lock; its window may come from a later GoToTime.
  return m_data;
}

}  // namespace kv::midi
