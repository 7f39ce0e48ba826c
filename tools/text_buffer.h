// A growing text in memory, for the lines zevconv writes whole: a JSON line
// of info or of the manifest (written with one write), a block of facts.
#ifndef ZEV_TOOLS_TEXT_BUFFER_H
#define ZEV_TOOLS_TEXT_BUFFER_H

#include <stddef.h>

struct TextBuffer {
    char *text;   // NUL-terminated (heap), or null before the first append
    size_t used;  // bytes before the NUL
    size_t room;
    int failed;   // memory ran out: the text is cut where it did
};

// Appends formatted text.
void AppendText(TextBuffer *buffer, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Appends text as a JSON string, quotes included: '"', '\' and control
// characters escaped, valid UTF-8 passed on, any other byte taken as Latin-1
// (\u00XX), so the line is valid JSON whatever the bytes.
void AppendJsonString(TextBuffer *buffer, const char *text);

// Appends text for a "key: value" line: the bytes as they are but control
// characters, which become \n, \t, \r or \xHH, and '\', which becomes \\.
void AppendPlainValue(TextBuffer *buffer, const char *text);

// Empties buffer, keeping its memory.
void ClearTextBuffer(TextBuffer *buffer);

// Releases buffer's memory.
void FreeTextBuffer(TextBuffer *buffer);

#endif
