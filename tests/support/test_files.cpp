/*
 * Builds image files and their parts as byte vectors, so that tests can join good or deliberately
 * odd pieces. The header, colour map, footer and packet builders each return a separate piece, and
 * Concat strings them together. MakeZev and MakeTga produce whole uncompressed files from a pixel
 * source, while EncodeRle packs pixels that are already in file order.
 */
#include "test_files.h"

#include <string.h>

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Low byte first; bytes must already reach past at + 1.
static void PutLittle16(Bytes *bytes, size_t at, int value)
{
    (*bytes)[at] = (unsigned char)(value & 255);
    (*bytes)[at + 1] = (unsigned char)((value >> 8) & 255);
}

Bytes ZevHeader(int width, int height, int depth)
{
    Bytes header(5, 0);
    PutLittle16(&header, 0, width);
    PutLittle16(&header, 2, height);
    header[4] = (unsigned char)depth;
    return header;
}

Bytes TgaHeader(const TgaFields &fields)
{
    Bytes header(18, 0);
    header[0] = (unsigned char)fields.idLength;
    header[1] = (unsigned char)fields.mapType;
    header[2] = (unsigned char)fields.type;
    PutLittle16(&header, 3, fields.mapFirst);
    PutLittle16(&header, 5, fields.mapEntries);
    header[7] = (unsigned char)fields.mapEntryBits;
    PutLittle16(&header, 8, fields.xOrigin);
    PutLittle16(&header, 10, fields.yOrigin);
    PutLittle16(&header, 12, fields.width);
    PutLittle16(&header, 14, fields.height);
    header[16] = (unsigned char)fields.depth;
    header[17] = (unsigned char)fields.descriptor;
    return header;
}

Bytes TgaHeader(int type, int width, int height, int depth, int descriptor)
{
    TgaFields fields = {type, width, height, depth};
    fields.descriptor = descriptor;
    return TgaHeader(fields);
}

Bytes ColourMap(int entries, int entryBits, unsigned char fill)
{
    // Bits are rounded up to whole bytes, so 15-bit entries take two.
    return Bytes((size_t)entries * (((size_t)entryBits + 7) / 8), fill);
}

Bytes Pixel16(int red, int green, int blue, int attribute)
{
    // Five bits a colour, so each must be 0 to 31, and attribute 0 or 1. Pure red, 31, gives
    // 0x7C00, stored as 0x00, 0x7C.
    int word = blue | green << 5 | red << 10 | attribute << 15;
    return {(unsigned char)(word & 255), (unsigned char)(word >> 8)};
}

Bytes ExtensionArea(int attributesType)
{
    Bytes area(495, 0);
    PutLittle16(&area, 0, 495);
    // The attribute type is the last byte of the area.
    area[494] = (unsigned char)attributesType;
    return area;
}

Bytes Tga2Footer(unsigned long extensionOffset)
{
    Bytes footer(26, 0);  // the developer-area offset and the closing NUL stay 0
    for (int i = 0; i < 4; i++)
        footer[(size_t)i] = (unsigned char)(extensionOffset >> (8 * i));
    const char *signature = "TRUEVISION-XFILE.";
    for (size_t i = 0; signature[i]; i++)
        footer[8 + i] = (unsigned char)signature[i];
    return footer;
}

Bytes WithTga2Footer(const Bytes &file, int attributesType)
{
    // The area starts right where file ends, so file.size() is its offset.
    return Concat({file, ExtensionArea(attributesType), Tga2Footer(file.size())});
}

Bytes RunPacket(int count, const Bytes &pixel)
{
    // The top bit marks a run and the low seven hold count - 1, so count must be 1 to 128. Three
    // pixels give 130.
    return Concat({{(unsigned char)(128 + count - 1)}, pixel});
}

Bytes LiteralPacket(const Bytes &pixels, size_t bytesPerPixel)
{
    // pixels must hold 1 to 128 whole pixels, as the header byte stores their number less one.
    return Concat({{(unsigned char)(pixels.size() / bytesPerPixel - 1)}, pixels});
}

// Packs greedily and returns the bytes written; out must have room for count * (bytesPerPixel +
// 1). One-byte pixels A B C C become 1 A B, then 129 C: five bytes.
size_t EncodeRlePackets(const unsigned char *pixels, size_t count, size_t bytesPerPixel, unsigned char *out)
{
    size_t used = 0, i = 0, bpp = bytesPerPixel;
    while (i < count) {
        size_t same = 1;
        while (i + same < count && same < 128 && memcmp(pixels + i * bpp, pixels + (i + same) * bpp, bpp) == 0)
            same++;
        if (same >= 2) {
            out[used++] = (unsigned char)(128 + same - 1);
            memcpy(out + used, pixels + i * bpp, bpp);
            used += bpp;
            i += same;
            continue;
        }
        size_t literal = 1;
        // The literal ends before a pixel that equals its successor, leaving that pair to start a
        // run.
        while (i + literal < count && literal < 128 &&
               !(i + literal + 1 < count &&
                 memcmp(pixels + (i + literal) * bpp, pixels + (i + literal + 1) * bpp, bpp) == 0))
            literal++;
        out[used++] = (unsigned char)(literal - 1);
        memcpy(out + used, pixels + i * bpp, literal * bpp);
        used += literal * bpp;
        i += literal;
    }
    return used;
}

Bytes EncodeRle(const unsigned char *pixels, size_t count, size_t bytesPerPixel)
{
    // Each packet covers at least one pixel and adds one header byte, so this size is enough even
    // if no packet holds more than one.
    Bytes packets(count * (bytesPerPixel + 1));
    packets.resize(EncodeRlePackets(pixels, count, bytesPerPixel, packets.data()));
    return packets;
}

// Mixes the coordinates into 32 bits and cuts them into four samples, so a position gives the same
// pixel every time. Unsigned arithmetic makes the overflow well defined; (0, 0) comes out as all
// zeros.
Rgba NoisePixel(int x, int y)
{
    unsigned h = (unsigned)x * 0x9E3779B1u ^ (unsigned)y * 0x85EBCA77u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return Rgba{(unsigned char)h, (unsigned char)(h >> 8), (unsigned char)(h >> 16), (unsigned char)(h >> 24)};
}

Bytes MakeZev(int width, int height, int depth, PixelSource *pixel)
{
    Bytes bytes = ZevHeader(width, height, depth);
    // Rows go top first, with red before green and blue, unlike MakeTga.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            Rgba p = pixel(x, y);
            if (depth == 8) {
                bytes.push_back(p.r);
                continue;
            }
            bytes.insert(bytes.end(), {p.r, p.g, p.b});
            if (depth == 32)
                bytes.push_back(p.a);
        }
    return bytes;
}

Bytes MakeTga(int width, int height, int depth, PixelSource *pixel)
{
    Bytes bytes = TgaHeader(2, width, height, depth);
    // Rows go bottom first and samples blue, green, red; depth should be 24 or 32, since three
    // colour bytes are written whatever it is.
    for (int y = height - 1; y >= 0; y--)
        for (int x = 0; x < width; x++) {
            Rgba p = pixel(x, y);
            bytes.insert(bytes.end(), {p.b, p.g, p.r});
            if (depth == 32)
                bytes.push_back(p.a);
        }
    return bytes;
}
