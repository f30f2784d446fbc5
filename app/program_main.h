// The program from its QApplication to its exit code: the platform services,
// the application object, the event loop and the shutdown.
#pragma once

class QApplication;

int RunProgram(QApplication& app);
