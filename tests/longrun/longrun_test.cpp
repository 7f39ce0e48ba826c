// A long session with the real viewer: hundreds of operations in a seeded
// random order, each through the real window procedure, the real Open and
// Save As dialogs and the real message boxes, and after every one a check of
// everything a person could see or keep: the program answers, the caption,
// every pixel of the view, the pixel block, each file a save wrote (at the
// byte), each message box in order, and no temporary file anywhere.
//
// The model: the picture of the last successful load, decoded here from the
// file's own bytes (a byte past the end reads as 255), or the empty image
// after a load whose surface failed once the old one was gone.
//
//   ZEV_LONGRUN_OPS   operations to run (default 200)
//   ZEV_LONGRUN_SEED  seed of the order and of every fixture (default: from
//                     the clock); printed at the start and on failure, so
//                     the same run can be played again
//   ZEV_FULL_FOLDER, ZEV_READONLY_FOLDER  set by with-fault-mounts.sh when it
//                     ran as root; without them those places are left out
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "current_image.h"
#include "dialog_faults.h"
#include "reference_decoder.h"
#include "main_window.h"
#include "resource.h"
#include "shell_harness.h"

// ---------------------------------------------------------------- the model

struct Picture {
    int width, height, depth;  // depth 0: the empty image
    // Row by row, pixel (x, y) at y * width + x. The vector must hold width * height entries,
    // since the checks index it without testing its length; the empty image has none.
    std::vector<Rgba> pixels;  // row 0 at the top
    std::string caption;       // the main window's caption while it is held
};

// Changes only after a load that is meant to succeed, and to the empty image at the start and
// after a failed surface. Refused loads, saves, cancelled dialogs, unknown commands and repaints
// leave it alone, so the check after them proves that the viewer kept its picture.
static Picture Model;                 // what the viewer must hold now
// Borrowed, not owned. The encoders' callback takes only coordinates, so each encode must set this
// pointer first, and the picture must live until that encode returns.
static const Picture *EncodedPicture;  // the picture MakeZev and MakeTga read

static Rgba EncodedPixel(int x, int y)
{
    return EncodedPicture->pixels[(size_t)y * EncodedPicture->width + x];
}

static std::vector<unsigned char> EncodeTga(const Picture &picture, int depth)
{
    EncodedPicture = &picture;
    return MakeTga(picture.width, picture.height, depth, EncodedPixel);
}

// A plain file of the picture in format.
static std::vector<unsigned char> EncodePicture(const ImageFormat *format, const Picture &picture, int depth)
{
    // The depth of the file is the caller's choice and may differ from picture.depth: SaveGood
    // encodes the model at the depth of the save command.
    EncodedPicture = &picture;
    return MakeImageFile(format, picture.width, picture.height, depth, EncodedPixel);
}

static Picture EmptyPicture(void)
{
    // Depth 0 marks the image as empty, and the caption goes back to the bare window title, with
    // no file name or size.
    Picture empty = {0, 0, 0, {}, WINDOW_TITLE};
    return empty;
}

static std::string CaptionFor(const std::string &title, int width, int height, int depth)
{
    // For example "load-7.tga" at 100 by 50 and depth 24 gives "ZEV converter - load-7.tga
    // 100x50x24".
    std::string caption = "ZEV converter - " + title + "   " + std::to_string(width) + "x" +
                          std::to_string(height) + "x" + std::to_string(depth);
    // The expected caption ends after 127 characters, so a long file name can cost it part or all
    // of the size.
    return caption.substr(0, 127);
}

// The picture in a file whose header was accepted, by the tests' reference
// decoder (a byte past the end reads as 255).
static Picture DecodePicture(const ImageFormat *format, const std::vector<unsigned char> &bytes)
{
    DecodedImage image;
    DecodeFileBytes(format, bytes, &image);
    // The caption stays empty here because the bytes do not carry the file name; LoadReadable
    // fills it in afterwards.
    Picture p = {image.width, image.height, image.depth, std::vector<Rgba>((size_t)image.width * image.height), ""};
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            p.pixels[(size_t)y * p.width + x] = DecodedPixel(image, x, y);
    return p;
}

// ---------------------------------------------------------------- the session

static std::mt19937 Random;  // the one source of every choice; seeded once

// Gives 0 to n - 1 and needs n above 0, as the remainder by 0 is undefined. Each call takes one
// number from Random, so adding, dropping or reordering a call changes what every later step of a
// known seed does.
static int Below(int n)
{
    return (int)(Random() % (unsigned)n);
}

// Both ends are included: Between(1, 48) is 1 + Below(48). It needs high >= low, or Below gets 0
// or a negative count.
static int Between(int low, int high)
{
    return low + Below(high - low + 1);
}

static unsigned char RandomByte(void)
{
    return (unsigned char)(Random() & 255);
}

static std::string WorkFolder;      // this run's own folder, trailing backslash
static std::string FullFolder;      // on the full file system, or empty
static std::string ReadOnlyFolder;  // on the read-only file system, or empty
// Also part of each name from NewName, which keeps the files of different operations apart.
static int Step;                    // number of the operation running now

// The message boxes an operation must show, after its file dialog.
struct ExpectedBox {
    std::string text, caption;
};

// One operation: what it did, and what it must have shown.
struct Outcome {
    std::string what;                // for the log
    bool dialogExpected;             // a file dialog comes first
    std::vector<ExpectedBox> boxes;  // then these, in order
    // Relaxes only the first box, the one that shows the path; the summary after it must still
    // match exactly.
    bool pathBoxes;                  // texts are paths: compared without case
};

// Each operation adds its line before its command runs, so the last entry is the one at work when
// a check fails.
static std::vector<std::string> History;  // the operations run so far
static std::string Failure;               // the first check that failed, or empty

static void Fail(const std::string &why)
{
    // The first failure wins, since later ones are often only its consequences. This does not stop
    // the caller: a check that cannot go on has to return by itself.
    if (Failure.empty())
        Failure = why;
}

static Picture RandomPicture(int width, int height, int depth)
{
    Picture p = {width, height, depth, std::vector<Rgba>((size_t)width * height), ""};
    // Mostly noise; sometimes a few colours in runs, which RLE files pack.
    bool runs = Below(3) == 0;
    // Braced lists are evaluated from left to right, so the four draws always land in red, green,
    // blue, alpha order. As plain function arguments their order would be up to the compiler, and
    // a seed would not mean the same picture everywhere.
    Rgba palette[3];
    for (Rgba &c : palette)
        c = Rgba{RandomByte(), RandomByte(), RandomByte(), RandomByte()};
    Rgba run = palette[0];
    for (Rgba &px : p.pixels) {
        if (runs) {
            // One pixel in six draws a colour, and one draw in three picks the same colour again,
            // so the colour changes at about one pixel in nine. The run is not reset at the end of
            // a row, so runs cross rows.
            if (Below(6) == 0)
                run = palette[Below(3)];
            px = run;
        } else {
            px = Rgba{RandomByte(), RandomByte(), RandomByte(), RandomByte()};
        }
        // These two steps bring the noise to what a file of this depth can hold: grey at depth 8,
        // opaque below depth 32. LoadReadable uses the picture directly as the model for the TGA
        // kinds, so a channel the file loses would otherwise show as a mismatch.
        if (depth == 8)
            px.g = px.b = px.r;
        if (depth != 32)
            px.a = 255;
    }
    return p;
}

static void RandomSize(int *width, int *height)
{
    static const int sizes[][2] = {{100, 50}, {512, 512}, {513, 513}, {600, 600}, {511, 1},
                                   {1, 511}, {256, 257}, {640, 480}, {3, 1000}, {1, 1}};
    // Of 20 draws, 12 give a small picture, 5 a fixed size from the list and 3 any size up to 700
    // a side, so most steps stay quick.
    int kind = Below(20);
    if (kind < 12) {
        *width = Between(1, 48);
        *height = Between(1, 48);
    } else if (kind < 17) {
        const int *size = sizes[Below((int)(sizeof sizes / sizeof sizes[0]))];
        *width = size[0];
        *height = size[1];
    } else {
        *width = Between(1, 700);
        *height = Between(1, 700);
    }
}

static std::string NewName(const char *stem, const char *extension)
{
    // At step 7, NewName("load", ".tga") gives "load-7.tga", "load 7.tga" or "load_7.tga". Two
    // names made in the same step need different stems or different folders.
    static const char *const spacers[] = {"-", " ", "_"};
    return std::string(stem) + spacers[Below(3)] + std::to_string(Step) + extension;
}

// Runs command with the dialog answers and checks what it showed.
static void RunAndCheckBoxes(int command, const std::vector<std::string> &answers, const Outcome &outcome)
{
    std::vector<SeenWindow> seen = RunCommand(command, answers);
    size_t first = 0;
    if (outcome.dialogExpected) {
        if (seen.empty() || !seen[0].isFileDialog) {
            Fail("no file dialog came first");
            return;
        }
        // Skips the file dialog, so that the indices below count message boxes only. From here
        // seen has at least first entries, and the subtraction in the message cannot wrap below
        // zero.
        first = 1;
    }
    // The count is checked before the contents, so the loop below can index both lists. A box too
    // many fails just as a missing one does.
    if (seen.size() != first + outcome.boxes.size()) {
        std::string shown;
        for (const SeenWindow &w : seen)
            shown += " [" + w.caption + ": " + w.text + "]";
        Fail(std::to_string(seen.size() - first) + " message boxes, not " +
             std::to_string(outcome.boxes.size()) + ":" + shown);
        return;
    }
    for (size_t i = 0; i < outcome.boxes.size(); i++) {
        const SeenWindow &box = seen[first + i];
        const ExpectedBox &want = outcome.boxes[i];
        // A path may come back from the dialog with other letter case, so the first box is
        // compared without case when pathBoxes is set.
        bool same = outcome.pathBoxes && i == 0
                        ? _stricmp(box.text.c_str(), want.text.c_str()) == 0 &&
                              _stricmp(box.caption.c_str(), want.caption.c_str()) == 0
                        : box.text == want.text && box.caption == want.caption;
        // A second file dialog passes the count above and is caught here.
        if (box.isFileDialog || !same)
            Fail("message " + std::to_string(i + 1) + " was [" + box.caption + ": " + box.text +
                 "], not [" + want.caption + ": " + want.text + "]");
        else if (!box.ownedByMain || !box.onlyOk)
            Fail("message " + std::to_string(i + 1) + " not owned by the main window with OK only");
    }
}

// ---------------------------------------------------------------- loads

// Either format, TGA when Below(2) gives 0 (the draw a seed has always made).
static const ImageFormat *RandomFormat(void)
{
    return Below(2) == 0 ? &TGA_FORMAT : &ZEV_FORMAT;
}

static int LoadCommandOf(const ImageFormat *format)
{
    return format == &TGA_FORMAT ? IDM_LOAD_TGA : IDM_LOAD_ZEV;
}

// The plain file of a picture, or one of the TGA kinds the reader honours:
// top-left origin, an image ID, run-length packets.
static std::vector<unsigned char> TgaVariant(const Picture &p, int kind, std::string *what)
{
    std::vector<unsigned char> plain = EncodeTga(p, p.depth);
    // Whole bytes per pixel, so the depth must be a multiple of 8. The offsets below also rely on
    // the plain file having an 18-byte header with the pixels right behind it.
    size_t bpp = (size_t)p.depth / 8, row = (size_t)p.width * bpp;
    if (kind == 1) {  // rows top first, descriptor bit 5
        std::vector<unsigned char> bytes(plain.begin(), plain.begin() + 18);
        // Replaces the whole descriptor byte: bit 5 is set and the other bits are cleared, among
        // them the alpha bit count in the low four.
        bytes[17] = 0x20;
        // The plain file holds the bottom row first, so its last row is the top of the picture.
        // Copying the rows from last to first suits the new origin, and the picture to expect
        // stays the same.
        for (int r = p.height - 1; r >= 0; r--)
            bytes.insert(bytes.end(), plain.begin() + 18 + r * row, plain.begin() + 18 + (r + 1) * row);
        *what += " top-left origin";
        return bytes;
    }
    if (kind == 2) {  // an image ID the reader must skip
        int length = Between(1, 255);
        std::vector<unsigned char> bytes(plain.begin(), plain.begin() + 18);
        // Byte 0 of a TGA header is the length of the ID, which lies between the header and the
        // pixels. The random bytes would show up as shifted colours if the reader did not skip
        // exactly this many.
        bytes[0] = (unsigned char)length;
        for (int i = 0; i < length; i++)
            bytes.push_back(RandomByte());
        bytes.insert(bytes.end(), plain.begin() + 18, plain.end());
        *what += " image ID " + std::to_string(length);
        return bytes;
    }
    if (kind == 3) {  // type 10: packets of up to 128 pixels, runs crossing rows
        std::vector<unsigned char> bytes(plain.begin(), plain.begin() + 18);
        bytes[2] = 10;
        // The pixels go in as one stream of width * height, without regard to row ends, which is
        // what lets a packet cross from one row into the next.
        Bytes packets = EncodeRle(plain.data() + 18, (size_t)p.width * p.height, bpp);
        bytes.insert(bytes.end(), packets.begin(), packets.end());
        *what += " RLE";
        return bytes;
    }
    return plain;
}

static const int ZEV_DEPTHS[] = {8, 24, 32};
// Counted apart because these loads are tallied among the damaged ones.
static int LargeLoads;  // good loads of a large image from its header alone

// A good file: whole (for TGA also in the other kinds the reader honours), or
// when damaged, cut short, header only, or with bytes behind its pixels.
static void LoadReadable(bool damaged, Outcome *outcome, int *command, std::string *path, Picture *result)
{
    // The outcome gets no boxes on any path here: even a file cut to its header must load without
    // a message.
    const ImageFormat *format = RandomFormat();
    bool tga = format == &TGA_FORMAT;
    int depth = tga ? (Below(2) ? 24 : 32) : ZEV_DEPTHS[Below(3)];
    int width, height;
    RandomSize(&width, &height);
    // Now and then a large image that a 32-bit process can still hold, from
    // its header alone: every pixel white.
    bool large = damaged && Below(8) == 0;
    // The largest, 4096 by 4096, takes 64 MiB at four bytes per pixel. The other sizes include a
    // side of 65535, the most a 16-bit field can hold.
    if (large) {
        LargeLoads++;
        static const int sizes[][2] = {{2048, 1536}, {4096, 4096}, {65535, 2}, {3, 65535}};
        const int *size = sizes[Below(4)];
        width = size[0];
        height = size[1];
    }
    // A large image starts with no pixels, as only its header is written; the real size is put in
    // below, and DecodePicture then supplies the pixels to expect.
    Picture p = RandomPicture(large ? 0 : width, large ? 0 : height, depth);
    p.width = width;
    p.height = height;
    std::string what = std::string(format->name) + " " + std::to_string(width) + "x" +
                       std::to_string(height) + "x" + std::to_string(depth);
    std::vector<unsigned char> bytes;
    // Kinds 1 to 3 are the variants of TgaVariant; 0 and 4 both mean a plain file. For a ZEV or a
    // damaged file nothing is drawn.
    int tgaKind = tga && !damaged ? Below(5) : 0;
    // In this branch p itself stays the expected picture. In the other one the expectation is
    // decoded from the final bytes, after any cut or padding.
    if (tgaKind >= 1 && tgaKind <= 3) {
        bytes = TgaVariant(p, tgaKind, &what);
    } else {
        bytes = large ? PlainHeader(format, width, height, depth) : EncodePicture(format, p, depth);
        size_t header = PlainHeader(format, 0, 0, depth).size();
        // 0 cuts inside the pixels, 1 leaves the header alone, 2 adds bytes behind, 3 leaves the
        // file whole. A damaged file never draws 3.
        int cut = large ? 1 : damaged ? Below(3) : 3;
        // With a single pixel byte, as in a 1x1 ZEV of depth 8, nothing lies between header only
        // and whole. Between would get a high end below its low end and Below a count of 0, so the
        // file becomes header only instead.
        if (cut == 0 && bytes.size() <= header + 1)
            cut = 1;
        if (cut == 0) {
            // Keeps at least one pixel byte and loses at least one. A plain 2x1 TGA of depth 24
            // has 18 + 6 = 24 bytes and is cut to 19 to 23.
            bytes.resize((size_t)Between((int)header + 1, (int)bytes.size() - 1));
            what += " cut to " + std::to_string(bytes.size()) + " bytes";
        } else if (cut == 1) {
            bytes.resize(header);
            what += " header only";
        } else if (cut == 2) {
            int extra = Between(1, 64);
            for (int i = 0; i < extra; i++)
                bytes.push_back(RandomByte());
            what += " with " + std::to_string(extra) + " bytes behind";
        }
        p = DecodePicture(format, bytes);
    }
    std::string name = NewName("load", format->extension);
    *path = WorkFolder + name;
    WriteBytes(*path, bytes);
    *command = LoadCommandOf(format);
    // Must follow DecodePicture, whose result replaces p and has an empty caption. The size is the
    // one in the header, however few bytes follow it.
    p.caption = CaptionFor(name, width, height, depth);
    *result = p;
    outcome->what = "load " + what;
}

static void AppendNoise(std::vector<unsigned char> *bytes, int count)
{
    for (int i = 0; i < count; i++)
        bytes->push_back(RandomByte());
}

// A header the reader refuses before anything is released: the picture stays.
static void LoadMalformed(Outcome *outcome, int *command, std::string *path)
{
    // The draws below use the lengths of these lists as plain numbers, 9, 7 and 7, so a longer or
    // shorter list needs its draw changed too.
    static const int zevDepths[] = {0, 1, 7, 16, 25, 31, 33, 64, 255};
    static const int tgaDepths[] = {0, 8, 14, 17, 31, 33, 255};
    // Goes in step with tgaTypeMessages: one index picks the type and the message expected for it.
    static const int tgaTypes[] = {0, 1, 3, 9, 11, 32, 255};
    // What each of tgaTypes says at depth 24 or 32, with no colour map.
    static const char *const tgaTypeMessages[] = {
        "No image data", "No colour map", "Not 8 or 16 channels", "No colour map",
        "Not 8 or 16 channels", "Huffman coded TGA not supported", "Unknown TGA image type"};
    const ImageFormat *format = RandomFormat();
    bool tga = format == &TGA_FORMAT;
    // Any size will do, 0 and 65535 included, since these files must be refused for their depth or
    // type before their size matters.
    int width = Between(0, 65535), height = Between(0, 65535);
    std::vector<unsigned char> bytes;
    std::string message;
    int kind = Below(3);
    if (!tga && kind < 2) {
        int depth = zevDepths[Below(9)];
        bytes = ZevHeader(width, height, depth);
        AppendNoise(&bytes, Between(0, 40));
        message = "Not 8, 24 or 32 channels";
        outcome->what = "load ZEV of depth " + std::to_string(depth);
    } else if (!tga) {
        bytes = ZevHeader(width, height, 24);
        // Keeps 0 to 4 bytes of a header that named a good depth. The depth message is still
        // expected, so too short a file must be refused like one with a wrong depth.
        bytes.resize((size_t)Below(5));
        message = "Not 8, 24 or 32 channels";
        outcome->what = "load ZEV of " + std::to_string(bytes.size()) + " bytes";
    } else if (kind == 0) {
        int depth = tgaDepths[Below(7)];
        bytes = TgaHeader(2, width, height, depth);
        AppendNoise(&bytes, Between(0, 40));
        message = "Not 15, 16, 24 or 32 channels";
        outcome->what = "load TGA of depth " + std::to_string(depth);
    } else if (kind == 1) {
        bytes = TgaHeader(2, width, height, 24);
        // Keeps 0 to 16 bytes. The type is byte 2 and the depth byte 16, so the depth is always
        // lost: 3 bytes still hold the type and give the depth message, while 2 bytes have lost
        // the type and give the type message.
        bytes.resize((size_t)Below(17));
        // Cut before the depth, or before the type itself.
        message = bytes.size() > 2 ? "Not 15, 16, 24 or 32 channels" : "Unknown TGA image type";
        outcome->what = "load TGA of " + std::to_string(bytes.size()) + " bytes";
    } else {
        int which = Below(7);
        int type = tgaTypes[which];
        bytes = TgaHeader(type, width, height, Below(2) ? 24 : 32);
        AppendNoise(&bytes, Between(0, 40));
        message = tgaTypeMessages[which];
        outcome->what = "load TGA of type " + std::to_string(type);
    }
    *path = WorkFolder + NewName("bad", format->extension);
    WriteBytes(*path, bytes);
    *command = LoadCommandOf(format);
    // Two boxes, the cause and then the summary of the format, each with its text as its caption
    // too.
    outcome->boxes = {{message, message}, {format->loadFailure, format->loadFailure}};
}

// A header whose surface cannot be made: after it, the empty image.
static void LoadFailedSurface(Outcome *outcome, int *command, std::string *path)
{
    // At four bytes per pixel, 32768 by 16384 needs exactly 2 GiB, 65535 by 8191 just under that,
    // and 65535 by 65535 over 17 GB, more than 32 bits can count. The rest have a side of 0. The
    // first size is listed twice and so comes up twice as often.
    static const int sizes[][2] = {{65535, 65535}, {65535, 65535}, {32768, 16384}, {30000, 16000},
                                   {0, 5}, {7, 0}, {0, 0}, {65535, 8191}};
    const ImageFormat *format = RandomFormat();
    bool tga = format == &TGA_FORMAT;
    const int *size = sizes[Below(8)];
    // Depth and type are ones the reader accepts, so the file gets past the header checks and
    // fails only at the surface.
    int depth = tga ? (Below(2) ? 24 : 32) : ZEV_DEPTHS[Below(3)];
    std::vector<unsigned char> bytes =
        tga ? TgaHeader(Below(2) ? 2 : 10, size[0], size[1], depth) : ZevHeader(size[0], size[1], depth);
    AppendNoise(&bytes, Between(0, 16));
    *path = WorkFolder + NewName("huge", format->extension);
    WriteBytes(*path, bytes);
    *command = LoadCommandOf(format);
    outcome->what = std::string("load ") + (std::string(format->name) + " ") + std::to_string(size[0]) + "x" +
                    std::to_string(size[1]) + "x" + std::to_string(depth) + " on " +
                    std::to_string(bytes.size()) + " bytes";
    outcome->boxes = {{"Cant create bitmap", "Cant create bitmap"}, {format->loadFailure, format->loadFailure}};
}

// ---------------------------------------------------------------- saves

static std::string DepthName(const WriterCase &save)
{
    return std::string(save.format->name) + " " + std::to_string(save.depth);
}

static void SaveGood(const WriterCase &save)
{
    Outcome outcome = {"", true, {}, false};
    std::string target, folder = WorkFolder;
    // The file is looked up below under exactly the name given to the dialog, so a name typed
    // without an extension must be saved without one.
    const char *extension = Below(2) ? "" : save.format->extension;
    int where = Below(3);
    if (where == 0) {
        target = WorkFolder + NewName("saved", extension);
        outcome.what = "save " + DepthName(save) + " as a new file";
    } else if (where == 1) {
        target = WorkFolder + NewName("replaced", extension);
        std::vector<unsigned char> old;
        // The old file may be longer than the new one; a save that left its tail in place would
        // fail the comparison below.
        AppendNoise(&old, Between(0, 3000));
        WriteBytes(target, old);
        outcome.what = "save " + DepthName(save) + " over a file of " + std::to_string(old.size()) + " bytes";
    } else {
        folder = WorkFolder + NewName("folder", "") + "\\";
        CreateDirectoryA(folder.c_str(), NULL);
        target = folder + NewName("saved", extension);
        outcome.what = "save " + DepthName(save) + " into a new folder";
    }
    History.push_back(outcome.what);
    RunAndCheckBoxes(SaveCommandOf(save), {target}, outcome);
    // Encoded from the model, not read from the viewer, so a save of wrong pixels cannot agree
    // with itself. After a failed surface this is the file of a 0 by 0 image.
    std::vector<unsigned char> expected = EncodePicture(save.format, Model, save.depth);
    std::vector<unsigned char> written = ReadBytes(target);
    if (written != expected)
        Fail("the saved file has " + std::to_string(written.size()) + " bytes, not the expected " +
             std::to_string(expected.size()) + (written.size() == expected.size() ? " (contents differ)" : ""));
    if (!LeftoverTempFiles(folder).empty())
        Fail("temporary files left: " + LeftoverTempFiles(folder));
    // The file goes first, because RemoveDirectoryA removes only an empty folder.
    DeleteFileA(target.c_str());
    if (folder != WorkFolder)
        RemoveDirectoryA(folder.c_str());
}

// The index is the place number drawn in SaveBad. PLACE_NAMES, PLACE_CAUSES and the cases of its
// switch share that order and must change together.
static int FailedSaveTally[8];  // failed saves, by place
static const char *const PLACE_NAMES[8] = {"new file on the full disk", "over a file on the full disk",
                                           "new file on the read-only disk", "over a file on the read-only disk",
                                           "folder vanished", "folder at the target", "read-only file",
                                           "file held open"};
// The cause a failed save at each place shows first, in zevconv's words (a
// file held open: Wine says the access is denied).
static const char *const PLACE_CAUSES[8] = {"No space left on device", "No space left on device",
                                            "Permission denied", "Permission denied",
                                            "No such file or directory", "Is a directory", "Permission denied",
                                            "Permission denied"};

static void SaveBad(const WriterCase &save)
{
    const char *message = SaveFailureMessage(save);
    // Starts with the summary box only; the cause goes in front of it once the place is settled.
    Outcome outcome = {"", true, {{message, message}}, false};
    std::string target, folder = WorkFolder, faultPath;
    DialogCloseFault fault = NO_FAULT;
    HANDLE held = INVALID_HANDLE_VALUE;
    bool holdTarget = false, readOnlyFile = false;
    int where = Below(8);
    // Without the special file systems their draws go to places 4 and 5, which any run can set up.
    // Place 1 draws no name but place 4 does, so a seed replays the same run only with the same
    // folders set.
    if ((where == 0 || where == 1) && FullFolder.empty())
        where = 4;
    if ((where == 2 || where == 3) && ReadOnlyFolder.empty())
        where = 5;
    FailedSaveTally[where]++;
    switch (where) {
    case 0:
    case 1:
        folder = FullFolder;
        // Nothing here creates existing.bin: it has to be on that file system already.
        target = folder + (where == 1 ? std::string("existing.bin") : NewName("full", ""));
        outcome.what = "save " + DepthName(save) + (where == 1 ? " over a file" : "") + " on the full disk";
        break;
    case 2:
    case 3:
        folder = ReadOnlyFolder;
        target = folder + (where == 3 ? std::string("existing.bin") : NewName("read-only", ""));
        outcome.what = "save " + DepthName(save) + (where == 3 ? " over a file" : "") + " on the read-only disk";
        break;
    case 4:
        folder = WorkFolder + NewName("vanishing", "") + "\\";
        CreateDirectoryA(folder.c_str(), NULL);
        target = folder + "picture";
        // The folder exists while the dialog is open, so the dialog can accept the path; it goes
        // away when the dialog closes, before the save writes.
        fault = REMOVE_FOLDER;
        faultPath = folder;
        outcome.what = "save " + DepthName(save) + " into a folder that vanishes";
        break;
    case 5:
        target = WorkFolder + NewName("becomes-folder", "");
        fault = MAKE_FOLDER;
        faultPath = target;
        outcome.what = "save " + DepthName(save) + " where a folder appears";
        break;
    case 6:
        target = WorkFolder + NewName("read-only-file", "");
        // The step number in the last byte makes the contents differ from one step to the next.
        WriteBytes(target, {'k', 'e', 'e', 'p', (unsigned char)Step});
        SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
        readOnlyFile = true;
        outcome.what = "save " + DepthName(save) + " over a read-only file";
        break;
    default:
        target = WorkFolder + NewName("held", "");
        WriteBytes(target, {'h', 'e', 'l', 'd', (unsigned char)Step});
        holdTarget = true;
        outcome.what = "save " + DepthName(save) + " over a file held open";
        break;
    }
    History.push_back(outcome.what);
    outcome.boxes.insert(outcome.boxes.begin(), ExpectedBox{PLACE_CAUSES[where], PLACE_CAUSES[where]});
    // Taken after the place is set up and before the command, as the state the failed save must
    // leave behind.
    bool existed = FileExists(target);
    std::vector<unsigned char> before = ReadBytes(target);
    // Share mode 0 refuses every other open while the handle lives, the test's own included. So it
    // is opened after the contents are read above and closed before they are read again below.
    if (holdTarget)
        held = CreateFileA(target.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ArmDialogCloseFault(fault, faultPath);
    RunAndCheckBoxes(SaveCommandOf(save), {target}, outcome);
    // A fault that did not strike would leave an ordinary save, and the checks below would be
    // judging the wrong case.
    if (fault != NO_FAULT && !DialogCloseFaultStruck())
        Fail("the fault did not strike when the dialog closed");
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);
    if (fault == MAKE_FOLDER) {
        if (!(GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_DIRECTORY))
            Fail("the folder at the target is gone");
        if (!LeftoverTempFiles(target + "\\").empty())
            Fail("temporary files left in the folder at the target");
        // Removes the folder and checks it at once: the call fails if the save left anything
        // inside.
        if (!RemoveDirectoryA(target.c_str()))
            Fail("the folder at the target is not empty");
    } else if (fault == REMOVE_FOLDER) {
        if (FileExists(folder))
            Fail("the vanished folder is back");
    } else {
        if (FileExists(target) != existed)
            Fail(existed ? "the existing file is gone" : "a file appeared at the target");
        if (ReadBytes(target) != before)
            Fail("the existing file changed");
    }
    if (!LeftoverTempFiles(folder).empty())
        Fail("temporary files left: " + LeftoverTempFiles(folder));
    // DeleteFileA refuses a read-only file, so the attribute must go first.
    if (readOnlyFile)
        SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Only files in the run's own folder are deleted: existing.bin must stay for later steps. A
    // folder made at the target was already removed above.
    if (folder == WorkFolder && fault != MAKE_FOLDER)
        DeleteFileA(target.c_str());
}

// ---------------------------------------------------------------- checks

// Every pixel of the view against the model: the picture centred with
// offsets truncated toward zero, black around it.
static void CheckView(void)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = VIEW_SIZE;
    info.bmiHeader.biHeight = -VIEW_SIZE;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = NULL;
    HDC windowDC = GetDC(MainWindow);
    // The section's memory is read directly through bits, which stays valid until copy is deleted.
    // At 32 bits a row needs no padding, so a pixel lies at (y * VIEW_SIZE + x) * 4.
    HBITMAP copy = CreateDIBSection(windowDC, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    HDC memory = CreateCompatibleDC(windowDC);
    HGDIOBJ displaced = SelectObject(memory, copy);
    int mismatches = 0;
    std::string first;
    for (int attempt = 0; attempt < 2; attempt++) {
        // The view is checked as the program left it; a second look, after a
        // moment, only lets a late repaint of a closed box's area land.
        if (attempt)
            Sleep(100);
        // Handles the waiting messages, pending paints among them, before the view is copied.
        PumpMessages(NULL);
        BitBlt(memory, 0, 0, VIEW_SIZE, VIEW_SIZE, windowDC, 0, 0, SRCCOPY);
        // GDI may hold calls back in a batch; without the flush the memory could be read before
        // the copy has landed in it.
        GdiFlush();
        const unsigned char *view = (const unsigned char *)bits;
        // A picture larger than the view gets a negative offset: one pixel wider gives -0.5 and so
        // 0, three wider gives -1.5 and so -1. An integer shift would round these down to -1 and
        // -2.
        int left = (int)((VIEW_SIZE - Model.width) * 0.5), top = (int)((VIEW_SIZE - Model.height) * 0.5);
        // Starts afresh for each look, so only the last one counts, and a difference that the
        // second look no longer finds is no failure.
        mismatches = 0;
        for (int y = 0; y < VIEW_SIZE; y++)
            for (int x = 0; x < VIEW_SIZE; x++) {
                int px = x - left, py = y - top;
                Rgba want = {0, 0, 0, 0};
                if (px >= 0 && py >= 0 && px < Model.width && py < Model.height)
                    want = Model.pixels[(size_t)py * Model.width + px];
                const unsigned char *got = view + ((size_t)y * VIEW_SIZE + x) * 4;
                // The bytes are blue, green, red and an unused one. Alpha cannot be seen in the
                // view; the pixel block check compares it.
                if (got[0] != want.b || got[1] != want.g || got[2] != want.r) {
                    if (mismatches++ == 0) {
                        char text[160];
                        snprintf(text, sizeof text, "view pixel (%d, %d) is %02x%02x%02x, not %02x%02x%02x", x, y,
                                 got[2], got[1], got[0], want.r, want.g, want.b);
                        first = text;
                    }
                }
            }
        if (!mismatches)
            break;
    }
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, displaced);
    DeleteDC(memory);
    DeleteObject(copy);
    ReleaseDC(MainWindow, windowDC);
    if (mismatches)
        Fail(first + " (" + std::to_string(mismatches) + " pixels differ)");
}

static RECT StartRect;  // the main window's rectangle at the start

static void CheckEverything(void)
{
    DWORD_PTR answer = 0;
    // WM_NULL does nothing but needs an answer: a window that gives none within five seconds, or
    // that the system holds to be hung, fails here instead of blocking the test.
    if (!IsWindow(MainWindow) || !IsWindowVisible(MainWindow) ||
        !SendMessageTimeoutA(MainWindow, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer)) {
        Fail("the main window is gone or does not answer");
        return;
    }
    RECT rect;
    GetWindowRect(MainWindow, &rect);
    if (!EqualRect(&rect, &StartRect))
        Fail("the window moved or changed its size");
    if (MainCaption() != Model.caption)
        Fail("caption \"" + MainCaption() + "\", not \"" + Model.caption + "\"");
    if (CurrentImage.width != Model.width || CurrentImage.height != Model.height ||
        CurrentImage.depth != Model.depth) {
        Fail("the image is " + std::to_string(CurrentImage.width) + "x" + std::to_string(CurrentImage.height) +
             "x" + std::to_string(CurrentImage.depth));
        // The loops below index the viewer's block by the model's size, so they must not run when
        // the sizes differ.
        return;
    }
    if (Model.depth == 0 && CurrentImage.pixels != NULL)
        Fail("the empty image still points at a pixel block");
    // The block: blue, green, red, alpha, bottom row first.
    for (int y = 0; y < Model.height && Failure.empty(); y++)
        for (int x = 0; x < Model.width; x++) {
            const Rgba &want = Model.pixels[(size_t)y * Model.width + x];
            // Model row y is block row height - 1 - y: with 3 rows, the top row 0 is the last one
            // in the block, row 2.
            const unsigned char *got =
                CurrentImage.pixels + (((size_t)(Model.height - 1 - y)) * Model.width + x) * 4;
            if (got[0] != want.b || got[1] != want.g || got[2] != want.r || got[3] != want.a) {
                Fail("pixel block differs at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
                // Leaves only the inner loop; the outer one ends because Failure is now set.
                break;
            }
        }
    CheckView();
    if (!LeftoverTempFiles(WorkFolder).empty())
        Fail("temporary files left: " + LeftoverTempFiles(WorkFolder));
    if (!FullFolder.empty() && !LeftoverTempFiles(FullFolder).empty())
        Fail("temporary files left on the full disk: " + LeftoverTempFiles(FullFolder));
}

// ---------------------------------------------------------------- one step

static int Tally[10];  // operations run, by kind
// Same order as the weights and the cases in RunOneOperation.
static const char *const KIND_NAMES[10] = {"good loads", "loads cut short or padded", "malformed loads",
                                           "failed surfaces", "vanished or held loads", "good saves",
                                           "failed saves", "cancelled dialogs", "unknown commands",
                                           "repaints"};

static void RunOneOperation(void)
{
    // Percentages that must add up to 100, so that the loop below ends inside the table for any
    // roll. A roll of 35 becomes 17 after good loads and 5 after damaged ones, which is below 12
    // and gives kind 2, a malformed load.
    static const int weights[10] = {18, 12, 12, 6, 6, 22, 12, 7, 2, 3};
    int roll = Below(100), kind = 0;
    while (roll >= weights[kind])
        roll -= weights[kind++];
    Tally[kind]++;

    Outcome outcome = {"", true, {}, false};
    int command = 0;
    std::string path;
    Picture loaded;
    switch (kind) {
    case 0:
    case 1: {
        LoadReadable(kind == 1, &outcome, &command, &path, &loaded);
        History.push_back(outcome.what);
        RunAndCheckBoxes(command, {path}, outcome);
        // The model changes before CheckEverything runs, which then holds the viewer to the new
        // picture.
        Model = loaded;
        DeleteFileA(path.c_str());
        break;
    }
    case 2:
        LoadMalformed(&outcome, &command, &path);
        History.push_back(outcome.what);
        RunAndCheckBoxes(command, {path}, outcome);
        DeleteFileA(path.c_str());
        break;
    case 3:
        LoadFailedSurface(&outcome, &command, &path);
        History.push_back(outcome.what);
        RunAndCheckBoxes(command, {path}, outcome);
        // The old picture was already released when the surface failed, so the empty image is
        // expected here and not the earlier one.
        Model = EmptyPicture();
        DeleteFileA(path.c_str());
        break;
    case 4: {
        const ImageFormat *format = RandomFormat();
        // Its contents never matter, since no way below lets the file be read.
        Picture p = RandomPicture(4, 3, 24);
        path = WorkFolder + NewName("gone", format->extension);
        WriteBytes(path, EncodePicture(format, p, 24));
        command = LoadCommandOf(format);
        // The first box shows nothing but the path, whichever of the three ways made the file
        // unreadable.
        outcome.boxes = {{path, path}, {format->loadFailure, format->loadFailure}};
        outcome.pathBoxes = true;
        HANDLE held = INVALID_HANDLE_VALUE;
        int way = Below(3);
        if (way == 0) {
            held = CreateFileA(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
            ArmDialogCloseFault(NO_FAULT, "");
            outcome.what = "load a file held open";
        } else {
            ArmDialogCloseFault(way == 1 ? DELETE_FILE : FILE_TO_FOLDER, path);
            outcome.what = way == 1 ? "load a file that vanishes" : "load a file that turns into a folder";
        }
        History.push_back(outcome.what);
        RunAndCheckBoxes(command, {path}, outcome);
        if (way != 0 && !DialogCloseFaultStruck())
            Fail("the fault did not strike when the dialog closed");
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        // What is left may be a file, a folder or nothing. Each call removes only its own sort and
        // fails harmlessly on the rest. The handle above must be closed first, as it also bars
        // deletion.
        DeleteFileA(path.c_str());
        RemoveDirectoryA(path.c_str());
        break;
    }
    case 5:
        SaveGood(ListMenuWriters()[Below((int)ListMenuWriters().size())]);
        break;
    case 6:
        SaveBad(ListMenuWriters()[Below((int)ListMenuWriters().size())]);
        break;
    case 7: {
        static const int commands[] = {IDM_LOAD_TGA, IDM_LOAD_ZEV, IDM_SAVE_TGA24, IDM_SAVE_TGA32,
                                       IDM_SAVE_ZEV8, IDM_SAVE_ZEV24, IDM_SAVE_ZEV32};
        command = commands[Below(7)];
        outcome.what = "cancel the dialog of command " + std::to_string(command);
        History.push_back(outcome.what);
        RunAndCheckBoxes(command, {CANCEL_DIALOG}, outcome);
        break;
    }
    case 8: {
        static const int unknown[] = {0, 1, 40000, 40009, 40100, 65535};
        command = unknown[Below(6)];
        outcome.what = "command id " + std::to_string(command);
        // An unknown command must show nothing at all, neither a dialog nor a box.
        outcome.dialogExpected = false;
        History.push_back(outcome.what);
        RunAndCheckBoxes(command, {}, outcome);
        break;
    }
    default:
        outcome.what = "repaint the whole view";
        History.push_back(outcome.what);
        // Only marks the view as needing paint; the painting is done by the time CheckView has
        // handled the messages and compares the pixels.
        InvalidateRect(MainWindow, NULL, TRUE);
        break;
    }
    // Skipped after a failure, as the state is already known to be wrong and only the first reason
    // is kept.
    if (Failure.empty())
        CheckEverything();
}

static unsigned long SettingFromEnvironment(const char *name, unsigned long fallback)
{
    const char *value = getenv(name);
    // An unset or empty variable gives the fallback; text that does not start with a number reads
    // as 0.
    return value && *value ? strtoul(value, NULL, 10) : fallback;
}

static std::string FolderFromEnvironment(const char *name)
{
    const char *value = getenv(name);
    // File names are joined straight onto the result, so the variable must end with a backslash.
    // Unset gives an empty string, which means the place is left out.
    return value ? value : "";
}

TEST(LongRun, EveryStepAgreesWithTheLastSuccessfulLoad)
{
    // Mixing in the process id gives different seeds to runs that start within the same clock
    // tick.
    unsigned long seed = SettingFromEnvironment("ZEV_LONGRUN_SEED", (GetTickCount() ^ (GetCurrentProcessId() << 16)));
    unsigned long operations = SettingFromEnvironment("ZEV_LONGRUN_OPS", 200);
    printf("long run: seed %lu, %lu operations (to replay: ZEV_LONGRUN_SEED=%lu ZEV_LONGRUN_OPS=%lu)\n", seed,
           operations, seed, operations);
    // Sends the seed out before the first operation, so it is known even if the test dies on the
    // way.
    fflush(stdout);
    Random.seed((std::mt19937::result_type)seed);
    WorkFolder = TestPath("longrun") + "\\";
    CreateDirectoryA(WorkFolder.c_str(), NULL);
    FullFolder = FolderFromEnvironment("ZEV_FULL_FOLDER");
    ReadOnlyFolder = FolderFromEnvironment("ZEV_READONLY_FOLDER");
    if (FullFolder.empty())
        printf("long run: no full file system (needs root, see with-fault-mounts.sh): left out\n");
    if (ReadOnlyFolder.empty())
        printf("long run: no read-only file system (needs root, see with-fault-mounts.sh): left out\n");
    // Must be taken before the first CheckEverything, which compares the window with it.
    GetWindowRect(MainWindow, &StartRect);

    Model = EmptyPicture();
    // Proves that the viewer starts out empty, so that a later failure belongs to an operation and
    // not to the start.
    CheckEverything();
    ASSERT_EQ(Failure, "") << "at the start (seed " << seed << ")";
    DWORD started = GetTickCount();
    for (Step = 1; Step <= (int)operations; Step++) {
        RunOneOperation();
        if (!Failure.empty())
            break;
        if (Step % 100 == 0) {
            // The difference is unsigned, so it stays right even if the tick count wraps to 0
            // during the run.
            printf("long run: %d operations, %lu s\n", Step, (unsigned long)(GetTickCount() - started) / 1000);
            fflush(stdout);
        }
    }
    if (!Failure.empty()) {
        printf("long run FAILED at operation %d of %lu, seed %lu: %s\n  %s\nthe operations before it:\n", Step,
               operations, seed, History.back().c_str(), Failure.c_str());
        // Prints up to 11 operations before the failed one, which was shown above: with 30 in the
        // history, numbers 19 to 29. Comparing i + 1 avoids a subtraction that could wrap.
        for (size_t i = History.size() > 12 ? History.size() - 12 : 0; i + 1 < History.size(); i++)
            printf("  %zu: %s\n", i + 1, History[i].c_str());
        // FAIL leaves the test, so the tallies below are printed only for a run that passed.
        FAIL() << "operation " << Step << " (" << History.back() << "): " << Failure << " (seed " << seed
               << ", replay with ZEV_LONGRUN_SEED=" << seed << " ZEV_LONGRUN_OPS=" << operations << ")";
    }
    printf("long run: %lu operations passed, seed %lu, %lu s\n", operations, seed,
           (unsigned long)(GetTickCount() - started) / 1000);
    for (int kind = 0; kind < 10; kind++)
        printf("  %4d %s\n", Tally[kind], KIND_NAMES[kind]);
    printf("  (%d of the loads cut short: a large image from its header alone)\n", LargeLoads);
    printf("failed saves, by place:\n");
    for (int place = 0; place < 8; place++)
        printf("  %4d %s\n", FailedSaveTally[place], PLACE_NAMES[place]);
    // Puts the seed and the count into the XML report as well, so a run can be repeated from the
    // report alone.
    RecordProperty("seed", std::to_string(seed));
    RecordProperty("operations", std::to_string(operations));
}
