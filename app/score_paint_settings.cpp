/*
 * Gathers what a score page is painted with from the view and document settings blocks and the
 * caller's mode word. The blocks are read afresh on each call and nothing is kept, so a changed
 * setting shows at the next painting. Several values share a byte or word and are masked out of it
 * here.
 */
#include "app/score_paint_settings.h"

#include "app/settings_blocks.h"
#include "platform/core/bytes.h"

#include <algorithm>

namespace app {
namespace {

// VAVViewSettings: the colour table's entries (COLORREF) from byte 4.
constexpr size_t kColourTable = 4;
constexpr int kScorePaneBackground = 1;
constexpr int kStandardColour = 3;
constexpr int kGraphColour = 4;
constexpr int kInactiveSystemFill = 13;  // byte 56
constexpr int kHiddenColour = 14;
// Four entries in a row, one for each voice: 16 to 19 here and 20 to 23 for the hidden colours.
constexpr int kVoiceColours = 16;
constexpr int kHiddenVoiceColours = 20;
constexpr uint16_t kColourModeBits = 0x3;
constexpr uint16_t kFullTupletRatio = 0x1000;


// Entries are four bytes apart, so entry 3 is read from byte 4 + 4 * 3 = 16. The mask drops the
// top byte and keeps the 24 colour bits.
kv::Colour ViewColour(int entry)
{
  return kv::LoadU32LE(Settings().VAVViewSettings.data(), kColourTable + 4 * size_t(entry)) & 0xFFFFFF;
}

}  // namespace

PagePaintSettings ScorePaintSettings(uint32_t modeWord)
{
  const SettingsBlocks& blocks = Settings();
  PagePaintSettings settings;
  const uint16_t flags = kv::LoadU16LE(blocks.VAVViewSettings.data(), vav_view::kDisplayFlags);
  settings.viewFlags = flags;
  settings.modeWord = modeWord;
  settings.measureNumbers = blocks.VAVViewSettings[vav_view::kMeasureNumbers];
  const uint8_t options = blocks.VAVDocumentSettings[vav_document::kViewOptions];
  settings.tupletStyle = options & vav_document::kTripletAngleMask;
  settings.brokenBarlines =
      (blocks.VAVDocumentSettings[vav_document::kBarlineOptions] & vav_document::kBreakBarlines) != 0;
  settings.solidVoiceLines = (options & vav_document::kSolidVoiceLines) != 0;
  settings.showTupletRatio = (flags & kFullTupletRatio) != 0;

  ViewColours& colours = settings.colours;
  colours.colourMode = flags & kColourModeBits;
  colours.graphLayout = blocks.VAVViewSettings[vav_view::kControllerModes] & 0x0F;
  colours.standard = ViewColour(kStandardColour);
  colours.graph = ViewColour(kGraphColour);
  colours.hidden = ViewColour(kHiddenColour);
  for (int v = 0; v < 4; ++v) {
    colours.voice[size_t(v)] = ViewColour(kVoiceColours + v);
    colours.hiddenVoice[size_t(v)] = ViewColour(kHiddenVoiceColours + v);
  }
  settings.staffLines = colours.standard;
  settings.paneStaffLines = colours.graph;
  settings.paneBackground = ViewColour(kScorePaneBackground);
  settings.inactiveFill = ViewColour(kInactiveSystemFill);
  // One byte holds two settings: 0x21 gives graphLayout 1 from the low half above and graphContent
  // 0x20, left unshifted, from the high half.
  const uint8_t controller = blocks.VAVViewSettings[vav_view::kControllerModes];
  const uint8_t heights = blocks.VAVViewSettings[vav_view::kControllerHeights];
  settings.graphContent = controller & 0xF0;
  // Content 0x20 takes its height from the high half of the byte, other contents from the low
  // half, and steps above 6 are cut to 6. With heights 0x93 that is 9, cut to 6, for content 0x20,
  // and 3 otherwise.
  settings.graphHeightStep = std::min((settings.graphContent == 0x20 ? heights >> 4 : heights) & 0x0F, 6);
  return settings;
}

}  // namespace app
