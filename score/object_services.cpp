#include "score/object_services.h"

#include "score/text_style_table.h"

void ScoreObjectGlobals::Reset()
{
  services = nullptr;
  clipboardStyles.reset();
}

ScoreObjectGlobals& ObjectGlobals()
{
  static ScoreObjectGlobals globals;
  return globals;
}

IObjectServices& ObjectServices()
{
  static IObjectServices nullServices;
  IObjectServices* installed = ObjectGlobals().services;
  return installed ? *installed : nullServices;
}

IObjectServices* InstallObjectServices(IObjectServices* services)
{
  IObjectServices* previous = ObjectGlobals().services;
  ObjectGlobals().services = services;
  return previous;
}
