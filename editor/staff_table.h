// Editing of a part's staff table (PartStaffTable): the staff list entries,
// the staff slots and the MIDI voice settings move together; 32 entries at
// most. The table may be a part's own or a dialog's working copy.
#pragma once

#include <cstdint>
#include <string>

class CStaffTable {
 public:
  /// table: a PartStaffTable (6344 bytes); instruments: the score's
  /// InstrumentTable, or null.
  CStaffTable(uint8_t* table, uint8_t* instruments) : m_table(table), m_instruments(instruments) {}

  int Count() const;

  /// The name or short name in effect for slot i (its own or its
  /// instrument's); empty without an instrument table.
  std::string GetPartName(int i) const;
  std::string GetPartShortName(int i) const;
  int SetPartNames(int i, const char* name, const char* shortName);
  int SetStaffName(int i, const char* name);
  int SetInstrument(int i, int index);
  /// Slot i takes the instrument of the entry's first voice.
  int Refresh(int i);

  /// Entry i as a plain staff: flags 0, the staff number, staff type 0,
  /// voices 0, distance 100, out of every bracket.
  int ResetEntry(int i, int staffNumber);
  /// -1 when the table is full; else the new last entry's index.
  int AppendEntry(int staffNumber, int kind);
  /// -1 when full; the new entry's position.
  int InsertEntry(int position, int staffNumber, int sourceOffset, int kind);
  /// -1 when full; else the former count.
  int InsertEntryFrom(int position, const uint8_t* sourceTable, int sourceIndex);
  /// -1 when i is not an entry; else i. The MIDI voice settings stay.
  int RemoveEntry(int i);

 private:
  /// The index of the first instrument of a kind (the instrument count when
  /// none).
  int FirstInstrumentOfKind(int kind) const;
  void SetStaffNumberAndKind(int entry, int staffNumber, int kind);
  void MoveUp(int position, bool voiceSettings);

  uint8_t* m_table;
  uint8_t* m_instruments;
};
