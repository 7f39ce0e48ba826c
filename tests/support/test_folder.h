// Folders and files of one test run. Every folder is new and named for this
// process alone (mkdtemp; the process id and a count on Windows), so two runs
// of the suite on one machine never meet in a folder, whatever TMPDIR is.
#ifndef ZEV_TESTS_TEST_FOLDER_H
#define ZEV_TESTS_TEST_FOLDER_H

#include <string>

#include "test_files.h"

// Creates a new empty folder named prefix plus a unique ending under the
// temporary folder ($TMPDIR, else /tmp; GetTempPath on Windows). Returns its
// path, without a closing separator, or "" on failure.
std::string MakeTestFolder(const char *prefix);

#ifndef _WIN32
// The same, for a test that hands the folder to another user (uid 65534): the
// folder is mode 0755 and made under $TMPDIR only when every folder on the
// way there is searchable by everyone, otherwise under /tmp (a private
// TMPDIR of mode 0700 is closed to that user).
std::string MakeTestFolderForAnyUser(const char *prefix);
#endif

#ifdef _WIN32
// A path of exactly length characters, full (GetFullPathName) from folder:
// folders made under folder (at most 60 characters each), then a name of
// name_length characters, ending in ".img" when it is longer than four.
std::string MakePathOfLength(const std::string &folder, size_t length, size_t name_length);
#endif

// Removes path and everything under it. Nonzero when nothing is left.
int RemoveTestFolder(const std::string &path);

// The whole file at path is bytes: written, flushed and closed, each checked.
// Nonzero on success.
int WriteFileBytes(const std::string &path, const Bytes &bytes);

// Reads the whole file at path into *bytes. Nonzero on success, 0 when it
// cannot be opened or a read fails.
int ReadFileBytes(const std::string &path, Bytes *bytes);

// The whole file at path, or no bytes when it cannot be read.
Bytes ReadWholeFile(const std::string &path);

#endif
