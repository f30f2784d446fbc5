// The program's main window. For now an empty frame with the program's
// title; the frame's bars and the MDI area come with the application shell.
#pragma once

#include <QMainWindow>

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
};
