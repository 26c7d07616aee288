// Resource strings: each module links its own string table and looks its texts
// up by id, as a resource would be.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

struct TResourceString {
    int Id;
    const char* Text;
};

// Defined by the module that uses the strings (a constant table).
extern const TResourceString ModuleStringTable[];
extern const std::size_t ModuleStringTableSize;

// The text with that id.  Inline, so that the table is reached from the
// module's own code and not from the window layer's library.
inline std::string LoadStr(int Ident) {
    for (std::size_t I = 0; I < ModuleStringTableSize; ++I)
        if (ModuleStringTable[I].Id == Ident)
            return ModuleStringTable[I].Text;
    throw std::runtime_error("no resource string " + std::to_string(Ident));
}
