/*
 * Supplies the answers the score store gets while no other subsystem has installed a service, and
 * the exchange of services at run time. Each Current function looks up its pointer in StoreGlobals
 * on every call and falls back to a function-local static of the base class, so callers get a
 * usable reference either way. Each Install function swaps that pointer and hands back the earlier
 * one, which the caller needs in order to restore it. The base methods largely do nothing or give
 * neutral answers; StepChannelPort holds real logic, walking the MIDI port and channel pairs for
 * the code that hands out channels.
 */
#include "score/hooks.h"

#include "score/store_globals.h"

namespace {

// Slot is a reference to the stored pointer, so the old value must be read before the assignment.
// Neither object is deleted or copied.
template <typename T>
T* Swap(T*& slot, T* value)
{
  T* previous = slot;
  slot = value;
  return previous;
}

}  // namespace

int ScoreMidiFacade::PrepareScoreTrack(ScoreHeaderBuffer*, ScoreBuffer*, int, int)
{
  return 0;
}
int16_t ScoreMidiFacade::MirrorNote(ScoreHeaderBuffer*, ScoreBuffer*, const MirrorNoteRequest&)
{
  return 0;
}
void ScoreMidiFacade::MirrorMoveEvent(ScoreHeaderBuffer*, ScoreBuffer*, int, int, int, int) {}
int ScoreMidiFacade::RebuildScoreTrackList(ScoreHeaderBuffer*, ScoreBuffer*)
{
  return 0;
}
int ScoreMidiFacade::SyncStaffOfSystem(ScoreBuffer*, int)
{
  return 0;
}

int ScoreMidiFacade::SyncBarRangeToMidi(ScoreBuffer*, int, int, int, int, int, int, int, int, int, int)
{
  return 0;
}
void ScoreMidiFacade::MarkScoreMidiChanged(ScoreBuffer*) {}

int ScoreMidiFacade::InvalidateScoreMidi(ScoreBuffer*)
{
  return 0;
}
int ScoreMidiFacade::GetMeasureAttributes(ScoreBuffer*, MirrorMeasureRequest&)
{
  return 0;
}
void ScoreMidiFacade::DeleteMeasureEvents(ScoreBuffer*, const MirrorMeasureRequest&) {}
uint32_t ScoreMidiFacade::MirrorStaffEvents(ScoreBuffer*, const MirrorMeasureRequest& request)
{
  // Clears bits 29 and 30 and keeps the rest: 480 ticks with bit 30 set come back as plain 480.
  return request.lengthTicks & ~(3u << 29);
}
void ScoreMidiFacade::MirrorColumnMarks(ScoreBuffer*, const MirrorMeasureRequest&, const ::MirrorColumnMarks&) {}
void ScoreMidiFacade::EmitStaffObjectsToMidi(ScoreBuffer*, const MirrorMeasureRequest&, const MirrorVoiceRequest&) {}
void ScoreMidiFacade::MirrorAddLyric(ScoreBuffer*, const MirrorMeasureRequest&, int16_t, int32_t) {}
void ScoreMidiFacade::FinishMeasureEvents(ScoreBuffer*, const MirrorMeasureRequest&) {}
void ScoreMidiFacade::ShiftClosingMarker(ScoreBuffer*, const MirrorMeasureRequest&, int) {}
void ScoreMidiFacade::MirrorSetTempo(ScoreBuffer*, const MirrorMeasureRequest&, int32_t, int) {}
void ScoreMidiFacade::SetInitialTempo(ScoreBuffer*, int) {}
void ScoreMidiFacade::FinishScoreMidDocUpdate(ScoreBuffer*) {}
int ScoreMidiFacade::FindMeasureAcrossSystems(ScoreBuffer*, const MirrorMeasureRequest&, bool,
                                              MirrorBoundary&)
{
  return 0;
}
void ScoreMidiFacade::SyncPartControllers(ScoreBuffer*, int, int) {}
int ScoreMidiFacade::IsMeasureEndLinked(ScoreBuffer*, const MirrorMeasureRequest&)
{
  return 0;
}
int ScoreMidiFacade::SyncChordSymbolToMidi(ScoreBuffer*, int, int, MeasureWorkTable&, MeasureWorkTable&, int)
{
  // 1 counts as success here, so a caller does not take the absent mirror for a failed solve.
  return 1;
}
void ScoreMidiFacade::SortChordNotesForMidi(ScoreBuffer*, MeasureWorkTable&) {}
void ScoreMidiFacade::AssignVoiceSlots(ScoreBuffer*, MeasureWorkTable&) {}
int ScoreMidiFacade::SetChordVoiceAtPoint(ScoreBuffer*, int, int, int)
{
  return -1;
}
int ScoreMidiFacade::EnabledOutputPortCount()
{
  // One port keeps the walk of StepChannelPort on port 0 until an installed facade reports more.
  return 1;
}
int ScoreMidiFacade::PortOrdinalToDevice(int ordinal)
{
  return ordinal;
}
int ScoreMidiFacade::DeviceToPortOrdinal(int device)
{
  return device;
}

int ScoreMidiFacade::GetInstrumentNameText(int, int, std::string& out)
{
  // Emptied so that text left in the caller's string cannot pass for a name; it also agrees with
  // the returned length of 0.
  out.clear();
  return 0;
}

int ScoreMidiFacade::GetDrumNameText(int, int, std::string& out)
{
  out.clear();
  return 0;
}

void ScoreMidiFacade::InitChannelPort(uint8_t& port, uint8_t& channel, int& direction)
{
  port = 0;
  channel = 0;
  direction = 1;
}

// Expects a pair already inside the walk and changes all three arguments in place. A direction of
// 0 counts as upward. The port count comes from the virtual EnabledOutputPortCount, so an
// installed facade decides where the walk turns.
void ScoreMidiFacade::StepChannelPort(uint8_t& port, uint8_t& channel, int& direction)
{
  int step = direction < 0 ? -1 : 1;
  int next = channel + step;
  // Jumps over 9 in the direction of travel: going up, 8 leads to 10; going down, 10 leads to 8.
  if (next == 9)
    next = 9 + step;
  if (next < 0) {
    if (port > 0) {
      --port;
      channel = 15;
    } else {
      // Port 0 channel 0 was the pair just left, so the turn resumes at 1 and does not yield 0
      // twice.
      channel = 1;
      direction = 1;
    }
  } else if (next >= 16) {
    if (port < EnabledOutputPortCount() - 1) {
      ++port;
      channel = 0;
    } else {
      // The upper turn works likewise: with one port, channel 15 is followed by 14 and the
      // direction becomes -1.
      channel = 14;
      direction = -1;
    }
  } else {
    channel = static_cast<uint8_t>(next);
  }
}

int ScoreDocumentServices::SwapOutStaffDataForScore(ScoreHeaderBuffer*, std::string& path)
{
  path.clear();
  return 0;
}
int ScoreDocumentServices::SwapInStaffDataForScore(ScoreHeaderBuffer*, std::string_view)
{
  return 0;
}

int TempoListService::HasTempoBuffer(ScoreBuffer*)
{
  return 0;
}
void TempoListService::RebuildTempoAt(ScoreBuffer*, int, int) {}
std::vector<TempoListService::TempoEntry> TempoListService::UpdateTempoFromStave(ScoreBuffer*, int, int, int)
{
  return {};
}
int TempoListService::ReloadTempoBuffer(ScoreBuffer*)
{
  return 0;
}

ScoreMidiFacade& CurrentScoreMidiFacade()
{
  // Built on the first call and shared by later ones. A reference obtained before an install keeps
  // naming the earlier object, so fetch it again afterwards.
  static ScoreMidiFacade none;
  return StoreGlobals().midiFacade ? *StoreGlobals().midiFacade : none;
}

ScoreDocumentServices& CurrentScoreDocumentServices()
{
  static ScoreDocumentServices none;
  return StoreGlobals().documentServices ? *StoreGlobals().documentServices : none;
}

TempoListService& CurrentTempoListService()
{
  static TempoListService none;
  return StoreGlobals().tempoList ? *StoreGlobals().tempoList : none;
}

ScoreMidiFacade* InstallScoreMidiFacade(ScoreMidiFacade* f)
{
  return Swap(StoreGlobals().midiFacade, f);
}
ScoreDocumentServices* InstallScoreDocumentServices(ScoreDocumentServices* s)
{
  return Swap(StoreGlobals().documentServices, s);
}
TempoListService* InstallTempoListService(TempoListService* s)
{
  return Swap(StoreGlobals().tempoList, s);
}


NewPageSettings ScoreSettingsService::NewPage()
{
  // The member defaults apply: 2550 by 3300 pixels at 300 dots per inch is a page of 8.5 by 11
  // inches.
  return {};
}

ScoreSettingsService& CurrentScoreSettingsService()
{
  static ScoreSettingsService none;
  return StoreGlobals().settings ? *StoreGlobals().settings : none;
}

ScoreSettingsService* InstallScoreSettingsService(ScoreSettingsService* s)
{
  return Swap(StoreGlobals().settings, s);
}
