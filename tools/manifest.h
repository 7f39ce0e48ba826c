// --manifest FILE: one JSON line per input of a batch as it finishes, and
// --skip-unchanged, which reads the lines of earlier runs back.
//
// A line (JSON Lines: one object a line, members in this order):
//   input, input_bytes, input_hash     the input's path, length and hash
//   width, height, depth               the picture as loaded (null unless converted)
//   output, output_bytes, output_hash  the output's path, and the file there now
//                                      (length and hash null when there is none)
//   status                             "converted", "skipped" or "failed"
//   message                            the file's messages joined by "; " ("" for none)
//   ms                                 milliseconds the file took
//   action                             zevconv's version and every option that
//                                      changes the bytes written
// Hashes are XXH64 (content_hash.h) as 16 hex digits. Each line goes to the
// file in one write on a descriptor opened for appending, so a killed batch
// leaves whole lines only and many batches (shards) may append to one file.
// A file interrupted by a stop has no line.
#ifndef ZEV_TOOLS_MANIFEST_H
#define ZEV_TOOLS_MANIFEST_H

#include <stddef.h>

struct BatchFile;

// Reads the manifest at path (when --skip-unchanged asks and it exists) and
// opens it for appending, for a batch of fileCount files. Returns 0 when the
// batch may go on; else the status to exit with (1), the problem said: a
// line that is not a JSON object (named by its number; nothing is then
// converted), a file that cannot be read or opened.
int OpenManifest(const char *path, int fileCount);

// The worker's side, before it converts a file: the hashes of its input and
// output are then taken from the bytes the load reads and the save writes
// (the taps of byte_tap.h), not from reading both files once more; and
// after it, whatever its outcome: the taps cleared again.
void WatchWorkedFile(void);
void EndWatchOfWorkedFile(void);

// The worker's side: the facts of the file it has just finished (outcome
// one of FILE_ in convert_file.h, seconds its time) as the text of a
// RECORD_FACTS record, into text.
void DescribeWorkedFile(const char *input, const char *output, int outcome, double seconds, char *text,
                        size_t size);

// The batch's side, for file index: a worker's RECORD_FACTS text, and a
// message line said while the file was under way.
void TakeWorkedFile(int index, const char *text);
void NoteFileMessage(int index, const char *line);

// Nonzero when file index may be skipped under --skip-unchanged: its output
// exists, and the latest line of an earlier run for its input records the
// same input hash, output path and output hash as the files have now, and
// the same action.
int IsUnchanged(int index, const BatchFile *file);

// Appends file index's line for outcome (FILE_ in convert_file.h; nothing
// for FILE_INTERRUPTED). A line that cannot be written is said.
void WriteManifestLine(int index, const BatchFile *file, int outcome);

// Nonzero once a line could not be written: the batch then exits with 1.
int HasManifestFailed(void);

#endif
