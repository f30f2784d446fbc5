/*
 * Lets the user pick one of the score's text styles or describe a font, and answers with an index
 * into the style table. ShowStyle copies a table entry into the controls; at OK, accept reads them
 * back through Described and uses SameFont to look for an entry that already fits. Only when none
 * fits is an entry appended, and the resulting index is left in m_nStyle. The table is held by
 * reference, so it must outlive the dialog.
 */
#include "app/text_style_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>

#include "platform/core/bytes.h"
#include "platform/qt/dialog_exchange.h"
#include "score/text_style_table.h"

namespace {

constexpr int kBoldWeight = 700;
constexpr int kNormalWeight = 400;

QString Latin1(const std::string& text)
{
  return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// Equal in what the dialog sets; the name, colour and flags do not count.
bool SameFont(const TextStyleEntry& a, const TextStyleEntry& b)
{
  // Weights are compared as bold or not bold, since the check box can express no more: 900 matches
  // 700, and 600 matches 400.
  return a.FaceName() == b.FaceName() && a.Height() == b.Height() && a.Italic() == b.Italic() &&
         (a.Weight() >= kBoldWeight) == (b.Weight() >= kBoldWeight);
}

}  // namespace

int StyleHeightOfPoints(int points)
{
  // Adding 36, half the divisor, rounds to the nearest pixel: 10 points give (960 + 36) / 72 = 13,
  // so -13. StylePointsOfHeight turns that back into (936 + 48) / 96 = 10.
  return -((points * 96 + 36) / 72);
}

int StylePointsOfHeight(int height)
{
  return (std::abs(height) * 72 + 48) / 96;
}

CTextStyleDlg::CTextStyleDlg(CTextStyleTable& styles, int current, QWidget* parent)
    : QDialog(parent), m_styles(styles)
{
  setWindowTitle(tr("Text Style"));
  m_style = new QComboBox(this);
  // Rows follow the table's order, so a row number is also a style index; ShowStyle and accept
  // rely on this.
  for (int i = 0; i < styles.Count(); ++i) m_style->addItem(Latin1(styles.At(i)->Name()));
  m_face = new QFontComboBox(this);
  m_size = new QSpinBox(this);
  // The range must be set before ShowStyle fills in a size, because the spin box clamps to it.
  m_size->setRange(kMinPoints, kMaxPoints);
  m_bold = new QCheckBox(tr("&Bold"), this);
  m_italic = new QCheckBox(tr("&Italic"), this);
  kv::SetControlId(m_style, kStyle);
  kv::SetControlId(m_face, kFace);
  kv::SetControlId(m_size, kSize);
  kv::SetControlId(m_bold, kBold);
  kv::SetControlId(m_italic, kItalic);

  auto* form = new QFormLayout;
  form->addRow(tr("&Style:"), m_style);
  form->addRow(tr("&Font:"), m_face);
  form->addRow(tr("Si&ze:"), m_size);
  form->addRow(QString(), m_bold);
  form->addRow(QString(), m_italic);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);

  // Connected only after the rows and controls exist: adding the first row already changes the
  // current index, and ShowStyle needs all the controls.
  connect(m_style, &QComboBox::currentIndexChanged, this, &CTextStyleDlg::ShowStyle);
  m_nStyle = styles.IsValidIndex(current) ? current : 0;
  m_style->setCurrentIndex(m_nStyle);
  // Selecting row 0 when it is already current emits no signal, so the controls are filled by a
  // direct call.
  ShowStyle(m_nStyle);
}

void CTextStyleDlg::ShowStyle(int index)
{
  const TextStyleEntry* style = m_styles.At(index);
  if (!style)
    return;
  m_face->setCurrentFont(QFont(Latin1(style->FaceName())));
  m_size->setValue(StylePointsOfHeight(style->Height()));
  m_bold->setChecked(style->Weight() >= kBoldWeight);
  m_italic->setChecked(style->Italic());
}

TextStyleEntry CTextStyleDlg::Described(const TextStyleEntry& base) const
{
  TextStyleEntry entry = base;
  entry.SetFaceName(m_face->currentFont().family().toLatin1().toStdString());
  entry.SetHeight(StyleHeightOfPoints(m_size->value()));
  entry.SetWeight(m_bold->isChecked() ? kBoldWeight : kNormalWeight);
  entry.SetItalic(m_italic->isChecked());
  // The width is fitted again for the new face and size.
  kv::StoreI32LE(entry.MutableBytes().data(), TextStyleEntry::kWidthOffset, 0);
  return entry;
}

void CTextStyleDlg::accept()
{
  const int chosen = m_style->currentIndex();
  const TextStyleEntry* base = m_styles.At(chosen);
  if (!base) {
    QDialog::reject();
    return;
  }
  const TextStyleEntry wanted = Described(*base);
  // -1 means not found yet. The chosen style is tried first, so it wins over an earlier entry with
  // the same font, even when it is style 1.
  m_nStyle = -1;
  if (SameFont(wanted, *base))
    m_nStyle = chosen;
  // Another style with that font serves as well; the lyric style (1) is
  // left to the lyrics.
  for (int i = 0; m_nStyle < 0 && i < m_styles.Count(); ++i)
    if (i != 1 && SameFont(wanted, *m_styles.At(i)))
      m_nStyle = i;
  if (m_nStyle < 0) {
    TextStyleEntry added = wanted;
    char name[16];
    // The number is the count before the addition less two, and not below zero: five styles give
    // "Style03", an empty table "Style00".
    std::snprintf(name, sizeof name, "Style%02d", m_styles.Count() - 2 < 0 ? 0 : m_styles.Count() - 2);
    added.SetName(name);
    added.SetFlags(0);
    m_nStyle = m_styles.Add(added);
  }
  QDialog::accept();
}
