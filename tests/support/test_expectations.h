// The expectations the tests share, in GoogleTest form: after a refused load
// "the record is unchanged" (same size, depth, block and pixels) or "the image
// is empty" (0 x 0, depth 0, no block). The plain predicates are in
// record_checks.h, for the fuzz round trip.
#ifndef ZEV_TESTS_TEST_EXPECTATIONS_H
#define ZEV_TESTS_TEST_EXPECTATIONS_H

#include <gtest/gtest.h>

#include "current_image.h"
#include "record_checks.h"
#include "writers.h"

// A writer in a test's name: "Zev8".
inline void PrintTo(const WriterCase &writer, std::ostream *out)
{
    *out << writer.name;
}

inline void ExpectImageEmpty(void)
{
    EXPECT_EQ(0, CurrentImage.width);
    EXPECT_EQ(0, CurrentImage.height);
    EXPECT_EQ(0, CurrentImage.depth);
    EXPECT_TRUE(CurrentImage.pixels == NULL);
}

inline void ExpectRecordUnchanged(const RecordCopy &before)
{
    EXPECT_EQ(before.record.width, CurrentImage.width);
    EXPECT_EQ(before.record.height, CurrentImage.height);
    EXPECT_EQ(before.record.depth, CurrentImage.depth);
    ASSERT_EQ(before.record.pixels, CurrentImage.pixels);
    EXPECT_TRUE(before.pixels == CopyRecord().pixels) << "the pixels changed";
}

#endif
