// The sizes a writer can put in its header: each of the product's writers, called
// directly on a record wider or taller than the 16-bit fields can say
// (65535), refuses before it creates anything and leaves the target as it
// was; at 65535 it writes the size as it is.
#include <errno.h>

#include "image_test_support.h"

namespace {

struct Size {
    int width, height;
};

const Size PAST_THE_FIELDS[] = {{65536, 1}, {1, 65536}, {65537, 1}, {70000, 1}};

class WriterSizes : public ImageTest, public ::testing::WithParamInterface<WriterCase> {
protected:
    // Points the record at a block of its own of width x height pixels, as
    // no reader could give it.
    void HoldImage(int width, int height)
    {
        block_.assign((size_t)width * (size_t)height * 4, 0x5A);
        CurrentImage.width = width;
        CurrentImage.height = height;
        CurrentImage.depth = 32;
        CurrentImage.pixels = block_.data();
    }

    void TearDown() override
    {
        ClearCurrentImage();
        ImageTest::TearDown();
    }

    Bytes block_;
};

TEST_P(WriterSizes, PastWhatTheHeaderCanSayAreRefusedWithoutTouchingTheTarget)
{
    const WriterCase &writer = GetParam();
    for (const Size &size : PAST_THE_FIELDS) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        HoldImage(size.width, size.height);
        std::string target = Write("out.img", {'o', 'l', 'd'});
        errno = 0;
        EXPECT_EQ(0, SaveWith(writer, target.c_str()));
        EXPECT_EQ(EINVAL, errno);
        EXPECT_EQ((Bytes{'o', 'l', 'd'}), Read(target));
        EXPECT_EQ((std::vector<std::string>{"out.img"}), ListFolder()) << "a temporary file was left";
        std::string fresh = Path("fresh.img");
        EXPECT_EQ(0, SaveWith(writer, fresh.c_str()));
        EXPECT_EQ((std::vector<std::string>{"out.img"}), ListFolder()) << "the refused save created a file";
    }
}

TEST_P(WriterSizes, AtTheLargestTheHeaderCanSayWriteIt)
{
    const WriterCase &writer = GetParam();
    for (const Size &size : {Size{65535, 1}, Size{1, 65535}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        HoldImage(size.width, size.height);
        std::string target = Path("out.img");
        ASSERT_NE(0, SaveWith(writer, target.c_str()));
        EXPECT_EQ("", FindSaveFaults(writer, Read(target))) << "the header says " << size.width << "x" << size.height;
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, WriterSizes, ::testing::ValuesIn(WRITERS),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(WriterTable, IsEveryWriterOfTheProductOnce)
{
    // Each format's depths, raw and (where the format has the kind)
    // run-length: the tests' table must not leave one out, nor a format
    // added to the product.
    int count = 0;
    for (const ImageFormat *format : IMAGE_FORMATS) {
        for (int i = 0; i < MAX_FORMAT_DEPTHS && format->depths[i]; i++) {
            for (int runLength : {0, 1}) {
                if (runLength && !format->SaveRunLength)
                    continue;
                const WriterCase &writer = FindWriter(format, format->depths[i], runLength);
                EXPECT_TRUE(writer.format == format && writer.depth == format->depths[i] &&
                            writer.runLength == runLength)
                    << format->name << " " << format->depths[i] << (runLength ? " run-length" : "");
                count++;
            }
        }
    }
    EXPECT_EQ(WRITER_COUNT, count);
}

}  // namespace
