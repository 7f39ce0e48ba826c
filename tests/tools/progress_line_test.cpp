// How much of a progress line fits on a terminal: whole UTF-8 characters
// only, the wide scripts at two columns.
#include <gtest/gtest.h>

#include "progress_line.h"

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

}  // namespace
