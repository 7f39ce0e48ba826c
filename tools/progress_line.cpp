#include "progress_line.h"

#include <stdio.h>
#include <string.h>

#include "tool_platform.h"

static double line_started = -1;  // when the clock started; negative: never due
static double line_first;         // when the line is due first
static double line_drawn;         // when it was last drawn
static int line_shown;            // the columns it takes on the terminal, 0 when not shown

void StartProgressLine(double delay)
{
    line_started = ReadClock();
    line_first = line_started + delay;
    line_drawn = 0;
}

int IsProgressLineDue(void)
{
    if (line_started < 0)
        return 0;
    double now = ReadClock();
    return now >= line_first && now - line_drawn >= 0.2;
}

unsigned long FitToColumns(const char *text, int columns, int *taken)
{
    int used = 0;
    *taken = 0;
    size_t i = 0;
    while (text[i]) {
        unsigned char lead = (unsigned char)text[i];
        size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
        unsigned point = lead;
        if (length == 3)
            point = (lead & 0x0fu) << 12 | ((unsigned char)text[i + 1] & 0x3fu) << 6;
        int width = length == 4 || (length == 3 && point >= 0x1100) ? 2 : 1;
        if (used + width > columns)
            break;
        for (size_t k = 1; k < length; k++)
            if (!text[i + k])
                return (unsigned long)i;  // a character cut short by the text's end
        used += width;
        *taken = used;
        i += length;
    }
    return (unsigned long)i;
}

void DrawProgressLine(const char *what, unsigned long long done, unsigned long long total)
{
    double now = ReadClock();
    line_drawn = now;
    double elapsed = now - line_started;
    double rate = elapsed > 0 ? (double)done / elapsed : 0;
    char text[1024];
    if (total > 0) {
        int left = total > done && rate > 0 ? (int)((double)(total - done) / rate) : 0;
        snprintf(text, sizeof text, "zevconv: %s, %.1f MB/s, %d:%02d left", what, rate / 1e6, left / 60, left % 60);
    } else {
        snprintf(text, sizeof text, "zevconv: %s, %.1f MB/s", what, rate / 1e6);
    }
    // The last column stays free: a terminal that wraps on it would move
    // the cursor to the next line.
    int columns = MeasureTerminalWidth(stderr);
    if (columns <= 0)
        columns = 80;
    int shown;
    text[FitToColumns(text, columns - 1, &shown)] = 0;
    // Spaces over what the longer line before left.
    int pad = line_shown > shown ? line_shown - shown : 0;
    if (shown + pad > columns - 1)
        pad = columns - 1 - shown > 0 ? columns - 1 - shown : 0;
    fprintf(stderr, "\r%s%*s", text, pad, "");
    fflush(stderr);
    line_shown = shown + pad > 0 ? shown + pad : 1;
}

void ClearProgressLine(void)
{
    if (line_shown) {
        fprintf(stderr, "\r%*s\r", line_shown, "");
        fflush(stderr);
        line_shown = 0;
    }
}

void SayAboveProgressLine(const char *line)
{
    ClearProgressLine();
    fprintf(stderr, "%s\n", line);
    fflush(stderr);
}
