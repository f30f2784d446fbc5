/*
 * Paints one page of a score and serves the graph panes that show single staves of it. Opening a
 * page walks from the score through the part to the page and its descriptor; loading a system then
 * turns its staff blocks into drawing contexts at the zoom, and both painting and pane layout work
 * from those contexts. The opening step has to succeed before anything else, because the other
 * methods read the part, page and descriptor without testing them. Within a system, staff lines
 * and brackets go down before the staves' objects. Tempo marks and braces can also be drawn on
 * their own, without an opened page.
 */
#include "notation/page_painting.h"

#include "notation/articulations.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "notation/articulations.h"
#include "notation/chord_drawing.h"
#include "notation/glyph_painter.h"
#include "notation/lyric_drawing.h"
#include "notation/staff_drawing.h"
#include "notation/text_blocks.h"
#include "notation/text_font_selector.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "score/instruments.h"
#include "score/object_kinds.h"
#include "score/object_records.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/store_limits.h"
#include "score/string_pool.h"
#include "score/structure_tables.h"
#include "score/system_view.h"
#include "score/text_style_table.h"

namespace {

// Symbol numbers in the music font, drawn at the two ends of a bracket's bar.
constexpr int kUpperBracketHook = 92;
constexpr int kLowerBracketHook = 93;
// These masks test the joins bits that LoadSystem keeps from a staff list entry. A start bit opens
// a bracket or brace on its staff and an end bit closes it on the same or a later one.
constexpr uint16_t kBracketStart = 0x20;
constexpr uint16_t kBracketEnd = 0x40;
constexpr uint16_t kBraceStart = 0x200;
constexpr uint16_t kBraceEnd = 0x400;
constexpr uint16_t kBraceWide = 0x10;

// Left edges of the bracket and the brace that a staff starts (view scale).
int BracketLeft(const CStaffDrawContext& ctx)
{
  return ctx.m_nViewX - ctx.m_nViewSpacing;
}
// At x 100 and a spacing of 10 a plain brace starts at 80 and a wide one at 70, while a bracket
// starts at 90.
int BraceLeft(const CStaffDrawContext& ctx, uint16_t brackets)
{
  return ctx.m_nViewX - ((brackets & kBraceWide) ? 3 : 2) * ctx.m_nViewSpacing;
}

constexpr kv::Colour kEditShapeTitleColour = 0x466AB5;
constexpr kv::Colour kFrameGrey = 0x808080;
// The title flags of a part's first page.
constexpr int kShowTitle = 1;
// PaintTitles tests these bits as bare numbers, so a changed value has to be changed there as
// well.
constexpr int kShowSubtitle = 2;
constexpr int kHasPartName = 4;
constexpr int kSeveralParts = 8;
constexpr int kShowTempo = 16;
// The highest staff top (page units) that leaves room for the tempo mark.
constexpr int kTempoMarkRoom = 151;

// A block's bytes when it is live and at least `size` long.
const uint8_t* BlockBytes(kv::BlockId id, size_t size)
{
  // Null stands for a dead id as well as for a block that is too short, so a caller that gets a
  // pointer may read the fixed fields within `size` without another check. The bytes still belong
  // to the table.
  const kv::BlockTable& table = kv::BlockTable::Global();
  if (!table.IsLive(id) || table.Size(id) < size)
    return nullptr;
  return table.Data(id);
}

// The table views are read-write views; painting only reads through them.
uint8_t* ReadOnly(const uint8_t* p)
{
  // Calling a setter on a view made this way would write into score bytes that the callers hold as
  // const.
  return const_cast<uint8_t*>(p);
}

// A null descriptor counts as not set, which lets Descriptor pass on whatever a level returns.
bool IsDescriptorSet(const uint8_t* d)
{
  return d && LevelDescriptor(ReadOnly(d)).IsSet();
}

// Unlike IsDescriptorSet this has no null test. As the callers use the words, 6 and 7 are the
// page's right and bottom edges, and 10, 8, 11 and 9 the left, top, right and bottom margins, in
// page units.
int Word(const uint8_t* d, int i)
{
  return LevelDescriptor(ReadOnly(d)).Word(i);
}

// One readable staff of a system: pointers into its block, plus what the staff list and the zoom
// say about it.
struct StaffPlace {
  const uint8_t* head = nullptr;  // staff block
  // Counts the whole block, head included. It bounds the record stream and is the extent handed to
  // the string pool lookups.
  size_t blockSize = 0;
  CStaffDrawContext ctx;
  uint16_t brackets = 0;
  // Counts from zero; the number labels show it plus one.
  int partNumber = 0;
  // One entry per voice. An entry stays empty when the voice's instrument number lies outside the
  // instrument table.
  std::array<std::optional<kv::Colour>, 4> instrumentColours{};
};

// A system with its staves in order. A staff whose block cannot be read has no entry, so `staves`
// may be shorter than the system's own count.
struct SystemPlace {
  const uint8_t* system = nullptr;
  int index = 0;
  StaffList list{nullptr};
  std::vector<StaffPlace> staves;
};

// Per staff, the view x its label must end left of: the left edge of the
// bracket or brace that takes it in, else the staff's own left.
std::vector<int> LabelLimits(const std::vector<StaffPlace>& staves)
{
  std::vector<int> limits;
  // An open bracket or brace carries over from staff to staff. With staves at x 100 and a spacing
  // of 10, a staff that starts both gets the limit 80 from the brace; once the brace has ended,
  // the staves still inside the bracket get 90, and those after it 100.
  std::optional<int> bracket, brace;
  for (const StaffPlace& s : staves) {
    if (s.brackets & kBracketStart)
      bracket = BracketLeft(s.ctx);
    if (s.brackets & kBraceStart)
      brace = BraceLeft(s.ctx, s.brackets);
    limits.push_back(std::min({s.ctx.m_nViewX, bracket.value_or(s.ctx.m_nViewX), brace.value_or(s.ctx.m_nViewX)}));
    // The ends are handled after the limit is stored, because the staff that closes a bracket or
    // brace is still inside it.
    if (s.brackets & kBracketEnd)
      bracket.reset();
    if (s.brackets & kBraceEnd)
      brace.reset();
  }
  return limits;
}

// The neighbouring staves of the system for chords drawn across staves.
class SystemChordHooks : public ChordDrawHooks {
 public:
  // Keeps a reference, so the vector has to outlive the hooks and must not be replaced while they
  // are in use.
  explicit SystemChordHooks(const std::vector<StaffPlace>& staves) : m_staves(staves) {}
  // Has to be called before each staff's stream is drawn: the neighbours are counted from this
  // index, and stem offsets are resolved in this stream.
  void SetStaff(int i, std::span<const uint8_t> stream)
  {
    m_index = i;
    m_stream = stream;
  }
  const CStaffDrawContext* NeighbourContext(int direction) override
  {
    const int i = m_index + direction;
    // Null above the first staff and below the last.
    return i >= 0 && i < int(m_staves.size()) ? &m_staves[size_t(i)].ctx : nullptr;
  }
  void DrawArticulations(kv::Painter& dc, int stemOffset, int xs, const CStaffDrawContext& ctx, int dx,
                         int dy) override
  {
    DrawStemArticulations(dc, m_stream, stemOffset, xs, ctx, dx, dy);
  }

 private:
  const std::vector<StaffPlace>& m_staves;
  int m_index = 0;
  std::span<const uint8_t> m_stream;
};

// The page's records and the staves of its systems as the zoom places them.
class PageReader {
 public:
  // The zoom and the settings are kept by reference and must live as long as the reader.
  PageReader(const ScoreBuffer* score, PageRef ref, const CRatio& zoom, const PagePaintSettings& settings)
      : m_score(reinterpret_cast<const uint8_t*>(score)), m_ref(ref), m_zoom(zoom), m_settings(settings)
  {
  }

  std::vector<GraphPanePlace> Places(int content, int step);

 protected:
  bool Open();
  const uint8_t* Descriptor() const;
  bool LoadSystem(int index, SystemPlace& out) const;
  kv::Rect StaffBand(const StaffPlace& staff) const;
  // Packs part, page, system and staff into one byte each, from the top down: part 1, page 2,
  // system 3, staff 4 gives 0x01020304. PaintStaffInGraphPane takes the address apart again, and
  // edited texts and lyric highlights are matched by it.
  uint32_t StaffAddress(int system, int index) const
  {
    return uint32_t(m_ref.part & 0xFF) << 24 | uint32_t(m_ref.page & 0xFF) << 16 |
           uint32_t(system & 0xFF) << 8 | uint32_t(index & 0xFF);
  }
  bool IsEditSystem(const SystemPlace& sys) const
  {
    return m_settings.editPage == m_ref.page && m_settings.editSystem == sys.index;
  }

  const uint8_t* m_score;
  PageRef m_ref;
  const CRatio& m_zoom;
  const PagePaintSettings& m_settings;
  // These stay null until Open has filled them.
  const uint8_t* m_part = nullptr;
  const uint8_t* m_page = nullptr;
  const uint8_t* m_descriptor = nullptr;
};

// Adds the drawing to the reader. Each public method opens the page itself and brackets its
// drawing with Save and Restore, so the caller's painter state comes back unchanged.
class PagePainter : public PageReader {
 public:
  PagePainter(const ScoreBuffer* score, PageRef ref, kv::Painter& dc, const CRatio& zoom,
              const PagePaintSettings& settings)
      : PageReader(score, ref, zoom, settings), m_dc(dc)
  {
  }

  bool Paint();
  bool PaintStaffInPane(int system, int staff, const kv::Rect& rect);

 private:
  int TitleFlags() const;
  void PaintTitles(int flags);
  void PaintFirstTempoMark(int flags);
  void PaintSystem(SystemPlace& sys);
  StaffDrawSettings DrawSettings(const SystemPlace& sys) const;
  void DrawStaffObjects(const SystemPlace& sys, int index, StaffDrawSettings& draw, SystemChordHooks& hooks);
  void PaintLyrics(const SystemPlace& sys, int index, std::span<const uint8_t> stream, const StaffDrawSettings& draw);
  // The text blocks of the staff, the one being edited apart: editedOnly
  // draws that one alone (last, so that it lies on top), else all others.
  void PaintTextBlocks(const SystemPlace& sys, int index, std::span<const uint8_t> stream, bool editedOnly,
                       const StaffDrawSettings& draw);
  // The caller lends `defaults` as storage for a fallback table, since a table local to this
  // method would be gone when the reference is used. The result is good for as long as that
  // optional and the settings live.
  const CTextStyleTable& TextStyles(std::optional<CTextStyleTable>& defaults) const
  {
    // A score painted without its styles gets the two default ones.
    if (m_settings.textStyles)
      return *m_settings.textStyles;
    return defaults.emplace();
  }
  void PaintStaffLines(const SystemPlace& sys, const StaffPlace& staff, int index);
  void FillStaffLines(const CStaffDrawContext& ctx, kv::Colour colour);
  void PaintBrackets(const SystemPlace& sys);
  void PaintPartLabels(const SystemPlace& sys);
  void PaintPageNumber(const SystemPlace* last);
  void FrameRect(const RECT& r);
  kv::Colour StaffLineColour(const SystemPlace& sys, int staff) const;
  std::string PartLabel(const StaffPlace& staff, bool full, size_t cut) const;

  kv::Painter& m_dc;
};

// Each index is tested against its count before the entry is looked up, and each block against its
// record size before a view reads it. A false result may leave some of the members set, so nothing
// else may be called after it.
bool PageReader::Open()
{
  if (!m_score || m_ref.part < 0 || m_ref.page < 0)
    return false;
  const ConstScoreView score(reinterpret_cast<const ScoreBuffer*>(m_score));
  if (m_ref.part >= score.PartCount())
    return false;
  m_part = BlockBytes(score.Part(m_ref.part), kPartRecordSize);
  if (!m_part)
    return false;
  const ConstPartView part(m_part);
  if (m_ref.page >= part.PageCount())
    return false;
  m_page = BlockBytes(part.Page(m_ref.page), kPageRecordSize);
  if (!m_page)
    return false;
  m_descriptor = Descriptor();
  return true;
}

// The page's descriptor, else the part's, else the score's.
const uint8_t* PageReader::Descriptor() const
{
  const uint8_t* page = ConstPageView(m_page).Descriptor();
  if (IsDescriptorSet(page))
    return page;
  const uint8_t* part = ConstPartView(m_part).Descriptor();
  if (IsDescriptorSet(part))
    return part;
  // The score's descriptor is the last resort and is returned without asking whether it is set.
  return ConstScoreView(reinterpret_cast<const ScoreBuffer*>(m_score)).Descriptor();
}

// Fills `out` from the page's system at `index`; false means the system block itself cannot be
// read. A staff that cannot be read is merely left out and does not fail the system. `out` should
// be fresh, since staves are appended to it.
bool PageReader::LoadSystem(int index, SystemPlace& out) const
{
  const ConstPageView page(m_page);
  out.system = BlockBytes(page.System(index), kSystemRecordSize);
  if (!out.system)
    return false;
  out.index = index;
  const ConstSystemView system(out.system);
  const uint8_t* listBytes = system.StaffList();
  // A system without a staff list of its own uses the part's default list.
  if (!StaffList(ReadOnly(listBytes)).IsSet())
    listBytes = ConstPartView(m_part).DefaultStaffList();
  out.list = StaffList(ReadOnly(listBytes));
  StaffTypeTable types(ReadOnly(ConstScoreView(reinterpret_cast<const ScoreBuffer*>(m_score)).StaffTypes()));
  const bool editSystem = IsEditSystem(out);
  const InstrumentTable instruments(
      ReadOnly(ConstScoreView(reinterpret_cast<const ScoreBuffer*>(m_score)).Instruments()));
  for (int i = 0; i < system.StaffCount(); ++i) {
    StaffPlace staff;
    staff.head = BlockBytes(system.Staff(i), size_t(ConstStaffHeadView::kHeadSize));
    if (!staff.head)
      continue;
    staff.blockSize = kv::BlockTable::Global().Size(system.Staff(i));
    StaffFrameFacts facts;
    ConstStaffHeadView(staff.head).Rect().ToRect(facts.frame);
    // A staff beyond the end of the list keeps the default frame facts, joins nothing and has part
    // number 0.
    if (i < out.list.Count()) {
      StaffListEntry entry = out.list.Entry(i);
      const int type = entry.StaffType();
      // An unknown staff type, or one without lines, leaves the default line count and spacing in
      // place.
      if (type < types.Count() && types.Lines(type) > 0) {
        facts.lines = types.Lines(type);
        facts.fixedSpacing = types.Third(type);
      }
      facts.listFlag = entry.Flags() != 0;
      // The kept bits serve twice: PaintBrackets and LabelLimits test them for brackets and
      // braces, and DrawStaffObjects passes them on as the barlines' break bits.
      staff.brackets = entry.Joins() & 0x0777;
      staff.partNumber = entry.PartNumber();
    }
    // Each voice's instrument from the staff list (the first without one).
    for (int v = 0; v < 4; ++v) {
      const int instrument = i < out.list.Count() ? out.list.Entry(i).VoiceInstrument(v) : 0;
      if (instrument < instruments.Count())
        staff.instrumentColours[size_t(v)] = instruments.Colour(instrument);
    }
    facts.editStaff = editSystem && m_settings.editStaff == i;
    // The facts must be complete by now, because the context is set up from them.
    staff.ctx.InitFromFacts(facts, &m_zoom);
    out.staves.push_back(staff);
  }
  return true;
}

// Fails only when the page cannot be opened; systems that cannot be read do not change the result.
// There is no early return between Save and Restore, and one added there would leave the painter's
// state saved.
bool PagePainter::Paint()
{
  if (!Open())
    return false;
  m_dc.Save();
  m_dc.SetBackground(0xFFFFFF, false);
  const ConstPageView page(m_page);

  if (m_ref.page == 0) {
    // Worked out even when the titles are skipped, because the tempo mark depends on them too.
    const int flags = TitleFlags();
    if (!m_settings.skipTitles)
      PaintTitles(flags);
    PaintFirstTempoMark(flags);
  }
  // The flag leaves out more than titles: graphs, systems, labels and the page number go as well.
  // The first page's tempo mark and the margin frame are still painted.
  if (!m_settings.skipTitles) {
    // The graphs behind the staves go first: every staff is painted over them.
    if (m_settings.colours.graphLayout == 1 && m_settings.graphBackground && m_settings.row != 3 &&
        !m_settings.printing)
      for (const GraphPanePlace& place : Places(m_settings.graphContent, m_settings.graphHeightStep))
        m_settings.graphBackground->DrawThumbnail(place, m_dc);
    SystemPlace last;
    bool haveLast = false;
    for (int i = 0; i < page.SystemCount(); ++i) {
      SystemPlace sys;
      if (!LoadSystem(i, sys))
        continue;  // a system that cannot be read is skipped
      PaintSystem(sys);
      if (m_settings.LabelMode() != 0)
        PaintPartLabels(sys);
      // Keeps the last system that could be read, for the page number's room test. Moving from
      // `sys` is harmless here because its labels are done and each pass builds a new one.
      last = std::move(sys);
      haveLast = true;
    }
    PaintPageNumber(haveLast ? &last : nullptr);
  }
  if (m_settings.viewFlags & 0x2000) {
    // The right and bottom edges are the page's extent less the margin: a width of 2100 with a
    // right margin of 150 gives 1950.
    const RECT margins{Word(m_descriptor, 10), Word(m_descriptor, 8), Word(m_descriptor, 6) - Word(m_descriptor, 11),
                       Word(m_descriptor, 7) - Word(m_descriptor, 9)};
    FrameRect(m_zoom.ScaleRect(margins));
  }
  m_dc.Restore();
  return true;
}

int PagePainter::TitleFlags() const
{
  const ConstScoreView score(reinterpret_cast<const ScoreBuffer*>(m_score));
  const ConstPartView part(m_part);
  int flags = 0;
  // This part flag clears the tempo bit along with the titles, so it hides the tempo mark as well.
  if (part.Flags(0) & 0x08)
    return 0;
  const uint8_t titleFlags = part.TitleFlags();
  // A title needs both some text and the part's consent; the subtitle follows the same rule with
  // its own bit.
  if (!score.Title().empty() && (titleFlags & 1))
    flags |= kShowTitle;
  if (!score.Subtitle().empty() && (titleFlags & 2))
    flags |= kShowSubtitle;
  if (!std::string(part.Name()).empty())
    flags |= kHasPartName;
  if (score.PartCount() > 1)
    flags |= kSeveralParts;
  if (score.Tempo() > 0)
    flags |= kShowTempo;
  return flags;
}

// Finds the first staff of the page's first system and hangs the mark on it. Without a readable
// system or staff nothing is drawn.
void PagePainter::PaintFirstTempoMark(int flags)
{
  if (!(flags & kShowTempo))
    return;
  const ConstPageView page(m_page);
  const uint8_t* system = page.SystemCount() > 0 ? BlockBytes(page.System(0), kSystemRecordSize) : nullptr;
  if (!system || ConstSystemView(system).StaffCount() < 1)
    return;
  const uint8_t* staff = BlockBytes(ConstSystemView(system).Staff(0), size_t(ConstStaffHeadView::kHeadSize));
  if (!staff)
    return;
  RECT rect{};
  ConstStaffHeadView(staff).Rect().ToRect(rect);
  // The rectangle goes over in page units: PaintTempoMark scales it itself and needs the unscaled
  // top for its room test.
  PaintTempoMark(reinterpret_cast<const ScoreBuffer*>(m_score), rect, m_dc, m_zoom, m_settings, 0, 0);
}

// Draws the title line centred between the margins and the subtitle at the right margin. The
// height comes from the part record, in page units.
void PagePainter::PaintTitles(int flags)
{
  const ConstScoreView score(reinterpret_cast<const ScoreBuffer*>(m_score));
  const ConstPartView part(m_part);
  const kv::Colour colour = (m_settings.modeWord & 0x8000) ? kEditShapeTitleColour : m_settings.windowText;
  int y = m_zoom.Scale(kv::LoadI16LE(m_part, size_t(ConstPartView::kTitleWord)));
  const std::string title = score.Title();
  const std::string subtitle = score.Subtitle();
  const std::string partName = part.Name();
  const int size = m_zoom.Scale(25);
  const int xr = m_zoom.Scale(Word(m_descriptor, 6) - Word(m_descriptor, 11));
  // The middle between the scaled left and right margin edges: 100 and 900 give 500.
  const int xc = (m_zoom.Scale(Word(m_descriptor, 10)) + xr) >> 1;
  // A score of several parts enters here even when its title is hidden. No text is drawn then, but
  // y still moves down, so the subtitle keeps the height it has below a title. With a single part
  // and no title the subtitle moves up into the title's place.
  if (flags & (1 | 8)) {
    std::string text;
    switch (flags & (1 | 4 | 8)) {
      case 1:
      case 1 | 4:
        text = title;
        break;
      case 1 | 8: {
        char buffer[96];
        // An unnamed part is numbered from one, so the second part of "Suite" reads "Suite - Part
        // 2". The buffer holds 95 bytes and the terminator; longer text is cut.
        std::snprintf(buffer, sizeof buffer, "%s - Part %d", title.c_str(), m_ref.part + 1);
        text = buffer;
        break;
      }
      case 1 | 4 | 8:
        text = title + " - " + partName;
        break;
      default:
        break;
    }
    CTextFontSelector font(m_dc, 3, size, colour);
    if (font.IsSelected() && !text.empty())
      m_dc.DrawText({xc, y}, text);
    y += m_zoom.Scale(200);
  }
  if (flags & 2) {
    CTextFontSelector font(m_dc, 4, size, colour);
    if (font.IsSelected())
      m_dc.DrawText({xr, y}, subtitle);
  }
}

// The tests run from weakest to strongest, and a later one replaces the colour of an earlier one.
// A selected system, for example, loses its selection colour when the graph layout is 2 or 3, and
// row 3 turns everything black.
kv::Colour PagePainter::StaffLineColour(const SystemPlace& sys, int staff) const
{
  kv::Colour colour = m_settings.staffLines;
  const bool editStaff = IsEditSystem(sys) && m_settings.editStaff == staff;
  if ((m_settings.viewFlags & 0x40) && !editStaff)
    colour = kGreyColour;
  if (sys.system[ConstSystemView::kFlags] & 0x80)
    colour = kSelectedColour;
  if (m_settings.colours.graphLayout == 2 || m_settings.colours.graphLayout == 3)
    colour = m_settings.paneStaffLines;
  if (m_settings.row == 3)
    colour = 0;
  return colour;
}

void PagePainter::PaintStaffLines(const SystemPlace& sys, const StaffPlace& staff, int index)
{
  const CStaffDrawContext& ctx = staff.ctx;
  FillStaffLines(ctx, StaffLineColour(sys, index));
}

// Draws each line as a filled bar. With y 100, a line unit of 1, a spacing of 8 and five lines,
// the tops run 100, 108 and so on to 132.
void PagePainter::FillStaffLines(const CStaffDrawContext& ctx, kv::Colour colour)
{
  kv::Rect line{ctx.m_nViewX, ctx.m_nViewY, ctx.m_nViewX + ctx.m_nViewWidth, ctx.m_nViewY + ctx.m_nViewLineUnit};
  for (int i = 0; i < ctx.m_nLines; ++i) {
    m_dc.FillRect(line, colour);
    line = kv::Offset(line, {0, ctx.m_nViewSpacing});
  }
}

// The rectangle from the top of the first line to the bottom of the last, in view units: 100 to
// 133 for the five lines traced at FillStaffLines. A staff without lines still gets the height of
// one line unit, not a negative extent.
kv::Rect PageReader::StaffBand(const StaffPlace& staff) const
{
  const CStaffDrawContext& ctx = staff.ctx;
  return {ctx.m_nViewX, ctx.m_nViewY, ctx.m_nViewX + ctx.m_nViewWidth,
          ctx.m_nViewY + ctx.m_nViewLineUnit + std::max(ctx.m_nLines - 1, 0) * ctx.m_nViewSpacing};
}

// Walks the staves from the top, remembering where the open bracket and brace began. Drawing waits
// for the end bit, because the lower edge is known only then; one that never ends is not drawn.
// Starts are tested before ends, so a single staff may do both.
void PagePainter::PaintBrackets(const SystemPlace& sys)
{
  RECT bracket{};
  RECT brace{};
  for (const StaffPlace& staff : sys.staves) {
    const CStaffDrawContext& ctx = staff.ctx;
    const int x = ctx.m_nViewX, y = ctx.m_nViewY, s = ctx.m_nViewSpacing, u = ctx.m_nViewLineUnit;
    if (staff.brackets & kBracketStart) {
      bracket.left = bracket.right = BracketLeft(ctx);
      bracket.top = y;
    }
    if (staff.brackets & kBracketEnd) {
      m_dc.Save();
      SelectMusicFont(m_dc, s);
      m_dc.SetTextColour(m_settings.staffLines);
      CGlyphPainter glyphs(ctx);
      // The upper hook's height serves for both ends.
      const int h = glyphs.MeasureSymbolHeight(m_dc, kUpperBracketHook);
      bracket.top += h / 2;
      // DrawSymbol takes offsets from the origin of the staff its painter was made for, here the
      // closing staff. That is why x and y are subtracted, even though the top belongs to an
      // earlier staff.
      glyphs.DrawSymbol(m_dc, bracket.left - x, bracket.top - h - y, kUpperBracketHook);
      // The lower end lies four spacings down whatever the staff's line count. With y 200, spacing
      // 8, unit 1 and a hook height of 20 it comes to 200 + 32 + 1 - 10 = 223.
      bracket.bottom = y + 4 * s + u - h / 2;
      glyphs.DrawSymbol(m_dc, bracket.right - x, bracket.bottom - y, kLowerBracketHook);
      m_dc.Restore();
      // The bar runs one line unit past both ends, so that it overlaps the hooks and leaves no
      // gap.
      m_dc.FillRect(kv::Rect{bracket.left, bracket.top - u, bracket.right + 2 * u, bracket.bottom + u},
                    m_settings.staffLines);
    }
    if (staff.brackets & kBraceStart) {
      // For x 100, spacing 8 and unit 1 a plain brace covers 84 to 101 and so touches the staff. A
      // wide one covers 76 to 93, ending by the place where a bracket would start, at 92.
      brace.left = BraceLeft(ctx, staff.brackets);
      brace.right = brace.left + u + 2 * s;
      brace.top = y;
    }
    if (staff.brackets & kBraceEnd) {
      brace.bottom = y + u + 4 * s;
      DrawBrace(m_dc, brace, m_settings.staffLines);
    }
  }
}

// All staff lines are painted before any staff's objects. Chords may reach into a neighbouring
// staff, and lines painted staff by staff would run over what the staff above had already drawn
// there.
void PagePainter::PaintSystem(SystemPlace& sys)
{
  RECT frame{};
  ConstSystemView(sys.system).Frame().ToRect(frame);
  frame = m_zoom.ScaleRect(frame);
  if (m_settings.fillInactiveSystems && !IsEditSystem(sys))
    m_dc.FillRect(kv::Rect{frame.left, frame.top, frame.right, frame.bottom}, m_settings.inactiveFill);
  for (size_t i = 0; i < sys.staves.size(); ++i)
    PaintStaffLines(sys, sys.staves[i], int(i));
  PaintBrackets(sys);

  // One settings object serves the whole system; DrawStaffObjects overwrites its per-staff fields
  // before each use.
  StaffDrawSettings draw = DrawSettings(sys);
  SystemChordHooks hooks(sys.staves);
  for (size_t i = 0; i < sys.staves.size(); ++i) DrawStaffObjects(sys, int(i), draw, hooks);
  if (m_settings.viewFlags & 0x2000)
    FrameRect(frame);
}

// Gathers what is the same for every staff of the system. The staff index, break bits, last-staff
// flag and instrument colours are left to DrawStaffObjects.
StaffDrawSettings PagePainter::DrawSettings(const SystemPlace& sys) const
{
  StaffDrawSettings draw;
  draw.colours = m_settings.colours;
  // The view flag can switch the greying on but never off.
  draw.colours.greyOtherStaves = draw.colours.greyOtherStaves || (m_settings.viewFlags & 0x40) != 0;
  draw.modeWord = m_settings.modeWord;
  draw.printing = m_settings.printing;
  draw.systemSelected = (sys.system[ConstSystemView::kFlags] & 0x80) != 0;
  draw.row = m_settings.row;
  draw.tupletStyle = m_settings.tupletStyle;
  draw.showTupletRatio = m_settings.showTupletRatio;
  draw.guitarChords = m_settings.guitarChords;
  // Object frames and dragging are screen aids and stay off in print.
  draw.objectFrames = (m_settings.viewFlags & 0x2000) && !m_settings.printing;
  draw.barlines.brokenBarlines = m_settings.brokenBarlines;
  draw.solidVoiceLines = m_settings.solidVoiceLines;
  draw.dragging = m_settings.dragging && !m_settings.printing;
  draw.steps = m_settings.steps;
  draw.barlines.measureNumbers = m_settings.measureNumbers;
  draw.barlines.measureOffset = ConstScoreView(reinterpret_cast<const ScoreBuffer*>(m_score)).MeasureOffset();
  return draw;
}

// Draws the record stream first, then the text blocks, the lyrics and at last the text being
// edited. Lines and brackets must already be there.
void PagePainter::DrawStaffObjects(const SystemPlace& sys, int index, StaffDrawSettings& draw,
                                   SystemChordHooks& hooks)
{
  const StaffPlace& staff = sys.staves[size_t(index)];
  const ConstStaffHeadView head(staff.head);
  // Cannot wrap below zero, because LoadSystem accepts only blocks that hold at least a whole
  // head.
  const size_t room = staff.blockSize - size_t(ConstStaffHeadView::kHeadSize);
  // The stored length is held within the block: with room for 400 bytes, 450 is read as 400 and a
  // negative length as 0.
  const size_t used = std::min(size_t(std::max<int>(head.Used(), 0)), room);
  const std::span<const uint8_t> stream(head.Stream(), used);
  hooks.SetStaff(index, stream);
  draw.barlines.staffIndex = index;
  // The longer of the list and the loaded staves decides. With four list entries but only two
  // staves, neither staff counts as the last.
  draw.barlines.lastOfList = index + 1 == std::max<int>(sys.list.Count(), int(sys.staves.size()));
  draw.barlines.breakBits = staff.brackets;
  draw.instrumentColours = staff.instrumentColours;
  DrawStaffStream(m_dc, stream, staff.ctx, draw, hooks);
  // Once the steps are stopped, the staff's texts and lyrics are left out as well.
  if (draw.steps && draw.steps->stopped)
    return;
  PaintTextBlocks(sys, index, stream, false, draw);
  PaintLyrics(sys, index, stream, draw);
  PaintTextBlocks(sys, index, stream, true, draw);
}

// Opens the page and returns one pane for each readable staff, ordered by height on the page;
// content 0x20 yields a pane only for the first staff of each system. `step` widens the panes
// above and below the staff. An unreadable page gives an empty list.
std::vector<GraphPanePlace> PageReader::Places(int content, int step)
{
  std::vector<GraphPanePlace> places;
  if (!Open())
    return places;
  struct Band {
    kv::Rect rect;
    int system;
    int staff;
    int curveWidth;
  };
  std::vector<Band> bands;
  const ConstPageView page(m_page);
  for (int i = 0; i < page.SystemCount(); ++i) {
    SystemPlace sys;
    if (!LoadSystem(i, sys))
      continue;
    RECT frame{};
    ConstSystemView(sys.system).Frame().ToRect(frame);
    for (size_t t = 0; t < sys.staves.size(); ++t) {
      // The curve's width stays in page units, while the band's rectangle is in view units.
      // Content 0x20 spans the whole system, anything else the staff. The lower bound of 1,
      // applied below, keeps an empty frame from giving a zero or negative width.
      const int width = content == 0x20 ? frame.right - frame.left : sys.staves[t].ctx.m_nWidth;
      bands.push_back({StaffBand(sys.staves[t]), i, int(t), std::max(width, 1)});
    }
  }
  // Neighbours are found by height across all systems, not by index. Staves with equal tops keep
  // the order in which they were loaded.
  std::stable_sort(bands.begin(), bands.end(),
                   [](const Band& a, const Band& b) { return a.rect.top < b.rect.top; });
  const int n = std::clamp(step, 0, 6);
  const int pageBottom = m_zoom.Scale(Word(m_descriptor, 7));
  for (size_t k = 0; k < bands.size(); ++k) {
    const Band& band = bands[k];
    // Skipped only here, after the sort, so that the other staves still limit their neighbours'
    // panes.
    if (content == 0x20 && band.staff != 0)
      continue;
    // Grows by n eighths of the staff's height, rounded to the nearest: a height of 33 at step 4
    // gives (132 + 4) / 8 = 17.
    const int grow = ((band.rect.bottom - band.rect.top) * n + 4) / 8;
    int top = std::max(band.rect.top - grow, 0);
    int bottom = band.rect.bottom + grow;
    // The page's bottom edge applies only to a staff that ends above it; otherwise it would cut
    // into the staff.
    if (pageBottom > band.rect.bottom)
      bottom = std::min(bottom, pageBottom);
    // Half way to the neighbours: a pane never covers another staff.
    if (k > 0 && bands[k - 1].rect.bottom <= band.rect.top)
      top = std::max(top, (bands[k - 1].rect.bottom + band.rect.top + 1) / 2);
    // The shared gap is rounded up for the lower pane and down for the upper one, so the two never
    // overlap. Between a staff ending at 100 and one starting at 121, the upper pane may reach 110
    // and the lower one starts no higher than 111.
    if (k + 1 < bands.size() && bands[k + 1].rect.top >= band.rect.bottom)
      bottom = std::min(bottom, (band.rect.bottom + bands[k + 1].rect.top) / 2);
    GraphPanePlace place;
    place.address = StaffAddress(band.system, band.staff);
    place.system = band.system;
    place.staff = band.staff;
    // Whatever the limits did, the pane keeps the whole staff: a staff top of -5 was limited to 0
    // above and becomes -5 again here.
    place.rect = {band.rect.left, std::min(top, band.rect.top), band.rect.right,
                  std::max(bottom, band.rect.bottom)};
    place.curveWidth = band.curveWidth;
    places.push_back(place);
  }
  return places;
}

// Draws one staff with its objects into a pane, clipped to `rect`, over the pane's background.
// False when the page or system cannot be read or the staff index is outside the loaded staves;
// nothing has been painted in that case.
bool PagePainter::PaintStaffInPane(int system, int staff, const kv::Rect& rect)
{
  if (!Open())
    return false;
  SystemPlace sys;
  if (!LoadSystem(system, sys) || staff < 0 || staff >= int(sys.staves.size()))
    return false;
  m_dc.Save();
  m_dc.IntersectClipRect(rect);
  m_dc.SetBackground(0xFFFFFF, false);
  m_dc.FillRect(rect, m_settings.paneBackground);
  // The staff keeps the middle of the pane, at the zoom, from its left.
  StaffPlace& place = sys.staves[size_t(staff)];
  // A copy taken before the shift. The loop below also moves this staff's own context, and the
  // offsets have to stay the same throughout.
  const kv::Rect band = StaffBand(place);
  // A staff 33 high in a pane 100 high starts 34 below the pane's top. In a pane lower than the
  // staff the inset is 0, and the clip cuts off the bottom.
  const int inset = std::max((rect.bottom - rect.top) - (band.bottom - band.top) + 1, 0) / 2;
  // Every staff of the system moves by the same amount, so that chords reaching into a neighbour
  // still find it at the right distance.
  for (StaffPlace& other : sys.staves) {
    other.ctx.m_nViewX += rect.left - band.left;
    other.ctx.m_nViewY += rect.top + inset - band.top;
  }
  // The pane has its own line colour, so the greying and selection rules of StaffLineColour do not
  // apply here.
  FillStaffLines(place.ctx, m_settings.row == 3 ? 0 : m_settings.paneStaffLines);
  StaffDrawSettings draw = DrawSettings(sys);
  draw.paintingPane = true;
  draw.objectFrames = false;
  SystemChordHooks hooks(sys.staves);
  DrawStaffObjects(sys, staff, draw, hooks);
  m_dc.Restore();
  return true;
}

// Collects what the lyric pass needs from outside the stream: text and style lookup, the gap to
// the next staff, the caret and the highlighted chords.
void PagePainter::PaintLyrics(const SystemPlace& sys, int index, std::span<const uint8_t> stream,
                              const StaffDrawSettings& draw)
{
  std::optional<CTextStyleTable> defaults;
  const CTextStyleTable& styles = TextStyles(defaults);
  const StaffPlace& staff = sys.staves[size_t(index)];
  const std::span<const uint8_t> block(staff.head, staff.blockSize);
  // A handle yields a lyric only when both its text and its style are found. The lookup refers to
  // locals of this method and is good only for the call below.
  const LyricTextLookup lookup = [&](int handle) -> std::optional<LyricText> {
    const std::optional<std::string_view> text = string_pool::Text(block, handle);
    const TextStyleEntry* style = styles.At(string_pool::Style(block, handle));
    if (!text || !style)
      return std::nullopt;
    return LyricText{*text, style};
  };
  LyricPlacement place;
  place.lineOffset = kv::LoadI16LE(staff.head, size_t(ConstStaffHeadView::kLyricLine));
  if (size_t(index) + 1 < sys.staves.size()) {
    const CStaffDrawContext& ctx = staff.ctx;
    // The distance from this staff's bottom to the next one's top: a staff at 500 with height 80
    // above one at 700 gives 120. The last staff keeps the default.
    place.nextStaffGap = sys.staves[size_t(index) + 1].ctx.m_nStaffY - (ctx.m_nStaffY + ctx.m_nHeight);
  }
  const uint32_t address = StaffAddress(sys.index, index);
  place.resolution = Word(m_descriptor, LevelDescriptor::kResolution);
  // An edited text belongs here only if it is a lyric of this very staff; other edited texts are
  // handled by PaintTextBlocks.
  if (const auto& edited = m_settings.editedText; edited && edited->lyric && edited->staff == address) {
    place.edited.chord = edited->record;
    place.edited.verse = edited->verse;
    place.edited.marks = {edited->caretColumn, edited->anchorColumn};
  }
  // Highlights for other staves or for verses outside the array are ignored. When two name the
  // same verse, the later one holds.
  for (const PagePaintSettings::LyricHighlight& h : m_settings.lyricHighlights)
    if (h.staff == address && h.verse >= 0 && size_t(h.verse) < place.highlighted.size())
      place.highlighted[size_t(h.verse)] = h.chord;
  place.highlightColour = m_settings.lyricHighlightColour;
  DrawLyricPass(m_dc, stream, staff.ctx, draw, lookup, place);
}

void PagePainter::PaintTextBlocks(const SystemPlace& sys, int index, std::span<const uint8_t> stream,
                                  bool editedOnly, const StaffDrawSettings& draw)
{
  std::optional<CTextStyleTable> defaults;
  const CTextStyleTable& styles = TextStyles(defaults);
  const StaffPlace& staff = sys.staves[size_t(index)];
  const CStaffDrawContext& ctx = staff.ctx;
  const std::span<const uint8_t> block(staff.head, staff.blockSize);
  const int resolution = Word(m_descriptor, LevelDescriptor::kResolution);
  const auto& edited = m_settings.editedText;
  // Compares the full address, since the same record offset can occur in many staves.
  const bool editedHere = edited && !edited->lyric && edited->staff == StaffAddress(sys.index, index);
  if (editedOnly && !editedHere)
    return;
  ForEachStreamRecord(stream, [&](int offset) {
    // The edited block is known by its record's offset in the stream. Across the two passes each
    // text record is considered for drawing exactly once.
    const bool editing = editedHere && edited->record == offset;
    if (editing != editedOnly)
      return;
    const uint8_t* record = stream.data() + offset;
    // The length is tested before the text view reads the record, so a record too short for its
    // fields is passed over.
    if (kv::LoadU32LE(record, 0) != kv::FourCC("text") || record[4] < ConstTextRecordView::kSize ||
        !IsStaffRecordDrawn(record[5], draw))
      return;
    const int handle = ConstTextRecordView(record).Handle();
    const std::optional<std::string_view> text = handle > 0 ? string_pool::Text(block, handle) : std::nullopt;
    const TextStyleEntry* style = handle > 0 ? styles.At(string_pool::Style(block, handle)) : nullptr;
    if (!text || !style)
      return;
    // The style's own colour replaces only the standard one. Any other colour from GetObjectColour
    // stays visible, and so does the standard colour in panes and in graph layouts 2 and up.
    kv::Colour colour = GetObjectColour(record, ctx, draw);
    if (colour == draw.colours.standard && !draw.paintingPane && draw.colours.graphLayout < 2)
      colour = kv::Colour(style->Colour());
    const Rect16 frame = ConstRecordHeadView(record).Rect();
    // Record positions count from the staff's origin, so they are scaled and added to its place in
    // the view.
    const kv::Point at{ctx.m_nViewX + ctx.ScaleX(frame.left), ctx.m_nViewY + ctx.ScaleY(frame.top)};
    text_block::EditMarks marks;
    if (editing)
      marks = {edited->caretColumn, edited->anchorColumn};
    text_block::DrawText(m_dc, at, *text, text_block::ScaleTextFont(*style, resolution, &m_zoom), colour,
                         editing ? &marks : nullptr);
  });
}

// Cuts the full or short name to `cut` bytes; std::string::npos leaves it whole.
std::string PagePainter::PartLabel(const StaffPlace& staff, bool full, size_t cut) const
{
  std::string name, shortName;
  const ConstScoreView score(reinterpret_cast<const ScoreBuffer*>(m_score));
  GetSlotInstrumentNames(ReadOnly(ConstPartView(m_part).StaffTable()), ReadOnly(score.Instruments()),
                         staff.partNumber, &name, &shortName);
  std::string label = full ? name : shortName;
  if (label.size() > cut)
    label.resize(cut);
  return label;
}

// Mode 2 labels only the first system of the first page. That system shows full names if they all
// fit and short names otherwise, in mode 1 too; later systems get numbers in mode 1 and short
// names in other modes. Paint does not call this for mode 0.
void PagePainter::PaintPartLabels(const SystemPlace& sys)
{
  const int mode = m_settings.LabelMode();
  const bool first = m_ref.page == 0 && sys.index == 0;
  if (!first && mode == 2)
    return;
  // Must be selected before any label is measured, because the extents depend on the font.
  CTextFontSelector font(m_dc, 7, m_zoom.Scale(first ? 25 : 18), m_settings.windowText);
  if (!font.IsSelected())
    return;
  const int leftMargin = m_zoom.Scale(Word(m_descriptor, 10));
  const int q = m_zoom.Scale(12);
  // Texts sit a quarter of the staff's height above its bottom: a staff at 100 with height 32
  // gives 124.
  auto textLine = [](const StaffPlace& s) { return s.ctx.m_nViewY + s.ctx.m_nViewHeight - s.ctx.m_nViewHeight / 4; };
  // The view x each staff's label must end left of.
  const std::vector<int> limits = LabelLimits(sys.staves);
  if (first) {
    // The full names show where, as drawn, each ends left of its staff's
    // bracket or brace (or of the staff).
    int widest = 0;
    for (const StaffPlace& s : sys.staves)
      widest = std::max(widest, m_dc.TextExtent(PartLabel(s, true, 16)).cx);
    const int x0 = std::max(leftMargin, q);
    std::vector<std::pair<int, std::string>> labels;
    // All or nothing: a single name that reaches its limit sends every staff to short labels.
    // Nothing is drawn until all have been tested, so no mixture can appear.
    bool fits = true;
    for (size_t i = 0; i < sys.staves.size(); ++i) {
      std::string label = PartLabel(sys.staves[i], true, 16);
      const int c = m_dc.TextExtent(label).cx;
      // Centres the names on one axis. With x0 24 and a widest name of 60, a name 40 wide starts
      // at 22 and the widest at 12.
      const int x = std::max(0, (x0 + widest - c) / 2);
      fits = fits && x + c < limits[i];
      labels.emplace_back(x, std::move(label));
    }
    if (fits) {
      for (size_t i = 0; i < labels.size(); ++i)
        m_dc.DrawText({labels[i].first, textLine(sys.staves[i])}, labels[i].second);
      return;
    }
  }
  // Short labels: "n." numbers (mode 1) or short names.
  const bool indented = !sys.staves.empty() && sys.list.LeftIndent() > 0;
  // A label wider than the margin starts at the page's edge, never before
  // it.
  const auto labelX = [indented](int c, int margin, int start) {
    // Centres the label between `start` and the margin: margin 100, start 20 and width 40 give 40.
    // A width of 140 would give -10 and is held at 0. An indented system's labels all begin at
    // `start`.
    return std::max(0, indented ? start : start + (margin - c - start) / 2);
  };
  const int v = leftMargin > 0 && leftMargin < q ? leftMargin : q;
  // A short name shows as typed where, as drawn, it ends left of its
  // limit; else it is cut, to four letters at the least.
  std::vector<std::string> labels;
  for (size_t i = 0; i < sys.staves.size(); ++i) {
    const StaffPlace& s = sys.staves[i];
    if (mode == 1 && !first) {
      labels.push_back(std::to_string(s.partNumber + 1) + ".");
      continue;
    }
    std::string label = PartLabel(s, false, std::string::npos);
    // Captures the label by reference, so it is measured anew after each letter is dropped. Four
    // letters that still do not fit are drawn all the same.
    const auto fits = [&] {
      const int c = m_dc.TextExtent(label).cx;
      return labelX(c, leftMargin, v) + c < limits[i];
    };
    while (label.size() > 4 && !fits()) label.pop_back();
    labels.push_back(std::move(label));
  }
  for (size_t i = 0; i < sys.staves.size(); ++i) {
    const int c = m_dc.TextExtent(labels[i]).cx;
    m_dc.DrawText({labelX(c, leftMargin, v), textLine(sys.staves[i])}, labels[i]);
  }
}

// Places the number 160 page units above the page's bottom edge, and leaves it out when the last
// system comes too close. A page without a readable system passes null and always has the room.
void PagePainter::PaintPageNumber(const SystemPlace* last)
{
  const int m = Word(m_descriptor, 7) - 160;
  if (last) {
    RECT frame{};
    ConstSystemView(last->system).Frame().ToRect(frame);
    // Compared in page units: on a page 2970 high m is 2810, so a system ending at 2730 suppresses
    // the number and one ending at 2729 does not.
    if (frame.bottom + 80 >= m)
      return;
  }
  const int xr = m_zoom.Scale(Word(m_descriptor, 6) - Word(m_descriptor, 11));
  const int xc = (m_zoom.Scale(Word(m_descriptor, 10)) + xr) >> 1;
  CTextFontSelector font(m_dc, 1, m_zoom.Scale(25), m_settings.windowText);
  if (!font.IsSelected())
    return;
  const std::string text = "- " + std::to_string(m_ref.page + 1) + " -";
  m_dc.SetTextAlign(kv::kAlignCenter | kv::kAlignTop);
  m_dc.DrawText({xc, m_zoom.Scale(m)}, text);
}

// Four strips one view unit thick, all inside the rectangle, whose right and bottom edges are
// exclusive.
void PagePainter::FrameRect(const RECT& r)
{
  m_dc.FillRect(kv::Rect{r.left, r.top, r.right, r.top + 1}, kFrameGrey);
  m_dc.FillRect(kv::Rect{r.left, r.bottom - 1, r.right, r.bottom}, kFrameGrey);
  m_dc.FillRect(kv::Rect{r.left, r.top, r.left + 1, r.bottom}, kFrameGrey);
  m_dc.FillRect(kv::Rect{r.right - 1, r.top, r.right, r.bottom}, kFrameGrey);
}

}  // namespace

bool PaintScorePage(const ScoreBuffer* score, PageRef page, kv::Painter& dc, const CRatio& zoom,
                    const PagePaintSettings& settings)
{
  PagePainter painter(score, page, dc, zoom, settings);
  return painter.Paint();
}

std::vector<GraphPanePlace> GraphPanePlaces(const ScoreBuffer* score, PageRef page, const CRatio& zoom,
                                            int content, int heightStep)
{
  // Default settings are enough, because the reader consults them only to find the staff being
  // edited. They are declared before the reader, which keeps a reference to them.
  const PagePaintSettings settings;
  PageReader reader(score, page, zoom, settings);
  return reader.Places(content, heightStep);
}

bool PaintStaffInGraphPane(const ScoreBuffer* score, uint32_t address, kv::Painter& dc, const kv::Rect& rect,
                           const CRatio& zoom, const PagePaintSettings& settings)
{
  // Undoes the packing of StaffAddress, except that only the low six bits of the part's byte are
  // used. The shifts bind tighter than the masks.
  const PageRef page{int(address >> 24 & 0x3F), int(address >> 16 & 0xFF)};
  PagePainter painter(score, page, dc, zoom, settings);
  return painter.PaintStaffInPane(int(address >> 8 & 0xFF), int(address & 0xFF), rect);
}

// Draws the score's tempo above a staff given in page units; dx and dy shift the result in view
// units. True only if something was drawn: a score without a tempo, or a staff too near the page's
// top, gives false.
bool PaintTempoMark(const ScoreBuffer* score, const RECT& staffRect, kv::Painter& dc, const CRatio& zoom,
                    const PagePaintSettings& settings, int dx, int dy)
{
  if (!score)
    return false;
  const ConstScoreView view(score);
  if (view.Tempo() < 1 || staffRect.top < kTempoMarkRoom)
    return false;
  // The mark's box is measured in this unit. At 1:1 it is 25, and a staff at left 200, top 400
  // gives a box from 212, 225 to 362, 306.
  const int u = zoom.Scale(25);
  RECT r{};
  r.left = dx + zoom.Scale(staffRect.left) + u / 2;
  r.top = zoom.Scale(staffRect.top) + dy - 7 * u;
  r.right = r.left + 6 * u;
  r.bottom = r.top + 13 * u / 4;
  // A detached mark carries the score's tempo and beat. The score keeps
  // quarters a minute: the mark counts the beat it shows.
  uint8_t record[CTemkObj::kSize] = {};
  // The record's tag and size are written before the object is attached to it.
  kv::StoreU32LE(record, 0, kTemkTag);
  record[4] = CTemkObj::kSize;
  TempoMarkRecordView mark(record);
  mark.SetBpm(uint16_t(view.Tempo()));
  mark.SetBeatWord(4);
  CTemkObj object;
  if (!object.AttachDetached(std::span<uint8_t>(record, sizeof record)))
    return false;
  // A score with a beat of its own has the count converted to that beat. A negative result means
  // this failed, and the mark goes back to plain quarters.
  if (view.TempoBeat() > 0 && object.SetBpm(view.Tempo(), view.TempoBeat()) < 0) {
    mark.SetBpm(uint16_t(view.Tempo()));
    mark.SetBeatWord(4);
  }
  dc.Save();
  dc.SetBackground(settings.paneBackground, false);
  dc.SetTextColour(settings.row == 3 ? 0 : settings.staffLines);
  const int drawn = object.Draw(dc, r, 2, 0);
  dc.Restore();
  return drawn != 0;
}

// Draws a text brace stretched to fill `r`. An empty or inverted rectangle draws nothing and
// returns false.
bool DrawBrace(kv::Painter& dc, const RECT& r, kv::Colour colour)
{
  const int height = r.bottom - r.top;
  if (height <= 0 || r.right <= r.left)
    return false;
  dc.Save();
  kv::FontSpec font;
  font.face = "Times New Roman";
  // The serif brace's ink is about 0.83 of the em: the em is sized so the
  // ink spans the rectangle.
  font.height = -(height * 121 + 50) / 100;
  // Narrowed to the rectangle: at its own proportions a brace this tall
  // would reach over the clefs.
  font.width = r.right - r.left;
  dc.SetFont(font);
  dc.SetBackground(0xFFFFFF, false);
  dc.SetTextColour(colour);
  // The position computed below is that of the baseline, so another vertical alignment would shift
  // the brace. For a height of 200 the baseline lies 167 below the top.
  dc.SetTextAlign(kv::kAlignLeft | kv::kAlignBaseline);
  // Its ink reaches five sixths of the rectangle above its baseline, and
  // the rest below.
  dc.DrawText({r.left, r.top + (5 * height + 3) / 6}, "{");
  dc.Restore();
  return true;
}
