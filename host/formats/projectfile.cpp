#include "host/formats/projectfile.h"

#include "host/formats/textfile.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace wbformats {

namespace {

// Deeper JSON is refused before anything copies or writes it (both recurse).
constexpr std::size_t MaxJsonNesting = 1000;

// The line where each value starts, by its path ("/units/0/file"), for values
// up to three levels deep; TooDeep gets the line where the nesting first goes
// past the limit, or 0. The JSON has already been parsed, so it is valid.
std::map<std::string, int> ValueLines(const std::string& T, int& TooDeep) {
    TooDeep = 0;
    std::map<std::string, int> Lines;
    struct Frame {
        bool Array;
        std::string Path;
        std::size_t Index;
        std::string Key;
        bool ExpectKey;
    };
    std::vector<Frame> Stack;
    auto Here = [&]() -> std::string {
        if (Stack.empty() || Stack.size() > 3)
            return "";
        const Frame& F = Stack.back();
        return F.Path + "/" + (F.Array ? std::to_string(F.Index) : F.Key);
    };
    auto Record = [&](const std::string& Path, int Line) {
        if (Stack.size() <= 3)
            Lines[Path] = Line;
    };
    int Line = 1;
    std::size_t I = T.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (I < T.size()) {
        char C = T[I];
        if (C == '\n') {
            ++Line;
            ++I;
        } else if (C == ' ' || C == '\t' || C == '\r' || C == ':') {
            ++I;
        } else if (C == ',') {
            if (!Stack.empty()) {
                if (Stack.back().Array)
                    ++Stack.back().Index;
                else
                    Stack.back().ExpectKey = true;
            }
            ++I;
        } else if (C == '}' || C == ']') {
            if (!Stack.empty())
                Stack.pop_back();
            ++I;
        } else if (C == '"') {
            std::size_t Start = I++;
            while (I < T.size() && T[I] != '"')
                I += T[I] == '\\' ? 2 : 1;
            ++I;
            if (!Stack.empty() && !Stack.back().Array && Stack.back().ExpectKey) {
                Stack.back().Key = Json::parse(T.substr(Start, I - Start)).get<std::string>();
                Stack.back().ExpectKey = false;
            } else {
                Record(Here(), Line);
            }
        } else if (C == '{' || C == '[') {
            std::string Path = Here();
            Record(Path, Line);
            Stack.push_back({C == '[', Path, 0, "", C == '{'});
            if (Stack.size() > MaxJsonNesting) {
                TooDeep = Line;
                return Lines;
            }
            ++I;
        } else {
            Record(Here(), Line);
            while (I < T.size() && std::string_view(",]} \t\r\n").find(T[I]) == std::string::npos)
                ++I;
        }
    }
    return Lines;
}

int LineOf(const std::map<std::string, int>& Lines, const std::string& Path) {
    auto It = Lines.find(Path);
    return It == Lines.end() ? 0 : It->second;
}

std::string ParseDetail(const std::string& What) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: DETAIL"
    std::size_t Colon = What.find(": ");
    return Colon == std::string::npos ? What : What.substr(Colon + 2);
}

} // namespace

const ProjectUnit* ProjectFile::FindUnit(const std::string& UnitPath) const {
    for (const ProjectUnit& U : Units)
        if (U.Path == UnitPath)
            return &U;
    return nullptr;
}

std::string NormalPath(const std::string& FileName, const std::string& Base) {
    fs::path P(FileName);
    if (P.is_relative())
        P = (Base.empty() ? fs::current_path() : fs::path(Base)) / P;
    return P.lexically_normal().string();
}

ProjectFile ReadProject(const std::string& Path, std::vector<FormatError>* Warnings) {
    const std::string Text = ReadTextFile(Path);
    Json Doc;
    try {
        Doc = Json::parse(Text);
    } catch (const Json::parse_error& E) {
        // E.byte counts the character that failed, one past the text at its end.
        std::size_t Offset = E.byte == 0 ? 0 : std::min<std::size_t>(E.byte - 1, Text.size());
        int Line = 1 + int(std::count(Text.begin(), Text.begin() + std::ptrdiff_t(Offset), '\n'));
        std::size_t Nl = Offset == 0 ? std::string::npos : Text.rfind('\n', Offset - 1);
        std::size_t Column = Nl == std::string::npos ? Offset + 1 : Offset - Nl;
        throw FormatError(Path, Line,
                          "malformed JSON at column " + std::to_string(Column) + ": " +
                              ParseDetail(E.what()));
    }
    int TooDeep;
    const std::map<std::string, int> Lines = ValueLines(Text, TooDeep);
    if (TooDeep)
        throw FormatError(Path, TooDeep,
                          "nesting deeper than " + std::to_string(MaxJsonNesting) + " levels");
    if (!Doc.is_object())
        throw FormatError(Path, LineOf(Lines, ""), "the project is not a JSON object");

    auto Warn = [&](int Line, const std::string& Reason) {
        if (Warnings)
            Warnings->emplace_back(Path, Line, Reason);
    };

    ProjectFile Project;
    Project.Path = NormalPath(Path);
    const fs::path Folder = fs::path(Project.Path).parent_path();
    Project.Name = fs::path(Project.Path).stem().string();
    if (!Doc.contains("name"))
        Warn(LineOf(Lines, ""), "no \"name\"; the file's base name is used");
    else if (!Doc["name"].is_string())
        Warn(LineOf(Lines, "/name"), "\"name\" is not a string; the file's base name is used");
    else
        Project.Name = Doc["name"].get<std::string>();

    if (Doc.contains("units")) {
        const Json& Units = Doc["units"];
        if (!Units.is_array())
            throw FormatError(Path, LineOf(Lines, "/units"), "\"units\" is not an array");
        for (std::size_t I = 0; I < Units.size(); ++I) {
            const Json& Entry = Units[I];
            const std::string At = "/units/" + std::to_string(I);
            const std::string Which = "unit " + std::to_string(I + 1) + ": ";
            auto Skip = [&](const std::string& Key, const std::string& Reason) {
                int Line = LineOf(Lines, At + "/" + Key);
                Warn(Line ? Line : LineOf(Lines, At), Which + Reason + "; the unit is left out");
                Project.Unreadable.emplace_back(Project.Units.size(), Entry);
            };
            if (!Entry.is_object()) {
                Skip("", "not an object");
                continue;
            }
            if (!Entry.contains("file")) {
                Skip("", "no \"file\"");
                continue;
            }
            bool Bad = false;
            for (const char* Key : {"file", "unit", "form"}) {
                if (Entry.contains(Key) && !Entry[Key].is_string()) {
                    Skip(Key, std::string("\"") + Key + "\" is not a string");
                    Bad = true;
                    break;
                }
            }
            if (Bad)
                continue;
            ProjectUnit U;
            U.File = Entry["file"].get<std::string>();
            if (U.File.empty()) {
                Skip("file", "\"file\" is empty");
                continue;
            }
            U.Path = NormalPath(U.File, Folder.string());
            U.Unit = Entry.value("unit", "");
            U.Form = Entry.value("form", "");
            U.Line = LineOf(Lines, At);
            U.Source = Entry;
            if (const ProjectUnit* First = Project.FindUnit(U.Path)) {
                Skip("file", U.File + " is already in the project (line " +
                                 std::to_string(First->Line) + ")");
                continue;
            }
            Project.Units.push_back(std::move(U));
        }
    }
    Project.Document = std::move(Doc);
    return Project;
}

ProjectFile NewProject(const std::string& Path, const std::string& Name) {
    ProjectFile Project;
    Project.Path = NormalPath(Path);
    Project.Name = Name;
    Project.Document = Json::object();
    Project.Document["name"] = Name;
    Project.Document["units"] = Json::array();
    return Project;
}

ProjectUnit MakeProjectUnit(const ProjectFile& Project, const std::string& FileName,
                            const std::string& Unit, const std::string& Form) {
    ProjectUnit U;
    U.Path = NormalPath(FileName);
    U.Unit = Unit;
    U.Form = Form;
    fs::path Relative = fs::path(U.Path).lexically_relative(fs::path(Project.Path).parent_path());
    U.File = Relative.empty() ? U.Path : Relative.string();
    return U;
}

std::string FormatProject(const ProjectFile& Project) {
    Json Doc = Project.Document.is_object() ? Project.Document : Json::object();
    if (!Doc.contains("name") || Doc["name"].is_string())
        Doc["name"] = Project.Name;
    Json Units = Json::array();
    auto Unreadable = Project.Unreadable.begin();
    for (std::size_t I = 0; I <= Project.Units.size(); ++I) {
        for (; Unreadable != Project.Unreadable.end() &&
               (Unreadable->first <= I || I == Project.Units.size());
             ++Unreadable)
            Units.push_back(Unreadable->second);
        if (I == Project.Units.size())
            break;
        const ProjectUnit& U = Project.Units[I];
        Json Entry = U.Source.is_object() ? U.Source : Json::object();
        Entry["file"] = U.File.empty() ? MakeProjectUnit(Project, U.Path, "", "").File : U.File;
        if (!U.Unit.empty() || Entry.contains("unit"))
            Entry["unit"] = U.Unit;
        if (!U.Form.empty() || Entry.contains("form"))
            Entry["form"] = U.Form;
        Units.push_back(std::move(Entry));
    }
    Doc["units"] = std::move(Units);
    try {
        return Doc.dump(2) + "\n";
    } catch (const Json::exception& E) {
        throw FormatError(Project.Path, 0, std::string("cannot write: ") + E.what());
    }
}

void WriteProject(const ProjectFile& Project) {
    SaveTextFile(Project.Path, FormatProject(Project));
}

} // namespace wbformats
