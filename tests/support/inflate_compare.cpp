/*
 * Inflates the same raw deflate data with zlib and with PngInflate and puts the differences into
 * words. Both drivers fill an InflateOutcome that starts as cut short with nothing consumed, and
 * change its end only when the decoder reports a finished stream or a refusal. CompareInflates
 * takes the two outcomes, and an empty string means they agree.
 */
#include "inflate_compare.h"

#include <string.h>

#include <zlib.h>

#include "png_inflate.h"

InflateOutcome InflateWithZlib(const Bytes &data)
{
    InflateOutcome outcome = {INFLATE_CUT_SHORT, Bytes(), 0};
    z_stream z;
    memset(&z, 0, sizeof z);
    // Negative window bits ask for raw deflate, with no zlib header or checksum around it, and a
    // window of 32 KB.
    if (inflateInit2(&z, -15) != Z_OK) {
        outcome.end = INFLATE_REFUSED;
        return outcome;
    }
    // An empty vector has no element 0 to point at, so NULL goes with a count of 0.
    z.next_in = data.empty() ? NULL : (Bytef *)(void *)&data[0];
    z.avail_in = (uInt)data.size();
    unsigned char piece[16384];
    for (;;) {
        z.next_out = piece;
        z.avail_out = sizeof piece;
        int status = inflate(&z, Z_NO_FLUSH);
        // Appended before the status is looked at, so the bytes made ahead of a fault are kept.
        outcome.out.insert(outcome.out.end(), piece, piece + (sizeof piece - z.avail_out));
        if (status == Z_STREAM_END) {
            outcome.end = INFLATE_ENDED;
            outcome.consumed = data.size() - z.avail_in;
            break;
        }
        if (status == Z_DATA_ERROR) {
            outcome.end = INFLATE_REFUSED;
            break;
        }
        // Z_OK with output room left means inflate wants more input. With the piece full it may
        // still hold output, so the loop goes round again; if nothing was held, that call gives
        // Z_BUF_ERROR.
        if (status == Z_BUF_ERROR || (status == Z_OK && z.avail_in == 0 && z.avail_out > 0))
            break;  // cut short: no more input
        if (status != Z_OK) {
            outcome.end = INFLATE_REFUSED;
            break;
        }
    }
    inflateEnd(&z);
    return outcome;
}

InflateOutcome InflateWithOurs(const Bytes &data, const std::vector<size_t> &pieces, size_t runStep,
                               size_t runBytes)
{
    InflateOutcome outcome = {INFLATE_CUT_SHORT, Bytes(), 0};
    PngInflate inflate;
    if (!BeginPngInflate(&inflate, runBytes)) {
        outcome.end = INFLATE_REFUSED;
        return outcome;
    }
    size_t given = 0, piece = 0;
    for (;;) {
        int status = RunPngInflate(&inflate, runStep);
        const unsigned char *run = GetPngInflateRun(&inflate);
        size_t made = CountPngInflateRun(&inflate);
        // Must come before the memset below, which overwrites the run.
        outcome.out.insert(outcome.out.end(), run, run + made);
        // Once the window is kept, the run is the caller's: scribble on it,
        // as the unfilter does.
        MovePngInflateWindow(&inflate);
        memset(GetPngInflateRun(&inflate), 0xA5, made);
        if (status == PNG_INFLATE_NEEDS_INPUT) {
            size_t room;
            unsigned char *dest = GetPngInflateRoom(&inflate, &room);
            // With pieces {3, 5} and 20 bytes of data the decoder gets 3, 5, 5, 5 and 2 bytes, as
            // long as the room allows.
            size_t want = pieces.empty() ? 0 : pieces[piece < pieces.size() ? piece : pieces.size() - 1];
            piece++;
            size_t take = data.size() - given;
            if (want > 0 && want < take)
                take = want;
            if (take > room)
                take = room;
            // While there is room, take is 0 only once all data is given. The loop then runs on,
            // so the decoder can finish from what it holds.
            if (take == 0) {
                EndPngInflateInput(&inflate);
                continue;
            }
            memcpy(dest, &data[given], take);
            AddPngInflateInput(&inflate, take);
            given += take;
            continue;
        }
        if (status == PNG_INFLATE_FULL)
            continue;
        if (status == PNG_INFLATE_STREAM_END) {
            outcome.end = INFLATE_ENDED;
            // What follows the stream in the input, handed on still.
            unsigned char rest[256];
            size_t after = 0, took;
            while ((took = TakePngInflateBytes(&inflate, rest, sizeof rest)) > 0)
                after += took;
            // Input handed over but not used is not part of the stream: 100 bytes given and 8
            // drained make 92.
            outcome.consumed = given - after;
        } else if (status == PNG_INFLATE_DAMAGED) {
            outcome.end = INFLATE_REFUSED;
        }
        break;
    }
    EndPngInflate(&inflate);
    return outcome;
}

static const char *NameEnd(InflateEnd end)
{
    return end == INFLATE_ENDED ? "ended" : end == INFLATE_CUT_SHORT ? "cut short" : "refused";
}

std::string CompareInflates(const InflateOutcome &ours, const InflateOutcome &zlib)
{
    std::string differences;
    if (ours.end != zlib.end)
        differences += std::string("ours ") + NameEnd(ours.end) + ", zlib's " + NameEnd(zlib.end) + "; ";
    if (ours.out.size() != zlib.out.size())
        differences += "ours made " + std::to_string(ours.out.size()) + " bytes, zlib's " +
                       std::to_string(zlib.out.size()) + "; ";
    size_t common = ours.out.size() < zlib.out.size() ? ours.out.size() : zlib.out.size();
    for (size_t i = 0; i < common; i++) {
        if (ours.out[i] != zlib.out[i]) {
            differences += "first different byte at " + std::to_string(i) + "; ";
            break;
        }
    }
    // consumed is set only at a stream's end, so it is compared only when both got there.
    if (ours.end == INFLATE_ENDED && zlib.end == INFLATE_ENDED && ours.consumed != zlib.consumed)
        differences += "ours ended after " + std::to_string(ours.consumed) + " input bytes, zlib's after " +
                       std::to_string(zlib.consumed) + "; ";
    return differences;
}
