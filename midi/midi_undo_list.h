// The MIDI undo list: records of inserted, deleted and modified events, of
// objects that undo themselves (track insertion and deletion) and the markers
// that open (type 5) and close (type 6) a group of records. The newest record
// sits at the head; one group is one undo step, groups nest.
//
// Undoing a group applies its records newest first, records the reverse steps
// into a redo list when one is given, and collects what changed so that the
// document can tell its views.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "midi/global_mem_list.h"
#include "midi/midi_doc_context.h"
#include "midi/midi_object.h"

class CMidiEvent;
class CMidiUndoList;

// Hint sent when a track's name event changed.
constexpr int kHintTrackName = 26;

// An object kept in a type-4 record undoes itself.
class CMidiUndoObject : public CMidiObject {
 public:
  // Reverses the change; with a redo list, records itself there. 1/0.
  virtual int UndoApplyObject(CMidiUndoList* redo) = 0;
};

class CMidiUndoRecord : public CMidiObject {
 public:
  size_t GetSize() const override { return sizeof(*this); }
  std::unique_ptr<CMidiObject> Clone() const override { return nullptr; }
  int CopyFrom(const CMidiObject& /*source*/) override { return 0; }

  // Applies the record; collects into list and records into redo. 1/0.
  int Apply(CMidiUndoList& list, CMidiUndoList* redo);

  int m_nType = 0;
  int m_nTrack = -1;
  uint16_t m_wIndex = 0;
  uint16_t m_wEarlier = 0;
  uint16_t m_wLater = 0;
  CMidiObject* m_pObject = nullptr;      // type 1: the live event (not owned)
  std::unique_ptr<CMidiObject> m_owned;  // types 2, 3 and 4
  uint16_t m_wFlags = 0;                 // types 5 and 6
};

// The extent of a changed event: {time from, pitch from, time to, pitch to}.
struct MidiExtent {
  int32_t timeFrom = 0x7FFFFFFF;
  int32_t pitchFrom = -32767;
  int32_t timeTo = -0x7FFFFFFF;
  int32_t pitchTo = 32767;
};

class CMidiUndoList : public MidiUndoSink {
 public:
  static constexpr uint16_t kTempoMapChanged = 1;

  CMidiUndoList() = default;
  CMidiUndoList(const CMidiUndoList&) = delete;
  CMidiUndoList& operator=(const CMidiUndoList&) = delete;
  ~CMidiUndoList() override;

  // MidiUndoSink
  uint16_t AddRecord(const MidiUndoRecordData& record) override;
  // After a group-close marker: an empty newest group is removed again.
  void Trim() override;

  uint16_t AddInserted(CMidiEvent* event, int track, uint16_t index, uint16_t earlier, uint16_t later);
  uint16_t AddDeleted(std::unique_ptr<CMidiObject> event, int track, uint16_t index, uint16_t earlier,
                      uint16_t later);
  uint16_t AddModified(std::unique_ptr<CMidiObject> copy, int track, uint16_t index, uint16_t earlier,
                       uint16_t later);
  uint16_t AddObject(std::unique_ptr<CMidiObject> object);
  uint16_t AddGroupOpen(uint16_t flags);
  uint16_t AddGroupClose(uint16_t flags);

  // Undoes the newest group (or the newest record outside any group); 0 when
  // the list is empty.
  int UndoGroup(CMidiUndoList* redo);
  // Removes every record (and the objects they own).
  void Commit();

  bool IsEmpty() const { return m_records.HeadIndex() == 0; }
  int GetCount() const { return m_records.NodeCount(); }
  const CMidiUndoRecord* GetNewest() const
  {
    return static_cast<const CMidiUndoRecord*>(m_records.GetHead());
  }

  // What the last UndoGroup changed, for the views.
  struct Changes {
    std::vector<CMidiEvent*> reinserted;
    std::vector<CMidiEvent*> removed;  // gone from their tracks; may be freed
    std::vector<CMidiEvent*> modified;
    std::vector<MidiExtent> extents;
    std::vector<uint8_t> renamedTracks;
    uint16_t flags = 0;
    int track = -1;  // the common track, 127 when several
  };
  const Changes& LastChanges() const { return m_changes; }

  // Called while records apply.
  void NoteRenamedTrack(int track);
  Changes& CollectInto() { return m_changes; }
  // Keeps an event that left its track until the next undo, so that the
  // collected changes stay valid.
  void Bury(CMidiEvent* event);

 private:
  uint16_t Add(std::unique_ptr<CMidiUndoRecord> record);
  void RemoveNewest();

  CGlobalMemList m_records;
  Changes m_changes;
  std::vector<std::unique_ptr<CMidiEvent>> m_buried;
};
