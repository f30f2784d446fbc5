#include "app/score_template.h"

#include <QTimer>
#include <memory>

#include "app/score_doc.h"
#include "app/score_image_pane.h"
#include "app/score_view.h"
#include "midi/midi_doc.h"
#include "midi/score_mirror_link.h"
#include "platform/qt/row_splitter.h"

ScoreTemplateClasses GetScoreTemplateClasses()
{
  return {
      [] { return std::make_unique<CEMFDoc>(); },
      [](kv::Document& document) -> QWidget* {
        auto& score = static_cast<CEMFDoc&>(document);
        // The bottom row shows the score; the top row the scans of the pages,
        // offered only when the page shown at the top has one and the score
        // neither plays nor records (the scans make room for the playback).
        auto self = std::make_shared<kv::RowSplitter*>(nullptr);
        auto factory = [&score, self](int row) -> QWidget* {
          if (row == 1)
            return new CEMFView(score);
          auto* view = *self ? qobject_cast<CEMFView*>((*self)->Pane(1)) : nullptr;
          const int page = view ? std::max(0, view->PageAtPoint(QPoint(0, 0))) : 0;
          if (!view || !score.FindImageFile(page, nullptr, nullptr))
            return nullptr;
          if (const CMidDoc* mirror = FindScoreMirror(score.Header(), score.Score());
              mirror && (mirror->Transport().IsActivelyPlaying() || mirror->Transport().IsActivelyRecording()))
            return nullptr;
          return new ScoreImagePane(score, view);
        };
        auto* splitter = new kv::RowSplitter(factory);
        *self = splitter;
        if (score.HasPageImages())
          QTimer::singleShot(0, splitter, [splitter] { splitter->SplitRow(std::max(64, splitter->height() / 2)); });
        return splitter;
      },
  };
}
