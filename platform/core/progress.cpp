#include "platform/core/progress.h"

namespace kv {
namespace {

Progress g_nullProgress;
Progress* g_progress = nullptr;

}  // namespace

void Progress::Begin(std::string_view text, int total)
{
  if (m_depth++ == 0) {
    m_cancelled = false;
    OnShow(text, total);
  }
}

void Progress::Step(int position)
{
  if (m_depth > 0)
    OnStep(position);
}

bool Progress::Cancelled()
{
  if (m_depth > 0 && !m_cancelled)
    m_cancelled = OnPollCancel();
  return m_cancelled;
}

void Progress::End()
{
  if (m_depth == 0)
    return;
  if (--m_depth == 0) {
    OnHide();
    m_cancelled = false;
  }
}

Progress& CurrentProgress()
{
  return g_progress ? *g_progress : g_nullProgress;
}

Progress* InstallProgress(Progress* p)
{
  Progress* previous = g_progress;
  g_progress = p;
  return previous;
}

}  // namespace kv
