// CMidiObject, the root of every MIDI-side object, and CMidiItem, the base
// of the objects that own or link others.
//
// Objects are cloned through the virtual Clone (a deep copy; events with a
// data block copy it too) and copied over each other with CopyFrom. The four
// undo hooks hand records to the current document's undo list (see
// midi_doc_context.h); each is a no-op while undo is disabled.
//
// The CmmioError family reports file errors from the stream primitives
// (midi_stream.h); the event and file code catch it and return 0.
#pragma once

#include <cstdint>
#include <memory>

class MidiUndoSink;

/// A time span as the event classes report it: {start, 0, end, 0}.
struct MidiTimeSpan {
  int32_t start = 0;
  int32_t startExtra = 0;
  int32_t end = 0;
  int32_t endExtra = 0;
};

class CMidiObject {
 public:
  /// Base of the file errors; carries no data.
  class CmmioError {
   public:
    virtual ~CmmioError() = default;
  };
  /// Fewer bytes read than asked.
  class CmmioError_NotRead : public CmmioError {};
  /// Fewer bytes written than asked.
  class CmmioError_NotWrit : public CmmioError {};
  /// Corrupt data: a data byte with bit 7, a status while a data byte is
  /// pending, an over-long number or a length beyond the bytes left.
  class CmmioError_BadData : public CmmioError {};
  /// A data byte where a status is needed and no running status exists.
  class CmmioError_BadStat : public CmmioError {};

  CMidiObject() = default;
  CMidiObject(const CMidiObject&) = default;
  CMidiObject& operator=(const CMidiObject&) = default;
  virtual ~CMidiObject() = default;

  /// Size of the object's own record.
  virtual size_t GetSize() const = 0;
  /// A deep copy; null when it cannot be made.
  virtual std::unique_ptr<CMidiObject> Clone() const = 0;
  /// Copies the values of an object of the same class over this one; 0.
  virtual int CopyFrom(const CMidiObject& source) = 0;

  virtual int GetTrackIndex() const { return 0; }
  virtual uint16_t GetIndex(int /*direction*/) const { return 0; }
  virtual uint16_t GetLaterIndex() const { return 0; }
  virtual uint16_t GetEarlierIndex() const { return 0; }
  virtual MidiTimeSpan GetTimeSpan() const { return {}; }

  /// Undo hooks (type 3, 2, 1 and 4 records). A null list means the
  /// document's undo list, whose redo side is cleared. Each returns the
  /// object kept in the record, or null while undo is disabled.
  virtual CMidiObject* UndoRecordModify(MidiUndoSink* list = nullptr);
  virtual CMidiObject* UndoRecordDelete(MidiUndoSink* list = nullptr);
  virtual CMidiObject* UndoRecordInsert(MidiUndoSink* list = nullptr);
  virtual CMidiObject* UndoRecordObject(MidiUndoSink* list = nullptr);

  virtual int GetTrackNumber() const { return 127; }
  virtual int IsMetaType(int /*type*/) const { return 0; }
  virtual uint32_t GetPlayMessage(int /*direction*/) const { return 0; }
  virtual int SetFromMessage(uint32_t /*message*/) { return 0; }
  virtual int IsSelected() const { return 0; }
};

class CMidiItem : public CMidiObject {
 public:
  ~CMidiItem() override = default;
  virtual void DropSelection() {}
  virtual MidiTimeSpan GetExtent() const { return {}; }
};
