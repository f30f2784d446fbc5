/*
 * Chains in front of the output MidiSetDocOutput hands back: most calls pass on to it, PostToView
 * goes to the view's window instead, and the destructor reinstates it, so nested instances must be
 * destroyed in reverse order.
 */
#include "app/score_view_posting.h"

#include <QObject>

#include "platform/qt/window_message.h"

ScoreViewPosting::ScoreViewPosting() : m_previous(MidiSetDocOutput(this)) {}

ScoreViewPosting::~ScoreViewPosting()
{
  MidiSetDocOutput(m_previous);
}

void ScoreViewPosting::SendMessage(uint32_t code, uint32_t value)
{
  // With no earlier output the request is dropped.
  if (m_previous)
    m_previous->SendMessage(code, value);
}

void ScoreViewPosting::PrimePlayer(CMidDoc& doc)
{
  if (m_previous)
    m_previous->PrimePlayer(doc);
}

void ScoreViewPosting::ReleasePlayer(CMidDoc& doc)
{
  if (m_previous)
    m_previous->ReleasePlayer(doc);
}

void ScoreViewPosting::ShowConsole(bool show)
{
  if (m_previous)
    m_previous->ShowConsole(show);
}

void ScoreViewPosting::ShowMiniConsole(bool show)
{
  if (m_previous)
    m_previous->ShowMiniConsole(show);
}

// The uint32_t step stops sign extension: -2 arrives as 0xFFFFFFFE in a 64-bit intptr_t.
void ScoreViewPosting::PostToView(void* window, uint32_t message, uint32_t wParam, int32_t lParam)
{
  // The lParam is a packed score address: its bits go through unchanged.
  kv::PostWindowMessage(static_cast<QObject*>(window), message, wParam, intptr_t(uint32_t(lParam)));
}

void ScoreViewPosting::NotifyTrackStrips(uint16_t key, int first, int last)
{
  if (m_previous)
    m_previous->NotifyTrackStrips(key, first, last);
}
