// Comparison of a painted picture with a committed one (tests/fixtures/
// pictures/<name>.png) within a small tolerance: font rasterising may move
// a few edge pixels between machines. A picture that differs is written
// beside the build as <name>-actual.png.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <cstdlib>
#include <string>

#include "support/test_paths.h"

namespace kvtest {

// Pixels whose grey level differs by more than a quarter of the range.
inline int DifferingPixels(const QImage& a, const QImage& b)
{
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 64)
        ++count;
  return count;
}

inline void ExpectMatchesPicture(const QImage& painted, const std::string& name)
{
  const QImage actual = painted.convertToFormat(QImage::Format_RGB32);
  const QString expectedPath = QString(KV_FIXTURE_DIR) + "/pictures/" + QString::fromStdString(name) + ".png";
  const QString actualPath = QString(KV_BUILD_DIR) + "/" + QString::fromStdString(name) + "-actual.png";
  const QImage expected = QImage(expectedPath).convertToFormat(QImage::Format_RGB32);
  if (expected.isNull() || expected.size() != actual.size()) {
    actual.save(actualPath);
    ADD_FAILURE() << name << ": no picture of this size at " << expectedPath.toStdString() << "; see "
                  << actualPath.toStdString();
    return;
  }
  const int differing = DifferingPixels(expected, actual);
  if (differing > actual.width() * actual.height() / 5000) {
    actual.save(actualPath);
    ADD_FAILURE() << name << ": " << differing << " pixels differ; see " << actualPath.toStdString();
  }
}

}  // namespace kvtest
