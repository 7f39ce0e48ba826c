/*
 * Reads a PNG held in memory and gives back its samples or a sentence about the first fault met.
 * The chunk walk gathers the IDAT bodies into one buffer; after it the header's kind and size are
 * judged, the buffer is inflated, and each row is unfiltered in place with the restored row above
 * it. Faults travel as strings, the empty one meaning success, so each step can stop the decode by
 * returning its text.
 */
#include "png_decoder.h"

#include <stdlib.h>
#include <string.h>

#include <zlib.h>

static unsigned ReadBig32(const unsigned char *p)
{
    return (unsigned)p[0] << 24 | (unsigned)p[1] << 16 | (unsigned)p[2] << 8 | (unsigned)p[3];
}

// Picks whichever of left (a), above (b) and above-left (c) lies nearest to a + b - c. Ties go to
// a, then b. With 10, 20 and 15 the estimate is 15, the distances are 5, 5 and 0, and c is
// returned.
static int Paeth(int a, int b, int c)
{
    int p = a + b - c;
    int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Undoes filter on row (rowBytes of them) given the row above, prior.
static int UnfilterRow(int filter, unsigned char *row, const unsigned char *prior, size_t rowBytes, size_t bpp)
{
    // Left to right, so that row[i - bpp] already holds its restored value when it is used.
    for (size_t i = 0; i < rowBytes; i++) {
        int a = i >= bpp ? row[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
        int add;
        switch (filter) {
        case 0: add = 0; break;
        case 1: add = a; break;
        case 2: add = b; break;
        case 3: add = (a + b) / 2; break;
        case 4: add = Paeth(a, b, c); break;
        default: return 0;
        }
        // The sum wraps modulo 256: 200 + 100 is stored as 44.
        row[i] = (unsigned char)(row[i] + add);
    }
    return 1;
}

static std::string Inflate(const Bytes &data, size_t want, Bytes *out)
{
    out->assign(want + 1, 0);  // one byte more, to see data past the last row
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK)
        return "inflateInit failed";
    z.next_in = (Bytef *)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = out->data();
    z.avail_out = (uInt)out->size();
    int status = inflate(&z, Z_FINISH);
    size_t made = out->size() - z.avail_out;
    uInt left = z.avail_in;
    inflateEnd(&z);
    // A stream with too much data fills the spare byte as well and stops short of its end, so made
    // tells the two faults apart.
    if (status != Z_STREAM_END)
        return made > want ? "the zlib data holds more than the rows" : "the zlib stream does not end whole";
    if (made != want)
        return "the zlib data holds " + std::to_string(made) + " bytes, the rows " + std::to_string(want);
    if (left)
        return "IDAT data after the end of the zlib stream";
    out->resize(want);
    return "";
}

// On a fault png keeps whatever was filled in before it, so its fields count only after "".
std::string DecodePng(const Bytes &file, DecodedPng *png)
{
    static const unsigned char SIGNATURE[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    *png = DecodedPng();
    if (file.size() < 8 || memcmp(file.data(), SIGNATURE, 8) != 0)
        return "no PNG signature";
    Bytes data;
    size_t at = 8;
    int ended = 0;
    while (at < file.size()) {
        if (ended)
            return "bytes after IEND";
        // A chunk takes 12 bytes besides its body: length, type and CRC, four each. This test also
        // keeps the subtraction in the next one from wrapping.
        if (file.size() - at < 12)
            return "a chunk cut short at " + std::to_string(at);
        unsigned length = ReadBig32(&file[at]);
        if (length > file.size() - at - 12)
            return "a chunk longer than the file at " + std::to_string(at);
        std::string type(file.begin() + (long)at + 4, file.begin() + (long)at + 8);
        const unsigned char *body = &file[at + 8];
        // The CRC covers the type and the body but not the length field.
        uLong crc = crc32(0L, &file[at + 4], 4 + length);
        if ((crc & 0xFFFFFFFFu) != ReadBig32(body + length))
            return type + " chunk's CRC is wrong";
        // Also guarantees the 13 bytes that are copied and indexed from ihdr later.
        if (png->chunks.empty() && (type != "IHDR" || length != 13))
            return "the first chunk is not a 13-byte IHDR";
        if (type == "IHDR") {
            if (!png->chunks.empty())
                return "a second IHDR";
            png->ihdr.assign(body, body + 13);
            png->width = ReadBig32(body);
            png->height = ReadBig32(body + 4);
        } else if (type == "IDAT") {
            if (!data.empty() && png->chunks.back() != "IDAT")
                return "IDAT chunks apart";
            data.insert(data.end(), body, body + length);
        } else if (type == "IEND") {
            ended = 1;
        }
        // Pushed last, so that in the checks above back() still names the chunk before this one.
        png->chunks.push_back(type);
        at += 12 + length;
    }
    // A file of nothing but the signature stops here, before the still empty ihdr is indexed.
    if (!ended)
        return "no IEND";
    // Bit depth, colour type, compression, filter and interlace method.
    const unsigned char *kind = &png->ihdr[8];
    if (kind[0] != 8 || (kind[1] != 0 && kind[1] != 2 && kind[1] != 6) || kind[2] || kind[3] || kind[4])
        return "not a kind this decoder reads (8-bit grey, RGB or RGBA, methods 0, not interlaced)";
    size_t bpp = kind[1] == 0 ? 1 : kind[1] == 2 ? 3 : 4;
    // At most 1 GiB of rows, so a wrong size cannot end the test in a failed allocation.
    const size_t MOST_ROW_BYTES = (size_t)1 << 30;
    // Dividing the limit avoids a product that could overflow. A 20000 x 20000 RGBA picture has
    // rows of 80001 bytes, more than 1 GiB / 20000 = 53687, and is refused.
    if (png->width < 1 || png->height < 1 || png->width > 65535 || png->height > 65535 ||
        (png->width * bpp + 1) > MOST_ROW_BYTES / png->height)
        return "a size of " + std::to_string(png->width) + "x" + std::to_string(png->height) + " this decoder refuses";
    size_t rowBytes = png->width * bpp;
    Bytes filtered;
    // Each row carries a filter byte in front: 4 x 3 RGB needs (12 + 1) * 3 = 39 bytes.
    std::string fault = Inflate(data, (rowBytes + 1) * png->height, &filtered);
    if (!fault.empty())
        return fault;
    // The row above the first counts as zeros.
    Bytes prior(rowBytes, 0);
    for (size_t y = 0; y < png->height; y++) {
        unsigned char *row = &filtered[y * (rowBytes + 1)];
        if (!UnfilterRow(row[0], row + 1, prior.data(), rowBytes, bpp))
            return "row " + std::to_string(y) + " has filter type " + std::to_string(row[0]);
        png->rows.insert(png->rows.end(), row + 1, row + 1 + rowBytes);
        prior.assign(row + 1, row + 1 + rowBytes);
    }
    return "";
}
