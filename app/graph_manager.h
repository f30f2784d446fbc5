// CGrCtManager: the graph panes of one score, at most one per staff id and
// all of one kind (velocity, or tempo), placed over the score view by the
// view, written back into the score when edited, reloaded when the score
// changes and destroyed when the kind or the display mode changes.
//
// Display modes (the low nibble of the view's controller byte): 1 draws a
// quarter-size picture of each staff's graph behind the staff (kept per
// staff id until the staff changes); 2 puts a filled pane over each staff;
// 3 puts a pane over each staff that shows the staff behind its curve.
//
// A staff id is the staff's packed address; its top two bits may carry a
// variant 0..3 of the same staff, whose velocity panes share every edit.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <cstdint>
#include <map>

#include "app/stave_graphs.h"
#include "editor/editor_hooks.h"
#include "notation/page_painting.h"

class CEMFDoc;
class CEMFView;
class CScoreSession;

class CGrCtManager : public IGraphPaneManager, public GraphBackgroundPainter {
 public:
  static constexpr int kVelocity = 16;
  static constexpr int kTempo = 32;
  static constexpr uint32_t kVariantMask = 0x3FFFFFFF;

  explicit CGrCtManager(CScoreSession& owner);
  ~CGrCtManager() override;

  /// Binds the manager to a score view and its document (null: unbound);
  /// the host's client rectangle bounds the panes Layout shows.
  void SetHostView(CEMFView* host, CEMFDoc* document);
  void SetLookColours(int index, uint32_t plotBackground, uint32_t curve);
  void SetThumbnailColours(uint32_t plotBackground, uint32_t curve);
  /// A new mode or type destroys every pane first (edits written back).
  void SetPaneMode(int mode, int type);
  int PaneMode() const { return m_mode; }
  int Type() const { return m_type; }
  void SetMode(bool highlight);
  /// Added to the rectangles ShowGraph is given (page to host coordinates).
  void SetOffset(int x, int y) { m_offset = QPoint(x, y); }
  /// Creates or moves the pane of the id over rect (moved by the offset);
  /// curveWidth is the curve's x span (the staff's or the system's width).
  /// With showStaff the pane paints its staff behind the curve at the zoom
  /// percent paintParameter. The pane is flagged visible when it meets the
  /// host; Layout shows it. Null without a host, a document or a known type.
  CGrCtStaveGraph* ShowGraph(uint32_t id, const QRect& rect, int curveWidth, bool showStaff,
                             int paintParameter);
  /// Moves the panes by (-dx, -dy) and shows the flagged ones that meet the
  /// host's client rectangle; the others stay hidden.
  void Layout(int dx, int dy);
  /// Writes every modified pane into the score (with MIDI update when
  /// asked) through context (null: the owner); true when any was written.
  bool UpdateAll(bool midi, CScoreSession* context, bool clear);
  /// The mirror takes every modified pane's edit; the panes become unmodified.
  void SyncModifiedPanes(CScoreSession* context);
  void ReloadAllPanes();
  /// Reloads the panes of every variant of the staff and drops their
  /// pictures (display mode 1 draws them again from the score).
  void ReloadStaffPanes(uint32_t address);
  bool ResetPanes();
  CGrCtStaveGraph* Pane(uint32_t id) const;
  int PaneCount() const { return int(m_panes.size()); }
  int ThumbnailCount() const { return int(m_thumbnails.size()); }

  // Display mode 1: the staff's graph behind it.
  void DrawThumbnail(const GraphPanePlace& place, kv::Painter& dc) override;

  // The editor's seam.
  void SetOwner(CScoreSession* owner) override { m_owner = owner; }
  void SetFilter(int layout, int content) override { SetPaneMode(layout, content); }
  void SetHost(void* host, void* document) override;
  void SetShowActiveStaff(bool show) override { SetMode(show); }
  void HideAll() override;
  // Modes 2 and 3 both lay their panes over the staves.
  void LayoutBeside(int cx, int cy) override { LayoutIn(cx, cy); }
  void LayoutBelow(int cx, int cy) override { LayoutIn(cx, cy); }
  void Scroll(int x, int y) override { SetOffset(x, y); }
  void Refresh() override { SyncModifiedPanes(nullptr); }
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
  /// Reloads the staff's panes and pictures; its pane when it has one.
  GraphPane* FindPane(uint32_t rowPackedAddress) override;

 private:
  CGrCtStaveGraph* MakeGraph(uint32_t id, int curveWidth, QWidget* parent, const QRect& rect);
  void LayoutIn(int cx, int cy);
  bool UpdateGraph(CGrCtStaveGraph& pane, bool midi, CScoreSession& context, bool clear);
  void RefreshGraph(CGrCtStaveGraph& pane);

  CScoreSession* m_owner;
  QPointer<CEMFView> m_host;
  QRect m_hostRect;
  CEMFDoc* m_document = nullptr;
  std::map<uint32_t, QPointer<CGrCtStaveGraph>> m_panes;
  std::map<uint32_t, QImage> m_thumbnails;
  QPoint m_offset;
  uint32_t m_plot[2] = {0xB0B0B0, 0xC8C8C8};
  uint32_t m_curve[2] = {0x5A0000, 0xB40000};
  uint32_t m_thumbnailPlot = 0xFFFFFF;
  uint32_t m_thumbnailCurve = 0xE0C8C8;
  uint32_t m_background = 0xFFFFFF;
  uint32_t m_grid = 0xE6E6E6;
  bool m_written = false;
  bool m_unsynced = false;  ///< a pane was written into the score without MIDI update
  bool m_highlight = true;
  bool m_resetting = false;
  int m_mode = 255;
  int m_type = 255;
};
