/*
 * Opens the drop-down list over the control instead of below it. The base class first shows the
 * pop-up, which is then cut to the row limit, scrolled to the current item and moved so that this
 * item covers the control; the order matters because each step measures the result of the one
 * before.
 */
#include "midi_ui/console/al_combo_box.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWheelEvent>
#include <algorithm>

CALComboBox::CALComboBox(QWidget* parent) : QComboBox(parent)
{
  setMaxVisibleItems(kVisibleRows);
  setFocusPolicy(Qt::ClickFocus);
}

void CALComboBox::showPopup()
{
  QComboBox::showPopup();
  QAbstractItemView* list = view();
  QWidget* popup = list->window();
  const QModelIndex current = model()->index(currentIndex(), modelColumn(), rootModelIndex());
  if (!current.isValid() || popup == window())
    return;
  // At most nine rows, whatever the style would show.
  const int rowHeight = std::max(list->sizeHintForRow(0), 1);
  const int rows = std::min(count(), kVisibleRows);
  // Whatever the pop-up adds around the rows. With 12 items of 20 pixels and a frame of 4, the
  // height becomes 9 * 20 + 4 = 184.
  const int frame = popup->height() - list->viewport()->height();
  if (popup->height() != rows * rowHeight + frame) {
    popup->resize(popup->width(), rows * rowHeight + frame);
    // The viewport must have its new size before the scrolling and measuring below.
    if (popup->layout())
      popup->layout()->activate();
  }
  list->scrollTo(current, QAbstractItemView::PositionAtCenter);
  // The current row's middle comes onto the control's middle.
  const QRect row = list->visualRect(current);
  const int rowMiddle = list->viewport()->mapToGlobal(row.center()).y();
  const int ownMiddle = mapToGlobal(rect().center()).y();
  // A row middle at 380 and a control middle at 300 move the list up by 80.
  QRect place = popup->geometry().translated(0, ownMiddle - rowMiddle);
  place.moveLeft(mapToGlobal(QPoint(0, 0)).x());
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    if (place.top() < area.top())
      place.moveTop(area.top());
    else if (place.bottom() > area.bottom())
      place.moveBottom(area.bottom());
  }
  popup->setGeometry(place);
}

void CALComboBox::wheelEvent(QWheelEvent* event)
{
  event->ignore();
}
