// TGA files: true-colour, grey and colour-mapped, raw and run-length. See
// tga_file.cpp for the kinds read and the depth each becomes.
#ifndef ZEV_IMAGE_TGA_FILE_H
#define ZEV_IMAGE_TGA_FILE_H

#include <stddef.h>

struct FolderRefusal;
struct ImagePeek;

// Replaces CurrentImage with the picture in the TGA file at path.
// Returns nonzero on success. Returns 0 after showing one message:
//   the path itself (text and caption)        the file cannot be opened
//   "No image data"                           image type 0
//   "Huffman coded TGA not supported"         image type 32 or 33
//   "Unknown TGA image type"                  any type but 1, 2, 3, 9, 10, 11
//                                             (a file too short to hold one too)
//   "Not 15, 16, 24 or 32 channels"           true-colour (2, 10) of another depth
//   "Not 8 or 16 channels"                    grey (3, 11) of another depth
//   "No colour map"                           colour-mapped (1, 9) without a map
//                                             (colour-map type not 1, or 0 entries)
//   "Not 8 or 16 bit indices"                 colour-mapped of another pixel depth
//   "Not 15, 16, 24 or 32 bit map entries"    colour-mapped, entries of another size
//   RecreateImageSurface's message            no pixel block could be had
// In the cases before the last CurrentImage is unchanged; in the last it is
// what RecreateImageSurface left (empty once the old block was released).
int LoadTgaFile(const char *path);

// Reads the header of the TGA file at path as the loader does (image_peek.h):
// the size and depth it says, and the bytes of the ID, the colour map and
// every pixel after it; needBytes 0 for run-length files. Returns nonzero
// when the 18 bytes were there.
int PeekTgaFile(const char *path, ImagePeek *peek);

// Writes CurrentImage to path as an uncompressed TGA file: depth 24 or 32
// bits true-colour (type 2), or 8 bits grey (type 3: each pixel's red byte);
// bottom-left origin, no image ID, no footer. Replaces path only once the new
// file is complete, as SaveZevFile does. Returns nonzero on success, 0 on
// failure (errno EINVAL for another depth); shows no message.
// refusal, when not NULL, says whether the target's folder refused the new
// file (file_output.h).
int SaveTgaFile(const char *path, int depth, FolderRefusal *refusal = NULL);

// The same as run-length packets (type 10, or 11 at 8 bits), each packet
// ending at or before its row's end.
int SaveTgaRunLengthFile(const char *path, int depth, FolderRefusal *refusal = NULL);

#endif
