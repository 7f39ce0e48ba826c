// Shared fixture of the image tests: a fresh folder per test, files built
// from a few bytes, and the messages a load shows (the portable provider
// writes them to standard error, one per line).
#ifndef ZEV_TESTS_IMAGE_TEST_SUPPORT_H
#define ZEV_TESTS_IMAGE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "current_image.h"
#include "open_handles.h"
#include "reference_decoder.h"
#include "test_expectations.h"
#include "test_files.h"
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

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char &c : name)
            if (c == '/')
                c = '_';
        folder_ = std::filesystem::temp_directory_path() / ("zev-test-" + name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        ClearCurrentImage();
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string Path(const std::string &name) const { return (folder_ / name).string(); }

    std::string Write(const std::string &name, const Bytes &bytes) const
    {
        std::string path = Path(name);
        std::ofstream out(path, std::ios::binary);
        out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
        return path;
    }

    static Bytes Read(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

    // Runs a load and returns the messages it showed, one line each. The
    // load, refused or not, must close every file it opened.
    static std::string Messages(int (*load)(const char *), const std::string &path, int *result)
    {
        long handles = CountOpenHandles();
        ::testing::internal::CaptureStderr();
        *result = load(path.c_str());
        std::string messages = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(-1, handles);
        EXPECT_EQ(handles, CountOpenHandles()) << "the load of " << path << " left a handle open";
        return messages;
    }

    std::filesystem::path folder_;
};

#endif
