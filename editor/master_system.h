// The master system of a score part and the edits the Master System dialog
// makes to it: the working state (copies of the part's staff table, the
// current system's staff list, the staff types and the instruments), the
// edits on it, and the write-back of what it holds into a score.
//
// A master staff is named by its part number, its index in the master
// list; a system's staff list shows a subset of the master staves in
// ascending part-number order. Part numbers read from a file may be past
// the master list: such entries are ignored here, never used as an index.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "score/instruments.h"
#include "score/structure_tables.h"

class CScoreSession;

namespace master_system {
// Controlling System.
inline constexpr int kActive = 128;
inline constexpr int kSuper = 8;
// Apply To.
inline constexpr int kApplySystem = 128;
inline constexpr int kApplySystemPlus = 4;
inline constexpr int kApplyPart = 32;
inline constexpr int kApplySuperSystem = 8;
inline constexpr int kApplyAll = 16;
inline constexpr int kNotLoaded = -1;
}  // namespace master_system

/// A master staff of another score part, as the dialog lists it: read
/// only, without voices.
struct OtherPartRow {
  std::string name, abbreviation;
  int lineSpacing = 0;   // the staff type's height
  int staffSpacing = 0;  // distance to the next staff
  bool hidden = false;
};

struct MasterSystemState {
  std::array<uint8_t, PartStaffTableLayout::kSize> master{};  // working master table
  std::array<uint8_t, StaffList::kSize> systemList{};         // the current system's staves
  std::array<uint8_t, StaffList::kSize> viewList{};           // by part number
  std::array<uint8_t, StaffTypeTable::kSize> staffTypes{};
  std::vector<uint8_t> instruments = std::vector<uint8_t>(InstrumentTable::kSize);
  std::array<int, kStaffSlots> inSystem{};
  std::array<int, kStaffSlots> used{};
  std::array<int, kStaffSlots> loaded{};  // part number at the last load; kNotLoaded for a new staff
  std::array<std::array<int, kVoicesPerSlot>, kStaffSlots> keepVoice{};
  uint8_t systemVoiceUse[kStaffSlots][kVoicesPerSlot] = {};
  uint8_t partVoiceUse[kStaffSlots][kVoicesPerSlot] = {};
  bool visibility = false, partNames = false, voices = false, spacing = false;
  int controlling = master_system::kActive;
  int applyTo = master_system::kApplyAll;
  bool modified = false;
  bool removal = false;
  // Where the dialog stands: the edit cursor's part, page and system.
  int part = 0, page = 0, system = 0;
  int systemNumber = 0;  // score-wide
  // The names the voices' program lists show (128; empty: General MIDI).
  std::vector<std::string> programNames;
  // The master staves of the score parts before and after this one.
  std::vector<OtherPartRow> rowsBefore, rowsAfter;

  StaffList Master() { return StaffList(master.data()); }
  StaffList System() { return StaffList(systemList.data()); }
  StaffList View() { return StaffList(viewList.data()); }
  /// The list the rows show: the view list (Active) or the master (Super).
  StaffList Source() { return controlling == master_system::kSuper ? Master() : View(); }
  int MasterCount() { return Master().Count(); }
  bool AnyCategory() const { return visibility || partNames || voices || spacing; }
};

/// Loads the state from the edit cursor's place (row 0 on a system or
/// staff) of session's score. reloadMaster: the whole master table, else
/// only what the set categories cover. 0 when row 0 is not on a system.
int LoadMasterSystem(CScoreSession& session, MasterSystemState& state, bool reloadMaster, bool reloadInstruments);
/// The view list from the master and the system list.
void ComposeViewList(MasterSystemState& state);
/// Shows or hides master staff part in the current system.
int SetStaffInSystem(MasterSystemState& state, int part, bool shown);
/// A master staff at position (0..count), copied from its neighbour and
/// shown in the system; its new part number, -1 when the master is full.
int InsertMasterStaff(MasterSystemState& state, int position);
/// Takes a master staff no system uses out of the working master (its
/// voice settings, flags and voice use with it); the later staves move up
/// one number. 0 when it is in use, out of range or the last one.
int RemoveUnusedMasterStaff(MasterSystemState& state, int part);
/// The part name (and an abbreviation made from it) of a master staff: a
/// name of another staff takes over that staff's names and voices, an
/// instrument's name links the staff to the instrument, another name
/// becomes the staff's own.
int CommitPartName(MasterSystemState& state, int part, std::string_view text);
/// What the part name chooser offers: the part name of every master staff
/// but those an earlier staff has with the same voices (letter case not
/// counted), then the name of every instrument.
std::vector<std::string> PartNameChoices(MasterSystemState& state);
/// The voice plays its own program from now on.
int SetMasterVoiceProgram(MasterSystemState& state, int part, int voice, int program);

/// Takes the master staves whose keep entry is 0 out of the working master
/// and the system list (their voice settings with them); the others keep
/// their loaded numbers, so that a write renumbers the systems. The number
/// of staves left.
int KeepMasterStaves(MasterSystemState& state, const std::array<int, kStaffSlots>& keep);

/// Before a write: with Apply To "All" or "Super System" in Active mode the
/// master staves take the view's voices and spacing (the categories set);
/// in Super mode the system's staves take their master staff's.
void SyncVoicesAndSpacing(MasterSystemState& state);

/// Writes the state into the score of context, whose transaction the
/// caller has begun: staff types, instruments, the master table with the
/// categories not chosen kept from the score, the part numbers of every
/// system renumbered, and the systems of the Apply To scope given the
/// dialog's staff set, voices and spacing. Reads the part's pages, systems
/// and staff lists; writes the part's staff table and the systems' staff
/// lists and staves. 1, or 0 when the state's place is not in the score.
int WriteMasterSystem(CScoreSession& context, const MasterSystemState& state);
