// PNG files for fixtures, built here with zlib alone: the smallest valid
// file of a picture (one IDAT, every row filtered with None), so that a test
// of the viewer or of zevconv can hand them a PNG without going through the
// product's own writer.
#ifndef ZEV_TESTS_PNG_FIXTURE_H
#define ZEV_TESTS_PNG_FIXTURE_H

#include "test_files.h"

// A PNG of the picture: grey (colour type 0, the red channel) at depth 8,
// RGB (2) at 24, RGBA (6) at 32; 8 bits a sample, not interlaced.
Bytes MakePng(int width, int height, int depth, PixelSource *pixel);

#endif
