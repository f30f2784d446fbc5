// Puts the program-wide state of every engine subsystem back to its start-up
// form. The test mains call it before each test, so no test sees what an
// earlier one left installed or current.
#pragma once

namespace kvtest {

void ResetGlobalState();
/// Makes GoogleTest call ResetGlobalState before each test.
void InstallGlobalStateReset();

}  // namespace kvtest
