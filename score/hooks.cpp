#include "score/hooks.h"

namespace {

struct InstalledServices {
  ScoreMidiFacade* midi = nullptr;
  ScoreDocumentServices* document = nullptr;
  TempoListService* tempo = nullptr;
  ScoreUndoService* undo = nullptr;
};

InstalledServices& Installed()
{
  static InstalledServices services;
  return services;
}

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
int ScoreMidiFacade::EnabledOutputPortCount()
{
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

void ScoreMidiFacade::StepChannelPort(uint8_t& port, uint8_t& channel, int& direction)
{
  int step = direction < 0 ? -1 : 1;
  int next = channel + step;
  if (next == 9)
    next = 9 + step;
  if (next < 0) {
    if (port > 0) {
      --port;
      channel = 15;
    } else {
      channel = 1;
      direction = 1;
    }
  } else if (next >= 16) {
    if (port < EnabledOutputPortCount() - 1) {
      ++port;
      channel = 0;
    } else {
      channel = 14;
      direction = -1;
    }
  } else {
    channel = static_cast<uint8_t>(next);
  }
}

int ScoreDocumentServices::SwapOutStaffDataForScore(ScoreHeaderBuffer*, std::string_view)
{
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
void TempoListService::ReloadTempoBuffer(ScoreBuffer*) {}

ScoreMidiFacade& CurrentScoreMidiFacade()
{
  static ScoreMidiFacade none;
  return Installed().midi ? *Installed().midi : none;
}

ScoreDocumentServices& CurrentScoreDocumentServices()
{
  static ScoreDocumentServices none;
  return Installed().document ? *Installed().document : none;
}

TempoListService& CurrentTempoListService()
{
  static TempoListService none;
  return Installed().tempo ? *Installed().tempo : none;
}

ScoreMidiFacade* InstallScoreMidiFacade(ScoreMidiFacade* f)
{
  return Swap(Installed().midi, f);
}
ScoreDocumentServices* InstallScoreDocumentServices(ScoreDocumentServices* s)
{
  return Swap(Installed().document, s);
}
TempoListService* InstallTempoListService(TempoListService* s)
{
  return Swap(Installed().tempo, s);
}

int ScoreUndoService::TakeFirstSnapshot(ScoreHeaderBuffer*)
{
  return 0;
}

ScoreUndoService& CurrentScoreUndoService()
{
  static ScoreUndoService none;
  return Installed().undo ? *Installed().undo : none;
}

ScoreUndoService* InstallScoreUndoService(ScoreUndoService* s)
{
  return Swap(Installed().undo, s);
}
