// The MIDI-in monitor: the chosen input devices are opened and every short
// message that arrives is passed straight to the MIDI output while MIDI
// thru is on. The device callbacks run on the devices' threads; they read
// only the atomics below and send through the timing library, which takes
// commands from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace kv::midi {
class MidiInputDevice;
}

/// Kinds of input callback.
inline constexpr uint32_t MIM_DATA = 0x3C3;
inline constexpr uint32_t MIM_MOREDATA = 0x3CC;

struct MidiInMonitorState {
  static constexpr int kMaxInputs = 16;
  static constexpr uint32_t kThruBit = 1u << 10;

  uint32_t openMask = 0;  // bit i: input device i is open
  std::array<kv::midi::MidiInputDevice*, kMaxInputs> handles{};
  uint32_t inputMask = 1;       // the stored input-device mask
  uint32_t outputMaskValue = 0;  // the output mask the devices dialog gave
  std::atomic<uint32_t> optionWord{0};  // bit 10: MIDI thru
  // Published by the current MIDI document for the input threads.
  std::atomic<uint32_t> documentOutputMask{0};
  std::atomic<int> directChannel{-1};
  std::atomic<uint32_t> cachedOutputMask{0};

  void Reset();
};

MidiInMonitorState& MidiInState();

/// Opens and starts the input devices of mask (closing the others first);
/// nothing when mask is already open. A device that fails is reported and
/// left out of the open mask.
void MidiInOpenDevices(uint32_t mask);
void MidiInCloseDevices();
uint32_t GetMidiInDeviceMask();
void SetMidiInDeviceMask(uint32_t mask);
void SetMidiOutDeviceMask(uint32_t mask);
/// Sets or clears MIDI thru; the new option word.
uint32_t SetMidiThru(int on);
int IsMidiThruOn();
void MidiInForward(uint32_t message);
/// What the input callback does with each message: active sensing is
/// dropped, the rest forwarded.
void MidiInLogMessage(uint32_t kind, uint32_t message, uint32_t timeStamp);
/// A short message to the current document's output ports at once, on its
/// direct channel when it has one (system messages keep theirs).
void SendShortMidiMessage(uint32_t message);
/// The output device and channel of the short messages above (a MIDI
/// keyboard played through), stored in the current document; 0 when no
/// document is current.
int SetCurrentMidiChannel(int device, int channel);
