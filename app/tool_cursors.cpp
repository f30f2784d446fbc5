/*
 * Turns the edit-mode word and the current tool into a cursor number, and a cursor number into a
 * picture painted at run time. CursorIdFor builds the number by adding offsets to the tool id, and
 * Decode takes it apart again, so the two must agree on offsets and tool ranges. CursorFor paints
 * a picture on first request and keeps it in the shared Library. Tool cursors also need
 * LoadLibrary to have been called; the mode pictures do not.
 */
#include "app/tool_cursors.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>
#include <map>
#include <optional>

#include "app/palette_icons.h"
#include "app/tool_palette.h"

namespace tool_cursor {
namespace {

constexpr int kSize = 32;
constexpr QPoint kHotSpot{5, 5};    // the crosshair of the tool cursors
constexpr int kSpace = 5;           // staff space of the symbols drawn, pixels
constexpr int kLyricTool = 16530;
constexpr int kLastNote = 16408;
constexpr int kFirstStemmed = 16402, kFirstBeamed = 16404;
constexpr int kRightBeamTool = 16410, kMiddleBeamTool = 16411, kLeftBeamTool = 16412;
constexpr uint32_t kStemDownBit = 0x02;
constexpr uint32_t kShiftChangeBit = 0x08;
constexpr uint32_t kInsertBit = 0x10, kChangeBit = 0x20, kDeleteGroupBit = 0x40, kDeleteAnyBit = 0x80;
// The select and paste masks hold two bits each, and either bit is enough for the tests in
// CursorIdFor.
constexpr uint32_t kSelectBits = 0x300, kVoiceBit = 0x400, kZoomBit = 0x800, kPasteBits = 0x3000;
constexpr uint32_t kEditShapeBit = 0x8000, kHiddenSymbolsBit = 0x10000;

// What a tool cursor's number stands for.
struct ToolKey {
  int tool = 0;
  int modeOffset = 0;  // 0, 256 or 512
  bool stemDown = false;
  ToolBeam beam = ToolBeam::None;
};

// The cache holds mode and tool pictures alike, keyed by cursor number, while the loaded flag
// governs the tool pictures alone.
struct Library {
  bool loaded = false;
  std::map<int, QCursor> cache;
};

Library& TheLibrary()
{
  static Library library;
  return library;
}

bool IsTool(int id)
{
  return id >= CToolPalette::kFirstTool && id < CToolPalette::kFirstTool + CToolPalette::kToolCount;
}

// The one reading of a tool cursor's number; nothing for another number.
std::optional<ToolKey> Decode(int id)
{
  // Tries each sum of offsets until a valid tool remains. The beam offsets lie only 64 apart,
  // closer than the 162 tools span, so the range checks below settle which one was meant. For
  // 17236, taking off 768 leaves 16468, a tool but not a beamed note, so it is refused; taking off
  // 832 leaves 16404, which is accepted as a middle beam.
  constexpr std::array<std::pair<int, ToolBeam>, 4> beams{
      {{0, ToolBeam::None}, {kRightBeamOffset, ToolBeam::Right}, {kMiddleBeamOffset, ToolBeam::Middle}, {kLeftBeamOffset, ToolBeam::Left}}};
  for (int mode : {0, kChangeOffset, kDeleteGroupOffset})
    for (int down : {0, kStemDownOffset})
      for (const auto& [beamOffset, beam] : beams) {
        const int tool = id - mode - down - beamOffset;
        if (!IsTool(tool))
          continue;
        // Stem-down numbers exist only for the notes 16402 to 16408 and without a mode offset.
        if (down && (tool < kFirstStemmed || tool > kLastNote || mode != 0))
          continue;
        if (beamOffset && (tool < kFirstBeamed || tool > kLastNote))
          continue;
        return ToolKey{tool, mode, down != 0, beam};
      }
  return std::nullopt;
}

// The tool's symbol, fitted to the room the crosshair leaves.
QImage ToolSymbol(const ToolKey& key)
{
  QImage symbol = ToolSymbolImage(key.tool, ToolSymbolForm{kSpace, key.stemDown, key.beam});
  // The room is 32 - 5 - 4 = 23 pixels each way. Larger symbols shrink in proportion, so 30 by 46
  // becomes 15 by 23; smaller ones keep their size.
  const int room = kSize - kHotSpot.x() - 4;
  if (!symbol.isNull() && (symbol.width() > room || symbol.height() > room))
    symbol = symbol.scaled(room, room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return symbol;
}

// A crosshair at the hot spot, white-edged so that it shows on black.
void DrawCrosshair(QPainter& p)
{
  // The wide white pass must come first; the thin black pass then covers its middle and leaves a
  // white pixel on either side.
  for (const auto& [colour, width] : {std::pair{Qt::white, 3}, std::pair{Qt::black, 1}}) {
    p.setPen(QPen(colour, width));
    p.drawLine(kHotSpot.x() - 5, kHotSpot.y(), kHotSpot.x() + 5, kHotSpot.y());
    p.drawLine(kHotSpot.x(), kHotSpot.y() - 5, kHotSpot.x(), kHotSpot.y() + 5);
  }
}

// The standard arrow's outline with its tip at (0, 0).
void DrawArrow(QPainter& p)
{
  QPainterPath path;
  path.moveTo(0, 0);
  path.lineTo(0, 15);
  path.lineTo(4, 11);
  path.lineTo(7, 17);
  path.lineTo(9, 16);
  path.lineTo(6, 10);
  path.lineTo(11, 10);
  path.closeSubpath();
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(Qt::black);
  p.drawPath(path);
}

// The mode's mark in the cursor's lower left: two arrows for Change, a red
// cross for Delete by Group.
void DrawModeMark(QPainter& p, int modeOffset)
{
  if (modeOffset == kChangeOffset) {
    p.setPen(QPen(QColor(0, 0, 200), 2));
    p.drawLine(5, 18, 5, 29);
    p.drawLine(2, 21, 5, 18);
    p.drawLine(8, 21, 5, 18);
    p.drawLine(2, 26, 5, 29);
    p.drawLine(8, 26, 5, 29);
  } else if (modeOffset == kDeleteGroupOffset) {
    p.setPen(QPen(QColor(210, 0, 0), 2));
    p.drawLine(1, 19, 9, 27);
    p.drawLine(9, 19, 1, 27);
  }
}

QCursor BuildToolCursor(const ToolKey& key)
{
  QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it is cleared before anything is painted.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QImage symbol = ToolSymbol(key);
  if (!symbol.isNull()) {
    // Symbols sit against the lower right corner with a one-pixel margin: one 10 pixels wide
    // starts at x = 21.
    p.drawImage(kSize - symbol.width() - 1, kSize - symbol.height() - 1, symbol);
  } else {
    // A tool without a music symbol: its place in the palette is its name;
    // the cursor shows a plain box for it.
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(255, 255, 224));
    p.drawRect(14, 14, 14, 14);
  }
  // The mark and the crosshair go on last so that they stay visible. A symbol of the full 23
  // pixels starts at 8, while the crosshair reaches to 10.
  DrawModeMark(p, key.modeOffset);
  DrawCrosshair(p);
  // Painting has to be finished before the image is converted to a pixmap.
  p.end();
  return QCursor(QPixmap::fromImage(image), kHotSpot.x(), kHotSpot.y());
}

QCursor BuildModeCursor(int id)
{
  QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  // The default is the arrow's tip; the magnifier and the four arrows move the hot spot to their
  // own centres.
  QPoint hot{0, 0};
  switch (id) {
    case kZoom: {
      // A magnifier whose glass centre is the hot spot.
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(Qt::black, 2));
      p.setBrush(QColor(255, 255, 255, 160));
      p.drawEllipse(QPoint(11, 11), 8, 8);
      p.setPen(QPen(Qt::black, 4));
      p.drawLine(17, 17, 27, 27);
      hot = {11, 11};
      break;
    }
    case kEditShape: {
      // Four arrows from the hot spot.
      p.setPen(QPen(Qt::black, 2));
      const QPoint c{15, 15};
      for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
        const QPoint tip = c + d * 12;
        p.drawLine(c, tip);
        // Swapping the coordinates gives the direction across the arrow. For (1, 0) the tip is
        // (27, 15) and the head's strokes end at (23, 19) and (23, 11).
        const QPoint side(d.y(), d.x());
        p.drawLine(tip, tip - d * 4 + side * 4);
        p.drawLine(tip, tip - d * 4 - side * 4);
      }
      hot = c;
      break;
    }
    default: {
      DrawArrow(p);
      if (id == kShiftChange) {
        // Up and down: the head under the arrow moves by steps.
        p.setPen(QPen(QColor(0, 0, 200), 2));
        p.drawLine(20, 12, 20, 29);
        p.drawLine(16, 16, 20, 12);
        p.drawLine(24, 16, 20, 12);
        p.drawLine(16, 25, 20, 29);
        p.drawLine(24, 25, 20, 29);
      } else if (id == kPaste) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(230, 200, 140));
        p.drawRect(14, 12, 14, 17);
        p.setBrush(Qt::white);
        p.drawRect(17, 16, 8, 10);
      } else if (id == kSelect) {
        p.setPen(QPen(Qt::black, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(13, 13, 16, 14);
      } else if (id == kDeleteAny) {
        p.setPen(QPen(QColor(210, 0, 0), 3));
        p.drawLine(15, 15, 28, 28);
        p.drawLine(28, 15, 15, 28);
      } else if (id == kHiddenSymbols) {
        p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPoint(21, 22), 6, 5);
      }
    }
  }
  p.end();
  return QCursor(QPixmap::fromImage(image), hot.x(), hot.y());
}

}  // namespace

int CursorIdFor(uint32_t word, int tool, const CToolPalette& palette)
{
  // Kept as a fallback: the hidden-symbols picture is used only if no test below returns first.
  int id = (word & kHiddenSymbolsBit) && tool == 0 ? kHiddenSymbols : 0;
  // The order of these tests is the precedence when several bits are set: a word with both the
  // zoom and insert bits gives kZoom, whatever the tool.
  if (word & kShiftChangeBit)
    return kShiftChange;
  if (word & kZoomBit)
    return kZoom;
  if (word & kPasteBits)
    return kPaste;
  if (word & kSelectBits)
    return kSelect;
  if (word & kDeleteAnyBit)
    return kDeleteAny;
  // The voice bit gives the plain arrow, even with a tool selected.
  if (word & kVoiceBit)
    return 0;
  if (word & kEditShapeBit)
    return kEditShape;
  if (tool == 0 || !LibraryLoaded())
    return id;
  id = tool;
  // Change is tested before Delete by Group, so at most one mode offset is added. Lyric in Insert
  // mode becomes 16530 + 256 = 16786.
  if ((word & kChangeBit) || ((word & kInsertBit) && tool == kLyricTool))
    id += kChangeOffset;
  else if (word & kDeleteGroupBit)
    id += kDeleteGroupOffset;
  if (tool >= kFirstStemmed && tool <= kLastNote) {
    // Insert mode with a down stem, tool 16404 and the middle beam gives 16404 + 2048 + 832 =
    // 19284.
    if ((word & kInsertBit) && (word & kStemDownBit))
      id += kStemDownOffset;
    // Both flags are needed, because the palette can withdraw a beam's available bit while leaving
    // it selected.
    const auto on = [&palette](int beam) {
      const uint8_t flags = palette.Flags(beam);
      return (flags & CToolPalette::kSelected) && (flags & CToolPalette::kAvailable);
    };
    // Just one beam offset is added, with right before middle before left.
    if (tool >= kFirstBeamed)
      id += on(kRightBeamTool)    ? kRightBeamOffset
            : on(kMiddleBeamTool) ? kMiddleBeamOffset
            : on(kLeftBeamTool)   ? kLeftBeamOffset
                                  : 0;
  }
  return id;
}

QCursor CursorFor(int id)
{
  if (id == 0)
    return QCursor(Qt::ArrowCursor);
  Library& library = TheLibrary();
  if (const auto kept = library.cache.find(id); kept != library.cache.end())
    return kept->second;
  QCursor cursor(Qt::ArrowCursor);
  switch (id) {
    case kShiftChange:
    case kZoom:
    case kPaste:
    case kSelect:
    case kDeleteAny:
    case kHiddenSymbols:
    case kEditShape:
      cursor = BuildModeCursor(id);
      break;
    default:
      // The arrow given for an unknown number or an unloaded library is returned without being
      // cached; otherwise a tool requested before LoadLibrary would keep the arrow afterwards.
      if (const std::optional<ToolKey> key = Decode(id); key && library.loaded)
        cursor = BuildToolCursor(*key);
      else
        return cursor;
  }
  library.cache.emplace(id, cursor);
  return cursor;
}

bool LoadLibrary()
{
  // Nothing is painted here; each picture waits for its first request in CursorFor.
  TheLibrary().loaded = true;
  return true;
}

void FreeLibrary()
{
  Library& library = TheLibrary();
  library.loaded = false;
  // The mode pictures go too and are painted again when next requested. Cursors already handed out
  // are copies and stay valid.
  library.cache.clear();
}

bool LibraryLoaded()
{
  return TheLibrary().loaded;
}

}  // namespace tool_cursor
