/*
 * Runs a modal message box whose geometry is computed by hand from the measured text. Prepare only
 * stores what to show; exec then lays the widgets out, runs the dialog and drops the prepared
 * state, so each run needs its own Prepare. Button presses, Escape and the close request all end
 * in one method that saves the check box before closing with a result code. That code, the labels
 * and the number of buttons come from one table chosen by the low four bits of the type. The free
 * functions build a box on the stack, run it and hand the check state back to the caller.
 */
#include "app/custom_msg_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "app/settings_blocks.h"
#include "platform/core/resources.h"
#include "platform/qt/dialog_exchange.h"

namespace {

constexpr uint32_t kApplicationTitle = 57344;
constexpr uint32_t kDoNotDisplayAgain = 30;
constexpr int kMaxLabelChars = 16;

QString Text(uint32_t id)
{
  const std::string_view text = kv::LoadString(id);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Labels and results run in parallel by button position; entries from count on are 0 and belong to
// hidden buttons.
struct Layout {
  int count;
  std::array<uint32_t, 3> labels;
  std::array<int, 3> results;
};

// The row number is the layout constant itself, so the rows must stay in the order of the kLayout
// values. Type 0x34 gives 4, the Yes/No row with results 6 and 7; values 6 to 15 fall back to the
// OK row.
const Layout& LayoutOf(uint32_t type)
{
  static const Layout layouts[] = {
      {1, {24604, 0, 0}, {kIdOk, 0, 0}},
      {2, {24604, 24603, 0}, {kIdOk, kIdCancel, 0}},
      {3, {24598, 24599, 24600}, {kIdAbort, kIdRetry, kIdIgnore}},
      {3, {24601, 24602, 24603}, {kIdYes, kIdNo, kIdCancel}},
      {2, {24601, 24602, 0}, {kIdYes, kIdNo, 0}},
      {2, {24599, 24603, 0}, {kIdRetry, kIdCancel, 0}},
  };
  const uint32_t layout = type & 0x0F;
  return layouts[layout < 6 ? layout : 0];
}

QStyle::StandardPixmap IconOf(uint32_t type)
{
  switch (type & 0xF0) {
    case kIconStop:
      return QStyle::SP_MessageBoxCritical;
    case kIconQuestion:
      return QStyle::SP_MessageBoxQuestion;
    case kIconInformation:
      return QStyle::SP_MessageBoxInformation;
    // Takes kIconExclamation and also a type without icon bits.
    default:
      return QStyle::SP_MessageBoxWarning;
  }
}

}  // namespace

// Without a parent the active window becomes the owner. Creates the widgets and connections only;
// texts, sizes and positions wait for LayOut.
CCustomMsgBox::CCustomMsgBox(QWidget* parent) : QDialog(parent ? parent : QApplication::activeWindow())
{
  m_icon = new QLabel(this);
  m_textLabel = new QLabel(this);
  m_check = new QCheckBox(this);
  kv::SetControlId(m_icon, kIconControl);
  kv::SetControlId(m_textLabel, kTextControl);
  kv::SetControlId(m_check, kCheckControl);
  const int ids[] = {kFirstButton, kSecondButton, kThirdButton};
  for (int i = 0; i < 3; ++i) {
    m_buttons[size_t(i)] = new QPushButton(this);
    // With auto-default off, Enter stays with the first button even when the focus is on another
    // one.
    m_buttons[size_t(i)]->setAutoDefault(false);
    kv::SetControlId(m_buttons[size_t(i)], ids[i]);
    connect(m_buttons[size_t(i)], &QPushButton::clicked, this, [this, i] { Finish(i); });
  }
  m_buttons[0]->setDefault(true);
}

CCustomMsgBox::~CCustomMsgBox() = default;

void CCustomMsgBox::Prepare(const QString& caption, const QString& text, const QString& checkText,
                            uint32_t type, bool showCheck, int checkState, const std::array<QString, 3>& labels)
{
  m_caption = caption;
  m_text = text;
  m_checkText = checkText;
  m_type = type;
  m_checkShown = showCheck;
  m_checkState = checkState;
  m_labels = labels;
  // One non-empty label switches all three buttons to the caller's labels; a shown button whose
  // own label is empty then stays blank.
  m_customLabels = std::any_of(labels.begin(), labels.end(), [](const QString& l) { return !l.isEmpty(); });
  m_prepared = true;
}

int CCustomMsgBox::ButtonCount() const
{
  return LayoutOf(m_type).count;
}

int CCustomMsgBox::ResultOf(int buttonIndex) const
{
  return LayoutOf(m_type).results[size_t(buttonIndex)];
}

// Measures first, fixes the box size, then places each widget from the same numbers. The order
// matters, since the positions are derived from the final width and height.
void CCustomMsgBox::LayOut()
{
  setWindowTitle(m_caption);
  const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  m_icon->setPixmap(style()->standardIcon(IconOf(m_type), nullptr, this).pixmap(iconSize, iconSize));

  const QFontMetrics metrics(font());
  const int h = metrics.height();
  // The label does not wrap, so the longest line sets the width. An empty text still splits into
  // one line, which keeps the height at one font height or more.
  const QStringList lines = m_text.split(QLatin1Char('\n'));
  int textWidth = 0;
  for (const QString& line : lines) textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
  const int textHeight = h * int(lines.size());
  const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, m_check);
  // A hidden check box counts as 0 in both directions, so it takes no room in the box.
  const int checkWidth = m_checkShown ? metrics.horizontalAdvance(m_checkText) + 2 * indicator + 2 : 0;
  const int checkHeight = m_checkShown ? std::max(h, indicator + 4) : 0;

  const int count = ButtonCount();
  const QSize buttonSize(std::max(75, metrics.horizontalAdvance(QStringLiteral("Cancel")) + 2 * h),
                         std::max(23, h + 10));
  const int rowWidth = count * buttonSize.width() + (count - 1) * h;
  const int frame = 2;
  // The widest of the three rows decides, plus a margin on both sides. With h 16, a 32-pixel icon,
  // text 100 wide and three buttons of 75, the rows need 164, 0 and 257, so the box is 257 + 36 =
  // 293 wide.
  const int width = std::max({iconSize + 2 * h + textWidth, checkWidth, rowWidth}) + 2 * (frame + h);
  const int contentHeight = std::max(textHeight, iconSize);
  // The four font heights are the gaps above the text, between text and check box, between check
  // box and buttons, and below the buttons.
  const int height = contentHeight + 4 * h + buttonSize.height() + checkHeight;
  setFixedSize(width, height);
  if (QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  const int iconX = (width - 2 * h - iconSize - textWidth) / 2;
  // Whichever of icon and text is lower in height is moved down by half the difference: with h 16,
  // one 16-pixel line beside a 32-pixel icon starts at 16 + 8 = 24.
  m_icon->setGeometry(iconX, h + std::max(0, (textHeight - iconSize) / 2), iconSize, iconSize);
  m_textLabel->setGeometry(iconX + iconSize + h, h + std::max(0, (iconSize - textHeight) / 2), textWidth + 2,
                           textHeight);
  m_check->setGeometry((width - checkWidth) / 2, contentHeight + 2 * h, checkWidth, checkHeight);
  m_check->setVisible(m_checkShown);

  m_textLabel->setText(m_text);
  m_check->setText(m_checkText);
  m_check->setChecked(m_checkState != 0);

  // Labels, at most 16 characters each, and the buttons the layout uses.
  const Layout& layout = LayoutOf(m_type);
  std::array<int, 3> widths{};
  bool widened = false;
  for (int i = 0; i < 3; ++i) {
    QPushButton* button = m_buttons[size_t(i)];
    const QString label = (m_customLabels ? m_labels[size_t(i)] : Text(layout.labels[size_t(i)])).left(kMaxLabelChars);
    button->setText(label);
    button->setVisible(i < count);
    widths[size_t(i)] = buttonSize.width();
    const uint32_t buttonLayout = m_type & 0x0F;
    // OK and Yes/No boxes keep the standard button width whatever the label. In the others a
    // button 75 by 26 holds labels up to 49 pixels; a label of 60 makes it 86 wide.
    if (i < count && buttonLayout != kLayoutOk && buttonLayout != kLayoutYesNo) {
      const int labelWidth = metrics.horizontalAdvance(label);
      if (labelWidth > buttonSize.width() - buttonSize.height()) {
        widths[size_t(i)] = labelWidth + buttonSize.height();
        widened = true;
      }
    }
  }
  const int y = height - h - buttonSize.height();
  if (!widened) {
    int x = (width - rowWidth) / 2;
    for (int i = 0; i < count; ++i) {
      m_buttons[size_t(i)]->setGeometry(x, y, buttonSize.width(), buttonSize.height());
      x += buttonSize.width() + h;
    }
  } else {
    // A widened label: the row is spread again over the box.
    int total = 0;
    for (int i = 0; i < count; ++i) total += widths[size_t(i)];
    // The box itself is not widened. Three buttons use two gaps at each side and one between
    // neighbours, hence the 6: width 293 with buttons of 86, 75 and 75 leaves 57, a gap of 9, and
    // x positions 18, 113 and 197. The lower limit of 0 keeps the buttons from overlapping.
    const int gap = std::max(0, (width - total) / 6);
    int x = 2 * gap;
    for (int i = 0; i < count; ++i) {
      m_buttons[size_t(i)]->setGeometry(x, y, widths[size_t(i)], buttonSize.height());
      x += widths[size_t(i)] + gap;
    }
  }
}

int CCustomMsgBox::exec()
{
  if (!m_prepared)
    return -1;
  LayOut();
  const int result = QDialog::exec();
  m_prepared = false;
  return result;
}

// The check box is read before done ends the dialog, so CheckState is current as soon as exec
// returns, whichever button or key closed the box.
void CCustomMsgBox::Finish(int buttonIndex)
{
  m_checkState = m_check->isChecked() ? 1 : 0;
  done(ResultOf(buttonIndex));
}

void CCustomMsgBox::keyPressEvent(QKeyEvent* event)
{
  // Escape acts as the second button; a box with one button stays open.
  if (event->key() == Qt::Key_Escape) {
    // The second button is not Cancel in every layout: Yes/No/Cancel gives No, Abort/Retry/Ignore
    // gives Retry. The key never reaches QDialog, whose reject would close the box without saving
    // the check state.
    if (ButtonCount() > 1)
      Finish(1);
    return;
  }
  QDialog::keyPressEvent(event);
}

void CCustomMsgBox::closeEvent(QCloseEvent* event)
{
  // Ignoring the event keeps QDialog from rejecting; Finish closes the box itself where there is a
  // second button.
  event->ignore();
  if (ButtonCount() > 1)
    Finish(1);
}

int CCustomMsgBox::ShowById(uint32_t captionId, const QString& text, uint32_t firstLabelId,
                            uint32_t secondLabelId)
{
  CCustomMsgBox box;
  box.Prepare(Text(captionId), text, {}, kLayoutYesNo, false, 0, {Text(firstLabelId), Text(secondLabelId), {}});
  return box.exec();
}

int CustomMessageBox(uint32_t captionId, const QString& text, uint32_t checkTextId, uint32_t type,
                     int* checkState)
{
  CCustomMsgBox box;
  box.Prepare(Text(captionId), text, Text(checkTextId), type, true, checkState ? *checkState : 1);
  const int result = box.exec();
  if (checkState)
    *checkState = box.CheckState();
  return result;
}

int CustomMessageBox(uint32_t captionId, uint32_t textId, uint32_t checkTextId, uint32_t type, int* checkState)
{
  return CustomMessageBox(captionId, Text(textId), checkTextId, type, checkState);
}

int CustomButtonsMessageBox(uint32_t captionId, uint32_t textId, uint32_t checkTextId, const QString& first,
                            const QString& second, const QString& third, int* checkState)
{
  // The first empty label ends the row: with an empty second label the third is not shown and the
  // box has one button. No icon bits are set, so these boxes carry the warning icon.
  const uint32_t type = second.isEmpty() ? kLayoutOk : third.isEmpty() ? kLayoutYesNo : kLayoutYesNoCancel;
  CCustomMsgBox box;
  box.Prepare(Text(captionId), Text(textId), Text(checkTextId), type, true, checkState ? *checkState : 1,
              {first, second.isEmpty() ? QString() : second, third});
  const int result = box.exec();
  if (checkState)
    *checkState = box.CheckState();
  return result;
}

int ShowWarningOnce(uint32_t textId, std::string_view argument)
{
  app::ApplicationSettingsView settings = app::AppSettings();
  if (!settings.Flag(app::app_flags::kWarnCloseDocuments))
    return kIdOk;
  const std::string text = kv::FormatString(textId, {argument});
  // Passing a state of 0 makes the box start unticked; without a state it would start ticked.
  int checked = 0;
  const int result = CustomMessageBox(kApplicationTitle, QString::fromUtf8(text.c_str()), kDoNotDisplayAgain,
                                      kLayoutOkCancel | kIconExclamation, &checked);
  // The tick counts whichever button was pressed, so Cancel with a tick also turns the warning
  // off.
  if (checked)
    settings.SetFlag(app::app_flags::kWarnCloseDocuments, false);
  return result == kIdCancel ? kIdCancel : kIdOk;
}
