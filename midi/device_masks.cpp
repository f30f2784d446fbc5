/*
 * Converts between device numbers and positions among the enabled devices, using two global masks
 * that LoadDeviceMaskBytes fills from the settings. Until then both masks are 1, so just entry 0
 * is enabled. Writing the stored masks leaves the working ones as they are until they are loaded
 * again or assigned directly.
 */
#include "midi/device_masks.h"

#include <algorithm>

#include "midi/midi_doc.h"
#include "platform/core/settings.h"

uint32_t InputDeviceMaskByte = 1;
uint32_t OutputPortMaskByte = 1;

namespace {

constexpr const char* kSection = "Midi Devs";

uint32_t ReadMask(const char* entry)
{
  return uint32_t(kv::CurrentSettings().ReadInt(kSection, entry).value_or(1));
}

void MaskAndCount(int input, uint32_t& mask, int& count)
{
  mask = input ? InputDeviceMaskByte : OutputPortMaskByte;
  count = input ? MidiInputDeviceCount() : MidiOutputPortCount();
}

}  // namespace

int MidiOutputPortCount()
{
  const MidiDeviceSource* devices = MidiCurrentDeviceSource();
  // With no device source the mapper still counts, giving 1. The upper clamp keeps the shifts in
  // the loops below within 32 bits.
  return std::clamp((devices ? devices->OutputCount() : 0) + 1, 1, kMaxMidiPorts);
}

int MidiInputDeviceCount()
{
  const MidiDeviceSource* devices = MidiCurrentDeviceSource();
  return std::clamp(devices ? devices->InputCount() : 0, 0, kMaxMidiPorts);
}

uint32_t ReadStoredInputMask()
{
  return ReadMask("InpDevs");
}

uint32_t ReadStoredOutputMask()
{
  return ReadMask("OutDevs");
}

void WriteStoredMasks(uint32_t inputMask, uint32_t outputMask)
{
  // A mask with bit 31 set is stored as a negative number, and the cast in ReadMask restores the
  // same bits.
  kv::CurrentSettings().WriteInt(kSection, "InpDevs", int32_t(inputMask));
  kv::CurrentSettings().WriteInt(kSection, "OutDevs", int32_t(outputMask));
}

void LoadDeviceMaskBytes()
{
  InputDeviceMaskByte = ReadStoredInputMask();
  OutputPortMaskByte = ReadStoredOutputMask();
}

uint8_t MaskOrdinalToDevice(int ordinal, int input)
{
  uint32_t mask = 0;
  int count = 0;
  MaskAndCount(input, mask, count);
  if (mask == 0)
    return 0;
  int seen = -1;
  int last = 0;
  // With mask 1101 binary and four devices, ordinal 1 gives bit 2 and ordinal 5 gives bit 3, the
  // last one seen.
  for (int bit = 0; bit < count && (mask >> bit) != 0; ++bit) {
    if (!(mask >> bit & 1))
      continue;
    ++seen;
    last = bit;
    if (seen == ordinal)
      return uint8_t(bit);
  }
  return uint8_t(last);
}

uint8_t MaskDeviceToOrdinal(int device, int input)
{
  uint32_t mask = 0;
  int count = 0;
  MaskAndCount(input, mask, count);
  if (mask == 0)
    return 0;
  int enabled = 0;
  for (int bit = 0; bit < count && (mask >> bit) != 0; ++bit) {
    // The device's own bit is counted before the test, hence the minus one: in mask 1101 binary,
    // device 2 counts bits 0 and 2 and gives 1.
    enabled += int(mask >> bit & 1);
    if (bit == device)
      return uint8_t(std::max(enabled - 1, 0));
  }
  return 0;
}
