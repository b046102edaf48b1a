#pragma once
// AES-256 block routines: the FIPS-197 key expansion and single blocks behind the cipher classes'
// keyExpansion, encryptBlock and decryptBlock. The texts themselves are enciphered on OpenSSL's EVP
// (TextCipher); the bulk routines below remain as a second, independent implementation that the
// cipher tests check against OpenSSL. Not part of the library's contract.
//
// Round keys are always the FIPS-197 expanded key, 240 bytes, round key r at bytes 16r..16r+15.
// The inverse cipher derives its own schedule from them, so callers never hold a second one.
#include <cstddef>

namespace AESCore {

constexpr int kKeyBytes = 32;
constexpr int kBlockBytes = 16;
constexpr int kRounds = 14;
constexpr int kRoundKeyBytes = 16 * (kRounds + 1);

// FIPS-197 key expansion for a 256-bit key (Nk 8, Nr 14).
void expandKey(const unsigned char key[kKeyBytes], unsigned char roundKey[kRoundKeyBytes]);

// One block with the portable table-driven cipher; in and out may be the same buffer.
void encryptBlock(const unsigned char roundKey[kRoundKeyBytes], const unsigned char in[kBlockBytes],
                  unsigned char out[kBlockBytes]);
void decryptBlock(const unsigned char roundKey[kRoundKeyBytes], const unsigned char in[kBlockBytes],
                  unsigned char out[kBlockBytes]);

// How the bulk routines run. Auto takes the processor's AES instructions when it has them and
// the portable tables otherwise; the other two force one route (Hardware falls back to the
// tables when the processor lacks the instructions, so results never depend on the machine).
enum class Route { Auto, Portable, Hardware };

// True when this processor offers the AES instructions the Hardware route uses.
bool hardwareAvailable();

// ECB over blockCount consecutive 16-byte blocks, in place.
void encryptBlocks(const unsigned char roundKey[kRoundKeyBytes], unsigned char *data,
                   std::size_t blockCount, Route route = Route::Auto);
void decryptBlocks(const unsigned char roundKey[kRoundKeyBytes], unsigned char *data,
                   std::size_t blockCount, Route route = Route::Auto);

}  // namespace AESCore
