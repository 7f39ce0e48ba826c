// Writes the seed corpora of the fuzz targets: small valid files of every
// variant the readers know, and each of them cut short at a few places.
//
//   make_seeds ZEV_FOLDER TGA_FOLDER PNG_FOLDER
//
// ZEV files and plain TGA files come from the writers themselves; the TGA
// variants they never write (run-length packets, other origins, an image ID,
// a colour map, grey, colour-mapped and 16-bit kinds, a TGA 2.0 footer) are
// encoded here from the same pixels. PNG files come from the writer here;
// every other kind and each refusal from fuzz/make_png_seeds.py.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "current_image.h"
#include "image_formats.h"
#include "reference_decoder.h"
#include "test_files.h"
#include "test_folder.h"
#include "png_file.h"
#include "tga_file.h"

// Writes the file whole, then cut inside the header, just after it, halfway
// through the pixels and one byte short.
static int WriteSeed(const std::string &folder, const std::string &name, const Bytes &bytes, size_t header_bytes)
{
    if (!WriteFileBytes(folder + "/" + name, bytes))
        return 0;
    size_t cuts[4] = {header_bytes - 1, header_bytes + 1, header_bytes + (bytes.size() - header_bytes) / 2,
                      bytes.size() - 1};
    for (size_t i = 0; i < 4; i++) {
        if (cuts[i] >= bytes.size())
            continue;
        char suffix[32];
        snprintf(suffix, sizeof suffix, ".cut%zu", cuts[i]);
        if (!WriteFileBytes(folder + "/" + name + suffix, Bytes(bytes.begin(), bytes.begin() + (long)cuts[i])))
            return 0;
    }
    return 1;
}

// Makes CurrentImage a width x height picture of distinct pixels; two pixels
// each side of every row end are equal, so run-length packets can cross rows.
static int MakeImage(int width, int height, int depth)
{
    if (!RecreateImageSurface(width, height))
        return 0;
    CurrentImage.width = width;
    CurrentImage.height = height;
    CurrentImage.depth = depth;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            unsigned char *p = CurrentImage.pixels + ((size_t)(height - 1 - y) * (size_t)width + (size_t)x) * 4;
            int edge = x >= width - 2 || x < 2;
            p[0] = (unsigned char)(edge ? 200 : 16 * x + 1);
            p[1] = (unsigned char)(edge ? 100 + y / 2 : 32 * y + 2);
            p[2] = (unsigned char)(edge ? 50 : 7 * x + 5 * y + 3);
            p[3] = (unsigned char)(edge ? 128 : 255 - 9 * x - y);
        }
    }
    return 1;
}

// The pixels of CurrentImage in TGA file order for the given descriptor, raw
// or as run-length packets.
static void AppendTgaPixels(Bytes *out, int depth, int descriptor, int rle)
{
    size_t w = (size_t)CurrentImage.width, h = (size_t)CurrentImage.height;
    size_t bpp = (size_t)depth / 8;
    Bytes pixels;
    for (size_t r = 0; r < h; r++) {
        size_t row = descriptor & 0x20 ? h - 1 - r : r;
        for (size_t x = 0; x < w; x++) {
            size_t column = descriptor & 0x10 ? w - 1 - x : x;
            const unsigned char *p = CurrentImage.pixels + (row * w + column) * 4;
            pixels.insert(pixels.end(), p, p + bpp);
        }
    }
    Bytes packed = rle ? EncodeRle(pixels.data(), w * h, bpp) : pixels;
    out->insert(out->end(), packed.begin(), packed.end());
}

// Writes a TGA variant and checks that the reader gives back the picture it
// was encoded from; CurrentImage is the same picture again afterwards.
static int WriteTgaVariant(const std::string &folder, const std::string &name, int depth, int descriptor, int rle,
                           size_t id_bytes, size_t map_entries);

static Bytes EncodeTga(int depth, int descriptor, int rle, size_t id_bytes, size_t map_entries)
{
    TgaFields fields = {rle ? 10 : 2, CurrentImage.width, CurrentImage.height, depth};
    fields.descriptor = descriptor | (depth == 32 ? 8 : 0);
    fields.idLength = (int)id_bytes;
    fields.mapType = map_entries ? 1 : 0;
    fields.mapEntries = (int)map_entries;
    fields.mapEntryBits = map_entries ? 24 : 0;
    Bytes out = TgaHeader(fields);
    for (size_t i = 0; i < id_bytes; i++)
        out.push_back((unsigned char)('a' + i % 26));
    for (size_t i = 0; i < map_entries * 3; i++)
        out.push_back((unsigned char)(i * 37));
    AppendTgaPixels(&out, depth, descriptor, rle);
    return out;
}

int WriteTgaVariant(const std::string &folder, const std::string &name, int depth, int descriptor, int rle,
                    size_t id_bytes, size_t map_entries)
{
    int width = CurrentImage.width, height = CurrentImage.height;
    Bytes source(CurrentImage.pixels, CurrentImage.pixels + (size_t)width * (size_t)height * 4);
    if (!WriteSeed(folder, name, EncodeTga(depth, descriptor, rle, id_bytes, map_entries), 18))
        return 0;
    if (!LoadTgaFile((folder + "/" + name).c_str()) || CurrentImage.width != width || CurrentImage.height != height)
        return 0;
    for (size_t i = 0; i < source.size(); i++) {
        unsigned char want = depth == 24 && i % 4 == 3 ? 255 : source[i];
        if (CurrentImage.pixels[i] != want) {
            fprintf(stderr, "make_seeds: %s reads back wrong at byte %zu\n", name.c_str(), i);
            return 0;
        }
    }
    if (!source.empty())
        memcpy(CurrentImage.pixels, source.data(), source.size());
    CurrentImage.depth = 32;
    return 1;
}

// Writes a seed of a kind the writers never make (grey, colour-mapped,
// 15/16-bit, a TGA 2.0 footer) and checks that the reader gives what the
// reference decoder gives; CurrentImage is the 32-bit picture again after.
static int WriteKindSeed(const std::string &folder, const std::string &name, const Bytes &bytes)
{
    int width = CurrentImage.width, height = CurrentImage.height;
    Bytes source(CurrentImage.pixels, CurrentImage.pixels + (size_t)width * (size_t)height * 4);
    DecodedImage expected;
    if (!WriteSeed(folder, name, bytes, 18) || DecodeFileBytes(0, bytes, &expected) != DECODE_LOADED ||
        !LoadTgaFile((folder + "/" + name).c_str()) || CurrentImage.depth != expected.depth ||
        Bytes(CurrentImage.pixels, CurrentImage.pixels + source.size()) != expected.block) {
        fprintf(stderr, "make_seeds: %s does not read back as the reference decodes it\n", name.c_str());
        return 0;
    }
    if (!source.empty())
        memcpy(CurrentImage.pixels, source.data(), source.size());
    CurrentImage.depth = 32;
    return 1;
}

// Every kind beyond true-colour 24 and 32 of the picture in CurrentImage,
// raw and run-length, top-left origin: grey 8 and grey + alpha 16, colour
// 15 and 16 (alpha bits and an extension area saying alpha), and maps of
// each entry size behind 8- and 16-bit indices, one with a first index.
static int WriteKindSeeds(const std::string &folder, const std::string &size_name)
{
    size_t w = (size_t)CurrentImage.width, h = (size_t)CurrentImage.height;
    // The pixels top row first, as b g r a: a copy, as each seed's check
    // loads a new block.
    Bytes picture;
    for (size_t r = 0; r < h; r++) {
        const unsigned char *row = CurrentImage.pixels + (h - 1 - r) * w * 4;
        picture.insert(picture.end(), row, row + w * 4);
    }
    std::vector<const unsigned char *> pixels;
    for (size_t i = 0; i < w * h; i++)
        pixels.push_back(picture.data() + 4 * i);
    struct Kind {
        const char *name;
        int type, depth, descriptor, entryBits, indexBits, footer;
    } kinds[] = {
        {"grey8", 3, 8, 0, 0, 0, 0},          {"greyAlpha16", 3, 16, 8, 0, 0, 0},
        {"colour15", 2, 15, 0, 0, 0, 0},      {"colour16", 2, 16, 0, 0, 0, 0},
        {"colour16Alpha", 2, 16, 1, 0, 0, 0}, {"colour16Footer", 2, 16, 0, 0, 0, 3},
        {"map24", 1, 8, 0, 24, 8, 0},         {"map32", 1, 8, 8, 32, 8, 0},
        {"map15", 1, 8, 0, 15, 8, 0},         {"map16Alpha", 1, 8, 1, 16, 8, 0},
        {"map24Index16", 1, 16, 0, 24, 16, 0},
    };
    int ok = 1;
    for (const Kind &k : kinds) {
        for (int rle = 0; rle < 2; rle++) {
            TgaFields fields = {k.type + (rle ? 8 : 0), (int)w, (int)h, k.depth, k.descriptor | 0x20};
            Bytes map;
            if (k.entryBits) {
                // A map of one entry per pixel, from index 3 on.
                fields.mapType = 1;
                fields.mapEntries = (int)(w * h) + 1;
                fields.mapEntryBits = k.entryBits;
                fields.mapFirst = 3;
                static const unsigned char EXTRA[4] = {1, 2, 3, 4};  // the entry no index names
                for (size_t i = 0; i <= w * h; i++) {
                    const unsigned char *p = i < w * h ? pixels[i] : EXTRA;
                    if (k.entryBits <= 16)
                        map = Concat({map, Pixel16(p[2] >> 3, p[1] >> 3, p[0] >> 3, p[3] >> 7)});
                    else
                        map.insert(map.end(), p, p + k.entryBits / 8);
                }
            }
            Bytes data;
            for (size_t i = 0; i < w * h; i++) {
                const unsigned char *p = pixels[i];
                if (k.type == 3)
                    data.insert(data.end(), {p[2], p[3]});
                else if (k.entryBits)
                    data.insert(data.end(), {(unsigned char)(i + 3), (unsigned char)((i + 3) >> 8)});
                else
                    data = Concat({data, Pixel16(p[2] >> 3, p[1] >> 3, p[0] >> 3, p[3] >> 7)});
                if ((k.type == 3 && k.depth == 8) || (k.entryBits && k.indexBits == 8))
                    data.pop_back();
            }
            size_t bpp = ((size_t)k.depth + 7) / 8;
            Bytes file = Concat({TgaHeader(fields), map, rle ? EncodeRle(data.data(), w * h, bpp) : data});
            if (k.footer)
                file = WithTga2Footer(file, k.footer);
            ok = ok && WriteKindSeed(folder, std::string(rle ? "rle_" : "raw_") + k.name + "_" + size_name + ".tga", file);
        }
    }
    return ok;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: make_seeds ZEV_FOLDER TGA_FOLDER PNG_FOLDER\n");
        return 2;
    }
    std::string zev = argv[1], tga = argv[2], png = argv[3];
    static const int sizes[][2] = {{3, 2}, {4, 3}, {1, 1}, {5, 1}, {1, 4}, {0, 0}};
    int ok = 1;
    for (size_t s = 0; s < sizeof sizes / sizeof sizes[0]; s++) {
        int w = sizes[s][0], h = sizes[s][1];
        if (!MakeImage(w, h, 32))
            return 1;
        char size_name[32];
        snprintf(size_name, sizeof size_name, "%dx%d", w, h);
        for (int d = 0; d < MAX_FORMAT_DEPTHS && ZEV_FORMAT.depths[d]; d++) {
            int depth = ZEV_FORMAT.depths[d];
            std::string name = "written" + std::to_string(depth) + "_" + size_name + ZEV_FORMAT.extension;
            Bytes bytes;
            SaveSettings settings = MakeSaveSettings(depth);
            ok = ok && ZEV_FORMAT.Save((zev + "/" + name).c_str(), &settings) &&
                 ReadFileBytes(zev + "/" + name, &bytes) && WriteSeed(zev, name, bytes, 5);
        }
        ok = ok && WriteKindSeeds(tga, size_name);
        for (int d = 0; w && h && d < MAX_FORMAT_DEPTHS && PNG_FORMAT.depths[d]; d++) {
            // The writer's own files, at the levels of no filter and of
            // every filter; cut inside IHDR, after it, and halfway.
            for (int level : {0, 6}) {
                int depth = PNG_FORMAT.depths[d];
                SaveSettings settings = MakeSaveSettings(depth);
                settings.pngLevel = level;
                std::string name = "written" + std::to_string(depth) + "_" + std::to_string(level) + "_" +
                                   size_name + PNG_FORMAT.extension;
                Bytes bytes;
                ok = ok && PNG_FORMAT.Save((png + "/" + name).c_str(), &settings) &&
                     ReadFileBytes(png + "/" + name, &bytes) && WriteSeed(png, name, bytes, 33);
            }
        }
        static const int tga_depths[2] = {24, 32};
        for (int d = 0; d < 2; d++) {
            int depth = tga_depths[d];
            std::string stem = std::to_string(depth) + "_" + size_name;
            Bytes bytes;
            std::string name = "written" + stem + TGA_FORMAT.extension;
            SaveSettings settings = MakeSaveSettings(depth);
            ok = ok && TGA_FORMAT.Save((tga + "/" + name).c_str(), &settings) && ReadFileBytes(tga + "/" + name, &bytes) &&
                 WriteSeed(tga, name, bytes, 18);
            for (int rle = 0; rle < 2; rle++) {
                for (int descriptor = 0; descriptor <= 0x30; descriptor += 0x10) {
                    char variant[64];
                    snprintf(variant, sizeof variant, "%s%s_origin%02x", rle ? "rle" : "raw", stem.c_str(),
                             descriptor);
                    ok = ok && WriteTgaVariant(tga, std::string(variant) + ".tga", depth, descriptor, rle, 0, 0);
                }
                std::string extras = std::string(rle ? "rle" : "raw") + stem;
                ok = ok && WriteTgaVariant(tga, extras + "_id.tga", depth, 0x20, rle, 10, 0);
                ok = ok && WriteTgaVariant(tga, extras + "_map.tga", depth, 0, rle, 3, 4);
            }
        }
    }
    if (!ok) {
        fprintf(stderr, "make_seeds: could not write the seeds\n");
        return 1;
    }
    return 0;
}
