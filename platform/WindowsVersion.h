#pragma once
// The "Windows 6.0" flag: the program skips some class-root and machine-wide
// writes when it is set. It is always false here; tests may force it.
namespace platform {

bool IsWindows60();
void SetWindows60ForTests(bool value);

}  // namespace platform
