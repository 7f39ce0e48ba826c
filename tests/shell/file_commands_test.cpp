// The file commands through the real dialogs and message boxes: the caption
// after a load, every failed load with its two messages in order, the state a
// failed load leaves, and every save command's file at the byte.
#include <gtest/gtest.h>
#include <zlib.h>

#include "current_image.h"
#include "image_surface.h"
#include "main_window.h"
#include "png_fixture.h"
#include "resource.h"
#include "shell_harness.h"
#include "test_expectations.h"
#include "view_state.h"

static Rgba CodedPixel(int x, int y)
{
    return Rgba{(unsigned char)(1 + x % 251), (unsigned char)(1 + y % 251), 77, 255};
}

static std::vector<unsigned char> PadTo(std::vector<unsigned char> head, size_t total)
{
    head.resize(total, 0x5A);
    return head;
}

// ---------------------------------------------------------------- captions

struct CaptionCase {
    const char *file;
    int command;
    int width, height, depth;
    const char *caption;
};

class LoadCaption : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(LoadCaption, NamesTheFileItsSizeAndDepth)
{
    const CaptionCase &c = GetParam();
    std::string path = TestPath(c.file);
    WriteBytes(path, c.command == IDM_LOAD_TGA ? MakeTga(c.width, c.height, c.depth, CodedPixel)
                                               : MakeZev(c.width, c.height, c.depth, CodedPixel));
    std::vector<SeenWindow> seen = LoadThroughMenu(c.command, path);
    ASSERT_EQ(seen.size(), 1u) << "no message after a good load";
    EXPECT_EQ(MainCaption(), c.caption);
    EXPECT_EQ(CurrentImage.width, c.width);
    EXPECT_EQ(CurrentImage.height, c.height);
    EXPECT_EQ(CurrentImage.depth, c.depth);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, LoadCaption,
    ::testing::Values(CaptionCase{"photo.tga", IDM_LOAD_TGA, 640, 480, 24, "ZEV converter - photo.tga   640x480x24"},
                      CaptionCase{"clear.tga", IDM_LOAD_TGA, 3, 1000, 32, "ZEV converter - clear.tga   3x1000x32"},
                      CaptionCase{"grey.zev", IDM_LOAD_ZEV, 3, 7, 8, "ZEV converter - grey.zev   3x7x8"},
                      CaptionCase{"colour.zev", IDM_LOAD_ZEV, 256, 1, 24, "ZEV converter - colour.zev   256x1x24"},
                      CaptionCase{"alpha.zev", IDM_LOAD_ZEV, 1, 1, 32, "ZEV converter - alpha.zev   1x1x32"}));

TEST(LoadCaption, ALongFileTitleIsCutInsideTheBuffer)
{
    std::string name = std::string(120, 'n') + ".zev";
    WriteBytes(TestPath(name), MakeZev(1, 1, 24, CodedPixel));
    ASSERT_EQ(LoadThroughMenu(IDM_LOAD_ZEV, TestPath(name)).size(), 1u);
    std::string full = "ZEV converter - " + name + "   1x1x24";
    EXPECT_EQ(MainCaption(), full.substr(0, 127));
}

// ---------------------------------------------------------------- failed loads

// The picture every failure case starts from: it fills the whole view.
static const char PREVIOUS_CAPTION[] = "ZEV converter - previous.zev   600x600x24";

static void LoadPreviousPicture(void)
{
    std::string path = TestPath("previous.zev");
    if (!FileExists(path))
        WriteBytes(path, MakeZev(600, 600, 24, CodedPixel));
    ASSERT_EQ(LoadThroughMenu(IDM_LOAD_ZEV, path).size(), 1u);
    ASSERT_EQ(MainCaption(), PREVIOUS_CAPTION);
}

// Faults the platform is made to produce, each with its repair.
static HANDLE LockHandle;              // a file held open with no sharing
static ImageSurfaceRecord TakenSurface;  // the real surface while the record holds a stale handle
static HDC TakenWindowDC;              // the real window context while WindowDC is stale

static void NoFault(const std::string &) {}

static void LockFile(const std::string &path)
{
    LockHandle = CreateFileA(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(LockHandle, INVALID_HANDLE_VALUE);
}

static void UnlockFile(void)
{
    CloseHandle(LockHandle);
}

static HGDIOBJ MakeStaleBitmap(void)
{
    HBITMAP bitmap = CreateBitmap(1, 1, 1, 32, NULL);
    DeleteObject(bitmap);
    return bitmap;
}

// The memory context is gone: the old bitmap cannot be put back.
static void DeleteMemoryContext(const std::string &)
{
    DeleteDC(ImageSurface.memoryContext);
}

static void ForgetBrokenSurface(void)
{
    DeleteObject(ImageSurface.bitmap);
    ImageSurface = ImageSurfaceRecord();
    ClearCurrentImage();
    SetWindowTextA(MainWindow, WINDOW_TITLE);
}

// The record names a bitmap that no longer exists: deleting it fails.
static void StaleBitmapInSurface(const std::string &)
{
    TakenSurface = ImageSurface;
    ImageSurface.bitmap = (HBITMAP)MakeStaleBitmap();
}

static void ReleaseTakenSurface(void)
{
    DeleteObject(TakenSurface.bitmap);
    DeleteDC(TakenSurface.memoryContext);
}

// The window context is stale: a bitmap section can still be made (its
// colours need no context), a compatible memory context cannot.
static void StaleWindowDC(const std::string &)
{
    TakenWindowDC = WindowDC;
    HDC gone = CreateCompatibleDC(NULL);
    DeleteDC(gone);
    WindowDC = gone;
}

static void RestoreWindowDC(void)
{
    WindowDC = TakenWindowDC;
}

static void NoRepair(void) {}

// PNG files the reader refuses only once it has begun on the pixels, after
// the old picture's block was released: built from a valid 40 x 30 PNG
// (MakePng: the signature, IHDR, one IDAT, IEND).
#define PNG_IDAT_AT 33  // the signature and IHDR before it

static void AppendBig32(Bytes *bytes, size_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes->push_back((unsigned char)(value >> shift));
}

static Bytes MakePngChunk(const char *type, const Bytes &data)
{
    Bytes chunk;
    AppendBig32(&chunk, data.size());
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    AppendBig32(&chunk, crc32(crc32(0L, Z_NULL, 0), chunk.data() + 4, (uInt)(chunk.size() - 4)));
    return chunk;
}

static Bytes ValidPng(void)
{
    return MakePng(40, 30, 24, CodedPixel);
}

static Bytes PngData(void)
{
    Bytes png = ValidPng();
    size_t length = (size_t)png[PNG_IDAT_AT] << 24 | png[PNG_IDAT_AT + 1] << 16 | png[PNG_IDAT_AT + 2] << 8 |
                    png[PNG_IDAT_AT + 3];
    return Bytes(png.begin() + PNG_IDAT_AT + 8, png.begin() + PNG_IDAT_AT + 8 + length);
}

// The valid file with chunks in place of its IDAT and IEND.
static Bytes PngWithChunks(const std::vector<Bytes> &chunks)
{
    Bytes png = ValidPng();
    png.resize(PNG_IDAT_AT);
    for (const Bytes &chunk : chunks)
        png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

// The CRC of IDAT wrong: known only once all its data has been inflated.
static Bytes PngWithBadDataCrc(void)
{
    Bytes png = PngWithChunks({MakePngChunk("IDAT", PngData()), MakePngChunk("IEND", {})});
    png[png.size() - 13] ^= 0xFF;  // IDAT's CRC ends where IEND (12 bytes) begins
    return png;
}

static Bytes PngWithCriticalChunkAfterData(void)
{
    return PngWithChunks({MakePngChunk("IDAT", PngData()), MakePngChunk("ZZZZ", {}), MakePngChunk("IEND", {})});
}

// The zlib stream stops halfway and IEND follows: the IDAT data ended
// before the last row.
static Bytes PngWithDataCutShort(void)
{
    Bytes data = PngData();
    data.resize(data.size() / 2);
    return PngWithChunks({MakePngChunk("IDAT", data), MakePngChunk("IEND", {})});
}

struct Box {
    const char *text;
    const char *caption;
};

enum ViewDuringBoxes { VIEW_PICTURE, VIEW_BLACK, VIEW_EITHER };

struct LoadFailureCase {
    const char *name;
    int command;                  // the Load command, or 0: the file dropped on the window
    const char *file;
    std::vector<unsigned char> bytes;
    void (*makeFault)(const std::string &path);
    void (*repair)(void);
    std::vector<Box> boxes;       // "<path>" stands for the file's own path
    bool keepsPicture;            // else the program holds the empty image
    ViewDuringBoxes viewDuringBoxes;
};

static std::ostream &operator<<(std::ostream &out, const LoadFailureCase &c)
{
    return out << c.name;
}

class LoadFailure : public ::testing::TestWithParam<LoadFailureCase> {};

TEST_P(LoadFailure, ShowsTheDetectorsMessageThenTheCommandsInOrder)
{
    const LoadFailureCase &c = GetParam();
    LoadPreviousPicture();
    if (!c.keepsPicture) {
        // A view other than the one a load starts in: a failure that leaves
        // the empty image leaves its view too.
        RunMessage(WM_KEYDOWN, VK_ADD, 0, {});
        RunMessage(WM_KEYDOWN, 'A', 0, {});
        ASSERT_EQ(MainCaption(), std::string(PREVIOUS_CAPTION) + "   200%");
    }
    std::string path = TestPath(c.file);
    WriteBytes(path, c.bytes);
    c.makeFault(path);
    struct RepairAtEnd {
        void (*repair)(void);
        ~RepairAtEnd() { repair(); }
    } repairAtEnd = {c.repair};
    std::vector<SeenWindow> seen = c.command ? LoadThroughMenu(c.command, path) : DropOnWindow(path);

    size_t first = c.command ? 1 : 0;  // the messages after the Open dialog
    if (c.command) {
        ASSERT_GE(seen.size(), 1u);
        EXPECT_TRUE(seen[0].isFileDialog);
    }
    ASSERT_EQ(seen.size(), c.boxes.size() + first) << "the Open dialog, then the messages";
    const char *captionWhileShown = c.keepsPicture ? PREVIOUS_CAPTION : WINDOW_TITLE;
    for (size_t i = 0; i < c.boxes.size(); i++) {
        const SeenWindow &box = seen[i + first];
        std::string text = c.boxes[i].text, caption = c.boxes[i].caption;
        if (text == "<path>")
            text = caption = path;
        EXPECT_FALSE(box.isFileDialog);
        EXPECT_TRUE(box.ownedByMain) << "message " << i + 1;
        EXPECT_TRUE(box.onlyOk) << "message " << i + 1;
        EXPECT_STRCASEEQ(box.text.c_str(), text.c_str()) << "message " << i + 1;
        EXPECT_STRCASEEQ(box.caption.c_str(), caption.c_str()) << "message " << i + 1;
        EXPECT_EQ(box.mainCaption, captionWhileShown) << "while message " << i + 1 << " is up";
        if (c.viewDuringBoxes != VIEW_EITHER) {
            EXPECT_EQ(box.viewBlack, c.viewDuringBoxes == VIEW_BLACK) << "while message " << i + 1 << " is up";
        }
    }

    EXPECT_EQ(MainCaption(), captionWhileShown);
    if (c.keepsPicture) {
        EXPECT_EQ(CurrentImage.width, 600);
        EXPECT_EQ(CurrentImage.height, 600);
        EXPECT_EQ(CurrentImage.depth, 24);
    } else {
        ExpectImageEmpty();
        EXPECT_TRUE(ImageSurface.bitmap == NULL) << "no surface left";
        EXPECT_EQ(ViewState.scaleNumerator, ViewState.scaleDenominator) << "the view back to 1:1";
        EXPECT_EQ(ViewState.alphaView, ALPHA_AS_STORED);
        InvalidateRect(MainWindow, NULL, TRUE);
        PumpMessages(NULL);
        EXPECT_EQ(ReadViewPixel(0, 0), RGB(0, 0, 0));
        EXPECT_EQ(ReadViewPixel(256, 256), RGB(0, 0, 0));
        // A save now writes the empty image, not what the failed load left.
        std::string saved = TestPath("after-failure.zev");
        DeleteFileA(saved.c_str());
        EXPECT_EQ(RunCommand(IDM_SAVE_ZEV24, {saved}).size(), 1u) << "the Save As dialog alone";
        EXPECT_EQ(ReadBytes(saved), ZevHeader(0, 0, 24));
        EXPECT_EQ(MainCaption(), WINDOW_TITLE);
    }
}

static const std::vector<unsigned char> SMALL_ZEV =
    Concat({ZevHeader(2, 2, 24), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});

INSTANTIATE_TEST_SUITE_P(
    EveryFailure, LoadFailure,
    ::testing::Values(
        LoadFailureCase{"ZevDepth16", IDM_LOAD_ZEV, "depth16.zev", PadTo(ZevHeader(2, 2, 16), 13),
                        NoFault, NoRepair,
                        {{"Not 8, 24 or 32 channels", "Not 8, 24 or 32 channels"}, {"Couldnt load ZEV", "Couldnt load ZEV"}},
                        true, VIEW_PICTURE},
        LoadFailureCase{"ZevShorterThanItsHeader", IDM_LOAD_ZEV, "short.zev", {1, 0, 1, 0},
                        NoFault, NoRepair,
                        {{"Not 8, 24 or 32 channels", "Not 8, 24 or 32 channels"}, {"Couldnt load ZEV", "Couldnt load ZEV"}},
                        true, VIEW_PICTURE},
        LoadFailureCase{"TgaDepth8", IDM_LOAD_TGA, "depth8.tga", PadTo(TgaHeader(2, 2, 2, 8), 22),
                        NoFault, NoRepair,
                        {{"Not 15, 16, 24 or 32 channels", "Not 15, 16, 24 or 32 channels"}, {"Couldnt load TGA", "Couldnt load TGA"}},
                        true, VIEW_PICTURE},
        LoadFailureCase{"TgaGrey24", IDM_LOAD_TGA, "grey24.tga", PadTo(TgaHeader(3, 2, 2, 24), 30),
                        NoFault, NoRepair,
                        {{"Not 8 or 16 channels", "Not 8 or 16 channels"}, {"Couldnt load TGA", "Couldnt load TGA"}},
                        true, VIEW_PICTURE},
        LoadFailureCase{"TgaMappedWithoutMap", IDM_LOAD_TGA, "nomap.tga", PadTo(TgaHeader(1, 2, 2, 8), 22),
                        NoFault, NoRepair,
                        {{"No colour map", "No colour map"}, {"Couldnt load TGA", "Couldnt load TGA"}},
                        true, VIEW_PICTURE},
        LoadFailureCase{"TgaType0", IDM_LOAD_TGA, "type0.tga", PadTo(TgaHeader(0, 2, 2, 24), 30),
                        NoFault, NoRepair,
                        {{"No image data", "No image data"}, {"Couldnt load TGA", "Couldnt load TGA"}},
                        true, VIEW_PICTURE},
        LoadFailureCase{"FileCannotBeOpened", IDM_LOAD_ZEV, "locked.zev", SMALL_ZEV,
                        LockFile, UnlockFile,
                        {{"<path>", "<path>"}, {"Couldnt load ZEV", "Couldnt load ZEV"}},
                        true, VIEW_PICTURE},
        LoadFailureCase{"BlockOf2GiBOrMore", IDM_LOAD_ZEV, "huge.zev", ZevHeader(65535, 65535, 24),
                        NoFault, NoRepair,
                        {{"Cant create bitmap", "Cant create bitmap"}, {"Couldnt load ZEV", "Couldnt load ZEV"}},
                        false, VIEW_BLACK},
        LoadFailureCase{"BitmapLargerThanMemory", IDM_LOAD_TGA, "large.tga", TgaHeader(2, 30000, 16000, 32),
                        NoFault, NoRepair,
                        {{"Cant create bitmap", "Cant create bitmap"}, {"Couldnt load TGA", "Couldnt load TGA"}},
                        false, VIEW_BLACK},
        LoadFailureCase{"ZeroWidthBitmap", IDM_LOAD_ZEV, "zero.zev", ZevHeader(0, 5, 8),
                        NoFault, NoRepair,
                        {{"Cant create bitmap", "Cant create bitmap"}, {"Couldnt load ZEV", "Couldnt load ZEV"}},
                        false, VIEW_BLACK},
        LoadFailureCase{"OldBitmapCannotBePutBack", IDM_LOAD_ZEV, "after-select.zev", SMALL_ZEV,
                        DeleteMemoryContext, ForgetBrokenSurface,
                        {{"Cant select old bitmap", "Cant select old bitmap"}, {"Couldnt load ZEV", "Couldnt load ZEV"}},
                        true, VIEW_EITHER},
        LoadFailureCase{"OldBitmapCannotBeDeleted", IDM_LOAD_ZEV, "after-delete.zev", SMALL_ZEV,
                        StaleBitmapInSurface, ReleaseTakenSurface,
                        {{"Cant delete bitmap", "Cant delete bitmap"}, {"Couldnt load ZEV", "Couldnt load ZEV"}},
                        false, VIEW_BLACK},
        LoadFailureCase{"MemoryContextCannotBeCreated", IDM_LOAD_TGA, "no-context.tga",
                        Concat({TgaHeader(2, 1, 1, 24), {9, 9, 9}}),
                        StaleWindowDC, RestoreWindowDC,
                        {{"Cant creat CompDC", "Cant create CompDC"}, {"Couldnt load TGA", "Couldnt load TGA"}},
                        false, VIEW_BLACK},
        // The readers' refusals that come after the old block was released
        // (TGA and ZEV have none: a file cut short shows white).
        LoadFailureCase{"PngBadDataCrc", 0, "bad-crc.png", PngWithBadDataCrc(),
                        NoFault, NoRepair,
                        {{"Bad chunk CRC", "Bad chunk CRC"}, {"Couldnt load PNG", "Couldnt load PNG"}},
                        false, VIEW_BLACK},
        LoadFailureCase{"PngCriticalChunkAfterData", 0, "critical.png", PngWithCriticalChunkAfterData(),
                        NoFault, NoRepair,
                        {{"Unknown critical chunk", "Unknown critical chunk"}, {"Couldnt load PNG", "Couldnt load PNG"}},
                        false, VIEW_BLACK},
        LoadFailureCase{"PngDataCutShort", 0, "cut-data.png", PngWithDataCutShort(),
                        NoFault, NoRepair,
                        {{"Damaged image data", "Damaged image data"}, {"Couldnt load PNG", "Couldnt load PNG"}},
                        false, VIEW_BLACK}),
    [](const ::testing::TestParamInfo<LoadFailureCase> &info) { return std::string(info.param.name); });

// The GDI objects this process holds now: as Task Manager counts them on
// Windows; Wine answers 0 there, but its GDI takes a handle's index (its low
// 16 bits) alone for the handle, so each live object is found by its index.
static DWORD CountGdiObjects(void)
{
    DWORD counted = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (counted)
        return counted;
    for (ULONG_PTR index = 1; index <= 0xFFFF; index++)
        if (GetObjectType((HGDIOBJ)index))
            counted++;
    return counted;
}

// Every way the new surface can fail to be made gives back what was made
// before it: the process holds as many GDI objects after the failed load as
// it did with the empty image before it. (A bitmap left behind when the
// memory context cannot be made is a leak that grows with every retry.)
// A name in folder (which exists) whose full path is length characters long.
// (Wine's Save As dialog refuses a name only up to a few characters past
// MAX_PATH: a longer one typed into it overruns the dialog's own stack. Its
// Open dialog does not return on such a name at all.)
static std::string PathOfFullLength(const std::string &folder, size_t length)
{
    char full[MAX_PATH];
    GetFullPathNameA(folder.c_str(), MAX_PATH, full, NULL);
    std::string path = full;
    if (path.back() != '\\')
        path += "\\";
    return path + std::string(length - path.size(), 'n');
}

TEST(SurfaceFailure, HoldsNoGdiObjectAfterwards)
{
    // The count itself first: a bitmap made and deleted moves it by one.
    DWORD bare = CountGdiObjects();
    HBITMAP probe = CreateBitmap(1, 1, 1, 32, NULL);
    DWORD withProbe = CountGdiObjects();
    DeleteObject(probe);
    ASSERT_EQ(withProbe, bare + 1) << "GDI objects cannot be counted here";
    ASSERT_EQ(CountGdiObjects(), bare);

    struct Case {
        const char *name;
        std::vector<unsigned char> bytes;
        void (*makeFault)(const std::string &path);
        void (*repair)(void);
    };
    const Case cases[] = {
        {"bitmap refused", ZevHeader(65535, 65535, 24), NoFault, NoRepair},
        {"memory context refused", Concat({ZevHeader(1, 1, 24), {9, 9, 9}}), StaleWindowDC, RestoreWindowDC},
    };
    for (const Case &c : cases) {
        // The empty image: no surface held.
        std::string empty = TestPath("gdi-empty.zev");
        WriteBytes(empty, ZevHeader(65535, 65535, 24));
        LoadThroughMenu(IDM_LOAD_ZEV, empty);
        ExpectImageEmpty();
        DWORD before = CountGdiObjects();

        std::string path = TestPath("gdi-fault.zev");
        WriteBytes(path, c.bytes);
        c.makeFault(path);
        std::vector<SeenWindow> seen = LoadThroughMenu(IDM_LOAD_ZEV, path);
        c.repair();
        PumpMessages(NULL);
        EXPECT_EQ(seen.size(), 3u) << c.name << ": the dialog and two messages";
        EXPECT_EQ(CountGdiObjects(), before) << c.name;
    }
}

// ---------------------------------------------------------------- saves

// The picture saved: 3 x 2, alpha everywhere from opaque to clear.
static Rgba SavedPixel(int x, int y)
{
    static const Rgba rows[2][3] = {
        {{200, 10, 20, 255}, {30, 220, 40, 128}, {50, 60, 230, 0}},
        {{1, 2, 3, 4}, {250, 251, 252, 253}, {99, 0, 199, 77}}};
    return rows[y][x];
}

// The name each save types, without an extension: "picture-Tga24".
static std::string PictureName(const WriterCase &writer)
{
    return std::string("picture-") + writer.name;
}

class SaveCommand : public ::testing::TestWithParam<WriterCase> {
protected:
    void SetUp() override
    {
        std::string source = TestPath("saved-source.zev");
        WriteBytes(source, MakeZev(3, 2, 32, SavedPixel));
        ASSERT_EQ(LoadThroughMenu(IDM_LOAD_ZEV, source).size(), 1u);
    }

    std::vector<unsigned char> Expected(void) const
    {
        const WriterCase &c = GetParam();
        return MakeImageFile(c.format, 3, 2, c.depth, SavedPixel);
    }
};

TEST_P(SaveCommand, WritesTheFileAtTheByteUnderTheNameAsTyped)
{
    const WriterCase &c = GetParam();
    std::string path = TestPath(PictureName(c));
    std::string caption = MainCaption();
    std::vector<SeenWindow> seen = RunCommand(SaveCommandOf(c), {path});
    EXPECT_EQ(seen.size(), 1u) << "the Save As dialog and nothing else";
    EXPECT_EQ(ReadBytes(path), Expected());
    EXPECT_FALSE(FileExists(path + c.format->extension)) << "no extension is added";
    EXPECT_EQ(MainCaption(), caption);
}

TEST_P(SaveCommand, ReplacesAnExistingFileWithoutAsking)
{
    const WriterCase &c = GetParam();
    std::string path = TestPath(PictureName(c) + "-again");
    WriteBytes(path, std::vector<unsigned char>(100, 0xEE));
    std::vector<SeenWindow> seen = RunCommand(SaveCommandOf(c), {path});
    EXPECT_EQ(seen.size(), 1u) << "no overwrite question";
    EXPECT_EQ(ReadBytes(path), Expected());
}

TEST_P(SaveCommand, AFailedWriteSaysSoAndKeepsTheOldFile)
{
    const WriterCase &c = GetParam();
    std::string path = TestPath(PictureName(c) + "-locked");
    const std::vector<unsigned char> old = {'k', 'e', 'e', 'p'};
    WriteBytes(path, old);
    std::string caption = MainCaption();
    LockFile(path);
    std::vector<SeenWindow> seen = RunCommand(SaveCommandOf(c), {path});
    UnlockFile();
    ASSERT_EQ(seen.size(), 3u) << "the Save As dialog, the cause, then the command's message";
    // What the system says of a move over a file held open: Wine says the
    // access is denied where Windows says it is in use.
    EXPECT_TRUE(seen[1].text == "Permission denied" || seen[1].text == "Device or resource busy") << seen[1].text;
    EXPECT_EQ(seen[1].caption, seen[1].text);
    const char *message = SaveFailureMessage(c);
    EXPECT_EQ(seen[2].text, message);
    EXPECT_EQ(seen[2].caption, message);
    for (size_t i = 1; i < seen.size(); i++) {
        EXPECT_TRUE(seen[i].ownedByMain);
        EXPECT_TRUE(seen[i].onlyOk);
    }
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(MainCaption(), caption);
}

// A name longer than the dialog's 260-byte path buffer: the dialog refuses
// it, and the command says why; nothing is written.
TEST_P(SaveCommand, ANameTooLongForTheDialogSaysSo)
{
    const WriterCase &c = GetParam();
    std::string folder = TestPath(PictureName(c) + "-too-long");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
    for (size_t length : {260, 264}) {
        SCOPED_TRACE(length);
        std::string path = PathOfFullLength(folder, length);
        std::string caption = MainCaption();
        std::vector<SeenWindow> seen = RunCommand(SaveCommandOf(c), {path});
        ASSERT_EQ(seen.size(), 3u) << "the Save As dialog, the cause, then the command's message";
        EXPECT_TRUE(seen[0].isFileDialog);
        EXPECT_EQ(seen[1].text, "File name too long");
        EXPECT_EQ(seen[1].caption, "File name too long");
        EXPECT_EQ(seen[2].text, SaveFailureMessage(c));
        EXPECT_EQ(seen[2].caption, SaveFailureMessage(c));
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
        int entries = 0;
        for (BOOL more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileA(search, &found))
            entries += strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0;
        if (search != INVALID_HANDLE_VALUE)
            FindClose(search);
        EXPECT_EQ(entries, 0) << "nothing written";
        EXPECT_EQ(MainCaption(), caption);
    }
}

// A path of exactly length characters in full: folders under the test's
// folder, made here, then a one-letter name, the shortest a temporary name
// must fit in.
static std::string MakePathOfLength(const std::string &base, size_t length)
{
    char full[MAX_PATH];
    GetFullPathNameA(base.c_str(), MAX_PATH, full, NULL);
    std::string path = full;
    CreateDirectoryA(path.c_str(), NULL);
    while (path.size() + 2 < length) {
        size_t room = length - path.size() - 3;
        path += "\\" + std::string(std::min<size_t>(room == 0 ? 1 : room, 60), 'f');
        if (path.size() + 2 == length - 1)
            path += "f";
        CreateDirectoryA(path.c_str(), NULL);
    }
    return path + "\\p";
}

// The Open dialog's path buffer is 260 bytes: a picture whose full path is
// 259 characters long loads. (One of exactly 260, MAX_PATH with no room for
// the NUL, is refused by the dialog as Save As refuses it, through the same
// FNERR_BUFFERTOOSMALL: "File name too long", then "Couldnt load ..."; this
// Wine's Open dialog never returns on such a name, so that half is tested
// through Save As and the command line only.)
TEST(OpenCommand, TakesAFullPathOf259Characters)
{
    std::string folder = TestPath("open-long");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
    std::string fits = MakePathOfLength(folder, 253) + "59.tga";
    ASSERT_EQ(fits.size(), 259u);
    WriteBytes(fits, MakeTga(3, 2, 24, CodedPixel));
    std::vector<SeenWindow> seen = LoadThroughMenu(IDM_LOAD_TGA, fits);
    EXPECT_EQ(seen.size(), 1u) << "the Open dialog and nothing else";
    EXPECT_EQ(MainCaption(), "ZEV converter - p59.tga   3x2x24");
}

TEST_P(SaveCommand, EveryPathTheDialogTakesSavesUpToTheLimit)
{
    const WriterCase &c = GetParam();
    for (size_t length : {250, 255, 259}) {
        std::string path = MakePathOfLength(TestPath(PictureName(c) + "-long"), length);
        SCOPED_TRACE(path.size());
        ASSERT_EQ(path.size(), length);
        std::vector<SeenWindow> seen = RunCommand(SaveCommandOf(c), {path});
        EXPECT_EQ(seen.size(), 1u) << "the Save As dialog and nothing else";
        EXPECT_EQ(ReadBytes(path), Expected());
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((path.substr(0, path.size() - 1) + "*").c_str(), &found);
        for (BOOL more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileA(search, &found))
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                names.push_back(found.cFileName);
        if (search != INVALID_HANDLE_VALUE)
            FindClose(search);
        EXPECT_EQ(names, std::vector<std::string>{"p"}) << "no temporary file left";
    }
}

// The bytes of the file at path (UTF-8), opened by its UTF-16 name; empty
// when it cannot be read.
static std::vector<unsigned char> ReadWideNamedFile(const std::string &path)
{
    std::vector<unsigned char> bytes;
    std::wstring wide(path.size() + 1, L'\0');
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, &wide[0], (int)wide.size());
    if (units <= 0)
        return bytes;
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    unsigned char block[4096];
    DWORD got = 0;
    while (ReadFile(file, block, sizeof block, &got, NULL) && got > 0)
        bytes.insert(bytes.end(), block, block + got);
    CloseHandle(file);
    return bytes;
}

// A name of Greek and Chinese letters, which no ANSI code page holds, typed
// into the Save As dialog: the file gets that name, and the Open dialog loads
// it back by the same name.
TEST_P(SaveCommand, ANameNoAnsiCodePageHoldsSavesAndOpensBack)
{
    const WriterCase &c = GetParam();
    std::string path = TestPath(std::string(u8"\u03a9\u03bc\u03ad\u03b3\u03b1 \u753b\u50cf ") + PictureName(c));
    std::vector<SeenWindow> seen = RunCommand(SaveCommandOf(c), {path});
    EXPECT_EQ(seen.size(), 1u) << "the Save As dialog and nothing else";
    ASSERT_EQ(ReadWideNamedFile(path), Expected()) << "the file under its own name";
    int load = c.format == &TGA_FORMAT ? IDM_LOAD_TGA : IDM_LOAD_ZEV;
    seen = LoadThroughMenu(load, path);
    ASSERT_EQ(seen.size(), 1u) << "the Open dialog and nothing else";
    EXPECT_EQ(CurrentImage.width, 3);
    EXPECT_EQ(CurrentImage.height, 2);
    EXPECT_EQ(CurrentImage.depth, c.depth);
}

INSTANTIATE_TEST_SUITE_P(EverySaveCommand, SaveCommand, ::testing::ValuesIn(ListMenuWriters()),
                         [](const ::testing::TestParamInfo<WriterCase> &info) { return std::string(info.param.name); });

// After a load failed once the old surface was gone, saves write the empty
// image: a header declaring 0 x 0 and nothing else.
TEST(EmptyImage, AfterAFailedSurfaceSavesWriteHeaderOnlyFiles)
{
    LoadPreviousPicture();
    WriteBytes(TestPath("empty-huge.zev"), {255, 255, 255, 255, 8});
    ASSERT_EQ(LoadThroughMenu(IDM_LOAD_ZEV, TestPath("empty-huge.zev")).size(), 3u);
    for (const WriterCase &writer : ListMenuWriters()) {
        std::string path = TestPath(std::string("empty-") + writer.name);
        EXPECT_EQ(RunCommand(SaveCommandOf(writer), {path}).size(), 1u);
        EXPECT_EQ(ReadBytes(path), SavedHeader(writer, 0, 0))
            << writer.name;
    }
    EXPECT_EQ(MainCaption(), WINDOW_TITLE);
}
