/*
 * Supplies toolbar pictures by command id. SetBarIcons walks a bar's actions and asks
 * BarCommandIcon for those without an icon; that looks the id up in one table, prefers the desktop
 * theme's icon where the entry names one the theme has, and otherwise runs the entry's drawing
 * function on a transparent pixmap. The drawing helpers share the painter and leave their pen and
 * brush set, so a drawing sets what it needs before drawing and paints from back to front.
 */
#include "app/bar_icons.h"

#include <QAction>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolBar>
#include <functional>

#include "platform/qt/command_routing.h"
#include "platform/qt/program_fonts.h"

namespace {

// The drawings use fixed coordinates for a 24 by 24 square and are not scaled, so a change here
// needs the drawings changed too.
constexpr int kSide = 24;  // pixels of a picture

// SMuFL code points of the music tools' glyphs.
constexpr char32_t kQuarterNoteUp = U'\uE1D5';
constexpr char32_t kMetronomeQuarter = U'\uECA5';
constexpr char32_t kDynamicForte = U'\uE522';

const QColor kInk(0x30, 0x30, 0x30);
const QColor kPaper(0xFF, 0xFF, 0xFF);
const QColor kAccent(0x2A, 0x5D, 0xB0);
const QColor kWarm(0xC0, 0x6A, 0x20);

using Drawing = std::function<void(QPainter&)>;

// An entry with a theme name still needs a drawing, for themes that lack that icon.
struct CommandPicture {
  int id;
  const char* themeName;  // null: drawn only
  Drawing draw;
};

// Coordinates end in .5 so that a one-pixel pen falls on whole pixels. The default page has its
// fold at the upper right, with the crease through (14.5, 2.5), (14.5, 6.5) and (18.5, 6.5).
void Page(QPainter& p, const QRectF& r = QRectF(5.5, 2.5, 13, 19))
{
  const qreal fold = 4;
  QPainterPath page;
  page.moveTo(r.left(), r.top());
  page.lineTo(r.right() - fold, r.top());
  page.lineTo(r.right(), r.top() + fold);
  page.lineTo(r.right(), r.bottom());
  page.lineTo(r.left(), r.bottom());
  page.closeSubpath();
  p.setPen(QPen(kInk, 1));
  p.setBrush(kPaper);
  p.drawPath(page);
  p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
  p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

// A music-font glyph centred on (x, y) at em pixels; a plain stand-in when
// the music font is not loaded.
void Glyph(QPainter& p, char32_t code, qreal x, qreal y, int em, const QColor& colour = kInk)
{
  p.setPen(colour);
  if (kv::MusicFontFamily().isEmpty()) {
    p.setBrush(colour);
    // At em 16 this is an oval with radii of about 2.7 and 2, set 2 pixels below the centre.
    p.drawEllipse(QPointF(x, y + em / 8.0), em / 6.0, em / 8.0);
    return;
  }
  p.setFont(kv::MusicFont(em));
  const QString text = QString::fromUcs4(&code, 1);
  // The box is relative to the text's origin on the baseline, so subtracting its centre puts the
  // ink on (x, y): a box centred at (4, -6) and a target of (12, 12) give the origin (8, 18).
  const QRectF box = p.fontMetrics().tightBoundingRect(text);
  p.drawText(QPointF(x - box.center().x(), y - box.center().y()), text);
}

// The sign s mirrors one drawing: to the right the shaft runs from x 5 to 19, to the left from 19
// to 5, and both barbs lead back from the tip.
void Arrow(QPainter& p, bool left, const QColor& colour = kAccent)
{
  p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const qreal s = left ? -1 : 1;
  const QPointF tip(12 + s * 7, 12);
  p.drawLine(QPointF(12 - s * 7, 12), tip);
  p.drawLine(tip, tip + QPointF(-s * 5, -5));
  p.drawLine(tip, tip + QPointF(-s * 5, 5));
}

// A curved arrow: counter-clockwise (undo, rotate left) or clockwise.
void TurnArrow(QPainter& p, bool counterClockwise, const QColor& colour = kAccent)
{
  p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  const QRectF ring(5, 6, 14, 14);
  // Qt takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock. One arrow
  // starts at 0 and turns 200 degrees over the top to the left side; the other starts at 180 and
  // turns the opposite way to the right.
  p.drawArc(ring, counterClockwise ? 0 * 16 : 180 * 16, counterClockwise ? 200 * 16 : -200 * 16);
  // Set by hand close to the arc's end, so it has to follow changes to ring or angles.
  const QPointF end = counterClockwise ? QPointF(5.4, 14.5) : QPointF(18.6, 14.5);
  const qreal s = counterClockwise ? 1 : -1;
  p.drawLine(end, end + QPointF(-s * 3, -4));
  p.drawLine(end, end + QPointF(s * 4, -2));
}

// The darker back with its tab comes first, then the lighter front over its lower part.
void Folder(QPainter& p)
{
  p.setPen(QPen(kInk, 1));
  p.setBrush(QColor(0xE8, 0xC0, 0x60));
  QPainterPath folder;
  folder.moveTo(2.5, 6.5);
  folder.lineTo(9.5, 6.5);
  folder.lineTo(11.5, 8.5);
  folder.lineTo(21.5, 8.5);
  folder.lineTo(21.5, 19.5);
  folder.lineTo(2.5, 19.5);
  folder.closeSubpath();
  p.drawPath(folder);
  p.setBrush(QColor(0xF4, 0xD8, 0x88));
  p.drawRect(QRectF(2.5, 11.5, 19, 8));
}

void Magnifier(QPainter& p)
{
  p.setPen(QPen(kInk, 2));
  p.setBrush(QColor(0xDD, 0xEE, 0xFF));
  p.drawEllipse(QPointF(10, 10), 6, 6);
  p.setPen(QPen(kInk, 3.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(14.5, 14.5), QPointF(20.5, 20.5));
  p.setPen(QPen(kInk, 1.5));
  p.drawLine(QPointF(7, 10), QPointF(13, 10));
  p.drawLine(QPointF(10, 7), QPointF(10, 13));
}

void Keyboard(QPainter& p)
{
  p.setPen(QPen(kInk, 1));
  p.setBrush(kPaper);
  p.drawRect(QRectF(2.5, 6.5, 19, 12));
  // Five white keys of 3.8 fill the width of 19, which takes four dividing lines.
  for (int key = 1; key < 5; ++key) p.drawLine(QPointF(2.5 + 3.8 * key, 6.5), QPointF(2.5 + 3.8 * key, 18.5));
  // Black keys between the first, second and third white keys, and the
  // fourth and fifth.
  p.setBrush(kInk);
  // Each black key is centred on a divider: the first, at 6.3, runs from 5.1 to 7.5.
  for (int key : {1, 2, 4}) p.drawRect(QRectF(2.5 + 3.8 * key - 1.2, 6.5, 2.4, 7));
}

void Picture(QPainter& p)
{
  p.setPen(QPen(kInk, 1));
  p.setBrush(QColor(0xDD, 0xEE, 0xFF));
  p.drawRect(QRectF(2.5, 4.5, 19, 15));
  p.setBrush(QColor(0x50, 0x90, 0x50));
  p.drawPolygon(QPolygonF({QPointF(3, 19), QPointF(9, 11), QPointF(13, 16), QPointF(16, 13), QPointF(21, 19)}));
  p.setBrush(QColor(0xF0, 0xC0, 0x30));
  p.drawEllipse(QPointF(16.5, 8.5), 2, 2);
}

void Scanner(QPainter& p)
{
  p.setPen(QPen(kInk, 1));
  p.setBrush(QColor(0xB8, 0xBC, 0xC4));
  p.drawRoundedRect(QRectF(1.5, 10.5, 21, 8), 2, 2);
  p.setBrush(QColor(0xE4, 0xE6, 0xEA));
  p.drawRect(QRectF(3.5, 7.5, 17, 3));
  p.setPen(QPen(QColor(0x40, 0xC0, 0x40), 1.5));
  p.drawLine(QPointF(4, 14.5), QPointF(20, 14.5));
}

// Five lines two pixels apart make the staff 8 high, and top is its upper line: 9 reaches down to
// 17.
void Staff(QPainter& p, qreal left, qreal right, qreal top)
{
  p.setPen(QPen(kInk, 0.8));
  for (int line = 0; line < 5; ++line) p.drawLine(QPointF(left, top + 2 * line), QPointF(right, top + 2 * line));
}

// The same points form the upper edge of the filled graph of command 32982; keep the two alike.
void GraphLine(QPainter& p, const QColor& colour, qreal width)
{
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF({QPointF(2, 18), QPointF(7, 12), QPointF(12, 15), QPointF(17, 7), QPointF(22, 10)}));
}

// Built on the first call and kept for the run, so pointers to its entries stay valid. Ids must be
// unique, as the search stops at the first match.
const std::vector<CommandPicture>& Pictures()
{
  static const std::vector<CommandPicture> pictures = {
      {57600, "document-new",
       [](QPainter& p) {
         Page(p);
         p.setPen(QPen(kWarm, 2));
         p.drawLine(QPointF(16, 15), QPointF(16, 21));
         p.drawLine(QPointF(13, 18), QPointF(19, 18));
       }},
      {57601, "document-open", Folder},
      {32914, "document-open",
       [](QPainter& p) {
         Folder(p);
         Glyph(p, kQuarterNoteUp, 12, 14, 16);
       }},
      {57603, "document-save",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         p.setBrush(kAccent);
         p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 1.5, 1.5);
         p.setBrush(kPaper);
         p.drawRect(QRectF(6.5, 3.5, 11, 6));
         p.setBrush(QColor(0xD0, 0xD4, 0xDC));
         p.drawRect(QRectF(6.5, 13.5, 11, 7));
       }},
      {57635, "edit-cut",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1.6));
         p.setBrush(Qt::NoBrush);
         p.drawEllipse(QPointF(7, 18), 3, 3);
         p.drawEllipse(QPointF(17, 18), 3, 3);
         // The blades cross: each runs from above its ring to the opposite side at the top.
         p.drawLine(QPointF(9, 15.5), QPointF(17, 3));
         p.drawLine(QPointF(15, 15.5), QPointF(7, 3));
       }},
      {57634, "edit-copy",
       [](QPainter& p) {
         Page(p, QRectF(3.5, 2.5, 11, 14));
         // Drawn second, so it hides the part of the first page that it overlaps.
         Page(p, QRectF(9.5, 7.5, 11, 14));
       }},
      {57637, "edit-paste",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         p.setBrush(QColor(0xC8, 0x90, 0x50));
         p.drawRoundedRect(QRectF(4.5, 4.5, 15, 17), 1.5, 1.5);
         p.setBrush(QColor(0xB8, 0xBC, 0xC4));
         p.drawRect(QRectF(8.5, 2.5, 7, 4));
         Page(p, QRectF(9.5, 9.5, 11, 13));
       }},
      {57607, "document-print",
       [](QPainter& p) {
         Page(p, QRectF(6.5, 2.5, 11, 9));
         p.setPen(QPen(kInk, 1));
         p.setBrush(QColor(0xB8, 0xBC, 0xC4));
         // The body covers the lower end of the sheet above it, and the last rectangle is the
         // sheet coming out.
         p.drawRoundedRect(QRectF(2.5, 9.5, 19, 8), 1.5, 1.5);
         p.setBrush(kPaper);
         p.drawRect(QRectF(6.5, 15.5, 11, 6));
       }},
      {57643, "edit-undo", [](QPainter& p) { TurnArrow(p, true); }},
      {57644, "edit-redo", [](QPainter& p) { TurnArrow(p, false); }},
      {101, "zoom-in", Magnifier},
      {32867, "scanner", Scanner},
      {32923, nullptr, Keyboard},
      {32915, "image-x-generic", Picture},
      {32863, nullptr,
       [](QPainter& p) {
         Page(p);
         Staff(p, 7, 17, 9);
         Glyph(p, kQuarterNoteUp, 12, 13, 16, kAccent);
       }},
      {57367, "document-import",
       [](QPainter& p) {
         Page(p, QRectF(8.5, 2.5, 13, 19));
         p.setPen(QPen(kAccent, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
         p.drawLine(QPointF(2, 12), QPointF(13, 12));
         p.drawLine(QPointF(13, 12), QPointF(9, 8));
         p.drawLine(QPointF(13, 12), QPointF(9, 16));
       }},
      {57664, "help-about",
       [](QPainter& p) {
         p.setPen(Qt::NoPen);
         p.setBrush(kAccent);
         p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
         p.setBrush(kPaper);
         p.drawEllipse(QPointF(12, 7.5), 1.6, 1.6);
         p.drawRoundedRect(QRectF(10.6, 10.5, 2.8, 8), 1, 1);
       }},
      {330, "help-contents",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         p.setBrush(QColor(0x8A, 0x3A, 0x2A));
         p.drawRoundedRect(QRectF(4.5, 2.5, 15, 19), 1.5, 1.5);
         p.setBrush(kPaper);
         p.drawRect(QRectF(7.5, 5.5, 9, 5));
         Glyph(p, kQuarterNoteUp, 12, 15.5, 12, kPaper);
       }},
      // The edit modes of the score: a note to put in, change or take out.
      {32834, nullptr,
       [](QPainter& p) {
         Glyph(p, kQuarterNoteUp, 9, 12, 20);
         p.setPen(QPen(QColor(0x20, 0x90, 0x30), 2.2));
         p.drawLine(QPointF(18, 4), QPointF(18, 12));
         p.drawLine(QPointF(14, 8), QPointF(22, 8));
       }},
      {32835, nullptr,
       [](QPainter& p) {
         Glyph(p, kQuarterNoteUp, 9, 12, 20);
         p.setPen(QPen(kAccent, 2, Qt::SolidLine, Qt::RoundCap));
         p.drawLine(QPointF(18, 3), QPointF(18, 11));
         p.drawLine(QPointF(18, 3), QPointF(15.5, 6));
         p.drawLine(QPointF(18, 11), QPointF(20.5, 8));
       }},
      {32854, nullptr,
       [](QPainter& p) {
         Glyph(p, kQuarterNoteUp, 10, 12, 20);
         p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 2.2, Qt::SolidLine, Qt::RoundCap));
         p.drawLine(QPointF(4, 4), QPointF(20, 20));
         p.drawLine(QPointF(20, 4), QPointF(4, 20));
       }},
      // The tempo list and the graphical controllers.
      {32889, nullptr, [](QPainter& p) { Glyph(p, kMetronomeQuarter, 12, 12, 20); }},
      {32991, nullptr, [](QPainter& p) { Glyph(p, kDynamicForte, 12, 12, 22); }},
      {32992, nullptr,
       [](QPainter& p) {
         Glyph(p, kMetronomeQuarter, 10, 12, 18);
         // The turn arrow is shrunk into the lower right corner: its ring from 5 to 19 across
         // lands at 11 to 19.4. Without save and restore the transform would stay on the painter.
         p.save();
         p.translate(8, 8);
         p.scale(0.6, 0.6);
         TurnArrow(p, true, kWarm);
         p.restore();
       }},
      {32980, nullptr,
       [](QPainter& p) {
         GraphLine(p, QColor(0xA0, 0xA0, 0xA0), 1.2);
         p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 2));
         p.drawLine(QPointF(4, 20), QPointF(20, 4));
       }},
      {32981, nullptr,
       [](QPainter& p) {
         GraphLine(p, QColor(0x90, 0xB0, 0xE0), 3);
         // The staff goes over the graph here; command 32983 draws the graph on top of the staff.
         Staff(p, 2, 22, 8);
       }},
      {32982, nullptr,
       [](QPainter& p) {
         p.setPen(Qt::NoPen);
         p.setBrush(QColor(0x90, 0xB0, 0xE0));
         // The graph's points closed down to y 21 make a filled area.
         p.drawPolygon(QPolygonF({QPointF(2, 21), QPointF(2, 18), QPointF(7, 12), QPointF(12, 15), QPointF(17, 7),
                                  QPointF(22, 10), QPointF(22, 21)}));
         Staff(p, 2, 22, 5);
       }},
      {32983, nullptr,
       [](QPainter& p) {
         Staff(p, 2, 22, 5);
         GraphLine(p, kAccent, 2);
       }},
      {32990, "view-refresh",
       [](QPainter& p) {
         GraphLine(p, QColor(0x90, 0xB0, 0xE0), 1.5);
         TurnArrow(p, false, kWarm);
       }},
      // The image tools.
      {97, nullptr,
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1.2, Qt::DashLine));
         p.setBrush(Qt::NoBrush);
         p.drawRect(QRectF(3.5, 5.5, 17, 13));
       }},
      {98, nullptr,
       [](QPainter& p) {
         p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap));
         p.drawLine(QPointF(4, 19), QPointF(20, 5));
       }},
      {99, nullptr,
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         p.setBrush(QColor(0xC8, 0x90, 0x50));
         p.drawPolygon(QPolygonF({QPointF(14, 3), QPointF(21, 10), QPointF(13, 14), QPointF(10, 11)}));
         p.setBrush(kInk);
         QPainterPath tip;
         tip.moveTo(10, 11);
         tip.lineTo(13, 14);
         tip.quadTo(10, 21, 3, 21);
         tip.quadTo(5, 14, 10, 11);
         p.drawPath(tip);
       }},
      {100, nullptr,
       [](QPainter& p) {
         p.save();
         // Turning about the centre takes three steps: move the origin to (12, 12), turn, move it
         // back. Minus 8 degrees lifts the right end, and the dashed line is drawn after restore
         // so that it stays level.
         p.translate(12, 12);
         p.rotate(-8);
         p.translate(-12, -12);
         Staff(p, 3, 21, 7);
         p.restore();
         p.setPen(QPen(kWarm, 1.5, Qt::DashLine));
         p.drawLine(QPointF(2, 20), QPointF(22, 20));
       }},
      {32771, nullptr,
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         p.setBrush(kPaper);
         p.drawRect(QRectF(3.5, 3.5, 17, 17));
         p.setBrush(kInk);
         // The black triangle covers the half above the diagonal from lower left to upper right.
         p.drawPolygon(QPolygonF({QPointF(3.5, 3.5), QPointF(20.5, 3.5), QPointF(3.5, 20.5)}));
       }},
      // Crop to Selection: two crop corners over a dashed frame.
      {32805, "transform-crop",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1, Qt::DashLine));
         p.setBrush(Qt::NoBrush);
         p.drawRect(QRectF(7.5, 7.5, 9, 9));
         p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
         p.drawPolyline(QPolygonF({QPointF(7, 2), QPointF(7, 17), QPointF(22, 17)}));
         p.drawPolyline(QPolygonF({QPointF(2, 7), QPointF(17, 7), QPointF(17, 22)}));
       }},
      {142, "object-rotate-left", [](QPainter& p) { TurnArrow(p, true); }},
      {143, "object-rotate-right", [](QPainter& p) { TurnArrow(p, false); }},
      {33173, nullptr,
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         p.setBrush(kInk);
         // From twelve o'clock, 180 degrees counter-clockwise fill the left half; the negative
         // span below fills the right.
         p.drawPie(QRectF(4.5, 4.5, 15, 15), 90 * 16, 180 * 16);
         p.setBrush(kPaper);
         p.drawPie(QRectF(4.5, 4.5, 15, 15), 90 * 16, -180 * 16);
       }},
      {32807, "go-previous", [](QPainter& p) { Arrow(p, true); }},
      {32808, "go-next", [](QPainter& p) { Arrow(p, false); }},
  };
  return pictures;
}

// Null for an id without a picture, which both callers allow for.
const CommandPicture* Find(int commandId)
{
  for (const CommandPicture& picture : Pictures())
    if (picture.id == commandId)
      return &picture;
  return nullptr;
}

}  // namespace

// Null has two meanings here: the id is unknown, or its picture is drawn only.
const char* BarCommandThemeName(int commandId)
{
  const CommandPicture* picture = Find(commandId);
  return picture ? picture->themeName : nullptr;
}

QIcon BarCommandIcon(int commandId)
{
  const CommandPicture* picture = Find(commandId);
  if (!picture)
    return {};
  const char* themeName = BarCommandThemeName(commandId);
  // A theme lacking the icon is passed over, since fromTheme would then give an empty one.
  if (themeName && QIcon::hasThemeIcon(QLatin1String(themeName)))
    return QIcon::fromTheme(QLatin1String(themeName));
  QPixmap pixmap(kSide, kSide);
  // A new pixmap's pixels are undefined, so they are cleared before drawing.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  picture->draw(painter);
  // The painter has to let go of the pixmap before QIcon copies it.
  painter.end();
  return QIcon(pixmap);
}

// Call it once the bar has its actions: those added later get neither picture nor tooltip here. An
// action that brought its own icon keeps it.
void SetBarIcons(QToolBar* bar)
{
  bar->setIconSize(QSize(kSide, kSide));
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (QAction* action : bar->actions()) {
    if (action->isSeparator())
      continue;
    const int id = kv::CommandIdOf(action);
    // The word names the button when the picture does not.
    if (action->toolTip() != action->text())
      action->setToolTip(action->text());
    if (action->icon().isNull())
      action->setIcon(BarCommandIcon(id));
  }
}
