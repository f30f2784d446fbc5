/*
 * Turns a version number into two answers: whether such a file is accepted, and which fields its
 * layout has, so that a reader can branch on named flags.
 */
#include "editor/vav_format.h"

#include <iterator>

bool IsAcceptedVavVersion(int version)
{
  // Tested from the last range to the first, both ends included.
  for (int i = int(std::size(kVavAcceptedVersions)) - 1; i >= 0; --i) {
    // 277 is above 276 and below 281, so no range takes it.
    if (version >= kVavAcceptedVersions[i].low && version <= kVavAcceptedVersions[i].high)
      return true;
  }
  return false;
}

// Does not test acceptance; that is left to IsAcceptedVavVersion. Version 272 sets tempoList,
// oldVoiceBytes and oldExtraBlock but not midiArea.
VavFormat VavFormat::ForVersion(int v)
{
  VavFormat f;
  f.version = v;
  f.styles = v >= 267;
  f.oldDefaultStaffList = v < 276;
  f.measureOffset = v >= 286;
  f.tempoNoteValue = v >= 265;
  f.tempoList = v >= 271;
  f.midiArea = v >= 276;
  f.midiArea2 = v >= 287;
  f.instrumentOldWords = v < 276;
  f.slotInstrumentIndex = v >= 276;
  f.partTitleBlock = v >= 282;
  f.partDisplayByte = v >= 283;
  f.oldVoiceBytes = v < 273;
  f.lyricLineOffset = v >= 279;
  f.oldExtraBlock = v >= 270 && v <= 272;
  f.stringPool = v >= 266;
  f.recordFlags = v >= 285;
  f.wideLineMarkWord = v >= 278;
  f.lineMarkContSkip = v < 278;
  f.lineMarkContWord = v >= 284;
  f.groupEnds = v >= 280;
  f.wideStemLayout = v >= 273;
  f.noteLayoutBytes = v >= 274;
  f.widePedalWord = v >= 275;
  f.chordStringWord = v >= 266;
  f.curveControlPoints = v >= 266;
  return f;
}
