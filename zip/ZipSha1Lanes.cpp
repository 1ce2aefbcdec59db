#include "zip/ZipSha1Lanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

#include <atomic>
#include <utility>

#include "zip/ZipSecret.h"

namespace ZipSha1Lanes {

namespace {

// The registers as the SHA instructions take them: the state's a (or a
// message's first word) in the highest lane.
template <unsigned N>
struct Lanes {
    __m128i abcd[N];
    __m128i e[N];
    __m128i w[4][N];  // message words, four at a time
};

// Four rounds of every lane; group G of the twenty. The message schedule
// makes W(G) in the slot W(G - 4) had.
template <int G, unsigned N>
__attribute__((target("sha,sse4.1"), always_inline)) inline void Group(Lanes<N>& l, __m128i (&prev)[N])
{
    __m128i x[N];
    for (unsigned s = 0; s < N; ++s) {
        if constexpr (G >= 4)
            l.w[G % 4][s] = _mm_sha1msg2_epu32(
                _mm_xor_si128(_mm_sha1msg1_epu32(l.w[G % 4][s], l.w[(G + 1) % 4][s]), l.w[(G + 2) % 4][s]),
                l.w[(G + 3) % 4][s]);
        if constexpr (G == 0)
            x[s] = _mm_add_epi32(l.e[s], l.w[0][s]);
        else
            x[s] = _mm_sha1nexte_epu32(prev[s], l.w[G % 4][s]);
    }
    for (unsigned s = 0; s < N; ++s) {
        prev[s] = l.abcd[s];
        l.abcd[s] = _mm_sha1rnds4_epu32(l.abcd[s], x[s], G / 5);
    }
}

template <unsigned N, int... G>
__attribute__((target("sha,sse4.1"), always_inline)) inline void Groups(Lanes<N>& l, __m128i (&prev)[N],
                                                                        std::integer_sequence<int, G...>)
{
    (Group<G, N>(l, prev), ...);
}

// One compression of every lane's 64-byte block (in l.w) into its state.
template <unsigned N>
__attribute__((target("sha,sse4.1"), always_inline)) inline void Compress(Lanes<N>& l)
{
    __m128i abcd0[N], e0[N], prev[N];
    for (unsigned s = 0; s < N; ++s) {
        abcd0[s] = l.abcd[s];
        e0[s] = l.e[s];
    }
    Groups(l, prev, std::make_integer_sequence<int, 20>());
    for (unsigned s = 0; s < N; ++s) {
        l.e[s] = _mm_sha1nexte_epu32(prev[s], e0[s]);
        l.abcd[s] = _mm_add_epi32(l.abcd[s], abcd0[s]);
    }
}

template <unsigned N>
__attribute__((target("sha,sse4.1"))) void IterateLanes(const Words& inner, const Words& outer, Words* u, Words* t,
                                                        int iterations)
{
    const __m128i innerAbcd = _mm_set_epi32(static_cast<int>(inner[0]), static_cast<int>(inner[1]),
                                            static_cast<int>(inner[2]), static_cast<int>(inner[3]));
    const __m128i innerE = _mm_set_epi32(static_cast<int>(inner[4]), 0, 0, 0);
    const __m128i outerAbcd = _mm_set_epi32(static_cast<int>(outer[0]), static_cast<int>(outer[1]),
                                            static_cast<int>(outer[2]), static_cast<int>(outer[3]));
    const __m128i outerE = _mm_set_epi32(static_cast<int>(outer[4]), 0, 0, 0);
    // The second block of each hash: the 20-byte value (the lanes' own
    // words), the end mark and the length of 64 + 20 bytes in bits.
    const __m128i mark = _mm_set_epi32(0, static_cast<int>(0x80000000u), 0, 0);
    const __m128i zero = _mm_setzero_si128();
    const __m128i length = _mm_set_epi32(0, 0, 0, 0x2A0);
    __m128i uAbcd[N], uE[N], tAbcd[N], tE[N];
    for (unsigned s = 0; s < N; ++s) {
        uAbcd[s] = _mm_set_epi32(static_cast<int>(u[s][0]), static_cast<int>(u[s][1]), static_cast<int>(u[s][2]),
                                 static_cast<int>(u[s][3]));
        uE[s] = _mm_set_epi32(static_cast<int>(u[s][4]), 0, 0, 0);
        tAbcd[s] = _mm_set_epi32(static_cast<int>(t[s][0]), static_cast<int>(t[s][1]), static_cast<int>(t[s][2]),
                                 static_cast<int>(t[s][3]));
        tE[s] = _mm_set_epi32(static_cast<int>(t[s][4]), 0, 0, 0);
    }
    Lanes<N> l;
    for (int i = 1; i < iterations; ++i) {
        for (unsigned s = 0; s < N; ++s) {
            l.abcd[s] = innerAbcd;
            l.e[s] = innerE;
            l.w[0][s] = uAbcd[s];
            l.w[1][s] = _mm_or_si128(uE[s], mark);
            l.w[2][s] = zero;
            l.w[3][s] = length;
        }
        Compress(l);
        for (unsigned s = 0; s < N; ++s) {
            l.w[0][s] = l.abcd[s];
            l.w[1][s] = _mm_or_si128(l.e[s], mark);
            l.w[2][s] = zero;
            l.w[3][s] = length;
            l.abcd[s] = outerAbcd;
            l.e[s] = outerE;
        }
        Compress(l);
        for (unsigned s = 0; s < N; ++s) {
            uAbcd[s] = l.abcd[s];
            uE[s] = l.e[s];
            tAbcd[s] = _mm_xor_si128(tAbcd[s], uAbcd[s]);
            tE[s] = _mm_xor_si128(tE[s], uE[s]);
        }
    }
    for (unsigned s = 0; s < N; ++s) {
        t[s][0] = static_cast<std::uint32_t>(_mm_extract_epi32(tAbcd[s], 3));
        t[s][1] = static_cast<std::uint32_t>(_mm_extract_epi32(tAbcd[s], 2));
        t[s][2] = static_cast<std::uint32_t>(_mm_extract_epi32(tAbcd[s], 1));
        t[s][3] = static_cast<std::uint32_t>(_mm_extract_epi32(tAbcd[s], 0));
        t[s][4] = static_cast<std::uint32_t>(_mm_extract_epi32(tE[s], 3));
        // U as well, for a caller that goes on from it.
        u[s][0] = static_cast<std::uint32_t>(_mm_extract_epi32(uAbcd[s], 3));
        u[s][1] = static_cast<std::uint32_t>(_mm_extract_epi32(uAbcd[s], 2));
        u[s][2] = static_cast<std::uint32_t>(_mm_extract_epi32(uAbcd[s], 1));
        u[s][3] = static_cast<std::uint32_t>(_mm_extract_epi32(uAbcd[s], 0));
        u[s][4] = static_cast<std::uint32_t>(_mm_extract_epi32(uE[s], 3));
    }
    // Key material stays in no stack slot once the caller has its result.
    CZipSecret::Wipe(&l, sizeof l);
    CZipSecret::Wipe(uAbcd, sizeof uAbcd);
    CZipSecret::Wipe(uE, sizeof uE);
    CZipSecret::Wipe(tAbcd, sizeof tAbcd);
    CZipSecret::Wipe(tE, sizeof tE);
}

bool Detect()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1) || !(c & bit_SSSE3))
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
}

}  // namespace

std::atomic<bool> g_enabled{true};

bool Available()
{
    static const bool available = Detect();
    return available && g_enabled.load(std::memory_order_relaxed);
}

void SetEnabled(bool on)
{
    g_enabled = on;
}

void Iterate(const Words& inner, const Words& outer, Words* u, Words* t, unsigned lanes, int iterations)
{
    // Two lanes at a time: four would need more registers than the
    // processor has, and ran slower here.
    unsigned s = 0;
    for (; s + 2 <= lanes; s += 2)
        IterateLanes<2>(inner, outer, u + s, t + s, iterations);
    if (s < lanes)
        IterateLanes<1>(inner, outer, u + s, t + s, iterations);
}

}  // namespace ZipSha1Lanes

#else

namespace ZipSha1Lanes {

// Other processors take the portable path.
bool Available() { return false; }
void SetEnabled(bool) {}
void Iterate(const Words&, const Words&, Words*, Words*, unsigned, int) {}

}  // namespace ZipSha1Lanes

#endif
