// The chosen MIDI devices as bit masks: output port k (port 0 the mapper,
// port k >= 1 output device k - 1) and input device k. The masks are stored
// in the profile section "Midi Devs" ("OutDevs", "InpDevs", 32 bits, 1 when
// missing); the program keeps working copies of them. The copies keep all 32
// bits (their names are older than that): a port or device above 7 that was
// chosen is used.
#pragma once

#include <cstdint>

inline constexpr int kMaxMidiPorts = 32;

/// The working copies of the masks.
extern uint32_t InputDeviceMaskByte;
extern uint32_t OutputPortMaskByte;

/// Output ports: the output devices of the device list (MidiDeviceSource)
/// plus the mapper, at most 32. Input devices: at most 32.
int MidiOutputPortCount();
int MidiInputDeviceCount();

/// The stored masks (1 when missing).
uint32_t ReadStoredInputMask();
uint32_t ReadStoredOutputMask();
void WriteStoredMasks(uint32_t inputMask, uint32_t outputMask);
/// Fills the working copies from the stored masks.
void LoadDeviceMaskBytes();

/// The number of the ordinal-th enabled entry (from 0) of the input
/// (input != 0) or output working mask; past the last, the last enabled
/// one; 0 for an empty mask.
uint8_t MaskOrdinalToDevice(int ordinal, int input);
/// The position of a device among the enabled entries of the same mask; a
/// device whose own bit is clear gives the ordinal of the nearest enabled
/// entry below it; 0 when none.
uint8_t MaskDeviceToOrdinal(int device, int input);
