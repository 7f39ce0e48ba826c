// The bytes of a file as a load reads it or a save writes it, handed to a
// program that wants them as they go by (zevconv hashes them for its
// manifest) rather than reading the file once more. Null, as at start-up:
// nothing is handed on. A program sets a tap around one load or save of its
// own and clears it after; the core only reads the pointers.
#ifndef ZEV_IMAGE_BYTE_TAP_H
#define ZEV_IMAGE_BYTE_TAP_H

#include <stddef.h>

struct ByteTap {
    // Called with the file's bytes in file order, from its first byte on,
    // each byte once.
    void (*take)(void *context, const unsigned char *bytes, size_t count);
    // Called once when the file is done with: whole is nonzero when take has
    // seen every byte of the file as it is on disk now, 0 when not (a read or
    // write failed, a stop was asked, the save wrote to a device).
    void (*finish)(void *context, int whole);
    void *context;
};

// The load's tap: a byte reader opened while it is set (OpenByteReader)
// hands on every byte of its file, those the load read and, at its close
// (CloseByteReader), those it did not (bytes skipped past by a seek, a
// footer read where it lies, anything after the picture), read then. A tap
// meant for one file's load is cleared by its finish, so that a later
// reader of the same load (a peek at the header) hands on nothing.
extern const ByteTap *LoadTap;

// The save's tap: SaveImageFile hands on each chunk as WriteImageChunk has
// written it (in the saving thread: the PNG writer's threads hand their
// chunks to it in order), and finishes with whole set once the file is in
// place.
extern const ByteTap *SaveTap;

#endif
