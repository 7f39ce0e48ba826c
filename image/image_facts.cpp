// The facts record as lines, and the alpha range of a decoded picture. Each
// format's reading of its part is beside its reader; the entry points that
// choose the part by the format (ReadImageFacts, ListImageFacts) beside the
// format table, in image_formats.cpp.
#include "image_facts.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "current_image.h"

// ---- the list ----

// The list being made.
struct FactList {
    // The caller's array, borrowed and never freed here; the lines written stay in it after the
    // list itself is gone.
    FactLine *lines;
    int room;
    // Both the index of the next free line and what the List functions return, so that result
    // never goes past room.
    int count;
};

// Takes the next free line and clears it, so a line marked absent still has number 0 and an empty
// text. Returns NULL once room is used up, without counting the line, and callers must check for
// that. key and label are kept as pointers, not copied, so they must outlive the lines; the
// callers here pass string literals.
static FactLine *AddLine(FactList *list, const char *key, const char *label, int type, int present)
{
    if (list->count >= list->room)
        return NULL;
    FactLine *line = &list->lines[list->count++];
    memset(line, 0, sizeof *line);
    line->key = key;
    line->label = label;
    line->type = type;
    line->present = present;
    return line;
}

// An absent number keeps its key, label and type but drops the value passed, so a reader has to
// look at present before taking 0 as the fact.
static void AddNumber(FactList *list, const char *key, const char *label, long long number, int present)
{
    FactLine *line = AddLine(list, key, label, FACT_NUMBER, present);
    if (!line || !present)
        return;
    line->number = number;
    snprintf(line->text, sizeof line->text, "%lld", number);
}

// A flag is always present, since "no" is itself an answer. number is brought to 0 or 1 whatever
// nonzero value flag has.
static void AddFlag(FactList *list, const char *key, const char *label, int flag)
{
    FactLine *line = AddLine(list, key, label, FACT_FLAG, 1);
    if (!line)
        return;
    line->number = flag != 0;
    snprintf(line->text, sizeof line->text, "%s", flag ? "yes" : "no");
}

// Declared apart from its definition because GCC takes no attribute after the parameters of a
// definition. The attribute has the compiler check the values against format, which is parameter
// 5, the values starting at 6.
static void AddText(FactList *list, const char *key, const char *label, int present, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 5, 6)))
#endif
    ;

static void AddText(FactList *list, const char *key, const char *label, int present, const char *format, ...)
{
    // The caller has evaluated the values even when present is 0, so an argument must be valid to
    // compute for an absent line too. A text longer than the line's buffer is cut to fit, its end
    // kept terminated.
    FactLine *line = AddLine(list, key, label, FACT_TEXT, present);
    if (!line || !present)
        return;
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line->text, sizeof line->text, format, arguments);
    va_end(arguments);
}

static void AddZevLines(const ImageFacts *facts, FactList *list)
{
    const ZevFacts *zev = &facts->zev;
    // All three at zero is taken as a header that was not read; one nonzero value is enough to
    // show the numbers.
    int read = facts->width > 0 || facts->height > 0 || facts->depth > 0;
    AddNumber(list, "zev_expected_bytes", "Bytes expected", (long long)zev->expectedBytes, read);
    AddFlag(list, "zev_length_agrees", "Length agrees", zev->lengthAgrees);
    // The sum is spelled out from the record but its result is expectedBytes as stored, not worked
    // out again here. Width 10, height 20 and depth 32 print "5 + 10 × 20 × 4".
    AddText(list, "zev_length", "Length", read, "5 + %d \xC3\x97 %d \xC3\x97 %d = %llu bytes expected, %lld found",
            facts->width, facts->height, facts->depth / 8, zev->expectedBytes, facts->fileBytes);
}

static void AddTgaLines(const ImageFacts *facts, FactList *list)
{
    const TgaFacts *tga = &facts->tga;
    AddNumber(list, "tga_type", "Image type", tga->imageType, 1);
    AddText(list, "tga_type_name", "Type", 1, "%s", tga->typeName ? tga->typeName : "");
    AddFlag(list, "tga_run_length", "Run-length", tga->runLength);
    AddNumber(list, "tga_pixel_depth", "Bits per pixel", tga->pixelDepth, 1);
    AddText(list, "tga_origin", "Origin", 1, "%s", tga->origin ? tga->origin : "");
    AddNumber(list, "tga_x_origin", "X origin", tga->xOrigin, 1);
    AddNumber(list, "tga_y_origin", "Y origin", tga->yOrigin, 1);
    AddNumber(list, "tga_attribute_bits", "Attribute bits", tga->attributeBits, 1);
    AddNumber(list, "tga_map_type", "Colour-map type", tga->mapType, 1);
    AddNumber(list, "tga_map_first", "First map entry", tga->mapFirst, 1);
    AddNumber(list, "tga_map_length", "Colour-map length", tga->mapEntries, 1);
    AddNumber(list, "tga_map_entry_bits", "Map entry bits", tga->mapEntryBits, 1);
    // Presence follows the length field, so an ID whose text is empty is still listed as present.
    AddText(list, "tga_id", "Image ID", tga->idLength > 0, "%s", tga->imageId);
    AddFlag(list, "tga_footer", "TGA 2.0 footer", tga->hasFooter);
    AddFlag(list, "tga_extension", "Extension area", tga->hasExtension);
    // Gates the lines taken from the extension area; without one they are still listed, marked
    // absent. The postage stamp lines have their own flag.
    int ext = tga->hasExtension;
    AddText(list, "tga_author", "Author", ext && tga->author[0], "%s", tga->author);
    // The comment lines joined by line ends, empty lines at the end left off.
    int lines = 4;
    // Only empty lines at the end go: "a", "", "b", "" leaves three lines and gives "a\n\nb".
    while (lines > 0 && !tga->comments[lines - 1][0])
        lines--;
    // Built through AddLine because the text is put together piece by piece, which AddText cannot
    // do.
    FactLine *comments = AddLine(list, "tga_comments", "Comments", FACT_TEXT, ext && lines > 0);
    if (comments && comments->present) {
        for (int i = 0; i < lines; i++) {
            // Measured afresh for each piece. When the text is full, one byte is left and snprintf
            // writes only the terminator, so long comments are cut rather than overrun.
            size_t used = strlen(comments->text);
            snprintf(comments->text + used, sizeof comments->text - used, "%s%s", i ? "\n" : "", tga->comments[i]);
        }
    }
    // A date of all zeros counts as not given; any one nonzero part shows the whole.
    int dated = tga->month || tga->day || tga->year || tga->hour || tga->minute || tga->second;
    AddText(list, "tga_date", "Date", ext && dated, "%04d-%02d-%02d %02d:%02d:%02d", tga->year, tga->month, tga->day,
            tga->hour, tga->minute, tga->second);
    AddText(list, "tga_job", "Job", ext && tga->job[0], "%s", tga->job);
    int timed = tga->jobHours || tga->jobMinutes || tga->jobSeconds;
    AddText(list, "tga_job_time", "Job time", ext && timed, "%d:%02d:%02d", tga->jobHours, tga->jobMinutes,
            tga->jobSeconds);
    AddText(list, "tga_software", "Software", ext && tga->software[0], "%s", tga->software);
    // A space stands for no letter, as 0 does.
    char letter = tga->softwareLetter == ' ' ? 0 : tga->softwareLetter;
    // The version is held in hundredths: 210 with the letter 'b' prints "2.10b". The precision in
    // %.1s stops the read after one character, so letter needs no terminator, and a zero letter
    // prints nothing.
    AddText(list, "tga_software_version", "Version", ext && (tga->softwareVersion || letter), "%d.%02d%.1s",
            tga->softwareVersion / 100, tga->softwareVersion % 100, &letter);
    // A zero denominator marks the ratio as not given. It is printed as a fraction, never divided.
    AddText(list, "tga_gamma", "Gamma", ext && tga->gammaDenominator, "%d/%d", tga->gammaNumerator,
            tga->gammaDenominator);
    AddText(list, "tga_pixel_aspect", "Pixel aspect", ext && tga->aspectDenominator, "%d/%d", tga->aspectNumerator,
            tga->aspectDenominator);
    // Shown whenever there is an extension area, even at zero, as "#00000000".
    AddText(list, "tga_key_colour", "Key colour", ext, "#%08X", tga->keyColour);
    AddNumber(list, "tga_attributes_type", "Attribute type", tga->attributesType, ext);
    AddNumber(list, "tga_stamp_width", "Postage stamp width", tga->stampWidth, tga->hasPostageStamp);
    AddNumber(list, "tga_stamp_height", "Postage stamp height", tga->stampHeight, tga->hasPostageStamp);
}

static void AddPngLines(const ImageFacts *facts, FactList *list)
{
    const PngFacts *png = &facts->png;
    int read = facts->width > 0;  // IHDR was there
    AddNumber(list, "png_colour_type", "Colour type", png->colourType, read);
    AddText(list, "png_colour_type_name", "Colour", read, "%s", png->colourTypeName ? png->colourTypeName : "");
    AddNumber(list, "png_bit_depth", "Bit depth", png->bitDepth, read);
    // Only method 1 counts as interlaced; any other value reads "no".
    AddFlag(list, "png_interlaced", "Interlaced", png->interlace == 1);
    AddNumber(list, "png_palette_length", "Palette length", png->paletteEntries, 1);
    AddFlag(list, "png_trns", "tRNS", png->hasTransparency);
    AddNumber(list, "png_trns_bytes", "tRNS bytes", png->transparencyBytes, png->hasTransparency);
    AddFlag(list, "png_gama", "gAMA", png->hasGamma);
    AddNumber(list, "png_gamma", "Gamma x 100000", png->gamma, png->hasGamma);
    AddFlag(list, "png_srgb", "sRGB", png->hasSrgb);
    AddFlag(list, "png_iccp", "iCCP", png->hasIccp);
    AddText(list, "png_iccp_name", "Profile", png->hasIccp, "%s", png->iccpName);
    AddNumber(list, "png_text_chunks", "Text chunks", png->textCount, 1);
    FactLine *keywords = AddLine(list, "png_text_keywords", "Text keywords", FACT_TEXT, png->textCount > 0);
    if (keywords && keywords->present) {
        // textCount counts chunks and may exceed the keywords the record has room for, so the loop
        // stops at the array's size while png_text_chunks still gives the full count.
        int kept = png->textCount < PNG_FACT_KEYWORDS ? png->textCount : PNG_FACT_KEYWORDS;
        for (int i = 0; i < kept; i++) {
            size_t used = strlen(keywords->text);
            snprintf(keywords->text + used, sizeof keywords->text - used, "%s%s", i ? ", " : "",
                     png->textKeywords[i]);
        }
    }
    AddNumber(list, "png_chunks", "Chunks", png->chunkCount, 1);
    AddNumber(list, "png_idat_chunks", "IDAT chunks", png->idatCount, 1);
    AddFlag(list, "png_complete", "Ends in IEND", png->reachedEnd);
}

// Each List function starts its own list at the front of lines and returns how many it filled, so
// a caller can join lists by passing the array past those lines and the room that remains.
int ListZevFacts(const ImageFacts *facts, FactLine *lines, int room)
{
    FactList list = {lines, room, 0};
    AddZevLines(facts, &list);
    return list.count;
}

int ListTgaFacts(const ImageFacts *facts, FactLine *lines, int room)
{
    FactList list = {lines, room, 0};
    AddTgaLines(facts, &list);
    return list.count;
}

int ListPngFacts(const ImageFacts *facts, FactLine *lines, int room)
{
    FactList list = {lines, room, 0};
    AddPngLines(facts, &list);
    return list.count;
}

int ListSharedFacts(const ImageFacts *facts, const char *formatName, FactLine *lines, int room)
{
    FactList list = {lines, room, 0};
    AddText(&list, "format", "Format", 1, "%s", formatName);
    AddText(&list, "kind", "Kind", 1, "%s", facts->kind);
    // A negative size means it is not known, and the line is marked absent.
    AddNumber(&list, "bytes", "Bytes", facts->fileBytes, facts->fileBytes >= 0);
    AddNumber(&list, "width", "Width", facts->width, 1);
    AddNumber(&list, "height", "Height", facts->height, 1);
    AddNumber(&list, "depth", "Depth", facts->depth, 1);
    // A refused file has no depth to load at, so this line and the refusal are never both present.
    AddNumber(&list, "image_depth", "Loads at", facts->imageDepth, !facts->refusal);
    // The fallback is needed because the argument is evaluated even when the line is absent.
    AddText(&list, "refusal", "Refused", facts->refusal != NULL, "%s", facts->refusal ? facts->refusal : "");
    return list.count;
}

// ---- the alpha range ----

void MeasureAlphaRange(const ImageRecord *image, AlphaRange *range)
{
    // Started at the opposite ends so that the first pixel sets both: a lone alpha of 128 gives
    // 128 and 128.
    int least = 255, greatest = 0;
    // Widened before the product, which could overflow an int. A record without pixels counts as
    // empty.
    size_t count = image->pixels ? (size_t)image->width * (size_t)image->height : 0;
    // Alpha is the last of a pixel's four bytes.
    const unsigned char *alpha = image->pixels ? image->pixels + 3 : NULL;
    for (size_t i = 0; i < count; i++, alpha += 4) {
        if (*alpha < least)
            least = *alpha;
        if (*alpha > greatest)
            greatest = *alpha;
    }
    // An empty picture would otherwise end with least 255 above greatest 0; this makes it 255 to
    // 255, and so opaque.
    if (count == 0)
        greatest = 255;
    range->least = least;
    range->greatest = greatest;
    // The least alone decides it, as no byte is above 255.
    range->opaque = least == 255;
}

int ListAlphaFacts(const AlphaRange *range, FactLine *lines, int room)
{
    FactList list = {lines, room, 0};
    AddFlag(&list, "alpha_opaque", "Every alpha 255", range->opaque);
    AddNumber(&list, "alpha_least", "Least alpha", range->least, 1);
    AddNumber(&list, "alpha_greatest", "Greatest alpha", range->greatest, 1);
    return list.count;
}
