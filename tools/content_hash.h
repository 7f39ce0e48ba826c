// The content hash of zevconv's manifest: XXH64 (xxHash's 64-bit hash, seed
// 0), written here from its published description. Not cryptographic: it
// tells whether a file changed, not whether someone changed it on purpose.
// Printed as 16 lower-case hex digits, as xxhsum -H1 prints it.
#ifndef ZEV_TOOLS_CONTENT_HASH_H
#define ZEV_TOOLS_CONTENT_HASH_H

#include <stddef.h>

struct ContentHash {
    unsigned long long lanes[4];   // the four accumulators
    unsigned char stripe[32];      // bytes not yet taken: fewer than 32
    size_t buffered;
    unsigned long long total;      // bytes taken in all
};

void BeginContentHash(ContentHash *hash);
void AddToContentHash(ContentHash *hash, const void *bytes, size_t count);
unsigned long long FinishContentHash(const ContentHash *hash);

// Hashes the whole file at path. Returns nonzero on success with *value and
// *size set; 0 when it cannot be opened or read (errno tells).
int HashFile(const char *path, unsigned long long *value, unsigned long long *size);

// The 16 hex digits of value and a NUL into text (17 bytes).
void FormatContentHash(unsigned long long value, char *text);

#endif
