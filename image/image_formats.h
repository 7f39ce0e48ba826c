// The file formats side by side: what each is called, the extension that
// names it, the depths its writer takes, its reader, header peek and writers,
// and the texts shown when one of them fails. The viewer's commands and zevconv read this
// table rather than spelling out TGA and ZEV each by hand.
#ifndef ZEV_IMAGE_IMAGE_FORMATS_H
#define ZEV_IMAGE_IMAGE_FORMATS_H

#include <stddef.h>

struct FolderRefusal;
struct ImagePeek;

// What a save is asked to make, beyond its path: the caller's choices, passed
// with every save (MakeSaveSettings gives the defaults).
struct SaveSettings {
    int depth;     // bits per pixel, one the format's writer takes
    int pngLevel;  // PNG: the zlib level, 0 (stored) to 9, or PNG_LEVEL_FAST; 6 by default
    int threads;   // PNG: most threads the deflate may use, 1 or more; 1 by default
    size_t pngChunkBytes;  // PNG: filtered bytes deflated at a time, 0 (the default) for
                           // PNG_CHUNK_BYTES; the file's bytes depend on it, never on threads
    FolderRefusal *folderRefusal;  // where a failed save says whether the target's folder
                                   // refused the new file (file_output.h); NULL by default
};

// The PNG level of the writer's own fast deflate (fast_deflate.h).
#define PNG_LEVEL_FAST 10

// The settings of a save at depth with every other choice at its default.
SaveSettings MakeSaveSettings(int depth);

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
