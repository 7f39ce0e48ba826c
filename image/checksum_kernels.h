// The two checksums of PNG files, at the level of pixel_kernels.h in effect
// (the same CPUID choice and the same ZEV_SIMD cap): CRC-32 (the one of
// zlib's crc32, over every chunk's type and data) and Adler-32 (the one of
// zlib's adler32, over a zlib stream's data). Plain and SSE2: zlib's own.
// SSSE3 and AVX2: Adler-32 by byte multiply-adds 16 or 32 bytes at a time,
// and CRC-32 by carry-less multiplication (PCLMULQDQ) where the processor
// has it (zlib's otherwise). Every level gives the same values.
#ifndef ZEV_IMAGE_CHECKSUM_KERNELS_H
#define ZEV_IMAGE_CHECKSUM_KERNELS_H

#include <stddef.h>

struct ChecksumKernels {
    // The CRC-32 of count bytes at data following crc, the CRC of what came
    // before (0 for nothing), as zlib's crc32(crc, data, count).
    unsigned (*crc32)(unsigned crc, const unsigned char *data, size_t count);
    // The Adler-32 of count bytes following adler (1 for nothing), as
    // zlib's adler32(adler, data, count).
    unsigned (*adler32)(unsigned adler, const unsigned char *data, size_t count);
};

// The checksums of the level in effect (GetPixelKernelLevel).
const ChecksumKernels *GetChecksumKernels(void);

// The checksums of level, or null when this machine or build lacks it.
const ChecksumKernels *GetChecksumLevelKernels(int level);

// Nonzero when the CRC-32 of the levels from SSSE3 is carry-less
// multiplication on this machine.
int HasCarrylessCrc(void);

inline unsigned ComputeCrc32(unsigned crc, const unsigned char *data, size_t count)
{
    return GetChecksumKernels()->crc32(crc, data, count);
}

inline unsigned ComputeAdler32(unsigned adler, const unsigned char *data, size_t count)
{
    return GetChecksumKernels()->adler32(adler, data, count);
}

#endif
