// PNG files, read in every kind the standard defines and written as grey, RGB
// or RGBA, over zlib. See png_file.cpp for the layout and the depth each kind
// becomes.
#ifndef ZEV_IMAGE_PNG_FILE_H
#define ZEV_IMAGE_PNG_FILE_H

#include "image_peek.h"
#include "save_settings.h"

// Replaces CurrentImage with the picture in the PNG file at path.
// Returns nonzero on success. Returns 0 after showing one message:
//   the path itself (text and caption)   the file cannot be opened
//   "Not a PNG file"                     no PNG signature
//   "No IHDR chunk"                      the first chunk is not IHDR (or the
//                                        file ends before it is whole)
//   "Bad IHDR chunk"                     IHDR is not 13 bytes long
//   "Not 1 to 65535 pixels wide or high" a width or height of 0 or past 65535
//   "Unknown PNG colour type"            a colour type but 0, 2, 3, 4, 6
//   "Bad bit depth for colour type"      a depth the colour type does not allow
//   "Unknown compression method"         IHDR's compression method is not 0
//   "Unknown filter method"              IHDR's filter method is not 0
//   "Unknown interlace method"           IHDR's interlace method is not 0 or 1
//   "Bad chunk length"                   a chunk length past 2^31 - 1
//   "Bad chunk CRC"                      a chunk whose CRC does not match
//   "Bad PLTE chunk"                     a palette of 0 or more than 256
//                                        entries, or not 3 bytes each
//   "No PLTE chunk"                      a palette picture without one
//   "No image data"                      IEND before any IDAT
//   "Unknown critical chunk"             a chunk this reader must understand
//                                        but does not (Apple's CgBI among them)
//   "Damaged image data"                 the zlib stream is damaged, a row has
//                                        an unknown filter type, or the stream
//                                        ends before the last row
//   RecreateImageSurface's message       no pixel block could be had
// Up to the first IDAT CurrentImage is unchanged. The three refusals that
// can come after it ("Bad chunk CRC" of an IDAT or a chunk after it,
// "Unknown critical chunk" after it, "Damaged image data") find the old
// block released: CurrentImage then holds the new picture as far as it was
// decoded and white from there.
// A file that ends early (after IHDR) is no refusal: every pixel that
// arrived is loaded, the rest is white, and the load succeeds.
int LoadPngFile(const char *path);

// Writes CurrentImage to path as a PNG file at settings' depth: 8 a grey PNG
// of each pixel's red byte (colour type 0), 24 RGB (2), 32 RGBA (6); 8-bit
// samples, not interlaced, each row's filter chosen by the smallest sum of
// its bytes read as signed (no filter at level 0), zlib at settings'
// pngLevel, IDAT chunks of PNG_IDAT_BYTES. Replaces path only once the new
// file is complete (SaveImageFile). Returns nonzero on success, 0 on failure
// (errno EINVAL for another depth or an image without pixels, which no PNG
// can hold; ENOMEM for the row buffers or zlib's state); shows no message.
int SavePngFile(const char *path, const SaveSettings *settings);

// Bytes of zlib data in each IDAT chunk written, the last one excepted.
#define PNG_IDAT_BYTES 65536

// The header of the PNG file at path, the format's Peek: its size and the
// depth it loads at. needBytes is 0: only decoding tells how long the data
// must be (the reader itself says when the file ended early).
int PeekPngFile(const char *path, ImagePeek *peek);

#endif
