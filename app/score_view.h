// CEMFView: the window of a score document. It shows the pages of every
// part (parts in order, pages in order) in one of three layouts: one page
// at a time, one under another (the vertical strip) or side by side (the
// horizontal strip), at one of the twelve zoom levels shared with the image
// view, painted through an off-screen image, with scroll bars over the
// whole strip.
//
// During playback of the score's MIDI mirror the view highlights the
// sounding note groups: the mirror posts a message for every note it plays
// (0x601..0x604 note on and off, 0x605 catch up), the view marks the group
// in the document's play queue, repaints it magenta, scrolls to follow it,
// and acknowledges every message so that the mirror can throttle itself.
//
// Scroll bars hold at most 32767 positions: a strip larger than that is
// scrolled in units of several pixels, while the view keeps its origin to
// the pixel so that both ends are reached exactly.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QImage>
#include <QPointer>
#include <array>
#include <cstdint>
#include <iterator>
#include <functional>
#include <optional>
#include <vector>

#include "app/tool_palette.h"
#include "editor/drag_trackers.h"
#include "platform/core/bytes.h"
#include "imaging_ui/selection_tracker.h"
#include "notation/page_painting.h"
#include "notation/ratio.h"
#include "notation/staff_drawing.h"
#include "platform/qt/document.h"
#include "platform/qt/window_message.h"

class CEMFDoc;
class QAbstractButton;
class QPainter;
class CGrCtManager;

/// Stores the graph display mode (0..3) in the view settings; the filled
/// and line views (2, 3) take the palette's tools and edit mode off, the
/// others give back what they took.
void SetGraphControllerMode(int mode);
class CZoomWnd;
class CMidDoc;

/// Where the page-image pane stands around playback: 0 idle, 1 playback
/// highlights a window that was not split, 2 the image pane was closed for
/// playback and comes back when it ends.
extern int32_t g_nPlaybackPaneState;

/// One scroll axis: the zoomed strip length against the window's, in
/// pixels, and the scroll bar positions that stand for it.
struct ScrollAxis {
  static constexpr int64_t kMaxPositions = 32767;

  int64_t extent = 0;  // zoomed strip length
  int64_t client = 0;  // window length
  int64_t origin = 0;  // first strip pixel shown
  int64_t unit = 1;    // pixels per scroll bar position

  /// New lengths; the origin is kept within the new range.
  void SetSize(int64_t newExtent, int64_t newClient);
  /// The largest origin (0 when the strip fits).
  int64_t Range() const { return extent > client ? extent - client : 0; }
  /// The scroll bar's maximum position.
  int MaxPosition() const;
  int Position() const;
  /// The origin for a scroll bar position.
  void SetPosition(int64_t position);
  /// Moves the origin by delta pixels, clamped; the pixels moved.
  int64_t ScrollBy(int64_t delta);
};

class CScoreEditor;

class CEMFView : public QAbstractScrollArea, public kv::View, public kv::WindowMessageTarget {
  Q_OBJECT
 public:
  static constexpr int kZoomPercents[] = {8, 10, 12, 14, 16, 20, 25, 33, 50, 100, 200, 400};
  static constexpr int kZoomCount = int(std::size(kZoomPercents));
  static constexpr int kFirstZoomCommand = 270;  // 270..281: the zoom table
  static constexpr int kZoomInCommand = 33600;
  static constexpr int kZoomOutCommand = 33601;
  static constexpr int kPageGap = 200;   // page units between pages
  static constexpr int kFrameWidth = 3;  // pixels of frame and shadow

  // Playback commands.
  static constexpr int kPlayPauseCommand = 32869;
  static constexpr int kStopCommand = 32870;
  static constexpr int kSpaceCommand = 32922;
  static constexpr int kAssociateImagesCommand = 32814;
  static constexpr int kRewindCommand = 22441;
  static constexpr int kSetPlayRangeCommand = 32881;
  static constexpr int kGoToCommand = 32876;
  static constexpr int kConsoleCommand = 32872;
  static constexpr int kDrumSetCommand = 32789;
  // The mini console's buttons.
  static constexpr int kConsoleJumpCommand = 1171;
  static constexpr int kConsoleStopCommand = 1172;
  static constexpr int kConsolePlayCommand = 1173;
  // Highlight messages from the mirror.
  static constexpr uint32_t kNoteOnMessage = 0x601;
  static constexpr uint32_t kNoteOffMessage = 0x602;
  static constexpr uint32_t kKeyZeroOnMessage = 0x603;
  static constexpr uint32_t kKeyZeroOffMessage = 0x604;
  static constexpr uint32_t kCatchUpMessage = 0x605;
  static constexpr uint32_t kNoteOnAgainMessage = 0x607;
  /// A command posted to the view (wParam: the command id); a mirror posts
  /// the space bar's play toggle (32922) this way.
  static constexpr uint32_t kCommandMessage = 0x0111;
  /// The cursor row that follows the playing note; the row that painting
  /// of highlights moves.
  static constexpr int kPlayRow = 1;
  static constexpr int kHighlightPaintRow = 2;
  static constexpr uint32_t kHighlightColour = 0xFF00FF;  // magenta

  explicit CEMFView(CEMFDoc& document, QWidget* parent = nullptr);
  ~CEMFView() override;

  int ViewKind() const override { return 1; }
  /// A new window shows the tool cursor at once.
  void OnInitialUpdate() override;
  void OnUpdate(kv::View* sender, int hint, void* object) override;

  CEMFDoc& Document() const { return m_document; }

  int ZoomIndex() const { return m_nZoomIndex; }
  int ZoomPercent() const { return kZoomPercents[m_nZoomIndex]; }
  /// Mode 1 shades the systems that do not hold the edit cursor (while a
  /// dialog walks the staves); 0 paints plainly. Repaints when asked.
  void SetDrawMode(int mode, bool repaint);
  int DrawMode() const { return m_nDrawMode; }
  /// Sets the zoom (clamped to the table) and stores it as the last zoom.
  void SetZoomIndex(int index);

  // Layouts (View > True scrolling).
  static constexpr int kPageLayout = 0;
  static constexpr int kVerticalLayout = 1;
  static constexpr int kHorizontalLayout = 2;
  static constexpr int kNotActiveCommand = 32809;  // toggles page <-> vertical
  static constexpr int kVerticalCommand = 32810;
  static constexpr int kHorizontalCommand = 32811;
  int Layout() const { return m_nLayout; }
  /// Lays the pages out anew; the page in the window's middle stays shown.
  void SetLayout(int layout);
  /// The page shown in the page layout.
  int ShownPage() const { return m_nShownPage; }

  /// The zoomed strip size in pixels.
  QSize DocumentExtent() const { return {int(m_x.extent), int(m_y.extent)}; }
  /// The strip pixel shown at the window's top-left.
  QPoint ScrollOrigin() const { return {int(m_x.origin), int(m_y.origin)}; }
  /// Scrolls by pixels, clamped at both ends.
  void ScrollByPixels(int dx, int dy);
  /// Scrolls so that a strip pixel shows at the window's top-left.
  void ScrollToDocPoint(int x, int y);
  /// Puts the edit cursor on a part (kind 0), page (1) or measure (2,
  /// display number) of the edit cursor's part and scrolls it into sight;
  /// false when there is no such place.
  bool GoTo(int kind, int number);
  /// The index (all parts' pages in order) of the page whose cell holds a
  /// window point; -1 past the last page. The cell of a page includes half
  /// the gap on either side.
  int PageAtPoint(QPoint windowPoint) const;
  /// Where page index is drawn in the strip (zoomed pixels); empty for a
  /// page the page layout does not show.
  QRect PageRect(int index) const;
  /// Brings page index to the window's top-left (in the page layout: shows
  /// it, and the edit cursor goes to it).
  void ScrollToPage(int index);
  // View > Previous Page and Next Page, also Page Up, Page Down and the
  // buttons under the vertical scroll bar.
  static constexpr int kPrevPageCommand = 32807;
  static constexpr int kNextPageCommand = 32808;
  /// Scrolls so that the edit cursor's system shows near the window's top.
  void ScrollToCursorSystem();
  /// The active score window: the status bar's page, size and zoom, the
  /// score's playback highlights, and the part played.
  void OnActivateView(bool active) override;

  /// The score's mirror; null when the score has none.
  CMidDoc* Mirror() const;
  /// Play-Pause: pauses a busy mirror, else makes this view the highlight
  /// target and plays (flag 1: the score is converted into the mirror
  /// first). Playback started in a split window closes the image pane.
  void TogglePlayback(int flag);
  /// This view takes the mirror's highlights, for the part its play row is
  /// on (the edit cursor's when the row is on none); highlights of any
  /// other part are ignored.
  void TakePlaybackHighlights(CMidDoc& mirror);
  /// Stop: the mirror stops playing and sounds no note.
  void OnStop();
  /// Shows the output's note for the user (no audio device) in the status
  /// bar while the score plays.
  void ShowPlaybackStatus();
  /// Rewind: the edit cursor goes to the first staff of its part and the
  /// mirror back to its start.
  void OnRewind();
  /// Set Play Range: the measures to play (or all) and the loop switch,
  /// asked in the play range dialog and applied to the mirror.
  void OnSetPlayRange();
  /// The range last set (0, 0: the whole score); measures from 1.
  int PlayFrom() const { return m_nPlayFrom; }
  int PlayTo() const { return m_nPlayTo; }
  /// A note of the play part starts (on) or ends sounding: its group is
  /// queued or dequeued, repainted and followed. recordOffset is the note's
  /// record in its staff's stream; lParam the staff's packed address, with
  /// a lyric's line in bits 29..31.
  void HighlightNote(uint32_t recordOffset, uint32_t lParam, int on);
  /// The syllables sounding now (verse 0..3 of the chord at a staff).
  const std::vector<PagePaintSettings::LyricHighlight>& SoundingLyrics() const { return m_lyrics; }
  /// Catch up: every queued group is drawn plainly again, the edit cursor
  /// goes to the last played note and a closed image pane comes back.
  void OnPlayDrain();

  intptr_t OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  // Editing (score_view_editing.cpp).
  static constexpr int kUndoCommand = 57643;
  static constexpr int kRedoCommand = 57644;
  /// The page point (page units, clamped into the page) under a window
  /// point, with the page's part and index; false off every page.
  bool PagePointAt(QPoint windowPoint, PageRef& page, kv::Point& point) const;
  /// Puts the edit cursor on the staff under (or nearest above or below)
  /// a page point of the page; false when the page has no staff there.
  /// With anySystem the point may lie outside every system's frame: the
  /// nearest staff of the page is taken. With byObject a staff with an
  /// object whose box holds the point comes first.
  bool TrackActiveStaff(PageRef page, kv::Point point, bool anySystem = false, bool byObject = false);
  /// The window point lies on the page, and its page point between the
  /// ends of the edit cursor's staff.
  bool OverAStaff(QPoint windowPoint, PageRef page, kv::Point point);
  /// Puts the edit cursor on the staff a band (page units, as dragged)
  /// lies over: the staff of the page it covers most, else the nearest.
  bool TrackBandStaff(PageRef page, const RECT& band);
  /// A word for the user in the main window's status bar, for a while.
  void ShowStatusMessage(const QString& text);
  /// Places the palette's current tool at a window point (or erases, in
  /// Delete Any mode) as one undo step and repaints; true when the score
  /// changed.
  bool InsertAtPoint(QPoint windowPoint);
  /// Edit > Undo and Redo: one step of the score's undo log.
  bool UndoStep(bool redo);

  // The rubber band, Zoom-mode clicks, the tool keys and the tool cursor
  // (score_view_mouse.cpp).
  static constexpr int kSelectModeCommand = 32855;
  static constexpr int kZoomModeCommand = 101;
  static constexpr uint32_t kSelectMode = 0x100;
  static constexpr uint32_t kBandKeptMode = 0x200;
  static constexpr uint32_t kZoomMode = 0x800;
  static constexpr int kAutoScrollPeriod = 15;  // ms between auto-scroll steps
  // Bits of the gesture word.
  static constexpr uint32_t kDragBand = 0x01;
  static constexpr uint32_t kDragLiveSelect = 0x02;
  static constexpr uint32_t kDragClearAtEnd = 0x04;
  static constexpr uint32_t kDragPlaceTool = 0x08;
  static constexpr uint32_t kDragKeepBand = 0x10;
  static constexpr uint32_t kDragVoice = 0x20;
  /// Band selection over the strip: the previous selection is cleared
  /// (unless Ctrl is held and the band is less than 8 page units wide or
  /// high); then a band within one page and one system selects the objects
  /// lying inside it, any other band the systems it meets, on every page of
  /// the part where it begins. band (zoomed strip pixels; null: none) is
  /// replaced by the strip area to repaint, empty when the selection did
  /// not change.
  void SelectInRect(QRect& band, bool ctrl);
  /// The band (zoomed strip pixels); empty when none is shown.
  const CSelectionTracker& Band() const { return m_tracker; }
  uint32_t DragFlags() const { return m_nDragFlags; }

  // Edit > Copy, Cut, Paste, Paste Replace, Delete and Select All
  // (score_view_clipboard.cpp).
  static constexpr int kDeleteCommand = 57632;
  static constexpr int kCopyCommand = 57634;
  static constexpr int kCutCommand = 57635;
  static constexpr int kPasteCommand = 57637;
  static constexpr int kPasteReplaceCommand = 57639;
  static constexpr int kTextStyleCommand = 33200;
  static constexpr int kSelectAllCommand = 57642;
  static constexpr int kToggleFrameRectsCommand = 32902;
  static constexpr int kGuitarChordLibraryCommand = 149;
  // Edit modes in which the next click pastes.
  static constexpr uint32_t kPasteMode = 0x1000;
  static constexpr uint32_t kPasteReplaceMode = 0x2000;
  /// Whether the part is marked or any object is selected.
  bool HasScoreSelection() const;
  /// In paste or paste-replace mode, pastes the clipboard at the click's
  /// page point and goes back to the mode before; false in other modes.
  bool PasteAtClick(QPoint windowPoint);
  /// Copy without a selection: the banded area as a one-bit picture on the
  /// clipboard (in the strips, of every page the band spans), at 100 % (at
  /// the view's zoom with the copy-scaled setting); the band is let go.
  /// False when there is no band or it lies on no page
  /// (score_view_band_picture.cpp).
  bool CopyBandPicture();
  /// Whether a band is drawn and no longer dragged.
  bool HasBand() const;

  // The voice popup of the VAV tool bar (score_view_voice.cpp).
  static constexpr int kVoiceMenuCommand = 32839;
  static constexpr int kFirstVoiceCommand = 300;  // 300..303: voices 1..4
  static constexpr int kDefaultVoicesCommand = 32892;
  /// The Voice button: without selected notes the view goes to voice-entry
  /// mode; then the four voices pop up under the VAV tool bar, the
  /// editor's current voice checked.
  void OnVoiceMenu();
  /// Voice n (1..4): the selected notes take it as one undo step; without
  /// selected notes it becomes the voice a voice-entry click gives.
  void OnVoiceCommand(int voice);
  bool AutoScrolling() const { return m_autoScroll.isActive(); }
  /// The ledger lines shown at the hovering mouse (strip pixels).
  const std::vector<QRect>& LedgerPreview() const { return m_ledgerLines; }

  // Edit Shape drags, the note drag, the articulation placer and
  // right-button clicks (score_view_shape.cpp).
  static constexpr int kEditShapeCommand = 32957;
  static constexpr int kDeleteArticulationsCommand = 32900;
  static constexpr int kOverlapNotesCommand = 32908;
  /// Edit > Edit Mode > Edit Shape: enters the mode (no tool selected) or
  /// leaves it for Insert.
  void ToggleEditShape();
  // The graphical controllers (score_view_graphs.cpp).
  static constexpr int kVelocityGraphCommand = 32988;
  static constexpr int kTempoGraphCommand = 32989;
  /// The score's graph pane manager; null without an editor.
  CGrCtManager* GraphManager() const;
  /// The view settings' graph display mode (0 invisible, 1 background,
  /// 2 filled view, 3 line view) and controller (16 velocity, 32 tempo).
  static int GraphDisplayMode();
  static int GraphController();
  /// The filled or line view of the graphs is shown.
  static bool GraphsCoverStaves() { return GraphDisplayMode() == 2 || GraphDisplayMode() == 3; }
  /// The edit cursor's shape for the palette's current tool and mode.
  void RefreshToolCursor();
  void PickStemDirectionAt(kv::Point point);

  // The zoom window (score_view_zoom.cpp).
  /// View > Zoom Window's commands 282..288.
  void OnZoomWindowCommand(int id);
  /// Paints the zoom window's content around its point: the page's scan
  /// or the score, at the window's factor times this view's zoom; false
  /// when there is nothing to show.
  bool PaintZoomWindow(QPainter& painter, CZoomWnd& zoom);
  /// A mouse move (click false) or click at a window point gives the zoom
  /// window its point when its mouse mode asks for it.
  void NoteZoomPoint(QPoint windowPoint, bool click);
  /// The zoom window shows the page point under the window point.
  void ZoomAround(QPoint windowPoint);
  /// A press in the image pane above (its window point is this view's):
  /// Zoom mode zooms one step in (right button: out) around it, else the
  /// zoom window shows its page point.
  void OnImagePanePress(QPoint windowPoint, bool right);
  /// A mouse move over the image pane: the status bar shows its page point
  /// and, with Mouse Track, the zoom window follows it.
  void OnImagePaneMove(QPoint windowPoint);

  // The error check (score_view_error_marker.cpp).
  static constexpr int kErrorCheckCommand = 57351;
  /// Puts the edit cursor on the staff of the error check's marker and
  /// shows the marker near the window's top-left.
  void ScrollToErrorMarker();

  // Drawing object by object (score_view_step_drawing.cpp), started by the
  // first painting after the hidden Settings dialog asked for it.
  /// Draws up to the first visible object and waits in the Step Drawing
  /// dialog: OK draws up to the next one, Cancel draws the rest.
  void StartStepDrawing();
  /// Ends stepping and draws everything.
  void EndStepDrawing();
  bool IsStepDrawing() const { return m_steps.has_value(); }
  /// The dialog that names the object drawn last; null when not stepping.
  class CStepDrawingDlg* StepDrawingDialog() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  struct PageCell {
    PageRef ref;
    int64_t top = 0;     // cell start along the strip (x in the horizontal strip)
    int64_t height = 0;  // cell length: zoomed page length and gap; 0 when not shown
    QRect page;          // the page as drawn in the strip; empty when not shown
  };

  void RegisterCommands();
  void RegisterEditCommands();
  /// The scans above this view when the window is split; null otherwise.
  class ScoreImagePane* ImagePane() const;
  /// Lays the strip out again at the zoom; keeps the window's middle
  /// strip point (as a fraction) in the middle.
  void Relayout();
  void UpdateScrollBars();
  void PaintPage(QImage& target, const PageCell& cell);
  /// Overdraws the page's queued groups in the highlight colour.
  void PaintHighlights(QPainter& painter, const PageCell& cell);
  void Acknowledge(uint32_t message);
  /// The cell of a page, or null.
  const PageCell* CellOf(int part, int page) const;
  /// Scrolls so that the playing stem (strip pixels) and, after a change of
  /// page or system, its system are in sight.
  void FollowNote(const PageCell& cell, const QRect& stem, bool changed);

  void RegisterVoiceCommands();
  // Playback > Console and Drum Set (score_view_console.cpp).
  void RegisterConsoleCommands();
  void OnDrumSet();
  void RegisterClipboardCommands();
  /// The letter keys C, D, V, Z, A, F and Esc (score_view_tool_keys.cpp).
  void RegisterToolKeyCommands();
  /// Repaints after a deletion, cut or paste by its result.
  void AfterScoreEdit(uint8_t result);
  /// Paste and Paste Replace without a selection: the mode is toggled.
  void TogglePasteMode(uint32_t mode);
  uint32_t m_modeBeforePaste = 0;

  // score_view_shape.cpp
  void RegisterShapeCommands();
  /// A press that an Edit Shape drag, the note drag or the articulation
  /// placer takes; false when it goes on to the band and the placement.
  bool OnObjectPress(QMouseEvent* event);
  /// A move or release during one of those drags; false when none runs.
  bool OnObjectMove(QMouseEvent* event);
  bool OnObjectRelease(QMouseEvent* event);
  /// An Edit Shape drag, the note drag or a symbol drag is under way.
  bool ObjectDragging() const;
  /// The drag under way follows the mouse to a window point.
  void DragObjectTo(QPoint windowPoint);
  /// The page point under a window point, not clamped into the page, with
  /// the edit cursor put on the staff there; false off every page.
  bool StaffPointAt(QPoint windowPoint, PageRef& page, kv::Point& point);
  /// The chord symbol and text drags offered a press on the staves of the
  /// edit cursor's system; true when one took it.
  /// The lyric line or title block drags (Edit Shape or Shift); true when
  /// one took the press.
  bool OfferLineDrag(QMouseEvent* event, uint32_t word);
  bool OfferSymbolDrag(CScoreEditor& editor, kv::Point point, uint32_t word);
  // The note drag on the staff under the point, else on the staff above or
  // below, whose chords may draw heads there.
  bool OfferNoteDrag(CScoreEditor& editor, kv::Point point, uint32_t word, int tool);
  /// The page point under a window point, not clamped into the page.
  bool UnclampedPagePoint(QPoint windowPoint, PageRef& page, kv::Point& point) const;
  /// Repaints a page area (page units) of the page of the last press.
  void RepaintPageArea(const RECT& area);
  void RegisterGraphCommands();
  // Options > Color Mode and Define Colors (score_view_colours.cpp).
  void RegisterColourCommands();
  // Show Active Staff, chord symbols, part names and measure numbers
  // (score_view_display.cpp).
  void RegisterDisplayCommands();
  void RegisterLayoutCommands();
  /// The five buttons under the vertical scroll bar; only those of the
  /// layout are shown, the layout's pressed.
  void CreateScrollBarButtons();
  void SyncScrollBarButtons();
  /// The page layout shows the edit cursor's page; true when it turned.
  bool ShowCursorPage();
  /// The index (all parts' pages in order) of the edit cursor's page; -1
  /// off every page.
  int CursorPageIndex() const;
  /// A press that starts a drag while the score plays pauses it.
  void PausePlaybackForDrag();
  /// The caret of the text typed in place follows a drag; true when it
  /// moved.
  bool DragTextCaret(QPoint windowPoint);
  void RegisterZoomWindowCommands();
  // score_view_error_marker.cpp
  void RegisterErrorCheckCommand();
  // View > Go To (score_view_goto.cpp).
  void RegisterGoToCommand();
  void OnGoTo();
  /// The error check's marker over the page, when it is on this page.
  void PaintErrorMarker(QPainter& painter, const PageCell& cell);
  void SetGraphDisplay(int mode, int controller);
  /// Binds the score's graph pane manager to this view for the display
  /// mode and controller; false when no graphs are shown.
  bool AttachGraphPanes();
  /// Shows the graph panes of the staves in the window over their staves
  /// (filled and line views) and hides the others.
  void PlaceGraphPanes();
  /// View > Associate Image Files: the dialog, then its pairs written into
  /// the pages and the scans shown in the image pane.
  void OnAssociateImages();

  // score_view_text.cpp
  void RegisterTextCommands();
  /// A text block or syllable is being typed with its own tool.
  bool TextEditActive() const;
  /// Keys and characters while text is typed in place; false when no edit
  /// runs (the key goes on to the tool keys).
  bool OnTextEditKey(QKeyEvent* event);
  /// Ends the in-place edit, keeping its text.
  void CloseTextEdit();
  /// Ends the edit when the tool or the mode no longer fits it.
  void SyncTextEditWithTool();
  /// Copy, Cut, Delete, Paste and Paste Replace while text is typed in
  /// place: the text editor takes them, before the score clipboard's own
  /// handlers. False when no edit runs or for another command.
  bool OnTextClipboardCommand(int command);
  /// Their state while text is typed; false when no edit runs.
  bool UpdateTextClipboardCommand(kv::CommandUpdate& update);
  bool RouteCommand(int id) override;
  bool RouteUpdate(kv::CommandUpdate& update) override;
  /// Edit > Text Style: the style (or a new one) for the selected text
  /// blocks, one undo step.
  void OnTextStyle();

  // score_view_hover.cpp
  /// A move with no button: the edit cursor follows the staff under the
  /// mouse unless Ctrl is held, and a note tool shows its ledger lines.
  void OnHover(QPoint windowPoint, Qt::KeyboardModifiers keys);
  void ClearLedgerPreview();
  void PaintLedgerPreview(QImage& target) const;

  // score_view_mouse.cpp
  void RegisterMouseCommands();
  /// The gesture a press starts; false when the press is left to the
  /// click placement.
  bool OnBandPress(QMouseEvent* event);
  void OnBandMove(QPoint windowPoint);
  void OnBandRelease();
  /// Places the current tool over the band just dragged (strip pixels,
  /// from the press to the release).
  bool InsertOverBand(const kv::Rect& band);
  /// The staff of the page with the lowest cost becomes the edit cursor's
  /// (with withinY, only staves of the system whose frame holds it).
  bool TrackStaffBy(PageRef page, std::optional<int> withinY, const std::function<int(const RECT&)>& cost);
  /// Zoom mode: one step in (or out) keeping the clicked strip point.
  void ZoomAtPoint(QPoint windowPoint, bool out);
  void PaintBand(QImage& target) const;
  /// The tool keys, page keys and function keys; false for other keys.
  bool OnToolKey(QKeyEvent* event);
  void OnShiftReleased();
  /// Turns to the next (or previous) page and puts the edit cursor on it.
  void TurnPage(int step);
  void RepaintStripArea(const QRect& area);
  /// The status bar's page and zoom panes, while this is the active view.
  void PublishStatus();
  /// The status bar's position and size panes: the band, else the point.
  void PublishPointer(QPoint windowPoint);

  CEMFDoc& m_document;
  CSelectionTracker m_tracker;  // strip pixels
  uint32_t m_nDragFlags = 0;
  QPoint m_pressPoint;          // strip pixels of the gesture's press
  QPoint m_autoScrollPoint;     // window point held outside the window
  QBasicTimer m_autoScroll;
  std::vector<QRect> m_ledgerLines;  // strip pixels
  bool m_shiftChange = false;   // Shift holds the temporary Change mode
  CToolPalette m_savedTools;    // the palette as it was before Shift
  CNoteDragTracker m_noteDrag;
  CSymbolDragTracker m_chordDrag{kv::FourCC("guch")};
  CSymbolDragTracker m_textDrag{kv::FourCC("text")};
  CLyricLineDragTracker m_lyricDrag;
  CTitleDragTracker m_titleDrag;
  PageRef m_dragPage;           // the page the last object press was on
  int m_nLayout = kPageLayout;
  int m_nShownPage = 0;
  int m_nZoomPage = 0;  // the page the zoom window's point is on
  int m_nZoomIndex = 6;
  int m_nDrawMode = 0;
  CRatio m_zoom{25, 100};
  std::vector<PageCell> m_cells;
  ScrollAxis m_x;
  ScrollAxis m_y;
  bool m_syncingScrollBars = false;
  QImage m_offscreen;
  std::array<QAbstractButton*, 5> m_buttons{};
  /// Drawing object by object: the steps drawn; empty when not stepping.
  std::optional<DrawStepLimit> m_steps;
  QPointer<class CStepDrawingDlg> m_stepDialog;
  /// Draws up to the current step outside painting, then waits for the user.
  void DrawNextStep();
  int m_nPlayFrom = 0;
  int m_nPlayTo = 0;
  /// The syllable of each staff and verse that sounds now, until the next
  /// syllable of that verse or the catch-up.
  std::vector<PagePaintSettings::LyricHighlight> m_lyrics;
};

/// Entry of the view settings' colour table (0 image pane background,
/// 1 score pane background, 16-19 voices...).
QColor ViewSettingsColour(int entry);
