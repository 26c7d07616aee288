// The form reader on any bytes: it reads them or raises FormatError naming the
// file and a line; a form it read is written, read again and written again,
// and must come back the same (same objects, names, types, properties and
// values) in the same bytes.
#include "host/formats/formfile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using wbformats::FormObject;

[[noreturn]] void Finding(const char* What, const std::string& Detail = "") {
    std::fprintf(stderr, "form round trip: %s\n%s\n", What, Detail.c_str());
    std::abort();
}

bool Same(const FormObject& A, const FormObject& B) {
    if (A.Kind != B.Kind || A.Name != B.Name || A.Type != B.Type || A.Index != B.Index ||
        A.Properties.size() != B.Properties.size() || A.Children.size() != B.Children.size())
        return false;
    for (std::size_t I = 0; I < A.Properties.size(); ++I)
        if (A.Properties[I].Name != B.Properties[I].Name ||
            A.Properties[I].Value != B.Properties[I].Value)
            return false;
    for (std::size_t I = 0; I < A.Children.size(); ++I)
        if (!Same(A.Children[I], B.Children[I]))
            return false;
    return true;
}

void CheckError(const wbformats::FormatError& E, const std::string& Text) {
    if (E.File != "Fuzz.qfm" || E.Line < 1)
        Finding("an error without the file or its line", E.what());
    // The line named is one the text has (or the one just past its end).
    std::size_t Lines = 1;
    for (char C : Text)
        Lines += C == '\n';
    if (std::size_t(E.Line) > Lines + 1)
        Finding("an error names a line past the end", E.what());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    FormObject First;
    try {
        First = wbformats::ParseForm(Text, "Fuzz.qfm");
    } catch (const wbformats::FormatError& E) {
        CheckError(E, Text);
        return 0;
    }
    const std::string Written = wbformats::WriteForm(First);
    FormObject Again;
    try {
        Again = wbformats::ParseForm(Written, "Fuzz.qfm");
    } catch (const wbformats::FormatError& E) {
        Finding("what was written does not read back", std::string(E.what()) + "\n" + Written);
    }
    if (!Same(First, Again))
        Finding("what was written reads back different", Written);
    if (wbformats::WriteForm(Again) != Written)
        Finding("written twice, different bytes", Written);
    return 0;
}
