/*
 * Runs a question as a modal QMessageBox and maps the button that ended it back to a
 * MessageAnswer. The icon, the button set and the escape button are all set before the box runs,
 * so closing it yields an answer just as a click does.
 */
#include "platform/qt/qt_questions.h"

#include <QApplication>
#include <QMessageBox>

namespace kv {

MessageAnswer QtQuestions::Ask(std::string_view text, std::string_view caption, MessageIcon icon,
                               MessageButtons buttons)
{
  QMessageBox box(QApplication::activeWindow());
  box.setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
  box.setWindowTitle(caption.empty() ? QApplication::applicationName()
                                     : QString::fromUtf8(caption.data(), qsizetype(caption.size())));
  switch (icon) {
    case MessageIcon::None:
      box.setIcon(QMessageBox::NoIcon);
      break;
    case MessageIcon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case MessageIcon::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case MessageIcon::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case MessageIcon::Question:
      box.setIcon(QMessageBox::Question);
      break;
  }
  // Cancel suits the two sets that contain it; Ok and YesNo replace it, since the escape button
  // has to be one the box shows.
  QMessageBox::StandardButton escape = QMessageBox::Cancel;
  switch (buttons) {
    case MessageButtons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      escape = QMessageBox::Ok;
      break;
    case MessageButtons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case MessageButtons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      escape = QMessageBox::No;
      break;
    case MessageButtons::YesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
  }
  box.setEscapeButton(escape);
  box.exec();
  // Esc or the window's close button counts as the escape button, so closing a YesNo box arrives
  // here as No. With no clicked button the result is NoButton, which falls to SafeAnswer.
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok:
      return MessageAnswer::Ok;
    case QMessageBox::Yes:
      return MessageAnswer::Yes;
    case QMessageBox::No:
      return MessageAnswer::No;
    case QMessageBox::Cancel:
      return MessageAnswer::Cancel;
    default:
      return SafeAnswer(buttons);
  }
}

}  // namespace kv
