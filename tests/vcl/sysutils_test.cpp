/*
 * Checks string formatting and file-name comparison with tables of cases, looping over each table
 * and naming the failing row in the message. The file-name table runs under two default locales,
 * and the fixture puts the C locale back after each run.
 */
#include "vcl/sysutils.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <string>

namespace {

// Arguments go in as plain data: an argument of "100% {} %s %d" comes out unchanged, because
// inserted text is not scanned again. Surplus arguments are ignored.
TEST(FormatTest, ReplacesEachDirectiveWithItsArgumentAsData) {
    struct {
        const char* Fmt;
        std::initializer_list<std::string> Args;
        const char* Expected;
    } Cases[] = {
        {"File, %s, is not open.  Open now?",
         {"/p/a.pas"},
         "File, /p/a.pas, is not open.  Open now?"},
        {"%s and %s", {"a", "b"}, "a and b"},
        {"%s", {"100% {} %s %d"}, "100% {} %s %d"},
        {"100%% of %s", {"x"}, "100% of x"},
        {"no directive", {}, "no directive"},
        {"extra %s", {"a", "ignored"}, "extra a"},
        {"%s", {""}, ""},
        {"", {}, ""},
        {"ünï %s", {"cødé"}, "ünï cødé"},
    };
    for (auto& C : Cases)
        EXPECT_EQ(Format(C.Fmt, C.Args), C.Expected) << C.Fmt;
}

TEST(FormatTest, RaisesOnAMissingArgumentOrAnUnknownDirective) {
    struct {
        const char* Fmt;
        std::initializer_list<std::string> Args;
    } Bad[] = {
        {"%s", {}}, {"%s and %s", {"one"}}, {"trailing %", {}}, {"%d", {"1"}}, {"%5s", {"x"}}};
    for (auto& C : Bad)
        EXPECT_THROW(Format(C.Fmt, C.Args), Exception) << C.Fmt;
    // Thrown by hand rather than with EXPECT_THROW, because the message is inspected too: it has
    // to quote the format text.
    try {
        Format("File, %s, is not open.", {});
        FAIL();
    } catch (const Exception& E) {
        EXPECT_NE(std::string(E.what()).find("File, %s, is not open."), std::string::npos);
    }
}

class FileNameTest : public ::testing::Test {
protected:
    // The default locale is process-wide, so a German one left set would reach later tests.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

struct NameCase {
    const char* A;
    const char* B;
    bool Same;
};

// Letter case is ignored, beyond ASCII as well, but accents, trailing blanks and a missing
// extension count as differences.
const NameCase CommonCases[] = {
    {"/p/Unit1.pas", "/p/unit1.PAS", true},
    {"/p/Unit1.pas", "/p/Unit1.pas", true},
    {"/p/Unit1.pas", "/p/Unit2.pas", false},
    {"/p/Unit1.pas", "/p/Unit1.pas ", false},
    {"/p/Unit1.pas", "/p/Unit1", false},
    {"", "", true},
    {"", "a", false},
    {"/p/Ärger.pas", "/p/ärger.PAS", true},
    {"/p/Ärger.pas", "/p/Arger.pas", false},
};

TEST_F(FileNameTest, UnderTheCLocale) {
    QLocale::setDefault(QLocale::c());
    for (auto& C : CommonCases)
        EXPECT_EQ(AnsiSameFileName(C.A, C.B), C.Same) << C.A << " / " << C.B;
}

TEST_F(FileNameTest, UnderAUserLocale) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (auto& C : CommonCases)
        EXPECT_EQ(AnsiSameFileName(C.A, C.B), C.Same) << C.A << " / " << C.B;
}

} // namespace
