/*
 * Expands a 32-byte key and encrypts or decrypts 16-byte blocks with it, each block independently
 * of the others. expandKey() has to run first, as the other cipher routines take its round keys.
 * The single-block functions use the look-up tables, while the bulk functions work in place and
 * choose between processor instructions and tables on each call. Decryption takes the same
 * schedule as encryption and derives its reversed form itself. The constant tables and the
 * remembered processor check are all that calls share.
 */
#include "AESCore.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVEX_AES_HARDWARE 1
#endif

// The audit log of a whole day is re-enciphered at every entry, so the bulk routines must stay
// far above 100 MB/s. Two routes give that: the processor's AES instructions where present, and
// the classic 32-bit table formulation elsewhere. Both are plain FIPS-197 AES-256 and must give
// identical bytes; the tables are derived from the field arithmetic at compile time instead of
// being typed in, so a wrong constant cannot hide in them.

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

// Doubles a value in the AES field. A bit pushed out at the top is folded back with 0x1b: 0x57
// gives 0xae, and 0xae gives 0x5c ^ 0x1b = 0x47.
constexpr u8 xtime(u8 x) { return u8((x << 1) ^ ((x & 0x80) ? 0x1b : 0x00)); }

// Multiplies in the same field by adding (XOR) the doublings of a that the bits of b select:
// gmul(0x57, 3) is 0x57 ^ 0xae = 0xf9.
constexpr u8 gmul(u8 a, u8 b)
{
    u8 p = 0;
    while (b) {
        if (b & 1) p ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return p;
}

constexpr u8 rotl8(u8 x, int n) { return u8((x << n) | (x >> (8 - n))); }
// Zero is handled apart because shifting a 32-bit value by 32 is undefined in C++, and
// makeTables() does call this with 0.
constexpr u32 rotr32(u32 x, int n) { return n == 0 ? x : (x >> n) | (x << (32 - n)); }

struct Tables
{
    u8 sbox[256];
    u8 invSbox[256];
    // te[k][x]: one column of MixColumns(SubBytes) for byte x entering at row k.
    u32 te[4][256];
    // td[k][x]: one column of InvMixColumns(InvSubBytes) for byte x entering at row k.
    u32 td[4][256];
};

constexpr Tables makeTables()
{
    Tables t{};
    // Powers of the generator 3 give the multiplicative inverse without a search.
    u8 power[256] = {};
    u8 logarithm[256] = {};
    u8 x = 1;
    // The powers of 3 run through all 255 non-zero values before repeating: 1, 3, 5, 15 and so on.
    // x ^ xtime(x) is 3 times x. Zero is no power, so logarithm[0] means nothing and must not be
    // used.
    for (int i = 0; i < 255; ++i) {
        power[i] = x;
        logarithm[x] = u8(i);
        x = u8(x ^ xtime(x));
    }
    for (int a = 0; a < 256; ++a) {
        // The inverse of 3^n is 3^(255-n). For a = 1 the logarithm is 0, and the remainder turns
        // 255 into index 0, giving 1 again. Zero has no inverse and is mapped to itself.
        const u8 inverse = a == 0 ? 0 : power[(255 - logarithm[a]) % 255];
        // The affine step of the S-box. For a = 0 all rotated terms vanish and 0x63 is left.
        const u8 s = u8(inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^ rotl8(inverse, 3)
                        ^ rotl8(inverse, 4) ^ 0x63);
        t.sbox[a] = s;
        t.invSbox[s] = u8(a);
    }
    for (int a = 0; a < 256; ++a) {
        const u8 s = t.sbox[a];
        // One column with row 0 in the top byte. For a = 0, s is 0x63, its double 0xc6 and its
        // triple 0xa5, so e is 0xc66363a5.
        const u32 e = (u32(gmul(s, 2)) << 24) | (u32(s) << 16) | (u32(s) << 8) | u32(gmul(s, 3));
        const u8 v = t.invSbox[a];
        const u32 d = (u32(gmul(v, 14)) << 24) | (u32(gmul(v, 9)) << 16) | (u32(gmul(v, 13)) << 8)
                      | u32(gmul(v, 11));
        for (int k = 0; k < 4; ++k) {
            // Each column of the MixColumns matrix is the previous one moved down a row, so the
            // tables for rows 1 to 3 are byte rotations of the first: te[1][0] is 0xa5c66363.
            t.te[k][a] = rotr32(e, 8 * k);
            t.td[k][a] = rotr32(d, 8 * k);
        }
    }
    return t;
}

constexpr Tables kTables = makeTables();
static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x53] == 0xed && kTables.sbox[0xff] == 0x16,
              "S-box differs from FIPS-197");

// Four words for the initial key addition and for each round: 4 * 15 = 60 words, or 240 bytes,
// with the 14 rounds of AES-256.
constexpr int kWords = 4 * (AESCore::kRounds + 1);

// Puts byte 0 on top whatever the machine's own byte order. The shifts in the round code and
// store32() count on this.
inline u32 load32(const u8 *p)
{
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}

inline void store32(u8 *p, u32 v)
{
    p[0] = u8(v >> 24);
    p[1] = u8(v >> 16);
    p[2] = u8(v >> 8);
    p[3] = u8(v);
}

// Row 0 is the top byte: row 3 of 0xc66363a5 is 0xa5.
inline u8 byteOf(u32 v, int row) { return u8(v >> (24 - 8 * row)); }

// Encryption schedule as big-endian column words.
void encryptionWords(const u8 *roundKey, u32 rk[kWords])
{
    for (int i = 0; i < kWords; ++i) rk[i] = load32(roundKey + 4 * i);
}

// The td tables contain the inverse S-box as well. Passing each byte through the S-box first
// cancels that part and leaves InvMixColumns alone, so no further table is needed.
u32 invMixColumn(u32 w)
{
    const Tables &T = kTables;
    return T.td[0][T.sbox[byteOf(w, 0)]] ^ T.td[1][T.sbox[byteOf(w, 1)]]
           ^ T.td[2][T.sbox[byteOf(w, 2)]] ^ T.td[3][T.sbox[byteOf(w, 3)]];
}

// Schedule of the equivalent inverse cipher: round keys in reverse order, the inner ones passed
// through InvMixColumns so that every inner round is four table look-ups per column.
void decryptionWords(const u8 *roundKey, u32 dk[kWords])
{
    u32 rk[kWords];
    encryptionWords(roundKey, rk);
    for (int r = 0; r <= AESCore::kRounds; ++r) {
        const u32 *src = rk + 4 * (AESCore::kRounds - r);
        for (int c = 0; c < 4; ++c) {
            // The first and last keys stay as they are, because no InvMixColumns takes place at
            // those two points of the cipher.
            const bool inner = r != 0 && r != AESCore::kRounds;
            dk[4 * r + c] = inner ? invMixColumn(src[c]) : src[c];
        }
    }
}

// All four input words are loaded before anything is stored, so `in` and `out` may be the same
// block. encryptBlocks() relies on that.
void encryptWithWords(const u32 *rk, const u8 *in, u8 *out)
{
    const Tables &T = kTables;
    u32 s0 = load32(in) ^ rk[0];
    u32 s1 = load32(in + 4) ^ rk[1];
    u32 s2 = load32(in + 8) ^ rk[2];
    u32 s3 = load32(in + 12) ^ rk[3];
    for (int r = 1; r < AESCore::kRounds; ++r) {
        rk += 4;
        // ShiftRows is contained in the choice of columns: row r of new column c comes from old
        // column (c + r) mod 4, here s0, s1, s2, s3. Each new column needs four old ones, so the
        // results wait in t0 to t3 until all are done.
        const u32 t0 = T.te[0][s0 >> 24] ^ T.te[1][(s1 >> 16) & 0xff] ^ T.te[2][(s2 >> 8) & 0xff]
                       ^ T.te[3][s3 & 0xff] ^ rk[0];
        const u32 t1 = T.te[0][s1 >> 24] ^ T.te[1][(s2 >> 16) & 0xff] ^ T.te[2][(s3 >> 8) & 0xff]
                       ^ T.te[3][s0 & 0xff] ^ rk[1];
        const u32 t2 = T.te[0][s2 >> 24] ^ T.te[1][(s3 >> 16) & 0xff] ^ T.te[2][(s0 >> 8) & 0xff]
                       ^ T.te[3][s1 & 0xff] ^ rk[2];
        const u32 t3 = T.te[0][s3 >> 24] ^ T.te[1][(s0 >> 16) & 0xff] ^ T.te[2][(s1 >> 8) & 0xff]
                       ^ T.te[3][s2 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const u8 *S = T.sbox;
    // The last round has no MixColumns, so it takes bare S-box bytes instead of the te tables.
    const auto last = [S](u32 a, u32 b, u32 c, u32 d) {
        return (u32(S[a >> 24]) << 24) | (u32(S[(b >> 16) & 0xff]) << 16)
               | (u32(S[(c >> 8) & 0xff]) << 8) | u32(S[d & 0xff]);
    };
    store32(out, last(s0, s1, s2, s3) ^ rk[0]);
    store32(out + 4, last(s1, s2, s3, s0) ^ rk[1]);
    store32(out + 8, last(s2, s3, s0, s1) ^ rk[2]);
    store32(out + 12, last(s3, s0, s1, s2) ^ rk[3]);
}

// Expects the words made by decryptionWords(), not the encryption schedule. As in encryption, the
// block is fully loaded before the first store, which allows work in place.
void decryptWithWords(const u32 *dk, const u8 *in, u8 *out)
{
    const Tables &T = kTables;
    u32 s0 = load32(in) ^ dk[0];
    u32 s1 = load32(in + 4) ^ dk[1];
    u32 s2 = load32(in + 8) ^ dk[2];
    u32 s3 = load32(in + 12) ^ dk[3];
    for (int r = 1; r < AESCore::kRounds; ++r) {
        dk += 4;
        // The rows shift the other way here: row r of column c comes from column (c - r) mod 4, so
        // column 0 reads s0, s3, s2, s1.
        const u32 t0 = T.td[0][s0 >> 24] ^ T.td[1][(s3 >> 16) & 0xff] ^ T.td[2][(s2 >> 8) & 0xff]
                       ^ T.td[3][s1 & 0xff] ^ dk[0];
        const u32 t1 = T.td[0][s1 >> 24] ^ T.td[1][(s0 >> 16) & 0xff] ^ T.td[2][(s3 >> 8) & 0xff]
                       ^ T.td[3][s2 & 0xff] ^ dk[1];
        const u32 t2 = T.td[0][s2 >> 24] ^ T.td[1][(s1 >> 16) & 0xff] ^ T.td[2][(s0 >> 8) & 0xff]
                       ^ T.td[3][s3 & 0xff] ^ dk[2];
        const u32 t3 = T.td[0][s3 >> 24] ^ T.td[1][(s2 >> 16) & 0xff] ^ T.td[2][(s1 >> 8) & 0xff]
                       ^ T.td[3][s0 & 0xff] ^ dk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    dk += 4;
    const u8 *S = T.invSbox;
    const auto last = [S](u32 a, u32 b, u32 c, u32 d) {
        return (u32(S[a >> 24]) << 24) | (u32(S[(b >> 16) & 0xff]) << 16)
               | (u32(S[(c >> 8) & 0xff]) << 8) | u32(S[d & 0xff]);
    };
    store32(out, last(s0, s3, s2, s1) ^ dk[0]);
    store32(out + 4, last(s1, s0, s3, s2) ^ dk[1]);
    store32(out + 8, last(s2, s1, s0, s3) ^ dk[2]);
    store32(out + 12, last(s3, s2, s1, s0) ^ dk[3]);
}

#ifdef QUORVEX_AES_HARDWARE

// Eight independent blocks per pass keep the AES unit's pipeline full; ECB has no chaining to
// stop that.
constexpr std::size_t kLanes = 8;

// The target attribute lets the compiler use AES instructions in this function while the rest of
// the program is built without them. It may be called only after hardwareAvailable() has said yes;
// on another processor the instructions would fault.
__attribute__((target("aes,sse2"))) void encryptBlocksHardware(const u8 *roundKey, u8 *data,
                                                                std::size_t blockCount)
{
    __m128i k[AESCore::kRounds + 1];
    for (int r = 0; r <= AESCore::kRounds; ++r)
        k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(roundKey + 16 * r));

    std::size_t i = 0;
    // Takes full groups of eight, and the loop after it does the rest singly: 19 blocks make two
    // passes and three single blocks. The unaligned loads and stores put no alignment demand on
    // `data`.
    for (; i + kLanes <= blockCount; i += kLanes) {
        __m128i *p = reinterpret_cast<__m128i *>(data + 16 * i);
        __m128i b[kLanes];
        for (std::size_t j = 0; j < kLanes; ++j) b[j] = _mm_xor_si128(_mm_loadu_si128(p + j), k[0]);
        for (int r = 1; r < AESCore::kRounds; ++r)
            for (std::size_t j = 0; j < kLanes; ++j) b[j] = _mm_aesenc_si128(b[j], k[r]);
        for (std::size_t j = 0; j < kLanes; ++j)
            _mm_storeu_si128(p + j, _mm_aesenclast_si128(b[j], k[AESCore::kRounds]));
    }
    for (; i < blockCount; ++i) {
        __m128i *p = reinterpret_cast<__m128i *>(data + 16 * i);
        __m128i b = _mm_xor_si128(_mm_loadu_si128(p), k[0]);
        for (int r = 1; r < AESCore::kRounds; ++r) b = _mm_aesenc_si128(b, k[r]);
        _mm_storeu_si128(p, _mm_aesenclast_si128(b, k[AESCore::kRounds]));
    }
}

__attribute__((target("aes,sse2"))) void decryptBlocksHardware(const u8 *roundKey, u8 *data,
                                                                std::size_t blockCount)
{
    // Equivalent inverse cipher, as for the tables: reversed keys, inner ones through InvMixColumns.
    __m128i k[AESCore::kRounds + 1];
    for (int r = 0; r <= AESCore::kRounds; ++r) {
        const __m128i rk =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(roundKey + 16 * (AESCore::kRounds - r)));
        // The decryption instruction expects its inner round keys already passed through
        // InvMixColumns, which is what _mm_aesimc_si128 does.
        k[r] = (r == 0 || r == AESCore::kRounds) ? rk : _mm_aesimc_si128(rk);
    }

    std::size_t i = 0;
    for (; i + kLanes <= blockCount; i += kLanes) {
        __m128i *p = reinterpret_cast<__m128i *>(data + 16 * i);
        __m128i b[kLanes];
        for (std::size_t j = 0; j < kLanes; ++j) b[j] = _mm_xor_si128(_mm_loadu_si128(p + j), k[0]);
        for (int r = 1; r < AESCore::kRounds; ++r)
            for (std::size_t j = 0; j < kLanes; ++j) b[j] = _mm_aesdec_si128(b[j], k[r]);
        for (std::size_t j = 0; j < kLanes; ++j)
            _mm_storeu_si128(p + j, _mm_aesdeclast_si128(b[j], k[AESCore::kRounds]));
    }
    for (; i < blockCount; ++i) {
        __m128i *p = reinterpret_cast<__m128i *>(data + 16 * i);
        __m128i b = _mm_xor_si128(_mm_loadu_si128(p), k[0]);
        for (int r = 1; r < AESCore::kRounds; ++r) b = _mm_aesdec_si128(b, k[r]);
        _mm_storeu_si128(p, _mm_aesdeclast_si128(b, k[AESCore::kRounds]));
    }
}

// Portable forces the tables. Any other route still depends on the processor, so without AES
// support the bulk functions fall back to the tables and report nothing.
bool useHardware(AESCore::Route route)
{
    return route != AESCore::Route::Portable && AESCore::hardwareAvailable();
}

#endif

}  // namespace

namespace AESCore {

void expandKey(const unsigned char key[kKeyBytes], unsigned char roundKey[kRoundKeyBytes])
{
    constexpr int nk = kKeyBytes / 4;
    // The key itself forms the first eight words. Every later word is the word eight places back,
    // XORed with a form of its direct predecessor, so the words must be made in order.
    for (int i = 0; i < kKeyBytes; ++i) roundKey[i] = key[i];
    u8 rcon = 0x01;
    for (int i = nk; i < kWords; ++i) {
        u8 temp[4] = {roundKey[4 * (i - 1)], roundKey[4 * (i - 1) + 1], roundKey[4 * (i - 1) + 2],
                      roundKey[4 * (i - 1) + 3]};
        if (i % nk == 0) {
            // RotWord, SubWord, Rcon.
            const u8 first = temp[0];
            // The first byte was saved because it is overwritten here and still needed for
            // temp[3]. rcon doubles after each use, from 0x01 at word 8 to 0x40 at word 56.
            temp[0] = u8(kTables.sbox[temp[1]] ^ rcon);
            temp[1] = kTables.sbox[temp[2]];
            temp[2] = kTables.sbox[temp[3]];
            temp[3] = kTables.sbox[first];
            rcon = xtime(rcon);
        } else if (i % nk == 4) {
            // Keys of 256 bits have this extra substitution, without rotation or constant, in the
            // middle of each group of eight words: 12, 20, 28 and so on.
            for (u8 &b : temp) b = kTables.sbox[b];
        }
        for (int b = 0; b < 4; ++b) roundKey[4 * i + b] = u8(roundKey[4 * (i - nk) + b] ^ temp[b]);
    }
}

// Converts the whole schedule for a single block; for many blocks encryptBlocks() does this once.
void encryptBlock(const unsigned char roundKey[kRoundKeyBytes], const unsigned char in[kBlockBytes],
                  unsigned char out[kBlockBytes])
{
    u32 rk[kWords];
    encryptionWords(roundKey, rk);
    encryptWithWords(rk, in, out);
}

// Takes the schedule from expandKey() as it is, and reverses it anew on each call.
void decryptBlock(const unsigned char roundKey[kRoundKeyBytes], const unsigned char in[kBlockBytes],
                  unsigned char out[kBlockBytes])
{
    u32 dk[kWords];
    decryptionWords(roundKey, dk);
    decryptWithWords(dk, in, out);
}

bool hardwareAvailable()
{
#ifdef QUORVEX_AES_HARDWARE
    // The check runs once, at the first call, and later calls read the stored answer. C++ makes
    // the initialisation of a local static wait for one thread if several arrive together.
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
    }();
    return available;
#else
    return false;
#endif
}

// Overwrites `data`, which must hold 16 * blockCount bytes; a count of 0 changes nothing. Padding
// is left to the caller, as only whole blocks are handled.
void encryptBlocks(const unsigned char roundKey[kRoundKeyBytes], unsigned char *data,
                   std::size_t blockCount, Route route)
{
#ifdef QUORVEX_AES_HARDWARE
    if (useHardware(route)) {
        encryptBlocksHardware(roundKey, data, blockCount);
        return;
    }
#endif
    u32 rk[kWords];
    encryptionWords(roundKey, rk);
    for (std::size_t i = 0; i < blockCount; ++i) encryptWithWords(rk, data + 16 * i, data + 16 * i);
}

// Undoes encryptBlocks() when given the same round keys, whichever route either call takes.
void decryptBlocks(const unsigned char roundKey[kRoundKeyBytes], unsigned char *data,
                   std::size_t blockCount, Route route)
{
#ifdef QUORVEX_AES_HARDWARE
    if (useHardware(route)) {
        decryptBlocksHardware(roundKey, data, blockCount);
        return;
    }
#endif
    u32 dk[kWords];
    decryptionWords(roundKey, dk);
    for (std::size_t i = 0; i < blockCount; ++i) decryptWithWords(dk, data + 16 * i, data + 16 * i);
}

}  // namespace AESCore
