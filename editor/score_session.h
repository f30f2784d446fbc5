// The engine context object of a score: binds one score store (the
// document's ScoreHeaderBuffer, "the engine") to its current score and holds
// what belongs to the score beside the store: the next group id and the text
// styles (ScoreSessionCore), the error marker, the tempo buffer, the graph
// pane manager and the open undo checkpoint's scope.
//
// Every operation that reads or changes the store makes the engine current
// for its own extent (ScopedCurrentScore) before the first store call.
// Results follow the store: 1 (or a level, index or address) on success, 0
// (or -1, or 0x8000 where said) on failure; failures leave the rows where
// the failure found them.
//
// Member mapping: m_pTempoBuffer and m_GraphPanes are owned seams filled by
// the graphical controllers (editor_hooks.h); either may be null, and every
// operation on a null one does nothing and answers 0. m_nCurrentPart is the
// current-part word that packed addresses are checked against.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "editor/editor_hooks.h"
#include "editor/error_marker.h"
#include "score/rect16.h"
#include "score/score_session_core.h"

class StaffList;
struct SystemFitRequest;
struct NewScoreSettings;

/// Level codes in level-table order {16, 32, 64, 128, 256}.
int LevelToIndex(int level);
/// The code at a position 0 to 4; 0 outside.
int IndexToLevel(int index);

/// part << 24 | page << 16 | system << 8 | staff, each cut to 8 bits.
uint32_t PackScoreAddress(int part, int page, int system, int staff);
/// A Rect16 as a RECT; without a source the output is emptied and the
/// result is 0.
int RectFromShortRect(RECT* out, const Rect16* source);

inline constexpr int kAddressMismatch = 0x8000;

/// Instruments or staff types that found no place in a merge.
struct MergeOverflowItem {
  int index = 0;
  std::string name;
  std::string shortName;
  int16_t values[4] =
      {};  // an instrument's words at 40, 42, 44 and 48, or a staff type's lines, height, third
};

class CScoreSession : public ScoreSessionCore {
 public:
  CScoreSession(ScoreHeaderBuffer* engine, ScoreBuffer* score);
  ~CScoreSession();
  CScoreSession(const CScoreSession&) = delete;
  CScoreSession& operator=(const CScoreSession&) = delete;

  // Score binding.
  void SetScore(ScoreBuffer* score);

  // Marks used by copying: bit 7 of the first byte of the part record and of
  // every page and system record of the part of the row.
  int MarkPart(int row, int on);
  int IsPartMarked(int row);

  // Tempo buffer.
  int ClearTempoData();
  int ReloadTempoBuffer();
  /// Smooths the tempo list by factor (0..1) and stores it into the score;
  /// 0 when there is none or nothing changed.
  int SmoothTempo(double factor);

  /// The first undo state of the score just read or built, through the
  /// undo log; 0 without one.
  int TakeFirstSnapshot();

  // Graph panes.
  int AttachGraphPanes(void* host, void* owner);
  int LayoutGraphPanes(int cx, int cy);
  int ScrollGraphPanes(int x, int y);
  int RefreshGraphPanes();
  int ConfigureGraphPanes();
  int ShowActiveStaffInGraphPanes(int flag);
  int UpdateGraphPanes(int a, int p, int b);
  int ApplyToGraphPanes(int value);
  GraphPane* FindGraphPaneOfStaff(int row, int layoutOneFlag);
  int ResetGraphPanes(int reload);
  int NoteTempoGraphStale();
  int DumpTempoBuffer();

  // Cursor services.
  int SyncCursor(int row, int sourceRow, int level);
  int CompareCursors(int row, int sourceRow, int level);
  int CloseToLevel(int row, int level);

  // Space checks around system insertion and removal (page_fit.cpp).
  int PrepareSystemInsert(int row, int kind, SystemFitRequest* request);
  int AbsorbRemovedSystemSpace(int row);
  int IsFirstSystem(int row);
  int IsLastSystemOfPage(int row);
  int IsLastSystemOfPart(int row);
  int PartHasPageImages(int row);

  // Staff swap files (swap_files.cpp).
  int SwapOutStaffData(std::string& path);
  int SwapInStaffData(const std::string& path);

  // Packed addresses.
  uint32_t GetRowPackedAddress(int row);
  int UnpackAddress(int* part, int* page, int* system, int* staff, uint32_t address, int row);
  int SeekPackedAddress(uint32_t address, int row);
  int GotoPackedAddress(int row, uint32_t address);
  int ComparePackedAddress(int row, uint32_t address);
  int FromDisplayIndex(int n);

  // Rectangles and positions.
  int GetSystemRect(int row, RECT* out);
  int GetStaffRect(int row, RECT* out);
  POINT16 GetStaffTopLeft(int row);
  int SetSystemOrigin(int row, const RECT& rect);
  int SetStaffOrigin(int row, const RECT& rect);
  int GetStaffBounds(int row, RECT* staffRect, RECT* bounds);
  int LayoutSystemRect(RECT* out, int y, StaffList list, const uint8_t* descriptor);
  int LayoutStaffRect(RECT* out, int y, int i, int row);

  // Structure changes (each resets the graph panes with reload after a
  // change).
  int InsertPartNamed(int after, const char* name, const char* shortName);
  int InsertSystemAt(int after, const RECT* rect);
  int InsertStaffAt(int after, const RECT* rect);
  int RemovePart();
  int RemoveSystem();
  int ApplyDescriptorAtLevel(const uint8_t* descriptor, int level);
  int ApplyStaffListAtLevel(const uint8_t* list, int level);

  // Part and staff lookups.
  uint8_t* GetStaffTable(int row);
  int SetPartStaffList(const uint8_t* list, int row);
  int FindStaffOfPart(int row, int part);
  int CountSystemsOfPart(int row);
  int IsPartUsedInOtherSystems(int part, int skip);

  // New scores and parts from the dialog settings.
  int BuildNewScore(const NewScoreSettings& settings);
  int BuildPartFromSetup(const NewScoreSettings& settings);

  // Merging of tables into the score's.
  int MergeInstruments(const uint8_t* sourceTable, int* map, std::vector<MergeOverflowItem>* overflow);
  int MergeStaffTypes(const uint8_t* sourceTypes, int* map, std::vector<MergeOverflowItem>* overflow);
  int MergePartStaves(StaffList list, int* map);
  int MergeSetupTables(NewScoreSettings& settings);

  // The edit cursor's packed address after the last insertion that did
  // something (InsertAtRect).
  uint32_t m_dwInsertAddress = 0;
  int32_t m_nCurrentPart = 0;
  CErrorMarker m_ErrorMarker;
  std::unique_ptr<ITempoBuffer> m_pTempoBuffer;
  int32_t m_bPaintingPane = 0;
  std::unique_ptr<IGraphPaneManager> m_GraphPanes;
  int32_t m_nUndoScope = 0;  // 0, or 32, 128, 256 or 512 while a checkpoint is open

 protected:
  /// The row's index at a level (32 to 256), -1 above it.
  int RowIndex(int row, int level);
  /// Resets the graph panes with reload after a change (result non-zero).
  int AfterStructureChange(int result);
};

/// The structure merge of a part brought in from elsewhere (an inserted
/// part, a pasted clip): the staff types and instruments are merged into
/// the score's tables (typeMap: 8 entries, instrumentMap: 256), every entry
/// of list takes its staff type and voice instruments through the maps
/// (what found no place becomes 0), and the staves of list are merged into
/// the context's current part (slotMap: one per entry). list carries its
/// staff slots behind the entries, as a part's staff table does. 1, or 0
/// without a score or an argument.
int RemapStaffPartNumbers(CScoreSession& context, const uint8_t* staffTypes, const uint8_t* instruments,
                          StaffList list, int* typeMap, int* instrumentMap, int* slotMap);

