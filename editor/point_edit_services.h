// The store's point edits that the symbol tools call: clefs, keys and
// meters changed or removed at a point, and the words and marks (tempo
// words, dynamics, repeat marks) made, changed and removed at a point.
// Points are page points of the staff of cursor row 0; results are the
// record's stream offset, or -1 when nothing was done.
//
// The owner of the point edits installs them (InstallPointEditServices).
// The defaults do what the store already offers: uniform keys and time
// signature rows through the signature inserts, a clef removed through the
// signature services, and the words and marks as single records made,
// changed and removed with a solve of their measure. Changing or removing
// keys and meters at a point waits for the store's own point edits and
// answers -1 (nothing changed) until they are installed.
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
  virtual int SetKeySignatureAtPoint(ScoreBuffer*, POINT16, int /*kind*/, int /*count*/) { return -1; }
  virtual int RemoveKeySignatureAtPoint(ScoreBuffer*, POINT16) { return -1; }
  /// A time signature column across the system at the point.
  virtual int InsertTimeSignatureRow(ScoreBuffer* score, POINT16 point, int numerator, int denominator,
                                     int flags);
  virtual int ReplaceTimeSignatureAtPoint(ScoreBuffer*, POINT16, int /*numerator*/, int /*denominator*/)
  {
    return -1;
  }
  virtual int RemoveTimeSignatureAtPoint(ScoreBuffer*, POINT16) { return -1; }

  /// kind: "temp", "dyns" or "repe" (object kinds 17, 16, 18); the value is
  /// the record's byte 16.
  virtual int InsertWordAtX(ScoreBuffer* score, int kind, POINT16 point, int value);
  virtual int SetWordAtPoint(ScoreBuffer* score, int kind, POINT16 point, int value);
  virtual int RemoveWordAtPoint(ScoreBuffer* score, int kind, POINT16 point);
};

PointEditServices& CurrentPointEditServices();
PointEditServices* InstallPointEditServices(PointEditServices* services);
using ScopedPointEditServices = kv::ScopedService<PointEditServices, InstallPointEditServices>;
