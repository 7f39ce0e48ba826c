// TGA files, true-colour 24 and 32 bits. See tga_file.cpp for the subset read.
#ifndef ZEV_IMAGE_TGA_FILE_H
#define ZEV_IMAGE_TGA_FILE_H

// Replaces CurrentImage with the picture in the TGA file at path.
// Returns nonzero on success. Returns 0 after showing one message:
//   the path itself (text and caption)   the file cannot be opened
//   "Not 24 or 32 channels"              the pixel depth is not 24 or 32
//   "Not a true-colour TGA"              the image type is not 2 or 10
//   RecreateImageSurface's message       no pixel block could be had
// In the first three cases CurrentImage is unchanged; in the last it is what
// RecreateImageSurface left (empty once the old block was released).
int LoadTgaFile(const char *path);

// Writes CurrentImage to path as an uncompressed TGA file of depth 24 or 32
// bits, bottom-left origin, no image ID. Replaces path only once the new file
// is complete, as SaveZevFile does. Returns nonzero on success, 0 on failure;
// shows no message.
int SaveTgaFile(const char *path, int depth);

#endif
