// A look at an image file's header without loading it: the size of the
// picture, and how long the file must be to hold every pixel. zevconv uses it
// to size its workers and to tell how much of a file that ends early is
// missing. Each format reads its own header beside its reader (the format's
// Peek, image_formats.h), so that the two never disagree on a layout.
#ifndef ZEV_IMAGE_IMAGE_PEEK_H
#define ZEV_IMAGE_IMAGE_PEEK_H

#include <stddef.h>

#include "image_formats.h"

struct ImagePeek {
    int width;                    // as the header says
    int height;
    int depth;                    // bits per pixel, as the header says
    unsigned long long needBytes; // bytes a complete file has: header, the parts
                                  // before the pixels, every pixel; 0 where the
                                  // header cannot tell (run-length TGA, PNG)
};

// Reads the header of the file at path as format's. Returns nonzero when the
// file opened and its header was read whole; 0 otherwise (peek is then
// zeroed). Nothing is checked beyond that: the reader decides what it takes.
int PeekImageFile(const char *path, const ImageFormat *format, ImagePeek *peek);

// Reads the first count bytes of the file at path into bytes, for a format's
// Peek. Returns nonzero when the file opened and had them all.
int ReadFileStart(const char *path, unsigned char *bytes, size_t count);

#endif
