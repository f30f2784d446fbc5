// The Text Recognition option of the recognition options: the page text
// stage a recognition job runs with when the option is on.
#pragma once

#include <memory>

class RecognizedPageText;

// The stage for the stored option and language; null when the option is off.
std::unique_ptr<RecognizedPageText> PageTextStageFromSettings();
