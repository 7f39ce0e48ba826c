/*
 * Asks the pixel source for each pixel from the top row down, packs the rows with zlib and wraps
 * the result in a signature and three chunks.
 */
#include "png_fixture.h"

#include <zlib.h>

static void AppendBig32(Bytes *bytes, unsigned long value)
{
    // Highest byte first: 258 becomes 0, 0, 1, 2.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes->push_back((unsigned char)(value >> shift));
}

// Appends a chunk: length, type, data, CRC of type and data.
static void AppendChunk(Bytes *file, const char *type, const Bytes &data)
{
    AppendBig32(file, (unsigned long)data.size());
    // Marks the type, just past the length, because the CRC starts there.
    size_t start = file->size();
    file->insert(file->end(), type, type + 4);
    file->insert(file->end(), data.begin(), data.end());
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, file->data() + start, (uInt)(file->size() - start));
    AppendBig32(file, crc);
}

Bytes MakePng(int width, int height, int depth, PixelSource *pixel)
{
    int channels = depth / 8;
    Bytes rows;
    for (int y = 0; y < height; y++) {
        rows.push_back(0);  // filter None
        for (int x = 0; x < width; x++) {
            Rgba p = pixel(x, y);
            const unsigned char samples[4] = {p.r, p.g, p.b, p.a};
            // Takes the first samples only: red alone for one channel, no alpha for three.
            rows.insert(rows.end(), samples, samples + channels);
        }
    }
    // Room for the worst case; compress then replaces packedBytes with the size it really used.
    uLongf packedBytes = compressBound((uLong)rows.size());
    Bytes packed(packedBytes);
    // An empty result means that the packing failed.
    if (compress(packed.data(), &packedBytes, rows.data(), (uLong)rows.size()) != Z_OK)
        return Bytes();
    packed.resize(packedBytes);

    Bytes header;
    AppendBig32(&header, (unsigned long)width);
    AppendBig32(&header, (unsigned long)height);
    // Any depth but 8 and 24 is marked RGBA, so depth must be 8, 24 or 32 to agree with channels.
    const unsigned char rest[5] = {8, (unsigned char)(depth == 8 ? 0 : depth == 24 ? 2 : 6), 0, 0, 0};
    header.insert(header.end(), rest, rest + 5);

    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    AppendChunk(&file, "IHDR", header);
    AppendChunk(&file, "IDAT", packed);
    AppendChunk(&file, "IEND", Bytes());
    return file;
}
