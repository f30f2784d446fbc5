#include "app/control_bars.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStylePainter>

#include "app/main_frame.h"
#include "platform/qt/dialog_exchange.h"

namespace {

class WidthItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
  {
    DrawWidthItem(*painter, option.rect, index.data(Qt::UserRole).toInt(),
                  option.state & QStyle::State_Selected, option.palette);
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {80, 16}; }
};

}  // namespace

void DrawWidthItem(QPainter& painter, const QRect& rect, int width, bool selected, const QPalette& palette)
{
  painter.save();
  painter.fillRect(rect, selected ? palette.highlight() : palette.base());
  if (width > 0) {
    const int height = std::min(width, 10);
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
