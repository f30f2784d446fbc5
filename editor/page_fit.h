// Systems laid out on pages, and the space checks around inserting or
// removing a system on a recognised page (a page with an image file).
#pragma once

#include <cstdint>

class CScoreEditor;
class CScoreSession;
class ScoreHeaderBuffer;
struct ScoreBuffer;

/// After the staff open in the row became wider by delta (narrower when
/// negative): its objects stretch by width / (width - delta), what stood
/// at the old end moves to the new end.
void ScaleStaffWidth(ScoreBuffer* score, int row, int delta);

/// Gives the first system's staff labels the room they need: the system's
/// left edge and label indent move to the measured width and its staves
/// narrow (or widen) by as much, their objects following. With growOnly a
/// system already wide enough is left alone. A page too narrow for the
/// names keeps a quarter of the system's width for the staves.
void FitFirstSystemLabels(CScoreEditor& editor, bool growOnly);

/// What the Insert System checks hand to the page fit: where a page break
/// was forced and the top margin to give the page after it.
struct SystemFitRequest {
  int32_t partIndex = -1;
  int32_t systemNumber = -1;  // running number of the system within its part
  int32_t partCounter = -1;   // counters of the fit pass
  int32_t systemCounter = -1;
  int32_t savedTopMargin = -1;
  int32_t active = 0;

  void Init(int isActive);
  /// At the requested system: the target page's top margin becomes 4 x the
  /// height of staff type 0 and the page loses its image; at the system
  /// after it: the saved top margin. 2 inactive or bad row, 1 not here, 0
  /// applied, -1 no descriptor.
  int Apply(CScoreEditor& editor, int row);
};

/// The part index and running system number of the row's system; 0, or -1
/// when the row is not on a system.
int GetSystemNumberInPart(SystemFitRequest* request, CScoreSession& session, int row);

/// Asks whether page n (from 1) may be enlarged for a system taller than
/// the page; true for OK.
bool CheckPageFit(int pageNumber);
