/*
 * Takes a copy of CurrentImage and compares the live record with it later.
 */
#include "record_checks.h"

RecordCopy CopyRecord(void)
{
    RecordCopy copy;
    // record.pixels still points at the live block; only copy.pixels has bytes of its own.
    copy.record = CurrentImage;
    if (CurrentImage.pixels)
        copy.pixels.assign(CurrentImage.pixels,
                           CurrentImage.pixels + (size_t)CurrentImage.width * (size_t)CurrentImage.height * 4);
    return copy;
}

int IsImageEmpty(void)
{
    return CurrentImage.width == 0 && CurrentImage.height == 0 && CurrentImage.depth == 0 &&
           CurrentImage.pixels == NULL;
}

int IsRecordUnchanged(const RecordCopy &before)
{
    // The pixels are copied and compared only once size and address match.
    return CurrentImage.width == before.record.width && CurrentImage.height == before.record.height &&
           CurrentImage.depth == before.record.depth && CurrentImage.pixels == before.record.pixels &&
           CopyRecord().pixels == before.pixels;
}
