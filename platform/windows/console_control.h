// The console control handler that raises the break flag; named here so that
// a test can call it where the system delivers no console event.
#pragma once

#include <windows.h>

namespace kiv {

BOOL WINAPI onConsoleControl(DWORD event);

}  // namespace kiv
