/*
 * Rebuilds a score by flowing its systems from a source at row 3 into the session's score at row
 * 0, starting or enlarging pages as needed and moving staves and their objects along. Systems that
 * still fit where they stand keep their places, which matters most on pages with an image. Before
 * a reflow, the insert and remove helpers store the wanted gaps in staff distances and top
 * margins, and a SystemFitRequest tells the flow which system needs a special page. The cursor
 * rows are shared state: helpers that seek to other systems or staves must bring the row back for
 * their callers.
 */
#include "editor/page_fit.h"
#include "editor/staff_height.h"

#include "score/staff_respacing.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "editor/editor_hooks.h"
#include "editor/score_editor.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "score/cursors.h"
#include "score/score_tree.h"
#include "score/staff_head_view.h"
#include "score/store_blocks.h"
#include "score/structure_tables.h"

namespace {

constexpr uint32_t kStringPageFit = 119;

// The page's own descriptor at the row, made from the effective one when
// the page has none, so that a change stays on this page.
LevelDescriptor OwnPageDescriptor(ScoreBuffer* score, int row)
{
  // The level is checked first, since a row that stands above the page has no page block to read.
  // The null view returned then tests false in the callers.
  uint8_t* page = GetCursorLevel(score, row) >= kLevelPage ? CursorBlock(score, row, kLevelPage) : nullptr;
  if (!page)
    return LevelDescriptor(nullptr);
  LevelDescriptor own(PageView(page).Descriptor());
  // The returned view writes straight into the page, so after this copy a SetWord by the caller no
  // longer touches the inherited geometry.
  if (!own.IsSet()) {
    const uint8_t* effective = GetEffectiveDescriptor(score, row);
    if (!effective)
      return LevelDescriptor(nullptr);
    own.CopyFrom(effective);
  }
  return own;
}

int StaffTypeZeroHeight(ScoreBuffer* score)
{
  return StaffTypeTable(ScoreView(score).StaffTypes()).Height(0);
}

// One page with an image is enough for the whole part. A page whose block is missing is passed
// over.
bool PartHasImages(ScoreBuffer* score, int row)
{
  const uint8_t* part = GetCursorLevel(score, row) >= kLevelPart ? CursorBlock(score, row, kLevelPart) : nullptr;
  if (!part)
    return false;
  ConstPartView view(part);
  for (int g = 0; g < view.PageCount(); ++g) {
    const uint8_t* page = kv::BlockTable::Global().Data(view.Page(g));
    if (page && page[PageView::kImageFile] != 0)
      return true;
  }
  return false;
}

bool PageHasImage(ScoreBuffer* score, int row)
{
  const uint8_t* page = GetCursorLevel(score, row) >= kLevelPage ? CursorBlock(score, row, kLevelPage) : nullptr;
  return page && page[PageView::kImageFile] != 0;
}

// The last distance of the staff list of the row's system (own list, made
// from the effective one when unset).
StaffList OwnSystemList(ScoreBuffer* score, int row)
{
  uint8_t* system = GetCursorLevel(score, row) >= kLevelSystem ? CursorBlock(score, row, kLevelSystem) : nullptr;
  if (!system)
    return StaffList(nullptr);
  StaffList own(SystemView(system).StaffList());
  // An empty list means the system inherits one. It is copied so that a new distance stays with
  // this system, unless the effective list is already the same bytes.
  if (own.Count() == 0) {
    const uint8_t* effective = GetEffectiveStaffList(score, row);
    if (effective && effective != own.Bytes())
      std::memcpy(own.Bytes(), effective, StaffList::kSize);
  }
  return own;
}

// The distance of the last staff is the gap to the next system, which is why the insert and remove
// helpers change just this entry. A null or empty list is left alone.
void SetLastDistance(StaffList list, int distance)
{
  if (list && list.Count() > 0)
    list.Entry(list.Count() - 1).SetDistance(int16_t(distance));
}

int TotalHeight(ScoreBuffer* score, const uint8_t* list)
{
  if (!list)
    return 0;
  StaffTypeTable types(ScoreView(score).StaffTypes());
  return StaffList(const_cast<uint8_t*>(list)).TotalHeight(&types, false);
}

// Reads row 0, the row of the target while systems flow. Without a descriptor the flow starts at
// 0.
int TopMargin(ScoreBuffer* score)
{
  LevelDescriptor d(GetEffectiveDescriptor(score, 0));
  return d ? d.Word(LevelDescriptor::kTopMargin) : 0;
}

// The y below the system of the row (where the next system may start) when
// the system stays where it stands: its frame and staves lie at or below y
// and end within the page; nothing when it must be laid out again.
std::optional<int> NextYIfKept(ScoreBuffer* score, int row, const Rect16& frame, StaffList list, int y,
                               const uint8_t* descriptorBytes, bool fullHeight)
{
  LevelDescriptor d(const_cast<uint8_t*>(descriptorBytes));
  // The staff list must describe exactly the staves present, because the loop pairs staff i with
  // entry i. An empty frame is refused too, so a system without a stored position is always laid
  // out again.
  const int count = GetStaffCount(score, row);
  if (!d || !list || frame.bottom <= frame.top || count <= 0 || count != list.Count())
    return std::nullopt;
  // With fullHeight the bottom margin may be used as well: a page 1000 high with a margin of 50
  // has its limit at 1000, not at 950.
  const int limit = d.Word(LevelDescriptor::kHeight) - (fullHeight ? 0 : d.Word(LevelDescriptor::kBottomMargin));
  StaffTypeTable types(ScoreView(score).StaffTypes());
  int top = frame.top;
  int bottom = frame.bottom;
  int next = y;
  bool whole = true;
  for (int i = 0; i < count && whole; ++i) {
    // The staff block itself: its head view starts at the block.
    const uint8_t* head = SeekStaff(score, row, i) > 0 ? CursorBlock(score, row, kLevelStaff) : nullptr;
    if (!head) {
      whole = false;
      break;
    }
    const Rect16 rect = ConstStaffHeadView(head).Rect();
    top = std::min<int>(top, rect.top);
    bottom = std::max<int>(bottom, rect.bottom);
    // Overwritten for each staff, so the last one decides. A last staff at 300 with height 40 and
    // distance 60 gives 400, and the frame's own bottom is used instead if it lies lower.
    next = rect.top + types.Height(list.Entry(i).StaffType()) + list.Entry(i).Distance();
  }
  // The seeks left the row on a staff. It is closed even after a missing staff, so that the caller
  // finds the row on the system again.
  CloseStaff(score, row);
  if (!whole || top < y || bottom > limit)
    return std::nullopt;
  return std::max(next, bottom);
}

}  // namespace

// -1 stands for not set in every field, so Apply does nothing until GetSystemNumberInPart has
// filled in the part and the system.
void SystemFitRequest::Init(int isActive)
{
  partIndex = systemNumber = partCounter = systemCounter = savedTopMargin = -1;
  active = isActive;
}

// Acts when the running counters stand on the requested system or on the one after it. Returns 0
// when applied, 1 when this is not the place or there is nothing to do, 2 when inactive or the row
// is outside 0 to 3, and -1 when the page has no descriptor.
int SystemFitRequest::Apply(CScoreEditor& editor, int row)
{
  if (!active || row < 0 || row > 3)
    return 2;
  ScoreBuffer* score = editor.m_pScore;
  if (!score || partIndex < 0 || systemNumber < 0 || partCounter != partIndex ||
      (systemCounter != systemNumber && systemCounter != systemNumber + 1) || !PartHasImages(score, row))
    return 1;
  LevelDescriptor descriptor = OwnPageDescriptor(score, row);
  if (!descriptor)
    return -1;
  // The requested system gets a page with a top margin of four heights of staff type 0, so 160 for
  // a height of 40, and the page's name and value are cleared. The system after it gets back the
  // margin saved in the request.
  if (systemCounter == systemNumber) {
    descriptor.SetWord(LevelDescriptor::kTopMargin, int16_t(4 * StaffTypeZeroHeight(score)));
    if (char* name = GetPageName(score, row))
      name[0] = '\0';
    SetPageValue(score, row, 0);
  } else if (savedTopMargin != -1) {
    descriptor.SetWord(LevelDescriptor::kTopMargin, int16_t(savedTopMargin));
  }
  return 0;
}

// Adds the systems of all earlier pages to the index on the current page: after pages with 4 and 5
// systems, index 2 on the third page gives 11. Only the part and system number are stored, while
// the counters and saved margin stay as they were.
int GetSystemNumberInPart(SystemFitRequest* request, CScoreSession& session, int row)
{
  ScoreBuffer* score = session.m_pScore;
  if (!request || !score || GetCursorLevel(score, row) < kLevelSystem)
    return -1;
  int number = GetSystemIndex(score, row);
  ConstPartView part(CursorBlock(score, row, kLevelPart));
  for (int g = 0; g < GetPageIndex(score, row); ++g) {
    const uint8_t* page = kv::BlockTable::Global().Data(part.Page(g));
    number += page ? ConstPageView(page).SystemCount() : 0;
  }
  request->partIndex = GetPartIndex(score, row);
  request->systemNumber = number;
  return 0;
}

// The loaded string is used as a printf format, so it must take exactly one integer. Longer text
// is cut to fit the buffer. True means that the user chose to go on.
bool CheckPageFit(int pageNumber)
{
  std::string format(kv::LoadString(kStringPageFit));
  char text[256];
  std::snprintf(text, sizeof text, format.c_str(), pageNumber);
  return kv::ShowMessage(text, {}, kv::MessageIcon::Warning, kv::MessageButtons::OkCancel) == kv::MessageAnswer::Ok;
}

namespace {

// The system at row 0 moved across to its margins and indents (its staves
// and their objects with it) when it reaches past them; 0 when a staff is
// missing.
int FitSystemAcross(CScoreSession& session, StaffList list)
{
  ScoreBuffer* target = session.m_pScore;
  const uint8_t* descriptor = GetEffectiveDescriptor(target, 0);
  const uint8_t* position = GetSystemPosition(target, 0);
  // Missing geometry is no failure: there is nothing to fit against, so the system stays as it is.
  if (!descriptor || !position || !list)
    return 1;
  const Rect16 frame = Rect16::Load(position);
  LevelDescriptor d(const_cast<uint8_t*>(descriptor));
  // The indents are the room of the part labels: a first system standing
  // within new margins but over its labels' room would cut its names.
  const int left = d.Word(LevelDescriptor::kLeftMargin) + list.LeftIndent();
  // A page 800 wide with a right margin of 50 and a right indent of 10 ends its systems at 740.
  const int right = d.Word(LevelDescriptor::kWidth) - d.Word(LevelDescriptor::kRightMargin) - list.RightIndent();
  // A system within the margins and indents stays where it stands (on a page
  // image, over its scan).
  if (frame.left >= left && frame.right <= right)
    return 1;
  RECT across{};
  session.LayoutSystemRect(&across, frame.top, list, descriptor);
  if (across.left == frame.left && across.right == frame.right)
    return 1;
  // Past new margins: the system moves across and its staves with it,
  // their objects stretched or pressed with the staff's width; the system
  // keeps its height and place on the page.
  session.SetSystemOrigin(0, RECT{across.left, frame.top, across.right, frame.bottom});
  const int staves = GetStaffCount(target, 0);
  for (int i = 0; i < staves; ++i) {
    if (SeekStaff(target, 0, i) <= 0)
      return 0;
    // A copy of the old rectangle is taken before the new origin is written, since the old width
    // is needed to scale the objects.
    const Rect16 old = Rect16::Load(GetStaffPosition(target, 0));
    RECT rect{};
    session.LayoutStaffRect(&rect, old.top, i, 0);
    session.SetStaffOrigin(0, RECT{rect.left, old.top, rect.right, old.bottom});
    const int oldWidth = old.right - old.left, newWidth = int(rect.right - rect.left);
    // The new position must be in place by now, because ScaleStaffWidth works out the old width
    // from it and the difference. From 600 to 540 the difference is -60.
    if (oldWidth > 0 && newWidth > 0 && newWidth != oldWidth)
      ScaleStaffWidth(target, 0, newWidth - oldWidth);
  }
  // The row goes back to the system, where the caller and the barline pass expect it.
  CloseStaff(target, 0);
  // Pressed notes keep their room before the barlines.
  KeepNotesClearOfBarlines(target, 0);
  return 1;
}

}  // namespace

// Appends a copy of every source part to the target, page by page. Each system is either kept
// where it stands or laid out at the running y. Returns 0 when a seek or copy fails or the user
// cancels, and what was copied until then remains in the target.
int CScoreEditor::FitSystemsToPages(ScoreBuffer* source, SystemFitRequest* request)
{
  ScopedCurrentScore current(m_pEngine);
  ScoreBuffer* target = m_pScore;
  if (!source || !target || ClosePart(source, 3) != kLevelScore)
    return 0;
  ClosePart(target, 0);
  // Only an active request is counted and applied. An inactive one still has an effect, because
  // passing any request lets systems run into the bottom margin.
  SystemFitRequest* counting = request && request->active ? request : nullptr;
  bool cancelled = false;
  for (int p = 0; p < GetPartCount(source) && !cancelled; ++p) {
    // The system counter restarts at -1 for each part and is raised before a system is handled, so
    // the first system of a part is number 0.
    if (counting) {
      ++counting->partCounter;
      counting->systemCounter = -1;
    }
    ClosePart(target, 0);
    if (SeekPart(source, 3, p) <= 0 || !CopyPart(m_pEngine, target, kNextIndex, source))
      return 0;
    // A part without pages is still copied, and the loop goes on with the next part.
    if (GetPageCount(source, 3) == 0 || SeekPage(source, 3, 0) <= 0 ||
        !CopyPage(m_pEngine, target, kNextIndex, source))
      continue;
    int y = TopMargin(target);
    bool pageHasSystem = false;
    int pageCount = GetPageCount(source, 3);
    for (int g = 0; g < pageCount && !cancelled; ++g) {
      if (SeekPage(source, 3, g) <= 0)
        return 0;
      // Systems flow from page to page and are laid out one under another.
      // A page image holds the systems recognised on it: a page with one
      // starts a target page of its own, and its systems keep their places
      // over the scan while they still fit there.
      bool onSourcePage = g == 0 && PageHasImage(source, 3);
      bool pageStarted = false;
      if (g > 0 && (PageHasImage(source, 3) || PageHasImage(target, 0))) {
        // A new page is begun only if the current one already holds a system. This avoids leaving
        // an empty page when two image pages follow each other.
        if (pageHasSystem) {
          CloseSystem(target, 0);
          if (!CopyPage(m_pEngine, target, kNextIndex, source))
            return 0;
          pageHasSystem = false;
          pageStarted = true;
          y = TopMargin(target);
        }
        // Old places are worth keeping only on a target page that is still empty and stands for
        // this image page.
        onSourcePage = !pageHasSystem && PageHasImage(source, 3);
      }
      int systemCount = GetSystemCount(source, 3);
      for (int s = 0; s < systemCount && !cancelled; ++s) {
        if (SeekSystem(source, 3, s) <= 0)
          return 0;
        if (counting)
          ++counting->systemCounter;
        // A page begun for a page image takes the request as a page the
        // systems flowed onto does.
        if (pageStarted) {
          pageStarted = false;
          // Number 0 is left out because the first system of a part takes the request further
          // down. When the request applies, the top margin has changed, so y is read again and the
          // places over the scan no longer hold.
          if (counting && counting->systemCounter > 0 && counting->Apply(*this, 0) == 0) {
            y = TopMargin(target);
            onSourcePage = false;
          }
        }
        const uint8_t* sourceFrame = GetSystemPosition(source, 3);
        Rect16 r = sourceFrame ? Rect16::Load(sourceFrame) : Rect16{};
        StaffList list(GetEffectiveStaffList(source, 3));
        // Lays the frame at the current y and returns true when it runs past the page's limit.
        // Page and y are captured by reference, so the same call can be repeated after a page
        // change.
        auto layOut = [&](RECT& laid) {
          LevelDescriptor d(GetEffectiveDescriptor(target, 0));
          // A page without geometry takes its systems where they stand.
          if (!d) {
            laid = RECT{r.left, r.top, r.right, r.bottom};
            return false;
          }
          int limit = d.Word(LevelDescriptor::kHeight) - (request ? 0 : d.Word(LevelDescriptor::kBottomMargin));
          LayoutSystemRect(&laid, y, list, d.Bytes());
          return laid.bottom > limit;
        };
        // Makes the page just high enough: a frame ending at 1100 with a bottom margin of 50 gives
        // a height of 1150. The height is written before the question is asked, and a refusal ends
        // the loops once this system is placed.
        auto enlarge = [&](const RECT& laid) {
          LevelDescriptor own = OwnPageDescriptor(target, 0);
          if (own)
            own.SetWord(LevelDescriptor::kHeight,
                        int16_t(own.Word(LevelDescriptor::kBottomMargin) + laid.bottom));
          if (!CheckPageFit(GetPageIndex(target, 0) + 1))
            cancelled = true;
        };
        // A system that still fits where it stands on its own page keeps
        // its place and its staves' places: only what an edit pushed out of
        // place is laid out again.
        std::optional<int> keptNext;
        if (onSourcePage)
          keptNext = NextYIfKept(source, 3, r, list, y, GetEffectiveDescriptor(target, 0), request != nullptr);
        // On a plain page a system the flow leaves where it stands (same
        // page, same top) keeps its place and its staves' places too.
        RECT probe{};
        // The index test makes sure the target page is the counterpart of the source page, since
        // equal tops on different pages mean nothing.
        if (!keptNext && !PageHasImage(source, 3) && GetPageIndex(target, 0) == g && !layOut(probe) &&
            probe.top == r.top)
          keptNext = NextYIfKept(source, 3, r, list, y, GetEffectiveDescriptor(target, 0), request != nullptr);
        RECT laid{};
        if (keptNext) {
          if (counting && counting->systemCounter == 0)
            counting->Apply(*this, 0);
          // The copied tree brings its old positions along, so nothing is laid out down the page.
          // Only the margins and indents across are checked afterwards.
          if (!CopySystemTree(m_pEngine, target, kNextIndex, source))
            return 0;
          pageHasSystem = true;
          // The next system starts below this one as it really stands, not where the flow would
          // have put it.
          y = *keptNext;
          if (!FitSystemAcross(*this, list))
            return 0;
          continue;
        }
        if (layOut(laid)) {
          // An overflowing system moves to a new page only if others stand before it. Alone on its
          // page it would overflow the next one as well, so the page is enlarged instead.
          if (pageHasSystem) {
            CloseSystem(target, 0);
            if (!CopyPage(m_pEngine, target, kNextIndex, source))
              return 0;
            pageHasSystem = false;
            onSourcePage = false;
            // The request can change the new page's top margin, so it must be applied before y is
            // read from that margin.
            if (counting)
              counting->Apply(*this, 0);
            y = TopMargin(target);
            // A system too high even for a fresh page enlarges that page.
            if (layOut(laid))
              enlarge(laid);
          } else {
            enlarge(laid);
          }
        } else if (counting && counting->systemCounter == 0) {
          counting->Apply(*this, 0);
        }
        if (!CopySystemTree(m_pEngine, target, kNextIndex, source))
          return 0;
        // The copy arrives with the source's position, which is replaced by the frame laid out
        // above.
        SetSystemOrigin(0, laid);
        pageHasSystem = true;
        // Objects are stretched or pressed with their staff's width and
        // scaled with its height.
        int staves = GetStaffCount(target, 0);
        bool rescaled = false;
        for (int i = 0; i < staves; ++i) {
          if (SeekStaff(target, 0, i) <= 0)
            return 0;
          RECT rect{};
          y = LayoutStaffRect(&rect, y, i, 0);
          // Read before SetStaffOrigin overwrites it, because both differences below are measured
          // from the old rectangle.
          const Rect16 old = Rect16::Load(GetStaffPosition(target, 0));
          SetStaffOrigin(0, rect);
          const int oldWidth = old.right - old.left, newWidth = int(rect.right - rect.left);
          if (oldWidth > 0 && newWidth > 0 && newWidth != oldWidth) {
            ScaleStaffWidth(target, 0, newWidth - oldWidth);
            rescaled = true;
          }
          const int oldHeight = old.bottom - old.top, newHeight = int(rect.bottom - rect.top);
          if (oldHeight > 0 && newHeight > 0 && newHeight != oldHeight)
            AdaptStaffToHeight(*this, newHeight - oldHeight);
        }
        // Needed only after a change of width, and done once for the system when all its staves
        // have their final size.
        if (rescaled)
          KeepNotesClearOfBarlines(target, 0);
      }
    }
  }
  ClosePart(source, 3);
  return cancelled ? 0 : 1;
}

// First on its page, not in the part: the first system of every page gives true. Without a score,
// or with the row above the system level, it is false.
int CScoreSession::IsFirstSystem(int row)
{
  return m_pScore && GetCursorLevel(m_pScore, row) >= kLevelSystem && GetSystemIndex(m_pScore, row) == 0;
}

int CScoreSession::IsLastSystemOfPage(int row)
{
  return m_pScore && GetCursorLevel(m_pScore, row) >= kLevelSystem &&
         GetSystemIndex(m_pScore, row) == GetSystemCount(m_pScore, row) - 1;
}

// The page test comes first because it also rules out a missing score before the page index is
// read.
int CScoreSession::IsLastSystemOfPart(int row)
{
  return IsLastSystemOfPage(row) && GetPageIndex(m_pScore, row) == GetPageCount(m_pScore, row) - 1;
}

int CScoreSession::PartHasPageImages(int row)
{
  ScopedCurrentScore current(m_pEngine);
  return m_pScore && PartHasImages(m_pScore, row);
}

// To be called while the system still exists: its height is handed to whatever stands above, so
// that the systems below keep their places once it is gone. Returns 0 when done, 1 when there is
// nothing to keep, 2 for a row outside 0 to 3, and -1 when a list or descriptor is missing.
int CScoreSession::AbsorbRemovedSystemSpace(int row)
{
  if (row < 0 || row > 3)
    return 2;
  ScopedCurrentScore current(m_pEngine);
  if (!m_pScore || IsLastSystemOfPart(row) || !PartHasImages(m_pScore, row))
    return 1;
  int a = TotalHeight(m_pScore, GetEffectiveStaffList(m_pScore, row));
  if (!GetEffectiveStaffList(m_pScore, row))
    return -1;
  // The system and staff indices are noted so that the row can be put back after the visit to the
  // previous system.
  int system = GetSystemIndex(m_pScore, row);
  int staff = GetCursorLevel(m_pScore, row) >= kLevelStaff ? GetStaffIndex(m_pScore, row) : -1;
  int result = 0;
  if (system > 0) {
    SeekSystem(m_pScore, row, system - 1);
    StaffList previous = OwnSystemList(m_pScore, row);
    // A last distance of 60 and a removed height of 300 give a distance of 360.
    if (previous && previous.Count() > 0)
      SetLastDistance(previous, previous.Entry(previous.Count() - 1).Distance() + a);
    else
      result = -1;
    SeekSystem(m_pScore, row, system);
  } else {
    // The first system of a page has none above it, so the page's own top margin takes the space
    // instead.
    LevelDescriptor own = OwnPageDescriptor(m_pScore, row);
    if (own)
      own.SetWord(LevelDescriptor::kTopMargin, int16_t(own.Word(LevelDescriptor::kTopMargin) + a));
    else
      result = -1;
  }
  if (staff >= 0)
    SeekStaff(m_pScore, row, staff);
  return result;
}

// Runs when the new system is already in the tree and the row stands on it. Kind 1 takes its size
// from the system below, any other kind from the one above. With enough room the gaps are split
// around it, otherwise it is pushed to a page of its own through the request.
int CScoreSession::PrepareSystemInsert(int row, int kind, SystemFitRequest* request)
{
  ScopedCurrentScore current(m_pEngine);
  if (!request || !m_pScore || !PartHasImages(m_pScore, row) || IsLastSystemOfPart(row))
    return 1;
  ScoreBuffer* score = m_pScore;
  int system = GetSystemIndex(score, row);
  int count = GetSystemCount(score, row);
  int staff = GetCursorLevel(score, row) >= kLevelStaff ? GetStaffIndex(score, row) : -1;
  LevelDescriptor descriptor(GetEffectiveDescriptor(score, row));
  const uint8_t* currentList = GetEffectiveStaffList(score, row);
  StaffTypeTable types(ScoreView(score).StaffTypes());
  if (!descriptor || !currentList || !types)
    return -1;
  // The height of the first staff's type is the unit for all gaps and thresholds below.
  int h = types.Height(StaffList(const_cast<uint8_t*>(currentList)).Entry(0).StaffType());
  RECT printableRect{}, pageRect{};
  GetPrintableRect(descriptor.Bytes(), &printableRect);
  GetPageRect(descriptor.Bytes(), &pageRect);
  Rect16 printable, page;
  printable.FromRect(printableRect);
  page.FromRect(pageRect);
  // Gives an all-zero rectangle for an index off the page, which is what the tests against 0 below
  // rely on. It moves the row, so the row's own system must be sought again after its use.
  auto frameAt = [&](int s) {
    Rect16 r{};
    if (s >= 0 && s < count && SeekSystem(score, row, s) > 0) {
      if (const uint8_t* position = GetSystemPosition(score, row))
        r = Rect16::Load(position);
    }
    return r;
  };
  Rect16 prev = frameAt(system - 1);
  Rect16 next = frameAt(system + 1);
  SeekSystem(score, row, system);
  int currentTotal = TotalHeight(score, currentList);
  Rect16 cur;
  int c, free;
  if (kind == 1) {
    cur = next;
    c = prev.bottom != 0 ? prev.bottom : page.top + h;
    // The gap between the neighbours less one system's height. With the upper one ending at 200
    // and the lower one from 500 to 600, 1000 - 600 - 200 leaves 200.
    free = 2 * cur.top - cur.bottom - c;
  } else {
    cur = prev;
    c = next.top != 0 ? next.top : printable.bottom;
    free = cur.top - 2 * cur.bottom + c;
  }
  bool edge = kind == 1 ? system == 0 : system == count - 1;
  // At the edge of the page, where a neighbour is missing, more than four heights are enough
  // instead of about six. With h at 30 a free space of 200 passes the limit of 180.
  bool room = (kind == 1 ? free > 6 * h : free >= 6 * h) || (edge && free > 4 * h);
  StaffList own = OwnSystemList(score, row);
  if (room) {
    if (kind == 1) {
      // The free space is shared out: three heights go below the new system and the rest above it.
      // With 200 free and h at 30 these are 90 and 110. The other kind swaps the two.
      SetLastDistance(own, 3 * h);
      if (system > 0) {
        SeekSystem(score, row, system - 1);
        SetLastDistance(OwnSystemList(score, row), free - 3 * h);
      } else if (LevelDescriptor top = OwnPageDescriptor(score, row)) {
        // With no system above, the top margin does the work: a next system at 500 and a total
        // height of 120 give 380.
        top.SetWord(LevelDescriptor::kTopMargin, int16_t(next.top - currentTotal));
      }
    } else {
      SetLastDistance(own, free - 3 * h);
      if (system > 0) {
        SeekSystem(score, row, system - 1);
        SetLastDistance(OwnSystemList(score, row), 3 * h);
      }
    }
  } else {
    // The distance fills the page, so that the following system flows to the next one: a printable
    // bottom of 1000 and a height of 100 give 900.
    SetLastDistance(own, cur.top - cur.bottom + printable.bottom);
    // Stores where the system stands in the part, so that Apply can recognise it when
    // FitSystemsToPages counts up to it.
    GetSystemNumberInPart(request, *this, row);
    // The next system's present top is kept as the margin of the page it will begin, which leaves
    // it at the same height there.
    request->savedTopMargin = next.top;
    if (!edge && system > 0) {
      SeekSystem(score, row, system - 1);
      // The system above gets a distance down to the printable bottom, so the new system no longer
      // fits below it.
      SetLastDistance(OwnSystemList(score, row), printable.bottom - prev.bottom);
    }
  }
  SeekSystem(score, row, system);
  if (staff >= 0)
    SeekStaff(score, row, staff);
  return 0;
}

// Moves the left edge of the first system on the part's first page so that its labels have room,
// and narrows or widens its staves to match. With growOnly a smaller indent is ignored. The exits
// below leave row 0 with its page closed, so a caller must seek again.
void FitFirstSystemLabels(CScoreEditor& editor, bool growOnly)
{
  ScoreBuffer* score = editor.m_pScore;
  if (!score || SeekPage(score, 0, 0) != kLevelPage || SeekSystem(score, 0, 0) != kLevelSystem) {
    if (score)
      ClosePage(score, 0);
    return;
  }
  StaffList list(GetStaffList(score, 0));
  const uint8_t* descriptor = GetEffectiveDescriptor(score, 0);
  const uint8_t* position = GetSystemPosition(score, 0);
  const int indent = CurrentEditorServices().ComputeLabelIndent(editor, 0);
  if (!list || !descriptor || !position || indent == list.LeftIndent() ||
      (growOnly && indent < list.LeftIndent())) {
    ClosePage(score, 0);
    return;
  }
  const Rect16 frame = Rect16::Load(position);
  const int margin = LevelDescriptor(const_cast<uint8_t*>(descriptor)).Word(LevelDescriptor::kLeftMargin);
  // Room for the staves is kept: a page too narrow for the names keeps a
  // quarter of the system's width; the edge never moves into the margin.
  const int most = (frame.right - frame.left) * 3 / 4;
  // With a margin of 50, a frame from 50 to 850 and an indent of 120, the shift is 120, between
  // the limits 0 and 600. A negative shift moves the edge left, but no further than the margin.
  const int shift = std::clamp(margin + indent - int(frame.left), std::min(margin - int(frame.left), most), most);
  // The indent stored is the one really reached, which is smaller than the labels ask for when the
  // shift was limited.
  list.SetLeftIndent(uint16_t(std::clamp(int(frame.left) + shift - margin, 0, 32767)));
  if (shift == 0) {
    ClosePage(score, 0);
    return;
  }
  editor.SetSystemOrigin(0, RECT{frame.left + shift, frame.top, frame.right, frame.bottom});
  for (int t = 0; SeekStaff(score, 0, t) == kLevelStaff; ++t) {
    const Rect16 staff = Rect16::Load(GetStaffPosition(score, 0));
    // The left edge stops one unit before the right one, so a narrow staff keeps a width of at
    // least 1.
    const int moved = std::min(staff.left + shift, staff.right - 1);
    editor.SetStaffOrigin(0, RECT{moved, staff.top, staff.right, staff.bottom});
    // The right edge stays, so the change in width is the old left less the new one: from 50 to
    // 170 it is -120.
    ScaleStaffWidth(score, 0, staff.left - moved);
  }
  ClosePage(score, 0);
}

// Expects the staff's position to hold the new width already, with delta as new less old. Called
// before the position is set, it would scale from the wrong width.
void ScaleStaffWidth(ScoreBuffer* score, int row, int delta)
{
  uint8_t* position = score ? GetStaffPosition(score, row) : nullptr;
  if (!position)
    return;
  const Rect16 staff = Rect16::Load(position);
  const int width = staff.right - staff.left;
  // The width before the change must be positive, otherwise there is no range to map from and the
  // objects stay as they are.
  if (width - delta <= 0)
    return;
  // Maps the old range, counted from the staff's left edge, onto the new one. A width of 540 with
  // a delta of -60 maps 0 to 600 onto 0 to 540, with a roomGap of 135.
  StaffRemap remap;
  remap.x0 = 0;
  remap.x1 = width - delta;
  remap.newStart = 0;
  remap.newEnd = width;
  remap.roomGap = (width + 2) / 4;
  remap.close = true;
  RescaleStaffObjects(score, row, remap);
}
