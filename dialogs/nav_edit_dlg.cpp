/*
 * Runs a row of six buttons that step through parts, pages and systems, all positions counted from
 * 0. A click first asks CanLeave, then works out the target from the host's current place, moves
 * there and has the derived dialog reload. The buttons are then enabled again to suit the new
 * place. Without a host they stay disabled.
 */
#include "dialogs/nav_edit_dlg.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <algorithm>

#include "platform/qt/dialog_exchange.h"

CNavEditDlg::CNavEditDlg(QWidget* parent) : QDialog(parent)
{
  m_row = new QWidget(this);
  auto* layout = new QHBoxLayout(m_row);
  layout->setContentsMargins(0, 0, 0, 0);
  const char* texts[6] = {"<< Prev Pa&rt", "<< Prev Pag&e", "<< Prev S&ystem",
                          "Next &System >>", "Next Pa&ge >>", "Next &Part >>"};
  for (int i = 0; i < 6; ++i) {
    m_buttons[i] = new QPushButton(tr(texts[i]), m_row);
    // Otherwise Enter could press a navigation button instead of the dialog's own default.
    m_buttons[i]->setAutoDefault(false);
    // The ids must run consecutively in the order of the texts, since Navigate picks the direction
    // from the id.
    kv::SetControlId(m_buttons[i], IDC_PREV_PART + i);
    layout->addWidget(m_buttons[i]);
    connect(m_buttons[i], &QPushButton::clicked, this, [this, i] { Navigate(IDC_PREV_PART + i); });
  }
  UpdateNavButtons(false);
}

void CNavEditDlg::SetNavHost(NavHost* host)
{
  m_host = host;
  UpdateNavButtons(true);
}

void CNavEditDlg::UpdateNavButtons(bool checkPosition)
{
  for (QPushButton* button : m_buttons) button->setEnabled(false);
  if (!checkPosition || !m_host)
    return;
  const NavPosition at = m_host->Where();
  if (!at.onStaff)
    return;
  const bool lastPage = at.page >= at.pageCount - 1;
  m_buttons[0]->setEnabled(at.part > 0);
  m_buttons[1]->setEnabled(at.page > 0);
  // On page 2, system 0 this stays enabled, because the step goes back to the last system of page
  // 1.
  m_buttons[2]->setEnabled(at.page > 0 || at.system > 0);
  m_buttons[3]->setEnabled(!lastPage || at.system < at.systemCount - 1);
  m_buttons[4]->setEnabled(!lastPage);
  m_buttons[5]->setEnabled(at.part < at.partCount - 1);
}

void CNavEditDlg::Navigate(int id)
{
  if (!CanLeave())
    return;
  if (m_host) {
    // Read only after CanLeave, which may have applied changes to the score.
    const NavPosition at = m_host->Where();
    int part = at.part, page = at.page, system = at.system;
    bool move = at.onStaff;
    switch (id) {
      case IDC_PREV_PART:
        move = move && part > 0;
        if (move) {
          --part;
          // The page must be set before its systems are counted. A part with 3 pages and 2 systems
          // on the last gives page 2, system 1; a count of 0 gives 0.
          page = std::max(0, m_host->PageCount(part) - 1);
          system = std::max(0, m_host->SystemCount(part, page) - 1);
        }
        break;
      case IDC_PREV_PAGE:
        move = move && page > 0;
        if (move) {
          --page;
          system = std::max(0, m_host->SystemCount(part, page) - 1);
        }
        break;
      case IDC_PREV_SYSTEM:
        if (system > 0) {
          --system;
        } else if (page > 0) {
          --page;
          system = std::max(0, m_host->SystemCount(part, page) - 1);
        }
        break;
      case IDC_NEXT_SYSTEM:
        if (system < at.systemCount - 1) {
          ++system;
        } else if (page < at.pageCount - 1) {
          ++page;
          system = 0;
        }
        break;
      case IDC_NEXT_PAGE:
        move = move && page < at.pageCount - 1;
        if (move) {
          ++page;
          system = 0;
        }
        break;
      case IDC_NEXT_PART:
        move = move && part < at.partCount - 1;
        if (move) {
          ++part;
          page = system = 0;
        }
        break;
      default:
        move = false;
    }
    // Prev and Next System show the place again even at either end.
    if (move) {
      m_host->MoveTo(part, page, system);
      Reload();
    }
  }
  UpdateNavButtons(true);
}

// Returns false only on Cancel, which keeps the changes pending.
bool CNavEditDlg::AskApply()
{
  if (!m_bModified || !m_host)
    return true;
  uint32_t word = m_host->SettingsWord();
  if (!(word & kAskApplyOnNavigate)) {
    if (word & kAutoApplyOnNavigate)
      Apply();
    else
      m_bModified = 0;
    return true;
  }
  int check = 0;
  const int answer = m_host->AskApplyQuestion(&check);
  if (answer == kAnswerApply) {
    Apply();
    word |= kAutoApplyOnNavigate;
  } else if (answer == kAnswerDiscard) {
    m_bModified = 0;
    word &= ~kAutoApplyOnNavigate;
  }
  // The auto-apply bit now holds this answer, so later calls repeat it without asking. Cancel
  // leaves both bits as they were.
  if (check && answer != kAnswerCancel)
    word &= ~kAskApplyOnNavigate;
  m_host->SetSettingsWord(word);
  return answer != kAnswerCancel;
}
