// The ini accessor on any file: a key written reads back as written, every
// other key reads as before, and writing the same key and value again changes
// no byte. A write it refuses (EIniFileException) leaves the file as it was.
#include "vcl/files.h"
#include "vcl/inifiles.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

[[noreturn]] void Finding(const char* What, const std::string& Detail = "") {
    std::fprintf(stderr, "ini round trip: %s\n%s\n", What, Detail.c_str());
    std::abort();
}

const std::string& FileName() {
    // Built on the first call and then reused. The process id keeps fuzzers running side by side
    // in one folder off each other's file.
    static const std::string Name = [] {
        const char* Dir = std::getenv("TMPDIR");
        return std::string(Dir ? Dir : "/tmp") + "/ini_fuzz-" + std::to_string(::getpid()) + ".ini";
    }();
    return Name;
}

std::string Bytes() {
    std::string Content;
    ReadWholeFile(FileName(), Content);
    return Content;
}

bool SameName(const std::string& A, const std::string& B) {
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I) {
        // Folds ASCII letters only, whatever the locale; other bytes must match exactly.
        auto L = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
        if (L(A[I]) != L(B[I]))
            return false;
    }
    return true;
}

std::string Trimmed(const std::string& S) {
    // For "\t a b " B is 2 and E is 4, giving "a b". A string of blanks only has no B, and E goes
    // unused.
    std::size_t B = S.find_first_not_of(" \t"), E = S.find_last_not_of(" \t");
    return B == std::string::npos ? "" : S.substr(B, E - B + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    FuzzedDataProvider In(Data, Size);
    // The order and the length limits decide how an input's bytes are split, so changing either
    // gives saved inputs another meaning.
    const std::string Section = In.ConsumeRandomLengthString(24);
    const std::string Ident = In.ConsumeRandomLengthString(24);
    const std::string Value = In.ConsumeRandomLengthString(40);
    const std::string OtherSection = In.ConsumeRandomLengthString(24);
    const std::string OtherIdent = In.ConsumeRandomLengthString(24);
    const std::string Content = In.ConsumeRemainingBytesAsString();
    SaveWholeFile(FileName(), Content);

    TIniFile Ini(FileName());
    const std::string Missing = "\x01missing";
    // Read before the write, for comparison after it. The unusual default tells an absent key from
    // an empty one.
    const std::string Other = Ini.ReadString(OtherSection, OtherIdent, Missing);
    // " Font" and "font" count as one name here: when both section and key match so, the write may
    // change the other key, and its check is skipped.
    const bool Same = SameName(Trimmed(Section), Trimmed(OtherSection)) &&
                      SameName(Trimmed(Ident), Trimmed(OtherIdent));
    try {
        Ini.WriteString(Section, Ident, Value);
    } catch (const EIniFileException&) {
        if (Bytes() != Content)
            Finding("a refused write changed the file");
        return 0;
    }
    const std::string Written = Bytes();
    const std::string Read = Ini.ReadString(Section, Ident, Missing);
    if (Read != Value)
        Finding("a value written reads back different", "read '" + Read + "' for '" + Value + "'");
    if (!Same && Ini.ReadString(OtherSection, OtherIdent, Missing) != Other)
        Finding("another key changed", OtherSection + "/" + OtherIdent);
    // Outside the try: having accepted this write once, the accessor must accept it again, and a
    // refusal ends the run as an uncaught exception.
    Ini.WriteString(Section, Ident, Value);
    if (Bytes() != Written)
        Finding("written twice, different bytes");
    return 0;
}
