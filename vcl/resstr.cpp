/*
 * Searches the module's string table from the start; the first matching id wins, an unknown one
 * throws.
 */
#include "vcl/resstr.h"

#include <stdexcept>

std::string LoadStr(int Ident) {
    for (std::size_t I = 0; I < ModuleStringTableSize; ++I)
        if (ModuleStringTable[I].Id == Ident)
            return ModuleStringTable[I].Text;
    throw std::runtime_error("no resource string " + std::to_string(Ident));
}
