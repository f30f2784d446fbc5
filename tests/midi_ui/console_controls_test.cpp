// The consoles' own controls: the slider's thumb arithmetic, line steps
// repeated while the button is held, drags and the wheel; the list that
// opens over its control; the voice label's text colour.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTimerEvent>
#include <QWheelEvent>
#include <memory>

#include "midi/device_masks.h"
#include "midi/midi_doc.h"
#include "midi_ui/console/al_combo_box.h"
#include "midi_ui/console/al_scroll_bar.h"
#include "midi_ui/console/bitmap_buttons.h"
#include "midi_ui/console/color_label.h"
#include "midi_ui/console/console_combo_box.h"
#include "support/output_devices.h"

namespace {

// Sent straight to the control, so that no real timer tick comes between.
void Mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons held)
{
  QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

void Tick(QWidget* target)
{
  QTimerEvent event(1);
  QApplication::sendEvent(target, &event);
}

// Range 0..100 on a track 3..103 with a thumb 20 pixels long.
std::unique_ptr<CALScrollBar> Slider()
{
  auto bar = std::make_unique<CALScrollBar>(Qt::Horizontal);
  bar->setRange(0, 100);
  bar->resize(106, 14);
  QPixmap thumb(20, 14);
  thumb.fill(Qt::gray);
  bar->SetPictures(QPixmap(), thumb);
  return bar;
}

TEST(ConsoleSlider, ThumbAndPositionFollowTheTrack)
{
  auto bar = Slider();
  EXPECT_EQ(bar->TrackRect(), QRect(3, 0, 100, 14));
  EXPECT_EQ(bar->ThumbStartFor(50), 43);
  EXPECT_EQ(bar->PositionFor(23), 25);
  EXPECT_EQ(bar->ThumbStartFor(0), 3);
  EXPECT_EQ(bar->ThumbStartFor(100), 83);
  EXPECT_EQ(bar->PositionFor(-40), 0);
  EXPECT_EQ(bar->PositionFor(200), 100);
  // An empty range keeps the thumb in the middle and reads its minimum.
  bar->setRange(7, 7);
  EXPECT_EQ(bar->ThumbStartFor(7), 43);
  EXPECT_EQ(bar->PositionFor(60), 7);
}

TEST(ConsoleSlider, HeldBesideTheThumbItStepsAfterSevenThenThreeThenEveryTick)
{
  auto bar = Slider();
  bar->setValue(50);
  std::vector<int> steps;  // the tick of each step, 0 = the press
  int tick = 0;
  QObject::connect(bar.get(), &QAbstractSlider::actionTriggered, [&](int action) {
    EXPECT_EQ(action, QAbstractSlider::SliderSingleStepSub);
    steps.push_back(tick);
  });
  Mouse(bar.get(), QEvent::MouseButtonPress, {5, 7}, Qt::LeftButton);
  ASSERT_TRUE(bar->Repeating());
  for (tick = 1; tick <= 13; ++tick) Tick(bar.get());
  EXPECT_EQ(steps, (std::vector<int>{0, 7, 10, 11, 12, 13}));
  EXPECT_EQ(bar->value(), 44);

  // Outside the control the steps wait; back inside they go on.
  Mouse(bar.get(), QEvent::MouseMove, {5, 40}, Qt::LeftButton);
  for (; tick <= 20; ++tick) Tick(bar.get());
  EXPECT_EQ(steps.size(), 6u);
  Mouse(bar.get(), QEvent::MouseMove, {5, 7}, Qt::LeftButton);
  Tick(bar.get());
  EXPECT_EQ(steps.size(), 7u);

  // Once the thumb has passed the pointer no more steps come.
  bar->setValue(2);
  const size_t reached = steps.size();
  for (int i = 0; i < 5; ++i) Tick(bar.get());
  EXPECT_EQ(steps.size(), reached);

  Mouse(bar.get(), QEvent::MouseButtonRelease, {5, 7}, Qt::NoButton);
  EXPECT_FALSE(bar->Repeating());
}

TEST(ConsoleSlider, DisablingItWhileHeldEndsTheRepeat)
{
  auto bar = Slider();
  Mouse(bar.get(), QEvent::MouseButtonPress, {100, 7}, Qt::LeftButton);
  EXPECT_EQ(bar->value(), 1);
  ASSERT_TRUE(bar->Repeating());
  bar->setEnabled(false);
  EXPECT_FALSE(bar->Repeating());
}

TEST(ConsoleSlider, DraggingTheThumbReportsPositionsAndTheRelease)
{
  auto bar = Slider();
  bar->setValue(50);
  std::vector<int> moved;
  int released = 0;
  QObject::connect(bar.get(), &QAbstractSlider::sliderMoved, [&](int p) { moved.push_back(p); });
  QObject::connect(bar.get(), &QAbstractSlider::sliderReleased, [&] { ++released; });
  // Grab the thumb 5 pixels in and move its start to 23, then past the end.
  Mouse(bar.get(), QEvent::MouseButtonPress, {48, 7}, Qt::LeftButton);
  EXPECT_TRUE(bar->isSliderDown());
  Mouse(bar.get(), QEvent::MouseMove, {28, 7}, Qt::LeftButton);
  Mouse(bar.get(), QEvent::MouseMove, {28, 9}, Qt::LeftButton);  // same place: nothing new
  Mouse(bar.get(), QEvent::MouseMove, {300, 7}, Qt::LeftButton);
  Mouse(bar.get(), QEvent::MouseButtonRelease, {300, 7}, Qt::NoButton);
  EXPECT_EQ(moved, (std::vector<int>{25, 100}));
  EXPECT_EQ(released, 1);
  EXPECT_EQ(bar->value(), 100);
  EXPECT_FALSE(bar->isSliderDown());
}

// Left unaccepted, a wheel turn goes on to the parent (the strip panel,
// which scrolls) instead of changing a strip's volume or instrument.
TEST(ConsoleControls, TheWheelOverASliderOrAListIsLeftToTheParent)
{
  CALScrollBar slider(Qt::Horizontal);
  slider.setRange(0, 127);
  slider.setValue(64);
  CALComboBox list;
  list.addItems({"a", "b", "c"});
  list.setCurrentIndex(1);
  for (QWidget* target : std::initializer_list<QWidget*>{&slider, &list}) {
    const QPointF at(5, 5);
    QWheelEvent wheel(at, at, {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    EXPECT_FALSE(wheel.isAccepted()) << target->metaObject()->className();
  }
  EXPECT_EQ(slider.value(), 64);
  EXPECT_EQ(list.currentIndex(), 1);
}

TEST(ConsoleControls, AListOpensOverItsControlWithTheCurrentItemInPlace)
{
  QWidget window;
  window.resize(300, 400);
  auto* list = new CALComboBox(&window);
  for (int i = 0; i < 30; ++i) list->addItem(QString::number(i));
  list->setGeometry(50, 180, 80, 20);
  list->setCurrentIndex(20);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  int activated = 0;
  QObject::connect(list, &QComboBox::activated, [&] { ++activated; });

  list->showPopup();
  QAbstractItemView* view = list->view();
  ASSERT_TRUE(view->isVisible());
  const QRect row = view->visualRect(view->model()->index(20, 0));
  ASSERT_GE(row.top(), 0);
  ASSERT_LE(row.bottom(), view->viewport()->height());
  const int rowMiddle = view->viewport()->mapToGlobal(row.center()).y();
  EXPECT_NEAR(rowMiddle, list->mapToGlobal(list->rect().center()).y(), 1);
  EXPECT_LE(view->viewport()->height(), CALComboBox::kVisibleRows * row.height());
  EXPECT_EQ(view->indexAt(QPoint(1, 1)).row(), 16);  // nine rows with the current one in the middle
  view->window()->grab().save(QStringLiteral("/tmp/console-list.png"));

  // Escape leaves the choice; a click on a row takes it once.
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_FALSE(view->isVisible());
  EXPECT_EQ(list->currentIndex(), 20);
  EXPECT_EQ(activated, 0);
  list->showPopup();
  const QRect next = view->visualRect(view->model()->index(21, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, next.center());
  EXPECT_EQ(list->currentIndex(), 21);
  EXPECT_EQ(activated, 1);
}

TEST(ConsoleControls, AVoiceLabelWritesWhiteOnDarkAndBlackOnLightColours)
{
  const struct {
    QColor colour;
    QColor text;
  } cases[] = {
      {QColor(128, 64, 128), Qt::white},  // 384: still dark
      {QColor(129, 64, 128), Qt::black},
      {QColor(255, 0, 0), Qt::white},
      {QColor(0, 255, 0), Qt::black},
      {QColor(255, 255, 0), Qt::black},
  };
  for (const auto& c : cases) EXPECT_EQ(CColorLabel::TextColorFor(c.colour), c.text) << c.colour.name().toStdString();

  CColorLabel label;
  label.resize(17, 21);
  label.SetNumber(0);
  EXPECT_EQ(label.text(), " 1");
  label.SetNumber(15);
  EXPECT_EQ(label.text(), "16");
  label.SetNumber(-1);
  EXPECT_TRUE(label.text().isEmpty());
  label.show();
  EXPECT_EQ(label.font().pixelSize(), 14);
}

// A button draws the picture of its state; a state beyond 0..2 changes
// nothing; disabled, a state without its own disabled picture shows that of
// state 0; a toggle button shows its toggle whether enabled or not.
TEST(ConsoleControls, ABitmapButtonDrawsThePictureOfItsState)
{
  const auto filled = [](QColor colour) {
    QPixmap picture(16, 16);
    picture.fill(colour);
    return picture;
  };
  const auto shown = [](QWidget& button) { return button.grab().toImage().pixelColor(8, 8); };
  CBitmapPushButton push;
  push.resize(16, 16);
  push.SetPictures(0, filled(Qt::red), filled(Qt::darkRed));
  push.SetPictures(1, filled(Qt::green), filled(Qt::darkGreen));
  push.SetPictures(2, filled(Qt::blue), filled(Qt::darkBlue));
  push.SetDisabledPicture(0, filled(Qt::gray));
  push.SetState(2);
  EXPECT_EQ(shown(push), QColor(Qt::blue));
  push.SetState(3);
  EXPECT_EQ(push.State(), 2);
  push.setEnabled(false);
  EXPECT_EQ(shown(push), QColor(Qt::gray));

  CBitmapToggleButton toggle;
  toggle.resize(16, 16);
  toggle.SetPictures(0, filled(Qt::red), filled(Qt::darkRed));
  toggle.SetDisabledPicture(0, filled(Qt::gray));
  toggle.setChecked(true);
  toggle.setEnabled(false);
  EXPECT_EQ(shown(toggle), QColor(Qt::darkRed));
}

using kvtest::ThreeOutputs;

TEST(ConsoleControls, APortListShowsTheChosenPortsWithAllDevicesForMoreThanOne)
{
  ThreeOutputs devices;
  const struct {
    uint32_t mask;
    std::vector<std::pair<QString, int>> items;
  } cases[] = {
      {0x06, {{"All devices", 255}, {"B", 1}, {"C", 2}}},
      {0x02, {{"B", 1}}},
      {0x30, {}},  // beyond the ports there are: nothing chosen
  };
  for (const auto& c : cases) {
    OutputPortMaskByte = c.mask;
    CConsoleComboBox list;
    list.addItem(QStringLiteral("old"), 7);
    EXPECT_EQ(list.FillDevices(2), !c.items.empty());
    std::vector<std::pair<QString, int>> items;
    for (int i = 0; i < list.count(); ++i) items.emplace_back(list.itemText(i), list.itemData(i).toInt());
    if (c.items.empty()) {
      EXPECT_EQ(items, (std::vector<std::pair<QString, int>>{{"old", 7}})) << c.mask;
      continue;
    }
    EXPECT_EQ(items, c.items) << c.mask;
    EXPECT_EQ(list.GetSelectedValue(), c.mask == 0x02 ? 1 : 2);
    EXPECT_FALSE(list.SelectValue(3));
    EXPECT_EQ(list.GetSelectedValue(), c.mask == 0x02 ? 1 : 2);
  }
}

}  // namespace
