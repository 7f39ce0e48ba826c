// The file formats side by side: what each is called, the extension that
// names it, the depths its writer takes, its reader, header peek and writers,
// and the texts shown when one of them fails. The viewer's commands and zevconv read this
// table rather than spelling out TGA and ZEV each by hand. Beside it, what
// goes through a format's entry: the header peek and the facts of a file.
// The formats' files include none of this (only the records they fill,
// image_peek.h and image_facts.h), so nothing they include comes back here.
#ifndef ZEV_IMAGE_IMAGE_FORMATS_H
#define ZEV_IMAGE_IMAGE_FORMATS_H

#include <stddef.h>

#include "save_settings.h"

struct FactLine;
struct ImageFacts;
struct ImagePeek;

// Most depths one writer takes.
#define MAX_FORMAT_DEPTHS 3

struct ImageFormat {
    const char *name;                   // "TGA", "ZEV"
    const char *extension;              // ".tga", ".zev": lower case, matched in any case
    int depths[MAX_FORMAT_DEPTHS];      // the depths the writer takes, ascending, 0 after the last if fewer
    const char *depthNames;             // the same depths in words: "24 or 32"
    const char *dialogFilter;           // the file dialogs' filter: a description and a
                                        // pattern, each NUL-terminated, then a closing NUL
    int (*Load)(const char *path);      // loads into CurrentImage: nonzero on success
    int (*Peek)(const char *path, ImagePeek *peek);  // reads the header as Load does
                                        // (image_peek.h): nonzero when it was there, with
                                        // peek->refusal the one Load would give it, if any
    int (*Save)(const char *path, const SaveSettings *settings);  // writes CurrentImage:
                                        // nonzero on success
    int (*SaveRunLength)(const char *path, const SaveSettings *settings);  // the same run-length encoded;
                                        // NULL where the format has no such kind
    const char *loadFailure;            // shown after a failed load: "Couldnt load TGA"
    const char *saveFailure;            // shown after a failed save: "Couldnt save TGA"
};

extern const ImageFormat TGA_FORMAT;
extern const ImageFormat ZEV_FORMAT;
extern const ImageFormat PNG_FORMAT;

// Every format, in the order zevconv names them: ZEV, TGA, PNG.
#define IMAGE_FORMAT_COUNT 3
extern const ImageFormat *const IMAGE_FORMATS[IMAGE_FORMAT_COUNT];

// The format whose extension ends path (".tga", ".zev" or ".png", any case),
// or NULL when it ends in none of them.
const ImageFormat *FindImageFormat(const char *path);

// The format whose extension without its dot is name, in any case ("png",
// "PNG"), or NULL.
const ImageFormat *FindImageFormatNamed(const char *name);

// Nonzero when format's writer takes depth.
int FormatWritesDepth(const ImageFormat *format, int depth);

// The depth format writes an image of imageDepth at when none is asked for:
// its own depth where the writer takes it, otherwise the writer's next deeper
// one, or 0 when there is none.
int ChooseSaveDepth(const ImageFormat *format, int imageDepth);

// ---- through a format's entry: the header peek and the facts ----

// Reads the header of the file at path as format's into peek (image_peek.h)
// and gives the reader's verdict on it: the format's own header checks, then
// the one check of a picture's size every load meets (ComputeBlockBytes,
// current_image.h; a picture past it is refused with "Cant create bitmap").
// Returns nonzero when the file opened, its header was read whole and the
// reader takes it. A header read but refused returns 0 with its size and
// refusal in peek; a file that cannot be opened or holds no whole header
// returns 0 with peek zeroed. The look reports no progress and heeds no
// stop: it is no load.
int PeekImageFile(const char *path, const ImageFormat *format, ImagePeek *peek);

// Reads the facts (image_facts.h) of the file at path as format's (which the
// caller chose, by extension as the loads are). Returns nonzero when the file
// opened: facts is then filled as far as the file goes, with refusal set when
// the reader would refuse it (a file too short for its header included: the
// refusal its load gives). Returns 0 when the file cannot be opened or read
// (errno tells why; refusal is null). Decodes no pixels, shows no message,
// reports no progress and leaves CurrentImage alone.
int ReadImageFacts(const char *path, const ImageFormat *format, ImageFacts *facts);

// Lists facts as lines, in a fixed order: the same keys, in the same order
// and of the same types, for every file of one format (absent facts have
// present 0): format, kind, bytes, width, height, depth, image_depth, then
// the format's own (ListSharedFacts, then ListZevFacts, ListTgaFacts or
// ListPngFacts, image_facts.h). The man page of zevconv lists them. Returns
// the count put in lines (room at least MAX_FACT_LINES).
int ListImageFacts(const ImageFacts *facts, FactLine *lines, int room);

#endif
