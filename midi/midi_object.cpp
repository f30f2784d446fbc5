/*
 * Turns a change to a MIDI object into an undo record. The four hooks choose the record type and
 * whether the list gets the object itself or a clone, and Record fills in the position and passes
 * it on. With undo off they return null before touching a list.
 */
#include "midi/midi_object.h"

#include "midi/midi_doc_context.h"

namespace {
// Hands one record to the list (the document's when null); returns the kept
// object or null. An owned object that the list refuses is freed.
CMidiObject* Record(const CMidiObject& self, MidiUndoSink* list, int type, CMidiObject* object, bool owned)
{
  MidiDocContext& doc = MidiCurrentDoc();
  MidiUndoSink* sink = list != nullptr ? list : doc.GetUndoList();
  if (list == nullptr)
    doc.CommitUndo();
  MidiUndoRecordData record;
  record.type = type;
  // A kUndoObject record has no place in a track, so only the others read their index and
  // neighbours from self, as they stand at the call.
  if (type == kUndoObject) {
    record.track = -1;
  } else {
    record.track = self.GetTrackIndex();
    record.index = self.GetIndex(1);
    record.earlier = self.GetEarlierIndex();
    record.later = self.GetLaterIndex();
  }
  record.object = object;
  record.owned = owned;
  if (sink == nullptr || sink->AddRecord(record) == 0)
    return nullptr;
  return object;
}

bool UndoOn()
{
  return MidiCurrentDoc().m_bUndoEnabled != 0;
}
}  // namespace

CMidiObject* CMidiObject::UndoRecordInsert(MidiUndoSink* list)
{
  return UndoOn() ? Record(*this, list, kUndoInsert, this, false) : nullptr;
}

CMidiObject* CMidiObject::UndoRecordDelete(MidiUndoSink* list)
{
  return UndoOn() ? Record(*this, list, kUndoDelete, this, true) : nullptr;
}

CMidiObject* CMidiObject::UndoRecordModify(MidiUndoSink* list)
{
  if (!UndoOn())
    return nullptr;
  std::unique_ptr<CMidiObject> copy = Clone();
  if (!copy)
    return nullptr;
  CMidiObject* kept = Record(*this, list, kUndoModify, copy.get(), true);
  // Release only once the list has kept the clone; after a refusal the unique_ptr still owns it
  // and frees it.
  if (kept != nullptr)
    copy.release();
  return kept;
}

CMidiObject* CMidiObject::UndoRecordObject(MidiUndoSink* list)
{
  if (!UndoOn())
    return nullptr;
  // A caller's own list receives this object itself, marked owned; the document's list gets a
  // clone, so the live object stays with its holder.
  if (list != nullptr)
    return Record(*this, list, kUndoObject, this, true);
  std::unique_ptr<CMidiObject> copy = Clone();
  if (!copy)
    return nullptr;
  CMidiObject* kept = Record(*this, list, kUndoObject, copy.get(), true);
  if (kept != nullptr)
    copy.release();
  return kept;
}
