/*
 * Turns the stored recognition options into a page text stage owned by the caller.
 */
#include "app/page_text_option.h"

#include "app/settings_blocks.h"
#include "recognition/text/page_text_stage.h"

namespace {

constexpr uint8_t kTextRecognitionBit = 0x10;
constexpr int kNoDictionary = 9;

}  // namespace

std::unique_ptr<RecognizedPageText> PageTextStageFromSettings()
{
  const auto& options = app::Settings().VAVDocumentSettings;
  if ((options[app::vav_document::kRecognitionOptions] & kTextRecognitionBit) == 0)
    return nullptr;
  // "No Spell Check" reads the page without a language dictionary.
  const int language = options[app::vav_document::kLanguageIndex];
  // Indexes from 9 up all become 9: 12 gives 9, while 3 stays 3.
  return std::make_unique<RecognizedPageText>(language >= kNoDictionary ? kNoDictionary : language);
}
