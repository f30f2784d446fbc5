// While a structure dialog (Instrument Templates, Master System) is open,
// the document's active score view draws the systems away from the edit
// cursor shaded (draw mode 1); it draws plainly again when the guard ends.
#pragma once

#include <QPointer>

#include "app/score_doc.h"
#include "app/score_view.h"
#include "platform/qt/app_base.h"
#include "platform/qt/mdi_frame.h"

class ShadedScoreView {
 public:
  /// The view is the active one when it shows document, else the
  /// document's first score view.
  explicit ShadedScoreView(CEMFDoc& document)
  {
    if (kv::AppBase* app = kv::AppBase::Instance(); app && app->MainFrame())
      if (auto* active = dynamic_cast<CEMFView*>(app->MainFrame()->ActiveView());
          active && &active->Document() == &document)
        m_view = active;
    for (kv::View* view : document.Views())
      if (auto* score = dynamic_cast<CEMFView*>(view); score && !m_view)
        m_view = score;
    if (m_view)
      m_view->SetDrawMode(1, true);
  }
  ~ShadedScoreView()
  {
    if (m_view)
      m_view->SetDrawMode(0, true);
  }
  ShadedScoreView(const ShadedScoreView&) = delete;
  ShadedScoreView& operator=(const ShadedScoreView&) = delete;

 private:
  QPointer<CEMFView> m_view;
};
