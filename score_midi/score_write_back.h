// The score side of a MIDI mirror: instrument look-ups and the write-back of
// track and channel settings (from the consoles and the player) into the
// voice settings of the mirror's score. Installed for the program's life;
// every write goes through the score store's instrument functions with
// cursor row 3 placed on the part.
#pragma once

#include "midi/midi_doc.h"
#include "platform/core/scoped_service.h"

class ScoreWriteBack : public MidiScoreSide {
 public:
  int InstrumentTranspose(CMidDoc& doc, int instrument) override;
  std::optional<uint32_t> InstrumentColour(CMidDoc& doc, int instrument) override;
  int InstrumentCount(const CMidDoc& doc) override;
  void ApplyTrack(CMidDoc& doc, const TrackScoreValues& values) override;
  int SlotInstrument(CMidDoc& doc, int partSlot, int staffSlot, int voice) override;
  bool VoiceLocked(CMidDoc& doc, int partSlot, int staffSlot, int voice) override;
  int SlotSingleVoice(CMidDoc& doc, int partSlot, int track, int& voice) override;
  void TrackName(CMidDoc& doc, int partSlot, int track, std::string_view name) override;
  bool PlaybackSettings(CMidDoc& doc, const std::vector<uint8_t>& volumes, int8_t transposition,
                        bool write) override;
  bool Tempo(CMidDoc& doc, int bpm, bool write) override;
  void Reconvert(CMidDoc& doc) override;
  void EventVelocity(CMidDoc& doc, const CMidiEvent& event) override;
};

/// Installs a score side for a scope.
using ScopedScoreWriteBack = kv::ScopedService<MidiScoreSide, MidiSetScoreSide>;
