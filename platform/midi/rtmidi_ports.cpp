/*
 * Lists, opens and drives ALSA sequencer ports through RtMidi. Each listing uses a short-lived
 * client, while an opened port keeps its own client in a Handle until it is closed or destroyed.
 * Both Open methods check the sequencer, build the handle, find the port by name, open it and then
 * ask whether it is really open. Outgoing messages are unpacked from 32 bits into bytes, and
 * incoming bytes are packed the same way on the callback's thread.
 */
#include "platform/midi/rtmidi_ports.h"

#include <RtMidi.h>
#include <unistd.h>

namespace kv::midi {

namespace {

constexpr const char* kClientName = "Korvandeli Guitar";

// With this callback set, RtMidi reports errors here instead of throwing, and a newer text
// replaces the older one. Constructors run before it is set, so their errors still arrive as
// exceptions.
void KeepError(RtMidiError::Type /*type*/, const std::string& text, void* user)
{
  *static_cast<std::string*>(user) = text;
}

// The port index of a name, -1 when absent.
template <typename Midi>
int FindPort(Midi& midi, const std::string& name)
{
  // Ports that share a name cannot be told apart; the first one wins.
  const unsigned count = midi.getPortCount();
  for (unsigned i = 0; i < count; ++i)
    if (midi.getPortName(i) == name)
      return int(i);
  return -1;
}

template <typename Midi>
std::vector<std::string> ListPorts()
{
  std::vector<std::string> names;
  if (!AlsaSequencerAvailable())
    return names;
  try {
    Midi midi(RtMidi::LINUX_ALSA, kClientName);
    std::string error;
    midi.setErrorCallback(KeepError, &error);
    const unsigned count = midi.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
      // A port without a name could not be found again by FindPort, so it is left out.
      std::string name = midi.getPortName(i);
      if (!name.empty())
        names.push_back(std::move(name));
    }
  } catch (const RtMidiError&) {
    names.clear();
  }
  return names;
}

}  // namespace

bool AlsaSequencerAvailable()
{
  // Tests for read and write permission only; the device is not opened.
  return access("/dev/snd/seq", R_OK | W_OK) == 0;
}

std::vector<std::string> ListAlsaOutputs()
{
  return ListPorts<RtMidiOut>();
}

std::vector<std::string> ListAlsaInputs()
{
  return ListPorts<RtMidiIn>();
}

struct RtMidiOutPort::Handle {
  explicit Handle() : midi(RtMidi::LINUX_ALSA, kClientName) {}
  RtMidiOut midi;
};

std::unique_ptr<RtMidiOutPort> RtMidiOutPort::Open(const std::string& name, std::string* error)
{
  if (!AlsaSequencerAvailable()) {
    if (error)
      *error = "The ALSA sequencer is not available.";
    return nullptr;
  }
  // The constructor is private, so make_unique cannot be used.
  std::unique_ptr<RtMidiOutPort> port(new RtMidiOutPort);
  try {
    port->m_handle = std::make_unique<Handle>();
  } catch (const RtMidiError& failure) {
    if (error)
      *error = failure.getMessage();
    return nullptr;
  }
  RtMidiOut& midi = port->m_handle->midi;
  // RtMidi keeps this address, which stays valid because the port lives on the heap and is not
  // moved.
  midi.setErrorCallback(KeepError, &port->m_lastError);
  const int index = FindPort(midi, name);
  if (index < 0) {
    if (error)
      *error = "The MIDI output \"" + name + "\" is not connected.";
    return nullptr;
  }
  midi.openPort(unsigned(index), kClientName);
  // A failed openPort does not throw once the error callback is set, so the result has to be asked
  // for.
  if (!midi.isPortOpen()) {
    if (error)
      *error = port->m_lastError.empty() ? "The MIDI output \"" + name + "\" cannot be opened." : port->m_lastError;
    return nullptr;
  }
  return port;
}

// Defined here because unique_ptr needs the complete Handle to delete it.
RtMidiOutPort::~RtMidiOutPort() = default;

void RtMidiOutPort::Send(uint32_t message)
{
  const uint8_t status = message & 0xFF;
  if ((status & 0x80) == 0)
    return;
  // 0x403C90 becomes 90 3C 40. A status of 0xC0 has one data byte, so only two bytes are sent.
  const unsigned char bytes[3] = {status, uint8_t(message >> 8 & 0x7F), uint8_t(message >> 16 & 0x7F)};
  m_handle->midi.sendMessage(bytes, size_t(1 + ShortMessageDataCount(status)));
}

struct RtMidiInputDevice::Handle {
  Handle() : midi(RtMidi::LINUX_ALSA, kClientName) {}
  RtMidiIn midi;
  MidiInputCallback callback;
  std::string lastError;
};

RtMidiInputDevice::RtMidiInputDevice(std::string name) : m_name(std::move(name)) {}

RtMidiInputDevice::~RtMidiInputDevice()
{
  std::string ignored;
  Close(&ignored);
}

bool RtMidiInputDevice::Open(MidiInputCallback callback, std::string* error)
{
  if (m_handle)
    return true;
  if (!AlsaSequencerAvailable()) {
    if (error)
      *error = "The ALSA sequencer is not available.";
    return false;
  }
  std::unique_ptr<Handle> handle;
  try {
    handle = std::make_unique<Handle>();
  } catch (const RtMidiError& failure) {
    if (error)
      *error = failure.getMessage();
    return false;
  }
  handle->midi.setErrorCallback(KeepError, &handle->lastError);
  const int index = FindPort(handle->midi, m_name);
  if (index < 0) {
    if (error)
      *error = "The MIDI input \"" + m_name + "\" is not connected.";
    return false;
  }
  // Stored before the port opens, since messages may arrive from that moment.
  handle->callback = std::move(callback);
  // The trampoline only hands each short message on.
  handle->midi.setCallback(
      [](double stamp, std::vector<unsigned char>* bytes, void* user) {
        auto* self = static_cast<Handle*>(user);
        // More than three bytes do not fit the packed form and are dropped.
        if (!bytes || bytes->empty() || bytes->size() > 3)
          return;
        uint32_t message = 0;
        // The first byte lands lowest: 90 3C 40 becomes 0x403C90.
        for (size_t i = 0; i < bytes->size(); ++i) message |= uint32_t((*bytes)[i]) << (8 * i);
        self->callback(message, stamp);
      },
      handle.get());
  // Leaves out system exclusive, timing and active sensing messages.
  handle->midi.ignoreTypes(true, true, true);
  handle->midi.openPort(unsigned(index), kClientName);
  if (!handle->midi.isPortOpen()) {
    if (error)
      *error = handle->lastError.empty() ? "The MIDI input \"" + m_name + "\" cannot be opened." : handle->lastError;
    return false;
  }
  // Only a handle with an open port is kept, so IsOpen can go by the pointer alone.
  m_handle = std::move(handle);
  return true;
}

bool RtMidiInputDevice::Close(std::string* /*error*/)
{
  if (!m_handle)
    return true;
  // RtMidi holds a raw pointer to the handle, so delivery stops before the handle is destroyed.
  m_handle->midi.cancelCallback();
  m_handle->midi.closePort();
  m_handle.reset();
  return true;
}

}  // namespace kv::midi
