// What a program on the portable platform (portable_platform.cpp) may change:
// where the core's messages go.
#ifndef ZEV_IMAGE_PORTABLE_PLATFORM_H
#define ZEV_IMAGE_PORTABLE_PLATFORM_H

// Receives every ShowMessage instead of standard error when set; null (the
// default) prints "text" (or "caption: text" when they differ) as a line.
extern void (*PortableMessageSink)(const char *text, const char *caption);

// Hands CurrentImage's pixel block to the caller, who releases it with
// free(), and empties CurrentImage; the next RecreateImageSurface makes a
// new block. Returns null when there is none. For a program that holds two
// pictures at once (zevconv compare) without copying the first.
unsigned char *TakePortableBlock(void);

#endif
