// How much of a progress line fits on a terminal: whole UTF-8 characters
// only, the wide scripts at two columns; what the line draws over itself,
// and when it is due.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "progress_line.h"
#include "tool_platform.h"

namespace {

struct FitCase {
    const char *name;
    const char *text;
    int columns;
    unsigned long bytes;  // of text that fit
    int taken;            // columns they take
};

TEST(ProgressLine, FitsWholeCharactersToTheColumns)
{
    const FitCase cases[] = {
        {"shorter than the terminal", "zevconv: 3/30 files", 40, 19, 19},
        {"exactly as wide", "abcdef", 6, 6, 6},
        {"cut", "abcdef", 4, 4, 4},
        {"nothing fits", "abc", 0, 0, 0},
        {"two-byte letters count one column each", "\xc3\xa6\xc3\xb8\xc3\xa5x", 2, 4, 2},
        {"a two-byte letter not split", "a\xc3\xa6", 1, 1, 1},
        {"a wide character counts two", "\xe5\x9b\xbe\xe7\x89\x87", 3, 3, 2},
        {"a wide character not split", "\xe5\x9b\xbe\xe7\x89\x87", 4, 6, 4},
        {"a four-byte character counts two", "a\xf0\x9f\x98\x80" "b", 3, 5, 3},
        {"a character cut short by the text's end", "ab\xe5\x9b", 10, 2, 2},
    };
    for (const FitCase &c : cases) {
        SCOPED_TRACE(c.name);
        int taken = -1;
        EXPECT_EQ(c.bytes, FitToColumns(c.text, c.columns, &taken));
        EXPECT_EQ(c.taken, taken);
    }
}

// What the progress line writes on standard error while draw runs: stderr
// is a scratch file meanwhile (no terminal: 80 columns).
template <typename Draw> std::string CaptureLine(Draw draw)
{
    fflush(stderr);
    FILE *scratch = tmpfile();
    if (!scratch)
        return "(no scratch file)";
    int kept = dup(fileno(stderr));
    dup2(fileno(scratch), fileno(stderr));
    draw();
    fflush(stderr);
    dup2(kept, fileno(stderr));
    close(kept);
    std::string text;
    rewind(scratch);
    int c;
    while ((c = fgetc(scratch)) != EOF)
        text += (char)c;
    fclose(scratch);
    return text;
}

TEST(ProgressLine, AShorterLineCoversTheLongerOneBeforeIt)
{
#ifdef _WIN32
    GTEST_SKIP() << "tmpfile() writes to the drive's root on Windows";
#endif
    // Its numbers: bytes done of the total at once (the rate and time left
    // follow the clock), a line cut before the last column, spaces over
    // what a longer line before it left, and all of it cleared before a
    // message.
    StartProgressLine(0);
    std::string longer = CaptureLine([] { DrawProgressLine("a long name of a file.tga: 99%", 5, 10); });
    ASSERT_EQ(0u, longer.find("\rzevconv: a long name of a file.tga: 99%, ")) << longer;
    size_t longWidth = longer.size() - 1;
    std::string shorter = CaptureLine([] { DrawProgressLine("b: 1%", 0, 0); });
    ASSERT_EQ(0u, shorter.find("\rzevconv: b: 1%, ")) << shorter;
    EXPECT_EQ(longWidth, shorter.size() - 1) << "the shorter line is padded over the longer";
    EXPECT_EQ(std::string::npos, shorter.find("left")) << "no time left without a total";
    std::string wide = CaptureLine([] { DrawProgressLine(std::string(200, 'w').c_str(), 0, 0); });
    EXPECT_EQ(1u + 79u, wide.size()) << "cut to the 80 columns less the last";
    std::string said = CaptureLine([] { SayAboveProgressLine("zevconv: a message"); });
    EXPECT_EQ("\r" + std::string(79, ' ') + "\rzevconv: a message\n", said);
    EXPECT_EQ("", CaptureLine([] { ClearProgressLine(); })) << "nothing left to clear";
}

TEST(ProgressLine, DueOnlyAfterItsDelayThenAtMostFiveTimesASecond)
{
    double started = ReadClock();  // before the line's own start: never later
    StartProgressLine(0.3);
    EXPECT_FALSE(IsProgressLineDue());
    while (!IsProgressLineDue())
        ASSERT_LT(ReadClock() - started, 30.0);
    EXPECT_GE(ReadClock() - started, 0.3);
    double drawn = ReadClock();
    CaptureLine([] { DrawProgressLine("x", 1, 2); });
    EXPECT_FALSE(IsProgressLineDue()) << "drawn just now";
    while (!IsProgressLineDue())
        ASSERT_LT(ReadClock() - drawn, 30.0);
    EXPECT_GE(ReadClock() - drawn, 0.2);
    CaptureLine([] { ClearProgressLine(); });
}

}  // namespace
