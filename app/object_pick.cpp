/*
 * Finds the palette tools that would make the symbol under a click. PickToolFromObject hit-tests
 * the point on row 0, then branches on the record's four-byte tag, asking the symbol catalogues
 * first and the fixed tables after them. The branches collect tools in lists, and the selection
 * changes only once the branch is done. Numbers that belong to a tool go to the palette or the
 * editor's chord template earlier, while the record is being read.
 */
#include "app/object_pick.h"

#include <QApplication>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "app/tool_palette.h"
#include "app/tool_parameter_dlg.h"
#include "editor/score_editor.h"
#include "editor/shape_drag.h"
#include "notation/staff_draw_context.h"
#include "notation/symbol_catalogue.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/row_walk.h"
#include "score/score_header.h"

namespace {

using Pair = std::pair<int, int>;

// The tool of a key; the first entry's tool when the key is not listed.
int Lookup(std::initializer_list<Pair> table, int key)
{
  for (const Pair& p : table)
    if (p.first == key)
      return p.second;
  return table.begin()->second;
}

// Compares exactly four bytes without a terminator, so r must have at least four readable bytes.
bool IsTag(const uint8_t* r, const char* tag) { return std::memcmp(r, tag, 4) == 0; }

// Copies the tag into a terminated string for the lookup. An unknown tag or subtype gives 0, which
// the callers take as "no tool".
int CatalogueTool(const CSymbolCatalogue& catalogue, const uint8_t* r, int subtype)
{
  const char tag[5] = {char(r[0]), char(r[1]), char(r[2]), char(r[3]), 0};
  const int index = catalogue.FindTag(tag, subtype);
  const SymbolCatalogueEntry* entry = index >= 0 ? catalogue.GetEntry(index) : nullptr;
  return entry ? entry->toolId : 0;
}

// The note (or rest) tool of a stem, with its beam, dot and grace tools.
std::vector<int> StemTools(const uint8_t* stem, bool grace, CToolPalette& palette)
{
  std::vector<int> tools;
  const int code = stem[chord::kStemNoteValue];
  const bool rest = stem[chord::kStemFlags] < 16;
  // With the top bit set, the low seven bits are the parameter of tool 16431: 0x85 gives 5.
  if (code & 0x80) {
    tools.push_back(16431);
    palette.SetParameter(16431, code & 0x7F);
  } else {
    // Codes 1 to 9 become tools 16400 to 16408, and other codes fall back to 16400. A rest lies 22
    // higher, so code 3 gives 16402 as a note and 16424 as a rest. A grace stem never counts as a
    // rest.
    tools.push_back((code >= 1 && code <= 9 ? 16399 + code : 16400) + (rest && !grace ? 22 : 0));
  }
  if (stem[chord::kStemFlags] & chord::kStemBeamed) {
    const int beams = stem[chord::kStemBeamLevels];
    // The two halves of the byte choose the tool: 0x02 gives 16410, 0x12 gives 16411 and 0x10
    // gives 16412.
    tools.push_back(beams < 16 ? 16410 : (beams & 0x0F) ? 16411 : 16412);
  }
  if (stem[chord::kStemDots] & 0x0F)
    tools.push_back(16432);
  if (grace)
    tools.push_back(16413);
  return tools;
}

}  // namespace

bool PickToolFromObject(CScoreEditor& editor, CToolPalette& palette, int x, int y)
{
  if (!editor.m_pScore)
    return false;
  ScopedCurrentScore current(editor.m_pEngine);
  kv::Point point{x, y};
  const int hit = HitTestObject(editor, 0, point);
  const StaffRecords records = StaffRecords::OfRow(editor.m_pScore, 0);
  // The hit is a record offset, negative on a miss; a miss and an empty row both end as a null r.
  const uint8_t* r = hit >= 0 && records ? records.At(hit) : nullptr;
  if (!r)
    return false;
  std::vector<int> tools;  // selected after clearing
  std::vector<int> toggled;  // selected without clearing
  // Drops a 0 tool, so a failed lookup leaves the list empty and the function returns false
  // further down.
  const auto one = [&](int tool) {
    if (tool)
      tools.push_back(tool);
  };
  // The subtype sits in a different place per catalogue: a 16-bit value at 20 here, the byte at 16
  // for the next two. A catalogue match wins over the tag branches below.
  if (int t = CatalogueTool(g_LineMarkCatalogue, r, kv::LoadI16LE(r, 20))) {
    one(t);
  } else if (int d = CatalogueTool(g_DynamicsCatalogue, r, r[16])) {
    one(d);
  } else if (int s = CatalogueTool(g_StaffMarkCatalogue, r, r[16])) {
    one(s);
  } else if (IsTag(r, "tieb") || IsTag(r, "tie-")) {
    one(16414);
  } else if (IsTag(r, "tril") || IsTag(r, "tri-")) {
    one(16440);
  } else if (IsTag(r, "slur") || IsTag(r, "slu-")) {
    one(16436);
  } else if (IsTag(r, "temk")) {
    one(16528);
  } else if (IsTag(r, "text")) {
    one(16529);
  } else if (IsTag(r, "dyna") || IsTag(r, "dyn-")) {
    one(Lookup({{1, 16504}, {2, 16505}}, r[18]));
  } else if (IsTag(r, "pedd")) {
    one(kv::LoadI16LE(r, 20) == 16 ? 16534 : 16535);
  } else if (IsTag(r, "repe")) {
    // This catalogue is asked only for this tag; a subtype it does not list gives 0 and nothing is
    // picked.
    one(CatalogueTool(g_RepeatMarkCatalogue, r, r[16]));
  } else if (IsTag(r, "clef")) {
    // The top bit is masked off before the lookup, so 0x82 is found as 2 and gives 16448. Unlisted
    // values give 16447.
    one(Lookup({{1, 16447}, {2, 16448}, {8, 16454}, {9, 16455}, {4, 16450}, {3, 16449}, {5, 16451}, {6, 16452},
                {7, 16453}, {10, 16553}, {11, 16557}, {12, 16558}, {13, 16559}, {14, 16560}, {15, 16561}},
               r[16] & 0x7F));
  } else if (IsTag(r, "temp")) {
    // Values 1 to 8 become 16518 to 16525; others get 16518.
    one(r[16] >= 1 && r[16] <= 8 ? 16517 + r[16] : 16518);
  } else if (IsTag(r, "barl")) {
    one(Lookup({{129, 16456}, {131, 16457}, {132, 16458}, {136, 16459}, {137, 16460}, {140, 16461}}, r[22]));
  } else if (IsTag(r, "kysg")) {
    // Byte 20 chooses the base and byte 21 is added: with 3 there, the tool is 16485 or 16492.
    one((r[20] == 16 ? 16482 : 16489) + r[21]);
  } else if (IsTag(r, "tmsg")) {
    // Other meters are the custom time signature's.
    const int meter = r[18] << 8 | r[19];
    // The key is the upper number times 256 plus the lower: 3/4 is 0x0304 and gives 16478, while
    // 5/8 is 0x0508, is not in the table and keeps 16497.
    int tool = 16497;
    for (const Pair& p : {Pair{0x0004, 16474}, Pair{0x0002, 16475}, Pair{0x0202, 16476}, Pair{0x0204, 16477},
                          Pair{0x0304, 16478}, Pair{0x0404, 16479}, Pair{0x0308, 16480}, Pair{0x0608, 16481}})
      if (p.first == meter)
        tool = p.second;
    if (tool == CToolPalette::kTimeSignatureTool) {
      palette.SetParameter(tool, r[18]);
      palette.SetSecondParameter(tool, r[19]);
    }
    one(tool);
  } else if (IsTag(r, "tupl") || IsTag(r, "tup~")) {
    // The two record kinds keep the same pair of numbers at different offsets, 24 and 25 or 12 and
    // 13.
    const uint8_t notes = IsTag(r, "tupl") ? r[24] : r[12], time = IsTag(r, "tupl") ? r[25] : r[13];
    const int pair = notes << 8 | time;
    // 3 in the time of 2 is 0x0302 and gives 16499. A pair outside the table, such as 7 and 4,
    // keeps the general tool and passes both numbers on.
    int tool = CToolPalette::kRhythmicGroupTool;
    for (const Pair& p : {Pair{0x0302, 16499}, Pair{0x0203, 16498}, Pair{0x0403, 16500}, Pair{0x0504, 16501},
                          Pair{0x0604, 16502}})
      if (p.first == pair)
        tool = p.second;
    if (tool == CToolPalette::kRhythmicGroupTool) {
      palette.SetParameter(tool, notes);
      palette.SetSecondParameter(tool, time);
    }
    one(tool);
  } else if (IsTag(r, "guch")) {
    // The length is capped at the template's size so that a long record cannot write past it. A
    // shorter record leaves the template's remaining bytes as they were.
    std::copy_n(r, std::min<size_t>(r[4], editor.m_ChordTemplate.size()), editor.m_ChordTemplate.begin());
    one(16531);
  } else if (IsTag(r, "stem") || IsTag(r, "grcn") || IsTag(r, "vrte")) {
    // The chord before the stem, or the chord's first stem.
    int chordOffset = hit, stemOffset = -1;
    if (IsTag(r, "stem")) {
      stemOffset = hit;
      // The last chord tag before the hit wins. If there is none, chordOffset stays on the stem
      // itself and the note is not taken as grace.
      for (int off = records.Next(0); off >= 0 && off < hit; off = records.Next(off))
        if (chord::IsChordTag(kv::LoadU32LE(records.At(off), 0)))
          chordOffset = off;
    } else {
      for (int off = records.Next(hit); off >= 0 && stemOffset < 0; off = records.Next(off))
        if (IsTag(records.At(off), "stem"))
          stemOffset = off;
    }
    const uint8_t* stem = stemOffset >= 0 ? records.At(stemOffset) : nullptr;
    if (!stem)
      return false;
    const bool grace = IsTag(records.At(chordOffset), "grcn");
    // A "vrte" hit depends on where the click lies against the stem's box: right of it means the
    // dot, left an accidental, inside it a mark.
    if (!IsTag(r, "vrte")) {
      tools = StemTools(stem, grace, palette);
    } else {
      const Rect16 box = Rect16::Load(stem + chord::kRectOffset);
      if (point.x > box.right) {
        if (stem[chord::kStemDots] & 0x0F)
          toggled.push_back(16432);
      } else if (point.x < box.left) {
        // The accidental nearest the click among the stem's heads.
        CStaffDrawContext ctx;
        ctx.Init(editor, 0, nullptr);
        const int step = StepFromY(ctx.m_nHeight, point.y);
        // -1 matches no row of the table below, so a stem without a fitting accidental adds no
        // tool. On equal distances the first head is kept.
        int best = -1, bestDistance = 1 << 30;
        for (int off = records.Next(stemOffset); off >= 0; off = records.Next(off)) {
          const uint8_t* n = records.At(off);
          // The next chord or stem ends the search, so heads of other stems are not considered.
          if (chord::IsChordTag(kv::LoadU32LE(n, 0)) || IsTag(n, "stem"))
            break;
          if (IsTag(n, "not~") && n[chord::kNoteAccidental] > 3 &&
              std::abs(n[chord::kNoteStep] - step) < bestDistance) {
            bestDistance = std::abs(n[chord::kNoteStep] - step);
            // The low two bits are not part of the accidental's code: 0x82 becomes 128 and gives
            // 16416.
            best = n[chord::kNoteAccidental] & 0xFC;
          }
        }
        for (const Pair& p : {Pair{128, 16416}, Pair{192, 16417}, Pair{32, 16418}, Pair{48, 16419}, Pair{8, 16420}})
          if (p.first == best)
            one(p.second);
      } else {
        // Only one mark is picked, the first found in this order. With 0x24 in byte 21, the 0x30
        // bits give 16435 and the 0x0C bits are not looked at.
        const uint8_t a = stem[21];
        const int mark = (a & 0xC0) ? 16434 : (a & 0x30) ? 16435 : (a & 0x0C) ? 16437 : (a & 0x03) ? 16438
                         : stem[22]         ? 16441
                         : stem[23]         ? 16442
                         : (stem[25] & 0x03) ? 16439
                         : stem[24]         ? 16548
                                            : 0;
        if (mark)
          toggled.push_back(mark);
      }
    }
  } else {
    return false;
  }
  // A chord's own picks may find nothing; the click still ends in Insert.
  if (tools.empty() && toggled.empty() && !IsTag(r, "vrte"))
    return false;
  // A dot or mark from a "vrte" hit leaves this list empty, so it joins the tools already
  // selected.
  if (!tools.empty())
    palette.ClearToolSelection();
  // A tool with numbers shows them, as the palette's button does.
  for (int tool : tools)
    if (!(palette.Flags(tool) & CToolPalette::kSelected) && palette.SelectTool(tool))
      AskToolParameters(QApplication::activeWindow(), tool);
  for (int tool : toggled)
    palette.SelectTool(tool);
  // The picked tool is ready to place: Change mode too ends in Insert.
  palette.SetEditMode(CToolPalette::kInsertMode);
  return true;
}
