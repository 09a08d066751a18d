// SHA-256 and base64 as constant expressions. The pin map's page names its
// own style and script in its Content-Security-Policy by their SHA-256
// hashes; both texts are constants, so the compiler computes the hashes
// and the program spends no time on them. The same functions run at run
// time as well, which is how the tests check them.
#ifndef OEM_PINMAP_SHA256_H
#define OEM_PINMAP_SHA256_H

#include <stddef.h>
#include <stdint.h>

#define SHA256_DIGEST_LEN 32
#define SHA256_BASE64_LEN 44 // base64 of a digest, with its one '=' of padding

typedef struct _sha256_digest_t {
    uint8_t bytes[SHA256_DIGEST_LEN];
} sha256_digest_t;

typedef struct _sha256_base64_t {
    char text[SHA256_BASE64_LEN + 1];
} sha256_base64_t;

// The round constants: the first 32 bits of the fractional parts of the
// cube roots of the first 64 primes.
inline constexpr uint32_t sha256_round_constant[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2,
};

// The initial hash value: the first 32 bits of the fractional parts of the
// square roots of the first 8 primes.
inline constexpr uint32_t sha256_initial_hash[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

constexpr uint32_t sha256_rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// Byte `at` of the padded message: the text, one 0x80 byte, zeros, and the
// text's length in bits as a big-endian 64-bit number in the last 8 bytes.
constexpr uint8_t sha256_padded_byte(const char *text, size_t len, size_t padded_len, size_t at)
{
    if (at < len)
        return (uint8_t)text[at];
    if (at == len)
        return 0x80;
    if (at + 8 < padded_len)
        return 0;
    int shift = (int)(8 * (padded_len - 1 - at));
    return (uint8_t)(((uint64_t)len * 8) >> shift);
}

// One 64-byte block of the padded message, starting at `start`, into `h`.
constexpr void sha256_block(uint32_t h[8], const char *text, size_t len, size_t padded_len,
                            size_t start)
{
    uint32_t w[64] = {};
    for (int t = 0; t < 16; t++) {
        for (int b = 0; b < 4; b++)
            w[t] = (w[t] << 8) | sha256_padded_byte(text, len, padded_len, start + 4 * t + b);
    }
    for (int t = 16; t < 64; t++) {
        uint32_t s0 = sha256_rotr(w[t - 15], 7) ^ sha256_rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        uint32_t s1 = sha256_rotr(w[t - 2], 17) ^ sha256_rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t v[8] = {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7]};
    for (int t = 0; t < 64; t++) {
        uint32_t s1 = sha256_rotr(v[4], 6) ^ sha256_rotr(v[4], 11) ^ sha256_rotr(v[4], 25);
        uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
        uint32_t t1 = v[7] + s1 + choice + sha256_round_constant[t] + w[t];
        uint32_t s0 = sha256_rotr(v[0], 2) ^ sha256_rotr(v[0], 13) ^ sha256_rotr(v[0], 22);
        uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        for (int k = 7; k > 0; k--)
            v[k] = v[k - 1];
        v[4] += t1;
        v[0] = t1 + s0 + majority;
    }
    for (int k = 0; k < 8; k++)
        h[k] += v[k];
}

constexpr sha256_digest_t sha256(const char *text, size_t len)
{
    // Room for the 0x80 byte and the 8-byte length, rounded up to blocks.
    size_t padded_len = (len + 1 + 8 + 63) / 64 * 64;
    uint32_t h[8] = {};
    for (int k = 0; k < 8; k++)
        h[k] = sha256_initial_hash[k];
    for (size_t start = 0; start < padded_len; start += 64)
        sha256_block(h, text, len, padded_len, start);
    sha256_digest_t d = {};
    for (int k = 0; k < 32; k++)
        d.bytes[k] = (uint8_t)(h[k / 4] >> (24 - 8 * (k % 4)));
    return d;
}

inline constexpr char base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The standard base64 of `n` bytes, padded with '=', into `text`, which
// holds 4 * ((n + 2) / 3) characters and a NUL.
constexpr void base64_encode(const uint8_t *bytes, size_t n, char *text)
{
    size_t out = 0;
    for (size_t at = 0; at < n; at += 3) {
        uint32_t group = (uint32_t)bytes[at] << 16;
        if (at + 1 < n)
            group |= (uint32_t)bytes[at + 1] << 8;
        if (at + 2 < n)
            group |= bytes[at + 2];
        text[out++] = base64_alphabet[(group >> 18) & 63];
        text[out++] = base64_alphabet[(group >> 12) & 63];
        text[out++] = at + 1 < n ? base64_alphabet[(group >> 6) & 63] : '=';
        text[out++] = at + 2 < n ? base64_alphabet[group & 63] : '=';
    }
    text[out] = '\0';
}

constexpr sha256_base64_t sha256_base64(const char *text, size_t len)
{
    sha256_digest_t d = sha256(text, len);
    sha256_base64_t b = {};
    base64_encode(d.bytes, SHA256_DIGEST_LEN, b.text);
    return b;
}

#endif
