/*
 * Forwards mirror lookups to one process-wide link pointer; installing a link returns the one it
 * replaces, so a caller can put that back afterwards.
 */
#include "midi/score_mirror_link.h"

namespace {

ScoreMirrorLink* g_link = nullptr;

}  // namespace

ScoreMirrorLink* InstallScoreMirrorLink(ScoreMirrorLink* link)
{
  ScoreMirrorLink* previous = g_link;
  g_link = link;
  return previous;
}

CMidDoc* FindScoreMirror(ScoreHeaderBuffer* context, ScoreBuffer* score)
{
  return g_link && context ? g_link->FindScoreMidDoc(context, score) : nullptr;
}

bool FindScoreMirrorEventAddress(const CMidiEvent& event, uint32_t& recordOffset, uint32_t& address)
{
  return g_link && g_link->FindEventAddress(event, recordOffset, address);
}
