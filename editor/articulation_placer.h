// The articulation tools applied to the selection of the edit cursor's page
// in one undo step: a click with staccato, tenuto, accent, soft accent,
// fermata, mordent, inverted mordent or a tremolo puts that mark on every
// selected chord, above or below by where the click lies on the clicked
// stem; in Delete by Group mode the tool's mark is taken off the selection;
// without a point every mark on a stem and every trill, slur and hairpin of
// the selection goes, and its ties unless kKeepTies is set (Delete Selected
// Articulations sets it).
//
// A record takes part when it is selected or its page or system is marked.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/painter.h"

class CScoreEditor;

class CArticulationPlacer {
 public:
  static constexpr uint32_t kKeepTies = 1;  // option: tie records are left alone

  CArticulationPlacer(CScoreEditor& editor, int row) : m_editor(editor), m_row(row) {}

  /// Non-zero when the score changed; with a page point the current tool
  /// is applied, without one every mark is removed.
  int Apply(const kv::Point* point);

  uint32_t m_options = 0;
  int m_placement = 0;  // 0 none, 1 above, 2 below
  int m_tool = 0;

 private:
  int PickTool(bool legatoCounts);
  int AddToStaff(bool takingPart);
  int AddTrillsToStaff(bool takingPart);
  int RemoveToolFromStaff(bool takingPart);
  int RemoveEverythingFromStaff(bool takingPart);
  /// Removes the ties that leave the staff's notes whose "tieb" takes part;
  /// 1 when one went.
  int RemoveTiesFromStaff(bool takingPart);
  int Walk(int (CArticulationPlacer::*op)(bool));
  /// Runs change on every stem of the staff that takes part (with notes
  /// when asked; grace chords' stems only when they count) and lays out
  /// again the chords whose stems it changed; 1 when a stem took part.
  int ChangeStems(bool takingPart, bool withNotes, bool graceCounts, const std::function<bool(uint8_t*)>& change,
                  bool* changed = nullptr);
  /// Removes every marking of the staff that takes part and whose kind
  /// kindOf gives (0: not one); 1 when one went.
  int RemoveMarkings(bool takingPart, const std::function<int(const uint8_t*)>& kindOf);

  CScoreEditor& m_editor;
  int m_row;
  uint32_t m_mode = 0;
};
