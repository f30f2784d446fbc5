#include "app/console_score_edits.h"

#include "app/score_doc.h"
#include "app/settings_blocks.h"
#include "score_midi/score_midi_link.h"
#include "score_midi/score_to_midi.h"
#include "score/instruments.h"
#include "score/score_header.h"

ConsoleScoreEdits::ConsoleScoreEdits()
{
  m_previous = console::SetScoreEditRunner([](CMidDoc& mirror, const std::function<void()>& write) {
    CEMFDoc* document = CEMFDoc::FindDocForScore(static_cast<ScoreBuffer*>(mirror.m_pScore));
    if (!document) {
      write();
      return;
    }
    // The voice settings live in the part records, which only a whole-score
    // step brings back: the change is written into the edit's copy.
    CScoreSession context(document->Header(), nullptr);
    if (!document->BeginEdit(&context)) {
      write();
      return;
    }
    void* live = mirror.m_pScore;
    mirror.m_pScore = context.m_pScore;
    write();
    mirror.m_pScore = live;
    // Voice settings move nothing on the pages: the systems stay put.
    document->CommitEditKeepingLayout(&context, 1);
    // The mirror follows the score that is current now.
    FindScoreMidDoc(document->Header(), document->Score());
  });
  m_previousDefaults = console::SetScoreDefaultsRunner([](CMidDoc& mirror) {
    auto* score = static_cast<ScoreBuffer*>(mirror.m_pScore);
    CEMFDoc* document = CEMFDoc::FindDocForScore(score);
    if (!document)
      return;
    ScopedCurrentScore current(document->Header());
    AssignMidiChannels(score);
    RefreshVoiceDefaults(score);
    ConvertScoreToMidi(score, 3, 256);
    document->SetModifiedFlag(true);
  });
  // Voice labels show instrument colours in the score views' colour mode.
  m_previousColourMode = console::SetScoreColourModeSource([] { return app::ScoreColorMode(); });
}

ConsoleScoreEdits::~ConsoleScoreEdits()
{
  console::SetScoreEditRunner(std::move(m_previous));
  console::SetScoreDefaultsRunner(std::move(m_previousDefaults));
  console::SetScoreColourModeSource(std::move(m_previousColourMode));
}
