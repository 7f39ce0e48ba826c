// zevconv info and zevconv compare: the two subcommands that read pictures
// without converting them (info_command.cpp, compare_command.cpp).
#ifndef ZEV_TOOLS_INFO_COMMAND_H
#define ZEV_TOOLS_INFO_COMMAND_H

// zevconv info [--json] [--pixels] [--from FORMAT] [--] FILE...: the facts
// of each file (image_facts.h) as a block of "key: value" lines, or with
// --json as one JSON object a line; --pixels decodes each file and adds its
// alpha range. argv[0] is "info". Returns the exit status: 0 every file
// read, 1 any not (each said as "zevconv: FILE: reason"), 2 a usage error.
int RunInfoCommand(int argc, char **argv);

// zevconv compare [--tolerance N] [--diff OUT] [--from FORMAT] [--] A B:
// decodes both and reports how their pixels differ. argv[0] is "compare".
// Returns the exit status, as cmp's: 0 the same pixels, 1 different (or
// of different sizes), 2 trouble (usage, a file that cannot be decoded, a
// --diff that cannot be written).
int RunCompareCommand(int argc, char **argv);

#endif
