// Starting Explorer with one target, the way the desktop opens links and
// folders on Windows. Windows only.
#ifndef VANTOR_SHELL_EXPLORER_WIN_H_
#define VANTOR_SHELL_EXPLORER_WIN_H_

#include <windows.h>

#include <string>

#include "base/error.h"

namespace vantor::shell {

// Starts the program `explorer` (a full path) with `target` as its one
// argument and hands back its process handle, which the caller closes.
Result<HANDLE> StartExplorer(const std::wstring& explorer, const std::wstring& target);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_EXPLORER_WIN_H_
