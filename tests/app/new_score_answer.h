// Answers the New Score dialog that File > New opens.
#pragma once

#include <QComboBox>
#include <QSpinBox>
#include <functional>

#include "dialogs/new_score_dlg.h"
#include "platform/qt/dialog_exchange.h"
#include "tests/app/app_test_support.h"

namespace apptest {

/// Chooses the system type (index in the list) and, when systems > 0, the
/// number of systems a page (unlocking the fields through "Custom" is not
/// needed: the count is taken as the type leaves it otherwise); then more
/// runs on the open dialog before OK.
inline void AnswerNewScore(int typeIndex, int systems = 0, std::function<void(CNewScoreDlg*)> more = {})
{
  WhenModal<CNewScoreDlg>([=](CNewScoreDlg* dialog) {
    auto* type = qobject_cast<QComboBox*>(kv::ControlById(dialog, CNewScoreDlg::IDC_SYSTEM_TYPE));
    type->setCurrentIndex(typeIndex);
    emit type->activated(typeIndex);
    if (systems > 0)
      qobject_cast<QSpinBox*>(kv::ControlById(dialog, CNewScoreDlg::IDC_SYSTEMS))->setValue(systems);
    if (more)
      more(dialog);
    dialog->accept();
  });
}

/// The blank grand staff of earlier versions: the Piano type, two systems.
inline void AnswerNewPianoScore()
{
  AnswerNewScore(1, 2);
}

}  // namespace apptest
