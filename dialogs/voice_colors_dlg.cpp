/*
 * Lets the user choose the colours kept in the view settings block, through drop-down lists of
 * swatches. The constructor loads each combo from its place in the block, and from then on the
 * combos hold the working values: choosing an item or resetting changes only them, and accept
 * writes them back. The last item of a list is the custom colour, and the delegate, the painting
 * and the choice handler all rely on that position. Colours pass through SelectColor, which
 * updates the custom item before it selects.
 */
#include "dialogs/voice_colors_dlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QVBoxLayout>

#include "platform/core/bytes.h"
#include "platform/core/resources.h"
#include "platform/qt/dialog_exchange.h"
#include "platform/qt/kv_color_dlg.h"

namespace {

constexpr uint32_t kViewSettingsDefaults = 14;  // RCDATA: the block's defaults
constexpr size_t kColourTable = 4;              // colour k at byte 4 + 4k
constexpr size_t kGeneralHidden = 60;           // hidden symbols' colour
constexpr int kVoiceSlots = 16;
constexpr int kHiddenVoiceSlots = 20;
// UserRole is the role that QComboBox's addItem and itemData use by default, so the delegate reads
// the very value Fill stored.
constexpr int kItemData = Qt::UserRole;
constexpr uint32_t kOtherText = 24739;  // "Other..."

// Slot 16, the first voice colour, is at byte 4 + 64 = 68, and slot 20, the first hidden one, at
// byte 84. The highest slot used, 23, takes bytes 96 to 99, inside the 104-byte block.
size_t SlotOffset(int slot)
{
  return kColourTable + 4 * size_t(slot);
}

/// The swatch of an item: its rectangle shrunk by 4 pixels left and right,
/// 2 at the top and 3 at the bottom, outlined and filled with the colour.
void DrawSwatch(QPainter& painter, QRect item, uint32_t colour, const QColor& pen)
{
  const QRect swatch = item.adjusted(4, 2, -4, -3);
  painter.setPen(pen);
  painter.setBrush(ColorRefToQColor(colour));
  // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and height, so
  // the -1 keeps the outline inside the swatch. A 16-pixel row gets a swatch 11 pixels high.
  painter.drawRect(swatch.adjusted(0, 0, -1, -1));
}

/// Items of the open list: swatches, and "Other..." written on the last.
class ColourItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
  {
    return {option.rect.width(), CColorCombo::kItemHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
  {
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->fillRect(option.rect, option.palette.color(selected ? QPalette::Highlight : QPalette::Base));
    const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // Fill adds the custom entry last, so the last row is the one to show as text.
    if (index.row() == index.model()->rowCount() - 1) {
      painter->setPen(text);
      // Starts the text 5 pixels to the right of the swatches' left edge.
      const QRect shrunk = option.rect.adjusted(4 + 5, 0, -4, 0);
      const std::string_view other = kv::LoadString(kOtherText);
      painter->drawText(shrunk, Qt::AlignVCenter | Qt::AlignLeft,
                        QString::fromUtf8(other.data(), qsizetype(other.size())));
    } else {
      DrawSwatch(*painter, option.rect, index.data(kItemData).toUInt(), text);
    }
    if (option.state & QStyle::State_HasFocus) {
      painter->setPen(QPen(text, 1, Qt::DotLine));
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
  }
};

}  // namespace

CColorCombo::CColorCombo(QWidget* parent) : QComboBox(parent)
{
  setItemDelegate(new ColourItemDelegate(this));
  setMinimumWidth(80);
}

void CColorCombo::Fill(uint32_t custom)
{
  clear();
  for (uint32_t colour : kStandardColours)
    addItem(QString(), colour);
  addItem(QString(), custom & 0xFFFFFF);
}

int CColorCombo::SelectColor(uint32_t colour)
{
  // The list's colours have a zero top byte, so one left set here would keep a standard colour
  // from matching.
  colour &= 0xFFFFFF;
  if (count() == 0)
    Fill(colour);
  // Storing the colour in the last item first guarantees that the search below finds a match. For
  // 0x0000FF the last item takes that value too, but index 1 is met first and selected. The
  // previous custom colour is replaced even when a standard one is chosen.
  setItemData(count() - 1, colour);
  for (int i = 0; i < count(); ++i)
    if (ItemColor(i) == colour) {
      setCurrentIndex(i);
      return i;
    }
  return -1;
}

// An index out of range, such as -1 for no selection, gives 0, which is also black; paintEvent
// therefore tests the index itself.
uint32_t CColorCombo::ItemColor(int index) const
{
  return index >= 0 && index < count() ? itemData(index).toUInt() : 0;
}

void CColorCombo::paintEvent(QPaintEvent*)
{
  // The selection field shows the selected colour, "Other..." included.
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  option.currentText.clear();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  if (currentIndex() >= 0)
    DrawSwatch(painter, field, SelectedColor(), palette().color(QPalette::Text));
}

// Keeps a view of the caller's block, not a copy, so the block must outlive the dialog.
CVoiceColorsDlg::CVoiceColorsDlg(int templateId, std::span<uint8_t, kSettingsSize> viewSettings, QWidget* parent)
    : QDialog(parent), m_settings(viewSettings),
      m_firstSlot(templateId == IDD_HIDDEN ? kHiddenVoiceSlots : kVoiceSlots)
{
  const bool hidden = templateId == IDD_HIDDEN;
  setWindowTitle(hidden ? tr("Define Hidden Symbols Color") : tr("Define Voice Colors"));
  auto* layout = new QVBoxLayout(this);
  auto makeCombo = [this](int id, int slotOffset) {
    auto* combo = new CColorCombo(this);
    kv::SetControlId(combo, id);
    combo->Fill(0);
    combo->SelectColor(kv::LoadU32LE(m_settings.data(), slotOffset));
    // activated fires for user choices only, even when the current item is picked again.
    // "Other..." can thus be reopened, and the setCurrentIndex in SelectColor does not lead back
    // here.
    connect(combo, &QComboBox::activated, this, [this, combo](int index) { OnSelected(combo, index); });
    return combo;
  };
  // m_general stays null in the voice colours form, which is why OnReset and accept test it.
  if (hidden) {
    auto* row = new QGridLayout;
    m_general = makeCombo(IDC_GENERAL, int(kGeneralHidden));
    auto* label = new QLabel(tr("&General"), this);
    label->setBuddy(m_general);
    row->addWidget(label, 0, 0);
    row->addWidget(m_general, 0, 1);
    layout->addLayout(row);
  }
  auto* grid = new QGridLayout;
  for (int k = 0; k < 4; ++k) {
    m_voices[size_t(k)] = makeCombo(IDC_VOICE1 + k, int(SlotOffset(m_firstSlot + k)));
    auto* label = new QLabel(tr("Voice &%1").arg(k + 1), this);
    label->setBuddy(m_voices[size_t(k)]);
    grid->addWidget(label, k, 0);
    grid->addWidget(m_voices[size_t(k)], k, 1);
  }
  if (hidden) {
    auto* group = new QGroupBox(tr("Hidden Note Voice Color"), this);
    group->setLayout(grid);
    layout->addWidget(group);
  } else {
    layout->addLayout(grid);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // A button with the reset role emits neither accepted nor rejected, so the dialog stays open.
  QPushButton* reset = buttons->addButton(tr("&Reset"), QDialogButtonBox::ResetRole);
  kv::SetControlId(reset, IDC_RESET);
  connect(reset, &QPushButton::clicked, this, &CVoiceColorsDlg::OnReset);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

CColorCombo* CVoiceColorsDlg::Combo(int controlId) const
{
  return qobject_cast<CColorCombo*>(kv::ControlById(this, controlId));
}

// A cancelled chooser leaves the old custom colour to be selected again. If that colour equals a
// standard one, the selection moves to the standard entry: a custom 0x000000 ends at index 0.
void CVoiceColorsDlg::OnSelected(CColorCombo* combo, int index)
{
  uint32_t colour = combo->ItemColor(index);
  if (index == combo->count() - 1) {
    CKVColorDlg chooser(colour, 0, this);
    if (chooser.exec() == QDialog::Accepted)
      colour = chooser.GetColor();
  }
  combo->SelectColor(colour);
}

void CVoiceColorsDlg::OnReset()
{
  const Qt::KeyboardModifiers held = QApplication::keyboardModifiers();
  if ((held & Qt::ShiftModifier) && (held & Qt::ControlModifier)) {
    QApplication::beep();
    const uint32_t custom = m_voices[0]->ItemColor(m_voices[0]->count() - 1);
    for (CColorCombo* combo : m_voices)
      combo->SelectColor(custom);
    if (m_general)
      m_general->SelectColor(custom);
    return;
  }
  const std::span<const uint8_t> defaults = kv::LoadRcData(kViewSettingsDefaults);
  // The defaults are read at the same offsets as the block, so a shorter resource is not used and
  // the combos keep their colours.
  if (defaults.size() < kSettingsSize)
    return;
  for (int k = 0; k < 4; ++k)
    m_voices[size_t(k)]->SelectColor(kv::LoadU32LE(defaults.data(), SlotOffset(m_firstSlot + k)));
  if (m_general)
    m_general->SelectColor(kv::LoadU32LE(defaults.data(), kGeneralHidden));
}

// Overwrites only the four slots of this form, and the general colour if present; the rest of the
// block keeps its bytes.
void CVoiceColorsDlg::accept()
{
  for (int k = 0; k < 4; ++k)
    kv::StoreU32LE(m_settings.data(), SlotOffset(m_firstSlot + k), m_voices[size_t(k)]->SelectedColor());
  if (m_general)
    kv::StoreU32LE(m_settings.data(), kGeneralHidden, m_general->SelectedColor());
  QDialog::accept();
}
