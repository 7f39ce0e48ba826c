// What an image file is, without decoding its pixels: the facts its header,
// footer and chunks hold, as the format's own reader reads them. zevconv info
// prints them and the viewer's facts panel shows them; each format fills its
// part beside its reader (ReadZevFacts in zev_file.cpp, ReadTgaFacts in
// tga_file.cpp, ReadPngFacts in png_file.cpp), from the reader's own header
// parse and checks, so that facts and loads never disagree.
//
// Texts are NUL-terminated and hold the file's bytes as they are (TGA's and
// PNG's texts are meant to be ASCII or Latin-1): the caller escapes them for
// wherever it shows them. Texts made here (kind, origin, ...) are UTF-8:
// ASCII but for the ZEV length's multiplication signs.
//
// The formats' files fill these records, so this header and image_facts.cpp
// include nothing of the format table; ReadImageFacts and ListImageFacts,
// which choose a format's part by the table, are beside it (image_formats.h).
#ifndef ZEV_IMAGE_IMAGE_FACTS_H
#define ZEV_IMAGE_IMAGE_FACTS_H

struct ImageFormat;
struct ImageRecord;

// ZEV: the five-byte header says how long the whole file is.
struct ZevFacts {
    unsigned long long expectedBytes;  // 5 + width * height * depth / 8
    int lengthAgrees;                  // the file has exactly expectedBytes
};

// TGA: the 18-byte header, the image ID, and a TGA 2.0 footer's extension
// area (tga_file.cpp has the layouts).
#define TGA_FACT_NAME_BYTES 41     // author, job, software: 40 characters and a NUL
#define TGA_FACT_COMMENT_BYTES 81  // each of the four comment lines
struct TgaFacts {
    int imageType;            // header byte 2: 1, 2, 3, 9, 10, 11 (or what else it holds)
    const char *typeName;     // "colour-mapped", "true-colour", "grey", "no image",
                              // "Huffman coded", "unknown"
    int runLength;            // the pixels are run-length packets
    int pixelDepth;           // header byte 16: bits per pixel (or index)
    int xOrigin;              // header bytes 8-11, as stored
    int yOrigin;
    const char *origin;       // the first pixel's corner: "bottom-left", "bottom-right",
                              // "top-left", "top-right" (descriptor bits 4, 5)
    int attributeBits;        // descriptor bits 0-3
    int mapType;              // header byte 1
    int mapFirst;             // first entry index
    int mapEntries;           // colour-map length
    int mapEntryBits;         // colour-map entry size
    int idLength;             // header byte 0
    char imageId[256];        // the ID's bytes up to its first NUL (fewer where the file ends)

    int hasFooter;            // the file ends in the TGA 2.0 footer
    long long extensionOffset;   // the footer's offsets, as stored (0: none)
    long long developerOffset;
    int hasExtension;         // an extension area lies inside the file; the fields below
                              // hold what it says (zero and empty without one)
    int extensionSize;        // its first field: 495 in a TGA 2.0 file
    char author[TGA_FACT_NAME_BYTES];
    char comments[4][TGA_FACT_COMMENT_BYTES];
    int month, day, year, hour, minute, second;  // the date and time stamp; 0 when not set
    char job[TGA_FACT_NAME_BYTES];
    int jobHours, jobMinutes, jobSeconds;
    char software[TGA_FACT_NAME_BYTES];
    int softwareVersion;      // the version times 100 (0: none)
    char softwareLetter;      // the version's letter, ' ' or 0 for none
    unsigned keyColour;       // A R G B, alpha in the top byte
    int aspectNumerator, aspectDenominator;  // pixel aspect; 0 / 0 when not given
    int gammaNumerator, gammaDenominator;    // gamma; 0 / 0 when not given
    long long colourCorrectionOffset, postageStampOffset, scanLineOffset;  // 0: none
    int attributesType;       // 0 no alpha, 1 undefined to ignore, 2 undefined to keep,
                              // 3 alpha, 4 premultiplied alpha
    int hasPostageStamp;      // the stamp's two size bytes lie inside the file
    int stampWidth, stampHeight;
};

// PNG: IHDR and the chunks up to IEND, every CRC checked as the load checks
// it: the whole file is read, but IDAT's data is not inflated.
#define PNG_FACT_KEYWORDS 16       // text keywords kept; textCount counts them all
#define PNG_FACT_KEYWORD_BYTES 80  // 79 characters and a NUL
struct PngFacts {
    int bitDepth;
    int colourType;           // 0, 2, 3, 4, 6
    const char *colourTypeName;  // "grey", "RGB", "palette", "grey + alpha", "RGBA", "unknown"
    int interlace;            // 0 none, 1 Adam7
    int paletteEntries;       // PLTE's entries, 0 without one
    int hasTransparency;      // a tRNS chunk is there
    int transparencyBytes;    // its length
    int hasGamma;             // gAMA
    unsigned gamma;           // its value, the gamma times 100000
    int hasSrgb;              // sRGB
    int srgbIntent;           // its rendering intent
    int hasIccp;              // iCCP
    char iccpName[PNG_FACT_KEYWORD_BYTES];  // the profile's name
    int textCount;            // tEXt, zTXt and iTXt chunks
    char textKeywords[PNG_FACT_KEYWORDS][PNG_FACT_KEYWORD_BYTES];  // the first ones' keywords
    int chunkCount;           // chunks read, IHDR and IEND included
    int idatCount;            // of them IDAT
    int reachedEnd;           // IEND was read: the file is whole as far as chunks go
};

struct ImageFacts {
    const ImageFormat *format;  // as asked
    long long fileBytes;      // the file's length, -1 when the system cannot tell
    int width;                // as the header says
    int height;
    int depth;                // bits per pixel the file stores (a TGA 16 says 16)
    int imageDepth;           // the depth the picture loads at: 8, 24 or 32 (0 when refused)
    char kind[64];            // the format's kind in words: "ZEV 24", "TGA true-colour,
                              // run-length", "TGA grey, raw", "PNG RGBA 8-bit, interlaced"
    const char *refusal;      // null when the reader takes the file's header; else the
                              // message its load would show (tga_file.h and the others)
    ZevFacts zev;             // the part of the record's format; the others stay zero
    TgaFacts tga;
    PngFacts png;
};

// The per-format parts, beside each reader; ReadImageFacts (image_formats.h)
// has filled format and fileBytes and zeroed the rest. Same result as
// ReadImageFacts.
int ReadZevFacts(const char *path, ImageFacts *facts);
int ReadTgaFacts(const char *path, ImageFacts *facts);
int ReadPngFacts(const char *path, ImageFacts *facts);

// ---- the facts as a list, for printing and showing ----

// What a fact's value is.
enum FactType {
    FACT_NUMBER,  // number
    FACT_TEXT,    // text (UTF-8 or the file's bytes, unescaped)
    FACT_FLAG,    // number 0 or 1: no / yes
};

#define FACT_TEXT_BYTES 400
struct FactLine {
    const char *key;      // stable lower-case name: "width", "tga_author"
    const char *label;    // the same for people: "Width", "Author"
    int type;             // FactType
    int present;          // the file has this fact; when 0 the value is empty / 0
    long long number;     // FACT_NUMBER, FACT_FLAG
    char text[FACT_TEXT_BYTES];  // FACT_TEXT; also the number as text for the others
};

// Most lines ListImageFacts gives.
#define MAX_FACT_LINES 64

// The parts of the list ListImageFacts (image_formats.h) makes of a record:
// the shared lines, then those of the record's format. Each puts its lines in
// lines, room at most, and returns their count.

// The shared lines: format (formatName, the name of the record's format),
// kind, bytes, width, height, depth, image_depth, refusal.
int ListSharedFacts(const ImageFacts *facts, const char *formatName, FactLine *lines, int room);

// The part of each format, from its own record (facts->zev, tga, png).
int ListZevFacts(const ImageFacts *facts, FactLine *lines, int room);
int ListTgaFacts(const ImageFacts *facts, FactLine *lines, int room);
int ListPngFacts(const ImageFacts *facts, FactLine *lines, int room);

// ---- what a decoded picture holds ----

struct AlphaRange {
    int least;      // the least alpha of any pixel, 0..255
    int greatest;   // the greatest
    int opaque;     // every alpha is 255
};

// Measures the alpha bytes of image's pixel block. An empty image gives
// least = greatest = 255, opaque.
void MeasureAlphaRange(const ImageRecord *image, AlphaRange *range);

// Lists range as three lines, alpha_opaque, alpha_least, alpha_greatest.
// Returns 3 (room at least 3).
int ListAlphaFacts(const AlphaRange *range, FactLine *lines, int room);

#endif
