// CGrCtManager: the graph panes of one score, at most one per staff id and
// all of one kind (velocity, or tempo), placed over the score view by the
// view, written back into the score when edited, reloaded when the score
// changes and destroyed when the kind changes.
//
// A staff id is the staff's packed address; its top two bits may carry a
// variant 0..3 of the same staff, whose velocity panes share every edit.
#pragma once

#include <QPointer>
#include <QRect>
#include <cstdint>
#include <map>

#include "app/stave_graphs.h"
#include "editor/editor_hooks.h"

class CEMFDoc;
class CEMFView;
class CScoreSession;

class CGrCtManager : public IGraphPaneManager {
 public:
  static constexpr int kVelocity = 16;
  static constexpr int kTempo = 32;
  static constexpr uint32_t kVariantMask = 0x3FFFFFFF;

  explicit CGrCtManager(CScoreSession& owner);
  ~CGrCtManager() override;

  void SetHostView(CEMFView* host, CEMFDoc* document);
  void SetLookColours(int index, uint32_t plotBackground, uint32_t curve);
  /// A new mode or type destroys every pane first (edits written back).
  void SetPaneMode(int mode, int type);
  int PaneMode() const { return m_mode; }
  int Type() const { return m_type; }
  void SetMode(bool highlight);
  /// Creates or moves the pane of the id over rect (host coordinates);
  /// width is the curve's x span (the staff's or the system's width). The
  /// pane, or null without a host, a document or a known type.
  CGrCtStaveGraph* ShowGraph(uint32_t id, const QRect& rect, int width);
  /// Hides the panes ShowGraph did not place since the last call.
  void HideUnplaced();
  /// Writes every modified pane into the score (with MIDI update when
  /// asked) through context (null: the owner); true when any was written.
  bool UpdateAll(bool midi, CScoreSession* context, bool clear);
  void ReloadAllPanes();
  bool ResetPanes();
  CGrCtStaveGraph* Pane(uint32_t id) const;
  int PaneCount() const { return int(m_panes.size()); }

  // The editor's seam.
  void SetOwner(CScoreSession* owner) override { m_owner = owner; }
  void SetFilter(int, int) override {}
  void SetHost(void*, void*) override {}
  void SetShowActiveStaff(bool) override {}
  void HideAll() override;
  void LayoutBeside(int, int) override {}
  void LayoutBelow(int, int) override {}
  void Scroll(int, int) override {}
  void Refresh() override { ReloadAllPanes(); }
  void Reset() override { ResetPanes(); }
  /// The panes' background (around the plot) and grid colours.
  void SetValueRange(uint32_t background, uint32_t grid) override
  {
    m_background = background;
    m_grid = grid;
  }
  void SetPaneColours(int pane, uint32_t first, uint32_t second) override { SetLookColours(pane, first, second); }
  void Update(int midi, int, int clear) override { UpdateAll(midi != 0, nullptr, clear != 0); }
  void Apply(int) override { ReloadAllPanes(); }
  GraphPane* FindPane(uint32_t rowPackedAddress) override;

 private:
  bool UpdateGraph(CGrCtStaveGraph& pane, bool midi, CScoreSession& context, bool clear);
  void RefreshGraph(CGrCtStaveGraph& pane);

  CScoreSession* m_owner;
  QPointer<CEMFView> m_host;
  CEMFDoc* m_document = nullptr;
  std::map<uint32_t, QPointer<CGrCtStaveGraph>> m_panes;
  std::map<uint32_t, bool> m_placed;
  uint32_t m_plot[2] = {0xB0B0B0, 0xC8C8C8};
  uint32_t m_curve[2] = {0x5A0000, 0xB40000};
  uint32_t m_background = 0xFFFFFF;
  uint32_t m_grid = 0xE6E6E6;
  bool m_written = false;
  bool m_highlight = true;
  bool m_resetting = false;
  int m_mode = 255;
  int m_type = 255;
};
