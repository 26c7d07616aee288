// What the forms tests share: the folder of real forms, the components a
// form file nests as its header lines show them, and the workbench run in
// script mode on a project of its own.
#pragma once

#include "host/formats/formfile.h"
#include "tests/common/formcompare.h"
#include "tests/common/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace formstest {

namespace fs = std::filesystem;

// The folder of public form files beside the project (ARBOLYN_REALFORMS
// names another); may be absent.
fs::path RealFormsDir();
// Its *.qfm files by name, sorted; {""} when there are none, so that the
// table's one test can say why it skips.
std::vector<std::string> RealFormNames();
// A test's name for a real form's file (its letters and digits, '_' for the rest).
std::string RealFormTestName(const testing::TestParamInfo<std::string>& Info);

// One component as the file nests it: its depth below the form (the form is
// 0), name, type and, but for the form, the index of its parent in the list.
struct Nested {
    int Depth = 0;
    std::string Name;
    std::string Type;
    int Parent = -1;
    bool operator==(const Nested&) const = default;
};
std::ostream& operator<<(std::ostream& Out, const Nested& N);

// From the file's own header lines, each on a line of its own and indented
// two blanks a level, as form files are written: a reading of the file that
// does not go through the reader under test.
std::vector<Nested> HeaderLines(const std::string& Text);
// The same from the reader's tree, in pre-order.
std::vector<Nested> Flatten(const wbformats::FormObject& Form);

using testcommon::ExpectSameForm;

// A fresh folder, removed at the end of the test.
class TempDirTest : public testcommon::TempDirTest {
protected:
    TempDirTest() : testcommon::TempDirTest("forms") {}
};

struct ScriptRun {
    int Status = -1;
    std::vector<std::string> Lines; // standard output
    std::string Errors;             // standard error
};

// The workbench built beside the tests, with its add-in, playing Script in
// Folder. A sanitizer's report on standard error makes the status -1.
ScriptRun RunWorkbench(const fs::path& Folder, const std::string& Script);
// A one-unit project R.qpr in Folder, unit "U" with the form FormName.
void WriteProject(const fs::path& Folder, const std::string& FormName);

} // namespace formstest
