// View > True scrolling: Not Active shows one page at a time (and toggles
// back to the vertical strip), Vertical lays the pages one under another,
// Horizontal side by side. Both panes of a split window take the layout.
#include "app/score_doc.h"
#include "app/score_view.h"

void CEMFView::RegisterLayoutCommands()
{
  const auto apply = [this](int layout) {
    // Text typed in place is kept before the pages move.
    setFocus();
    CloseTextEdit();
    for (kv::View* v : m_document.Views())
      if (auto* view = dynamic_cast<CEMFView*>(v); view && view->parentWidget() == parentWidget())
        view->SetLayout(layout);
    SetLayout(layout);
  };
  OnCommand(kNotActiveCommand, [this, apply] { apply(m_nLayout == kPageLayout ? kVerticalLayout : kPageLayout); },
            [this](kv::CommandUpdate& u) { u.SetCheck(m_nLayout == kPageLayout); });
  OnCommand(kVerticalCommand, [apply] { apply(kVerticalLayout); },
            [this](kv::CommandUpdate& u) { u.SetCheck(m_nLayout == kVerticalLayout); });
  OnCommand(kHorizontalCommand, [apply] { apply(kHorizontalLayout); },
            [this](kv::CommandUpdate& u) { u.SetCheck(m_nLayout == kHorizontalLayout); });
}
