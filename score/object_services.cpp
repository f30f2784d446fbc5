/*
 * Looks up the service object in the store's globals at each request and falls back to a shared
 * do-nothing one.
 */
#include "score/object_services.h"

#include "score/store_globals.h"

char32_t IObjectServices::MusicGlyphCodePoint(int code)
{
  switch (code) {
    case 0x3E:
      return U'\uE0A4';  // black note head
    case 0x40:
      return U'\uE0A3';  // half note head
    case 0x44:
      return U'\uE0A2';  // whole note head
    case 0x42:
      return U'\uE1E7';  // augmentation dot
    case 0x46:
      return U'\uE240';  // eighth flag, stem up
    // Code points rise by two from here because SMuFL puts a stem-down flag after each stem-up
    // one.
    case 0x47:
      return U'\uE242';
    case 0x48:
      return U'\uE244';
    case 0x49:
      return U'\uE246';
    case 0x4A:
      return U'\uE248';
    default:
      return 0;
  }
}

IObjectServices& ObjectServices()
{
  static IObjectServices nullServices;
  IObjectServices* installed = StoreGlobals().objectServices;
  return installed ? *installed : nullServices;
}

IObjectServices* InstallObjectServices(IObjectServices* services)
{
  // Read before the overwrite, so the caller can reinstall it later.
  IObjectServices* previous = StoreGlobals().objectServices;
  StoreGlobals().objectServices = services;
  return previous;
}
