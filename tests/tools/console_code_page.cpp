// Says the output code page of the console it runs in, for the test that
// zevconv.exe puts it back at exit (cmd's chcp under Wine reports its own
// notion, not the console's).
#include <stdio.h>
#include <windows.h>

int main(void)
{
    printf("console code page %u\n", GetConsoleOutputCP());
    return 0;
}
