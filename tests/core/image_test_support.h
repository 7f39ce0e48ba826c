// Shared fixture of the image tests: a fresh folder per test (its own
// name, so runs side by side never share one), files built from a few bytes,
// and the messages a load shows (taken from the portable platform's message
// sink, one per line).
#ifndef ZEV_TESTS_IMAGE_TEST_SUPPORT_H
#define ZEV_TESTS_IMAGE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "current_image.h"
#include "open_handles.h"
#include "portable_platform.h"
#include "reference_decoder.h"
#include "test_expectations.h"
#include "test_files.h"
#include "test_folder.h"
#include "writers.h"

// Headers no block may be made for: the largest, one just past 2 GiB, and
// sizes whose width * height * 4 wraps 32 bits (as size_t is in the Windows
// build) to 0 or to a few KiB.
struct WrapSize {
    int width, height;
};

const WrapSize WRAP_SIZES[] = {
    {65535, 65535},
    {32768, 16384},  // 0x80000000: one byte over
    {32768, 32768},  // wraps to 0
    {32769, 32768},  // wraps to 128 KiB
    {65535, 16385},  // wraps to 196604
    {16385, 65535},
    {65535, 32769},  // wraps twice, to 131068
};

// Block pixel (x, y) of CurrentImage, y = 0 at the top, as b g r a.
inline Bytes PixelAt(int x, int y)
{
    size_t offset = ((size_t)(CurrentImage.height - 1 - y) * (size_t)CurrentImage.width + (size_t)x) * 4;
    const unsigned char *p = CurrentImage.pixels + offset;
    return Bytes(p, p + 4);
}

inline Bytes BlockBytes()
{
    size_t bytes = (size_t)CurrentImage.width * (size_t)CurrentImage.height * 4;
    return Bytes(CurrentImage.pixels, CurrentImage.pixels + bytes);
}

// The messages ImageTest::Messages has taken.
inline std::string &CapturedMessages()
{
    static std::string messages;
    return messages;
}

inline void CaptureMessage(const char *text, const char *caption)
{
    std::string &messages = CapturedMessages();
    if (strcmp(text, caption) != 0)
        messages += std::string(caption) + ": ";
    messages += std::string(text) + "\n";
}

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string folder = MakeTestFolder("zev-test");
        ASSERT_FALSE(folder.empty()) << "no folder for the test under the temporary folder";
        folder_ = folder;
        ClearCurrentImage();
    }

    void TearDown() override
    {
        if (!folder_.empty())
            RemoveTestFolder(folder_.string());
    }

    std::string Path(const std::string &name) const { return (folder_ / name).string(); }

    std::string Write(const std::string &name, const Bytes &bytes) const
    {
        std::string path = Path(name);
        EXPECT_TRUE(WriteFileBytes(path, bytes)) << path;
        return path;
    }

    static Bytes Read(const std::string &path)
    {
        return ReadWholeFile(path);
    }

    // Names in the test's folder, to see that a save left nothing behind.
    std::vector<std::string> ListFolder() const
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs a load and returns the messages it showed, one line each ("text",
    // or "caption: text" where they differ), taken through the portable
    // platform's message sink. The load, refused or not, must close every
    // file it opened.
    static std::string Messages(int (*load)(const char *), const std::string &path, int *result)
    {
        long handles = CountOpenHandles();
        void (*before)(const char *, const char *) = PortableMessageSink;
        CapturedMessages().clear();
        PortableMessageSink = CaptureMessage;
        *result = load(path.c_str());
        PortableMessageSink = before;
        std::string messages = CapturedMessages();
        EXPECT_NE(-1, handles);
        EXPECT_EQ(handles, CountOpenHandles()) << "the load of " << path << " left a handle open";
        return messages;
    }

    std::filesystem::path folder_;
};

#endif
