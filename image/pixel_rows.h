// The conversions the readers and writers name, each through the level of
// pixel_kernels.h in effect, and the raw-pixel reading
// both formats share.
#ifndef ZEV_IMAGE_PIXEL_ROWS_H
#define ZEV_IMAGE_PIXEL_ROWS_H

#include <stddef.h>

#include "byte_reader.h"
#include "pixel_kernels.h"

// The ConvertPixels (pixel_kernels.h) of each file pixel order.
void ConvertGrey(unsigned char *out, const unsigned char *in, size_t count);  // g       -> g g g 255
void ConvertRgb(unsigned char *out, const unsigned char *in, size_t count);   // r g b   -> b g r 255
void ConvertBgr(unsigned char *out, const unsigned char *in, size_t count);   // b g r   -> b g r 255
void ConvertRgba(unsigned char *out, const unsigned char *in, size_t count);  // r g b a -> b g r a
void ConvertBgra(unsigned char *out, const unsigned char *in, size_t count);  // b g r a -> unchanged

// Reverses the order of count 4-byte pixels.
void ReversePixels(unsigned char *span, size_t count);

// The PackPixels (pixel_kernels.h) of each file pixel order.
void PackRed(unsigned char *out, const unsigned char *block, size_t count);  // r
void PackRgb(unsigned char *out, const unsigned char *block, size_t count);  // r g b
void PackRgba(unsigned char *out, const unsigned char *block, size_t count); // r g b a
void PackBgr(unsigned char *out, const unsigned char *block, size_t count);  // b g r
void PackBgra(unsigned char *out, const unsigned char *block, size_t count); // b g r a: a copy

// Reads count file pixels of bytes_per_pixel bytes each and stores them
// through convert as block pixels at out: what the reader's buffer holds is
// converted from there; a long run that finds the buffer empty is read
// straight into the end of its span at out and widened in place, and
// ConvertBgra runs are read straight into out as they are (on Linux; on
// Windows every run is converted out of the buffer, which is faster there).
// Consumes exactly count * bytes_per_pixel bytes, or what the file still has:
// the pixel the end of the file cuts is converted with its missing bytes read
// as 255, and every pixel after it is 255 in all four bytes, whatever convert
// would make of them. Returns nonzero when every byte was there, 0 when the
// file ended.
int ReadPixels(ByteReader *reader, unsigned char *out, size_t count, size_t bytes_per_pixel,
               ConvertPixels *convert);

// Fills the block of CurrentImage from raw rows of bytes_per_pixel bytes per
// pixel. File row r goes to block row height - 1 - r when top_first is set,
// to block row r otherwise. Bytes missing at the end of the file become 255.
void ReadRawRows(ByteReader *reader, size_t bytes_per_pixel, int top_first, ConvertPixels *convert);

#endif
