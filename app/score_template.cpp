#include "app/score_template.h"

#include "app/score_doc.h"
#include "app/score_view.h"
#include "platform/qt/row_splitter.h"

ScoreTemplateClasses GetScoreTemplateClasses()
{
  return {
      [] { return std::make_unique<CEMFDoc>(); },
      [](kv::Document& document) -> QWidget* {
        auto& score = static_cast<CEMFDoc&>(document);
        // The bottom row shows the score; the top row (the page scans) comes
        // with the recognition work, so a split is refused until then.
        return new kv::RowSplitter([&score](int row) -> QWidget* {
          return row == 1 ? new CEMFView(score) : nullptr;
        });
      },
  };
}
