// The tests' own PNG decoder, for the files the PNG writer makes: 8-bit
// samples of colour type 0, 2 or 6, not interlaced. It checks what a reader
// of any make relies on (the signature, IHDR first and whole, every chunk's
// CRC, IDAT chunks one after another, IEND last with nothing after it, one
// zlib stream that ends with the last row) and undoes the five row filters,
// through zlib's inflate alone: none of the product's PNG code.
#ifndef ZEV_TESTS_PNG_DECODER_H
#define ZEV_TESTS_PNG_DECODER_H

#include <string>

#include "test_files.h"

struct DecodedPng {
    unsigned width, height;
    Bytes ihdr;                       // IHDR's 13 bytes: the size, bit depth 8, colour type 0, 2 or 6, ...
    std::vector<std::string> chunks;  // the chunk types in file order
    Bytes rows;                       // the samples, top row first, no filter bytes
};

// Decodes file into png. Returns "" on success, otherwise what is wrong
// with the file (the first fault found).
std::string DecodePng(const Bytes &file, DecodedPng *png);

#endif
