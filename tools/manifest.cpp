/*
 * Keeps the manifest of a batch, a JSON Lines file with one object per file, and uses the lines of
 * earlier runs to tell which files need no new conversion. OpenManifest must come first: it builds
 * the action text, the per-file table that the other functions index, and the sorted earlier
 * lines. Where a file is converted, byte taps hash its input and output as they pass, and
 * DescribeWorkedFile puts the results into a line of text that TakeWorkedFile parses back into the
 * table. IsUnchanged and WriteManifestLine fill in what is still missing by hashing files
 * themselves, and the latter appends the finished line.
 */
#include "manifest.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include "batch_file.h"
#include "byte_tap.h"
#include "content_hash.h"
#include "convert_file.h"
#include "current_image.h"
#include "file_system.h"
#include "image_formats.h"
#include "image_peek.h"
#include "text_buffer.h"
#include "tool_platform.h"
#include "version.h"
#ifdef _WIN32
#include "windows_text.h"
#endif
#include "zevconv_options.h"

// What the manifest knows of each file of the batch.
struct ManifestFile {
    int hashed;                  // the input's hash and length are known
    unsigned long long inHash, inBytes;
    int outputKnown;             // the output's hash and length are known (or its absence)
    int outputThere;             // ... and there is an output
    unsigned long long outHash, outBytes;
    int width, height, depth;    // 0: not known
    double seconds;              // the file's time, or -1: not known
    // Stays 0 for a file IsUnchanged never looked at; WriteManifestLine then gives it a time of 0
    // unless a worker reported one.
    double started;              // when the batch began to look at it
    int unchanged;               // skipped by --skip-unchanged
    char *message;               // its messages joined by "; " (heap), or null
};

// A line of an earlier run: the raw JSON text of the members compared,
// quotes included, pointing into the manifest's text.
struct EarlierLine {
    // Indexed by the EARLIER_ constants. Null where the line lacks the member or its value is not
    // a string, so an "output_hash" of null can match nothing. The pointers are not NUL-ended:
    // each goes with its length.
    const char *member[5];
    size_t length[5];
    int number;                  // the line's number, from 1
};
// The order must be that of EARLIER_KEYS, since ReadJsonObject uses one index for both.
enum { EARLIER_INPUT, EARLIER_INPUT_HASH, EARLIER_OUTPUT, EARLIER_OUTPUT_HASH, EARLIER_ACTION };
// The quotes are part of each key because keys are compared as raw text, without decoding escapes.
static const char *const EARLIER_KEYS[5] = {"\"input\"", "\"input_hash\"", "\"output\"", "\"output_hash\"",
                                            "\"action\""};

static const char *manifest_path;
// Below 0 until OpenManifest has opened the file; WriteManifestLine does nothing while it is.
static int manifest_descriptor = -1;
// Null in a process that opened no manifest, which TakeWorkedFile and NoteFileMessage take as
// nothing to record.
static ManifestFile *manifest_files;
// Must stay allocated as long as the earlier lines are used, as their members point into it.
static char *earlier_text;       // the manifest as read (heap)
static EarlierLine *earlier;     // its lines that record a converted or skipped file, by input
static int earlier_count;
static int manifest_failed;
static char action[512];         // this batch's action

// ---- reading JSON: enough to check a line is a JSON object, and to find
// the members compared ----

struct JsonReader {
    // The next character to read. The text has no NUL at end, only the line end or whatever
    // follows, so p is checked against end before each read.
    const char *p;
    const char *end;
    // How many values enclose the one being read; ReadJsonValue limits it.
    int depth;
};

static void SkipJsonSpace(JsonReader *r)
{
    while (r->p < r->end && (*r->p == ' ' || *r->p == '\t' || *r->p == '\r' || *r->p == '\n'))
        r->p++;
}

static int IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A string, its quotes included. Nonzero when well formed.
static int ReadJsonString(JsonReader *r)
{
    if (r->p >= r->end || *r->p != '"')
        return 0;
    for (r->p++; r->p < r->end; r->p++) {
        unsigned char c = (unsigned char)*r->p;
        if (c == '"') {
            r->p++;
            return 1;
        }
        // JSON allows no raw control characters in a string. The unsigned type matters: as a
        // signed char, the bytes of UTF-8 text from 0x80 up would be negative and be refused here.
        if (c < 0x20)
            return 0;
        if (c == '\\') {
            // Steps onto the escaped character, so that an escaped quote does not end the string.
            if (++r->p >= r->end)
                return 0;
            char e = *r->p;
            if (e == 'u') {
                // Ends on the last of the four digits; the outer loop's own step then moves past
                // it.
                for (int i = 0; i < 4; i++)
                    if (++r->p >= r->end || !IsHexDigit(*r->p))
                        return 0;
            } else if (!strchr("\"\\/bfnrt", e)) {
                return 0;
            }
        }
    }
    // The line ended before the closing quote.
    return 0;
}

static int ReadJsonDigits(JsonReader *r)
{
    const char *start = r->p;
    while (r->p < r->end && *r->p >= '0' && *r->p <= '9')
        r->p++;
    return r->p > start;
}

static int ReadJsonNumber(JsonReader *r)
{
    if (r->p < r->end && *r->p == '-')
        r->p++;
    // A leading zero stands alone, as JSON has it: of 012 only the 0 is taken, and the caller then
    // refuses the 1, where it expects a comma, a closing bracket or the end.
    if (r->p < r->end && *r->p == '0')
        r->p++;
    else if (!ReadJsonDigits(r))
        return 0;
    if (r->p < r->end && *r->p == '.') {
        r->p++;
        if (!ReadJsonDigits(r))
            return 0;
    }
    if (r->p < r->end && (*r->p == 'e' || *r->p == 'E')) {
        r->p++;
        if (r->p < r->end && (*r->p == '+' || *r->p == '-'))
            r->p++;
        if (!ReadJsonDigits(r))
            return 0;
    }
    return 1;
}

// Declared ahead because values, objects and arrays read one another recursively.
static int ReadJsonValue(JsonReader *r, EarlierLine *line);

// An object; at the top (line given) its string members of EARLIER_KEYS are
// noted in line.
static int ReadJsonObject(JsonReader *r, EarlierLine *line)
{
    r->p++;  // {
    SkipJsonSpace(r);
    if (r->p < r->end && *r->p == '}') {
        r->p++;
        return 1;
    }
    for (;;) {
        // A key is required after every comma, so a trailing comma before the brace makes the
        // object malformed.
        SkipJsonSpace(r);
        const char *key = r->p;
        if (!ReadJsonString(r))
            return 0;
        size_t keyLength = (size_t)(r->p - key);
        SkipJsonSpace(r);
        if (r->p >= r->end || *r->p != ':')
            return 0;
        r->p++;
        SkipJsonSpace(r);
        const char *value = r->p;
        // Null keeps the members of nested objects out of line: an "input" deeper down does not
        // replace the one at the top.
        if (!ReadJsonValue(r, NULL))
            return 0;
        // value still points at the opening quote while r->p is now past the closing one, so their
        // difference is the length with both quotes. When a key comes twice with string values,
        // the later one stays.
        if (line && *value == '"') {
            for (int k = 0; k < 5; k++) {
                if (keyLength == strlen(EARLIER_KEYS[k]) && memcmp(key, EARLIER_KEYS[k], keyLength) == 0) {
                    line->member[k] = value;
                    line->length[k] = (size_t)(r->p - value);
                }
            }
        }
        SkipJsonSpace(r);
        if (r->p < r->end && *r->p == ',') {
            r->p++;
            continue;
        }
        if (r->p < r->end && *r->p == '}') {
            r->p++;
            return 1;
        }
        return 0;
    }
}

static int ReadJsonArray(JsonReader *r)
{
    r->p++;  // [
    SkipJsonSpace(r);
    if (r->p < r->end && *r->p == ']') {
        r->p++;
        return 1;
    }
    for (;;) {
        SkipJsonSpace(r);
        if (!ReadJsonValue(r, NULL))
            return 0;
        SkipJsonSpace(r);
        if (r->p < r->end && *r->p == ',') {
            r->p++;
            continue;
        }
        if (r->p < r->end && *r->p == ']') {
            r->p++;
            return 1;
        }
        return 0;
    }
}

// Checks only the word's own characters. What follows is left to the caller, so "truex" is
// accepted up to the x and fails there.
static int ReadJsonWord(JsonReader *r, const char *word)
{
    size_t length = strlen(word);
    if ((size_t)(r->end - r->p) < length || memcmp(r->p, word, length) != 0)
        return 0;
    r->p += length;
    return 1;
}

// Chooses the reader by the first character; white space must be skipped before the call. line is
// passed on to an object alone, and only ReadManifestLine gives one.
static int ReadJsonValue(JsonReader *r, EarlierLine *line)
{
    // The limit bounds the recursion, so a line of thousands of opening brackets is refused
    // instead of using up the stack. The outermost value is read at depth 0, so 65 levels are
    // accepted and the 66th fails.
    if (r->p >= r->end || r->depth > 64)
        return 0;
    int ok;
    r->depth++;
    switch (*r->p) {
    case '{':
        ok = ReadJsonObject(r, line);
        break;
    case '[':
        ok = ReadJsonArray(r);
        break;
    case '"':
        ok = ReadJsonString(r);
        break;
    case 't':
        ok = ReadJsonWord(r, "true");
        break;
    case 'f':
        ok = ReadJsonWord(r, "false");
        break;
    case 'n':
        ok = ReadJsonWord(r, "null");
        break;
    default:
        ok = ReadJsonNumber(r);
        break;
    }
    r->depth--;
    return ok;
}

// Reads one line (start to end, its line end excluded) into line. Nonzero
// when it is a JSON object alone.
static int ReadManifestLine(const char *start, const char *end, EarlierLine *line)
{
    JsonReader r = {start, end, 0};
    memset(line, 0, sizeof *line);
    SkipJsonSpace(&r);
    // The brace is tested first because ReadJsonValue alone would also accept an array, a number
    // or any other value.
    if (r.p >= r.end || *r.p != '{' || !ReadJsonValue(&r, line))
        return 0;
    SkipJsonSpace(&r);
    // Text after the object, such as a second object on the same line, makes the line invalid.
    return r.p == r.end;
}

// ---- reading the manifest ----

static int CompareEarlier(const void *a, const void *b)
{
    // Orders by the bytes of the input, a prefix before the longer text, then by line number.
    // FindEarlierLine searches by this same order, so the two must change together. The line
    // number is needed because qsort does not keep equal elements in their order.
    const EarlierLine *x = (const EarlierLine *)a, *y = (const EarlierLine *)b;
    size_t length = x->length[EARLIER_INPUT] < y->length[EARLIER_INPUT] ? x->length[EARLIER_INPUT]
                                                                         : y->length[EARLIER_INPUT];
    int order = memcmp(x->member[EARLIER_INPUT], y->member[EARLIER_INPUT], length);
    if (order == 0 && x->length[EARLIER_INPUT] != y->length[EARLIER_INPUT])
        order = x->length[EARLIER_INPUT] < y->length[EARLIER_INPUT] ? -1 : 1;
    if (order == 0)
        order = x->number < y->number ? -1 : x->number > y->number;
    return order;
}

// Reads the whole file into earlier_text, *size its length. 0, or the
// status with the problem said.
static int ReadManifestText(const char *path, size_t *size)
{
    FILE *file = OpenFileStream(path, "rb");
    if (!file) {
        Say("zevconv: %s: %s", path, strerror(errno));
        return 1;
    }
    long long length = FindFileSize(path);
    // One byte more than the file, for the NUL; a length that is zero or unknown still gives room
    // for it.
    size_t room = length > 0 ? (size_t)length + 1 : 1;
    earlier_text = (char *)malloc(room);
    size_t got = earlier_text ? fread(earlier_text, 1, room - 1, file) : 0;
    int failed = !earlier_text || ferror(file);
    // Taken before fclose, which may change errno.
    int cause = earlier_text ? errno : ENOMEM;
    fclose(file);
    if (failed) {
        Say("zevconv: %s: %s", path, strerror(cause ? cause : EIO));
        return 1;
    }
    earlier_text[got] = 0;
    *size = got;
    return 0;
}

// Reads the lines of an earlier run. 0, or the status with the problem said.
static int ReadEarlierLines(const char *path, int *cut)
{
    size_t size = 0;
    int status = ReadManifestText(path, &size);
    if (status)
        return status;
    // One more than the line ends counts a last line without one, so the array has room for every
    // line, including those not kept.
    size_t lines = 1;
    for (size_t i = 0; i < size; i++)
        lines += earlier_text[i] == '\n';
    earlier = (EarlierLine *)calloc(lines, sizeof *earlier);
    if (!earlier) {
        Say("zevconv: %s: %s", path, strerror(ENOMEM));
        return 1;
    }
    *cut = size > 0 && earlier_text[size - 1] != '\n';
    const char *p = earlier_text, *end = earlier_text + size;
    for (int number = 1; p < end; number++) {
        const char *lineEnd = (const char *)memchr(p, '\n', (size_t)(end - p));
        int last = !lineEnd;
        if (!lineEnd)
            lineEnd = end;
        EarlierLine line;
        // Empty lines are passed over. line is not filled in for them, which is why the test below
        // checks the length again before looking at a member.
        if (lineEnd > p && !ReadManifestLine(p, lineEnd, &line)) {
            // A last line without its line end is one a full disk cut.
            if (last) {
                Say("zevconv: %s: warning: line %d is cut short and is ignored", path, number);
                break;
            }
            Say("zevconv: %s: line %d is not a JSON object: not a manifest (JSON Lines); nothing converted", path,
                number);
            // Returns before the file is opened for appending, so a file named by mistake is left
            // as it was.
            return 1;
        }
        // Without an input string there is nothing to look the line up by.
        if (lineEnd > p && line.member[EARLIER_INPUT]) {
            line.number = number;
            earlier[earlier_count++] = line;
        }
        // After a last line without its line end this is end + 1, which ends the loop; the byte
        // kept for the NUL makes that pointer a valid one.
        p = lineEnd + 1;
    }
    qsort(earlier, (size_t)earlier_count, sizeof *earlier, CompareEarlier);
    return 0;
}

// The action: what makes the bytes of an output.
static void DescribeAction(void)
{
    // IsUnchanged compares this text as a whole, so another version, format or setting named here
    // makes every file be converted again. A new option that changes the output's bytes has to be
    // added here too.
    int used = snprintf(action, sizeof action, "zevconv %s; to %s; depth %d", ZEV_VERSION, Options.to->name,
                        Options.depth);
    // Named only for formats that have a run-length writer, so that the option does not matter to
    // the others.
    if (Options.to->SaveRunLength)
        used += snprintf(action + used, sizeof action - (size_t)used, "; rle %d", Options.runLength ? 1 : 0);
    if (Options.to == &PNG_FORMAT && Options.pngLevel == PNG_LEVEL_FAST)
        used += snprintf(action + used, sizeof action - (size_t)used, "; png-level fast");
    else if (Options.to == &PNG_FORMAT)
        used += snprintf(action + used, sizeof action - (size_t)used, "; png-level %d", Options.pngLevel);
    snprintf(action + used, sizeof action - (size_t)used, "; from %s", Options.from ? Options.from->name : "extension");
}

// Opened to append, so the lines of earlier runs stay and new ones follow them. Returns a
// descriptor, or a negative number on failure.
static int OpenForAppending(const char *path)
{
#ifdef _WIN32
    wchar_t *wide = WidenText(path);  // by its UTF-16 name, as every path
    // Binary mode keeps each line end a single LF instead of CRLF.
    int descriptor = wide ? _wopen(wide, _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE) : -1;
    free(wide);
    return descriptor;
#else
    return open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
#endif
}

// Writes count bytes in one call. Nonzero when all went.
static int WriteWhole(const char *bytes, size_t count)
{
#ifdef _WIN32
    int wrote = _write(manifest_descriptor, bytes, (unsigned)count);
#else
    ssize_t wrote = write(manifest_descriptor, bytes, count);
#endif
    // A short write is no error to the system and sets no errno, so a cause is given here for the
    // caller's message.
    if (wrote >= 0 && (size_t)wrote != count)
        errno = ENOSPC;
    return wrote >= 0 && (size_t)wrote == count;
}

int OpenManifest(const char *path, int fileCount)
{
    manifest_path = path;
    DescribeAction();
    // At least one element is asked for, because calloc may return null for none, which would look
    // like memory running out.
    manifest_files = (ManifestFile *)calloc((size_t)(fileCount > 0 ? fileCount : 1), sizeof *manifest_files);
    if (!manifest_files) {
        Say("zevconv: %s: %s", path, strerror(ENOMEM));
        return 1;
    }
    // calloc's 0 would pass for a measured time.
    for (int i = 0; i < fileCount; i++)
        manifest_files[i].seconds = -1;
    int cut = 0;
    // Only a plain file has lines to read (not /dev/full, nor a pipe).
    if (FindFileSize(path) > 0) {
        // The old lines are read before the file is opened for writing; a failure here leaves the
        // descriptor at -1 and the file untouched.
        int status = ReadEarlierLines(path, &cut);
        if (status)
            return status;
    }
    manifest_descriptor = OpenForAppending(path);
    if (manifest_descriptor < 0) {
        Say("zevconv: %s: %s", path, strerror(errno));
        return 1;
    }
    // A line cut short is closed, so the next begins a line of its own.
    if (cut && !WriteWhole("\n", 1)) {
        Say("zevconv: %s: %s", path, strerror(errno));
        return 1;
    }
    return 0;
}

// ---- the files ----

static void FormatHash(int known, unsigned long long value, char *text)
{
    // Text needs 17 bytes: 16 digits and the NUL. The "-" for an unknown hash is what ReadHash
    // recognises.
    if (known)
        FormatContentHash(value, text);
    else
        snprintf(text, 17, "-");
}

// A hash taken from the bytes a load or save hands its tap.
struct TappedHash {
    ContentHash hash;
    int whole;  // the tap saw the whole file
};
// One pair for the process, so only one file can be watched at a time.
static TappedHash tapped_input, tapped_output;

static void TakeTappedBytes(void *context, const unsigned char *bytes, size_t count)
{
    AddToContentHash(&((TappedHash *)context)->hash, bytes, count);
}

// The input's tap serves the load's reader alone, not the peeks after it.
static void FinishInputTap(void *context, int whole)
{
    ((TappedHash *)context)->whole = whole;
    LoadTap = NULL;
}

static void FinishOutputTap(void *context, int whole)
{
    ((TappedHash *)context)->whole = whole;
    SaveTap = NULL;
}

static const ByteTap INPUT_TAP = {TakeTappedBytes, FinishInputTap, &tapped_input};
static const ByteTap OUTPUT_TAP = {TakeTappedBytes, FinishOutputTap, &tapped_output};

// To be called before each file's conversion. It starts both hashes afresh and clears whole, so if
// a tap is never finished, DescribeWorkedFile reads the file itself instead of using a partial
// hash.
void WatchWorkedFile(void)
{
    BeginContentHash(&tapped_input.hash);
    BeginContentHash(&tapped_output.hash);
    tapped_input.whole = 0;
    tapped_output.whole = 0;
    LoadTap = &INPUT_TAP;
    SaveTap = &OUTPUT_TAP;
}

// Removes taps still in place, such as the save's when the load failed, so that later loads and
// saves do not feed them.
void EndWatchOfWorkedFile(void)
{
    LoadTap = NULL;
    SaveTap = NULL;
}

// The tapped hash when its tap saw the whole file; else the file at path
// read and hashed now.
static int TakeTappedHash(const TappedHash *tapped, const char *path, unsigned long long *value,
                          unsigned long long *size)
{
    // A load may stop before the end of its file, and its hash would then cover only the part
    // read.
    if (!tapped->whole)
        return HashFile(path, value, size);
    *value = FinishContentHash(&tapped->hash);
    *size = tapped->hash.total;
    return 1;
}

// Writes eight fields separated by spaces: milliseconds, input hash and length, output hash and
// length, width, height and depth. TakeWorkedFile scans them in this order, so both must change
// together. A file that took 1.5 seconds begins with "1500.000".
void DescribeWorkedFile(const char *input, const char *output, int outcome, double seconds, char *text,
                        size_t size)
{
    unsigned long long inHash = 0, inBytes = 0, outHash = 0, outBytes = 0;
    int hashedIn = TakeTappedHash(&tapped_input, input, &inHash, &inBytes);
    // Only a converted file has an output of this run; for the others the hash is "-" and the
    // length 0.
    int hashedOut = outcome == FILE_CONVERTED && TakeTappedHash(&tapped_output, output, &outHash, &outBytes);
    // Each tapped hash serves one description only.
    tapped_input.whole = 0;
    tapped_output.whole = 0;
    char inText[17], outText[17];
    FormatHash(hashedIn, inHash, inText);
    FormatHash(hashedOut, outHash, outText);
    // CurrentImage is taken as this file's picture only after a conversion; otherwise three zeros
    // say that the size is not known.
    int loaded = outcome == FILE_CONVERTED;
    snprintf(text, size, "%.3f %s %llu %s %llu %d %d %d", seconds * 1000.0, inText, inBytes, outText, outBytes,
             loaded ? CurrentImage.width : 0, loaded ? CurrentImage.height : 0, loaded ? CurrentImage.depth : 0);
}

static int ReadHash(const char *text, unsigned long long *value)
{
    if (strcmp(text, "-") == 0)
        return 0;
    *value = strtoull(text, NULL, 16);
    return 1;
}

void TakeWorkedFile(int index, const char *text)
{
    if (!manifest_files)
        return;
    ManifestFile *file = &manifest_files[index];
    char inText[20], outText[20];
    double ms;
    unsigned long long inBytes, outBytes;
    int width, height, depth;
    // Scanned into locals first, so text without all eight fields leaves the table's entry as it
    // was. The width of 19 fits the 20-byte buffers with their NUL.
    if (sscanf(text, "%lf %19s %llu %19s %llu %d %d %d", &ms, inText, &inBytes, outText, &outBytes, &width, &height,
               &depth) != 8)
        return;
    file->seconds = ms / 1000.0;
    file->hashed = ReadHash(inText, &file->inHash);
    file->inBytes = inBytes;
    // Set even when the hash is "-": the output then counts as absent, and WriteManifestLine does
    // not hash an older file at that path.
    file->outputKnown = 1;
    file->outputThere = ReadHash(outText, &file->outHash);
    file->outBytes = outBytes;
    file->width = width;
    file->height = height;
    file->depth = depth;
}

void NoteFileMessage(int index, const char *line)
{
    if (!manifest_files)
        return;
    ManifestFile *file = &manifest_files[index];
    size_t used = file->message ? strlen(file->message) : 0;
    // The 3 extra bytes are for "; " and the NUL: 5 characters held and 4 added need 5 + 2 + 4 + 1
    // = 12.
    char *message = (char *)realloc(file->message, used + strlen(line) + 3);
    // realloc leaves the old block valid when it fails, so the messages so far are kept and only
    // this one is lost.
    if (!message)
        return;
    snprintf(message + used, strlen(line) + 3, "%s%s", used ? "; " : "", line);
    file->message = message;
}

// Hashes what the batch itself must know of the file (one no worker had).
static void HashInput(ManifestFile *file, const char *input)
{
    // A hash already taken by IsUnchanged or reported by a worker is not computed again.
    if (!file->hashed)
        file->hashed = HashFile(input, &file->inHash, &file->inBytes);
}

static void HashOutput(ManifestFile *file, const char *output)
{
    if (!file->outputKnown) {
        // Set before the result is known, so that an output that cannot be hashed is remembered as
        // absent and not tried again.
        file->outputKnown = 1;
        file->outputThere = HashFile(output, &file->outHash, &file->outBytes);
    }
}

// The latest earlier line of input (its JSON text), or null.
static const EarlierLine *FindEarlierLine(const char *inputJson, size_t length)
{
    // A binary search that goes on to the right after a match. With the input at places 2 to 4 of
    // 6 it looks at 3 (a match), 5 (too high), then 4, the last match, which it returns.
    size_t low = 0, high = (size_t)earlier_count;
    const EarlierLine *found = NULL;
    while (low < high) {
        size_t middle = (low + high) / 2;
        const EarlierLine *line = &earlier[middle];
        size_t common = line->length[EARLIER_INPUT] < length ? line->length[EARLIER_INPUT] : length;
        int order = memcmp(line->member[EARLIER_INPUT], inputJson, common);
        if (order == 0 && line->length[EARLIER_INPUT] != length)
            order = line->length[EARLIER_INPUT] < length ? -1 : 1;
        if (order <= 0) {
            if (order == 0)
                found = line;  // the lines of one input run in line order: the last is wanted
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return found;
}

// Nonzero when member k of line is the JSON string of text.
static int IsMember(const EarlierLine *line, int k, const char *text)
{
    if (!line->member[k])
        return 0;
    TextBuffer json = {NULL, 0, 0, 0};
    // The text is written as JSON by the function that writes the manifest's own lines, so equal
    // text gives equal bytes. A string escaped in another way counts as different, which costs a
    // new conversion.
    AppendJsonString(&json, text);
    int same = !json.failed && json.used == line->length[k] && memcmp(json.text, line->member[k], json.used) == 0;
    FreeTextBuffer(&json);
    return same;
}

// Nonzero when the latest earlier line of this input has the same action, output path, input hash
// and output hash. The cheap tests come first, so that files are read for hashing only when
// everything else agrees. Needs OpenManifest to have succeeded, as the table is used unchecked.
int IsUnchanged(int index, const BatchFile *file)
{
    ManifestFile *state = &manifest_files[index];
    // Before any return, so the time of a file that gets no worker's report includes these checks.
    state->started = ReadClock();
    if (!earlier_count || !PathExists(file->output))
        return 0;
    TextBuffer json = {NULL, 0, 0, 0};
    AppendJsonString(&json, file->input);
    const EarlierLine *line = json.failed ? NULL : FindEarlierLine(json.text, json.used);
    FreeTextBuffer(&json);
    if (!line || !IsMember(line, EARLIER_ACTION, action) || !IsMember(line, EARLIER_OUTPUT, file->output))
        return 0;
    HashInput(state, file->input);
    char hash[17];
    FormatContentHash(state->inHash, hash);
    // A failed hash leaves the number without meaning, so hashed is tested before the text is
    // compared.
    if (!state->hashed || !IsMember(line, EARLIER_INPUT_HASH, hash))
        return 0;
    HashOutput(state, file->output);
    FormatContentHash(state->outHash, hash);
    if (!state->outputThere || !IsMember(line, EARLIER_OUTPUT_HASH, hash)) {
        state->outputKnown = 0;  // the worker's output is hashed anew
        return 0;
    }
    state->unchanged = 1;
    return 1;
}

void WriteManifestLine(int index, const BatchFile *file, int outcome)
{
    // An interrupted file gets no line, so its line from an earlier run remains the latest one.
    if (manifest_descriptor < 0 || outcome == FILE_INTERRUPTED)
        return;
    ManifestFile *state = &manifest_files[index];
    // No worker reported a time, as for a skipped file: the time since IsUnchanged began is used.
    if (state->seconds < 0)
        state->seconds = state->started > 0 ? ReadClock() - state->started : 0;
    HashInput(state, file->input);
    // For a converted file only the worker's report counts; for a skipped one this records the
    // output already there.
    if (outcome != FILE_CONVERTED)
        HashOutput(state, file->output);
    // A skipped file was not loaded, so its size is still unknown and is read from the input here.
    // If that fails the three members are written as null.
    if (!state->width && file->inputFormat && outcome != FILE_FAILED) {
        ImagePeek peek;
        if (PeekImageFile(file->input, file->inputFormat, &peek)) {
            state->width = peek.width;
            state->height = peek.height;
            state->depth = peek.depth;
        }
    }
    TextBuffer line = {NULL, 0, 0, 0};
    char hash[17];
    AppendText(&line, "{\"input\": ");
    AppendJsonString(&line, file->input);
    if (state->hashed) {
        FormatContentHash(state->inHash, hash);
        AppendText(&line, ", \"input_bytes\": %llu, \"input_hash\": \"%s\"", state->inBytes, hash);
    } else {
        AppendText(&line, ", \"input_bytes\": null, \"input_hash\": null");
    }
    if (state->width || state->height)
        AppendText(&line, ", \"width\": %d, \"height\": %d, \"depth\": %d", state->width, state->height,
                   state->depth);
    else
        AppendText(&line, ", \"width\": null, \"height\": null, \"depth\": null");
    AppendText(&line, ", \"output\": ");
    AppendJsonString(&line, file->output);
    if (state->outputThere) {
        FormatContentHash(state->outHash, hash);
        AppendText(&line, ", \"output_bytes\": %llu, \"output_hash\": \"%s\"", state->outBytes, hash);
    } else {
        AppendText(&line, ", \"output_bytes\": null, \"output_hash\": null");
    }
    const char *status = outcome == FILE_CONVERTED ? "converted" : outcome == FILE_SKIPPED ? "skipped" : "failed";
    AppendText(&line, ", \"status\": \"%s\", \"message\": ", status);
    const char *message = state->message ? state->message : "";
    // A skipped file without a message of its own is given the reason, so that the manifest tells
    // the two kinds of skipping apart.
    if (!state->message && outcome == FILE_SKIPPED)
        message = state->unchanged ? "unchanged" : "output exists";
    AppendJsonString(&line, message);
    AppendText(&line, ", \"ms\": %.3f, \"action\": ", state->seconds * 1000.0);
    AppendJsonString(&line, action);
    AppendText(&line, "}\n");
    // The line is built in memory and written only when complete, so running out of memory leaves
    // no partial line in the manifest.
    if (line.failed || !WriteWhole(line.text, line.used)) {
        Say("zevconv: %s: %s (the line of %s is not written)", manifest_path,
            strerror(line.failed ? ENOMEM : errno), file->input);
        // Never cleared: one line lost marks the manifest as failed for the whole batch, while the
        // files after it still get their lines.
        manifest_failed = 1;
    }
    FreeTextBuffer(&line);
}

int HasManifestFailed(void)
{
    return manifest_failed;
}
