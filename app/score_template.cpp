#include "app/score_template.h"

// TODO: the score document and view register here once they exist; VAV
// files are refused with a message until then.
ScoreTemplateClasses GetScoreTemplateClasses()
{
  return {};
}
