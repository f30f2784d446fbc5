// The colours objects and stems are drawn in, from the view's colour
// settings and the facts of the object. Each rule of ObjectColour overrides
// the ones before it.
#pragma once

#include <array>
#include <optional>

#include "platform/core/painter.h"

/// The colour settings of the view.
struct ViewColours {
  int colourMode = 0;             ///< 0 plain, 1 by voice, 2 by instrument
  bool greyOtherStaves = false;   ///< Show Active Staff
  int graphLayout = 0;            ///< graph pane display layout 0 to 3
  kv::Colour standard = 0;        ///< colour 3: staff lines and objects
  kv::Colour graph = 0;           ///< colour 4: graph panes
  kv::Colour hidden = 0x808080;   ///< colour 14: hidden objects
  std::array<kv::Colour, 4> voice{};        ///< colours 16-19
  std::array<kv::Colour, 4> hiddenVoice{};  ///< colours 20-23
};

inline constexpr kv::Colour kEditableColour = 0x466AB5;
inline constexpr kv::Colour kGreyColour = 0xC0C0C0;
inline constexpr kv::Colour kSelectedColour = 0xFF00FF;

/// What the rules ask of the object and the painting.
struct ObjectColourFacts {
  bool hiddenSymbolMode = false;
  bool hidden = false;
  bool editable = false;  ///< IsEditableSymbolTag of its tag
  bool editStaff = true;  ///< on the staff of the edit cursor
  bool selected = false;  ///< the object or its system
  int row = 0;            ///< cursor row drawn on
  bool paintingPane = false;
};

kv::Colour ObjectColour(const ViewColours& view, const ObjectColourFacts& facts);
/// By voice: the voice's colour; by instrument: the instrument's colour when
/// known; else the fallback.
kv::Colour VoiceColour(const ViewColours& view, int voice, kv::Colour fallback,
                       std::optional<kv::Colour> instrumentColour);
/// ObjectColour starting from the voice colour, with hidden stems in the
/// hidden voice colours when colouring by voice or instrument.
kv::Colour StemColour(const ViewColours& view, const ObjectColourFacts& facts, int voice,
                      std::optional<kv::Colour> instrumentColour);
