/*
 * Computes MD5 over 64-byte blocks. Update gathers bytes in m_buffer until a block is whole and
 * passes whole blocks straight to Transform, which runs four rounds of sixteen steps over each
 * block and adds the result into m_state. Final appends the padding and the bit length through
 * Update itself, so the last block takes the same path. It then writes m_state out low byte first
 * and calls Init, so the object can be reused.
 */
#include "engine/checks/md5.h"

#include "engine/checks/hex_text.h"

#include <cstring>

namespace {

// Little-endian load; compilers turn it into one move on x86.
inline uint32_t Load32(const uint8_t* p) {
    // Builds each message word byte by byte, so the result is the same on any host byte order and
    // the blocks need no alignment.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// s is always between 4 and 23 here, so neither shift is by 0 or by 32.
inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The round functions in their cheapest equivalent forms: F and I as RFC 1321
// gives them with one operation fewer, G split into two independent terms that
// can be added without waiting for each other.
#define MD5_F(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define MD5_H(b, c, d) ((b) ^ (c) ^ (d))
#define MD5_I(b, c, d) ((c) ^ ((b) | ~(d)))

// One step: adds the round function, the message word and the step constant into a, rotates, then
// adds b; each following step names the registers rotated by one place (a,b,c,d, then d,a,b,c).
#define MD5_STEP(f, a, b, c, d, x, t, s) \
    a += f((b), (c), (d)) + (x) + (t);   \
    a = Rotl(a, s) + (b)

// G is (b & d) | (c & ~d); the two terms never share a set bit, so adding them equals OR-ing them,
// and the first sum does not wait for b.
#define MD5_STEP_G(a, b, c, d, x, t, s) \
    a += ((x) + (t)) + ((c) & ~(d));    \
    a += ((b) & (d));                   \
    a = Rotl(a, s) + (b)

}  // namespace

// Resets to the standard initial chaining values and a zero length; clearing m_buffer drops any
// bytes of an earlier message.
void CMD5::Init() {
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_bitCount = 0;
    std::memset(m_buffer, 0, sizeof m_buffer);
}

void CMD5::Transform(const uint8_t* blocks, size_t count) {
    uint32_t a = m_state[0];
    uint32_t b = m_state[1];
    uint32_t c = m_state[2];
    uint32_t d = m_state[3];
    // a..d stay in locals across all the blocks and are stored back only once at the end.
    for (; count > 0; --count, blocks += kBlockSize) {
        const uint32_t x0 = Load32(blocks + 0), x1 = Load32(blocks + 4), x2 = Load32(blocks + 8),
                       x3 = Load32(blocks + 12), x4 = Load32(blocks + 16), x5 = Load32(blocks + 20),
                       x6 = Load32(blocks + 24), x7 = Load32(blocks + 28), x8 = Load32(blocks + 32),
                       x9 = Load32(blocks + 36), x10 = Load32(blocks + 40),
                       x11 = Load32(blocks + 44), x12 = Load32(blocks + 48),
                       x13 = Load32(blocks + 52), x14 = Load32(blocks + 56),
                       x15 = Load32(blocks + 60);
        // The values at the start of the block, added back after the 64 steps.
        const uint32_t aa = a, bb = b, cc = c, dd = d;

        MD5_STEP(MD5_F, a, b, c, d, x0, 0xd76aa478, 7);
        MD5_STEP(MD5_F, d, a, b, c, x1, 0xe8c7b756, 12);
        MD5_STEP(MD5_F, c, d, a, b, x2, 0x242070db, 17);
        MD5_STEP(MD5_F, b, c, d, a, x3, 0xc1bdceee, 22);
        MD5_STEP(MD5_F, a, b, c, d, x4, 0xf57c0faf, 7);
        MD5_STEP(MD5_F, d, a, b, c, x5, 0x4787c62a, 12);
        MD5_STEP(MD5_F, c, d, a, b, x6, 0xa8304613, 17);
        MD5_STEP(MD5_F, b, c, d, a, x7, 0xfd469501, 22);
        MD5_STEP(MD5_F, a, b, c, d, x8, 0x698098d8, 7);
        MD5_STEP(MD5_F, d, a, b, c, x9, 0x8b44f7af, 12);
        MD5_STEP(MD5_F, c, d, a, b, x10, 0xffff5bb1, 17);
        MD5_STEP(MD5_F, b, c, d, a, x11, 0x895cd7be, 22);
        MD5_STEP(MD5_F, a, b, c, d, x12, 0x6b901122, 7);
        MD5_STEP(MD5_F, d, a, b, c, x13, 0xfd987193, 12);
        MD5_STEP(MD5_F, c, d, a, b, x14, 0xa679438e, 17);
        MD5_STEP(MD5_F, b, c, d, a, x15, 0x49b40821, 22);

        // Round 2 takes the words 1, 6, 11, 0, ...: each index is 5 more than the last, modulo 16.
        MD5_STEP_G(a, b, c, d, x1, 0xf61e2562, 5);
        MD5_STEP_G(d, a, b, c, x6, 0xc040b340, 9);
        MD5_STEP_G(c, d, a, b, x11, 0x265e5a51, 14);
        MD5_STEP_G(b, c, d, a, x0, 0xe9b6c7aa, 20);
        MD5_STEP_G(a, b, c, d, x5, 0xd62f105d, 5);
        MD5_STEP_G(d, a, b, c, x10, 0x02441453, 9);
        MD5_STEP_G(c, d, a, b, x15, 0xd8a1e681, 14);
        MD5_STEP_G(b, c, d, a, x4, 0xe7d3fbc8, 20);
        MD5_STEP_G(a, b, c, d, x9, 0x21e1cde6, 5);
        MD5_STEP_G(d, a, b, c, x14, 0xc33707d6, 9);
        MD5_STEP_G(c, d, a, b, x3, 0xf4d50d87, 14);
        MD5_STEP_G(b, c, d, a, x8, 0x455a14ed, 20);
        MD5_STEP_G(a, b, c, d, x13, 0xa9e3e905, 5);
        MD5_STEP_G(d, a, b, c, x2, 0xfcefa3f8, 9);
        MD5_STEP_G(c, d, a, b, x7, 0x676f02d9, 14);
        MD5_STEP_G(b, c, d, a, x12, 0x8d2a4c8a, 20);

        // Round 3 steps by 3 modulo 16: 5, 8, 11, 14, 1, ...
        MD5_STEP(MD5_H, a, b, c, d, x5, 0xfffa3942, 4);
        MD5_STEP(MD5_H, d, a, b, c, x8, 0x8771f681, 11);
        MD5_STEP(MD5_H, c, d, a, b, x11, 0x6d9d6122, 16);
        MD5_STEP(MD5_H, b, c, d, a, x14, 0xfde5380c, 23);
        MD5_STEP(MD5_H, a, b, c, d, x1, 0xa4beea44, 4);
        MD5_STEP(MD5_H, d, a, b, c, x4, 0x4bdecfa9, 11);
        MD5_STEP(MD5_H, c, d, a, b, x7, 0xf6bb4b60, 16);
        MD5_STEP(MD5_H, b, c, d, a, x10, 0xbebfbc70, 23);
        MD5_STEP(MD5_H, a, b, c, d, x13, 0x289b7ec6, 4);
        MD5_STEP(MD5_H, d, a, b, c, x0, 0xeaa127fa, 11);
        MD5_STEP(MD5_H, c, d, a, b, x3, 0xd4ef3085, 16);
        MD5_STEP(MD5_H, b, c, d, a, x6, 0x04881d05, 23);
        MD5_STEP(MD5_H, a, b, c, d, x9, 0xd9d4d039, 4);
        MD5_STEP(MD5_H, d, a, b, c, x12, 0xe6db99e5, 11);
        MD5_STEP(MD5_H, c, d, a, b, x15, 0x1fa27cf8, 16);
        MD5_STEP(MD5_H, b, c, d, a, x2, 0xc4ac5665, 23);

        // Round 4 steps by 7 modulo 16: 0, 7, 14, 5, ...
        MD5_STEP(MD5_I, a, b, c, d, x0, 0xf4292244, 6);
        MD5_STEP(MD5_I, d, a, b, c, x7, 0x432aff97, 10);
        MD5_STEP(MD5_I, c, d, a, b, x14, 0xab9423a7, 15);
        MD5_STEP(MD5_I, b, c, d, a, x5, 0xfc93a039, 21);
        MD5_STEP(MD5_I, a, b, c, d, x12, 0x655b59c3, 6);
        MD5_STEP(MD5_I, d, a, b, c, x3, 0x8f0ccc92, 10);
        MD5_STEP(MD5_I, c, d, a, b, x10, 0xffeff47d, 15);
        MD5_STEP(MD5_I, b, c, d, a, x1, 0x85845dd1, 21);
        MD5_STEP(MD5_I, a, b, c, d, x8, 0x6fa87e4f, 6);
        MD5_STEP(MD5_I, d, a, b, c, x15, 0xfe2ce6e0, 10);
        MD5_STEP(MD5_I, c, d, a, b, x6, 0xa3014314, 15);
        MD5_STEP(MD5_I, b, c, d, a, x13, 0x4e0811a1, 21);
        MD5_STEP(MD5_I, a, b, c, d, x4, 0xf7537e82, 6);
        MD5_STEP(MD5_I, d, a, b, c, x11, 0xbd3af235, 10);
        MD5_STEP(MD5_I, c, d, a, b, x2, 0x2ad7d2bb, 15);
        MD5_STEP(MD5_I, b, c, d, a, x9, 0xeb86d391, 21);

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    m_state[0] = a;
    m_state[1] = b;
    m_state[2] = c;
    m_state[3] = d;
}

void CMD5::Update(const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Bytes already waiting in m_buffer, taken from the count before it grows: after 100 bytes,
    // 100 % 64 = 36.
    size_t used = static_cast<size_t>((m_bitCount >> 3) % kBlockSize);
    // The count is raised before the input is consumed; length << 3 wraps modulo 2^64.
    m_bitCount += static_cast<uint64_t>(length) << 3;

    if (used > 0) {
        size_t take = kBlockSize - used;
        // Too few bytes to complete the block: they are stashed and the method returns.
        if (length < take) {
            std::memcpy(m_buffer + used, p, length);
            return;
        }
        std::memcpy(m_buffer + used, p, take);
        Transform(m_buffer, 1);
        p += take;
        length -= take;
    }
    // Whole blocks straight from the caller's bytes, without copying.
    size_t blocks = length / kBlockSize;
    if (blocks > 0) {
        Transform(p, blocks);
        p += blocks * kBlockSize;
        length -= blocks * kBlockSize;
    }
    // The tail, shorter than a block, starts a fresh buffer.
    if (length > 0) {
        std::memcpy(m_buffer, p, length);
    }
}

CMD5::Digest CMD5::Final() {
    // 0x80, zeros up to 56 bytes modulo 64, then the bit count, low byte first.
    uint8_t length[8];
    // The count is captured now, because the Update calls below add the padding to m_bitCount.
    uint64_t bits = m_bitCount;
    for (uint8_t& byte : length) {
        byte = static_cast<uint8_t>(bits);
        bits >>= 8;
    }
    size_t used = static_cast<size_t>((m_bitCount >> 3) % kBlockSize);
    // Pads to 56 modulo 64 so that the 8-byte count ends a block: with 36 used, 20 bytes are
    // added; with 60 used, 60 are added (spilling into a new block); with exactly 56 used, a full
    // 64 are added.
    size_t padLength = used < 56 ? 56 - used : 120 - used;
    // 0x80 followed by zeros: a single 1 bit after the message, then zero bits.
    static const uint8_t kPadding[kBlockSize] = {0x80};
    Update(kPadding, padLength);
    Update(length, sizeof length);

    Digest digest;
    // Each state word is written low byte first.
    for (size_t i = 0; i < 4; ++i) {
        digest[4 * i] = static_cast<uint8_t>(m_state[i]);
        digest[4 * i + 1] = static_cast<uint8_t>(m_state[i] >> 8);
        digest[4 * i + 2] = static_cast<uint8_t>(m_state[i] >> 16);
        digest[4 * i + 3] = static_cast<uint8_t>(m_state[i] >> 24);
    }
    // Resets, so the next Update starts a new message.
    Init();
    return digest;
}

std::string DigestToHex(const CMD5::Digest& digest) {
    return LowerHex(digest.data(), digest.size());
}
