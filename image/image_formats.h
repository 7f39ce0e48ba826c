// The file formats side by side: what each is called, the extension that
// names it, the depths its writer takes, its reader, header peek and writers,
// and the texts shown when one of them fails. The viewer's commands and zevconv read this
// table rather than spelling out TGA and ZEV each by hand.
#ifndef ZEV_IMAGE_IMAGE_FORMATS_H
#define ZEV_IMAGE_IMAGE_FORMATS_H

#include <stddef.h>

#include "save_settings.h"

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

#endif
