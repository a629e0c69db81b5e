// Turning Win32 failures into Errors at the call that failed (Windows only).
#ifndef VANTOR_BASE_WIN_ERROR_H_
#define VANTOR_BASE_WIN_ERROR_H_

#include <string>

#include "base/error.h"

namespace vantor {

// "<call>: <system text> (code N)" for a GetLastError() value.
Error WinError(const char* call, unsigned long code);

// The address of `proc` in the system DLL `dll`, loaded from the Windows
// system folder only (never from the program's folder or the current one),
// or null. Both are looked up once and kept.
void* SystemProc(const wchar_t* dll, const char* proc);

}  // namespace vantor

#endif  // VANTOR_BASE_WIN_ERROR_H_
