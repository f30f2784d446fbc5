/*
 * Builds the main window's bars, palettes, indicator panes and commands, and keeps a separate bar
 * layout for each of four document kinds. Create makes the bars before any layout is restored,
 * because Qt restores state only to bars that exist. SwitchBarsToKind records the layout of the
 * kind being left, then restores the new kind's layout or builds a default. closeEvent stores the
 * layouts and the window's place once the documents have agreed to close.
 */
#include "app/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>
#include <utility>

#include "app/control_bars.h"
#include "app/bar_icons.h"
#include "app/palette_icons.h"
#include "app/score_app.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "app/shell_helpers.h"
#include "app/tool_palette.h"
#include "app/tool_parameter_dlg.h"
#include "app/window_placement.h"
#include "app/zoom_wnd.h"
#include "platform/core/bytes.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "platform/core/setting_access.h"
#include "platform/qt/app_base.h"
#include "platform/qt/document.h"

namespace {

constexpr uint32_t kNoDocumentMenu = 128;
constexpr uint32_t kDefaultToolBarState = 184;
// Per kind k: the flag setting 1011 + 2k and the layout section 1010 + 2k.
constexpr uint32_t kKindLayoutSection = 1010;

// The view commands and the bars they show.
constexpr struct {
  // A palette's command is also its bar id; the other five bars have a separate command.
  int command;
  int bar;
} kBarToggles[] = {
    {32912, CMainFrame::kNavigatorBar}, {32799, CMainFrame::kImageBar}, {32838, CMainFrame::kVavBar},
    {32930, CMainFrame::kTextBar},      {32935, CMainFrame::kMiniConsoleBar},
    {CMainFrame::kNotesPalette, CMainFrame::kNotesPalette},
    {CMainFrame::kRestsPalette, CMainFrame::kRestsPalette},
    {CMainFrame::kClefsPalette, CMainFrame::kClefsPalette},
    {CMainFrame::kKeysPalette, CMainFrame::kKeysPalette},
    {CMainFrame::kTimesPalette, CMainFrame::kTimesPalette},
    {CMainFrame::kBarlinesPalette, CMainFrame::kBarlinesPalette},
    {CMainFrame::kArticulationsPalette, CMainFrame::kArticulationsPalette},
    {CMainFrame::kDynamicsPalette, CMainFrame::kDynamicsPalette},
    {CMainFrame::kTextPalette, CMainFrame::kTextPalette},
    {CMainFrame::kLinesPalette, CMainFrame::kLinesPalette},
    {CMainFrame::kGuitarChordsPalette, CMainFrame::kGuitarChordsPalette},
};

// The palette's edit-mode commands and the mode each sets.
constexpr struct {
  int command;
  uint32_t mode;
} kModeCommands[] = {
    {32834, CToolPalette::kInsertMode},
    {32835, CToolPalette::kChangeMode},
    {32836, CToolPalette::kDeleteByGroupMode},
    {32854, CToolPalette::kDeleteAnyMode},
};
constexpr int kSwitchDeleteModes = 32878;
constexpr int kShowAllPalettes = 32897;
constexpr int kHideAllPalettes = 32898;
constexpr int kOpenAtStartup = 33172;
constexpr int kRecycle = 99;
constexpr uint32_t kOpenAtStartupSetting = 269;
// The palettes' bar ids.
constexpr int kFirstPalette = 16384;
// Loops over this range look each id up with Bar and skip a null, since Create carries on when a
// palette cannot be made.
constexpr int kLastPalette = 16394;

// The pointer over the score shows a new mode or tool at once.
void RefreshScoreCursor(kv::View* active)
{
  // The cast gives null for no view and for other kinds of view, and then nothing happens.
  if (auto* view = dynamic_cast<CEMFView*>(active))
    view->RefreshToolCursor();
}

}  // namespace

bool CMainFrame::RecyclePalettes()
{
  // Read from the settings block each time, so the kRecycle command, which flips the bit there,
  // takes effect at once.
  return kv::LoadU16LE(app::Settings().VAVViewSettings.data(), app::vav_view::kDisplayFlags) &
         app::vav_view::kRecyclePalettes;
}

namespace {

QString Text(uint32_t id)
{
  const std::string_view text = kv::LoadString(id);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The bar must exist; a command that is not on it is ignored.
void HideButton(QToolBar* bar, int command)
{
  if (QAction* action = kv::FindCommandAction(bar->actions(), command))
    action->setVisible(false);
}

}  // namespace

CMainFrame::CMainFrame()
{
  setStatusBar(new CScoreStatusBar(this));
  setWindowTitle(Text(12));
  setAcceptDrops(true);
  // The tool bars are made later, in Create, so the handlers look up their bar by id each time
  // they run.
  RegisterCommands();
}

CMainFrame::~CMainFrame()
{
  // The function installed in Create holds this frame's pointer, and CToolPalette must not call it
  // after the frame is gone.
  CToolPalette::SetPaletteShower({});
}

// Null for an id without a bar, and also for the status bar, which is a control bar but not a
// QToolBar.
QToolBar* CMainFrame::Bar(int id) const
{
  return qobject_cast<QToolBar*>(ControlBar(id));
}

bool CMainFrame::Create(bool firstRun)
{
  const QRect work = GetDesktopWorkArea();
  // Sets the default place, 58 pixels in from the left of the work area, before RestoreWindowRect
  // has its chance to put back a remembered one.
  setGeometry(work.adjusted(58, 0, 0, 0));
  RestoreWindowRect(app::kWindowRectId, this);

  const bool flat = app::AppSettings().Flag(app::app_flags::kFlatToolbars);
  struct BarSpec {
    int id;
    uint32_t title;
  };
  // In creation order: the mini console, Main and VAV, then Text and
  // Controllers, Image and the Navigator.
  const BarSpec bars[] = {{kMiniConsoleBar, 110}, {kMainBar, 65}, {kVavBar, 66},
                          {kTextBar, 95},         {kImageBar, 67}, {kNavigatorBar, 64}};
  for (const BarSpec& spec : bars) {
    // The Image and VAV bars get their own classes here, and the static casts after the loop
    // depend on it.
    QToolBar* bar = CreateToolBar(spec.id, uint32_t(spec.id), Text(spec.title),
                                  spec.id == kImageBar ? static_cast<QToolBar*>(new CPaletteBar(this))
                                  : spec.id == kVavBar ? new CFontToolBar(this)
                                                       : nullptr);
    // Since a missing bar ends Create, the code below uses these six without a null check.
    // Palettes are optional and do need one.
    if (!bar)
      return false;
    // The mini console draws its own buttons.
    if (spec.id == kMiniConsoleBar)
      bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    else
      SetBarIcons(bar);
    bar->setStyleSheet(flat ? QString() : QStringLiteral("QToolButton { border: 1px outset palette(mid); }"));
    bar->hide();
  }
  static_cast<CPaletteBar*>(Bar(kImageBar))->CreateWidthCombo();
  static_cast<CFontToolBar*>(Bar(kVavBar))->ShowVoiceGlyph(1);
  AttachMiniConsole(Bar(kMiniConsoleBar));
  for (const auto& [id, title] :
       {std::pair{kNotesPalette, "Notes"}, std::pair{kRestsPalette, "Rests"}, std::pair{kClefsPalette, "Clefs"},
        std::pair{kKeysPalette, "Key Signatures"}, std::pair{kTimesPalette, "Time Signatures"},
        std::pair{kBarlinesPalette, "Barlines"}, std::pair{kArticulationsPalette, "Articulations"},
        std::pair{kDynamicsPalette, "Dynamics"}, std::pair{kTextPalette, "Text"},
        std::pair{kLinesPalette, "Lines"}, std::pair{kGuitarChordsPalette, "Guitar Chords"}}) {
    if (QToolBar* palette = CreateToolBar(id, uint32_t(id), QString::fromLatin1(title))) {
      SetPaletteIcons(palette);
      palette->hide();
    }
  }
  InstallPaletteMenus();
  CToolPalette::SetPaletteShower([this](int tool) { ShowPaletteOfTool(tool); });
  HideButton(Bar(kMainBar), 32855);
  RemoveToolbarSeparators(Bar(kMainBar));
  for (int command : {16529, 16530, 33159}) HideButton(Bar(kTextBar), command);
  for (int command : {32913, 22411}) HideButton(Bar(kNavigatorBar), command);
  RemoveToolbarSeparators(Bar(kNavigatorBar));
  // Removing and adding the bar again moves it to the left edge. Removal hides it, so its
  // visibility is set afterwards.
  removeToolBar(Bar(kNavigatorBar));
  addToolBar(Qt::LeftToolBarArea, Bar(kNavigatorBar));
  Bar(kNavigatorBar)->setVisible(firstRun);
  insertToolBarBreak(Bar(kTextBar));

  SetIndicators({kPagePane, kPositionPane, kSizePane, kZoomPane});
  AddControlBar(kStatusBar, statusBar());

  // Taken before any stored layout is applied. ResetToolsAndPalettes loads this state again by the
  // same id.
  SaveBarStateById(kDefaultToolBarState, this);
  LoadDocBarStates();
  m_openPalettesAtStartup = kv::GetSettingInt(kOpenAtStartupSetting) != 0;
  // When palettes are not to open at startup, the first switch to kind 1 hides them, once.
  m_hidePalettesOnFirstScore = !m_openPalettesAtStartup;
  // With -1 the call below cannot return early as "same kind", and it records no layout for the
  // half-built window.
  m_currentKind = -1;
  SwitchBarsToKind(0);
  ShowMenuResource(kNoDocumentMenu);
  return true;
}

void CMainFrame::RegisterCommands()
{
  RegisterKeypadCommand();
  for (const auto& toggle : kBarToggles) {
    const int bar = toggle.bar;
    // A bar that was never made toggles nothing and shows unchecked.
    OnCommand(toggle.command, [this, bar] { ToggleBar(bar); },
              [this, bar](kv::CommandUpdate& u) { u.SetCheck(ControlBar(bar) && ControlBar(bar)->isVisible()); });
  }
  OnCommand(kStatusBar, [this] { statusBar()->setVisible(!statusBar()->isVisible()); },
            [this](kv::CommandUpdate& u) { u.SetCheck(statusBar()->isVisible()); });
  OnCommand(32877, [this] { WorkspaceReset(); });
  OnCommand(kShowAllPalettes, [this] {
    m_recycleBar = 0;
    ShowAllPalettes(true);
  });
  OnCommand(kHideAllPalettes, [this] {
    m_recycleBar = 0;
    ShowAllPalettes(false);
  });
  OnCommand(kRecycle, [this] {
    m_recycleBar = 0;
    uint8_t* flags = app::Settings().VAVViewSettings.data();
    // The exclusive or flips the Recycle bit alone and keeps the other display flags in the word.
    kv::StoreU16LE(flags, app::vav_view::kDisplayFlags,
                   uint16_t(kv::LoadU16LE(flags, app::vav_view::kDisplayFlags) ^ app::vav_view::kRecyclePalettes));
  }, [](kv::CommandUpdate& u) { u.SetCheck(RecyclePalettes()); });
  OnCommand(kOpenAtStartup, [this] { m_openPalettesAtStartup = !m_openPalettesAtStartup; },
            [this](kv::CommandUpdate& u) { u.SetCheck(m_openPalettesAtStartup); });
  // The palette: a tool command toggles its tool, a mode command sets the
  // edit mode; both show their state checked.
  OnCommandRange(CToolPalette::kFirstTool, CToolPalette::kFirstTool + CToolPalette::kToolCount - 1,
                 [this](int id) {
                   // The parameters are asked for only when SelectTool returns true, but the
                   // cursor is refreshed either way, as switching a tool off matters to it too.
                   if (ToolPalette().SelectTool(id))
                     AskToolParameters(this, id);
                   RefreshScoreCursor(ActiveView());
                 },
                 [](kv::CommandUpdate& u) {
                   const uint8_t flags = ToolPalette().Flags(u.id);
                   u.Enable((flags & CToolPalette::kAvailable) != 0);
                   u.SetCheck((flags & CToolPalette::kSelected) != 0);
                 });
  for (const auto& m : kModeCommands) {
    const uint32_t mode = m.mode;
    OnCommand(m.command, [this, mode] {
                ToolPalette().SetEditMode(mode);
                RefreshScoreCursor(ActiveView());
              },
              [mode](kv::CommandUpdate& u) {
                u.SetCheck((ToolPalette().ModeWord() & CToolPalette::kModeMask) == mode);
              });
  }
  OnCommand(kSwitchDeleteModes, [this] {
    // Only delete-by-group switches to delete-any; from every other mode, insert and change
    // included, the command goes to delete-by-group.
    const bool byGroup = (ToolPalette().ModeWord() & CToolPalette::kModeMask) == CToolPalette::kDeleteByGroupMode;
    ToolPalette().SetEditMode(byGroup ? CToolPalette::kDeleteAnyMode : CToolPalette::kDeleteByGroupMode);
    RefreshScoreCursor(ActiveView());
  });
  OnCommand(32928, [this] { ResetToolsAndPalettes(); });

  // Indicator panes: the page with any view, the others with a score or
  // image view.
  OnUpdateCommand(kPagePane, [this](kv::CommandUpdate& u) { u.Enable(ActiveView() != nullptr); });
  for (int pane : {kPositionPane, kSizePane, kZoomPane}) {
    OnUpdateCommand(pane, [this](kv::CommandUpdate& u) {
      kv::View* view = ActiveView();
      u.Enable(view && (view->ViewKind() == 1 || view->ViewKind() == 4));
    });
  }

  // Windows of the active document.
  OnCommand(57602, [this] {
    if (kv::Document* document = ActiveDocument())
      if (document->SaveModified())
        document->OnCloseDocument();
  }, [this](kv::CommandUpdate& u) { u.Enable(ActiveDocument() != nullptr); });
  OnCommand(57648, [this] {
    kv::Document* document = ActiveDocument();
    if (document && document->Template())
      document->Template()->CreateNewFrame(*document);
  }, [this](kv::CommandUpdate& u) { u.Enable(ActiveDocument() != nullptr); });
  const auto anyWindow = [this](kv::CommandUpdate& u) { u.Enable(!MdiArea()->subWindowList().isEmpty()); };
  OnCommand(57650, [this] { MdiArea()->cascadeSubWindows(); }, anyWindow);
  // QMdiArea has a single tiling, so both tile commands give the same arrangement.
  OnCommand(57651, [this] { MdiArea()->tileSubWindows(); }, anyWindow);
  OnCommand(57649, [this] { MdiArea()->tileSubWindows(); }, anyWindow);
  // Goes through closeEvent, so open documents can still refuse.
  OnCommand(57665, [this] { close(); });
}

void CMainFrame::OnStatusPaneClicked(int id, const QPoint& globalPos)
{
  constexpr int kGoTo = 32876;
  constexpr int kPageSetup = 32818;
  constexpr int kImageInformation = 32815;
  constexpr int kFirstZoomChoice = 270;
  CScoreApp* app = CScoreApp::Get();
  switch (id) {
    case kPagePane:
    case kPositionPane:
      // Set before the command is posted, so that it is in place when the command runs. The old
      // preset is cleared first, because or-ing 0x200 into a left-over 0x300 would leave 0x300.
      if (app)
        app->m_nFlags = (app->m_nFlags & ~CScoreApp::GoToLevelPreset) | (id == kPagePane ? 0x200u : 0x300u);
      PostCommand(kGoTo);
      break;
    case kSizePane:
      // Page setup is tried first; image information is posted only when nothing took that
      // command.
      if (app && !app->Router().Route(kPageSetup))
        PostCommand(kImageInformation);
      break;
    case kZoomPane: {
      QMenu* zoom = nullptr;
      // The zoom submenu is recognised by its first choice, command 270, and the search ends at
      // the first menu that holds it.
      for (QMenu* menu : MenusOf(130))
        if ((zoom = kv::FindMenuById(menu, kFirstZoomChoice)))
          break;
      if (!zoom) {
        kv::ShowMessage(kv::LoadString(114), {}, kv::MessageIcon::Warning);
        break;
      }
      // The submenu opens on its own here, so its items' enabled and checked states are brought up
      // to date first.
      if (app)
        app->Router().UpdateActions(zoom->actions());
      zoom->popup(globalPos);
      break;
    }
    default:
      break;
  }
}

void CMainFrame::ToggleBar(int id)
{
  QWidget* bar = ControlBar(id);
  if (!bar)
    return;
  // Recycling matters only when a hidden palette is about to show. Other bars, palettes being
  // hidden, and all bars while Recycle is off are simply toggled.
  if (id < kFirstPalette || id > kLastPalette || bar->isVisible() || !RecyclePalettes()) {
    bar->setVisible(!bar->isVisible());
    return;
  }
  // With Recycle on, a palette shown takes the place of another one.
  QToolBar* recycled = PaletteToRecycle(id);
  auto* palette = static_cast<QToolBar*>(bar);
  if (recycled) {
    if (recycled->isFloating()) {
      // The corner is read while the old palette is still up, and the new one is moved after show,
      // when its own floating window is in place.
      const QPoint corner = recycled->window()->pos();
      recycled->hide();
      palette->show();
      palette->window()->move(corner);
      return;
    }
    // The new palette is inserted before the old one while that still holds its place in the row;
    // hiding the old one then leaves the new one there.
    insertToolBar(recycled, palette);
    recycled->hide();
  }
  palette->show();
}

// Acts only while kind 1 is current. If a visible palette already holds the tool, nothing changes;
// otherwise the hidden one with the lowest id opens. With the tool on 16384 and 16386, both
// hidden, 16384 opens. Going through ToggleBar makes Recycle apply here too.
void CMainFrame::ShowPaletteOfTool(int tool)
{
  if (m_currentKind != 1)
    return;
  int hidden = 0;
  for (int id = kFirstPalette; id <= kLastPalette; ++id) {
    QToolBar* palette = Bar(id);
    if (!palette || !kv::FindCommandAction(palette->actions(), tool))
      continue;
    if (palette->isVisible())
      return;
    if (!hidden)
      hidden = id;
  }
  if (hidden)
    ToggleBar(hidden);
}

void CMainFrame::RecordCurrentLayout()
{
  // During Create and a reset the kind is -1, and there is no layout to record.
  if (m_currentKind < 0 || m_currentKind > 3)
    return;
  KindLayout& layout = m_layouts[size_t(m_currentKind)];
  layout.saved = true;
  layout.state = saveState();
}

// Changes only which bars are visible, not where they are. The Text, Lines and Guitar Chords
// palettes are not listed and stay as they were.
void CMainFrame::BuildDefaultLayout(int kind)
{
  for (int id : {kNavigatorBar, kMainBar, kVavBar, kMiniConsoleBar})
    if (QWidget* bar = ControlBar(id))
      bar->show();
  Bar(kTextBar)->setVisible(kind == 1);
  for (int id : {kNotesPalette, kRestsPalette, kClefsPalette, kKeysPalette, kTimesPalette, kBarlinesPalette,
                 kArticulationsPalette, kDynamicsPalette})
    if (QToolBar* palette = Bar(id))
      palette->setVisible(kind == 1);
  Bar(kImageBar)->setVisible(kind == 3);
  statusBar()->show();
}

void CMainFrame::SwitchBarsToKind(int kind)
{
  if (kind == m_currentKind)
    return;
  // Must run before m_currentKind changes, or the bars of the old kind would be stored under the
  // new one. Going from 1 to 3 fills m_layouts[1], then restores m_layouts[3]. A kind outside 0 to
  // 3 still records, but leaves the bars and the current kind alone.
  RecordCurrentLayout();
  if (kind < 0 || kind > 3)
    return;
  m_currentKind = kind;
  KindLayout& layout = m_layouts[size_t(kind)];
  // restoreState fails on data it cannot use; the default is then built and recorded, replacing
  // the bad entry.
  if (!layout.saved || !restoreState(layout.state)) {
    BuildDefaultLayout(kind);
    RecordCurrentLayout();
  }
  // This and the reset below come after the restore, which would otherwise bring the palettes
  // back. Each clears its flag first and so happens once.
  if (kind == 1 && m_hidePalettesOnFirstScore) {
    m_hidePalettesOnFirstScore = false;
    for (int id = kFirstPalette; id <= kLastPalette; ++id)
      if (QToolBar* palette = Bar(id))
        palette->hide();
  }
  if (kind == 1 && m_resetPalettesOnScore) {
    m_resetPalettesOnScore = false;
    ResetPalettes();
  }
}

void CMainFrame::ShowAllPalettes(bool show)
{
  for (int id = kFirstPalette; id <= kLastPalette; ++id)
    if (QToolBar* palette = Bar(id))
      palette->setVisible(show);
}

void CMainFrame::LoadDocBarStates()
{
  for (int k = 0; k < 4; ++k) {
    KindLayout& layout = m_layouts[size_t(k)];
    // A layout counts as saved only if its flag is set and its data loads. Kind 3, for example,
    // has its flag in 1017 and its layout in 1016.
    layout.saved = kv::GetSettingInt(kKindLayoutSection + 1 + 2 * uint32_t(k)) != 0 &&
                   LoadBarState(kKindLayoutSection + 2 * uint32_t(k), layout.state);
  }
}

void CMainFrame::SaveDocBarStates()
{
  for (int k = 0; k < 4; ++k) {
    const KindLayout& layout = m_layouts[size_t(k)];
    // The flag is written for unsaved layouts too, so that an older stored layout is not picked up
    // at the next start.
    kv::WriteSettingInt(kKindLayoutSection + 1 + 2 * uint32_t(k), layout.saved ? 1 : 0);
    if (layout.saved)
      SaveBarState(kKindLayoutSection + 2 * uint32_t(k), layout.state);
  }
}

void CMainFrame::WorkspaceReset()
{
  // Leaves the maximized or minimized state first, so that the rectangle set next applies to the
  // window on screen.
  showNormal();
  PlaceWindowFrame(this, GetDesktopWorkArea().adjusted(58, 0, 0, 0));
  ResetPalettes();
}

void CMainFrame::ResetToolsAndPalettes()
{
  WorkspaceReset();
  // Puts the bars back in their default places, which BuildDefaultLayout does not do.
  LoadBarStateById(kDefaultToolBarState, this);
  for (KindLayout& layout : m_layouts) layout = {};
  const int kind = m_currentKind;
  // With the layouts emptied and the kind at -1, the switch neither records the present bars nor
  // returns early, and so builds the default for the same kind. If no kind was current, 0 is used.
  m_currentKind = -1;
  SwitchBarsToKind(kind < 0 ? 0 : kind);
}

intptr_t CMainFrame::OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
  // Messages 0x506 to 0x510, except 0x50F, go to the timing sink while one is set; everything else
  // returns 0.
  if (message >= 0x506 && message <= 0x510 && message != 0x50F && m_timingSink)
    return m_timingSink->OnTimingMessage(message, wParam, lParam);
  return 0;
}

void CMainFrame::OnActiveChildChanged(kv::MdiChild* child)
{
  // With no child window the menu falls back to kind 0.
  kv::View* view = child ? child->ActiveView() : nullptr;
  RefreshMainFrameMenu(view ? view->ViewKind() : 0);
  FollowActiveDocumentOnMiniConsole();
}

uint32_t CMainFrame::MenuResourceFor(kv::MdiChild* child) const
{
  return child ? MdiFrame::MenuResourceFor(child) : kNoDocumentMenu;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
  kv::AppBase* app = kv::AppBase::Instance();
  // Documents are asked before anything is stored, so a refused close leaves the settings as they
  // were.
  if (app && !app->CloseTemplates(~0)) {
    event->ignore();
    return;
  }
  // The current kind's layout exists only in the bars until it is recorded, so this must come
  // before saving.
  RecordCurrentLayout();
  SaveDocBarStates();
  kv::WriteSettingInt(kOpenAtStartupSetting, m_openPalettesAtStartup ? 1 : 0);
  SaveWindowRect(app::kWindowRectId, this);
  SaveZoomWndPlacement();
  event->accept();
  // The program ends with its main window: no other window stays on screen
  // or keeps it running.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window != this && window->isVisible())
      window->close();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
  if (event->mimeData()->hasUrls())
    event->acceptProposedAction();
}

// Files dropped from a file manager open as if chosen in File Open.
void CMainFrame::dropEvent(QDropEvent* event)
{
  bool any = false;
  for (const QUrl& url : event->mimeData()->urls()) {
    // dragEnterEvent accepts any URL, so those that are not local files are dropped here. One
    // local file among them is enough to accept the drop.
    if (!url.isLocalFile())
      continue;
    if (kv::AppBase* app = kv::AppBase::Instance())
      app->OpenDocumentFile(url.toLocalFile());
    any = true;
  }
  if (any)
    event->acceptProposedAction();
}
