// Conversions between file pixels and the pixel block (blue, green, red,
// alpha), one row or run at a time, and the raw-row reading both readers share.
#ifndef ZEV_IMAGE_PIXEL_ROWS_H
#define ZEV_IMAGE_PIXEL_ROWS_H

#include <stddef.h>

#include "byte_reader.h"
#include "file_output.h"

// In-place expansion: the count file pixels of bytes_per_pixel bytes each lie
// at the end of the 4 * count byte span that starts at span, and are widened
// forwards into it. Forward order is safe: pixel x is written to bytes
// 4x..4x+3, never past the first unread byte of pixel x + 1.
typedef void ExpandPixels(unsigned char *span, size_t count);

void ExpandGrey(unsigned char *span, size_t count);  // g          -> g g g 255
void ExpandRgb(unsigned char *span, size_t count);   // r g b      -> b g r 255
void ExpandBgr(unsigned char *span, size_t count);   // b g r      -> b g r 255
void ExpandRgba(unsigned char *span, size_t count);  // r g b a    -> b g r a (in place)
void ExpandBgra(unsigned char *span, size_t count);  // b g r a    -> unchanged

// Reverses the order of count 4-byte pixels.
void ReversePixels(unsigned char *span, size_t count);

// Packs count block pixels into file pixels at out.
typedef void PackPixels(unsigned char *out, const unsigned char *block, size_t count);

void PackRed(unsigned char *out, const unsigned char *block, size_t count);  // r
void PackRgb(unsigned char *out, const unsigned char *block, size_t count);  // r g b
void PackRgba(unsigned char *out, const unsigned char *block, size_t count); // r g b a
void PackBgr(unsigned char *out, const unsigned char *block, size_t count);  // b g r

// Fills the block of CurrentImage from raw rows of bytes_per_pixel bytes per
// pixel. File row r goes to block row height - 1 - r when top_first is set,
// to block row r otherwise. Bytes missing at the end of the file become 255.
void ReadRawRows(ByteReader *reader, size_t bytes_per_pixel, int top_first, ExpandPixels *expand);

// Writes every pixel of CurrentImage through pack, in rows from the top of
// the picture when top_first is set, from the bottom otherwise. chunk holds
// WRITE_CHUNK_BYTES; pixels are packed into it across row ends and written
// whenever it is full. Returns nonzero when every write succeeded.
int WritePackedRows(FileOutput *output, unsigned char *chunk, size_t bytes_per_pixel, int top_first,
                    PackPixels *pack);

#endif
