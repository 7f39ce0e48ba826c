// TGA (Truevision) files: true-colour, grey and colour-mapped, raw and
// run-length encoded.
//
// The 18-byte header, multi-byte fields little-endian:
//   offset  size  field                  read                            written
//   0       1     image ID length        skipped before the map          0
//   1       1     colour-map type        1: a map follows the ID         0
//   2       1     image type             1, 2, 3 raw; 9, 10, 11 packets  2, 3, 10, 11
//   3       2     first entry index      colour-mapped: index i is entry i - first   0
//   5       2     colour-map entries     how many                        0
//   7       1     colour-map entry bits  15, 16, 24 or 32                0
//   8       4     x and y origin         ignored                         0
//   12      2     width                                                  width
//   14      2     height                                                 height
//   16      1     pixel depth            by kind, below                  8, 24 or 32
//   17      1     image descriptor       bits 0-3 alpha bits,            0: bottom-left,
//                                        bit 4 right-to-left,            no alpha bits
//                                        bit 5 top-to-bottom
//
// Then the image ID, the colour map (when the colour-map type is 1, whatever
// the image type), and the pixels. The kinds read, and the depth each image
// takes:
//   type 2, 10  true-colour  24: b g r -> 24; 32: b g r a -> 32;
//                            15, 16: a little-endian word, blue in bits 0-4,
//                            green 5-9, red 10-14, bit 15 the attribute bit
//                            -> 24, or 32 where that bit is alpha
//   type 3, 11  grey         8: g -> 8; 16: g a -> 32
//   type 1, 9   colour-mapped, 8- or 16-bit indices into a map of 15-, 16-,
//               24- or 32-bit entries (laid out as those pixels) -> the depth
//               of that pixel; an index outside the map is opaque black
// 5-bit channels widen by repeating their top bits: (v << 3) | (v >> 2).
//
// Whether the attribute bit of a 16-bit pixel or map entry is alpha: a file
// that ends in the TGA 2.0 footer (extension-area offset, developer-area
// offset, "TRUEVISION-XFILE." and NUL: 26 bytes) with an extension area says
// so in the area's attribute type (byte 494): 3 alpha, 4 premultiplied alpha;
// 0, 1, 2 not. Without one, nonzero alpha bits in the descriptor say it. A
// footer whose extension area does not lie inside the file is ignored. At 15
// bits the bit is never alpha; 32-bit pixels and grey + alpha keep their
// alpha bytes as stored, whatever the file says of them.
//
// With the default origin rows run bottom to top and pixels left to right,
// packed, which is exactly the order of the pixel block, so such rows of b g r
// a pass between file and block unchanged.
//
// Run-length types hold packets: a count byte c, then for c >= 128 one pixel
// repeated c - 127 times, else c + 1 literal pixels. A packet may run across
// rows (TGA 2.0 forbids it; files that do it are read all the same).
//
// As with ZEV files, a file that ends early reads 255 for every missing byte
// and every pixel that did not arrive at all is white; bytes behind the
// pixels are ignored. A map cut short reads 255 for its missing bytes.
//
// The writer produces type 2 (24 and 32 bits) or 3 (8 bits: the red byte, as
// a ZEV 8 keeps), bottom-left origin, no ID, map or footer; the run-length
// writer types 10 and 11 with packets that end at each row's end.
#include "tga_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "byte_reader.h"
#include "current_image.h"
#include "image_facts.h"
#include "image_peek.h"
#include "image_writer.h"
#include "little_endian.h"
#include "pixel_rows.h"

#define TGA_HEADER_BYTES 18
#define TGA_TYPE_NO_IMAGE 0
#define TGA_TYPE_MAPPED 1
#define TGA_TYPE_TRUE_COLOUR 2
#define TGA_TYPE_GREY 3
#define TGA_TYPE_RUN_LENGTH 8  // added to 1, 2 or 3
#define TGA_TYPE_HUFFMAN 32    // 32 and 33: Huffman and delta coded colour-mapped
#define TGA_ALPHA_BITS 0x0F
#define TGA_RIGHT_TO_LEFT 0x10
#define TGA_TOP_TO_BOTTOM 0x20

#define TGA_FOOTER_BYTES 26
#define TGA_SIGNATURE "TRUEVISION-XFILE."  // and its NUL: the footer's last 18 bytes
#define TGA_ATTRIBUTES_TYPE_OFFSET 494     // in the extension area
#define TGA_ATTRIBUTES_ALPHA 3
#define TGA_ATTRIBUTES_PREMULTIPLIED 4

// The block pixel of each index of the current load: the colour map, or for
// 16-bit true-colour every word's pixel. Indices outside the map hold opaque
// black.
static unsigned char pixel_of_index[65536][4];

// g a -> g g g a
static void ConvertGreyAlpha(unsigned char *out, const unsigned char *in, size_t count)
{
    for (size_t i = 0; i < count; i++, in += 2, out += 4) {
        out[0] = out[1] = out[2] = in[0];
        out[3] = in[1];
    }
}

// One index byte -> its entry of pixel_of_index.
static void ConvertIndex8(unsigned char *out, const unsigned char *in, size_t count)
{
    for (size_t i = 0; i < count; i++, out += 4)
        memcpy(out, pixel_of_index[in[i]], 4);
}

// A little-endian index word (or 16-bit pixel) -> its entry of pixel_of_index.
static void ConvertIndex16(unsigned char *out, const unsigned char *in, size_t count)
{
    for (size_t i = 0; i < count; i++, in += 2, out += 4)
        memcpy(out, pixel_of_index[ReadLittle16(in)], 4);
}

static unsigned char Widen5(int v)
{
    return (unsigned char)((v << 3) | (v >> 2));
}

// A pixel of pixel_bits (15, 16, 24, 32) as the file stores it -> block order.
static void StoreFilePixel(unsigned char *out, const unsigned char *in, int pixel_bits, int alpha)
{
    if (pixel_bits <= 16) {
        int word = ReadLittle16(in);
        out[0] = Widen5(word & 31);
        out[1] = Widen5((word >> 5) & 31);
        out[2] = Widen5((word >> 10) & 31);
        out[3] = (unsigned char)(alpha && !(word & 0x8000) ? 0 : 255);
        return;
    }
    memcpy(out, in, 3);
    out[3] = pixel_bits == 32 ? in[3] : 255;
}

// The header's fields (the table above), and its image type decoded once.
struct TgaHeader {
    int idLength;
    int mapType;
    int imageType;
    int mapFirst;
    int mapEntries;
    int mapEntryBits;
    int xOrigin;
    int yOrigin;
    int width;
    int height;
    int pixelDepth;
    int descriptor;
    int kind;       // the image type less run-length: TGA_TYPE_MAPPED, _TRUE_COLOUR, _GREY, or another
    int runLength;  // the pixels are packets (types 9, 10, 11; and any type above 8)
};

// Fills header from the 18 bytes at the start of a file (those the file did
// not have read as 255).
static void DecodeTgaHeader(const unsigned char *bytes, TgaHeader *header)
{
    header->idLength = bytes[0];
    header->mapType = bytes[1];
    header->imageType = bytes[2];
    header->mapFirst = ReadLittle16(bytes + 3);
    header->mapEntries = ReadLittle16(bytes + 5);
    header->mapEntryBits = bytes[7];
    header->xOrigin = ReadLittle16(bytes + 8);
    header->yOrigin = ReadLittle16(bytes + 10);
    header->width = ReadLittle16(bytes + 12);
    header->height = ReadLittle16(bytes + 14);
    header->pixelDepth = bytes[16];
    header->descriptor = bytes[17];
    header->runLength = header->imageType > TGA_TYPE_RUN_LENGTH;
    header->kind = header->runLength ? header->imageType - TGA_TYPE_RUN_LENGTH : header->imageType;
}

static int IsTgaEntryDepth(int bits)
{
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// The message of the refusal of a header (tga_file.h has the list), or NULL
// when it is read.
static const char *CheckTgaHeader(const TgaHeader *header)
{
    int depth = header->pixelDepth;
    if (header->imageType == TGA_TYPE_NO_IMAGE)
        return "No image data";
    if (header->imageType == TGA_TYPE_HUFFMAN || header->imageType == TGA_TYPE_HUFFMAN + 1)
        return "Huffman coded TGA not supported";
    if (header->kind == TGA_TYPE_GREY)
        return depth == 8 || depth == 16 ? NULL : "Not 8 or 16 channels";
    if (header->kind == TGA_TYPE_TRUE_COLOUR)
        return IsTgaEntryDepth(depth) ? NULL : "Not 15, 16, 24 or 32 channels";
    if (header->kind != TGA_TYPE_MAPPED)
        return "Unknown TGA image type";
    if (header->mapType != 1 || header->mapEntries == 0)
        return "No colour map";
    if (depth != 8 && depth != 16)
        return "Not 8 or 16 bit indices";
    if (!IsTgaEntryDepth(header->mapEntryBits))
        return "Not 15, 16, 24 or 32 bit map entries";
    return NULL;
}

// Bytes of one pixel (or index) in the file: 15 bits take two.
static size_t CountTgaPixelBytes(const TgaHeader *header)
{
    return ((size_t)header->pixelDepth + 7) / 8;
}

// Bytes of the colour map the file has between its ID and its pixels,
// whatever the image type.
static size_t CountTgaMapBytes(const TgaHeader *header)
{
    if (header->mapType != 1)
        return 0;
    return (size_t)header->mapEntries * (((size_t)header->mapEntryBits + 7) / 8);
}

// The TGA 2.0 footer of the file: where it says its extension area and
// developer area are.
struct TgaFooter {
    long long size;            // the file's length
    long long extensionOffset; // as stored (0: none)
    long long developerOffset;
    int hasExtension;          // the whole area, its attribute byte the last, lies
                               // between the header and the footer
};

// Reads the footer of the file. Returns nonzero when the file ends in one.
static int ReadTgaFooter(ByteReader *reader, TgaFooter *found)
{
    unsigned char footer[TGA_FOOTER_BYTES];
    memset(found, 0, sizeof *found);
    found->size = GetReaderFileSize(reader);
    long long size = found->size;
    if (size < TGA_HEADER_BYTES + TGA_FOOTER_BYTES ||
        !ReadBytesAt(reader, size - TGA_FOOTER_BYTES, footer, TGA_FOOTER_BYTES) ||
        memcmp(footer + 8, TGA_SIGNATURE, sizeof TGA_SIGNATURE) != 0)
        return 0;
    long long area = (long long)ReadLittle32(footer);
    found->extensionOffset = area;
    found->developerOffset = (long long)ReadLittle32(footer + 4);
    found->hasExtension = area >= TGA_HEADER_BYTES && area + TGA_ATTRIBUTES_TYPE_OFFSET < size - TGA_FOOTER_BYTES;
    return 1;
}

// Nonzero when the attribute bit of 16-bit pixels is alpha: by the TGA 2.0
// extension area where the file has one, else by the descriptor's alpha bits.
static int HasAttributeAlpha(ByteReader *reader, int descriptor)
{
    TgaFooter footer;
    unsigned char attributes;
    if (ReadTgaFooter(reader, &footer) && footer.hasExtension &&
        ReadBytesAt(reader, footer.extensionOffset + TGA_ATTRIBUTES_TYPE_OFFSET, &attributes, 1))
        return attributes == TGA_ATTRIBUTES_ALPHA || attributes == TGA_ATTRIBUTES_PREMULTIPLIED;
    return (descriptor & TGA_ALPHA_BITS) != 0;
}

// Fills pixel_of_index with every 16-bit word's pixel.
static void FillWordPixels(int pixel_bits, int alpha)
{
    for (int word = 0; word < 65536; word++) {
        unsigned char in[4] = {0, 0, 0, 0};
        WriteLittle16(in, word);
        StoreFilePixel(pixel_of_index[word], in, pixel_bits, alpha);
    }
}

// Reads the colour map of entries entries of entry_bits from the reader into
// pixel_of_index, entry k at index first + k; the rest of the indices below
// index_count are opaque black, and entries past them are read and dropped.
static void ReadColourMap(ByteReader *reader, size_t first, size_t entries, int entry_bits, int alpha,
                          size_t index_count)
{
    static const unsigned char BLACK[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < index_count; i++)
        memcpy(pixel_of_index[i], BLACK, 4);
    size_t entry_bytes = ((size_t)entry_bits + 7) / 8;
    for (size_t k = 0; k < entries; k++) {
        unsigned char in[4];
        for (size_t b = 0; b < entry_bytes; b++)
            in[b] = (unsigned char)ReadByte(reader);  // end of file reads as 255
        if (first + k < index_count)
            StoreFilePixel(pixel_of_index[first + k], in, entry_bits, alpha);
    }
}

// Decodes run-length packets into the block of CurrentImage, file row r into
// block row r, or height - 1 - r when top_first is set.
static void ReadRunLengthRows(ByteReader *reader, size_t bytes_per_pixel, ConvertPixels *convert, int top_first,
                              int right_to_left)
{
    size_t width = (size_t)CurrentImage.width;
    size_t height = (size_t)CurrentImage.height;
    size_t row_bytes = width * 4;
    size_t left = 0;          // pixels left in the current packet
    int run = 0;              // the current packet repeats one pixel
    unsigned char pixel[4];   // that pixel, block order
    for (size_t r = 0; r < height; r++) {
        size_t block_row = top_first ? height - 1 - r : r;
        unsigned char *row = CurrentImage.pixels + block_row * row_bytes;
        for (size_t x = 0; x < width;) {
            if (left == 0) {
                if (IsReaderExhausted(reader)) {
                    // Every further count byte reads 255 and every pixel
                    // byte 255: white to the end of the picture.
                    NoteReaderShort(reader);
                    memset(row + 4 * x, 255, row_bytes - 4 * x);
                    if (right_to_left)
                        ReversePixels(row, width);
                    if (top_first)
                        memset(CurrentImage.pixels, 255, block_row * row_bytes);
                    else
                        memset(row + row_bytes, 255, (height - 1 - r) * row_bytes);
                    return;
                }
                int count = ReadByte(reader) & 255;
                run = count >= 128;
                left = (size_t)(count & 127) + 1;
                if (run)
                    ReadPixels(reader, pixel, 1, bytes_per_pixel, convert);
            }
            size_t count = width - x < left ? width - x : left;
            unsigned char *out = row + 4 * x;
            if (run) {
                for (size_t i = 0; i < count; i++)
                    memcpy(out + 4 * i, pixel, 4);
            } else {
                ReadPixels(reader, out, count, bytes_per_pixel, convert);
            }
            left -= count;
            x += count;
        }
        if (right_to_left)
            ReversePixels(row, width);
    }
}

// What an accepted header's pixels become.
struct TgaPixels {
    ConvertPixels *convert; // file pixel (or index) -> block pixel
    int depth;              // of the image
    int alpha;              // the attribute bit of 16-bit pixels or entries is alpha
};

// The conversion and the image's depth for an accepted header; the footer
// is read only where a 16-bit pixel or map entry needs it.
static void ChooseTgaPixels(ByteReader *reader, const TgaHeader *header, TgaPixels *pixels)
{
    int depth = header->pixelDepth;
    pixels->alpha = 0;
    if (header->kind == TGA_TYPE_GREY) {
        pixels->convert = depth == 8 ? ConvertGrey : ConvertGreyAlpha;
        pixels->depth = depth == 8 ? 8 : 32;
    } else if (header->kind == TGA_TYPE_TRUE_COLOUR) {
        pixels->alpha = depth == 16 && HasAttributeAlpha(reader, header->descriptor);
        if (depth == 24 || depth == 32)
            pixels->convert = depth == 32 ? ConvertBgra : ConvertBgr;
        else
            pixels->convert = ConvertIndex16;  // every word's pixel from pixel_of_index
        pixels->depth = depth == 32 || pixels->alpha ? 32 : 24;
    } else {
        int bits = header->mapEntryBits;
        pixels->alpha = bits == 16 && HasAttributeAlpha(reader, header->descriptor);
        pixels->convert = depth == 8 ? ConvertIndex8 : ConvertIndex16;
        pixels->depth = bits == 32 || pixels->alpha ? 32 : 24;
    }
}

// The colour map, read into pixel_of_index when the pixels are indices into
// it, else skipped (15- and 16-bit true-colour fill pixel_of_index with every
// word's pixel instead).
static void ReadOrSkipColourMap(ByteReader *reader, const TgaHeader *header, int alpha)
{
    if (header->kind == TGA_TYPE_MAPPED) {
        ReadColourMap(reader, (size_t)header->mapFirst, (size_t)header->mapEntries, header->mapEntryBits, alpha,
                      header->pixelDepth == 8 ? 256 : 65536);
        return;
    }
    SkipBytes(reader, CountTgaMapBytes(header));
    if (header->kind == TGA_TYPE_TRUE_COLOUR && header->pixelDepth <= 16)
        FillWordPixels(header->pixelDepth, alpha);
}

int LoadTgaFile(const char *path)
{
    static ByteReader reader;  // 64 KiB of buffer: not for the stack
    if (!OpenByteReader(&reader, path)) {
        ShowMessage(path, path);
        return 0;
    }
    unsigned char bytes[TGA_HEADER_BYTES];
    size_t got = ReadBytes(&reader, bytes, sizeof bytes);
    memset(bytes + got, 255, sizeof bytes - got);  // end of file reads as 255
    TgaHeader header;
    DecodeTgaHeader(bytes, &header);
    const char *refusal = CheckTgaHeader(&header);
    if (refusal)
        return RefuseLoad(&reader, refusal);

    TgaPixels pixels;
    ChooseTgaPixels(&reader, &header, &pixels);
    if (!ReplaceCurrentImage(header.width, header.height, pixels.depth))
        return RefuseLoad(&reader, NULL);
    SkipBytes(&reader, (size_t)header.idLength);
    ReadOrSkipColourMap(&reader, &header, pixels.alpha);

    size_t pixel_bytes = CountTgaPixelBytes(&header);
    int top_first = (header.descriptor & TGA_TOP_TO_BOTTOM) != 0;
    int right_to_left = (header.descriptor & TGA_RIGHT_TO_LEFT) != 0;
    if (header.runLength) {
        ReadRunLengthRows(&reader, pixel_bytes, pixels.convert, top_first, right_to_left);
    } else {
        ReadRawRows(&reader, pixel_bytes, top_first, pixels.convert);
        if (right_to_left) {
            for (int r = 0; r < header.height; r++)
                ReversePixels(CurrentImage.pixels + (size_t)r * (size_t)header.width * 4, (size_t)header.width);
        }
    }
    return FinishLoad(&reader);
}

int PeekTgaFile(const char *path, ImagePeek *peek)
{
    unsigned char bytes[TGA_HEADER_BYTES];
    if (!ReadFileStart(path, bytes, sizeof bytes))
        return 0;
    TgaHeader header;
    DecodeTgaHeader(bytes, &header);
    peek->width = header.width;
    peek->height = header.height;
    peek->refusal = CheckTgaHeader(&header);
    if (!peek->refusal) {
        // The depth the load gives the image: a 16-bit pixel's or map
        // entry's attribute bit may make it 32, as the footer says.
        int bits = header.kind == TGA_TYPE_MAPPED ? header.mapEntryBits : header.pixelDepth;
        static ByteReader reader;  // 64 KiB of buffer: not for the stack
        int footer = header.kind != TGA_TYPE_GREY && bits == 16;  // else the reader is not looked at
        if (footer && !OpenByteReader(&reader, path))
            return 0;
        TgaPixels pixels;
        ChooseTgaPixels(&reader, &header, &pixels);
        if (footer)
            CloseByteReader(&reader);
        peek->depth = pixels.depth;
    }
    // Packets: their length is known only by decoding them.
    if (!header.runLength)
        peek->needBytes = TGA_HEADER_BYTES + (unsigned long long)header.idLength + CountTgaMapBytes(&header) +
                          (unsigned long long)header.width * (unsigned long long)header.height *
                              CountTgaPixelBytes(&header);
    return 1;
}

// ---- the facts, for zevconv info and the viewer's facts panel ----
//
// The TGA 2.0 extension area (495 bytes, offsets within it; numbers are
// little-endian 16-bit words unless said):
//   0    2    its size, 495          367  12   month, day, year, hour, minute, second
//   2    41   author                 379  41   job name
//   43   324  four comment lines     420  6    job hours, minutes, seconds
//              of 81 each            426  41   software
//   467  3    version x 100, letter  470  4    key colour, 32 bits: B G R A
//   474  4    pixel aspect num, den  478  4    gamma num, den
//   482  4    colour correction offset         486  4    postage stamp offset
//   490  4    scan line offset       494  1    attribute type
// Texts end at their first NUL. The postage stamp starts with its width and
// height bytes.

#define TGA_EXTENSION_BYTES (TGA_ATTRIBUTES_TYPE_OFFSET + 1)

// Copies a text field of size bytes, up to its first NUL, into text.
static void CopyTgaText(char *text, const unsigned char *field, size_t size)
{
    size_t n = 0;
    while (n + 1 < size && field[n])
        n++;
    memcpy(text, field, n);
    text[n] = 0;
}

static const char *NameTgaType(const TgaHeader *header)
{
    if (header->imageType == TGA_TYPE_NO_IMAGE)
        return "no image";
    if (header->imageType == TGA_TYPE_HUFFMAN || header->imageType == TGA_TYPE_HUFFMAN + 1)
        return "Huffman coded";
    switch (header->kind) {
    case TGA_TYPE_MAPPED:
        return "colour-mapped";
    case TGA_TYPE_TRUE_COLOUR:
        return "true-colour";
    case TGA_TYPE_GREY:
        return "grey";
    default:
        return "unknown";
    }
}

static const char *NameTgaOrigin(int descriptor)
{
    static const char *const NAMES[4] = {"bottom-left", "bottom-right", "top-left", "top-right"};
    return NAMES[((descriptor & TGA_TOP_TO_BOTTOM) ? 2 : 0) + ((descriptor & TGA_RIGHT_TO_LEFT) ? 1 : 0)];
}

// Reads the extension area the footer points at into tga.
static void ReadTgaExtension(ByteReader *reader, const TgaFooter *footer, TgaFacts *tga)
{
    unsigned char area[TGA_EXTENSION_BYTES];
    if (!ReadBytesAt(reader, footer->extensionOffset, area, sizeof area))
        return;
    tga->hasExtension = 1;
    tga->extensionSize = ReadLittle16(area);
    CopyTgaText(tga->author, area + 2, TGA_FACT_NAME_BYTES);
    for (int i = 0; i < 4; i++)
        CopyTgaText(tga->comments[i], area + 43 + 81 * i, TGA_FACT_COMMENT_BYTES);
    int *stamp[6] = {&tga->month, &tga->day, &tga->year, &tga->hour, &tga->minute, &tga->second};
    for (int i = 0; i < 6; i++)
        *stamp[i] = ReadLittle16(area + 367 + 2 * i);
    CopyTgaText(tga->job, area + 379, TGA_FACT_NAME_BYTES);
    tga->jobHours = ReadLittle16(area + 420);
    tga->jobMinutes = ReadLittle16(area + 422);
    tga->jobSeconds = ReadLittle16(area + 424);
    CopyTgaText(tga->software, area + 426, TGA_FACT_NAME_BYTES);
    tga->softwareVersion = ReadLittle16(area + 467);
    tga->softwareLetter = (char)area[469];
    tga->keyColour = (unsigned)ReadLittle32(area + 470);
    tga->aspectNumerator = ReadLittle16(area + 474);
    tga->aspectDenominator = ReadLittle16(area + 476);
    tga->gammaNumerator = ReadLittle16(area + 478);
    tga->gammaDenominator = ReadLittle16(area + 480);
    tga->colourCorrectionOffset = (long long)ReadLittle32(area + 482);
    tga->postageStampOffset = (long long)ReadLittle32(area + 486);
    tga->scanLineOffset = (long long)ReadLittle32(area + 490);
    tga->attributesType = area[TGA_ATTRIBUTES_TYPE_OFFSET];
    unsigned char size[2];
    if (tga->postageStampOffset >= TGA_HEADER_BYTES && ReadBytesAt(reader, tga->postageStampOffset, size, 2)) {
        tga->hasPostageStamp = 1;
        tga->stampWidth = size[0];
        tga->stampHeight = size[1];
    }
}

int ReadTgaFacts(const char *path, ImageFacts *facts)
{
    static ByteReader reader;  // 64 KiB of buffer: not for the stack
    if (!OpenByteReader(&reader, path))
        return 0;
    unsigned char bytes[TGA_HEADER_BYTES];
    size_t got = ReadBytes(&reader, bytes, sizeof bytes);
    memset(bytes + got, 255, sizeof bytes - got);  // end of file reads as 255, as the load does
    TgaHeader header;
    DecodeTgaHeader(bytes, &header);
    TgaFacts *tga = &facts->tga;
    facts->refusal = CheckTgaHeader(&header);
    facts->width = header.width;
    facts->height = header.height;
    facts->depth = header.pixelDepth;
    tga->imageType = header.imageType;
    tga->typeName = NameTgaType(&header);
    tga->runLength = header.runLength;
    tga->pixelDepth = header.pixelDepth;
    tga->xOrigin = header.xOrigin;
    tga->yOrigin = header.yOrigin;
    tga->origin = NameTgaOrigin(header.descriptor);
    tga->attributeBits = header.descriptor & TGA_ALPHA_BITS;
    tga->mapType = header.mapType;
    tga->mapFirst = header.mapFirst;
    tga->mapEntries = header.mapEntries;
    tga->mapEntryBits = header.mapEntryBits;
    tga->idLength = header.idLength;
    unsigned char id[256];
    size_t idGot = ReadBytes(&reader, id, (size_t)header.idLength);
    CopyTgaText(tga->imageId, id, idGot + 1);  // at most 255 bytes and the NUL

    TgaFooter footer;
    tga->hasFooter = ReadTgaFooter(&reader, &footer);
    tga->extensionOffset = footer.extensionOffset;
    tga->developerOffset = footer.developerOffset;
    if (tga->hasFooter && footer.hasExtension)
        ReadTgaExtension(&reader, &footer, tga);
    if (!facts->refusal) {
        TgaPixels pixels;
        ChooseTgaPixels(&reader, &header, &pixels);
        facts->imageDepth = pixels.depth;
    }
    snprintf(facts->kind, sizeof facts->kind, "TGA %s, %s", tga->typeName, header.runLength ? "run-length" : "raw");
    CloseByteReader(&reader);
    return 1;
}

// The header of a written file: type, size and depth; all else 0.
static void BuildTgaHeader(unsigned char *header, int type, int depth)
{
    memset(header, 0, TGA_HEADER_BYTES);
    header[2] = (unsigned char)type;
    WriteLittle16(header + 12, CurrentImage.width);
    WriteLittle16(header + 14, CurrentImage.height);
    header[16] = (unsigned char)depth;
}

// The header and the packing of a save at depth, raw or run-length.
// Returns 0 with errno EINVAL for a depth that is not written.
static int PrepareTgaSave(int depth, int run_length, unsigned char *header, PackPixels **pack)
{
    if (depth == 8)
        *pack = PackRed;
    else if (depth == 24)
        *pack = PackBgr;
    else if (depth == 32)
        *pack = PackBgra;
    else {
        errno = EINVAL;
        return 0;
    }
    int type = depth == 8 ? TGA_TYPE_GREY : TGA_TYPE_TRUE_COLOUR;
    BuildTgaHeader(header, run_length ? type + TGA_TYPE_RUN_LENGTH : type, depth);
    return 1;
}

int SaveTgaFile(const char *path, int depth, FolderRefusal *refusal)
{
    unsigned char header[TGA_HEADER_BYTES];
    PackPixels *pack;
    if (!PrepareTgaSave(depth, 0, header, &pack))
        return 0;
    // Bottom row first, as the block lies; at 32 bits the block is the file's
    // pixel data byte for byte and is copied out as it is.
    return WriteImageFile(path, header, sizeof header, (size_t)depth / 8, 0, pack, refusal);
}

int SaveTgaRunLengthFile(const char *path, int depth, FolderRefusal *refusal)
{
    unsigned char header[TGA_HEADER_BYTES];
    PackPixels *pack;
    if (!PrepareTgaSave(depth, 1, header, &pack))
        return 0;
    return WriteRunLengthImageFile(path, header, sizeof header, (size_t)depth / 8, pack, refusal);
}
