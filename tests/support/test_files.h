// Files built byte by byte for the tests: ZEV and TGA headers with every
// field, colour maps, run-length packets, whole files of a picture, and the
// run-length encoder the long runs and the benchmark use.
#ifndef ZEV_TESTS_TEST_FILES_H
#define ZEV_TESTS_TEST_FILES_H

#include <stddef.h>

#include <initializer_list>
#include <vector>

typedef std::vector<unsigned char> Bytes;

Bytes Concat(std::initializer_list<Bytes> parts);

// The five-byte ZEV header.
Bytes ZevHeader(int width, int height, int depth);

// Every field of the 18-byte TGA header. Descriptor bit 5 (0x20) puts the
// first row at the top, bit 4 (0x10) the first column at the right.
struct TgaFields {
    int type;
    int width;
    int height;
    int depth;
    int descriptor = 0;
    int idLength = 0;
    int mapType = 0;
    int mapEntries = 0;    // colour-map fields: how many entries,
    int mapEntryBits = 0;  // bits per entry,
    int mapFirst = 0;      // index of the first entry
    int xOrigin = 0;
    int yOrigin = 0;
};

Bytes TgaHeader(const TgaFields &fields);
Bytes TgaHeader(int type, int width, int height, int depth, int descriptor = 0);

// A colour map of entries entries of entryBits bits (15 and 16 take two
// bytes), every byte fill.
Bytes ColourMap(int entries, int entryBits, unsigned char fill);

// A 15- or 16-bit TGA pixel (or map entry) of 5-bit channels: blue in bits
// 0-4, green 5-9, red 10-14, attribute bit 15; low byte first.
Bytes Pixel16(int red, int green, int blue, int attribute);

// The TGA 2.0 extension area (495 bytes, its size first) with the attribute
// type at byte 494, and the 26-byte footer naming an extension area at
// extensionOffset: the area's offset, the developer area's (0), then
// "TRUEVISION-XFILE." and NUL.
Bytes ExtensionArea(int attributesType);
Bytes Tga2Footer(unsigned long extensionOffset);

// file, then an extension area of attributesType, then the footer naming it.
Bytes WithTga2Footer(const Bytes &file, int attributesType);

// One run-length packet: count (1 to 128) copies of pixel; count pixels given
// literally.
Bytes RunPacket(int count, const Bytes &pixel);
Bytes LiteralPacket(const Bytes &pixels, size_t bytesPerPixel);

// Encodes count pixels of bytesPerPixel bytes each, in file order, as TGA
// type 10 packets into out, which must hold count * (bytesPerPixel + 1)
// bytes; returns the bytes written. Two or more equal pixels make a run; a
// literal packet stops before the next pair of equal pixels.
size_t EncodeRlePackets(const unsigned char *pixels, size_t count, size_t bytesPerPixel, unsigned char *out);
Bytes EncodeRle(const unsigned char *pixels, size_t count, size_t bytesPerPixel);

// A picture for fixtures: red, green, blue, alpha of column x, row y (0 = top).
struct Rgba {
    unsigned char r, g, b, a;
};
typedef Rgba PixelSource(int x, int y);

// Pixels of a hash of (x, y): no row filter or compressor makes a file of
// them much smaller than its raw pixels (a PNG of them fills a disk as a
// raw file does).
Rgba NoisePixel(int x, int y);

// A plain file of the picture: ZEV with the top row first; TGA of type 2,
// bottom-left origin, no ID, no colour map.
Bytes MakeZev(int width, int height, int depth, PixelSource *pixel);
Bytes MakeTga(int width, int height, int depth, PixelSource *pixel);

#endif
