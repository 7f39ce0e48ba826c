/*
 * Holds the table of save variants and works out from CurrentImage what each should write.
 * SaveWith runs a variant's save function, and FindSaveFaults judges the resulting bytes. TGA and
 * ZEV files must match ExpectedSave byte for byte; a PNG is decoded first and its header, chunk
 * order and samples are compared, since the same picture can be compressed in many ways.
 * CurrentImage is read during the check, so it must still hold the picture that was saved.
 */
#include "writers.h"

#include <string.h>

#include <algorithm>

#include <zlib.h>

#include "current_image.h"
#include "png_decoder.h"
#include "png_fixture.h"

// The zev flag and the format must agree in each row: SavedHeader goes by the flag, PackRow by the
// format. Tga8 stands first and so is also what FindWriter falls back on.
const WriterCase WRITERS[WRITER_COUNT] = {
    {"Tga8", 0, 8, &TGA_FORMAT, 0},        {"Tga24", 0, 24, &TGA_FORMAT, 0},      {"Tga32", 0, 32, &TGA_FORMAT, 0},
    {"Tga8Rle", 0, 8, &TGA_FORMAT, 1},     {"Tga24Rle", 0, 24, &TGA_FORMAT, 1},   {"Tga32Rle", 0, 32, &TGA_FORMAT, 1},
    {"Zev8", 1, 8, &ZEV_FORMAT, 0},        {"Zev24", 1, 24, &ZEV_FORMAT, 0},      {"Zev32", 1, 32, &ZEV_FORMAT, 0},
    {"Png8", 0, 8, &PNG_FORMAT, 0},        {"Png24", 0, 24, &PNG_FORMAT, 0},      {"Png32", 0, 32, &PNG_FORMAT, 0},
};

const std::vector<WriterCase> &ListMenuWriters(void)
{
    // Filled on the first call and shared afterwards: Tga24, Tga32, Zev8, Zev24 and Zev32, in
    // table order.
    static std::vector<WriterCase> menu;
    if (menu.empty()) {
        for (const WriterCase &writer : WRITERS)
            if (writer.zev || (writer.format == &TGA_FORMAT && !writer.runLength && writer.depth != 8))
                menu.push_back(writer);
    }
    return menu;
}

const WriterCase &FindWriter(const ImageFormat *format, int depth, int runLength)
{
    for (const WriterCase &writer : WRITERS)
        if (writer.format == format && writer.depth == depth && writer.runLength == runLength)
            return writer;
    // A combination that is not in the table, such as ZEV with runLength 1, gets Tga8.
    return WRITERS[0];
}

int SaveWith(const WriterCase &writer, const char *path)
{
    return SaveWith(writer, path, MakeSaveSettings(writer.depth));
}

int SaveWith(const WriterCase &writer, const char *path, SaveSettings settings)
{
    // settings is a copy, so the caller's own depth stays as it was while the save uses the
    // writer's.
    settings.depth = writer.depth;
    return (writer.runLength ? writer.format->SaveRunLength : writer.format->Save)(path, &settings);
}

Bytes PlainHeader(const ImageFormat *format, int width, int height, int depth)
{
    // Every format but ZEV gets a type 2 TGA header, even at depth 8, where SavedHeader gives type
    // 3.
    return format == &ZEV_FORMAT ? ZevHeader(width, height, depth) : TgaHeader(2, width, height, depth);
}

Bytes MakeImageFile(const ImageFormat *format, int width, int height, int depth, PixelSource *pixel)
{
    if (format == &PNG_FORMAT)
        return MakePng(width, height, depth, pixel);
    return format == &ZEV_FORMAT ? MakeZev(width, height, depth, pixel) : MakeTga(width, height, depth, pixel);
}

int IsPngWriter(const WriterCase &writer)
{
    return writer.format == &PNG_FORMAT;
}

static void AppendBig32(Bytes *out, unsigned v)
{
    // High byte first, as PNG stores its numbers: 0x01020304 goes out as 1, 2, 3, 4.
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back((unsigned char)(v >> shift));
}

// The PNG signature and the IHDR chunk of a width x height image at depth.
static Bytes PngHeader(int width, int height, int depth)
{
    // The eight signature bytes, then the chunk's length (13) and its type.
    Bytes file = {137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    AppendBig32(&file, (unsigned)width);
    AppendBig32(&file, (unsigned)height);
    unsigned char colourType = depth == 8 ? 0 : depth == 24 ? 2 : 6;
    file.insert(file.end(), {8, colourType, 0, 0, 0});
    // The CRC covers the type and the data but not the length: 4 + 13 = 17 bytes from offset 12.
    AppendBig32(&file, (unsigned)crc32(0L, &file[12], 17));
    return file;
}

Bytes SavedHeader(const WriterCase &writer, int width, int height)
{
    if (writer.zev)
        return ZevHeader(width, height, writer.depth);
    if (IsPngWriter(writer))
        return PngHeader(width, height, writer.depth);
    // Grey is 3 and true colour 2, and run-length adds 8: Tga8Rle gives 11, Tga24Rle gives 10.
    int type = (writer.depth == 8 ? 3 : 2) + (writer.runLength ? 8 : 0);
    return TgaHeader(type, width, height, writer.depth);
}

// Block row r of CurrentImage as the writer's file holds its pixels: red,
// green, blue in ZEV and PNG, blue first in TGA.
static Bytes PackRow(const WriterCase &writer, size_t r)
{
    size_t w = (size_t)CurrentImage.width;
    Bytes out;
    for (size_t x = 0; x < w; x++) {
        const unsigned char *p = CurrentImage.pixels + (r * w + x) * 4;
        // The block holds blue, green, red, alpha, so a grey sample is taken from the red byte at
        // p[2].
        if (writer.depth == 8)
            out.push_back(p[2]);
        else if (writer.format != &TGA_FORMAT)
            out.insert(out.end(), {p[2], p[1], p[0]});
        else
            out.insert(out.end(), {p[0], p[1], p[2]});
        if (writer.depth == 32)
            out.push_back(p[3]);
    }
    return out;
}

// The pixels of one row, n of size bytes each, as run-length packets.
static void AppendPackets(Bytes *out, const Bytes &row, size_t size)
{
    size_t n = row.size() / size;
    // A run packet of one-byte pixels takes two bytes, so a pair gains nothing and three are
    // needed. At three bytes a pixel, a pair already shrinks from 6 bytes to 4.
    size_t least = size == 1 ? 3 : 2;
    auto same = [&](size_t a, size_t b) {
        for (size_t k = 0; k < size; k++)
            if (row[a * size + k] != row[b * size + k])
                return false;
        return true;
    };
    // The length of the run of equal pixels from i, at most 128.
    auto run = [&](size_t i) {
        size_t length = 1;
        while (i + length < n && length < 128 && same(i, i + length))
            length++;
        return length;
    };
    for (size_t i = 0; i < n;) {
        size_t length = run(i);
        if (length >= least) {
            // The top bit marks a run and the low seven hold the length less one: 3 gives 130, 128
            // gives 255.
            out->push_back((unsigned char)(127 + length));
            out->insert(out->end(), row.begin() + (long)(i * size), row.begin() + (long)((i + 1) * size));
            i += length;
            continue;
        }
        // Pixel i starts no run worth a packet, so it opens a literal one, which grows until such
        // a run begins, the row ends or it holds 128 pixels. The grey row 5 5 7 7 7 becomes 1 5 5,
        // then 130 7.
        size_t end = i + 1;
        while (end < n && end - i < 128 && run(end) < least)
            end++;
        out->push_back((unsigned char)(end - i - 1));
        out->insert(out->end(), row.begin() + (long)(i * size), row.begin() + (long)(end * size));
        i = end;
    }
}

// Only for TGA and ZEV, as the rows follow the header uncompressed or in TGA packets. Each row is
// packed by itself, so no packet crosses from one row into the next, and nothing follows the last
// row.
Bytes ExpectedSave(const WriterCase &writer)
{
    size_t h = (size_t)CurrentImage.height;
    Bytes file = SavedHeader(writer, CurrentImage.width, CurrentImage.height);
    for (size_t i = 0; i < h; i++) {
        // ZEV from the top row; TGA from the bottom, as the block lies.
        Bytes row = PackRow(writer, writer.zev ? h - 1 - i : i);
        if (writer.runLength)
            AppendPackets(&file, row, (size_t)writer.depth / 8);
        else
            file.insert(file.end(), row.begin(), row.end());
    }
    return file;
}

// Where file first differs from want, in words; "" when it does not.
static std::string DescribeDifference(const Bytes &want, const Bytes &file)
{
    size_t at = 0;
    while (at < want.size() && at < file.size() && want[at] == file[at])
        at++;
    // When one is the start of the other, at stops at the shorter length and that is reported: 18
    // bytes against the same 18 and two more differ at byte 18.
    if (at == want.size() && at == file.size())
        return "";
    return "the file (" + std::to_string(file.size()) + " bytes) differs from the expected " +
           std::to_string(want.size()) + " bytes at byte " + std::to_string(at);
}

std::string FindSaveFaults(const WriterCase &writer, const Bytes &file)
{
    if (!IsPngWriter(writer))
        return DescribeDifference(ExpectedSave(writer), file);
    DecodedPng png;
    std::string fault = DecodePng(file, &png);
    if (!fault.empty())
        return fault;
    Bytes header = SavedHeader(writer, CurrentImage.width, CurrentImage.height);
    // The size is checked first because std::equal reads header.size() bytes from file.
    if (file.size() < header.size() || !std::equal(header.begin(), header.end(), file.begin()))
        return "the signature and IHDR are not those of a " + std::to_string(CurrentImage.width) + "x" +
               std::to_string(CurrentImage.height) + " image at " + std::to_string(writer.depth) + " bits";
    // Three chunks is the least that leaves room for an IDAT, and the count also keeps back() off
    // an empty list. The header comparison above has already settled that IHDR comes first.
    if (png.chunks.size() < 3 || png.chunks.back() != "IEND")
        return "not IHDR, IDAT chunks, IEND";
    for (size_t i = 1; i + 1 < png.chunks.size(); i++)
        if (png.chunks[i] != "IDAT")
            return "a " + png.chunks[i] + " chunk among the IDAT chunks";
    Bytes rows;
    size_t h = (size_t)CurrentImage.height;
    for (size_t i = 0; i < h; i++) {
        // PNG rows run from the top while the block starts at the bottom, so the block is read
        // from its last row back.
        Bytes row = PackRow(writer, h - 1 - i);
        rows.insert(rows.end(), row.begin(), row.end());
    }
    fault = DescribeDifference(rows, png.rows);
    return fault.empty() ? "" : "the pixels: " + fault;
}
