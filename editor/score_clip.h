// Score selections as clipboard data: the private "EMFD" format, written
// from the selection of a score and pasted back into a score.
//
// Layout (little-endian; every block opens with a one-byte tag):
//   u16 style count N, N text style images of 132 bytes (bit 0 of the last
//   word: a copied text uses the style), then blocks, then tag 0.
//   1 region:  u16 source staff height, i32 clef, i32 key, packed records,
//              16 zero bytes; one block per staff that holds a selection.
//   3 system:  in the first system block u16 system count, byte 3 and the
//              19714-byte score context (staff types, instruments, the
//              part's staff table); in every one the 532-byte system record
//              and one staff block (tag 2, the whole staff block) per staff.
// Packed records are the stream records with their x made relative to the
// region's left edge; a chord goes whole (its chord record with the
// syllable text, then its stems, heads, ties, beam and tuplet records), a
// span line with its '^' records, a text with its style and text.
//
// Clipboard data comes from any program: CheckScoreClip walks the whole of
// it, bounding every length, count and index by the data and the store's
// limits, before a paste changes anything; data that does not fit is
// refused whole.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "score/rect16.h"

class CScoreSession;
struct ScoreBuffer;

namespace clip {

inline constexpr uint8_t kEndBlock = 0;
inline constexpr uint8_t kRegionBlock = 1;
inline constexpr uint8_t kStaffBlock = 2;
inline constexpr uint8_t kSystemBlock = 3;
inline constexpr uint8_t kPageBlock = 4;
inline constexpr uint8_t kPartBlock = 5;

inline constexpr int kStyleSize = 132;
inline constexpr int kMaxStyles = 256;
inline constexpr int kContextSize = 19714;
inline constexpr int kContextTypes = 0;          // StaffTypeTable, 50 bytes
inline constexpr int kContextInstruments = 50;   // InstrumentTable, 13320 bytes
inline constexpr int kContextStaffTable = 13370;  // PartStaffTable, 6344 bytes
inline constexpr int kRegionHeaderSize = 10;
inline constexpr int kRegionEndSize = 16;

}  // namespace clip

/// One region block of checked data: its packed records (up to the 16 zero
/// bytes) and the header fields.
struct ClipRegion {
  int staffHeight = 0;
  int clef = 1;
  int key = 0;
  std::span<const uint8_t> records;
};

/// One system block of checked data and its staff blocks.
struct ClipSystem {
  std::span<const uint8_t> record;               // 532 bytes
  std::vector<std::span<const uint8_t>> staves;  // whole staff blocks
};

/// Clipboard data that passed CheckScoreClip: every span lies inside it.
struct ClipLayout {
  int firstTag = clip::kEndBlock;
  std::span<const uint8_t> styles;   // N x 132 bytes
  std::span<const uint8_t> context;  // systems only: 19714 bytes
  std::vector<ClipRegion> regions;
  std::vector<ClipSystem> systems;
};

/// Style index of the data -> style index of the target score; -1 unmapped.
using ClipStyleMap = std::vector<int>;

/// The data of a copy of the selection of the session's score (cursor row
/// 0's part: a marked part, the marked systems of its pages, or the
/// selected objects of one system); empty when nothing is selected. Rows 0
/// and 3 are put back.
std::vector<uint8_t> CopyScoreSelection(CScoreSession& session);

/// The first block a copy of the selection would write: 3 systems (origin:
/// the first marked system's frame corner), 1 objects (origin: left of the
/// leftmost selected object, middle of its staff), 0 none. A marked part is
/// copied as its systems. On 1, cursor row 3 is left on the last staff with
/// a selection; row 0 is put back.
int GetClipSelectionKind(CScoreSession& session, POINT16* origin);

/// The whole data checked and split into blocks; nullopt when anything is
/// out of bounds or unknown (nothing may then be pasted).
std::optional<ClipLayout> CheckScoreClip(std::span<const uint8_t> data);

/// Matches the data's used styles into the session's style table (equal in
/// name, font, colour and flags: that index; else appended) and rebuilds
/// the program's clipboard style table from the data.
ClipStyleMap ReadClipHeader(CScoreSession& session, const ClipLayout& clip);

/// Cursor row 0 onto the staff of the row's page at the page point's y: the
/// nearest staff of the system whose frame holds y, else the nearest staff
/// of the page (the lower one halfway); 1, or 0 when the page has no staff.
int SeekStaffAtPoint(ScoreBuffer* score, POINT16 point);

/// The number of region blocks and the greatest right edge of their records.
void MeasureClipRegions(const ClipLayout& clip, int* count, int* width);

/// Removes the objects (not barlines, signatures or the staff's ends) that
/// overlap [x, x + width) (page x) on count staves from row 0's; true when
/// anything was removed. Row 0's staff is put back.
bool ClearPasteArea(ScoreBuffer* score, int count, int x, int width);

/// Pastes the region blocks at page x onto row 0's staff and the staves
/// below it, one block a staff: kinds that are not pasted (barlines,
/// signatures, repeats, the staff ends, the staff's opening clef) and
/// objects that would lie past the staff's end are left out; without
/// markings only chords are pasted. A line mark or tie comes only with both
/// its ends; heads drawn on the staff above are left out on a system's
/// first staff (below: its last). A chord pasted onto the heads of a chord
/// already there joins it, in free voices. 1 when anything was pasted, 0
/// when nothing was, -1 when row 0 is not at staff level or a staff cannot
/// take the records (nothing is then changed). Row 0's staff is put back.
int PasteClipRegions(CScoreSession& session, const ClipLayout& clip, int x, bool markings,
                     const ClipStyleMap& styles);

/// Pastes the system blocks into the session's score (an edit context's
/// scratch score): before row 0's system when point.y lies above its
/// middle, else after it. The data's staff types, instruments and staves
/// are merged into the score and the part. 1 on success; 0 when the score
/// has more parts than one and the data's staves do not match the part's
/// (the same count, names and short names); -1 when a system or staff
/// cannot be made. The caller drops the scratch score on anything but 1.
/// Without withSyllables the chords come without their syllables.
int PasteClipSystems(CScoreSession& context, const ClipLayout& clip, POINT16 point, const ClipStyleMap& styles,
                     bool withSyllables = true);
