// One input of a batch, as the batch plans it and its manifest records it:
// a record of its own, so that the manifest needs no more of the batch.
#ifndef ZEV_TOOLS_BATCH_FILE_H
#define ZEV_TOOLS_BATCH_FILE_H

struct ImageFormat;

// One input of the batch.
struct BatchFile {
    const char *input;
    const ImageFormat *inputFormat;  // null: not a file of a format zevconv reads
    char *output;                    // DIR/name.ext (heap)
    unsigned long long work;         // bytes to read and write, estimated
    unsigned long long blockBytes;   // the pixel block it needs
};

#endif
