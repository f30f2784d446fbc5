// The progress API as the score subsystems use it (platform/core/progress.h),
// with EndProgress keeping the current score: the display's pump re-enters
// event dispatch, which may make another document's score current, so the
// score that was current when EndProgress began is current again after it.
// Callers that interleave store calls with the other progress calls make
// their score current again after each.
#pragma once

#include "platform/core/progress.h"

using kv::BeginProgress;
using kv::DeltaProgress;
using kv::SetProgressPos;
using kv::SetProgressRange;
using kv::SetProgressStep;
using kv::SetProgressText;
using kv::StepProgress;

/// kv::EndProgress, then the score current before it is made current again.
int EndProgress();
