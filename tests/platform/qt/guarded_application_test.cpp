// The program's application object: an exception escaping the handling of
// an event shows the critical-error message, and the program goes on
// handling events. These tests run under that object, so the program brings
// its own main.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "platform/core/questions.h"
#include "platform/qt/guarded_application.h"
#include "platform/qt/qt_questions.h"
#include "support/global_state.h"

namespace {

using kv::GuardedApplication;

// A window whose handlers throw while told to.
class FaultyWidget : public QWidget {
 public:
  bool throwOnPress = false;
  bool throwOnPaint = false;
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override
  {
    if (throwOnPress)
      throw std::runtime_error("press");
    ++presses;
  }
  void paintEvent(QPaintEvent*) override
  {
    QPainter(this).fillRect(rect(), Qt::white);
    if (throwOnPaint)
      throw std::runtime_error("paint");
  }
};

class GuardedApplicationTest : public testing::Test {
 protected:
  void SetUp() override
  {
    widget.resize(200, 100);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // Every message box is answered as it shows.
    connect = QObject::connect(&answerer, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts.push_back(box->text());
        icons.push_back(box->icon());
        box->accept();
      }
    });
    answerer.start(10);
  }
  void TearDown() override { QObject::disconnect(connect); }

  kv::QtQuestions questions;
  kv::ScopedQuestions scope{questions};
  FaultyWidget widget;
  QTimer answerer;
  QMetaObject::Connection connect;
  std::vector<QString> texts;
  std::vector<QMessageBox::Icon> icons;
};

TEST_F(GuardedApplicationTest, AThrowingMouseHandlerShowsTheCriticalErrorAndTheProgramGoesOn)
{
  ASSERT_NE(dynamic_cast<GuardedApplication*>(QCoreApplication::instance()), nullptr);
  widget.throwOnPress = true;
  QTest::mouseClick(&widget, Qt::LeftButton);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].startsWith("A critical error has occurred.")) << texts[0].toStdString();
  EXPECT_EQ(icons[0], QMessageBox::Critical);
  // The same window goes on taking clicks.
  widget.throwOnPress = false;
  QTest::mouseClick(&widget, Qt::LeftButton);
  EXPECT_EQ(widget.presses, 1);
  EXPECT_EQ(texts.size(), 1u);
}

TEST_F(GuardedApplicationTest, ATimerAndAPaintThatThrowAreReportedOnceEach)
{
  bool fired = false;
  QTimer::singleShot(0, [&fired] {
    fired = true;
    throw std::runtime_error("timer");
  });
  QTest::qWait(30);
  EXPECT_TRUE(fired);
  ASSERT_EQ(texts.size(), 1u);

  // A paint that fails is reported, not repeated while the message is up.
  widget.throwOnPaint = true;
  widget.repaint();
  widget.throwOnPaint = false;
  QTest::qWait(30);
  EXPECT_EQ(texts.size(), 2u);
  const QImage shown = widget.grab().toImage();
  EXPECT_EQ(shown.pixelColor(10, 10), QColor(Qt::white));
}

}  // namespace

int main(int argc, char** argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  GuardedApplication app(argc, argv);
  kvtest::InstallGlobalStateReset();
  return RUN_ALL_TESTS();
}
