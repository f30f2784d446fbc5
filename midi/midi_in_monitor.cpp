/*
 * Opens the chosen MIDI inputs and echoes their short messages to the MIDI output while thru is
 * on. A device callback enters MidiInLogMessage, which filters the message and passes it through
 * MidiInForward to SendShortMidiMessage, where the ports and channel are picked. All of it works
 * on the one state object from MidiInState, whose masks and channel must be set from outside the
 * callbacks.
 */
#include "midi/midi_in_monitor.h"

#include <string>

#include "midi/midi_doc.h"
#include "midi/midi_doc_context.h"
#include "midi/timer_binding.h"
#include "platform/core/questions.h"
#include "platform/core/settings.h"
#include "platform/midi/midi_port.h"

void MidiInMonitorState::Reset()
{
  // Closing comes first because MidiInCloseDevices finds the devices through openMask and handles,
  // which the next lines wipe.
  MidiInCloseDevices();
  openMask = 0;
  handles.fill(nullptr);
  inputMask = 1;
  outputMaskValue = 0;
  optionWord = 0;
  documentOutputMask = 0;
  directChannel = -1;
  cachedOutputMask = 0;
}

MidiInMonitorState& MidiInState()
{
  static MidiInMonitorState state;
  return state;
}

namespace {

void ReportError(const std::string& text)
{
  kv::ShowMessage(text, {}, kv::MessageIcon::Error);
}

// The output mask for direct messages when no document gives one: the
// stored "OutDevs", read once on the user-interface thread.
void FillCachedOutputMask()
{
  MidiInMonitorState& state = MidiInState();
  if (state.cachedOutputMask != 0)
    return;
  const int32_t stored = kv::CurrentSettings().ReadInt("Midi Devs", "OutDevs").value_or(1);
  // Zero means "not read yet" in the cache, so a stored 0 becomes 1.
  state.cachedOutputMask = stored != 0 ? uint32_t(stored) : 1u;
}

}  // namespace

void MidiInOpenDevices(uint32_t mask)
{
  MidiInMonitorState& state = MidiInState();
  if (mask == state.openMask)
    return;
  MidiInCloseDevices();
  // Filled before a device opens, since its callback may send at once and falls back on this mask.
  FillCachedOutputMask();
  state.openMask = mask;
  kv::midi::MidiDevices* devices = TimerDevices();
  for (int i = 0; i < MidiInMonitorState::kMaxInputs; ++i) {
    if (!(mask >> i & 1))
      continue;
    kv::midi::MidiInputDevice* device = devices ? devices->Input(i) : nullptr;
    std::string error = "There is no MIDI input device " + std::to_string(i + 1) + ".";
    // The callback only hands each message on.
    const bool opened = device && device->Open(
                                      [](uint32_t message, double stamp) {
                                        MidiInLogMessage(MIM_DATA, message, uint32_t(stamp * 1000));
                                      },
                                      &error);
    if (!opened) {
      // With mask 5 and input 2 failing, openMask ends as 1. A later call with 5 then differs from
      // it and tries again.
      state.openMask &= ~(1u << i);
      ReportError(error);
      continue;
    }
    state.handles[size_t(i)] = device;
  }
}

void MidiInCloseDevices()
{
  MidiInMonitorState& state = MidiInState();
  for (int i = 0; i < MidiInMonitorState::kMaxInputs; ++i) {
    kv::midi::MidiInputDevice*& device = state.handles[size_t(i)];
    if (!(state.openMask >> i & 1) || !device)
      continue;
    std::string error;
    if (!device->Close(&error)) {
      // The bit and handle stay set after a failed close, so the next call tries this device
      // again.
      ReportError(error);
      continue;
    }
    device = nullptr;
    state.openMask &= ~(1u << i);
  }
}

uint32_t GetMidiInDeviceMask()
{
  return MidiInState().inputMask;
}

void SetMidiInDeviceMask(uint32_t mask)
{
  MidiInState().inputMask = mask;
}

void SetMidiOutDeviceMask(uint32_t mask)
{
  MidiInState().outputMaskValue = mask;
}

uint32_t SetMidiThru(int on)
{
  std::atomic<uint32_t>& word = MidiInState().optionWord;
  // The fetch calls return the word before the change, so the bit is applied again to give the new
  // word: from 0, switching on returns 0x400.
  return on ? word.fetch_or(MidiInMonitorState::kThruBit) | MidiInMonitorState::kThruBit
            : word.fetch_and(~MidiInMonitorState::kThruBit) & ~MidiInMonitorState::kThruBit;
}

int IsMidiThruOn()
{
  return (MidiInState().optionWord.load() & MidiInMonitorState::kThruBit) != 0;
}

void MidiInForward(uint32_t message)
{
  if (IsMidiThruOn())
    SendShortMidiMessage(message);
}

void MidiInLogMessage(uint32_t kind, uint32_t message, uint32_t /*timeStamp*/)
{
  if (kind != MIM_DATA && kind != MIM_MOREDATA)
    return;
  if (message == 0xFE)
    return;
  MidiInForward(message);
}

void SendShortMidiMessage(uint32_t message)
{
  MidiInMonitorState& state = MidiInState();
  uint32_t mask = state.documentOutputMask;
  if (mask == 0)
    mask = state.cachedOutputMask;
  if (mask == 0)
    mask = 1;
  const int channel = state.directChannel;
  // On direct channel 3 a note-on status 0x90 goes out as 0x93. From 0xF0 up the low four bits are
  // part of the status, not a channel, so they stay.
  if (channel >= 0 && (message & 0xF0) != 0xF0)
    message = (message & ~0x0Fu) | uint32_t(channel & 0x0F);
  if (kv::midi::TimingLibrary* lib = TimerLib())
    lib->MidiMessage(kv::midi::kCodeDirect << 24 | (message & 0xFFFFFF), mask);
}

int SetCurrentMidiChannel(int device, int channel)
{
  CMidDoc* doc = dynamic_cast<CMidDoc*>(&MidiCurrentDoc());
  if (!doc)
    return 0;
  doc->m_nDirectPort = device;
  doc->m_nDirectChannel = channel;
  MidiInState().directChannel = channel;  // what the input thread reads
  return 1;
}
