// A look at an image file's header without loading it: the size of the
// picture, the depth the load gives it, how long the file must be to hold
// every pixel, and whether the reader takes it at all. zevconv uses it to
// size its workers and to tell how much of a file that ends early is
// missing. Each format reads its own header beside its reader (the format's
// Peek, image_formats.h) with the reader's own checks, so that the two never
// disagree on a layout or a verdict.
#ifndef ZEV_IMAGE_IMAGE_PEEK_H
#define ZEV_IMAGE_IMAGE_PEEK_H

#include <stddef.h>

struct ImageFormat;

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

// Reads the header of the file at path as format's and gives the reader's
// verdict on it: the format's own header checks, then the one check of a
// picture's size every load meets (ComputeBlockBytes, current_image.h; a
// picture past it is refused with "Cant create bitmap"). Returns nonzero when
// the file opened, its header was read whole and the reader takes it. A
// header read but refused returns 0 with its size and refusal in peek; a file
// that cannot be opened or holds no whole header returns 0 with peek zeroed.
// The look reports no progress and heeds no stop: it is no load.
int PeekImageFile(const char *path, const ImageFormat *format, ImagePeek *peek);

// Reads the first count bytes of the file at path into bytes, for a format's
// Peek. Returns nonzero when the file opened and had them all.
int ReadFileStart(const char *path, unsigned char *bytes, size_t count);

#endif
