// Resource strings: each module links its own string table and looks its texts
// up by id, as a resource would be.
#pragma once

#include <cstddef>
#include <string>

struct TResourceString {
    int Id;
    const char* Text;
};

// Defined by the module that links the window layer (a constant table).
extern const TResourceString ModuleStringTable[];
extern const std::size_t ModuleStringTableSize;

// The text with that id; an error when the table has none.
std::string LoadStr(int Ident);
