#pragma once
// The iterations of PBKDF2-HMAC-SHA1 for several output blocks at once,
// with the processor's SHA instructions: one block's hashes wait on each
// other, so blocks side by side keep the core busy. A WinZip AES-256 entry
// needs four blocks of 1000 iterations each, which is most of its cost.
// Up to kMostLanes blocks a call.
#include <cstdint>

namespace ZipSha1Lanes {

constexpr unsigned kMostLanes = 4;

// Whether this processor has the instructions (SHA and SSE4.1), and they
// are not turned off.
bool Available();
// Turns them off (tests: the portable path gives the same keys) or on again.
void SetEnabled(bool on);

// A SHA-1 state or digest as five host-order words.
using Words = std::uint32_t[5];

// For each lane: `u` holds U1 of its block and `t` its running XOR (U1 on
// entry); runs iterations 2..`iterations` of HMAC with the key's `inner`
// and `outer` states (after their 64-byte pads), leaving the block's
// result in `t`. Only where Available().
void Iterate(const Words& inner, const Words& outer, Words* u, Words* t, unsigned lanes, int iterations);

}  // namespace ZipSha1Lanes
