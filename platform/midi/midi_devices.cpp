/*
 * Keeps the output and input devices behind plain indexes. An output is registered either with an
 * opener, which runs at the first Output call for its index, or as a port owned elsewhere that
 * counts as open at once. Inputs are stored as ready objects whose own Open starts them. The
 * lists, entry states and status text are shared under one mutex.
 */
#include "platform/midi/midi_devices.h"

#include <mutex>

#include "platform/midi/fluid_synth.h"
#include "platform/midi/rtmidi_ports.h"

namespace kv::midi {

std::unique_ptr<MidiDevices> MidiDevices::System()
{
  auto devices = std::make_unique<MidiDevices>();
  // Added before the ALSA names so that it gets index 0; two listed ALSA outputs then become 1 and
  // 2. Nothing is opened here.
  devices->AddOutput(kBuiltInSynthName, [](std::string* error, std::string* status) -> std::unique_ptr<MidiOutPort> {
    return FluidSynthPort::Create(FluidSynthPort::Options{}, error, status);
  });
  // The lambda keeps its own copy of the name, because it runs after the loop variable is gone.
  for (const std::string& name : ListAlsaOutputs())
    devices->AddOutput(name, [name](std::string* error, std::string*) -> std::unique_ptr<MidiOutPort> {
      return RtMidiOutPort::Open(name, error);
    });
  for (const std::string& name : ListAlsaInputs())
    devices->AddInput(std::make_unique<RtMidiInputDevice>(name));
  return devices;
}

void MidiDevices::AddOutput(std::string name, Opener opener)
{
  std::lock_guard lock(m_mutex);
  m_outputs.push_back(OutputEntry{std::move(name), std::move(opener), nullptr, nullptr, false});
}

void MidiDevices::AddOutput(std::string name, MidiOutPort& port)
{
  std::lock_guard lock(m_mutex);
  // Without an opener the entry only borrows the port and never deletes it.
  m_outputs.push_back(OutputEntry{std::move(name), nullptr, nullptr, &port, false});
}

void MidiDevices::AddInput(std::unique_ptr<MidiInputDevice> device)
{
  std::lock_guard lock(m_mutex);
  m_inputs.push_back(std::move(device));
}

int MidiDevices::OutputCount() const
{
  std::lock_guard lock(m_mutex);
  return int(m_outputs.size());
}

int MidiDevices::InputCount() const
{
  std::lock_guard lock(m_mutex);
  return int(m_inputs.size());
}

std::string MidiDevices::OutputName(int device) const
{
  std::lock_guard lock(m_mutex);
  return device >= 0 && device < int(m_outputs.size()) ? m_outputs[size_t(device)].name : std::string();
}

std::string MidiDevices::InputName(int device) const
{
  std::lock_guard lock(m_mutex);
  return device >= 0 && device < int(m_inputs.size()) ? m_inputs[size_t(device)]->Name() : std::string();
}

MidiOutPort* MidiDevices::Output(int device)
{
  std::lock_guard lock(m_mutex);
  if (device < 0 || device >= int(m_outputs.size()))
    return nullptr;
  OutputEntry& entry = m_outputs[size_t(device)];
  // An open port, an earlier failure and a borrowed port all end here; for the failure entry.open
  // is null.
  if (entry.open || entry.failed || !entry.opener)
    return entry.open;
  std::string error;
  std::string status;
  // The opener runs with the mutex held, so it must not call back into this object, and other
  // callers wait until it returns.
  entry.owned = entry.opener(&error, &status);
  entry.open = entry.owned.get();
  // A device that failed once is not tried again on every message.
  entry.failed = entry.open == nullptr;
  if (!entry.open)
    m_status = entry.name + ": " + error;
  else if (!status.empty())
    m_status = status;
  return entry.open;
}

void MidiDevices::Release()
{
  std::lock_guard lock(m_mutex);
  for (OutputEntry& entry : m_outputs) {
    // A borrowed port keeps its pointer, since no opener could bring it back.
    if (!entry.opener)
      continue;
    // Pointers that Output returned earlier for this entry are invalid from here on.
    entry.owned.reset();
    entry.open = nullptr;
    // The next Output call may try a failed device again.
    entry.failed = false;
  }
}

MidiInputDevice* MidiDevices::Input(int device)
{
  std::lock_guard lock(m_mutex);
  return device >= 0 && device < int(m_inputs.size()) ? m_inputs[size_t(device)].get() : nullptr;
}

std::string MidiDevices::Status() const
{
  std::lock_guard lock(m_mutex);
  return m_status;
}

}  // namespace kv::midi
