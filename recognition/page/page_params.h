// Thresholds of page-structure recognition, with their units. Lengths in U
// (dpi / 64, 4 px at 300 dpi) or staff spaces scale with the page; the
// defaults are the values the engraved test pages are recognised with.
#pragma once

struct PageParams {};
