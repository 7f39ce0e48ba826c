// XXH64: four lanes of 64 bits take 32-byte stripes; the rest and the
// length are folded in after, then mixed ("avalanche"). All arithmetic is
// modulo 2^64, every word read little-endian.
#include "content_hash.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "file_system.h"

// All five are odd, so multiplying by one modulo 2^64 loses no bits. Changing any of them changes
// the hashes, and values recorded earlier would no longer match.
static const unsigned long long PRIME1 = 0x9E3779B185EBCA87ULL;
static const unsigned long long PRIME2 = 0xC2B2AE3D27D4EB4FULL;
static const unsigned long long PRIME3 = 0x165667B19E3779F9ULL;
static const unsigned long long PRIME4 = 0x85EBCA77C2B2AE63ULL;
static const unsigned long long PRIME5 = 0x27D4EB2F165667C5ULL;

// bits must be 1 to 63: with 0 the right shift would be by 64, which is undefined.
static unsigned long long RotateLeft(unsigned long long v, int bits)
{
    return (v << bits) | (v >> (64 - bits));
}

// A little-endian word: one load where the machine is little-endian.
static unsigned long long Read64(const unsigned char *p)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    unsigned long long v;
    // Copied rather than read through a cast pointer, since p may have any alignment.
    memcpy(&v, p, 8);
    return v;
#else
    unsigned long long v = 0;
    for (int i = 7; i >= 0; i--)
        v = (v << 8) | p[i];
    return v;
#endif
}

static unsigned long long Read32(const unsigned char *p)
{
    // Each byte is widened before its shift; as an int, a top byte of 0x80 or more would reach the
    // sign bit and spread into the upper half.
    return (unsigned long long)p[0] | (unsigned long long)p[1] << 8 | (unsigned long long)p[2] << 16 |
           (unsigned long long)p[3] << 24;
}

static unsigned long long Round(unsigned long long lane, unsigned long long input)
{
    lane += input * PRIME2;
    lane = RotateLeft(lane, 31);
    return lane * PRIME1;
}

static unsigned long long MergeLane(unsigned long long acc, unsigned long long lane)
{
    acc ^= Round(0, lane);
    return acc * PRIME1 + PRIME4;
}

// AddToContentHash repeats this step on locals for whole stripes, so the two must stay alike.
static void TakeStripe(ContentHash *hash, const unsigned char *stripe)
{
    for (int i = 0; i < 4; i++)
        hash->lanes[i] = Round(hash->lanes[i], Read64(stripe + 8 * i));
}

void BeginContentHash(ContentHash *hash)
{
    memset(hash, 0, sizeof *hash);
    hash->lanes[0] = PRIME1 + PRIME2;
    hash->lanes[1] = PRIME2;
    hash->lanes[2] = 0;
    hash->lanes[3] = 0ULL - PRIME1;
}

// The result does not depend on how the input is cut into calls. For example, 20 bytes and then
// 50: the first call leaves 20 buffered, the second adds 12 to fill a stripe, takes one stripe of
// 32 directly and keeps the last 6.
void AddToContentHash(ContentHash *hash, const void *bytes, size_t count)
{
    const unsigned char *p = (const unsigned char *)bytes;
    hash->total += count;
    if (hash->buffered) {
        size_t take = 32 - hash->buffered < count ? 32 - hash->buffered : count;
        memcpy(hash->stripe + hash->buffered, p, take);
        hash->buffered += take;
        p += take;
        count -= take;
        // Still short of a stripe: going on would reach the final copy, which restarts the buffer
        // and would lose these bytes.
        if (hash->buffered < 32)
            return;
        TakeStripe(hash, hash->stripe);
        hash->buffered = 0;
    }
    // The lanes in locals let the compiler keep them in registers.
    unsigned long long v1 = hash->lanes[0], v2 = hash->lanes[1], v3 = hash->lanes[2], v4 = hash->lanes[3];
    for (; count >= 32; p += 32, count -= 32) {
        v1 = Round(v1, Read64(p));
        v2 = Round(v2, Read64(p + 8));
        v3 = Round(v3, Read64(p + 16));
        v4 = Round(v4, Read64(p + 24));
    }
    hash->lanes[0] = v1;
    hash->lanes[1] = v2;
    hash->lanes[2] = v3;
    hash->lanes[3] = v4;
    // Fewer than 32 bytes are left and the buffer is empty here, so they go at its start.
    memcpy(hash->stripe, p, count);
    hash->buffered = count;
}

// Works on copies and leaves hash as it was, so more bytes may be added afterwards.
unsigned long long FinishContentHash(const ContentHash *hash)
{
    unsigned long long acc;
    const unsigned long long *v = hash->lanes;
    // Below 32 bytes no stripe was taken and the lanes hold only their starting values, so they
    // are left out.
    if (hash->total >= 32) {
        acc = RotateLeft(v[0], 1) + RotateLeft(v[1], 7) + RotateLeft(v[2], 12) + RotateLeft(v[3], 18);
        for (int i = 0; i < 4; i++)
            acc = MergeLane(acc, v[i]);
    } else {
        acc = PRIME5;  // the seed, 0, plus PRIME5
    }
    acc += hash->total;
    const unsigned char *p = hash->stripe;
    size_t left = hash->buffered;
    // The tail goes in the largest pieces first: 15 bytes are one word of 8, one of 4 and three
    // single bytes.
    for (; left >= 8; p += 8, left -= 8) {
        acc ^= Round(0, Read64(p));
        acc = RotateLeft(acc, 27) * PRIME1 + PRIME4;
    }
    if (left >= 4) {
        acc ^= Read32(p) * PRIME1;
        acc = RotateLeft(acc, 23) * PRIME2 + PRIME3;
        p += 4;
        left -= 4;
    }
    for (; left > 0; p++, left--) {
        acc ^= (unsigned long long)*p * PRIME5;
        acc = RotateLeft(acc, 11) * PRIME1;
    }
    acc ^= acc >> 33;
    acc *= PRIME2;
    acc ^= acc >> 29;
    acc *= PRIME3;
    acc ^= acc >> 32;
    return acc;
}

// The static buffer means two threads must not run this at once.
int HashFile(const char *path, unsigned long long *value, unsigned long long *size)
{
    static unsigned char piece[1 << 16];
    FILE *file = OpenFileStream(path, "rb");  // by its UTF-16 name on Windows
    if (!file)
        return 0;
    // piece is already a large buffer, so stdio needs none of its own.
    setvbuf(file, NULL, _IONBF, 0);
    ContentHash hash;
    BeginContentHash(&hash);
    size_t got;
    while ((got = fread(piece, 1, sizeof piece, file)) > 0)
        AddToContentHash(&hash, piece, got);
    // fread returns 0 at the end and on an error alike; only the stream tells which, so it is
    // asked before fclose.
    int failed = ferror(file);
    fclose(file);
    if (failed) {
        errno = EIO;
        return 0;
    }
    *value = FinishContentHash(&hash);
    *size = hash.total;
    return 1;
}

void FormatContentHash(unsigned long long value, char *text)
{
    // Padding keeps leading zeros: 42 becomes fourteen zeros and "2a".
    snprintf(text, 17, "%016llx", value);
}
