// PNG (Portable Network Graphics) files, over zlib.
//
// An 8-byte signature (137 'P' 'N' 'G' 13 10 26 10), then chunks:
//   offset  size    field
//   0       4       data length, big-endian, at most 2^31 - 1
//   4       4       type: four ASCII letters; bit 5 of the first clear
//                   (upper case) means critical: a reader must understand it
//   8       length  data
//   8+len   4       CRC-32 of the type and the data, big-endian
//
// IHDR, first and 13 bytes long:
//   0  4  width, 1..2^31-1 (read: 1..65535)    4  4  height, the same
//   8  1  bit depth                            9  1  colour type
//   10 1  compression method, 0                11 1  filter method, 0
//   12 1  interlace method: 0 none, 1 Adam7
//
// The kinds read, and the depth each image takes:
//   type  samples           bit depths     depth    with tRNS
//   0     grey              1 2 4 8 16     8        32: a grey value is transparent
//   2     r g b             8 16           24       32: an r g b value is transparent
//   3     palette index     1 2 4 8        24       32: alpha of each entry
//   4     grey, alpha       8 16           32
//   6     r g b a           8 16           32
// 16-bit samples become 8 bits rounded, (v * 255 + 32767) / 65535; 1, 2
// and 4-bit grey is scaled to 0..255 (v * 255 / (2^depth - 1)). A tRNS
// colour key is compared on the full samples, before any narrowing. An index
// past the palette's last entry is opaque black (as in TGA colour maps);
// palette entries past the tRNS entries are opaque.
//
// PLTE (1 to 256 entries of r g b), tRNS and the IDAT chunks come in that
// order; the concatenated IDAT data is one zlib stream of the filtered rows:
// each row a filter type byte (png_kernels.h) and its pixels packed
// left to right, samples big-endian, several pixels to a byte most
// significant bits first below 8 bits, rows top to bottom. Adam7 sends seven
// passes of sub-images, each filtered on its own:
//   pass        1  2  3  4  5  6  7
//   first x     0  4  0  2  0  1  0      step x  8  8  4  4  2  2  1
//   first y     0  0  4  0  2  0  1      step y  8  8  8  4  4  2  2
// a pass with no pixels has no rows. Ancillary chunks (gamma, colour
// profiles, text, ...) are skipped without being applied, their CRCs
// checked all the same. Every chunk up to IEND is read.
//
// Rows are inflated into a run of rows (PNG_STAGE_BYTES), unfiltered there
// each against the row before, and converted straight into the pixel block:
// no second copy of the picture is ever held. Interlaced pictures
// land pass by pass in a block filled white first. A file that ends before
// its last row keeps what arrived, white from there. The deflate data is
// inflated raw by the reader's own inflate (png_inflate.h), the rows
// straight into its run; the stream's two-byte header and its Adler-32 are
// checked here (BeginPngStream, FinishPngData), the Adler-32 by the
// checksum kernels.
//
// The writer makes colour type 0, 2 or 6 at 8 bits, not interlaced: the
// signature, IHDR, IDAT chunks of PNG_IDAT_BYTES of zlib data (the last one
// shorter) and IEND.
#include "png_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zlib.h>

#include "byte_reader.h"
#include "checksum_kernels.h"
#include "current_image.h"
#include "file_output.h"
#include "image_facts.h"
#include "image_progress.h"
#include "image_writer.h"
#include "pixel_rows.h"
#include "png_deflate.h"
#include "png_inflate.h"
#include "png_kernels.h"

#define PNG_SIGNATURE_BYTES 8
#define PNG_IHDR_BYTES 13
#define PNG_CHUNK_LIMIT 0x7FFFFFFFu
#define PNG_MAX_SIZE 65535

#define PNG_GREY 0
#define PNG_RGB 2
#define PNG_PALETTE 3
#define PNG_GREY_ALPHA 4
#define PNG_RGBA 6

static const unsigned char PNG_SIGNATURE[PNG_SIGNATURE_BYTES] = {137, 80, 78, 71, 13, 10, 26, 10};

static unsigned ReadBig32(const unsigned char *p)
{
    return (unsigned)p[0] << 24 | (unsigned)p[1] << 16 | (unsigned)p[2] << 8 | p[3];
}

static void WriteBig32(unsigned char *p, unsigned v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

static int IsChunk(const unsigned char *type, const char *name)
{
    return memcmp(type, name, 4) == 0;
}

// The fields of IHDR.
struct PngHeader {
    unsigned width;
    unsigned height;
    int bitDepth;
    int colourType;
    int compression;
    int filter;
    int interlace;
};

static void ParsePngHeader(const unsigned char *data, PngHeader *header)
{
    header->width = ReadBig32(data);
    header->height = ReadBig32(data + 4);
    header->bitDepth = data[8];
    header->colourType = data[9];
    header->compression = data[10];
    header->filter = data[11];
    header->interlace = data[12];
}

// Samples per pixel of a colour type, 0 for an undefined one.
static int CountChannels(int colourType)
{
    switch (colourType) {
    case PNG_GREY:
    case PNG_PALETTE:
        return 1;
    case PNG_GREY_ALPHA:
        return 2;
    case PNG_RGB:
        return 3;
    case PNG_RGBA:
        return 4;
    default:
        return 0;
    }
}

// Null when the header is one this reader takes; else the refusal.
static const char *CheckPngHeader(const PngHeader *header)
{
    int depth = header->bitDepth;
    if (header->width < 1 || header->width > PNG_MAX_SIZE || header->height < 1 || header->height > PNG_MAX_SIZE)
        return "Not 1 to 65535 pixels wide or high";
    if (!CountChannels(header->colourType))
        return "Unknown PNG colour type";
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
        return "Bad bit depth for colour type";
    if (header->colourType == PNG_PALETTE && depth == 16)
        return "Bad bit depth for colour type";
    if (header->colourType != PNG_GREY && header->colourType != PNG_PALETTE && depth < 8)
        return "Bad bit depth for colour type";
    if (header->compression != 0)
        return "Unknown compression method";
    if (header->filter != 0)
        return "Unknown filter method";
    if (header->interlace > 1)
        return "Unknown interlace method";
    return NULL;
}

// ---- reading chunks ----

// The chunk being read: what is left of its data, and the CRC so far.
struct PngChunk {
    unsigned char type[4];
    unsigned left;  // data bytes not yet read
    unsigned crc;   // over the type and the data read so far
};

// Reads the length and type of the next chunk. Returns 1 when they were
// there, 0 when the file ended first, -1 for a length past the limit.
static int BeginChunk(ByteReader *reader, PngChunk *chunk)
{
    unsigned char start[8];
    if (ReadBytes(reader, start, sizeof start) < sizeof start)
        return 0;
    unsigned length = ReadBig32(start);
    if (length > PNG_CHUNK_LIMIT)
        return -1;
    memcpy(chunk->type, start + 4, 4);
    chunk->left = length;
    chunk->crc = ComputeCrc32(0, chunk->type, 4);
    return 1;
}

// Reads count data bytes of chunk into dest. Returns the count read: fewer
// means the file ended.
static size_t ReadChunkData(ByteReader *reader, PngChunk *chunk, unsigned char *dest, size_t count)
{
    size_t got = ReadBytes(reader, dest, count);
    chunk->crc = ComputeCrc32(chunk->crc, dest, got);
    chunk->left -= (unsigned)got;
    return got;
}

// Reads the rest of chunk's data and its CRC. Returns 1 when the CRC
// matches, 0 when the file ended first, -1 when it does not match.
static int EndChunk(ByteReader *reader, PngChunk *chunk)
{
    unsigned char piece[4096];
    while (chunk->left > 0) {
        size_t want = chunk->left < sizeof piece ? chunk->left : sizeof piece;
        if (ReadChunkData(reader, chunk, piece, want) < want)
            return 0;
    }
    unsigned char stored[4];
    if (ReadBytes(reader, stored, 4) < 4)
        return 0;
    return ReadBig32(stored) == chunk->crc ? 1 : -1;
}

static int IsCritical(const unsigned char *type)
{
    return (type[0] & 0x20) == 0;
}

static int IsKnownChunk(const unsigned char *type)
{
    return IsChunk(type, "IHDR") || IsChunk(type, "PLTE") || IsChunk(type, "IDAT") || IsChunk(type, "IEND");
}

// ---- the picture being loaded ----

struct PngLoad {
    PngHeader header;
    int channels;
    size_t bpp;                  // bytes per pixel for the filters, at least 1
    unsigned char palette[256][4];  // block order; past the PLTE entries opaque black
    int paletteEntries;          // 0: no PLTE
    int hasKey;                  // tRNS gave a grey or r g b colour key
    unsigned key[3];             // the key's samples, full width
    int hasPaletteAlpha;         // tRNS gave palette alpha
    // Indices of 1, 2 or 4 bits (palette or grey): the block pixels of each
    // byte of them, made at the first row (PLTE and tRNS come before it).
    int hasByteTable;
    unsigned char byteTable[256][32];
};

static PngLoad Png;  // the palette is 1 KiB: not for the stack

// The depth the picture loads at.
static int ChooseLoadDepth(const PngLoad *png)
{
    int type = png->header.colourType;
    if (type == PNG_GREY_ALPHA || type == PNG_RGBA || png->hasKey || png->hasPaletteAlpha)
        return 32;
    return type == PNG_GREY ? 8 : 24;
}

static size_t MeasureRow(const PngLoad *png, size_t pixels)
{
    return (pixels * (size_t)png->channels * (size_t)png->header.bitDepth + 7) / 8;
}

static unsigned char Narrow16(unsigned v)
{
    return (unsigned char)((v * 255u + 32767u) / 65535u);
}

// Sample i of a row of samples of depth bits (1 to 16), full width.
static unsigned ReadSample(const unsigned char *row, size_t i, int depth)
{
    if (depth == 8)
        return row[i];
    if (depth == 16)
        return (unsigned)row[2 * i] << 8 | row[2 * i + 1];
    size_t bit = i * (size_t)depth;
    unsigned shift = 8u - (unsigned)depth - (unsigned)(bit & 7);
    return (unsigned)(row[bit >> 3] >> shift) & ((1u << depth) - 1u);
}

// An 8-bit sample of a full-width one.
static unsigned char ScaleSample(unsigned v, int depth)
{
    if (depth == 16)
        return Narrow16(v);
    if (depth == 8)
        return (unsigned char)v;
    return (unsigned char)(v * 255u / ((1u << depth) - 1u));
}

// Converts count pixels of samples of depth bits (1 to 16) one at a time,
// out step pixels apart: every kind, and the only form for colour keys.
static void ConvertPngSamples(const PngLoad *png, unsigned char *out, const unsigned char *in, size_t count,
                              size_t step, int depth)
{
    int type = png->header.colourType;
    int channels = png->channels;
    for (size_t x = 0; x < count; x++, out += 4 * step) {
        unsigned s[4] = {0, 0, 0, 0};
        for (int k = 0; k < channels; k++)
            s[k] = ReadSample(in, x * (size_t)channels + (size_t)k, depth);
        if (type == PNG_PALETTE) {
            memcpy(out, png->palette[s[0]], 4);
        } else if (type == PNG_GREY || type == PNG_GREY_ALPHA) {
            out[0] = out[1] = out[2] = ScaleSample(s[0], depth);
            out[3] = type == PNG_GREY_ALPHA ? ScaleSample(s[1], depth) : 255;
            if (png->hasKey && s[0] == png->key[0])
                out[3] = 0;
        } else {
            out[0] = ScaleSample(s[2], depth);
            out[1] = ScaleSample(s[1], depth);
            out[2] = ScaleSample(s[0], depth);
            out[3] = type == PNG_RGBA ? ScaleSample(s[3], depth) : 255;
            if (png->hasKey && s[0] == png->key[0] && s[1] == png->key[1] && s[2] == png->key[2])
                out[3] = 0;
        }
    }
}

// Looks up count indices of depth bits (1 to 8) in table (block pixels),
// out step pixels apart.
static void LookUpPngIndices(const unsigned char (*table)[4], unsigned char *out, const unsigned char *in,
                             size_t count, size_t step, int depth)
{
    if (depth == 8) {
        for (size_t x = 0; x < count; x++, out += 4 * step)
            memcpy(out, table[in[x]], 4);
        return;
    }
    unsigned mask = (1u << depth) - 1u;
    size_t perByte = 8 / (size_t)depth;
    for (size_t x = 0; x < count; in++) {
        unsigned byte = *in;
        int shift = 8 - depth;
        for (size_t k = 0; k < perByte && x < count; k++, x++, out += 4 * step, shift -= depth)
            memcpy(out, table[byte >> shift & mask], 4);
    }
}

// Stores one block pixel: the four bytes in one store.
static inline void StoreBlockPixel(unsigned char *out, unsigned char blue, unsigned char green, unsigned char red,
                                   unsigned char alpha)
{
    const unsigned char pixel[4] = {blue, green, red, alpha};
    memcpy(out, pixel, 4);
}

// Converts count 8-bit pixels of channels samples (grey, grey-alpha, r g b,
// r g b a) into block pixels step apart, step above 1 (an Adam7 pass).
static void ScatterPngPixels(unsigned char *out, const unsigned char *in, size_t count, size_t step, int channels)
{
    size_t stride = 4 * step;
    switch (channels) {
    case 1:
        for (size_t x = 0; x < count; x++, out += stride, in++)
            StoreBlockPixel(out, in[0], in[0], in[0], 255);
        break;
    case 2:
        for (size_t x = 0; x < count; x++, out += stride, in += 2)
            StoreBlockPixel(out, in[0], in[0], in[0], in[1]);
        break;
    case 3:
        for (size_t x = 0; x < count; x++, out += stride, in += 3)
            StoreBlockPixel(out, in[2], in[1], in[0], 255);
        break;
    default:
        for (size_t x = 0; x < count; x++, out += stride, in += 4)
            StoreBlockPixel(out, in[2], in[1], in[0], in[3]);
        break;
    }
}

// Looks up a row of count indices of 1, 2 or 4 bits, a byte of them at a
// time (one at a time, a row of 1-bit grey took longer than its inflate).
static void LookUpPngIndexBytes(PngLoad *png, const unsigned char (*table)[4], unsigned char *out,
                                const unsigned char *in, size_t count, int depth)
{
    size_t perByte = 8 / (size_t)depth;
    if (!png->hasByteTable) {
        unsigned mask = (1u << depth) - 1u;
        for (unsigned byte = 0; byte < 256; byte++)
            for (size_t k = 0; k < perByte; k++)
                memcpy(png->byteTable[byte] + 4 * k, table[byte >> (8 - (size_t)depth * (k + 1)) & mask], 4);
        png->hasByteTable = 1;
    }
    size_t whole = count / perByte, left = count - whole * perByte;
    for (size_t i = 0; i < whole; i++, out += 4 * perByte)
        memcpy(out, png->byteTable[in[i]], 4 * perByte);
    if (left)
        memcpy(out, png->byteTable[in[whole]], 4 * left);
}

// Converts count pixels of an unfiltered row into block pixels at out, step
// pixels apart (1 but in an Adam7 pass). scratch holds count * 4 bytes: 16-bit
// samples are narrowed there first.
static void ConvertPngRow(PngLoad *png, unsigned char *out, const unsigned char *in, size_t count,
                          size_t step, unsigned char *scratch)
{
    int type = png->header.colourType;
    int depth = png->header.bitDepth;
    if (png->hasKey) {
        ConvertPngSamples(png, out, in, count, step, depth);
        return;
    }
    if (type == PNG_PALETTE && depth < 8 && step == 1) {
        LookUpPngIndexBytes(png, png->palette, out, in, count, depth);
        return;
    }
    if (type == PNG_PALETTE) {
        LookUpPngIndices(png->palette, out, in, count, step, depth);
        return;
    }
    if (depth < 8) {
        // Grey of 1, 2 or 4 bits: each value's block pixel, looked up.
        unsigned char greys[16][4];
        for (unsigned v = 0; v <= (1u << depth) - 1u; v++) {
            greys[v][0] = greys[v][1] = greys[v][2] = ScaleSample(v, depth);
            greys[v][3] = 255;
        }
        if (step == 1)
            LookUpPngIndexBytes(png, greys, out, in, count, depth);
        else
            LookUpPngIndices(greys, out, in, count, step, depth);
        return;
    }
    const PngKernels *kernels = GetPngKernels();
    if (depth == 16) {
        kernels->narrowSamples(scratch, in, count * (size_t)png->channels);
        in = scratch;
    }
    if (step > 1) {
        ScatterPngPixels(out, in, count, step, png->channels);
        return;
    }
    switch (type) {
    case PNG_GREY: ConvertGrey(out, in, count); break;
    case PNG_GREY_ALPHA: kernels->widenGreyAlpha(out, in, count); break;
    case PNG_RGB: ConvertRgb(out, in, count); break;
    default: ConvertRgba(out, in, count); break;
    }
}

// Takes a PLTE chunk's data (length bytes at data, checked). Returns nonzero
// when it is a palette; the picture's types other than 3 ignore it.
static int TakePalette(PngLoad *png, const unsigned char *data, unsigned length)
{
    if (length == 0 || length % 3 != 0 || length > 256 * 3)
        return 0;
    png->paletteEntries = (int)(length / 3);
    for (int i = 0; i < png->paletteEntries; i++) {
        png->palette[i][0] = data[3 * i + 2];
        png->palette[i][1] = data[3 * i + 1];
        png->palette[i][2] = data[3 * i];
        png->palette[i][3] = 255;
    }
    return 1;
}

// Takes a tRNS chunk's data. One of a length the colour type does not
// define, or of more palette entries than PLTE gave, is ignored, as are
// those of types with alpha of their own.
static void TakeTransparency(PngLoad *png, const unsigned char *data, unsigned length)
{
    int type = png->header.colourType;
    if (type == PNG_PALETTE && png->paletteEntries && length <= (unsigned)png->paletteEntries) {
        for (unsigned i = 0; i < length; i++)
            png->palette[i][3] = data[i];
        png->hasPaletteAlpha = length > 0;
    } else if (type == PNG_GREY && length == 2) {
        png->key[0] = (unsigned)data[0] << 8 | data[1];
        png->hasKey = 1;
    } else if (type == PNG_RGB && length == 6) {
        for (int k = 0; k < 3; k++)
            png->key[k] = (unsigned)data[2 * k] << 8 | data[2 * k + 1];
        png->hasKey = 1;
    }
}

// The facts being read (ReadPngFacts), or null in a load.
static PngFacts *PngFactsWanted;

// Copies the NUL-terminated keyword at the start of a chunk's data, of got
// bytes, into keyword (PNG_FACT_KEYWORD_BYTES).
static void CopyPngKeyword(char *keyword, const unsigned char *data, size_t got)
{
    size_t n = 0;
    while (n < got && n + 1 < PNG_FACT_KEYWORD_BYTES && data[n])
        n++;
    memcpy(keyword, data, n);
    keyword[n] = 0;
}

// Notes the chunk just begun in PngFactsWanted, reading the start of its
// data where a fact is there (the chunk's reader goes on from there, the
// CRC taking every byte); does nothing in a load.
static void NotePngChunk(ByteReader *reader, PngChunk *chunk)
{
    PngFacts *png = PngFactsWanted;
    if (!png)
        return;
    png->chunkCount++;
    unsigned char data[PNG_FACT_KEYWORD_BYTES];
    size_t want = chunk->left < sizeof data ? chunk->left : sizeof data;
    if (IsChunk(chunk->type, "IDAT")) {
        png->idatCount++;
    } else if (IsChunk(chunk->type, "tRNS")) {
        png->hasTransparency = 1;
        png->transparencyBytes = (int)chunk->left;
    } else if (IsChunk(chunk->type, "gAMA")) {
        png->hasGamma = 1;
        if (ReadChunkData(reader, chunk, data, want) >= 4)
            png->gamma = ReadBig32(data);
    } else if (IsChunk(chunk->type, "sRGB")) {
        png->hasSrgb = 1;
        if (ReadChunkData(reader, chunk, data, want) >= 1)
            png->srgbIntent = data[0];
    } else if (IsChunk(chunk->type, "iCCP")) {
        png->hasIccp = 1;
        CopyPngKeyword(png->iccpName, data, ReadChunkData(reader, chunk, data, want));
    } else if (IsChunk(chunk->type, "tEXt") || IsChunk(chunk->type, "zTXt") || IsChunk(chunk->type, "iTXt")) {
        size_t got = ReadChunkData(reader, chunk, data, want);
        if (png->textCount < PNG_FACT_KEYWORDS)
            CopyPngKeyword(png->textKeywords[png->textCount], data, got);
        png->textCount++;
    }
}

// Reads the chunks before the first IDAT into Png. Returns null with the
// IDAT chunk begun (or *ended set when the file ends before one), or the
// refusal.
static const char *ReadPngHeaderChunks(ByteReader *reader, PngChunk *chunk, int *ended)
{
    static unsigned char data[256 * 3];
    *ended = 0;
    memset(&Png, 0, sizeof Png);
    for (int i = 0; i < 256; i++)
        Png.palette[i][3] = 255;  // opaque black
    unsigned char signature[PNG_SIGNATURE_BYTES];
    if (ReadBytes(reader, signature, sizeof signature) < sizeof signature ||
        memcmp(signature, PNG_SIGNATURE, sizeof signature) != 0)
        return "Not a PNG file";
    int begun = BeginChunk(reader, chunk);
    if (begun < 0)
        return "Bad chunk length";
    if (begun > 0 && IsCritical(chunk->type) && !IsKnownChunk(chunk->type))
        return "Unknown critical chunk";  // Apple's CgBI comes before IHDR
    if (begun == 0 || !IsChunk(chunk->type, "IHDR"))
        return "No IHDR chunk";
    if (chunk->left != PNG_IHDR_BYTES)
        return "Bad IHDR chunk";
    if (ReadChunkData(reader, chunk, data, PNG_IHDR_BYTES) < PNG_IHDR_BYTES)
        return "No IHDR chunk";
    int crc = EndChunk(reader, chunk);
    if (crc == 0)
        return "No IHDR chunk";
    if (crc < 0)
        return "Bad chunk CRC";
    ParsePngHeader(data, &Png.header);
    const char *refusal = CheckPngHeader(&Png.header);
    if (refusal)
        return refusal;
    Png.channels = CountChannels(Png.header.colourType);
    Png.bpp = (size_t)Png.channels * (size_t)Png.header.bitDepth / 8;
    if (Png.bpp == 0)
        Png.bpp = 1;

    for (;;) {
        begun = BeginChunk(reader, chunk);
        if (begun < 0)
            return "Bad chunk length";
        if (begun == 0) {
            *ended = 1;
            return NULL;
        }
        if (IsChunk(chunk->type, "IDAT"))
            break;
        if (IsChunk(chunk->type, "IEND"))
            return "No image data";
        NotePngChunk(reader, chunk);
        int palette = IsChunk(chunk->type, "PLTE");
        int transparency = IsChunk(chunk->type, "tRNS");
        if (IsCritical(chunk->type) && !palette)
            return "Unknown critical chunk";
        unsigned length = chunk->left;
        if (palette && (length == 0 || length % 3 != 0 || length > sizeof data))
            return "Bad PLTE chunk";
        if ((palette || transparency) && length <= sizeof data &&
            ReadChunkData(reader, chunk, data, length) < length) {
            *ended = 1;
            return NULL;
        }
        crc = EndChunk(reader, chunk);
        if (crc == 0) {
            *ended = 1;
            return NULL;
        }
        if (crc < 0)
            return "Bad chunk CRC";
        if (palette)
            TakePalette(&Png, data, length);
        else if (transparency && length <= sizeof data)
            TakeTransparency(&Png, data, length);
    }
    if (Png.header.colourType == PNG_PALETTE && !Png.paletteEntries)
        return "No PLTE chunk";
    return NULL;
}

// ---- the image data ----

// Adam7's passes; pass 0 of a picture not interlaced is the whole picture.
static const int PASS_X[7] = {0, 4, 0, 2, 0, 1, 0};
static const int PASS_Y[7] = {0, 0, 4, 0, 2, 0, 1};
static const int PASS_STEP_X[7] = {8, 8, 4, 4, 2, 2, 1};
static const int PASS_STEP_Y[7] = {8, 8, 8, 4, 4, 2, 2};

// How the IDAT data ended, as a feed met it (PngData.endMet).
#define PNG_DATA_GOING 0
#define PNG_DATA_FILE_ENDED 1    // the file ended inside the data
#define PNG_DATA_CHUNKS_ENDED 2  // the next chunk is no IDAT
#define PNG_DATA_REFUSED 3       // a CRC or a chunk length was refused

// The zlib stream across the IDAT chunks.
struct PngData {
    ByteReader *reader;
    PngChunk *chunk;
    PngInflate inflate;
    int fileEnded;     // the file ended inside the data
    int dataEnded;     // the IDAT chunks ended (another chunk is begun)
    const char *refusal;
    unsigned adler;    // of the bytes inflated so far
    // The end a feed met ahead of the inflate (its input holds bytes still):
    // it becomes fileEnded, dataEnded or the refusal once the inflate has
    // used up the bytes before it (NoteDataEnd), as they come in the file.
    int endMet;
    const char *endRefusal;
};

// The end a feed met is the stream's now: the bytes before it are used up.
static void NoteDataEnd(PngData *data)
{
    if (data->endMet == PNG_DATA_FILE_ENDED)
        data->fileEnded = 1;
    else if (data->endMet == PNG_DATA_CHUNKS_ENDED)
        data->dataEnded = 1;
    else if (data->endMet == PNG_DATA_REFUSED && !data->refusal)
        data->refusal = data->endRefusal;
}

// Takes what EndChunk or BeginChunk returned: 1 goes on, 0 (the file
// ended) and -1 (refusal, the refusal given) stop, as the end met. Nonzero
// to go on.
static int TakeChunkOutcome(PngData *data, int outcome, const char *refusal)
{
    if (outcome < 0) {
        data->endMet = PNG_DATA_REFUSED;
        data->endRefusal = refusal;
    } else if (outcome == 0) {
        data->endMet = PNG_DATA_FILE_ENDED;
    }
    return outcome > 0;
}

// Ends the chunk under way and begins the next. Nonzero when both went.
static int MoveToNextChunk(PngData *data)
{
    return TakeChunkOutcome(data, EndChunk(data->reader, data->chunk), "Bad chunk CRC") &&
           TakeChunkOutcome(data, BeginChunk(data->reader, data->chunk), "Bad chunk length");
}

// Copies the next bytes of IDAT data into the inflate's input. Returns
// nonzero when there were some; 0 at the end of the data, the file or a
// refusal (the end met; the inflate's input then ends).
static int FeedPngData(PngData *data)
{
    PngChunk *chunk = data->chunk;
    ByteReader *reader = data->reader;
    if (data->endMet != PNG_DATA_GOING)
        return 0;
    while (chunk->left == 0) {
        if (!MoveToNextChunk(data))
            break;
        if (!IsChunk(chunk->type, "IDAT")) {
            data->endMet = PNG_DATA_CHUNKS_ENDED;
            break;
        }
    }
    size_t buffered = 0;
    const unsigned char *bytes = NULL;
    if (data->endMet == PNG_DATA_GOING) {
        bytes = PeekBufferedBytes(reader, &buffered);
        if (buffered == 0)
            data->endMet = PNG_DATA_FILE_ENDED;
    }
    if (data->endMet != PNG_DATA_GOING) {
        EndPngInflateInput(&data->inflate);
        return 0;
    }
    size_t room;
    unsigned char *dest = GetPngInflateRoom(&data->inflate, &room);
    size_t take = buffered < chunk->left ? buffered : chunk->left;
    if (take > room)
        take = room;
    chunk->crc = ComputeCrc32(chunk->crc, bytes, take);
    memcpy(dest, bytes, take);
    AddPngInflateInput(&data->inflate, take);
    SkipBytes(reader, take);
    chunk->left -= (unsigned)take;
    return 1;
}

// Takes up to count bytes of the stream's own (its header, its trailer)
// into dest. Returns how many came: fewer when the data or the file ended.
static size_t TakeStreamBytes(PngData *data, unsigned char *dest, size_t count)
{
    size_t got = 0;
    while (got < count) {
        size_t take = TakePngInflateBytes(&data->inflate, dest + got, count - got);
        got += take;
        if (take == 0 && !FeedPngData(data)) {
            NoteDataEnd(data);
            break;
        }
    }
    return got;
}

// Reads the zlib header before the deflate data, which is inflated raw and
// checked against the trailer's Adler-32 here, by the checksum kernels.
// A header other than deflate with a window of at most 32 KiB and no preset
// dictionary is refused; one cut short leaves the rows to end as the data
// does.
static void BeginPngStream(PngData *data)
{
    unsigned char header[2];
    data->adler = 1;
    if (TakeStreamBytes(data, header, 2) < 2)
        return;
    if ((header[0] & 15) != 8 || header[0] >> 4 > 7 || (header[1] & 0x20) != 0 ||
        ((unsigned)header[0] * 256u + header[1]) % 31 != 0)
        data->refusal = "Damaged image data";
}

// Inflates into the inflate's run until it holds want bytes, feeding it the
// data as it asks. Returns what RunPngInflate last said (never that it
// needs input).
static int RunPngData(PngData *data, size_t want)
{
    int status;
    while ((status = RunPngInflate(&data->inflate, want)) == PNG_INFLATE_NEEDS_INPUT)
        FeedPngData(data);  // at the end, the inflate's input ends
    return status;
}

// Inflates count bytes into out (straight there when out is the inflate's
// run). Returns how many came: count, or fewer when the data, the file or
// the stream ended first or was refused.
static size_t InflatePngData(PngData *data, unsigned char *out, size_t count)
{
    if (data->refusal || data->fileEnded || data->dataEnded)
        return 0;
    PngInflate *inflate = &data->inflate;
    size_t got = 0;
    while (got < count) {
        size_t want = count - got < inflate->runBytes ? count - got : inflate->runBytes;
        int status = RunPngData(data, want);
        size_t made = CountPngInflateRun(inflate);
        if (out + got != GetPngInflateRun(inflate))
            memcpy(out + got, GetPngInflateRun(inflate), made);
        got += made;
        MovePngInflateWindow(inflate);
        if (status == PNG_INFLATE_FULL)
            continue;
        if (status == PNG_INFLATE_CUT)
            NoteDataEnd(data);
        else if (status == PNG_INFLATE_DAMAGED || (status == PNG_INFLATE_STREAM_END && got < count))
            data->refusal = "Damaged image data";
        break;
    }
    data->adler = ComputeAdler32(data->adler, out, got);
    return got;
}

// Reads the rest of the zlib stream (its checksum, and anything behind the
// last row, which is ignored) and every chunk to IEND, checking each CRC.
static void FinishPngData(PngData *data)
{
    PngInflate *inflate = &data->inflate;
    for (;;) {
        int status = RunPngData(data, inflate->runBytes);
        data->adler = ComputeAdler32(data->adler, GetPngInflateRun(inflate), CountPngInflateRun(inflate));
        MovePngInflateWindow(inflate);
        if (status == PNG_INFLATE_FULL)
            continue;
        if (status == PNG_INFLATE_DAMAGED) {
            data->refusal = "Damaged image data";
            return;
        }
        if (status == PNG_INFLATE_STREAM_END) {
            // The trailer: a whole one must match; one the data cuts short
            // is let pass, as the stream's end.
            unsigned char trailer[4];
            if (TakeStreamBytes(data, trailer, 4) == 4 && ReadBig32(trailer) != data->adler) {
                data->refusal = "Damaged image data";
                return;
            }
        }
        break;
    }
    // The end of the data a feed met ahead, if one did: the chunk after it
    // is begun.
    NoteDataEnd(data);
    if (data->refusal || data->fileEnded)
        return;
    // The rest of the chunk where the stream ended, then the chunks after.
    while (!data->dataEnded || !IsChunk(data->chunk->type, "IEND")) {
        if (data->dataEnded && IsCritical(data->chunk->type) && !IsChunk(data->chunk->type, "IDAT")) {
            data->refusal = "Unknown critical chunk";
            return;
        }
        if (!MoveToNextChunk(data)) {
            NoteDataEnd(data);
            return;
        }
        data->dataEnded = 1;
    }
    if (EndChunk(data->reader, data->chunk) < 0)
        data->refusal = "Bad chunk CRC";
}

// The stream is inflated into a run of rows of about this many bytes at a
// time, each row then unfiltered against the one before it: the inflate
// moves its window (the last 32 KiB) once a run, less of it than a row at a
// time.
#define PNG_STAGE_BYTES ((size_t)1 << 18)

// Where the rows of a pass are inflated: the row before the run (its last
// row, zeros before the first), then the run.
struct PngStage {
    unsigned char *prior;  // a row's bytes, after its filter byte
    unsigned char *run;    // room for runBytes
    size_t runBytes;       // at least one row of the widest pass with its filter byte
    unsigned char *pixels; // a row's 4 bytes a pixel: room for its 16-bit samples narrowed
};

// Unfilters and converts the complete rows of the run, from the pass's
// row done on. Returns how many it took: fewer than count at a row of an
// unknown filter type (refused).
static size_t ConvertPngRun(PngData *data, const PngStage *stage, size_t count, size_t rowBytes, size_t done,
                            size_t pass)
{
    const PngKernels *kernels = GetPngKernels();
    size_t width = (size_t)CurrentImage.width;
    size_t height = (size_t)CurrentImage.height;
    int interlaced = Png.header.interlace == 1;
    size_t x0 = interlaced ? (size_t)PASS_X[pass] : 0, dx = interlaced ? (size_t)PASS_STEP_X[pass] : 1;
    size_t y0 = interlaced ? (size_t)PASS_Y[pass] : 0, dy = interlaced ? (size_t)PASS_STEP_Y[pass] : 1;
    size_t passWidth = (width - x0 + dx - 1) / dx;
    const unsigned char *prior = stage->prior;
    for (size_t k = 0; k < count; k++) {
        unsigned char *row = stage->run + k * (rowBytes + 1) + 1;
        int filter = row[-1];
        if (filter > PNG_FILTER_PAETH) {
            data->refusal = "Damaged image data";
            return k;
        }
        if (filter != PNG_FILTER_NONE)
            kernels->unfilterRow(filter, row, prior, rowBytes, Png.bpp);
        size_t y = y0 + (done + k) * dy;
        unsigned char *blockRow = CurrentImage.pixels + (height - 1 - y) * width * 4;
        ConvertPngRow(&Png, blockRow + 4 * x0, row, passWidth, dx, stage->pixels);
        prior = row;
    }
    return count;
}

// Decodes every row of every pass into the block. A picture not interlaced
// whose data stops early has its rows from there white (an interlaced one
// is white already).
static void DecodePngRows(PngData *data, const PngStage *stage)
{
    size_t width = (size_t)CurrentImage.width;
    size_t height = (size_t)CurrentImage.height;
    int interlaced = Png.header.interlace == 1;
    for (size_t pass = 0; pass < (interlaced ? 7u : 1u); pass++) {
        size_t x0 = interlaced ? (size_t)PASS_X[pass] : 0, dx = interlaced ? (size_t)PASS_STEP_X[pass] : 1;
        size_t y0 = interlaced ? (size_t)PASS_Y[pass] : 0, dy = interlaced ? (size_t)PASS_STEP_Y[pass] : 1;
        if (x0 >= width || y0 >= height)
            continue;  // a pass with no pixels has no rows
        size_t rowBytes = MeasureRow(&Png, (width - x0 + dx - 1) / dx);
        size_t passRows = (height - y0 + dy - 1) / dy;
        size_t runRows = stage->runBytes / (rowBytes + 1);
        memset(stage->prior, 0, rowBytes);
        for (size_t done = 0; done < passRows;) {
            size_t count = passRows - done < runRows ? passRows - done : runRows;
            size_t got = InflatePngData(data, stage->run, count * (rowBytes + 1)) / (rowBytes + 1);
            size_t taken = ConvertPngRun(data, stage, got, rowBytes, done, pass);
            if (taken < count) {
                if (data->dataEnded)  // the IDAT chunks ended before the last row
                    data->refusal = "Damaged image data";
                if (!interlaced)
                    memset(CurrentImage.pixels, 255, (height - done - taken) * width * 4);
                return;
            }
            memcpy(stage->prior, stage->run + (count - 1) * (rowBytes + 1) + 1, rowBytes);
            done += count;
        }
    }
}

int LoadPngFile(const char *path)
{
    static ByteReader reader;  // 64 KiB of buffer: not for the stack
    if (!OpenByteReader(&reader, path)) {
        ShowMessage(path, path);
        return 0;
    }
    PngChunk chunk;
    int ended;
    const char *refusal = ReadPngHeaderChunks(&reader, &chunk, &ended);
    if (refusal)
        return RefuseLoad(&reader, refusal);
    int width = (int)Png.header.width;
    int height = (int)Png.header.height;
    if (!ReplaceCurrentImage(width, height, ChooseLoadDepth(&Png)))
        return RefuseLoad(&reader, NULL);
    size_t blockBytes = (size_t)width * (size_t)height * 4;
    if (ended || Png.header.interlace == 1)
        memset(CurrentImage.pixels, 255, blockBytes);
    if (ended)
        return FinishLoad(&reader);

    // The row before the run and one row of block pixels; the run is the
    // inflate's own, the rows inflated straight into it.
    size_t rowSpace = MeasureRow(&Png, (size_t)width) + 1;
    PngStage stage;
    stage.runBytes = rowSpace > PNG_STAGE_BYTES ? rowSpace : PNG_STAGE_BYTES;
    unsigned char *rows = (unsigned char *)malloc(rowSpace + (size_t)width * 4);
    PngData data;
    memset(&data, 0, sizeof data);
    data.reader = &reader;
    data.chunk = &chunk;
    if (!rows || !BeginPngInflate(&data.inflate, stage.runBytes)) {
        free(rows);
        memset(CurrentImage.pixels, 255, blockBytes);
        return RefuseLoad(&reader, "Cant create bitmap");
    }
    stage.prior = rows + 1;
    stage.run = GetPngInflateRun(&data.inflate);
    stage.pixels = rows + rowSpace;
    BeginPngStream(&data);
    DecodePngRows(&data, &stage);
    if (!data.refusal && !data.fileEnded && !data.dataEnded)
        FinishPngData(&data);
    EndPngInflate(&data.inflate);
    free(rows);
    if (data.refusal)
        return RefuseLoad(&reader, data.refusal);
    return FinishLoad(&reader);
}

// ---- the header, for zevconv ----

// The look itself; PeekPngFile keeps the progress out of it.
static int LookAtPngFile(const char *path, ImagePeek *peek)
{
    static ByteReader reader;
    if (!OpenByteReader(&reader, path))
        return 0;
    PngChunk chunk;
    int ended;
    const char *refusal = ReadPngHeaderChunks(&reader, &chunk, &ended);
    if (refusal && !Png.header.width) {
        CloseByteReader(&reader);
        return 0;
    }
    peek->width = (int)Png.header.width;
    peek->height = (int)Png.header.height;
    peek->depth = ChooseLoadDepth(&Png);
    peek->refusal = refusal;  // the load's verdict on the chunks before the picture
    CloseByteReader(&reader);
    return 1;
}

int PeekPngFile(const char *path, ImagePeek *peek)
{
    // A look is no load: its reads are not the progress of one, and a stop
    // asked must not make the file look short.
    ImageProgressRecord progress = ImageProgress;
    ImageProgress.report = NULL;
    ImageProgress.isStopAsked = NULL;
    memset(peek, 0, sizeof *peek);
    int looked = LookAtPngFile(path, peek);
    ImageProgress = progress;
    return looked;
}

// ---- the facts, for zevconv info and the viewer's facts panel ----

static const char *NamePngColourType(int colourType)
{
    switch (colourType) {
    case PNG_GREY:
        return "grey";
    case PNG_RGB:
        return "RGB";
    case PNG_PALETTE:
        return "palette";
    case PNG_GREY_ALPHA:
        return "grey + alpha";
    case PNG_RGBA:
        return "RGBA";
    default:
        return "unknown";
    }
}

// Reads the chunks from the first IDAT (begun) to IEND as the load checks
// them after its rows, the data skipped. Returns the refusal, or null.
static const char *WalkPngChunks(ByteReader *reader, PngChunk *chunk, PngFacts *png)
{
    for (;;) {
        NotePngChunk(reader, chunk);
        int end = IsChunk(chunk->type, "IEND");
        if (IsCritical(chunk->type) && !end && !IsChunk(chunk->type, "IDAT"))
            return "Unknown critical chunk";
        int crc = EndChunk(reader, chunk);
        if (crc < 0)
            return "Bad chunk CRC";
        if (crc == 0)
            return NULL;  // the file ends early: no refusal
        if (end) {
            png->reachedEnd = 1;
            return NULL;
        }
        int begun = BeginChunk(reader, chunk);
        if (begun < 0)
            return "Bad chunk length";
        if (begun == 0)
            return NULL;
    }
}

int ReadPngFacts(const char *path, ImageFacts *facts)
{
    static ByteReader reader;
    if (!OpenByteReader(&reader, path))
        return 0;
    PngFacts *png = &facts->png;
    PngFactsWanted = png;
    PngChunk chunk;
    int ended;
    facts->refusal = ReadPngHeaderChunks(&reader, &chunk, &ended);
    const PngHeader *header = &Png.header;
    if (header->width || header->height || header->colourType || header->bitDepth) {
        png->chunkCount++;  // IHDR, read before the notes begin
        facts->width = (int)(header->width > PNG_MAX_SIZE ? 0 : header->width);
        facts->height = (int)(header->height > PNG_MAX_SIZE ? 0 : header->height);
        facts->depth = CountChannels(header->colourType) * header->bitDepth;
        png->bitDepth = header->bitDepth;
        png->colourType = header->colourType;
        png->colourTypeName = NamePngColourType(header->colourType);
        png->interlace = header->interlace;
        png->paletteEntries = Png.paletteEntries;
        snprintf(facts->kind, sizeof facts->kind, "PNG %s %d-bit%s", png->colourTypeName, header->bitDepth,
                 header->interlace == 1 ? ", interlaced" : "");
    } else {
        snprintf(facts->kind, sizeof facts->kind, "PNG, no header");
    }
    if (!facts->refusal && !ended)
        facts->refusal = WalkPngChunks(&reader, &chunk, png);
    if (!facts->refusal)
        facts->imageDepth = ChooseLoadDepth(&Png);
    PngFactsWanted = NULL;
    CloseByteReader(&reader);
    return 1;
}

// ---- the writer ----

// Fills in the length, type and CRC of the chunk at chunk: 8 bytes of
// length and type, length bytes of data, 4 bytes of CRC. Returns its size.
static size_t SealPngChunk(unsigned char *chunk, const char *type, size_t length)
{
    WriteBig32(chunk, (unsigned)length);
    memcpy(chunk + 4, type, 4);
    WriteBig32(chunk + 8 + length, ComputeCrc32(0, chunk + 4, 4 + length));
    return 12 + length;
}

// The IDAT chunk being filled: 8 bytes of length and type, PNG_IDAT_BYTES
// of zlib data, 4 of CRC.
struct IdatOutput {
    FileOutput *file;
    unsigned char *chunk;
    size_t filled;  // bytes of data so far
};

static int SendIdat(IdatOutput *out)
{
    size_t length = out->filled;
    out->filled = 0;
    return WriteImageChunk(out->file, out->chunk, SealPngChunk(out->chunk, "IDAT", length));
}

// Takes zlib data (TakePngData): each IDAT chunk goes out once full.
static int TakeIdatData(void *state, const unsigned char *bytes, size_t count)
{
    IdatOutput *out = (IdatOutput *)state;
    while (count > 0) {
        size_t room = PNG_IDAT_BYTES - out->filled;
        size_t piece = count < room ? count : room;
        memcpy(out->chunk + 8 + out->filled, bytes, piece);
        out->filled += piece;
        bytes += piece;
        count -= piece;
        if (out->filled == PNG_IDAT_BYTES && !SendIdat(out))
            return 0;
    }
    return 1;
}

// What the body of a PNG save works with: after the signature and IHDR, the
// IDAT chunks and IEND.
struct PngSave {
    PngDeflatePlan plan;
    IdatOutput idat;
};

static int WritePngBody(FileOutput *output, void *state)
{
    PngSave *save = (PngSave *)state;
    unsigned char end[12];
    SealPngChunk(end, "IEND", 0);
    save->idat.file = output;
    return DeflatePngRows(&save->plan, TakeIdatData, &save->idat) &&
           (save->idat.filled == 0 || SendIdat(&save->idat)) && WriteImageChunk(output, end, sizeof end);
}

int SavePngFile(const char *path, const SaveSettings *settings)
{
    int depth = settings->depth;
    int type;
    PngSave save;
    memset(&save, 0, sizeof save);
    if (depth == 8) {
        type = PNG_GREY;
        save.plan.pack = PackRed;
    } else if (depth == 24) {
        type = PNG_RGB;
        save.plan.pack = PackRgb;
    } else if (depth == 32) {
        type = PNG_RGBA;
        save.plan.pack = PackRgba;
    } else {
        errno = EINVAL;
        return 0;
    }
    size_t blockBytes;
    if (CurrentImage.width < 1 || CurrentImage.height < 1 || CurrentImage.width > PNG_MAX_SIZE ||
        CurrentImage.height > PNG_MAX_SIZE || !CurrentImage.pixels ||
        !ComputeBlockBytes(CurrentImage.width, CurrentImage.height, &blockBytes)) {
        errno = EINVAL;
        return 0;
    }
    int level = settings->pngLevel == PNG_LEVEL_FAST ? PNG_LEVEL_FAST
                : settings->pngLevel < 0                ? 0
                : settings->pngLevel > 9                ? 9
                                                        : settings->pngLevel;
    save.plan.level = level;
    save.plan.bpp = (size_t)depth / 8;
    save.plan.rowBytes = (size_t)CurrentImage.width * save.plan.bpp;
    save.plan.threads = settings->threads;
    save.plan.chunkBytes = settings->pngChunkBytes;
    save.idat.chunk = (unsigned char *)malloc(PNG_IDAT_BYTES + 12);
    if (!save.idat.chunk) {
        errno = ENOMEM;
        return 0;
    }

    // The signature and IHDR, the header of the save.
    unsigned char header[PNG_SIGNATURE_BYTES + 12 + PNG_IHDR_BYTES] = {0};
    unsigned char *ihdr = header + PNG_SIGNATURE_BYTES;
    memcpy(header, PNG_SIGNATURE, PNG_SIGNATURE_BYTES);
    WriteBig32(ihdr + 8, (unsigned)CurrentImage.width);
    WriteBig32(ihdr + 12, (unsigned)CurrentImage.height);
    ihdr[16] = 8;
    ihdr[17] = (unsigned char)type;
    SealPngChunk(ihdr, "IHDR", PNG_IHDR_BYTES);
    int ok = SaveImageFile(path, header, sizeof header, WritePngBody, &save, settings->folderRefusal);
    int cause = errno;
    free(save.idat.chunk);
    errno = cause;
    return ok;
}
