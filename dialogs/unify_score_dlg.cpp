/*
 * Builds the Unify Score dialog in code and moves its five choices between the controls and the
 * members. The check box at the head of each group enables or greys that group's radio pair, after
 * a click and after the values are loaded. The choices are only collected here; no score is
 * touched.
 */
#include "dialogs/unify_score_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

CUnifyScoreDlg::CUnifyScoreDlg(QWidget* parent) : kv::ExchangeDialog(parent)
{
  setWindowTitle(tr("Unify Score"));
  auto* layout = new QVBoxLayout(this);
  auto add = [this](QLayout* to, QAbstractButton* button, int id) {
    kv::SetControlId(button, id);
    to->addWidget(button);
    return button;
  };
  // Each radio pair has a group box of its own because Qt makes radio buttons exclusive among the
  // children of one parent; under a shared parent all four would exclude one another.
  auto* keyBox = new QGroupBox(this);
  auto* keyLayout = new QVBoxLayout(keyBox);
  add(keyLayout, new QCheckBox(tr("Unify &Key and Time"), keyBox), IDC_KEY_TIME);
  add(keyLayout, new QRadioButton(tr("&Based on 1st system. Parse for changes"), keyBox), IDC_KEY_FIRST_SYSTEM);
  add(keyLayout, new QRadioButton(tr("Based on topmost staff &line"), keyBox), IDC_KEY_TOP_LINE);
  layout->addWidget(keyBox);
  auto* clefBox = new QGroupBox(this);
  auto* clefLayout = new QVBoxLayout(clefBox);
  add(clefLayout, new QCheckBox(tr("Unify &Clefs"), clefBox), IDC_CLEFS);
  add(clefLayout, new QRadioButton(tr("&Parse every measure"), clefBox), IDC_CLEF_EVERY_MEASURE);
  add(clefLayout, new QRadioButton(tr("Based on &1st measure of 1st system"), clefBox), IDC_CLEF_FIRST_MEASURE);
  layout->addWidget(clefBox);
  add(layout, new QCheckBox(tr("Insert Empty &Rests"), this), IDC_RESTS);
  // Setting a check box from code does not emit clicked, so this covers the user's clicks only and
  // DoDataExchange has to call SetControlStates itself.
  for (int id : {int(IDC_KEY_TIME), int(IDC_CLEFS)})
    connect(qobject_cast<QCheckBox*>(kv::ControlById(this, id)), &QCheckBox::clicked, this,
            &CUnifyScoreDlg::SetControlStates);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CUnifyScoreDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CUnifyScoreDlg::DoDataExchange(kv::DataExchange& exchange)
{
  exchange.Check(IDC_KEY_TIME, m_bUnifyKeyAndTime);
  exchange.Check(IDC_CLEFS, m_bUnifyClefs);
  exchange.Radio(IDC_KEY_FIRST_SYSTEM, m_nKeyAndTimeBasis);
  exchange.Radio(IDC_CLEF_EVERY_MEASURE, m_nClefBasis);
  exchange.Check(IDC_RESTS, m_bInsertEmptyRests);
  // Must follow the Check calls, since the enabling is worked out from the boxes' new states.
  if (!exchange.Saving())
    SetControlStates();
}

// Reads the check boxes, not the members, which do not follow clicks between exchanges.
void CUnifyScoreDlg::SetControlStates()
{
  const bool keys = qobject_cast<QCheckBox*>(kv::ControlById(this, IDC_KEY_TIME))->isChecked();
  const bool clefs = qobject_cast<QCheckBox*>(kv::ControlById(this, IDC_CLEFS))->isChecked();
  for (int id : {int(IDC_KEY_FIRST_SYSTEM), int(IDC_KEY_TOP_LINE)}) kv::ControlById(this, id)->setEnabled(keys);
  for (int id : {int(IDC_CLEF_EVERY_MEASURE), int(IDC_CLEF_FIRST_MEASURE)})
    kv::ControlById(this, id)->setEnabled(clefs);
}
