// The workbench's project on disk: reads the project file, the unit sources
// and the forms into the host core's model, writes the project file back when
// its units change and a form back when it is saved, and keeps the host's own
// sections of the desktop file. Bad files never stop it: each fault is
// reported (file, line, what is wrong) and the rest is used; a form that could
// not be read is never written.
#pragma once

#include "host/core/host.h"
#include "host/formats/formfile.h"
#include "host/formats/projectfile.h"
#include "host/workbench/errors.h"
#include "vcl/files.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace workbench {

// A save refused because another program changed the file since the host last
// read or wrote it: "FILE changed on disk since it was read".
class ChangedOnDiskError : public CommandError {
public:
    explicit ChangedOnDiskError(const std::string& AFile)
        : CommandError(AFile + " changed on disk since it was read"), FFile(AFile) {}
    const std::string& File() const { return FFile; }

private:
    std::string FFile;
};

class Session {
public:
    using Reporter = std::function<void(const std::string& Message)>;
    Session(hostcore::Host& AHost, Reporter AReport);

    hostcore::Host& Host() { return FHost; }

    // Relative names are taken from the current directory. A project file that
    // cannot be read raises wbformats::FormatError and leaves the open project
    // as it was; faults in its units, sources and forms are reported.
    void OpenProject(const std::string& FileName);
    void CloseProject();
    bool HasProject() const { return FHost.HasProject(); }

    // Unit defaults to the file's base name; the form file is read when Form
    // is given and the file exists. Raises CommandError.
    void AddUnit(const std::string& FileName, const std::optional<std::string>& Unit,
                 const std::string& Form);
    void RemoveUnit(const std::string& FileName);

    // Writes the unit's form back in the form file format, and the project
    // file when the form was renamed: both files are checked first, then both
    // are written or neither. Raises ChangedOnDiskError (writing nothing)
    // when another program changed one of them since the host read or wrote
    // it, unless Overwrite says to write over that; CommandError for a form
    // that was not read whole, or a file that cannot be written. A form not
    // written stays changed.
    void SaveForm(const std::string& UnitFile, bool Overwrite = false);
    // Drops the host's changes to the file and reads it anew: a unit's form
    // file (its designer shows the file again, unchanged), or the project
    // file (what the host writes next starts from it). Raises CommandError.
    void Reload(const std::string& FileName);
    bool CanSaveForm(const std::string& UnitFile) const;
    // The designer changed the unit's form: it differs from its file until
    // saved, or (Changed false) an undo took it back to what the file holds.
    void FormChanged(const std::string& UnitFile, bool Changed = true);
    // The units whose forms changed since they were read or saved, in project order.
    std::vector<std::string> ChangedForms() const;

    // The host's sections ([Main Window], [Modules]), then the add-in's save.
    void SaveDesktop(const QWidget* MainWindow);
    void LoadDesktop();
    // The files [Modules] lists, absolute; and the main window's geometry.
    std::vector<std::string> DesktopModules() const;
    bool DesktopGeometry(int& Left, int& Top, int& Width, int& Height, bool& Maximized) const;

    // Absolute and lexically normalised, from the current directory.
    static std::string Absolute(const std::string& FileName);

    // When another program changed the project file since it was read or last
    // written: the file's name and a mark of what it holds now.
    std::optional<std::pair<std::string, std::size_t>> ProjectChangedOnDisk() const;

private:
    // Writes the changed project file, then changes the host; when the host
    // refuses, the file is put back as it was.
    void CommitProject(wbformats::ProjectFile Changed, const std::function<void()>& ChangeHost);

    struct Header {
        std::string Kind;
        std::string Index;
    };
    struct FormState {
        bool Readable = false;
        bool Changed = false;
        std::string Path;
        std::map<TComponentHandle, Header> Headers;
    };

    void Report(const std::string& Message) { FReport(Message); }
    std::optional<hostcore::ComponentSpec> ReadForm(const std::string& FormFile,
                                                    const std::string& FormName, bool Required,
                                                    wbformats::FormObject& Object, bool& Readable);
    void RecordHeaders(const std::string& UnitFile, const wbformats::FormObject& Object,
                       bool Readable, const std::string& FormFile);
    // Reports what is wrong in the host's own sections of the desktop file.
    void CheckDesktop(const std::string& Desktop);

    // A form file as it was last read or written.
    void RememberForm(const std::string& FormFile, const TFileSnapshot& Disk);
    bool FormChangedOnDisk(const std::string& FormFile) const;

    hostcore::Host& FHost;
    Reporter FReport;
    wbformats::ProjectFile FProject;
    std::map<std::string, FormState> FForms;        // by unit file
    std::map<std::string, TFileSnapshot> FFormDisk; // by form file
};

} // namespace workbench
