#include "midi/name_sets.h"

namespace {
const MidiNameSets* g_nameSets = nullptr;
}

MidiKeyNameSet MidiNameSets::GetKeyNameSet(int set) const
{
  MidiKeyNameSet names;
  if (set >= 7 && set <= 9) {
    names.firstStringId = 22301;
    names.firstKey = 35;
    names.count = 47;
  }
  names.mode = set == 10 ? 0 : 1;
  return names;
}

const MidiNameSets& MidiCurrentNameSets()
{
  static const MidiNameSets builtIn;
  return g_nameSets != nullptr ? *g_nameSets : builtIn;
}

const MidiNameSets* MidiSetNameSets(const MidiNameSets* sets)
{
  const MidiNameSets* previous = g_nameSets;
  g_nameSets = sets;
  return previous;
}
