// Carries a mirror's highlight messages (0x601..0x605) to the score view
// that registered as its highlight target: the mirror names the view by
// its window, and the message is posted to it on the user-interface thread.
// Everything else a MIDI document asks of the play side goes on to the
// output that was installed before.
#pragma once

#include "midi/midi_doc.h"

class ScoreViewPosting : public MidiDocOutput {
 public:
  /// Installs itself in front of the current output.
  ScoreViewPosting();
  /// Puts the previous output back.
  ~ScoreViewPosting() override;
  ScoreViewPosting(const ScoreViewPosting&) = delete;
  ScoreViewPosting& operator=(const ScoreViewPosting&) = delete;

  void SendMessage(uint32_t code, uint32_t value) override;
  void PrimePlayer(CMidDoc& doc) override;
  void ReleasePlayer(CMidDoc& doc) override;
  void ShowConsole(bool show) override;
  void ShowMiniConsole(bool show) override;
  /// window is the QObject of a score view (a window message target).
  void PostToView(void* window, uint32_t message, uint32_t wParam, int32_t lParam) override;
  void NotifyTrackStrips(uint16_t key, int first, int last) override;

 private:
  MidiDocOutput* m_previous;
};
