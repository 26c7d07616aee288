/*
 * Pairs each id with its text; the length is derived, so added rows count.
 */
#include "expert/resources.h"

#include "vcl/resstr.h"

const TResourceString ModuleStringTable[] = {
    {sMenuItemCaption, "Arbo&lyn"},
    {sExpertName, "Arbolyn"},
    {sFileNotLoaded, "File, %s, is not open.  Open now?"},
};
const std::size_t ModuleStringTableSize = std::size(ModuleStringTable);
