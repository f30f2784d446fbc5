// The protocol between the program and the MIDI timing library: the buffer
// record, the command codes of MidiMessage and the messages the library
// posts back.
//
// Library time is a signed 32-bit count of song ticks. An event id is
// track << 24 | index in the track's event list; -1 names no event. A
// channel key is port << 4 | channel; 0xFFF means every channel.
#pragma once

#include <cstdint>

namespace kv::midi {

/// One timed record of the circular buffer (20 bytes, passed by address).
struct TimerBufferRecord {
  int32_t time = 0;              // library time at which the record is due
  uint32_t messageForward = 0;   // code performed while playing forward
  uint32_t messageBackward = 0;  // code performed while playing backward
  int32_t idForward = -1;        // event id reported when taken forward
  int32_t idBackward = -1;       // event id reported when taken backward
};
static_assert(sizeof(TimerBufferRecord) == 20);

// Messages posted to the notification window.
inline constexpr uint32_t WM_PERIOD = 0x506;
inline constexpr uint32_t WM_TAKENEVENT = 0x507;
inline constexpr uint32_t kMsgRefill = 0x508;
inline constexpr uint32_t WM_INPUTEVENT = 0x509;
inline constexpr uint32_t kMsgPosition = 0x50A;
inline constexpr uint32_t kMsgTempoPlayed = 0x50B;
inline constexpr uint32_t kMsgProgramPlayed = 0x50C;
inline constexpr uint32_t kMsgVolumePlayed = 0x50D;
inline constexpr uint32_t kMsgPanPlayed = 0x50E;
inline constexpr uint32_t kMsgPendingChannel = 0x510;

// wParam of kMsgTempoPlayed.
inline constexpr uint32_t kTempoPlayed = 0x100;
inline constexpr uint32_t kTimeSignaturePlayed = 0x200;

// Top bytes of MidiMessage codes (below 0x7F: an output port and a short
// message).
inline constexpr uint32_t kCodeDirect = 0x7F;       // short message to the value's device mask
inline constexpr uint32_t kCodeNop = 0x80;          // buffer only: start record
inline constexpr uint32_t kCodeMute = 0x81;         // key << 12 | channel flags (bit 7 muted)
inline constexpr uint32_t kCodeTranspose = 0x82;    // key << 12 | signed semitones
inline constexpr uint32_t kCodeLeftVolume = 0x83;   // port << 12 | percent 0..100
inline constexpr uint32_t kCodeRightVolume = 0x84;  // port << 12 | percent 0..100
inline constexpr uint32_t kCodeVolume = 0x85;       // port << 12 | percent 0..100
inline constexpr uint32_t kCodeReset = 0x86;        // reset of the output channels
inline constexpr uint32_t kCodeTickRate = 0x87;     // ticks per second << 8 | SMPTE bit
inline constexpr uint32_t kCodeTimeBase = 0x88;     // ticks per whole note << 8 | SMPTE bit
inline constexpr uint32_t kCodeTempo = 0x89;        // microseconds per quarter note
inline constexpr uint32_t kCodeStartPlaying = 0x90;
inline constexpr uint32_t kCodeTimeSignature = 0x93;  // numerator << 16 | power << 8 | 32nds
inline constexpr uint32_t kCodeJump = 0x96;           // buffer only: target tick
inline constexpr uint32_t kCodeTempoReread = 0x98;
inline constexpr uint32_t kCodeDevicesChanged = 0x99;  // value: the new output mask
inline constexpr uint32_t kCodeKeyMoved = 0x9C;        // new key << 12 | old key
inline constexpr uint32_t kCodeTempoScale = 0x9D;      // level << 12 | level, each 100..300

inline constexpr uint32_t kNopMessage = kCodeNop << 24;
inline constexpr uint32_t kStartPlayingMessage = kCodeStartPlaying << 24;
inline constexpr uint32_t kResetMessage = kCodeReset << 24;
inline constexpr uint16_t kAllChannelsKey = 0xFFF;

/// Capacity of the playback buffer and of an audition buffer, in records.
inline constexpr uint32_t kPlayBufferRecords = 4096;
inline constexpr uint32_t kAuditionBufferRecords = 100;

}  // namespace kv::midi
