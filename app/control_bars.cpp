/*
 * Paints line widths and a coloured voice symbol for the tool bars and passes clicks on status bar
 * panes to the main frame. Width items carry no text: the width travels as each item's user data,
 * and one painting function serves both the popup list and the closed combo box, so the two look
 * alike. The voice picture is built from a colour in the stored view settings and has to be set as
 * the button's icon before the button is switched to icon-only style.
 */
#include "app/control_bars.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStylePainter>
#include <QToolButton>
#include <algorithm>

#include "app/main_frame.h"
#include "app/settings_blocks.h"
#include "notation/glyph_tables.h"
#include "platform/core/bytes.h"
#include "platform/qt/command_routing.h"
#include "platform/qt/dialog_exchange.h"
#include "platform/qt/program_fonts.h"

namespace {

class WidthItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The base class is not called, so the background, bar and digits drawn here are all an item
  // shows. UserRole is the role under which addItem stores its second argument.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
  {
    DrawWidthItem(*painter, option.rect, index.data(Qt::UserRole).toInt(),
                  option.state & QStyle::State_Selected, option.palette);
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {80, 16}; }
};

}  // namespace

// A width of 0, which is what an empty selection yields, leaves just the background. Pen changes
// stay inside save and restore, so the caller's painter comes back unchanged.
void DrawWidthItem(QPainter& painter, const QRect& rect, int width, bool selected, const QPalette& palette)
{
  painter.save();
  painter.fillRect(rect, selected ? palette.highlight() : palette.base());
  if (width > 0) {
    const int height = std::min(width, 10);
    // The 21 pixels kept free on the right hold the digits. setTop moves the top edge alone and so
    // changes the height, which is why setHeight follows it. In an item 16 pixels high at y 0 the
    // centre is 7: width 5 fills rows 5 to 9, width 30 is cut to 10 and fills rows 2 to 11.
    QRect bar = rect.adjusted(7, 0, -21, 0);
    bar.setTop(rect.center().y() - height / 2);
    bar.setHeight(height);
    painter.fillRect(bar, Qt::black);
    painter.setPen(selected ? palette.highlightedText().color() : palette.text().color());
    // The number is centred on the bar so that it fits a 16-pixel item.
    const QFontMetrics metrics = painter.fontMetrics();
    painter.drawText(QPoint(bar.right() + 8, rect.center().y() + (metrics.ascent() - metrics.descent()) / 2),
                     QString::number(width));
  }
  painter.restore();
}

CBarComboBox::CBarComboBox(QWidget* parent) : QComboBox(parent)
{
  kv::SetControlId(this, kControlId);
  setItemDelegate(new WidthItemDelegate(this));
  for (int width : kWidths) addItem(QString(), width);
  setFixedWidth(80);
}

int CBarComboBox::CurrentWidth() const
{
  return currentData().toInt();
}

// The style draws the frame and arrow but not its own label, since the item text is empty; the
// width is painted into the edit field's rectangle instead.
void CBarComboBox::paintEvent(QPaintEvent* /*event*/)
{
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  DrawWidthItem(painter, field, CurrentWidth(), false, palette());
}

bool CPaletteBar::CreateWidthCombo()
{
  if (m_combo)
    return false;
  m_combo = new CBarComboBox(this);
  addWidget(m_combo);
  return true;
}

CFontToolBar::CFontToolBar(QWidget* parent) : QToolBar(parent) {}

// Without an icon the button would be blank in this style, so it keeps its text until a picture
// has been set.
void CFontToolBar::ShowIconOnly()
{
  QAction* action = kv::FindCommandAction(actions(), kVoiceButton);
  auto* button = action ? qobject_cast<QToolButton*>(widgetForAction(action)) : nullptr;
  if (button && !action->icon().isNull())
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void CFontToolBar::ShowVoiceGlyph(int voice)
{
  QAction* action = kv::FindCommandAction(actions(), kVoiceButton);
  const int code = notation::GlyphCodeForCharacter('>');
  const notation::SmuflForm* form = code >= 0 ? notation::FindSmuflForm(code) : nullptr;
  if (!action)
    return;
  // The music font's glyph; a plain '>' where the font or glyph is missing.
  const bool music = form && !kv::MusicFontFamily().isEmpty();
  // The clamp also keeps the settings read below within the four voice entries: 0 is treated as
  // voice 1, 9 as voice 4. Voice 2 reads its colour at offset 72.
  m_voice = std::clamp(voice, 1, 4);
  // Voice colours are COLORREFs (0x00BBGGRR) from offset 64, entry 1 for
  // voice 1.
  const uint32_t ref = kv::LoadU32LE(app::Settings().VAVViewSettings.data(), size_t(64 + 4 * m_voice));
  // Red is the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
  const QColor colour(int(ref & 0xFF), int(ref >> 8 & 0xFF), int(ref >> 16 & 0xFF));
  constexpr int kCell = 24;
  QPixmap picture(kCell, kCell);
  picture.fill(Qt::transparent);
  {
    // The enclosing block ends the painter before the pixmap is handed to the icon.
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour);
    QString glyph = QStringLiteral(">");
    if (music) {
      painter.setFont(kv::MusicFont(kCell));
      glyph.clear();
      // A form may consist of several code points, which are joined into one string; fromUcs4 also
      // handles those above 0xFFFF.
      for (int i = 0; i < form->Count(); ++i) glyph += QString::fromUcs4(&form->codePoints[size_t(i)], 1);
    } else {
      QFont text = font();
      text.setPixelSize(16);
      text.setBold(true);
      painter.setFont(text);
    }
    // The glyph on the baseline at the cell's bottom, the number beside it.
    const int baseline = kCell - 6;
    painter.drawText(QPoint(1, baseline), glyph);
    QFont digits = font();
    digits.setPixelSize(11);
    digits.setBold(true);
    painter.setFont(digits);
    painter.drawText(QPoint(1 + 12, baseline - 2), QString::number(m_voice));
  }
  action->setIcon(QIcon(picture));
  setIconSize(QSize(kCell, kCell));
  // The bar's style applies to every button; the voice button keeps its
  // picture. Connected after the buttons, this runs after theirs.
  connect(this, &QToolBar::toolButtonStyleChanged, this, &CFontToolBar::ShowIconOnly, Qt::UniqueConnection);
  // Called directly as well, because the signal comes only when the bar's style changes.
  ShowIconOnly();
}

// The first visible, enabled pane under the pointer takes the press and the base class does not
// see it. Other buttons, hits outside the panes and a bar outside a CMainFrame get the default
// handling.
void CScoreStatusBar::mousePressEvent(QMouseEvent* event)
{
  auto* frame = qobject_cast<CMainFrame*>(window());
  if (frame && event->button() == Qt::LeftButton) {
    for (int id : {CMainFrame::kPagePane, CMainFrame::kPositionPane, CMainFrame::kSizePane, CMainFrame::kZoomPane}) {
      QLabel* pane = frame->Pane(id);
      if (pane && pane->isVisible() && pane->isEnabled() && pane->geometry().contains(event->pos())) {
        frame->OnStatusPaneClicked(id, event->globalPosition().toPoint());
        return;
      }
    }
  }
  QStatusBar::mousePressEvent(event);
}
