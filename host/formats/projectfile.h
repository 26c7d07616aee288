// The workbench project file (NAME.qpr): the project's name and its units.
//
//   {"name": "Demo", "units": [{"file": "Main.src", "unit": "Main", "form": "MainForm"},
//                              {"file": "Util.src", "unit": "Util"}]}
//
// Unit files are relative to the project file's folder (absolute ones are
// allowed). Everything the host does not know (other keys, units it could not
// read) is kept and written back, so saving never drops what another tool or a
// later version put there.
#pragma once

#include "host/formats/formaterror.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace wbformats {

struct ProjectUnit {
    std::string File; // as written in the project file
    std::string Path; // absolute and lexically normalised
    std::string Unit; // empty when missing
    std::string Form; // empty when missing
    int Line = 0;     // where the unit starts in the file, 0 for a unit added since
    nlohmann::ordered_json Source = nlohmann::ordered_json::object(); // the entry as read
};

// What the project file held when it was last read or written, to notice
// another program's change before a write would overwrite it.
struct ProjectDiskState {
    bool Exists = false;
    std::size_t Size = 0;
    std::size_t Hash = 0; // of the content
};

struct ProjectFile {
    std::string Path; // absolute and lexically normalised
    std::string Name;
    std::vector<ProjectUnit> Units;
    ProjectDiskState Disk;

    // What is written back untouched: the document as read (its "units"
    // emptied: each entry read is its unit's Source), and the entries of
    // "units" that could not be read, each with the number of readable units
    // that came before it.
    nlohmann::ordered_json Document = nlohmann::ordered_json::object();
    std::vector<std::pair<std::size_t, nlohmann::ordered_json>> Unreadable;

    // The unit whose Path is that file, or null.
    const ProjectUnit* FindUnit(const std::string& Path) const;
};

// Absolute and lexically normalised (no symbolic link followed); a relative
// name is taken from Base, or from the current directory when Base is empty.
std::string NormalPath(const std::string& FileName, const std::string& Base = "");

// Reads the project. A missing or unreadable file, malformed JSON, or a
// document that is not an object with an array of units raises FormatError.
// A unit that cannot be read (not an object, no "file", a value of the wrong
// type, the same file twice) is left out, with a FormatError in Warnings
// (when given); so is a "name" that is not a string (the base name is used).
ProjectFile ReadProject(const std::string& Path, std::vector<FormatError>* Warnings = nullptr);
// The same from the file's text; Path names the file in errors and is where
// unit files are taken from.
ProjectFile ParseProject(const std::string& Text, const std::string& Path,
                         std::vector<FormatError>* Warnings = nullptr);

// A project with no units yet, to be written to Path.
ProjectFile NewProject(const std::string& Path, const std::string& Name);

// A unit for the file (absolute, or relative to the current directory), its
// File relative to the project's folder where the file lies under it.
ProjectUnit MakeProjectUnit(const ProjectFile& Project, const std::string& FileName,
                            const std::string& Unit, const std::string& Form);

// The project file's text: the document as read with "name" and "units" as they
// are now; 2-space indented JSON ending in a line break.
std::string FormatProject(const ProjectFile& Project);

// Raised by WriteProject when the file is not what was read or last written:
// "FILE changed on disk since it was read".
class ProjectChangedError : public FormatError {
public:
    explicit ProjectChangedError(const std::string& File);
    const char* what() const noexcept override { return Message.c_str(); }

private:
    std::string Message;
};

// What a project file holding Text is on disk.
ProjectDiskState DiskStateOf(const std::string& Text);

// True when the file on disk holds other content than Project.Disk says (a
// file that is gone holds nothing that a write would lose). Raises FormatError
// when the file cannot be read.
bool ChangedOnDisk(const ProjectFile& Project);

// Writes FormatProject to Project.Path atomically and records what it wrote in
// Project.Disk; raises FormatError, and ProjectChangedError (writing nothing)
// when the file changed on disk since it was read or last written.
void WriteProject(ProjectFile& Project);

} // namespace wbformats
