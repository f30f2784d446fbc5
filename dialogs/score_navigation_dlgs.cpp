/*
 * Builds three small dialogs whose widgets carry numeric control ids. Two of them move their
 * values through DoDataExchange. Go To reads and writes its members by hand, because one number
 * field serves three kinds: ShowKind loads a kind's range and value into the field, ReadNumber
 * takes the number back out within limits, and accept stores the result. The kind last chosen
 * lives in a static shared by all CGoToDlg objects.
 */
#include "dialogs/score_navigation_dlgs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/qt/spin_buttons.h"

namespace {

QDialogButtonBox* AddOkCancel(QDialog* dialog, QBoxLayout* layout)
{
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  layout->addWidget(buttons);
  // QDialog::accept is virtual, so this reaches CGoToDlg::accept as well.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace

CFirstPageHeaderDlg::CFirstPageHeaderDlg(QWidget* parent) : kv::ExchangeDialog(parent)
{
  setWindowTitle(tr("First Page Header"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  const struct {
    const char* label;
    const char* check;
    int edit;
    int box;
  } rows[] = {{"Title", "&Title", IDC_TITLE, IDC_SHOW_TITLE},
              {"Composer", "&Composer", IDC_COMPOSER, IDC_SHOW_COMPOSER},
              {"&Part Name", "&Part name", IDC_PART_NAME, IDC_SHOW_PART_NAME}};
  int r = 0;
  for (const auto& row : rows) {
    auto* edit = new QLineEdit(this);
    auto* box = new QCheckBox(tr(row.check), this);
    kv::SetControlId(edit, row.edit);
    kv::SetControlId(box, row.box);
    auto* label = new QLabel(tr(row.label), this);
    label->setBuddy(edit);
    grid->addWidget(label, r, 0);
    grid->addWidget(edit, r, 1);
    grid->addWidget(box, r, 2);
    // The part name's switch is hidden: the name is shown unless cleared.
    box->setVisible(row.box != IDC_SHOW_PART_NAME);
    // Starting to type a text shows it.
    connect(edit, &QLineEdit::textChanged, box, [box](const QString& text) {
      // Only a length of exactly 1 ticks the box, so a user who unticks it and types on is not
      // overruled.
      if (text.size() == 1)
        box->setChecked(true);
    });
    ++r;
  }
  layout->addLayout(grid);
  AddOkCancel(this, layout);
}

void CFirstPageHeaderDlg::DoDataExchange(kv::DataExchange& exchange)
{
  exchange.Text(IDC_TITLE, m_strTitle, kTitleChars);
  exchange.Text(IDC_COMPOSER, m_strComposer, kTitleChars);
  exchange.Text(IDC_PART_NAME, m_strPartName, kPartNameChars);
  exchange.Check(IDC_SHOW_TITLE, m_bShowTitle);
  exchange.Check(IDC_SHOW_COMPOSER, m_bShowComposer);
  exchange.Check(IDC_SHOW_PART_NAME, m_bShowPartName);
}

int& CGoToDlg::LastKind()
{
  static int kind = kPage;
  return kind;
}

CGoToDlg::CGoToDlg(int presetKind, QWidget* parent) : kv::ExchangeDialog(parent)
{
  // The default of -1, like other values out of range, leaves the remembered kind alone.
  if (presetKind >= kPart && presetKind <= kMeasure)
    LastKind() = presetKind;
  setWindowTitle(tr("Go To ..."));
  auto* layout = new QVBoxLayout(this);
  auto* location = new QGroupBox(tr("Location"), this);
  auto* grid = new QGridLayout(location);
  const char* names[3] = {"&Score Part", "&Page", "&Measure"};
  auto* group = new QButtonGroup(this);
  for (int k = 0; k < 3; ++k) {
    m_kinds[k] = new QRadioButton(tr(names[k]), location);
    // Relies on the three ids being consecutive in the order of Kind; the group id k is the same
    // number, which idClicked passes on.
    kv::SetControlId(m_kinds[k], IDC_PART + k);
    group->addButton(m_kinds[k], k);
    grid->addWidget(m_kinds[k], k, 0);
  }
  m_numberLabel = new QLabel(tr("&number:"), location);
  kv::SetControlId(m_numberLabel, IDC_NUMBER_LABEL);
  m_number = new QLineEdit(location);
  m_number->setValidator(new QIntValidator(-99999, 99999, m_number));
  m_number->setMaximumWidth(80);
  kv::SetControlId(m_number, IDC_NUMBER);
  m_numberLabel->setBuddy(m_number);
  m_range = new QLabel(QStringLiteral("1 ... 1"), location);
  kv::SetControlId(m_range, IDC_RANGE);
  // Column 1 holds no widget: it is the room for the line drawn by paintEvent.
  grid->setColumnMinimumWidth(1, 24);
  grid->addWidget(m_numberLabel, 1, 2);
  m_spin = new kv::SpinButtons(m_number, location);
  kv::SetControlId(m_spin, IDC_NUMBER_SPIN);
  grid->addWidget(m_number, 1, 3);
  grid->addWidget(m_spin, 1, 4);
  grid->addWidget(m_range, 2, 3);
  layout->addWidget(location);
  auto* newView = new QCheckBox(tr("Open &target in new view"), this);
  kv::SetControlId(newView, IDC_NEW_VIEW);
  layout->addWidget(newView);
  AddOkCancel(this, layout);
  // A kind chosen keeps the number typed for the kind before it.
  connect(group, &QButtonGroup::idClicked, this, [this](int kind) {
    // The field still shows the previous kind, so it must be read before ShowKind overwrites it.
    // The setChecked call in ShowKind does not emit idClicked, so this is not entered again.
    m_anValue[m_shown] = ReadNumber(m_shown);
    LastKind() = kind;
    ShowKind(kind);
    update();
  });
}

int CGoToDlg::ReadNumber(int kind) const
{
  bool ok = false;
  const int typed = m_number->text().toInt(&ok);
  // Empty or unreadable text falls back to the stored value. With a range of 1 to 12, 40 becomes
  // 12. The inner max keeps clamp valid when the maximum lies below the minimum: a minimum of 1
  // and a maximum of 0 give 1.
  return std::clamp(ok ? typed : m_anValue[kind], m_anMin[kind], std::max(m_anMin[kind], m_anMax[kind]));
}

void CGoToDlg::ShowKind(int kind)
{
  m_shown = kind;
  m_kinds[kind]->setChecked(true);
  m_range->setText(QStringLiteral("%1 ... %2").arg(m_anMin[kind]).arg(m_anMax[kind]));
  m_spin->SetRange(m_anMin[kind], m_anMax[kind]);
  m_number->setText(QString::number(m_anValue[kind]));
  m_number->selectAll();
}

void CGoToDlg::showEvent(QShowEvent* event)
{
  kv::ExchangeDialog::showEvent(event);
  kv::ControlById(this, IDC_NEW_VIEW)->setEnabled(m_bNewView != 0);
  // Filled in here and not in the constructor, since the caller can set ranges and values in
  // between. The clamp guards the array indexes, because LastKind can be assigned from outside.
  ShowKind(std::clamp(LastKind(), int(kPart), int(kMeasure)));
  m_number->setFocus();
}

void CGoToDlg::paintEvent(QPaintEvent* event)
{
  kv::ExchangeDialog::paintEvent(event);
  // A line joins the chosen kind to the number's label.
  const QRadioButton* chosen = m_kinds[m_shown];
  // Starts where the button's text ends, not at the widget's edge; mapTo is needed as both widgets
  // sit inside the group box.
  const QPoint from = chosen->mapTo(this, QPoint(chosen->sizeHint().width(), chosen->height() / 2));
  const QPoint to = m_numberLabel->mapTo(this, QPoint(0, m_numberLabel->height() / 2));
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawLine(from, to);
}

void CGoToDlg::accept()
{
  for (int k = 0; k < 3; ++k)
    if (m_kinds[k]->isChecked())
      LastKind() = k;
  // DoDataExchange is empty for this dialog, so its members are filled here. The caller finds the
  // result at index LastKind().
  m_anValue[LastKind()] = ReadNumber(LastKind());
  m_bNewView = qobject_cast<QCheckBox*>(kv::ControlById(this, IDC_NEW_VIEW))->isChecked() ? 1 : 0;
  QDialog::accept();
}

CStartingMeasureDlg::CStartingMeasureDlg(QWidget* parent) : kv::ExchangeDialog(parent)
{
  setWindowTitle(tr("Starting Measure"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(tr("Begin measure numbering with number:"), this);
  auto* edit = new QLineEdit(this);
  // The same number as IDC_TITLE and IDC_NUMBER: ids need to be unique only within a dialog.
  kv::SetControlId(edit, IDC_START);
  label->setBuddy(edit);
  layout->addWidget(label);
  layout->addWidget(edit);
  layout->addWidget(new QLabel(tr("Valid numbers are -10 000 to 10 000.\nValue 1 is default."), this));
  auto* note = new QLabel(tr("NOTE:\nA single long score can be recognized into multiple .vav files. This option allow "
                             "each one to start with its correct measure number."),
                          this);
  note->setWordWrap(true);
  layout->addWidget(note);
  AddOkCancel(this, layout);
}

void CStartingMeasureDlg::DoDataExchange(kv::DataExchange& exchange)
{
  // These limits are also spelled out in the label text above and must be kept in step.
  exchange.Int(IDC_START, m_nStartMeasure, -10000, 10000);
}
