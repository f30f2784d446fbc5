// Three output devices (ports 0, the mapper, to 3) put in place of the
// machine's for a test's life; the chosen-port mask is given back after.
#pragma once

#include <cstdint>

#include "midi/device_masks.h"
#include "midi/midi_doc.h"

namespace kvtest {

class ThreeOutputs : public MidiDeviceSource {
 public:
  ThreeOutputs() : m_previous(MidiSetDeviceSource(this)), m_mask(OutputPortMaskByte) {}
  ~ThreeOutputs() override
  {
    MidiSetDeviceSource(m_previous);
    OutputPortMaskByte = m_mask;
  }
  int InputCount() const override { return 0; }
  int OutputCount() const override { return 3; }
  MidiInCaps InputCaps(int) const override { return {}; }
  MidiOutCaps OutputCaps(int) const override { return {}; }

 private:
  MidiDeviceSource* m_previous;
  uint32_t m_mask;
};

}  // namespace kvtest
