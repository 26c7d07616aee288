// The workbench's project on disk: reads the project file into the host
// core's model at open, and each unit's source and form as the unit first
// opens; writes the project file back when its units change and a form back
// when it is saved (as it was read, but for what changed), and keeps the
// host's own sections of the desktop file. Bad files never stop it: each fault is
// reported (file, line, what is wrong) and the rest is used; a form that could
// not be read is never written.
#pragma once

#include "host/core/host.h"
#include "host/formats/formfile.h"
#include "host/formats/projectfile.h"
#include "host/workbench/errors.h"
#include "host/workbench/formcomponents.h"
#include "vcl/files.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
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
    // Reads each unit's files as the host opens it (Host::Events.OnUnitOpening).
    Session(hostcore::Host& AHost, Reporter AReport);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    hostcore::Host& Host() { return FHost; }

    // Relative names are taken from the current directory. A project file that
    // cannot be read raises wbformats::FormatError and leaves the open project
    // as it was; faults in its units are reported. No unit's file is read
    // here: a unit's source and form are read as it first opens, and their
    // faults reported then.
    void OpenProject(const std::string& FileName);
    void CloseProject();
    bool HasProject() const { return FHost.HasProject(); }

    // Unit defaults to the file's base name; its files are read as it opens,
    // the form file when Form is given and the file exists. Raises CommandError.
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

    struct FormState {
        bool Readable = false;
        bool Changed = false;
        std::string Path;
        // The form as read, with its text, and which of its objects each
        // component of the designer was made from: a save writes what did not
        // change since as it was.
        wbformats::FormObject Read;
        MadeFrom Made;
    };

    void Report(const std::string& Message) { FReport(Message); }
    // The unit's files as it opens, the first time since the project opened
    // or the unit was added (the host's OnUnitOpening).
    std::optional<hostcore::UnitFiles> LoadUnit(const std::string& UnitFile);
    // Reads the form into Object; false when there is none to use (then the
    // unit keeps its empty form). Readable: a save may write the file.
    bool ReadForm(const std::string& FormFile, const std::string& FormName, bool Required,
                  wbformats::FormObject& Object, bool& Readable);
    // The text to write for the unit's form.
    std::string FormText(const FormState& State, const hostcore::Component& Form) const;
    // Reports what is wrong in the host's own sections of the desktop file.
    void CheckDesktop(const std::string& Desktop);

    // A form file as it was last read or written.
    void RememberForm(const std::string& FormFile, const TFileSnapshot& Disk);
    bool FormChangedOnDisk(const std::string& FormFile) const;

    hostcore::Host& FHost;
    Reporter FReport;
    wbformats::ProjectFile FProject;
    std::map<std::string, FormState> FForms;        // by unit file, once read
    std::map<std::string, TFileSnapshot> FFormDisk; // by form file
    std::unordered_set<std::string> FLoaded;        // units whose files were read
    std::unordered_set<std::string> FAdded;         // units whose files need not exist
};

} // namespace workbench
