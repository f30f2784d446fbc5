// The page structure found on one page (staff lines, systems, barlines), kept
// in page pixels so that a window can draw it over the page at any zoom.
#pragma once

#include <QLine>
#include <QPolygon>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace kv {
class Image;
}
class QPainter;

struct PageStructure {
  std::vector<QPolygon> staffLines;  // five per stave, through its samples
  std::vector<QLine> systems;        // a vertical stroke left of each system
  std::vector<QRect> barlines;       // sure barlines
  std::vector<QRect> doubtfulBarlines;
  int staveCount = 0;

  /// "5 staves, 3 systems, 24 barlines".
  QString Summary() const;
};

/// Runs page-structure recognition on page (pages deeper than one bit are
/// reduced at mid-grey first). Without staves, tells the user and returns
/// nothing.
std::optional<PageStructure> FindPageStructure(const kv::Image& page);

/// Draws the structure over a page shown through toWindow (page pixel to
/// window point): staff lines green, systems blue, barlines red, doubtful
/// barlines orange.
void DrawPageStructure(QPainter& painter, const PageStructure& structure,
                       const std::function<QPoint(QPoint)>& toWindow);
