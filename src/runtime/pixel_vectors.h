// The byte vectors the pixel loops over the back buffer work in, in GCC's vector extensions,
// which the compilers of every platform take: 64 pixels at a time, split by the compiler into
// the vectors the processor has. On x86-64 such a loop is built three times, for AVX-512, AVX2
// and the SSE2 every such processor has, and the program picks the one its processor runs when
// it starts; elsewhere, as in WebAssembly, it is built once. Only loops that round alike in every
// build take the clones, those of whole bytes or of products alone: the AVX-512 one may fuse a
// floating-point multiplication and addition into one rounding, which would change the result.
#pragma once

#include <cstdint>
#include <cstring>

using pixels64 = uint8_t __attribute__((vector_size(64)));

#if defined(__x86_64__)
#define BYTE_LOOP_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define BYTE_LOOP_CLONES
#endif

