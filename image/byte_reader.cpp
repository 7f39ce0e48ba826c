#include "byte_reader.h"

#include <errno.h>
#include <string.h>

#include "current_image.h"
#include "file_system.h"
#include "image_progress.h"

// Most bytes of one straight read between two progress reports.
#define STRAIGHT_PIECE_BYTES ((size_t)4 << 20)

const ByteSource *ByteReaderSource;
const ByteTap *LoadTap;

// The reader's fread, ftell and fseek, on its file or its source.
static size_t ReadSome(ByteReader *reader, unsigned char *dest, size_t count)
{
    if (reader->source)
        return reader->source->read(reader->source->context, dest, count);
    return fread(dest, 1, count, reader->file);
}

// A read in file order, the next bytes after the last such read: what it
// gives is handed on to the tap. (ReadBytesAt reads elsewhere and does not.)
static size_t ReadOn(ByteReader *reader, unsigned char *dest, size_t count)
{
    size_t got = ReadSome(reader, dest, count);
    if (reader->tap && got)
        reader->tap->take(reader->tap->context, dest, got);
    return got;
}

static long long TellReader(ByteReader *reader)
{
    if (reader->source)
        return reader->source->seek(reader->source->context, 0, SEEK_CUR);
    return TellStream(reader->file);
}

static int SeekReader(ByteReader *reader, long long offset, int whence)
{
    if (reader->source)
        return reader->source->seek(reader->source->context, offset, whence) >= 0;
    return SeekStream(reader->file, offset, whence) == 0;
}

// Notes why the last read of the file stopped short, when it failed rather
// than met the end of the file (a source's short read is its end).
static void NoteReadError(ByteReader *reader)
{
    if (reader->source || !ferror(reader->file) || reader->readError)
        return;
    reader->readError = FindReadFailure();
}

int OpenByteReader(ByteReader *reader, const char *path)
{
    reader->source = ByteReaderSource;
    reader->file = reader->source ? NULL : OpenFileStream(path, "rb");
    reader->next = reader->buffer;
    reader->end = reader->buffer;
    reader->atEnd = 0;
    reader->ranShort = 0;
    reader->readError = 0;
    reader->tap = LoadTap;
    reader->tapBroken = 0;
    if (!reader->file && !reader->source) {
        reader->tapBroken = 1;
        CloseByteReader(reader);
        return 0;
    }
    // All reads go through our own buffer or straight into the caller's
    // memory, so the stream's buffer would only add a copy.
    if (reader->file)
        setvbuf(reader->file, NULL, _IONBF, 0);
    // A path that opens but cannot be read at all (a folder, on POSIX
    // systems) is a file that cannot be opened, not an empty one.
    size_t got = ReadOn(reader, reader->buffer, sizeof reader->buffer);
    if (got == 0 && reader->file && ferror(reader->file)) {
        reader->tapBroken = 1;
        CloseByteReader(reader);
        return 0;
    }
    if (got < sizeof reader->buffer)
        NoteReadError(reader);
    if (!ReportImageProgress(got))
        got = 0;  // asked to stop: every byte reads as missing
    reader->end = reader->buffer + got;
    if (got < sizeof reader->buffer)
        reader->atEnd = 1;
    return 1;
}

// Hands the tap what the load did not read, the rest of the file from where
// the reads in file order stopped, and finishes it. Not whole when a read
// failed, the position was lost, or a stop is asked (the rest is not read).
static void FinishTap(ByteReader *reader)
{
    const ByteTap *tap = reader->tap;
    reader->tap = NULL;
    int whole = !reader->tapBroken && !reader->readError;
    int cause = errno;
    while (whole) {
        if (!CheckImageStop()) {
            whole = 0;
            break;
        }
        size_t got = ReadSome(reader, reader->buffer, sizeof reader->buffer);
        if (got)
            tap->take(tap->context, reader->buffer, got);
        if (got < sizeof reader->buffer) {
            whole = !(reader->file && ferror(reader->file));
            break;
        }
    }
    errno = cause;
    tap->finish(tap->context, whole);
}

void CloseByteReader(ByteReader *reader)
{
    if (reader->tap)
        FinishTap(reader);
    if (reader->file)
        fclose(reader->file);
    reader->file = NULL;
    reader->source = NULL;
}

int RefuseLoad(ByteReader *reader, const char *message)
{
    if (reader->readError)
        message = strerror(reader->readError);
    if (message)
        ShowMessage(message, message);
    CloseByteReader(reader);
    return 0;
}

int FinishLoad(ByteReader *reader)
{
    if (reader->readError)
        return RefuseLoad(reader, NULL);
    CurrentImage.endedEarly = reader->ranShort;
    CloseByteReader(reader);
    return 1;
}

int RefillByteReader(ByteReader *reader)
{
    if (reader->atEnd) {
        reader->ranShort = 1;
        return -1;
    }
    size_t got = ReadOn(reader, reader->buffer, sizeof reader->buffer);
    if (got < sizeof reader->buffer)
        NoteReadError(reader);
    if (!ReportImageProgress(got))
        got = 0;  // asked to stop: the rest reads as missing
    reader->next = reader->buffer;
    reader->end = reader->buffer + got;
    if (got < sizeof reader->buffer)
        reader->atEnd = 1;  // end of file or a read error: no byte follows either way
    if (got == 0) {
        reader->ranShort = 1;
        return -1;
    }
    return *reader->next++;
}

size_t ReadBytes(ByteReader *reader, unsigned char *dest, size_t count)
{
    size_t buffered = (size_t)(reader->end - reader->next);
    if (count <= buffered) {
        memcpy(dest, reader->next, count);
        reader->next += count;
        return count;
    }
    memcpy(dest, reader->next, buffered);
    reader->next = reader->end;
    size_t done = buffered;
    if (reader->atEnd) {
        reader->ranShort = 1;
        return done;
    }
    size_t rest = count - done;
    if (rest >= BYTE_READER_STRAIGHT_BYTES) {
        // Large runs go straight from the file into dest, in pieces that
        // each report their progress.
        while (rest > 0) {
            size_t piece = rest < STRAIGHT_PIECE_BYTES ? rest : STRAIGHT_PIECE_BYTES;
            size_t got = ReadOn(reader, dest + done, piece);
            done += got;
            rest -= got;
            if (got < piece)
                NoteReadError(reader);
            if (got < piece || !ReportImageProgress(got)) {
                reader->atEnd = 1;
                break;
            }
        }
        if (rest > 0)
            reader->ranShort = 1;
        return done;
    }
    if (RefillByteReader(reader) < 0)
        return done;
    reader->next--;  // give back the byte the refill took
    buffered = (size_t)(reader->end - reader->next);
    size_t take = rest < buffered ? rest : buffered;
    memcpy(dest + done, reader->next, take);
    reader->next += take;
    if (take < rest)
        reader->ranShort = 1;
    return done + take;
}

void SkipBytes(ByteReader *reader, size_t count)
{
    while (count > 0) {
        size_t buffered = (size_t)(reader->end - reader->next);
        if (buffered == 0) {
            if (RefillByteReader(reader) < 0)
                return;
            reader->next--;
            continue;
        }
        size_t take = count < buffered ? count : buffered;
        reader->next += take;
        count -= take;
    }
}

long long GetReaderFileSize(ByteReader *reader)
{
    long long here = TellReader(reader);
    if (here < 0 || !SeekReader(reader, 0, SEEK_END))
        return -1;
    long long size = TellReader(reader);
    if (!SeekReader(reader, here, SEEK_SET)) {
        reader->tapBroken = 1;
        return -1;
    }
    return size;
}

int ReadBytesAt(ByteReader *reader, long long offset, unsigned char *dest, size_t count)
{
    // The stream is unbuffered (OpenByteReader), so its position is where
    // the next refill reads from; it goes back there after the read.
    long long here = TellReader(reader);
    if (here < 0 || offset < 0 || !SeekReader(reader, offset, SEEK_SET))
        return 0;
    size_t got = ReadSome(reader, dest, count);
    if (reader->file)
        clearerr(reader->file);
    if (!SeekReader(reader, here, SEEK_SET)) {
        reader->atEnd = 1;  // nothing more can be trusted to follow
        reader->tapBroken = 1;
        return 0;
    }
    return got == count;
}
