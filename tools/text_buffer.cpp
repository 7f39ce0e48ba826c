/*
 * Builds text in one growing heap block and escapes strings for JSON or for plain lines. The
 * appends all reach MakeRoom, which keeps space for the NUL and refuses further work once memory
 * has run out. A caller can therefore chain appends and look at failed once at the end. A new
 * TextBuffer must start zeroed, because MakeRoom reads its fields before anything is allocated.
 */
#include "text_buffer.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Makes room for more bytes and the NUL. Nonzero when there is.
static int MakeRoom(TextBuffer *buffer, size_t more)
{
    if (buffer->failed)
        return 0;
    if (buffer->used + more + 1 <= buffer->room)
        return 1;
    size_t room = buffer->room ? buffer->room : 256;
    // Doubling keeps repeated small appends cheap: with 200 bytes used, 400 more need 601, so 256
    // grows to 1024.
    while (room < buffer->used + more + 1)
        room *= 2;
    char *text = (char *)realloc(buffer->text, room);
    // A failed realloc leaves the old block valid, so text still holds what was appended before
    // and still has to be freed.
    if (!text) {
        buffer->failed = 1;
        return 0;
    }
    buffer->text = text;
    buffer->room = room;
    return 1;
}

void AppendText(TextBuffer *buffer, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char small[256];
    int length = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // vsnprintf returns the full length even when small cut the text, which tells how much room to
    // make.
    if (length < 0 || !MakeRoom(buffer, (size_t)length))
        return;
    if ((size_t)length < sizeof small) {
        memcpy(buffer->text + buffer->used, small, (size_t)length + 1);
    } else {
        // The first pass used up args, so they are started again for the second.
        va_start(args, format);
        vsnprintf(buffer->text + buffer->used, (size_t)length + 1, format, args);
        va_end(args);
    }
    buffer->used += (size_t)length;
}

// Appends count bytes as they are.
static void AppendBytes(TextBuffer *buffer, const char *bytes, size_t count)
{
    if (!MakeRoom(buffer, count))
        return;
    memcpy(buffer->text + buffer->used, bytes, count);
    buffer->used += count;
    // The bytes copied may be a slice of a longer string, so the NUL is added here.
    buffer->text[buffer->used] = 0;
}

// The length of the valid UTF-8 sequence at text (1 to 4), or 0.
static size_t MeasureUtf8(const unsigned char *text)
{
    // The continuation test also stops at the string's NUL, so a sequence cut short by the end is
    // never read past it. ASCII gives 0 too; AppendJsonString handles it before calling.
    unsigned c = text[0];
    size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // The E0 test above also catches F5 to FF, which start no valid sequence.
    if (c >= 0xF5)
        length = 0;
    for (size_t i = 1; i < length; i++)
        if ((text[i] & 0xC0) != 0x80)
            return 0;
    // Overlong forms, surrogates and code points past U+10FFFF.
    if (length == 3 && ((c == 0xE0 && text[1] < 0xA0) || (c == 0xED && text[1] >= 0xA0)))
        return 0;
    if (length == 4 && ((c == 0xF0 && text[1] < 0x90) || (c == 0xF4 && text[1] >= 0x90)))
        return 0;
    return length;
}

void AppendJsonString(TextBuffer *buffer, const char *text)
{
    AppendBytes(buffer, "\"", 1);
    const unsigned char *p = (const unsigned char *)text;
    while (*p) {
        unsigned c = *p;
        size_t length;
        // A run of printable ASCII but the quote and the backslash, at once.
        const unsigned char *run = p;
        while (*run >= 0x20 && *run < 0x7F && *run != '"' && *run != '\\')
            run++;
        if (run > p) {
            AppendBytes(buffer, (const char *)p, (size_t)(run - p));
            p = run;
            continue;
        }
        if (c == '"' || c == '\\') {
            AppendText(buffer, "\\%c", (char)c);
            p++;
        } else if (c == '\n') {
            AppendText(buffer, "\\n");
            p++;
        } else if (c < 0x20 || c == 0x7F) {
            AppendText(buffer, "\\u%04x", c);
            p++;
        } else if ((length = MeasureUtf8(p)) > 0) {
            AppendBytes(buffer, (const char *)p, length);
            p += length;
        } else {
            AppendText(buffer, "\\u%04x", c);
            p++;
        }
    }
    AppendBytes(buffer, "\"", 1);
}

void AppendPlainValue(TextBuffer *buffer, const char *text)
{
    // Doubling the backslash keeps a real newline distinct from a backslash followed by n in the
    // input. Bytes from 0x80 up pass through unchecked.
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        unsigned c = *p;
        if (c == '\n')
            AppendText(buffer, "\\n");
        else if (c == '\t')
            AppendText(buffer, "\\t");
        else if (c == '\r')
            AppendText(buffer, "\\r");
        else if (c == '\\')
            AppendText(buffer, "\\\\");
        else if (c < 0x20 || c == 0x7F)
            AppendText(buffer, "\\x%02X", c);
        else
            AppendBytes(buffer, (const char *)p, 1);
    }
}

void ClearTextBuffer(TextBuffer *buffer)
{
    buffer->used = 0;
    // Clearing failed lets appends work again after memory ran out.
    buffer->failed = 0;
    if (buffer->text)
        buffer->text[0] = 0;
}

void FreeTextBuffer(TextBuffer *buffer)
{
    free(buffer->text);
    buffer->text = NULL;
    // With room back at 0 the buffer is as new, and a later append allocates again.
    buffer->used = buffer->room = 0;
    buffer->failed = 0;
}
