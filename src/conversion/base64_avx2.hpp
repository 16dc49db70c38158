// AVX2 inner loops of the base64 codec: whole blocks only, picked at run time;
// the callers in base64.cpp handle everything else.
#pragma once

#include <cstddef>

namespace silk::conversion::base64_avx2 {

// Whether the loops below run: see support::vector_paths_enabled.
bool usable();

// Decodes 32-char blocks into 24 bytes each while every char of the block is
// in the alphabet; stops before the first block holding anything else, or when
// fewer than 32 chars are left or fewer than 32 bytes of room (a block stores
// 32 bytes, the last 8 to be overwritten later). Returns the chars consumed,
// a multiple of 32.
std::size_t decode_blocks(const unsigned char* src, std::size_t size, char* dst, std::size_t room);

// Encodes 24-byte blocks into 32 chars each while at least 28 bytes are left
// (a block reads 28). Returns the bytes consumed, a multiple of 24.
std::size_t encode_blocks(const unsigned char* src, std::size_t size, char* dst);

}  // namespace silk::conversion::base64_avx2
