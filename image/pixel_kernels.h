// The pixel conversions between file pixels and the pixel block (blue, green,
// red, alpha; see current_image.h), on buffers alone, in one plain form and
// in the forms of the x86 vector instruction sets, chosen when first used.
//
// Level    instruction set                what it adds
// plain    none                           byte loops, any machine
// sse2     SSE2 (every x86-64 processor)  16-byte shifts, masks and packs
// ssse3    SSSE3                          byte shuffles (pshufb): 3 <-> 4 bytes
// avx2     AVX2, and an OS saving its     32-byte shuffles and permutes
//          state (XGETBV)
//
// The first use reads CPUID once and takes the highest level the processor
// and the system offer, capped by the environment variable ZEV_SIMD (plain,
// sse2, ssse3 or avx2; any other value is ignored). Every level gives the
// same bytes.
#ifndef ZEV_IMAGE_PIXEL_KERNELS_H
#define ZEV_IMAGE_PIXEL_KERNELS_H

#include <stddef.h>

// Widens count file pixels at in into count block pixels (4 bytes each) at
// out. in and out do not overlap.
typedef void ConvertPixels(unsigned char *out, const unsigned char *in, size_t count);

// Packs count block pixels into file pixels at out. out and block do not
// overlap.
typedef void PackPixels(unsigned char *out, const unsigned char *block, size_t count);

#define PIXEL_LEVEL_PLAIN 0
#define PIXEL_LEVEL_SSE2 1
#define PIXEL_LEVEL_SSSE3 2
#define PIXEL_LEVEL_AVX2 3
#define PIXEL_LEVEL_COUNT 4

// One level's conversions. Beyond the contracts of ConvertPixels and
// PackPixels: each widening also works in place when its input lies at the
// very end of its 4 * count byte output span (in == out + (4 - n) * count for
// n-byte pixels), and the swap when in == out.
struct PixelKernels {
    ConvertPixels *widenGrey;    // g       -> g g g 255
    ConvertPixels *widenRgb;     // r g b   -> b g r 255
    ConvertPixels *widenBgr;     // b g r   -> b g r 255
    ConvertPixels *swapRedBlue;  // r g b a <-> b g r a
    PackPixels *packRed;         // b g r a -> r
    PackPixels *narrowRgb;       // b g r a -> r g b
    PackPixels *narrowBgr;       // b g r a -> b g r
    void (*reversePixels)(unsigned char *span, size_t count);  // count 4-byte pixels, last first
};

// The conversions of the level in effect (chosen at the first call).
const PixelKernels *GetPixelKernels(void);

// The conversions of level, or null when this machine or build lacks it.
const PixelKernels *GetLevelKernels(int level);

// The highest level this machine and build offer, before any cap.
int GetMachinePixelLevel(void);

// The level in effect.
int GetPixelKernelLevel(void);

// Puts the lower of level and the machine's highest in effect, in place of
// whatever ZEV_SIMD said; returns the level now in effect. For tests and the
// benchmark, which run every level in one process.
int SetPixelKernelLevel(int level);

// "plain", "sse2", "ssse3", "avx2"; null for any other level.
const char *GetPixelLevelName(int level);

// What the processor and the system report, as the choice of level reads
// them: CPUID leaf 0 (the last leaf), leaf 1, leaf 7 (subleaf 0) and XCR0
// (XGETBV 0). A value that was not read, because the leaf is past the last
// or OSXSAVE is clear, is 0.
struct CpuFeatureRegisters {
    unsigned lastLeaf;        // leaf 0, eax
    unsigned leaf1Ecx;        // leaf 1, ecx: SSSE3, OSXSAVE, AVX
    unsigned leaf1Edx;        // leaf 1, edx: SSE2
    unsigned leaf7Ebx;        // leaf 7, ebx: AVX2
    unsigned long long xcr0;  // the register state the system saves
};

#define CPUID1_EDX_SSE2 (1u << 26)
#define CPUID1_ECX_SSSE3 (1u << 9)
#define CPUID1_ECX_OSXSAVE (1u << 27)
#define CPUID1_ECX_AVX (1u << 28)
#define CPUID7_EBX_AVX2 (1u << 5)
#define XCR0_SSE_STATE 2ull  // the 16-byte registers
#define XCR0_AVX_STATE 4ull  // the upper halves of the 32-byte registers

// The two instructions the registers are read by: CPUID of a leaf (subleaf
// 0) into eax, ebx, ecx, edx, and XGETBV 0. The machine's own in the product;
// a test gives a processor of its table.
struct CpuReaders {
    void (*cpuid)(unsigned leaf, unsigned registers[4]);
    unsigned long long (*xgetbv)(void);
};

// Reads the registers through readers, only those ChoosePixelLevel looks at
// and in the order a processor allows: no leaf past the last one CPUID
// offers, and XGETBV only where OSXSAVE says the system has enabled it
// (elsewhere the instruction faults).
void ReadCpuFeatureRegisters(const CpuReaders *readers, CpuFeatureRegisters *found);

// The highest level those registers allow: SSE2; SSSE3; AVX2 only with AVX,
// OSXSAVE and both state bits of XCR0 as well. The machine's level
// (GetMachinePixelLevel) is this function of what its processor reports,
// on x86; elsewhere it is plain.
int ChoosePixelLevel(const CpuFeatureRegisters *found);

#endif
