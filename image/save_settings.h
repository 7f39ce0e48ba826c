// The settings of a save: what a writer is asked to make beyond its path,
// apart from the format table (image_formats.h), so that a writer needs
// no more than this of it.
#ifndef ZEV_IMAGE_SAVE_SETTINGS_H
#define ZEV_IMAGE_SAVE_SETTINGS_H

#include <stddef.h>

struct FolderRefusal;

// What a save is asked to make, beyond its path: the caller's choices, passed
// with every save (MakeSaveSettings gives the defaults).
struct SaveSettings {
    int depth;     // bits per pixel, one the format's writer takes
    int pngLevel;  // PNG: the zlib level, 0 (stored) to 9, or PNG_LEVEL_FAST; 6 by default
    int threads;   // PNG: most threads the deflate may use, 1 or more; 1 by default
    size_t pngChunkBytes;  // PNG: filtered bytes deflated at a time, 0 (the default) for
                           // PNG_CHUNK_BYTES; the file's bytes depend on it, never on threads
    FolderRefusal *folderRefusal;  // where a failed save says whether the target's folder
                                   // refused the new file (file_output.h); NULL by default
};

// The PNG level of the writer's own fast deflate (fast_deflate.h).
#define PNG_LEVEL_FAST 10

// The settings of a save at depth with every other choice at its default.
inline SaveSettings MakeSaveSettings(int depth)
{
    SaveSettings settings = {depth, 6, 1, 0, NULL};
    return settings;
}

#endif
