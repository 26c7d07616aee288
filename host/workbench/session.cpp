/*
 * Keeps the open project's files and the host's model of them in step. Units are read lazily:
 * OpenProject hands the host only names, and the host calls back into LoadUnit as each unit opens.
 * What was read stays in FForms, FFormDisk, FLoaded and FAdded, which saving later relies on to
 * rebuild a form's text and to notice other programs' changes. Changes to the project's unit list
 * are written to disk before the host learns of them. Problems that need not stop the work go to
 * the reporter, others are thrown as CommandError.
 */
#include "host/workbench/session.h"

#include "host/formats/textfile.h"
#include "host/workbench/errors.h"
#include "host/workbench/formcomponents.h"
#include "vcl/inifiles.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string_view>
#include <unordered_set>

namespace workbench {

namespace {

using wbformats::FormatError;

const char* const sMainWindow = "Main Window";
const char* const sModules = "Modules";
using wbformats::FormObject;

// The error code overload does not throw: a path that cannot be examined counts as missing.
bool FileExists(const std::string& Path) {
    std::error_code Ec;
    return std::filesystem::exists(Path, Ec);
}

std::string BaseName(const std::string& Path) {
    return std::filesystem::path(Path).stem().string();
}

// Gives a view into Path, so Path must outlive it. "/p/a.pas" gives "/p", while "/a.pas" and a
// name without a slash both give an empty view.
std::string_view FolderOf(std::string_view Path) {
    std::size_t Slash = Path.rfind('/');
    return Slash == std::string_view::npos ? std::string_view() : Path.substr(0, Slash);
}

// The name a temporary or staging file of a save is beside ("TARGET.tmpPID-
// START-N", "TARGET.stagingPID-START-N"): TARGET, or empty for another name.
std::string_view SavedBeside(std::string_view Name) {
    // Every occurrence of a mark is tried, because the target's own name may contain one. In
    // "a.tmp.dfm.tmp12-3-1" the first ".tmp" is followed by a dot and passed over, the second by a
    // digit, which gives "a.tmp.dfm".
    for (std::string_view Mark : {".tmp", ".staging"})
        for (std::size_t At = Name.find(Mark); At != std::string_view::npos;
             At = Name.find(Mark, At + 1))
            if (At > 0 && At + Mark.size() < Name.size() && Name[At + Mark.size()] >= '0' &&
                Name[At + Mark.size()] <= '9')
                return Name.substr(0, At);
    return {};
}

// Of the files the project writes (its file, its forms), those that saves
// killed may have left files beside: those with a temporary or staging file
// beside them, and those that are symbolic links (their targets' folders are
// for RemoveStaleFiles to look at). Each folder is listed once and no file
// is looked at alone, so that a big project opens without a call a form.
std::vector<std::string> MayHaveLeftovers(const wbformats::ProjectFile& Project) {
    std::vector<std::string> Folders{std::string(FolderOf(Project.Path))};
    // Comparing with the last folder added only avoids runs of equal entries; the sort and unique
    // below remove the other duplicates.
    for (const wbformats::ProjectUnit& U : Project.Units)
        if (!U.Form.empty() && FolderOf(U.Path) != Folders.back())
            Folders.emplace_back(FolderOf(U.Path));
    std::sort(Folders.begin(), Folders.end());
    Folders.erase(std::unique(Folders.begin(), Folders.end()), Folders.end());
    std::unordered_set<std::string> Candidates; // whole names
    for (const std::string& Folder : Folders) {
        std::error_code Ec;
        // An empty Folder stands for the root, and Folder + "/" below then still gives "/name". A
        // folder that cannot be listed ends the loop through Ec and adds no candidates.
        for (std::filesystem::directory_iterator It(Folder.empty() ? "/" : Folder, Ec), End;
             !Ec && It != End; It.increment(Ec)) {
            // Must stay a named string: Beside is a view into it.
            const std::string Name = It->path().filename().string();
            std::string_view Beside = SavedBeside(Name);
            if (!Beside.empty())
                Candidates.insert(Folder + "/" + std::string(Beside));
            else if (std::error_code LinkEc; It->is_symlink(LinkEc))
                Candidates.insert(Folder + "/" + Name);
        }
    }
    std::vector<std::string> Found;
    if (Candidates.empty())
        return Found;
    // Candidates also holds targets that are not the project's, so the result is built from the
    // project's own paths found in the set.
    if (Candidates.count(Project.Path))
        Found.push_back(Project.Path);
    for (const wbformats::ProjectUnit& U : Project.Units)
        if (!U.Form.empty())
            if (std::string Form = wbformats::FormFileName(U.Path); Candidates.count(Form))
                Found.push_back(std::move(Form));
    return Found;
}

} // namespace

Session::Session(hostcore::Host& AHost, Reporter AReport)
    : FHost(AHost), FReport(std::move(AReport)) {
    // The handler captures this, so the session must not be copied or moved while it is installed.
    FHost.Events.OnUnitOpening = [this](const std::string& Unit) { return LoadUnit(Unit); };
}

Session::~Session() {
    // The host may outlive the session (and open units as it closes).
    FHost.Events.OnUnitOpening = nullptr;
}

std::string Session::Absolute(const std::string& FileName) {
    return wbformats::NormalPath(FileName);
}

// The result tells whether Object was filled, Readable whether a later save may write the file. A
// new form gives false with Readable true; a file that fails to read or parse gives false for
// both, so that SaveForm does not replace content nobody could load.
bool Session::ReadForm(const std::string& FormFile, const std::string& FormName, bool Required,
                       FormObject& Object, bool& Readable) {
    Readable = false;
    if (!Required && !FileExists(FormFile)) {
        // A new form: nothing on disk to lose, so it may be written.
        RememberForm(FormFile, {});
        Readable = true;
        return false;
    }
    try {
        std::string Text = wbformats::ReadTextFile(FormFile);
        // Taken before the parse, which moves Text away.
        RememberForm(FormFile, TFileSnapshot::Of(Text));
        Object = wbformats::ParseForm(std::move(Text), FormFile);
    } catch (const FormatError& E) {
        Report(E.what());
        return false;
    }
    // A differing name is only reported; the form still loads.
    if (!hostcore::SameName(Object.Name, FormName))
        Report(FormatError(FormFile, Object.Line,
                           "the form is named '" + Object.Name + "', the project names it '" +
                               FormName + "'")
                   .what());
    Readable = true;
    return true;
}

std::optional<hostcore::UnitFiles> Session::LoadUnit(const std::string& UnitFile) {
    const hostcore::Unit* U = FHost.FindUnit(UnitFile);
    // The order matters: a unit the host does not know is not marked as loaded. For a known one
    // the insert succeeds once, so a later opening gets nullopt and its files are not read again.
    if (U == nullptr || !FLoaded.insert(UnitFile).second)
        return std::nullopt;
    // Files of a unit added in this session may not exist yet, so their absence is no error. For
    // units listed when the project was opened, it is reported.
    const bool Added = FAdded.count(UnitFile) != 0;
    hostcore::UnitFiles Files;
    if (!Added || FileExists(UnitFile)) {
        try {
            Files.Source = wbformats::ReadTextFile(UnitFile);
        } catch (const FormatError& E) {
            Report(E.what());
        }
    }
    if (!U->FormName.empty()) {
        // The entry is made even if reading fails. Its Readable flag then lets SaveForm explain
        // why it refuses.
        FormState& State = FForms[UnitFile];
        State = FormState();
        State.Path = wbformats::FormFileName(UnitFile);
        // BuildForm records in Made what FormText later needs to turn the component tree back into
        // form text.
        if (ReadForm(State.Path, U->FormName, !Added, State.Read, State.Readable))
            Files.Form = BuildForm(State.Read, &State.Made);
    }
    return Files;
}

void Session::OpenProject(const std::string& FileName) {
    std::string Path = Absolute(FileName);
    std::vector<FormatError> Warnings;
    // Read before anything is closed: if this throws, the project that is open stays as it was.
    wbformats::ProjectFile File = wbformats::ReadProject(Path, &Warnings);
    for (const FormatError& W : Warnings)
        Report(W.what());

    // The units as the project file names them: their files are read as each opens.
    hostcore::Project P(File.Path, File.Name);
    P.Units.reserve(File.Units.size());
    for (const wbformats::ProjectUnit& U : File.Units)
        P.AddUnit(U.Path, U.Unit, U.Form);

    // The desktop file lies beside the project under the same base name: "/p/App.xyz" has
    // "/p/App.qdk". Faults found in it are reported and do not stop the opening.
    CheckDesktop(std::filesystem::path(File.Path).replace_extension(".qdk").string());
    // The open project goes first, with what was read of its units (a
    // notifier may open one while it closes); units the add-ins open while
    // the new one opens are read into the new state.
    CloseProject();
    FProject = std::move(File);
    FHost.OpenProject(std::move(P));
    // What saves killed before their rename left beside the project's files
    // goes now, not only at their next save.
    if (std::vector<std::string> Leftovers = MayHaveLeftovers(FProject); !Leftovers.empty())
        RemoveStaleFiles(Leftovers);
}

// The host closes first, since units it opens on the way still come through LoadUnit and fill
// these containers. Clearing them earlier would leave entries of the old project behind for the
// next one.
void Session::CloseProject() {
    FHost.CloseProject();
    FForms.clear();
    FFormDisk.clear();
    FLoaded.clear();
    FAdded.clear();
    FProject = {};
}

void Session::AddUnit(const std::string& FileName, const std::optional<std::string>& Unit,
                      const std::string& Form) {
    if (!FHost.HasProject())
        throw CommandError("no project open");
    std::string Path = Absolute(FileName);
    // The project file itself cannot be one of its units.
    if (FHost.FindUnit(Path) != nullptr || Path == FProject.Path)
        throw CommandError("already in the project: " + Path);
    std::string UnitName = Unit ? *Unit : BaseName(Path);

    // The file first: a unit the project file does not hold is not added.
    // Its files are read as it opens, and need not exist yet.
    wbformats::ProjectFile Changed = FProject;
    Changed.Units.push_back(wbformats::MakeProjectUnit(FProject, Path, UnitName, Form));
    // Both marks are set before the commit, because the host may open the unit while adding it,
    // and LoadUnit then has to see it as new and not yet loaded.
    FAdded.insert(Path);
    FLoaded.erase(Path);
    try {
        CommitProject(std::move(Changed), [&] { FHost.AddUnit(Path, UnitName, Form); });
    } catch (...) {
        FAdded.erase(Path);
        throw;
    }
}

// The unit's records are dropped only after the commit. If that throws they are still there, and
// if it succeeds, adding the same path again reads its files anew.
void Session::RemoveUnit(const std::string& FileName) {
    if (!FHost.HasProject())
        throw CommandError("no project open");
    std::string Path = Absolute(FileName);
    if (FHost.FindUnit(Path) == nullptr)
        throw CommandError("not in the project: " + Path);
    wbformats::ProjectFile Changed = FProject;
    std::erase_if(Changed.Units, [&](const wbformats::ProjectUnit& U) { return U.Path == Path; });
    CommitProject(std::move(Changed), [&] { FHost.RemoveUnit(Path); });
    FForms.erase(Path);
    FLoaded.erase(Path);
    FAdded.erase(Path);
}

// Works as a small transaction. A failed write throws before the host is touched; a failed host
// change writes the old project back. FProject takes the new value only when both steps succeeded.
void Session::CommitProject(wbformats::ProjectFile Changed,
                            const std::function<void()>& ChangeHost) {
    try {
        wbformats::WriteProject(Changed);
    } catch (const FormatError& E) {
        throw CommandError(E.what());
    }
    try {
        ChangeHost();
    } catch (...) {
        try {
            // Without this the write back would start from a disk state that the first write has
            // made outdated.
            FProject.Disk = Changed.Disk; // the file now holds what was just written
            wbformats::WriteProject(FProject);
        } catch (const FormatError& E) {
            Report(E.what());
        }
        // Rethrows the host's exception, as a failed write back has been handled and reported by
        // now.
        throw;
    }
    FProject = std::move(Changed);
}

// Gives the path with a hash of the present content, so that a caller can recognise a version it
// has already asked about and ask again only when the content differs.
std::optional<std::pair<std::string, std::size_t>> Session::ProjectChangedOnDisk() const {
    if (!FHost.HasProject())
        return std::nullopt;
    try {
        if (wbformats::ChangedOnDisk(FProject))
            return std::make_pair(FProject.Path,
                                  std::hash<std::string>{}(wbformats::ReadTextFile(FProject.Path)));
    } catch (const FormatError&) {
        // Unreadable now: the next write says so.
    }
    return std::nullopt;
}

bool Session::CanSaveForm(const std::string& UnitFile) const {
    auto It = FForms.find(UnitFile);
    const hostcore::Unit* U = FHost.FindUnit(UnitFile);
    return It != FForms.end() && It->second.Readable && U != nullptr && U->Form;
}

void Session::RememberForm(const std::string& FormFile, const TFileSnapshot& Disk) {
    FFormDisk[FormFile] = Disk;
}

bool Session::FormChangedOnDisk(const std::string& FormFile) const {
    auto It = FFormDisk.find(FormFile);
    try {
        // A form with no record is compared with an empty snapshot, the same one ReadForm stores
        // for a form not yet on disk.
        return ChangedSince(FormFile, It != FFormDisk.end() ? It->second : TFileSnapshot{});
    } catch (const std::system_error& E) {
        throw CommandError(FormatError(FormFile, 0, "cannot read: " + E.code().message()).what());
    }
}

// Builds the text, checks for outside changes unless Overwrite is set, prepares every file and
// only then commits. The session's records are updated after the commits, so an earlier failure
// leaves the form marked as changed.
void Session::SaveForm(const std::string& UnitFile, bool Overwrite) {
    const hostcore::Unit* U = FHost.FindUnit(UnitFile);
    if (U == nullptr || !U->Form)
        throw CommandError("no form: " + UnitFile);
    auto It = FForms.find(UnitFile);
    if (It == FForms.end() || !It->second.Readable)
        throw CommandError("the form file could not be read, so it is not written: " +
                           wbformats::FormFileName(UnitFile));
    FormState& State = It->second;
    const std::string Text = FormText(State, *U->Form);

    // The project names the form as the designer now does, so that the next
    // open finds the form it names: then the save needs both files.
    const std::string Name = U->Form->Name;
    const wbformats::ProjectUnit* Listed = FProject.FindUnit(UnitFile);
    std::optional<wbformats::ProjectFile> Renamed;
    // If the project lists Form1 and the designer now calls it MainForm, a copy of the project
    // gets the new name and is saved along with the form. An unnamed form leaves the project file
    // alone.
    if (Listed != nullptr && !Name.empty() && Listed->Form != Name) {
        Renamed = FProject;
        for (wbformats::ProjectUnit& Each : Renamed->Units)
            if (Each.Path == UnitFile)
                Each.Form = Name;
    }

    // Both are checked before either is written.
    if (!Overwrite) {
        if (FormChangedOnDisk(State.Path))
            throw ChangedOnDiskError(State.Path);
        try {
            if (Renamed && wbformats::ChangedOnDisk(FProject))
                throw ChangedOnDiskError(FProject.Path);
        } catch (const FormatError& E) {
            throw CommandError(E.what());
        }
    }
    const std::string ProjectText = Renamed ? wbformats::FormatProject(*Renamed) : std::string();
    // Follows the file being worked on, so that the handler below names the right one in its
    // message.
    const std::string* Writing = &State.Path;
    try {
        // Both made ready, flushed, beside their files; only then put in
        // place. What killed saves of either left goes first, each folder
        // listed once.
        RemoveStaleFiles(Renamed ? std::vector<std::string>{State.Path, FProject.Path}
                                 : std::vector<std::string>{State.Path});
        std::optional<TPreparedSave> FormSave, ProjectSave;
        FormSave.emplace(State.Path, Text, false);
        if (Renamed) {
            Writing = &FProject.Path;
            ProjectSave.emplace(FProject.Path, ProjectText, false);
        }
        Writing = &State.Path;
        FormSave->Commit();
        // Recorded before the project's commit: should that fail, the next attempt does not take
        // the form's new text for another program's change.
        RememberForm(State.Path, TFileSnapshot::Of(Text));
        if (ProjectSave) {
            Writing = &FProject.Path;
            ProjectSave->Commit();
        }
    } catch (const std::system_error& E) {
        throw CommandError(FormatError(*Writing, 0, "cannot write: " + E.code().message()).what());
    }
    State.Changed = false;
    FHost.FormSaved(UnitFile);
    if (!Renamed)
        return;
    // The disk state comes from the text just written, so the session's own save does not look
    // like an outside change. Listed points into FProject and must not be used after the move
    // below.
    Renamed->Disk = wbformats::DiskStateOf(ProjectText);
    FProject = std::move(*Renamed);
    // Reload compares the file's form name with this one, so it has to follow the rename.
    if (hostcore::Unit* Unit = FHost.FindUnit(UnitFile))
        Unit->FormName = Name;
}

void Session::Reload(const std::string& FileName) {
    if (FHost.HasProject() && FileName == FProject.Path) {
        try {
            std::vector<FormatError> Warnings;
            // Replaces only the session's copy; the host is not told. If reading throws, the
            // assignment does not happen and the old copy stays.
            FProject = wbformats::ReadProject(FileName, &Warnings);
            for (const FormatError& W : Warnings)
                Report(W.what());
        } catch (const FormatError& E) {
            throw CommandError(E.what());
        }
        return;
    }
    for (auto& [UnitFile, State] : FForms) {
        if (State.Path != FileName)
            continue;
        const hostcore::Unit* U = FHost.FindUnit(UnitFile);
        if (U == nullptr)
            break;
        // Starts from a blank state, so nothing recorded for the old form is mixed with the new
        // text.
        State = FormState();
        State.Path = FileName;
        std::unique_ptr<hostcore::Component> Form;
        // Required is true here, so a missing file is reported and not taken for a new form. Form
        // then stays null, the host gets no form, and Readable blocks saving.
        if (ReadForm(FileName, U->FormName, true, State.Read, State.Readable))
            Form = BuildForm(State.Read, &State.Made);
        FHost.ReplaceForm(UnitFile, std::move(Form));
        return;
    }
    throw CommandError("no form file of the project: " + FileName);
}

// Always from the form as first read: what a save wrote since is what the
// same tree writes from it again, so the text just written need not be read.
std::string Session::FormText(const FormState& State, const hostcore::Component& Form) const {
    return wbformats::WriteForm(ToFormObject(Form, State.Made, State.Read.Text));
}

// Units without a form record are ignored, so callers need not check first.
void Session::FormChanged(const std::string& UnitFile, bool Changed) {
    auto It = FForms.find(UnitFile);
    if (It != FForms.end())
        It->second.Changed = Changed;
}

// Walks the project's list, so the result has the project's order. It holds the units' paths, not
// those of their form files.
std::vector<std::string> Session::ChangedForms() const {
    std::vector<std::string> Files;
    for (const wbformats::ProjectUnit& U : FProject.Units) {
        auto It = FForms.find(U.Path);
        if (It != FForms.end() && It->second.Changed)
            Files.push_back(U.Path);
    }
    return Files;
}

void Session::SaveDesktop(const QWidget*) {
    FHost.SaveDesktop();
}

void Session::LoadDesktop() {
    // The check only reports; loading goes ahead whatever it finds.
    CheckDesktop(FHost.DesktopFileName());
    FHost.LoadDesktop();
}

std::vector<std::string> Session::DesktopModules() const {
    std::vector<std::string> Files;
    std::string Desktop = FHost.DesktopFileName();
    if (Desktop.empty() || !FileExists(Desktop))
        return Files;
    try {
        TIniFile Ini(Desktop);
        std::string Folder = std::filesystem::path(Desktop).parent_path().string();
        int Count = Ini.ReadInteger(sModules, "Count", 0);
        // Entries count from 1, and the cap keeps an absurd Count from holding up the loop. Gaps
        // are skipped: Count=3 without Module2 gives two files. Relative names are resolved
        // against the desktop file's folder.
        for (int I = 1; I <= Count && I <= 10000; ++I) {
            std::string File = Ini.ReadString(sModules, "Module" + std::to_string(I), "");
            if (!File.empty())
                Files.push_back(wbformats::NormalPath(File, Folder));
        }
    } catch (const std::exception& E) {
        FReport(E.what());
    }
    return Files;
}

// The values may be used only when the result is true, as Width and Height are overwritten before
// they are tested.
bool Session::DesktopGeometry(int& Left, int& Top, int& Width, int& Height, bool& Maximized) const {
    std::string Desktop = FHost.DesktopFileName();
    if (Desktop.empty() || !FileExists(Desktop))
        return false;
    try {
        TIniFile Ini(Desktop);
        // A missing size reads as -1 and is rejected below with zero, whereas a missing position
        // simply means 0.
        Width = Ini.ReadInteger(sMainWindow, "Width", -1);
        Height = Ini.ReadInteger(sMainWindow, "Height", -1);
        if (Width <= 0 || Height <= 0)
            return false;
        Left = Ini.ReadInteger(sMainWindow, "Left", 0);
        Top = Ini.ReadInteger(sMainWindow, "Top", 0);
        Maximized = Ini.ReadInteger(sMainWindow, "State", 0) == 2;
        return true;
    } catch (const std::exception& E) {
        FReport(E.what());
        return false;
    }
}

namespace {

std::string Trimmed(const std::string& S) {
    // Lines are split at '\n' alone, so a file with CRLF endings leaves a '\r' to strip.
    std::size_t A = S.find_first_not_of(" \t\r");
    if (A == std::string::npos)
        return {};
    std::size_t B = S.find_last_not_of(" \t\r");
    return S.substr(A, B - A + 1);
}

} // namespace

// Reads the file as text, because the reports need line numbers. It changes nothing and returns
// nothing: every fault goes to the reporter and the scan continues.
void Session::CheckDesktop(const std::string& Desktop) {
    if (Desktop.empty() || !FileExists(Desktop))
        return;
    std::string Text;
    try {
        Text = wbformats::ReadTextFile(Desktop);
    } catch (const FormatError& E) {
        Report(E.what());
        return;
    }
    // Only the host's own sections: the others belong to the add-ins.
    std::string Section;
    int Number = 0;
    std::size_t Start = 0;
    while (Start < Text.size()) {
        std::size_t End = Text.find('\n', Start);
        // The last line may lack its line break.
        if (End == std::string::npos)
            End = Text.size();
        std::string Line = Trimmed(Text.substr(Start, End - Start));
        Start = End + 1;
        // Counted before blank and comment lines are skipped, so the number matches what an editor
        // shows.
        ++Number;
        if (Line.empty() || Line[0] == ';')
            continue;
        auto Fault = [&](const std::string& What) {
            Report(FormatError(Desktop, Number, What).what());
        };
        if (Line[0] == '[') {
            std::size_t Close = Line.rfind(']');
            // For "[Main Window]" the bracket is at 12, so 11 characters are taken from 1. A
            // broken header empties Section, and the lines up to the next header are then passed
            // over.
            Section = Close == std::string::npos ? std::string() : Line.substr(1, Close - 1);
            if (Close == std::string::npos)
                Fault("section header without ']'");
            continue;
        }
        bool Window = hostcore::SameName(Section, sMainWindow);
        if (!Window && !hostcore::SameName(Section, sModules))
            continue;
        std::size_t Equals = Line.find('=');
        if (Equals == std::string::npos) {
            Fault("[" + Section + "]: not a Name=Value line");
            continue;
        }
        std::string Key = Trimmed(Line.substr(0, Equals));
        std::string Value = Trimmed(Line.substr(Equals + 1));
        // Each value of the window section must be a number, but in the modules section only
        // Count, since the other entries are file names.
        bool Numeric = Window || hostcore::SameName(Key, "Count");
        int Int = 0;
        // The range of State is tested only after a successful conversion, so one line gives at
        // most one report: "State=x" is not a number, "State=3" is out of range.
        if (Numeric && !IniStrToInt(Value, Int))
            Fault("[" + Section + "] " + Key + " is not a number: '" + Value + "'");
        else if (Window && hostcore::SameName(Key, "State") && (Int < 0 || Int > 2))
            Fault("[" + Section + "] State is not 0, 1 or 2: " + Value);
    }
}

} // namespace workbench
