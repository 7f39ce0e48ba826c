// The facts panel's text and drawing.
#include "facts_panel.h"

#include <stdio.h>
#include <string.h>

#include "current_image.h"
#include "image_facts.h"

// The panel's margin around its text, in pixels.
#define PANEL_MARGIN 6

// The text in UTF-8 and as drawn; the file it is of.
static char FactsText[16384];
static wchar_t FactsWideText[16384];
static int FactsRead;
static char FactsPath[1024];
static char FactsTitle[260];
static const ImageFormat *FactsFormat;
// The panel's box as last measured, for a view of BoxWidth x BoxHeight; 0 x 0: none.
static RECT FactsBox;
static int BoxWidth, BoxHeight;

void NoteViewFile(const char *path, const char *title, const ImageFormat *format)
{
    snprintf(FactsPath, sizeof FactsPath, "%s", path);
    snprintf(FactsTitle, sizeof FactsTitle, "%s", title);
    FactsFormat = format;
    FactsRead = 0;
    BoxWidth = BoxHeight = 0;
}

// Appends "label: text" and a line end to FactsText.
static void AppendFact(const char *label, const char *text)
{
    size_t used = strlen(FactsText);
    snprintf(FactsText + used, sizeof FactsText - used, "%s%s: %s", used ? "\n" : "", label, text);
}

// A text as UTF-16 into wide (room characters): UTF-8 when it is, else the
// ANSI code page (the bytes a TGA or PNG text holds).
static void ConvertFactsText(const char *text, wchar_t *wide, int room)
{
    if (!MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, room) &&
        !MultiByteToWideChar(CP_ACP, 0, text, -1, wide, room))
        wide[0] = 0;
    wide[room - 1] = 0;
}

static void ReadFacts(void)
{
    FactsRead = 1;
    FactsText[0] = 0;
    if (!FactsFormat)
        return;
    static ImageFacts facts;
    static FactLine lines[MAX_FACT_LINES];
    AppendFact("Name", FactsTitle);
    if (ReadImageFacts(FactsPath, FactsFormat, &facts)) {
        int count = ListImageFacts(&facts, lines, MAX_FACT_LINES);
        for (int i = 0; i < count; i++)
            if (lines[i].present)
                AppendFact(lines[i].label, lines[i].text);
    } else {
        AppendFact("File", "cannot be read again");
    }
    AlphaRange range;
    MeasureAlphaRange(&CurrentImage, &range);
    int count = ListAlphaFacts(&range, lines, MAX_FACT_LINES);
    for (int i = 0; i < count; i++)
        AppendFact(lines[i].label, lines[i].text);
}

const char *FindFactsPanelText(void)
{
    if (!FactsRead)
        ReadFacts();
    return FactsText;
}

// The font of the panel selected into dc; returns what it displaced.
static HGDIOBJ SelectPanelFont(HDC dc)
{
    return SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
}

void MeasureFactsPanel(HDC dc, int width, int height, RECT *box)
{
    if (!FactsRead || width != BoxWidth || height != BoxHeight) {
        ConvertFactsText(FindFactsPanelText(), FactsWideText, (int)(sizeof FactsWideText / sizeof FactsWideText[0]));
        HGDIOBJ font = SelectPanelFont(dc);
        RECT text = {0, 0, width - 2 * PANEL_MARGIN, height - 2 * PANEL_MARGIN};
        DrawTextW(dc, FactsWideText, -1, &text, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
        SelectObject(dc, font);
        FactsBox.left = 0;
        FactsBox.top = 0;
        FactsBox.right = text.right + 2 * PANEL_MARGIN < width ? text.right + 2 * PANEL_MARGIN : width;
        FactsBox.bottom = text.bottom + 2 * PANEL_MARGIN < height ? text.bottom + 2 * PANEL_MARGIN : height;
        BoxWidth = width;
        BoxHeight = height;
    }
    *box = FactsBox;
}

void DrawFactsPanel(HDC dc, const RECT *box)
{
    HGDIOBJ font = SelectPanelFont(dc);
    int mode = SetBkMode(dc, TRANSPARENT);
    COLORREF colour = SetTextColor(dc, RGB(255, 255, 255));
    RECT text = {box->left + PANEL_MARGIN, box->top + PANEL_MARGIN, box->right - PANEL_MARGIN,
                 box->bottom - PANEL_MARGIN};
    DrawTextW(dc, FactsWideText, -1, &text, DT_NOPREFIX | DT_EXPANDTABS | DT_END_ELLIPSIS);
    SetTextColor(dc, colour);
    SetBkMode(dc, mode);
    SelectObject(dc, font);
}
