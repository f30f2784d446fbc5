// The graphs laid over a score view: a velocity graph per staff (one bar
// per stem group, the group's mean velocity) and a tempo graph per system
// (the tempo list projected onto its first staff, as a step line). A
// velocity stroke changes the notes' velocities as one undo step and the
// mirror follows; a tempo stroke rewrites the staff's measures in the tempo
// list as one edit transaction.
//
// Member mapping: m_address is the staff's packed address (part, page,
// system, staff); the document is the score window's, not owned.
#pragma once

#include <cstdint>

#include "midi_ui/graphs/graph_control.h"

class CEMFDoc;
class CEMFView;
class CGrCtManager;
class CScoreSession;

class CGrCtViewGraph : public CGrCtGraph {
  Q_OBJECT
 public:
  CGrCtViewGraph(CEMFView* view, CEMFDoc* document, QWidget* parent = nullptr);
  bool OnPosition(bool withinWidth, double x, bool withinHeight, int value) override;

 protected:
  CEMFView* m_pView;
  CEMFDoc* m_pDoc;
};

class CGrCtStaveGraph : public CGrCtViewGraph {
  Q_OBJECT
 public:
  /// The cursor row the graphs move to reach their staff.
  static constexpr int kGraphRow = 3;

  CGrCtStaveGraph(CEMFView* view, CEMFDoc* document, uint32_t address, QWidget* parent = nullptr);
  uint32_t Address() const { return m_address; }
  /// With on, the staff is painted behind the curve at the zoom percent
  /// parameter (the line view).
  void SetStaffPainting(bool on, int parameter);
  bool StaffPainting() const { return m_paintStaff; }
  void SetManager(CGrCtManager* manager) { m_manager = manager; }
  void DrawBackground(QPainter& painter) override;
  void Activate(bool repaint) override;
  virtual bool IsTempo() const = 0;

 protected:
  uint32_t m_address;
  bool m_paintStaff = false;
  int m_paintParameter = 0;
  CGrCtManager* m_manager = nullptr;
};

class CGrCtVelocityGraph : public CGrCtStaveGraph {
  Q_OBJECT
 public:
  using CGrCtStaveGraph::CGrCtStaveGraph;
  bool IsTempo() const override { return false; }
  int GetClipboardFormat() override;
  /// Rebuilds the curve from the staff's notes; false when the staff cannot
  /// be reached.
  bool LoadFromStaff(CScoreSession& context);
  /// The number of notes changed.
  int WriteToStaff(CScoreSession& context);
  void ApplyEdits() override;
};

class CGrCtTempoGraph : public CGrCtStaveGraph {
  Q_OBJECT
 public:
  using CGrCtStaveGraph::CGrCtStaveGraph;
  bool IsTempo() const override { return true; }
  int GetClipboardFormat() override;
  /// Sets the staff on the context's tempo list; false when the staff or
  /// the list cannot be reached.
  bool BindStaff(CScoreSession& context);
  bool LoadFromTempoList();
  bool WriteToTempoList(CScoreSession& context);
  void ApplyEdits() override;
};
