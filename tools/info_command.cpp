// zevconv info: the facts of each file, from the readers' own parsing
// (image_facts.h), as a block of "key: value" lines per file (a blank line
// between blocks) or as JSON Lines. The keys are those of ListImageFacts,
// after "file"; the man page lists them.
#include "info_command.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "convert_file.h"
#include "current_image.h"
#include "image_facts.h"
#include "image_formats.h"
#include "portable_platform.h"
#include "text_buffer.h"
#include "tool_platform.h"
#include "usage_error.h"
#include "zevconv_options.h"

// What info was asked for.
struct InfoRequest {
    int json;                  // --json: JSON Lines
    int pixels;                // --pixels: decode, add the alpha range
    const ImageFormat *from;   // --from: every file's format, or null: by extension
};

// The load's messages under --pixels, joined by "; ".
static char load_messages[1024];

static void CollectLoadMessage(const char *text, const char *caption)
{
    size_t used = strlen(load_messages);
    snprintf(load_messages + used, sizeof load_messages - used, "%s%s", used ? "; " : "", text);
    (void)caption;
}

// Appends lines to out, as JSON members or as "key: value" lines.
static void AppendFactLines(TextBuffer *out, const FactLine *lines, int count, int json)
{
    for (int i = 0; i < count; i++) {
        const FactLine *line = &lines[i];
        if (json) {
            AppendText(out, ", ");
            AppendJsonString(out, line->key);
            AppendText(out, ": ");
            if (!line->present)
                AppendText(out, "null");
            else if (line->type == FACT_TEXT)
                AppendJsonString(out, line->text);
            else if (line->type == FACT_FLAG)
                AppendText(out, "%s", line->number ? "true" : "false");
            else
                AppendText(out, "%lld", line->number);
        } else if (line->present) {
            AppendText(out, "%s: ", line->key);
            AppendPlainValue(out, line->text);
            AppendText(out, "\n");
        }
    }
}

// Decodes path (read as format) and appends its alpha range. Nonzero when
// it loaded; 0 with the load's message said.
static int AppendPixelFacts(TextBuffer *out, const char *path, const ImageFormat *format, int json)
{
    load_messages[0] = 0;
    PortableMessageSink = CollectLoadMessage;
    int loaded = format->Load(path);
    PortableMessageSink = NULL;
    if (!loaded) {
        Say("zevconv: %s: %s (%s)", path, load_messages[0] ? load_messages : "cannot decode", format->loadFailure);
        return 0;
    }
    AlphaRange range;
    MeasureAlphaRange(&CurrentImage, &range);
    FactLine lines[4];
    int count = ListAlphaFacts(&range, lines, 4);
    FactLine *early = &lines[count++];
    memset(early, 0, sizeof *early);
    early->key = "ended_early";
    early->label = "Ended early";
    early->type = FACT_FLAG;
    early->present = 1;
    early->number = CurrentImage.endedEarly != 0;
    snprintf(early->text, sizeof early->text, "%s", early->number ? "yes" : "no");
    AppendFactLines(out, lines, count, json);
    return 1;
}

// Reports one file into out. Nonzero when it was read (and decoded, with
// --pixels); 0 when not, said as one line.
static int ReportFile(TextBuffer *out, const char *path, const InfoRequest *request)
{
    static FactLine lines[MAX_FACT_LINES];
    static ImageFacts facts;
    char formats[64];
    const ImageFormat *format = request->from ? request->from : FindImageFormat(path);
    if (!format) {
        Say("zevconv: %s: not a %s file", path, JoinFormatNames(formats, sizeof formats, ", ", " or ", 1));
        return 0;
    }
    if (IsFolder(path)) {
        Say("zevconv: %s: Is a directory", path);
        return 0;
    }
    errno = 0;
    if (!ReadImageFacts(path, format, &facts)) {
        Say("zevconv: %s: %s", path, strerror(errno ? errno : ENOENT));
        return 0;
    }
    int count = ListImageFacts(&facts, lines, MAX_FACT_LINES);
    if (request->json) {
        AppendText(out, "{\"file\": ");
        AppendJsonString(out, path);
    } else {
        AppendText(out, "file: ");
        AppendPlainValue(out, path);
        AppendText(out, "\n");
    }
    AppendFactLines(out, lines, count, request->json);
    int ok = 1;
    if (facts.refusal) {
        Say("zevconv: %s: %s (%s)", path, facts.refusal, format->loadFailure);
        ok = 0;
    } else if (request->pixels) {
        ok = AppendPixelFacts(out, path, format, request->json);
    }
    AppendText(out, request->json ? "}\n" : "");
    return ok;
}

int RunInfoCommand(int argc, char **argv)
{
    InfoRequest request = {0, 0, NULL};
    int first = 1;
    for (; first < argc; first++) {
        const char *arg = argv[first];
        if (strcmp(arg, "--") == 0) {
            first++;
            break;
        }
        if (arg[0] != '-' || !arg[1])
            break;
        if (strcmp(arg, "--json") == 0) {
            request.json = 1;
        } else if (strcmp(arg, "--pixels") == 0) {
            request.pixels = 1;
        } else if (strcmp(arg, "--from") == 0 || strncmp(arg, "--from=", 7) == 0) {
            const char *value = arg[6] == '=' ? arg + 7 : first + 1 < argc ? argv[++first] : NULL;
            char formats[64];
            if (!value)
                return ReportUsageError("--from needs a value");
            request.from = FindImageFormatNamed(value);
            if (!request.from)
                return ReportUsageError("--from must be %s, not '%s'",
                                        JoinFormatNames(formats, sizeof formats, ", ", " or ", 0), value);
        } else {
            return ReportUsageError("unrecognized option '%s' for info", arg);
        }
    }
    if (first >= argc)
        return ReportUsageError("info needs at least one FILE");
    int status = 0, blocks = 0;
    TextBuffer out = {NULL, 0, 0, 0};
    for (int i = first; i < argc; i++) {
        ClearTextBuffer(&out);
        if (!ReportFile(&out, argv[i], &request))
            status = 1;
        if (out.failed) {
            Say("zevconv: %s: %s", argv[i], strerror(ENOMEM));
            status = 1;
            continue;
        }
        if (!out.used)
            continue;
        // A blank line between the blocks of key: value lines.
        if ((!request.json && blocks++ > 0 && fputc('\n', stdout) == EOF) ||
            fwrite(out.text, 1, out.used, stdout) != out.used)
            break;
    }
    FreeTextBuffer(&out);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        Say("zevconv: write error: %s", strerror(errno));
        return 1;
    }
    return status;
}
