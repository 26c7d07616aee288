#include "host/formats/projectfile.h"

#include "host/formats/textfile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unordered_map>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace wbformats {

namespace {

// Deeper JSON is refused before anything copies or writes it (both recurse).
constexpr std::size_t MaxJsonNesting = 1000;

struct Fault {
    int Line = 0; // 0: none
    std::string Reason;
};

// A number that the document would not hold as written: an integer beyond 64
// bits (kept as a rounded double) or a number beyond a double's range (kept
// as infinity, which is written back as null). Such a number is refused, so
// that saving never changes a value another program put there.
bool OutOfRange(const std::string& Number) {
    errno = 0;
    if (Number.find_first_of(".eE") == std::string::npos) {
        if (Number[0] == '-')
            (void)std::strtoll(Number.c_str(), nullptr, 10);
        else
            (void)std::strtoull(Number.c_str(), nullptr, 10);
        if (errno != ERANGE)
            return false;
        errno = 0;
    }
    double V = std::strtod(Number.c_str(), nullptr);
    if (errno != ERANGE)
        return Number.find_first_of(".eE") == std::string::npos;
    // Gone to zero although some digit of the mantissa is not.
    std::size_t Exponent = Number.find_first_of("eE");
    bool Digits = Number.substr(0, Exponent).find_first_of("123456789") != std::string::npos;
    return std::isinf(V) || (V == 0 && Digits);
}

// Where the values the reader reports on start: the document, its own keys,
// each unit and each unit's keys. Kept by position rather than by path
// strings, so that a big project costs little more than its parse.
struct ValueLines {
    struct UnitKey {
        std::size_t Unit;
        std::string Key;
        int Line;
    };
    int Document = 0;
    std::vector<std::pair<std::string, int>> Keys; // the document's, in file order
    std::vector<int> Units;
    std::vector<UnitKey> UnitKeys; // in file order, so by unit

    // The last of equal keys is the one the document holds; 0 when absent.
    int Of(const std::string& Key) const {
        for (auto It = Keys.rbegin(); It != Keys.rend(); ++It)
            if (It->first == Key)
                return It->second;
        return 0;
    }
    int Of(std::size_t Unit) const { return Unit < Units.size() ? Units[Unit] : 0; }
    // The line of the unit's key, or of the unit when it has no such key.
    int Of(std::size_t Unit, const std::string& Key) const {
        auto Last = std::upper_bound(UnitKeys.begin(), UnitKeys.end(), Unit,
                                     [](std::size_t U, const UnitKey& K) { return U < K.Unit; });
        for (auto It = Last; It != UnitKeys.begin() && (It - 1)->Unit == Unit; --It)
            if ((It - 1)->Key == Key)
                return (It - 1)->Line;
        return Of(Unit);
    }
};

// Scans the text for the lines of its values; Found gets the first fault in
// it (nesting past the limit, a number out of range), or none. Up to that
// fault the JSON has been parsed already, so it is valid.
ValueLines ScanLines(const std::string& T, Fault& Found) {
    Found = {};
    ValueLines Lines;
    struct Frame {
        bool Array;
        std::size_t Index;
        std::string Key;
        bool ExpectKey;
    };
    std::vector<Frame> Stack;
    auto InUnits = [&] {
        return Stack.size() >= 2 && !Stack[0].Array && Stack[0].Key == "units" && Stack[1].Array;
    };
    // A value starts here, at the current position in the stack.
    auto Record = [&](int Line) {
        if (Stack.empty())
            Lines.Document = Line;
        else if (Stack.size() == 1 && !Stack[0].Array)
            Lines.Keys.emplace_back(Stack[0].Key, Line);
        else if (Stack.size() == 2 && InUnits())
            Lines.Units.push_back(Line);
        else if (Stack.size() == 3 && InUnits() && !Stack[2].Array)
            Lines.UnitKeys.push_back({Stack[1].Index, Stack[2].Key, Line});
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
            bool Escaped = false;
            while (I < T.size() && T[I] != '"') {
                Escaped = Escaped || T[I] == '\\';
                I += T[I] == '\\' ? 2 : 1;
            }
            ++I;
            if (!Stack.empty() && !Stack.back().Array && Stack.back().ExpectKey) {
                if (!Escaped) {
                    Stack.back().Key.assign(T, Start + 1, I - Start - 2);
                } else {
                    Json Key = Json::parse(T.substr(Start, I - Start), nullptr, false);
                    Stack.back().Key = Key.is_string() ? Key.get<std::string>() : std::string();
                }
                Stack.back().ExpectKey = false;
            } else {
                Record(Line);
            }
        } else if (C == '{' || C == '[') {
            Record(Line);
            Stack.push_back({C == '[', 0, "", C == '{'});
            if (Stack.size() > MaxJsonNesting) {
                Found = {Line, "nesting deeper than " + std::to_string(MaxJsonNesting) + " levels"};
                return Lines;
            }
            ++I;
        } else {
            Record(Line);
            std::size_t Start = I;
            while (I < T.size() && std::string_view(",]} \t\r\n").find(T[I]) == std::string::npos)
                ++I;
            if (C == '-' || (C >= '0' && C <= '9')) {
                std::string Number = T.substr(Start, I - Start);
                if (OutOfRange(Number)) {
                    if (Number.size() > 40)
                        Number = Number.substr(0, 40) + "...";
                    Found = {Line, "number out of range: " + Number};
                    return Lines;
                }
            }
        }
    }
    return Lines;
}

// Builds the document as Json::parse would, keys in file order, but finds a
// repeated key through an index of its own: the ordered object's own lookup
// walks all its keys, which would make an object of N keys quadratic to read.
// A repeated key keeps its first place and takes its last value, as with
// Json::parse.
class OrderedBuilder : public nlohmann::json_sax<Json> {
public:
    Json Root;

    bool null() override { return Put(nullptr); }
    bool boolean(bool V) override { return Put(V); }
    bool number_integer(number_integer_t V) override { return Put(V); }
    bool number_unsigned(number_unsigned_t V) override { return Put(V); }
    bool number_float(number_float_t V, const string_t&) override { return Put(V); }
    bool string(string_t& V) override { return Put(std::move(V)); }
    bool binary(binary_t& V) override { return Put(Json::binary(std::move(V))); }
    bool start_object(std::size_t) override {
        Open.push_back({Place(Json::object()), {}, {}});
        return true;
    }
    bool key(string_t& K) override {
        Open.back().Key = std::move(K);
        return true;
    }
    bool end_object() override {
        Open.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        Open.push_back({Place(Json::array()), {}, {}});
        return true;
    }
    bool end_array() override {
        Open.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& E) override {
        if (auto* P = dynamic_cast<const Json::parse_error*>(&E))
            throw *P;
        if (auto* R = dynamic_cast<const Json::out_of_range*>(&E))
            throw *R;
        throw Json::other_error::create(599, E.what(), nullptr);
    }

private:
    struct Container {
        Json* Value;
        std::string Key; // the key of the value to come, in an object
        std::unordered_map<std::string, std::size_t> Index; // an object's keys
    };

    bool Put(Json V) {
        Place(std::move(V));
        return true;
    }

    Json* Place(Json V) {
        if (Open.empty()) {
            Root = std::move(V);
            return &Root;
        }
        Container& C = Open.back();
        if (C.Value->is_array()) {
            auto& Array = C.Value->get_ref<Json::array_t&>();
            Array.push_back(std::move(V));
            return &Array.back();
        }
        // The ordered object is a vector of pairs underneath: appended to
        // directly, past its own search for the key. A small object is
        // searched as it is; a big one gets an index of its keys.
        auto& Pairs = static_cast<Json::object_t::Container&>(C.Value->get_ref<Json::object_t&>());
        std::size_t Found = Pairs.size();
        if (Pairs.size() < IndexFrom) {
            for (std::size_t I = 0; I < Pairs.size(); ++I)
                if (Pairs[I].first == C.Key) {
                    Found = I;
                    break;
                }
        } else {
            if (C.Index.empty())
                for (std::size_t I = 0; I < Pairs.size(); ++I)
                    C.Index.try_emplace(Pairs[I].first, I);
            auto [It, Added] = C.Index.try_emplace(C.Key, Pairs.size());
            Found = It->second;
        }
        if (Found < Pairs.size()) {
            Pairs[Found].second = std::move(V);
            return &Pairs[Found].second;
        }
        Pairs.emplace_back(std::move(C.Key), std::move(V));
        return &Pairs.back().second;
    }

    static constexpr std::size_t IndexFrom = 16;
    std::vector<Container> Open;
};

std::string ParseDetail(const std::string& What) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: DETAIL"
    std::size_t Colon = What.find(": ");
    return Colon == std::string::npos ? What : What.substr(Colon + 2);
}

// The units' paths read so far, to find a repeated one: open addressing over
// their positions, with each path's hash kept, so that a big project costs a
// probe a unit and no allocation.
class PathSet {
public:
    explicit PathSet(std::size_t Expected) {
        std::size_t Size = 16;
        while (Size < 2 * Expected)
            Size *= 2;
        Slots.assign(Size, {0, 0});
    }

    const ProjectUnit* Find(const std::vector<ProjectUnit>& Units, const std::string& Path,
                            std::size_t Hash) const {
        for (std::size_t I = Hash & (Slots.size() - 1);; I = (I + 1) & (Slots.size() - 1)) {
            const auto& [Position, Stored] = Slots[I];
            if (Position == 0)
                return nullptr;
            if (Stored == Hash && Units[Position - 1].Path == Path)
                return &Units[Position - 1];
        }
    }

    void Add(std::size_t Position, std::size_t Hash) {
        if (2 * ++Count > Slots.size())
            Grow();
        Put(Position + 1, Hash);
    }

private:
    void Put(std::size_t Slot, std::size_t Hash) {
        std::size_t I = Hash & (Slots.size() - 1);
        while (Slots[I].first != 0)
            I = (I + 1) & (Slots.size() - 1);
        Slots[I] = {Slot, Hash};
    }
    void Grow() {
        std::vector<std::pair<std::size_t, std::size_t>> Old = std::move(Slots);
        Slots.assign(Old.size() * 2, {0, 0});
        for (const auto& [Slot, Hash] : Old)
            if (Slot != 0)
                Put(Slot, Hash);
    }

    std::vector<std::pair<std::size_t, std::size_t>> Slots; // position + 1 (0: free), hash
    std::size_t Count = 0;
};

} // namespace

ProjectDiskState DiskStateOf(const std::string& Text) {
    return {true, Text.size(), std::hash<std::string>{}(Text)};
}

const ProjectUnit* ProjectFile::FindUnit(const std::string& UnitPath) const {
    for (const ProjectUnit& U : Units)
        if (U.Path == UnitPath)
            return &U;
    return nullptr;
}

namespace {

// Folder (already normal and absolute) joined with a relative name that has
// nothing to normalise (no empty, "." or ".." part): as NormalPath would make
// it, without its cost per part. Empty when the name has something to normalise.
std::string PlainJoin(const std::string& Folder, const std::string& File) {
    if (File.empty() || File[0] == '/' || File.back() == '/' || Folder.empty() || Folder[0] != '/')
        return {};
    for (std::size_t Start = 0; Start <= File.size();) {
        std::size_t Slash = File.find('/', Start);
        std::size_t End = Slash == std::string::npos ? File.size() : Slash;
        std::string_view Part(File.data() + Start, End - Start);
        if (Part.empty() || Part == "." || Part == "..")
            return {};
        Start = End + 1;
    }
    std::string Joined;
    Joined.reserve(Folder.size() + 1 + File.size());
    Joined = Folder;
    if (Joined.back() != '/')
        Joined += '/';
    Joined += File;
    return Joined;
}

} // namespace

std::string NormalPath(const std::string& FileName, const std::string& Base) {
    fs::path P(FileName);
    if (P.is_relative())
        P = (Base.empty() ? fs::current_path() : fs::path(Base)) / P;
    return P.lexically_normal().string();
}

ProjectChangedError::ProjectChangedError(const std::string& File)
    : FormatError(File, 0, "changed on disk since it was read"),
      Message(File + " changed on disk since it was read") {}

ProjectFile ReadProject(const std::string& Path, std::vector<FormatError>* Warnings) {
    const std::string Text = ReadTextFile(Path);
    ProjectFile Project = ParseProject(Text, Path, Warnings);
    Project.Disk = DiskStateOf(Text);
    return Project;
}

bool ChangedOnDisk(const ProjectFile& Project) {
    struct stat St {};
    if (::stat(Project.Path.c_str(), &St) != 0)
        return false;
    if (!Project.Disk.Exists || std::size_t(St.st_size) != Project.Disk.Size)
        return true;
    // The content decides: a file only touched loses nothing when written.
    return std::hash<std::string>{}(ReadTextFile(Project.Path)) != Project.Disk.Hash;
}

ProjectFile ParseProject(const std::string& Text, const std::string& Path,
                         std::vector<FormatError>* Warnings) {
    // The JSON reader takes a NUL byte for the end of the text and would drop
    // whatever follows it; JSON has no place for one, so it is refused.
    if (std::size_t Nul = Text.find('\0'); Nul != std::string::npos) {
        int Line = 1 + int(std::count(Text.begin(), Text.begin() + std::ptrdiff_t(Nul), '\n'));
        std::size_t Nl = Nul == 0 ? std::string::npos : Text.rfind('\n', Nul - 1);
        std::size_t Column = Nl == std::string::npos ? Nul + 1 : Nul - Nl;
        throw FormatError(Path, Line,
                          "malformed JSON at column " + std::to_string(Column) + ": a NUL byte");
    }
    Json Doc;
    try {
        OrderedBuilder Builder;
        Json::sax_parse(Text, &Builder);
        Doc = std::move(Builder.Root);
    } catch (const Json::parse_error& E) {
        // E.byte counts the character that failed, one past the text at its end.
        std::size_t Offset = E.byte == 0 ? 0 : std::min<std::size_t>(E.byte - 1, Text.size());
        int Line = 1 + int(std::count(Text.begin(), Text.begin() + std::ptrdiff_t(Offset), '\n'));
        std::size_t Nl = Offset == 0 ? std::string::npos : Text.rfind('\n', Offset - 1);
        std::size_t Column = Nl == std::string::npos ? Offset + 1 : Offset - Nl;
        throw FormatError(Path, Line,
                          "malformed JSON at column " + std::to_string(Column) + ": " +
                              ParseDetail(E.what()));
    } catch (const Json::exception& E) {
        // A number the reader cannot hold: the text up to it is valid, so the
        // scan finds it and its line.
        Fault Found;
        ScanLines(Text, Found);
        throw FormatError(Path, Found.Line, Found.Line ? Found.Reason : ParseDetail(E.what()));
    }
    Fault Found;
    const ValueLines Lines = ScanLines(Text, Found);
    if (Found.Line)
        throw FormatError(Path, Found.Line, Found.Reason);
    if (!Doc.is_object())
        throw FormatError(Path, Lines.Document, "the project is not a JSON object");

    auto Warn = [&](int Line, const std::string& Reason) {
        if (Warnings)
            Warnings->emplace_back(Path, Line, Reason);
    };

    ProjectFile Project;
    Project.Path = NormalPath(Path);
    const fs::path Folder = fs::path(Project.Path).parent_path();
    Project.Name = fs::path(Project.Path).stem().string();
    if (!Doc.contains("name"))
        Warn(Lines.Document, "no \"name\"; the file's base name is used");
    else if (!Doc["name"].is_string())
        Warn(Lines.Of("name"), "\"name\" is not a string; the file's base name is used");
    else
        Project.Name = Doc["name"].get<std::string>();

    if (Doc.contains("units")) {
        // Each entry is moved into its unit: the document's own "units" are
        // made afresh from the units whenever it is written.
        Json& Units = Doc["units"];
        if (!Units.is_array())
            throw FormatError(Path, Lines.Of("units"), "\"units\" is not an array");
        PathSet Seen(Units.size());
        Project.Units.reserve(Units.size());
        const std::string FolderName = Folder.string();
        for (std::size_t I = 0; I < Units.size(); ++I) {
            Json& Entry = Units[I];
            auto Skip = [&](const std::string& Key, const std::string& Reason) {
                Warn(Key.empty() ? Lines.Of(I) : Lines.Of(I, Key),
                     "unit " + std::to_string(I + 1) + ": " + Reason + "; the unit is left out");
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
            U.Path = PlainJoin(FolderName, U.File);
            if (U.Path.empty())
                U.Path = NormalPath(U.File, FolderName);
            U.Unit = Entry.value("unit", "");
            U.Form = Entry.value("form", "");
            U.Line = Lines.Of(I);
            // Looked up by path, not by a walk over the units read so far,
            // which would make a big project quadratic to read.
            const std::size_t Hash = std::hash<std::string>{}(U.Path);
            if (const ProjectUnit* First = Seen.Find(Project.Units, U.Path, Hash)) {
                Skip("file", U.File + " is already in the project (line " +
                                 std::to_string(First->Line) + ")");
                continue;
            }
            U.Source = std::move(Entry);
            Project.Units.push_back(std::move(U));
            Seen.Add(Project.Units.size() - 1, Hash);
        }
    }
    if (Doc.contains("units"))
        Doc["units"] = Json::array(); // its entries are the units' now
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

void WriteProject(ProjectFile& Project) {
    const std::string Text = FormatProject(Project);
    if (ChangedOnDisk(Project))
        throw ProjectChangedError(Project.Path);
    SaveTextFile(Project.Path, Text);
    Project.Disk = DiskStateOf(Text);
}

} // namespace wbformats
