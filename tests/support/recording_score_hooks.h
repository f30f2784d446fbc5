// Recording fakes of the score store's services: every call is logged, and
// the MIDI facade hands out identifiers 1, 2, ... and has a settable number
// of enabled output ports.
#pragma once

#include <string>
#include <vector>

#include "score/hooks.h"

namespace kvtest {

class RecordingScoreMidiFacade : public ScoreMidiFacade {
 public:
  RecordingScoreMidiFacade() : m_scope(*this) {}

  int PrepareScoreTrack(ScoreHeaderBuffer*, ScoreBuffer*, int partIndex, int track) override
  {
    calls.push_back("PrepareScoreTrack " + std::to_string(partIndex) + " " + std::to_string(track));
    return 1;
  }
  int16_t MirrorNote(ScoreHeaderBuffer*, ScoreBuffer*, const MirrorNoteRequest& r) override
  {
    calls.push_back("MirrorNote " + std::to_string(r.staff) + " @" + std::to_string(r.recordOffset));
    return ++lastIdentifier;
  }
  int EnabledOutputPortCount() override { return ports; }
  int RebuildScoreTrackList(ScoreHeaderBuffer*, ScoreBuffer*) override
  {
    calls.push_back("RebuildScoreTrackList");
    return 1;
  }

  // The solver's side: the measure holds the length it is asked for.
  uint32_t MirrorStaffEvents(ScoreBuffer*, const MirrorMeasureRequest& r) override
  {
    measures.push_back(r);
    return r.lengthTicks & ~(3u << 29);
  }
  void EmitStaffObjectsToMidi(ScoreBuffer*, const MirrorMeasureRequest&, const MirrorVoiceRequest& r) override
  {
    voices.push_back(r);
  }

  std::vector<std::string> calls;
  std::vector<MirrorMeasureRequest> measures;
  std::vector<MirrorVoiceRequest> voices;
  int16_t lastIdentifier = 0;
  int ports = 1;

 private:
  ScopedScoreMidiFacade m_scope;
};

class RecordingScoreDocumentServices : public ScoreDocumentServices {
 public:
  RecordingScoreDocumentServices() : m_scope(*this) {}
  int SwapOutStaffDataForScore(ScoreHeaderBuffer*, std::string& path) override
  {
    path = "swap" + std::to_string(swappedOut.size());
    swappedOut.emplace_back(path);
    return result;
  }
  int SwapInStaffDataForScore(ScoreHeaderBuffer*, std::string_view path) override
  {
    swappedIn.emplace_back(path);
    return result;
  }
  std::vector<std::string> swappedOut, swappedIn;
  int result = 1;

 private:
  ScopedScoreDocumentServices m_scope;
};

}  // namespace kvtest
