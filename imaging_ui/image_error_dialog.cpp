/*
 * Shows the imaging library's error reports in a modal window. The callback that
 * InstallImageErrorDialog registers builds a new CImageErrorDlg for each report and waits in
 * exec() until it is closed, so nothing carries over from one report to the next.
 */
#include "imaging_ui/image_error_dialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "imaging/gear_image.h"

CImageErrorDlg::CImageErrorDlg(const std::string& report, QWidget* parent)
    : QDialog(parent), m_log(new QPlainTextEdit(this)), m_close(new QPushButton(tr("&Close"), this))
{
  setWindowTitle(QStringLiteral("Error Report"));
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
  auto* label = new QLabel(QStringLiteral("&Error Stack:"), this);
  label->setBuddy(m_log);
  m_log->setReadOnly(true);
  m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
  QString text = QString::fromStdString(report);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  m_log->setPlainText(text);
  // A long report opens at its last lines.
  m_log->moveCursor(QTextCursor::End);
  m_log->ensureCursorVisible();
  auto* grid = new QGridLayout(this);
  grid->addWidget(icon, 0, 0);
  grid->addWidget(m_close, 0, 3);
  grid->addWidget(label, 1, 0, 1, 4);
  grid->addWidget(m_log, 2, 0, 1, 4);
  int column = 0;
  for (const char* name : {"&Save Log...", "&To Clipboard", "&Clear Log"}) {
    auto* button = new QPushButton(QString::fromUtf8(name), this);
    button->setEnabled(false);
    grid->addWidget(button, 3, column++);
  }
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
  resize(520, 320);
  // Centres on the parent, or on the primary screen's free area without one: a 1000 x 800 area at
  // (0, 0) puts the 520 x 320 window at (240, 240).
  if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
    const QRect area = parent ? parent->geometry() : screen->availableGeometry();
    move(area.center() - rect().center());
  }
}

void InstallImageErrorDialog(QWidget* parent)
{
  // The callback can outlive the parent; QPointer then turns null and the dialog opens without a
  // parent.
  QPointer<QWidget> owner(parent);
  InstallGearErrorSink([owner](const std::string& report) {
    QApplication::beep();
    CImageErrorDlg dialog(report, owner.data());
    dialog.exec();
  });
}
