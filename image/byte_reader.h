// Buffered reading of a file opened in binary mode.
//
// ReadByte is the readers' read-one-byte operation: it returns the next byte
// (0..255) or -1 at end of file, like fgetc, but without a locked stdio call
// per byte. ReadBytes moves a run of bytes straight into the pixel block.
// Both consume exactly what they are asked for; what the buffer holds beyond
// that is never looked at.
#ifndef ZEV_IMAGE_BYTE_READER_H
#define ZEV_IMAGE_BYTE_READER_H

#include <stddef.h>
#include <stdio.h>

#include "byte_tap.h"

#define BYTE_READER_BUFFER_SIZE 65536
// Runs of at least this many bytes that find the buffer empty bypass it.
#define BYTE_READER_STRAIGHT_BYTES 4096

// Bytes from somewhere other than a file (the stream the shell hands the
// thumbnail handler): read gives up to count bytes, fewer only at the end or
// on an error; seek moves to offset from whence (SEEK_SET, SEEK_CUR,
// SEEK_END) and returns the new position, -1 on failure.
struct ByteSource {
    size_t (*read)(void *context, unsigned char *dest, size_t count);
    long long (*seek)(void *context, long long offset, int whence);
    void *context;
};

// While set, OpenByteReader reads this source in place of the file its path
// names (the path is then only the load's name). Null, as at start-up: files.
extern const ByteSource *ByteReaderSource;

struct ByteReader {
    FILE *file;
    const ByteSource *source;    // the source read in place of file, or null
    const unsigned char *next;   // next unread byte in buffer
    const unsigned char *end;    // one past the last valid byte in buffer
    int atEnd;                  // the file has no more bytes (or failed to read)
    int ranShort;               // a read asked for bytes the file no longer had
    int readError;              // the cause (errno) of a read that failed; 0 while none has:
                                // a failed read is no end of file
    const ByteTap *tap;          // LoadTap as it was at the open (byte_tap.h), or null
    int tapBroken;               // the bytes handed on are not the file's from its start
    unsigned char buffer[BYTE_READER_BUFFER_SIZE];
};

// Opens path for binary reading and fills the buffer. Returns nonzero on
// success, 0 when the file cannot be opened or its first read fails.
int OpenByteReader(ByteReader *reader, const char *path);
// Closes the file; a reader with a tap first reads the rest of the file for
// it and finishes it.
void CloseByteReader(ByteReader *reader);

// Ends a load that fails after its file was opened: shows message (text and
// caption alike) unless it is null, closes the reader, and returns 0. When a
// read failed, its cause is shown instead ("Input/output error"): what the
// load made of the bytes that did not come is no verdict on the file.
int RefuseLoad(ByteReader *reader, const char *message);

// Ends a load that has read its picture: CurrentImage.endedEarly tells
// whether the reader ran short (the file ended before its last pixel, or a
// run-length file before its last packet), the reader is closed, and 1 is
// returned. A read that failed on the way (EIO, a network file gone) fails
// the load instead, as RefuseLoad does with the cause; only a real end of
// file is a file that ends early.
int FinishLoad(ByteReader *reader);

// Refills the buffer; returns the first new byte, or -1 at end of file (the
// reader then ran short).
int RefillByteReader(ByteReader *reader);

inline int ReadByte(ByteReader *reader)
{
    if (reader->next < reader->end)
        return *reader->next++;
    return RefillByteReader(reader);
}

// Reads up to count bytes into dest; returns how many there were. Fewer than
// count means the file ended (the reader ran short). What the buffer holds is copied first; a rest
// of BYTE_READER_STRAIGHT_BYTES or more is then read straight into dest.
size_t ReadBytes(ByteReader *reader, unsigned char *dest, size_t count);

// The bytes the buffer holds, refilled first when it is empty: sets *count
// to how many lie from the pointer returned on (0 at the end of the file; the
// reader then ran short). They stay valid and unread until the next call on
// the reader; SkipBytes consumes them.
inline const unsigned char *PeekBufferedBytes(ByteReader *reader, size_t *count)
{
    if (reader->next == reader->end && RefillByteReader(reader) >= 0)
        reader->next--;  // give back the byte the refill took
    *count = (size_t)(reader->end - reader->next);
    return reader->next;
}

// Consumes count bytes, or as many as the file still has.
void SkipBytes(ByteReader *reader, size_t count);

// The length of the file in bytes, or -1 when the system cannot tell it.
long long GetReaderFileSize(ByteReader *reader);

// Reads count bytes from offset bytes into the file into dest, wherever the
// reader stands, and leaves the reader where it was: what ReadByte and the
// others return next does not change. Returns nonzero when all count bytes
// were there, 0 when the file is shorter or a seek or read failed.
int ReadBytesAt(ByteReader *reader, long long offset, unsigned char *dest, size_t count);

// Notes that the load needed bytes the file did not have (a reader that
// stops before asking for them, as the run-length reader does at a packet,
// says so itself).
inline void NoteReaderShort(ByteReader *reader)
{
    reader->ranShort = 1;
}

// Nonzero once every byte of the file has been consumed.
inline int IsReaderExhausted(const ByteReader *reader)
{
    return reader->next == reader->end && reader->atEnd;
}

#endif
