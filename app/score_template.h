// The classes of the score template: the score document and the window
// that shows it. Without classes every command that would make a score is
// shown disabled.
#pragma once

#include "platform/qt/doc_template.h"

struct ScoreTemplateClasses {
  kv::DocTemplate::DocumentFactory document;
  kv::DocTemplate::ContentFactory content;
};

/// The score document and window classes.
ScoreTemplateClasses GetScoreTemplateClasses();
