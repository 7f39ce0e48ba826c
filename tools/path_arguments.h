// The path arguments of zevconv's command line, as inputs. On POSIX the
// shell has expanded the wildcards: they are taken as they are. On Windows
// a shell passes wildcards on as typed: an argument with * or ? that was not
// quoted on the command line becomes the names in its folder that match it
// (any case, "." and ".." never), sorted as the system compares names
// (without regard to case); one that matches nothing is a usage error naming
// it; a quoted one is taken as it is.
#ifndef ZEV_TOOLS_PATH_ARGUMENTS_H
#define ZEV_TOOLS_PATH_ARGUMENTS_H

// The program's arguments as UTF-8, argc and argv as main has them: on
// Windows split again from the UTF-16 command line as the C library splits
// it, since argv came through the ANSI code page, which may not hold the
// names (every Windows before 10 version 1903 ignores the manifest's UTF-8);
// elsewhere argv itself. The strings live as long as the process.
char **ReadArguments(int *argc, char **argv);

// Passes each of the count paths (which point into argv, in its order) to
// add, expanded as above. Returns 0 when all went, else the status to exit
// with, the message said: 2 for a usage error, 1 when memory ran out.
int AddPathArguments(int argc, char **argv, const char *const *paths, int count, int (*add)(const char *path));

#endif
