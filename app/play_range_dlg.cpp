/*
 * Asks for the measures to play, or the whole score, and whether to loop. The constructor sets the
 * starting values and builds the controls, and DoDataExchange moves the values between members and
 * controls by control id. The radio buttons decide whether the measure controls can be used and
 * whether the measures are read at all.
 */
#include "app/play_range_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/qt/spin_buttons.h"

CPlayRangeDlg::CPlayRangeDlg(int first, int last, int from, int to, QWidget* parent)
    : kv::ExchangeDialog(parent), m_nFirst(first), m_nLast(last)
{
  // A start before the first measure stands for the whole score: with measures 1 to 40, a from of
  // 0 gives 1 to 40 and Play All.
  if (from < first) {
    m_nFrom = first;
    m_nTo = last;
    m_nPlayAll = 1;
  } else {
    m_nFrom = from;
    m_nTo = to;
    m_nPlayAll = 0;
  }
  setWindowTitle(tr("Set MIDI Play Range"));
  auto* layout = new QVBoxLayout(this);
  auto* range = new QRadioButton(tr("Play &Range"), this);
  auto* all = new QRadioButton(tr("Play &All"), this);
  kv::SetControlId(range, IDC_PLAY_RANGE);
  kv::SetControlId(all, IDC_PLAY_ALL);
  auto* group = new QButtonGroup(this);
  group->addButton(range);
  group->addButton(all);

  auto* grid = new QGridLayout;
  auto* fromLabel = new QLabel(tr("&From"), this);
  auto* toLabel = new QLabel(tr("&to"), this);
  m_from = new QLineEdit(this);
  m_to = new QLineEdit(this);
  for (QLineEdit* edit : {m_from, m_to}) edit->setMaximumWidth(70);
  kv::SetControlId(m_from, IDC_FROM);
  kv::SetControlId(m_to, IDC_TO);
  fromLabel->setBuddy(m_from);
  toLabel->setBuddy(m_to);
  auto* firstButton = new QPushButton(QStringLiteral("|<"), this);
  auto* lastButton = new QPushButton(QStringLiteral(">|"), this);
  kv::SetControlId(firstButton, IDC_FIRST_BUTTON);
  kv::SetControlId(lastButton, IDC_LAST_BUTTON);
  for (QPushButton* button : {firstButton, lastButton}) {
    // Without this, Enter could press one of these buttons instead of OK.
    button->setAutoDefault(false);
    button->setMaximumWidth(36);
  }
  auto* fromSpin = new kv::SpinButtons(m_from, this);
  auto* toSpin = new kv::SpinButtons(m_to, this);
  kv::SetControlId(fromSpin, IDC_FROM_SPIN);
  kv::SetControlId(toSpin, IDC_TO_SPIN);
  // The arrows cover the whole score; that "to" is not before "from" is checked only in
  // DoDataExchange.
  for (kv::SpinButtons* spin : {fromSpin, toSpin}) spin->SetRange(m_nFirst, m_nLast);
  grid->addWidget(range, 0, 0);
  grid->addWidget(fromLabel, 0, 1);
  grid->addWidget(firstButton, 0, 2);
  grid->addWidget(m_from, 0, 3);
  grid->addWidget(fromSpin, 0, 4);
  grid->addWidget(toLabel, 0, 5);
  grid->addWidget(m_to, 0, 6);
  grid->addWidget(toSpin, 0, 7);
  grid->addWidget(lastButton, 0, 8);
  grid->addWidget(new QLabel(tr("measure"), this), 0, 9);
  grid->addWidget(all, 1, 0);
  // The measures, their arrows and the end buttons only while a range is
  // chosen.
  connect(range, &QRadioButton::toggled, this, [this, fromSpin, toSpin, firstButton, lastButton](bool chosen) {
    for (QWidget* control : std::initializer_list<QWidget*>{m_from, m_to, fromSpin, toSpin, firstButton, lastButton})
      control->setEnabled(chosen);
  });
  // The toggled signal comes only on a change, so the state before any choice is set by hand.
  for (QWidget* control : std::initializer_list<QWidget*>{m_from, m_to, fromSpin, toSpin, firstButton, lastButton})
    control->setEnabled(false);
  layout->addLayout(grid);
  auto* loop = new QCheckBox(tr("&Loop"), this);
  kv::SetControlId(loop, IDC_LOOP);
  layout->addWidget(loop);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CPlayRangeDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The end buttons fill in the score's first or last measure.
  connect(firstButton, &QPushButton::clicked, this, [this, range] {
    // setText does not send textEdited, so the range button is checked explicitly here.
    m_from->setText(QString::number(m_nFirst));
    range->setChecked(true);
  });
  connect(lastButton, &QPushButton::clicked, this, [this, range] {
    m_to->setText(QString::number(m_nLast));
    range->setChecked(true);
  });
  // Typing a measure chooses the range.
  for (QLineEdit* edit : {m_from, m_to})
    connect(edit, &QLineEdit::textEdited, this, [range] { range->setChecked(true); });
}

void CPlayRangeDlg::DoDataExchange(kv::DataExchange& exchange)
{
  // Read first because the early return below depends on it: 0 is the range, 1 is everything.
  exchange.Radio(IDC_PLAY_RANGE, m_nPlayAll);
  exchange.Check(IDC_LOOP, m_bLoop);
  // Measure fields that are not used cannot hold up OK, and m_nFrom and m_nTo keep their earlier
  // values.
  if (exchange.Saving() && m_nPlayAll == 1)
    return;  // the measures do not matter
  exchange.Int(IDC_FROM, m_nFrom, m_nFirst, m_nLast);
  if (exchange.Failed())
    return;
  // The lower bound is the "from" just read, so this must come second: in a score of 40 measures,
  // a from of 10 allows 10 to 40. After a failed "from" that bound would mean nothing, hence the
  // return above.
  exchange.Int(IDC_TO, m_nTo, m_nFrom, m_nLast);
}
