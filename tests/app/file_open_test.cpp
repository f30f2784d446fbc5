/*
 * Runs a table of paths through the lookup and compares kinds: score and MIDI extensions are
 * recognised, and the other names listed count as images.
 */
#include "app/file_open.h"

#include <gtest/gtest.h>

namespace {

using file_open::DocumentKind;

TEST(FileOpen, TheExtensionDecidesTheDocumentKindIgnoringCase)
{
  // Only the last extension counts, so song.vav.bak is an image; the dots in .mid and
  // /music.mid/page start no extension.
  const struct {
    const char* path;
    DocumentKind kind;
  } cases[] = {
      {"/music/song.vav", DocumentKind::Score},    {"/music/SONG.VAV", DocumentKind::Score},
      {"/music/old.tar.vav", DocumentKind::Score}, {"/music/song.mid", DocumentKind::Midi},
      {"/music/Song.MID", DocumentKind::Midi},     {"/music/song.rmi", DocumentKind::Midi},
      {"/music/page.tif", DocumentKind::Image},    {"/music/page.pcx", DocumentKind::Image},
      {"/music/page", DocumentKind::Image},        {"/music/page.", DocumentKind::Image},
      {"/music/.mid", DocumentKind::Image},        {"/music.mid/page", DocumentKind::Image},
      {"song.vav.bak", DocumentKind::Image},
  };
  // Printing the path tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(file_open::DocumentKindForPath(c.path), c.kind) << c.path;
}

}  // namespace
