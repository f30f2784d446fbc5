// The tempo pictures behind the staves are not redrawn when systems come
// and go: while they are shown, a once-only notice says so.
#pragma once

/// Shows the notice unless the tempo graph is not shown behind the staves
/// or the user asked not to see it again.
void ShowTempoGraphNotice();
