// Layout of a whole page: every chord of every staff laid out again (stems,
// heads, accidentals, beams), so that drawing finds its geometry in the
// records. Staff scale; writes only rectangles and layout bytes.
#pragma once

#include <optional>
#include <span>

#include "notation/note_group_layout.h"
#include "notation/page_painting.h"

struct ScoreBuffer;

/// Whether a page layout arches every slur over its chords again, or keeps
/// the shape of a slur that has one (a score opened from a file, where the
/// chords stand where the shapes were made).
enum class SlurLayout { ArchAll, KeepShapes };

/// Lays out every chord of one staff stream, the staves above and below
/// lying at the given distances (staff scale); the number laid out.
int LayoutStaffStream(std::span<uint8_t> stream, const CStaffDrawContext& ctx, std::optional<int> above,
                      std::optional<int> below, SlurLayout slurLayout = SlurLayout::ArchAll);

/// Ties and slurs follow the chords at the given offsets (every one when
/// none are given): a tie whose start or end note is in one of them is laid
/// out between its heads again, a slur over one of them is shaped over its
/// chords again (on the side it lies, when chords are given). Ties only
/// when ties is set. With KeepShapes a slur that has a shape keeps it. The
/// number of curves laid out.
int LayoutStaffCurves(std::span<uint8_t> stream, const CStaffDrawContext& ctx,
                      std::span<const int> chords = {}, bool ties = true,
                      SlurLayout slurLayout = SlurLayout::ArchAll);

/// Lays out every chord of the page; the number laid out, -1 when the score
/// has no such page.
int LayoutScorePage(ScoreBuffer* score, PageRef page, SlurLayout slurLayout = SlurLayout::ArchAll);
/// Places every tempo mark of the page again (above the measure numbers it
/// would cover); 0, or -1 when the score has no such page.
int RelayoutPageTempoMarks(ScoreBuffer* score, PageRef page);
