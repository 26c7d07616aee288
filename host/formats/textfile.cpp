#include "host/formats/textfile.h"

#include "host/formats/formaterror.h"
#include "vcl/files.h"

#include <cerrno>
#include <cstring>

namespace wbformats {

std::string ReadTextFile(const std::string& Path) {
    std::string Content;
    try {
        // A false return brings no error code, so the ENOENT text is supplied here.
        if (!ReadWholeFile(Path, Content))
            throw FormatError(Path, 0, std::string("cannot open: ") + std::strerror(ENOENT));
    } catch (const std::system_error& E) {
        throw FormatError(Path, 0, "cannot read: " + E.code().message());
    }
    return Content;
}

void SaveTextFile(const std::string& Path, const std::string& Content) {
    try {
        SaveWholeFile(Path, Content);
    } catch (const std::system_error& E) {
        throw FormatError(Path, 0, "cannot write: " + E.code().message());
    }
}

} // namespace wbformats
