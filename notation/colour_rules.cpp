/*
 * Picks a drawing colour by running a start colour through a fixed chain of overrides, where the
 * last rule that applies wins. Objects start from the standard colour, stems from a voice or
 * instrument colour. Both then share one chain, so reordering it changes both.
 */
#include "notation/colour_rules.h"

namespace {

kv::Colour ApplyRules(const ViewColours& view, const ObjectColourFacts& facts, kv::Colour colour,
                      kv::Colour hiddenColour)
{
  if (facts.hiddenSymbolMode && facts.hidden)
    colour = hiddenColour;
  if (facts.editable)
    colour = kEditableColour;
  if (view.greyOtherStaves && !facts.editStaff)
    colour = kGreyColour;
  if (facts.selected)
    colour = kSelectedColour;
  // Comes after selection, so in layouts 2 and 3 a selected object loses its highlight too.
  if (view.graphLayout == 2 || view.graphLayout == 3)
    colour = view.graph;
  if (facts.row == 3)
    colour = view.standard;
  if (facts.paintingPane)
    colour = view.graph;
  return colour;
}

}  // namespace

kv::Colour ObjectColour(const ViewColours& view, const ObjectColourFacts& facts)
{
  return ApplyRules(view, facts, view.standard, view.hidden);
}

kv::Colour VoiceColour(const ViewColours& view, int voice, kv::Colour fallback,
                       std::optional<kv::Colour> instrumentColour)
{
  // The mask keeps the index inside the four entries: voice 5 takes entry 1.
  if (view.colourMode == 1)
    return view.voice[size_t(voice & 3)];
  if (view.colourMode == 2 && instrumentColour)
    return *instrumentColour;
  return fallback;
}

kv::Colour StemColour(const ViewColours& view, const ObjectColourFacts& facts, int voice,
                      std::optional<kv::Colour> instrumentColour)
{
  const kv::Colour start = VoiceColour(view, voice, view.standard, instrumentColour);
  const bool byVoice = view.colourMode == 1 || view.colourMode == 2;
  return ApplyRules(view, facts, start, byVoice ? view.hiddenVoice[size_t(voice & 3)] : view.hidden);
}
