// The facts panel (the I key): what the loaded file is and what its picture
// holds, drawn over the view's top-left corner in white on a darkened box.
// The facts are the format reader's own (image_facts.h), read once the
// panel first shows after a load; the text is kept for the panel and for
// whoever asks (FindFactsPanelText).
#ifndef ZEV_SHELL_FACTS_PANEL_H
#define ZEV_SHELL_FACTS_PANEL_H

#include <windows.h>

#include "image_formats.h"

// The file a successful load read: path as the load opened it (UTF-8),
// title its name as shown. Forgets the facts of the file before.
void NoteViewFile(const char *path, const char *title, const ImageFormat *format);

// The panel's text, one fact a line ("Width: 640"), in UTF-8, read when
// first asked after a load; "" when no file was loaded.
const char *FindFactsPanelText(void);

// The panel's box in dc for a view of width x height: the text's size and a
// margin, from the view's top-left corner, within the view.
void MeasureFactsPanel(HDC dc, int width, int height, RECT *box);

// Draws the panel's text into box of dc, over what dc shows there.
void DrawFactsPanel(HDC dc, const RECT *box);

#endif
