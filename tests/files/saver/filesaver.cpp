// Saves one file over and over until it is killed: FILE SIZE. Each save holds
// SIZE bytes of one letter, A and B in turn; "saving" goes to standard output
// once the first save is done, so that a kill lands on a later one.
#include "vcl/files.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::string File = argv[1];
    const std::size_t Size = std::strtoul(argv[2], nullptr, 10);
    for (unsigned I = 0;; ++I) {
        SaveWholeFile(File, std::string(Size, char('A' + I % 2)));
        if (I == 0) {
            std::fputs("saving\n", stdout);
            std::fflush(stdout);
        }
    }
}
