// The score clipboard format on the desktop clipboard: score selections
// travel as "EMFD" data under a private MIME type, so that other score
// windows of this program (and other instances) can paste them.
#pragma once

#include <cstdint>
#include <vector>

/// The MIME type of score clipboard data.
const char* ScoreClipMimeType();
/// Whether the clipboard holds score data.
bool IsScoreClipAvailable();
/// Replaces the clipboard's content with the data; false when empty.
bool PutScoreClip(const std::vector<uint8_t>& data);
/// A private copy of the clipboard's score data; empty when it holds none.
std::vector<uint8_t> TakeScoreClip();
