#pragma once
// What a program printed counts only once it reached its destination: a
// full disk or a closed pipe behind standard output is an error, not a
// silent loss (`tervax-cli recovery-key > /dev/full`).

namespace platform {

// Gives standard output, when it is not a terminal, a buffer that holds a
// whole help or status text: a write error then comes at the close, with
// its reason, rather than in a flush halfway whose reason is gone.
void HoldStandardOutput();

// Flushes and closes standard output. On a write error, says so on
// standard error ("<program>: write error: <reason>") and returns false;
// the caller then exits non-zero. Nothing may be printed to standard output
// afterwards.
bool CloseStandardOutput(const char* program);

}  // namespace platform
