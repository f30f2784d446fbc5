// The store's point edits that the symbol tools call: clefs, keys and
// meters changed or removed at a point, and the words and marks (tempo
// words, dynamics, repeat marks) made, changed and removed at a point.
// Points are page points of the staff of cursor row 0; results are the
// record's stream offset, or -1 when nothing was done.
//
// The base forwards to the store's point edits (score/symbol_edits.h) and
// signature inserts (score/signatures.h); tests install their own.
#pragma once

#include "platform/core/scoped_service.h"
#include "score/rect16.h"

struct ScoreBuffer;

class PointEditServices {
 public:
  virtual ~PointEditServices() = default;

  virtual int SetClefAtPoint(ScoreBuffer* score, POINT16 point, int code);
  virtual int RemoveClefAtPoint(ScoreBuffer* score, POINT16 point);
  /// The key of the kind and count on every staff of the system at the point.
  virtual int SetUniformKeySignature(ScoreBuffer* score, POINT16 point, int kind, int count);
  /// Changes the key at the point, or inserts one snapped to a key of
  /// another staff; 0 when a key without accidentals went.
  virtual int SetKeySignatureAtPoint(ScoreBuffer* score, POINT16 point, int kind, int count);
  /// The key at the point goes from every staff of the system.
  virtual int RemoveKeySignatureAtPoint(ScoreBuffer* score, POINT16 point);
  /// A time signature column across the system at the point.
  virtual int InsertTimeSignatureRow(ScoreBuffer* score, POINT16 point, int numerator, int denominator,
                                     int flags);
  virtual int ReplaceTimeSignatureAtPoint(ScoreBuffer* score, POINT16 point, int numerator, int denominator,
                                          int flags);
  virtual int RemoveTimeSignatureAtPoint(ScoreBuffer* score, POINT16 point);

  /// kind: "temp", "dyns" or "repe" (object kinds 17, 16, 18); the value is
  /// the record's byte 16.
  virtual int InsertWordAtX(ScoreBuffer* score, int kind, POINT16 point, int value);
  virtual int SetWordAtPoint(ScoreBuffer* score, int kind, POINT16 point, int value);
  virtual int RemoveWordAtPoint(ScoreBuffer* score, int kind, POINT16 point);
};

PointEditServices& CurrentPointEditServices();
PointEditServices* InstallPointEditServices(PointEditServices* services);
using ScopedPointEditServices = kv::ScopedService<PointEditServices, InstallPointEditServices>;
