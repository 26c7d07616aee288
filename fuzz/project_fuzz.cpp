// The project reader on any bytes: it reads them or raises FormatError naming
// the file (and a line where the fault has one); a project it read is
// written, read again and written again, and must come back the same (name,
// units, what it could not read, the rest of the document) in the same bytes.
#include "host/formats/projectfile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using wbformats::FormatError;
using wbformats::ProjectFile;

const std::string FileName = "/fuzz/Fuzz.qpr";

[[noreturn]] void Finding(const char* What, const std::string& Detail = "") {
    std::fprintf(stderr, "project round trip: %s\n%s\n", What, Detail.c_str());
    std::abort();
}

bool Same(const ProjectFile& A, const ProjectFile& B) {
    if (A.Name != B.Name || A.Units.size() != B.Units.size() || A.Unreadable != B.Unreadable)
        return false;
    for (std::size_t I = 0; I < A.Units.size(); ++I) {
        const auto &U = A.Units[I], &V = B.Units[I];
        if (U.File != V.File || U.Path != V.Path || U.Unit != V.Unit || U.Form != V.Form ||
            U.Source != V.Source)
            return false;
    }
    // The rest of the document: kept as it was read.
    auto Rest = [](nlohmann::ordered_json D, bool DropName) {
        if (D.is_object()) {
            D.erase("units");
            if (DropName)
                D.erase("name");
        }
        return D;
    };
    return Rest(A.Document, false) == Rest(B.Document, !A.Document.contains("name"));
}

std::size_t Lines(const std::string& Text) {
    std::size_t N = 1;
    for (char C : Text)
        N += C == '\n';
    return N;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    ProjectFile First;
    std::vector<FormatError> Warnings;
    try {
        First = wbformats::ParseProject(Text, FileName, &Warnings);
    } catch (const FormatError& E) {
        if (E.File != FileName || E.Line < 0 || std::size_t(E.Line) > Lines(Text))
            Finding("an error without the file or with a line it does not have", E.what());
        return 0;
    }
    for (const FormatError& W : Warnings)
        if (W.File != FileName || W.Line < 1 || std::size_t(W.Line) > Lines(Text))
            Finding("a warning without the file or its line", W.what());
    std::string Written;
    try {
        Written = wbformats::FormatProject(First);
    } catch (const FormatError& E) {
        Finding("a project read cannot be written", E.what());
    }
    ProjectFile Again;
    try {
        Again = wbformats::ParseProject(Written, FileName);
    } catch (const FormatError& E) {
        Finding("what was written does not read back", std::string(E.what()) + "\n" + Written);
    }
    if (!Same(First, Again))
        Finding("what was written reads back different", Written);
    if (wbformats::FormatProject(Again) != Written)
        Finding("written twice, different bytes", Written);
    return 0;
}
