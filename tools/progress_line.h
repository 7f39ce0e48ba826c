// zevconv's progress line on a terminal: one line on standard error, drawn
// over itself, never wider than the terminal (it would wrap and leave its
// old copies behind), cleared before any message line. Both forms draw it:
// the one-file form's "NAME: 43%, ..." and the batch's "3/30 files, ...".
#ifndef ZEV_TOOLS_PROGRESS_LINE_H
#define ZEV_TOOLS_PROGRESS_LINE_H

// Starts the line's clock: it is due first after delay seconds, then at most
// five times a second. Without this call the line is never due.
void StartProgressLine(double delay);

// Nonzero when the line is due to be drawn again now.
int IsProgressLineDue(void);

// Draws "zevconv: " and what, then ", R MB/s, M:SS left" from the bytes
// done of total (no time left when total is 0: not known), cut to the
// terminal's width.
void DrawProgressLine(const char *what, unsigned long long done, unsigned long long total);

// Takes the line off the terminal, if it is shown.
void ClearProgressLine(void);

// A SayLine: clears the line, then writes line on standard error.
void SayAboveProgressLine(const char *line);

// The end of text that fits in columns columns: a UTF-8 character is never
// cut, and one of the wide scripts (U+1100 on) counts as two columns.
// Returns the bytes of text that fit; *taken is the columns they take.
unsigned long FitToColumns(const char *text, int columns, int *taken);

#endif
