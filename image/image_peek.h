// A look at an image file's header without loading it: the size of the
// picture, the depth the load gives it, how long the file must be to hold
// every pixel, and whether the reader takes it at all. zevconv uses it to
// size its workers and to tell how much of a file that ends early is
// missing. Each format reads its own header beside its reader (the format's
// Peek, image_formats.h) with the reader's own checks, so that the two never
// disagree on a layout or a verdict; PeekImageFile (image_formats.h) asks the
// format's Peek and adds the check every load meets. This header is what the
// formats' Peeks fill, and so includes nothing of the format table.
#ifndef ZEV_IMAGE_IMAGE_PEEK_H
#define ZEV_IMAGE_IMAGE_PEEK_H

#include <stddef.h>

struct ImagePeek {
    int width;                    // as the header says
    int height;
    int depth;                    // bits per pixel of the image a load makes of the file:
                                  // 8, 24 or 32, as CurrentImage.depth would be (0 when refused)
    unsigned long long needBytes; // bytes a complete file has: header, the parts
                                  // before the pixels, every pixel; 0 where the
                                  // header cannot tell (run-length TGA, PNG)
    const char *refusal;          // null when the reader takes the header; else the
                                  // message its load refuses the file with
};

// Reads the first count bytes of the file at path into bytes, for a format's
// Peek. Returns nonzero when the file opened and had them all.
int ReadFileStart(const char *path, unsigned char *bytes, size_t count);

#endif
