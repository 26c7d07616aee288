/*
 * Holds the component tree of a form, the units of a project, and the rules that classify
 * component types and check property values. BuildComponent turns a nested specification into a
 * tree and then has DeriveKinds settle which components are controls and containers, a step that
 * needs the whole tree in place. Parents own their children and children point back, so Insert and
 * Detach must keep both sides in step. Tree walks use an explicit stack instead of recursion, so
 * deep nesting does not use up the call stack. Project finds units through an index by file name
 * that it fills and repairs during lookups.
 */
#include "host/core/projectmodel.h"

#include <algorithm>
#include <atomic>
#include <set>

namespace hostcore {

namespace {

// Looked up by exact spelling, case included. A type found neither here nor in MenuClasses counts
// as unknown, and DeriveKinds then judges it by its bounds and its place in the tree.
const std::set<std::string> ControlClasses = {
    "TForm",        "TFrame",    "TPanel",      "TGroupBox", "TScrollBox",   "TPageControl",
    "TTabSheet",    "TToolBar",  "TRadioGroup", "TButton",   "TBitBtn",      "TSpeedButton",
    "TLabel",       "TEdit",     "TMemo",       "TCheckBox", "TRadioButton", "TListBox",
    "TComboBox",    "TImage",    "TShape",      "TBevel",    "TSplitter",    "TStatusBar",
    "TProgressBar", "TTrackBar", "TTreeView",   "TListView", "TStringGrid"};

// Every name here must be in ControlClasses too: DeriveKinds consults this set just for known
// types, and being listed here does not make a type known.
const std::set<std::string> ContainerClasses = {"TForm",     "TFrame",     "TPanel",
                                                "TGroupBox", "TScrollBox", "TPageControl",
                                                "TTabSheet", "TToolBar",   "TRadioGroup"};

const std::set<std::string> MenuClasses = {"TMainMenu", "TPopupMenu", "TMenuItem"};

// Shared by all components and counted up from 1, so a destroyed component's id does not come back
// for a new one. Atomic, so that concurrent constructions draw different ids.
std::atomic<std::uintptr_t> NextComponentId{1};

std::string Trim(const std::string& S) {
    std::size_t First = S.find_first_not_of(" \t");
    if (First == std::string::npos)
        return {};
    std::size_t Last = S.find_last_not_of(" \t");
    return S.substr(First, Last - First + 1);
}

// One of the two is enough; a position alone, such as Left and Top, does not count, as non-visual
// components may be stored with one.
bool HasBounds(const PropertyList& Properties) {
    return std::any_of(Properties.begin(), Properties.end(), [](const Property& P) {
        return SameName(P.Name, "Width") || SameName(P.Name, "Height");
    });
}

} // namespace

bool IsControlClass(const std::string& Type) {
    return ControlClasses.count(Type) != 0;
}
bool IsContainerClass(const std::string& Type) {
    return ContainerClasses.count(Type) != 0;
}
bool IsMenuClass(const std::string& Type) {
    return MenuClasses.count(Type) != 0;
}
// Merging through a set gives the names sorted and without duplicates. TForm is taken out of this
// list but stays a control class.
std::vector<std::string> DesignerClasses() {
    std::set<std::string> All(MenuClasses);
    All.insert(ControlClasses.begin(), ControlClasses.end());
    All.erase("TForm");
    return {All.begin(), All.end()};
}

bool IsValidIdentifier(const std::string& Name) {
    // ASCII only, whatever the locale says a letter is.
    auto Letter = [](char Ch) {
        return (Ch >= 'a' && Ch <= 'z') || (Ch >= 'A' && Ch <= 'Z') || Ch == '_';
    };
    auto Digit = [](char Ch) { return Ch >= '0' && Ch <= '9'; };
    // The empty test must come first: it guards both Name[0] and the begin() + 1 below.
    if (Name.empty() || !Letter(Name[0]))
        return false;
    return std::all_of(Name.begin() + 1, Name.end(),
                       [&](char Ch) { return Letter(Ch) || Digit(Ch); });
}

namespace {

bool IsBlank(char Ch) {
    return Ch == ' ' || Ch == '\t';
}
bool IsLetter(char Ch) {
    return (Ch >= 'a' && Ch <= 'z') || (Ch >= 'A' && Ch <= 'Z') || Ch == '_';
}
bool IsDigitChar(char Ch) {
    return Ch >= '0' && Ch <= '9';
}
bool IsHex(char Ch) {
    return IsDigitChar(Ch) || (Ch >= 'a' && Ch <= 'f') || (Ch >= 'A' && Ch <= 'F');
}

// Reads the value's parts from At on; each answers the reason it fails, or empty.
class ValueReader {
public:
    // The text is kept by reference and must outlive the reader.
    explicit ValueReader(const std::string& AText) : T(AText) {}

    // The first character picks the one form to try, and afterwards nothing but blanks may remain.
    // For "12 px", Number stops after 12, the blank is skipped, and the p left over makes the
    // whole value faulty.
    std::string Whole() {
        SkipBlanks();
        if (At == T.size())
            return "a value cannot be empty";
        std::string Fault;
        char Ch = T[At];
        if (Ch == '\'' || Ch == '#')
            Fault = String();
        else if (Ch == '[')
            Fault = Set();
        else if (IsDigitChar(Ch) || Ch == '-' || Ch == '+' || Ch == '$')
            Fault = Number();
        else if (IsLetter(Ch))
            Identifier();
        else
            return Unknown();
        if (!Fault.empty())
            return Fault;
        SkipBlanks();
        return At == T.size() ? std::string() : Unknown();
    }

private:
    std::string Unknown() const {
        return "'" + T + "' is no number, identifier, quoted string or set";
    }
    void SkipBlanks() {
        while (At < T.size() && IsBlank(T[At]))
            ++At;
    }
    // Cannot fail, since callers come here with At on a letter.
    void Identifier() {
        // Dotted, as references to another form's components are.
        while (At < T.size() && (IsLetter(T[At]) || IsDigitChar(T[At]) || T[At] == '.'))
            ++At;
    }
    // Accepts $ with hex digits, or a decimal with optional sign, fraction and exponent. A sign
    // does not combine with $: in "-$F" no decimal digit follows the sign, so it is refused.
    std::string Number() {
        if (T[At] == '$') {
            std::size_t Start = ++At;
            while (At < T.size() && IsHex(T[At]))
                ++At;
            return At == Start ? Unknown() : std::string();
        }
        if (T[At] == '-' || T[At] == '+')
            ++At;
        // Counts digits on both sides of the point together, so "5." and "-.5" pass while "-" and
        // "-." do not.
        std::size_t Digits = 0;
        while (At < T.size() && IsDigitChar(T[At]))
            ++At, ++Digits;
        if (At < T.size() && T[At] == '.') {
            ++At;
            while (At < T.size() && IsDigitChar(T[At]))
                ++At, ++Digits;
        }
        if (Digits == 0)
            return Unknown();
        if (At < T.size() && (T[At] == 'e' || T[At] == 'E')) {
            ++At;
            if (At < T.size() && (T[At] == '-' || T[At] == '+'))
                ++At;
            std::size_t Start = At;
            while (At < T.size() && IsDigitChar(T[At]))
                ++At;
            if (At == Start)
                return Unknown();
        }
        return {};
    }
    // Pieces: 'text' with '' for a quote, #13 or #$0D character codes, joined
    // by '+' between pieces.
    std::string String() {
        // Each round reads a run of adjacent pieces, then looks for a '+' that demands another
        // run. 'a'#13 + 'b' takes two rounds: the first reads 'a' and #13, the second 'b', and
        // with no further '+' the string ends.
        for (;;) {
            bool Any = false;
            while (At < T.size() && (T[At] == '\'' || T[At] == '#')) {
                Any = true;
                if (T[At] == '#') {
                    ++At;
                    bool Hex = At < T.size() && T[At] == '$';
                    if (Hex)
                        ++At;
                    std::size_t Start = At;
                    while (At < T.size() && (Hex ? IsHex(T[At]) : IsDigitChar(T[At])))
                        ++At;
                    if (At == Start)
                        return "a character code needs its number after '#'";
                    continue;
                }
                // Starts just past the opening quote. In 'a''b' the quote after a is followed by
                // another, so both are stepped over and reading goes on; the quote after b stands
                // alone and closes the piece.
                for (++At;; ++At) {
                    if (At == T.size())
                        return "unterminated string";
                    if (T[At] != '\'')
                        continue;
                    if (At + 1 < T.size() && T[At + 1] == '\'') {
                        ++At;
                        continue;
                    }
                    ++At;
                    break;
                }
            }
            // The first round begins on a quote or '#', so an empty run can occur just after a
            // '+'.
            if (!Any)
                return "a '+' must join two strings";
            SkipBlanks();
            if (At == T.size() || T[At] != '+')
                return {};
            ++At;
            SkipBlanks();
        }
    }
    // Entered on the opening bracket. [] is a valid empty set, but a comma always asks for another
    // identifier: [akLeft,] fails because the next round finds the bracket where a letter must be.
    std::string Set() {
        ++At;
        SkipBlanks();
        if (At < T.size() && T[At] == ']') {
            ++At;
            return {};
        }
        for (;;) {
            SkipBlanks();
            if (At == T.size() || !IsLetter(T[At]))
                return "a set holds identifiers, separated by commas, between [ and ]";
            Identifier();
            SkipBlanks();
            if (At < T.size() && T[At] == ',') {
                ++At;
                continue;
            }
            if (At < T.size() && T[At] == ']') {
                ++At;
                return {};
            }
            return "a set holds identifiers, separated by commas, between [ and ]";
        }
    }

    const std::string& T;
    std::size_t At = 0;
};

} // namespace

// Answers an empty string for an acceptable value. Line breaks are refused up front because the
// reader would let them through inside quotes, where it stops at nothing but a quote.
std::string PropertyValueFault(const std::string& Text) {
    if (Text.find_first_of("\r\n") != std::string::npos)
        return "a value is one line";
    return ValueReader(Text).Whole();
}

// Folds A to Z alone, independent of the locale. The sizes are compared first because this form of
// std::equal reads as many characters from B as A has.
bool SameFoldedName(std::string_view A, std::string_view B) {
    auto Lower = [](char Ch) { return Ch >= 'A' && Ch <= 'Z' ? char(Ch - 'A' + 'a') : Ch; };
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(),
                                              [&](char X, char Y) { return Lower(X) == Lower(Y); });
}

// The header is "Name: Type" or just "Type", split at the first colon and trimmed. "Button1:
// TButton" gives name Button1 and type TButton; "TButton" leaves the name empty.
ComponentSpec C(const std::string& Header, PropertyList Properties,
                std::vector<ComponentSpec> Children) {
    ComponentSpec Shape;
    std::size_t Colon = Header.find(':');
    if (Colon == std::string::npos) {
        Shape.Type = Trim(Header);
    } else {
        Shape.Name = Trim(Header.substr(0, Colon));
        Shape.Type = Trim(Header.substr(Colon + 1));
    }
    Shape.Properties = std::move(Properties);
    Shape.Children = std::move(Children);
    return Shape;
}

// --- Component

Component::~Component() {
    // The host object may still be asked about this component later, so what it reads from here is
    // saved while the members exist.
    if (Object)
        KeepMadeWith(*Object);
    // The descendants go from the top down, each once it holds no children,
    // so that no depth of nesting recurses.
    std::vector<std::unique_ptr<Component>> Pending = std::move(Children);
    while (!Pending.empty()) {
        std::unique_ptr<Component> Next = std::move(Pending.back());
        Pending.pop_back();
        for (auto& Child : Next->Children)
            Pending.push_back(std::move(Child));
        // Moving the children out left null pointers behind. Without this clear, Next's own
        // destructor would put them in its Pending list and dereference them.
        Next->Children.clear();
    }
}

Component::Component(std::string AName, std::string AType, bool AControl, bool AContainer)
    : FId(NextComponentId++), Name(std::move(AName)), Type(std::move(AType)), Control(AControl),
      Container(AContainer) {}

// Gives the component a fresh identity. The old host object belongs to the old id, so it saves its
// description and is let go; the next ComponentFor then makes a new object under the new id.
void Component::RenewHandle() {
    if (Object) {
        KeepMadeWith(*Object);
        Object = nullptr;
    }
    FId = NextComponentId++;
}

// The search starts at the parent, so a container does not answer itself. Null when no ancestor is
// a container.
Component* Component::ContainerOf() const {
    Component* P = FParent;
    while (P && !P->Container)
        P = P->FParent;
    return P;
}

int Component::IndexInParent() const {
    if (!FParent)
        return -1;
    const auto& Siblings = FParent->Children;
    // The hint is where this component was last seen. Inserting or removing siblings shifts
    // positions without updating hints, so it is trusted only after checking that this component
    // is really there; otherwise the search below refreshes it.
    if (FIndexHint < Siblings.size() && Siblings[FIndexHint].get() == this)
        return int(FIndexHint);
    for (std::size_t I = 0; I < Siblings.size(); ++I)
        if (Siblings[I].get() == this) {
            FIndexHint = I;
            return int(I);
        }
    return -1;
}

// The pointer refers into Properties and is good until that list changes.
const Property* Component::FindProperty(const std::string& AName) const {
    for (const Property& P : Properties)
        if (SameName(P.Name, AName))
            return &P;
    return nullptr;
}

// An existing property keeps its place and the spelling of its name, and just its value is
// replaced; a new one goes last.
void Component::SetProperty(const std::string& AName, const std::string& AValue) {
    for (Property& P : Properties)
        if (SameName(P.Name, AName)) {
            P.Value = AValue;
            return;
        }
    Properties.push_back({AName, AValue});
}

// Takes ownership, and appends when Index is negative or past the end. The hint is set to the
// position the child is about to take, so the first IndexInParent on it needs no search.
Component* Component::Insert(std::unique_ptr<Component> Child, int Index) {
    Child->FParent = this;
    Component* Result = Child.get();
    if (Index < 0 || std::size_t(Index) > Children.size()) {
        Result->FIndexHint = Children.size();
        Children.push_back(std::move(Child));
    } else {
        Result->FIndexHint = std::size_t(Index);
        Children.insert(Children.begin() + Index, std::move(Child));
    }
    return Result;
}

std::unique_ptr<Component> Component::Detach(Component* Child) {
    // This check also guarantees that IndexInParent finds the child, so the iterator below cannot
    // be built from -1.
    if (!Child || Child->FParent != this)
        return nullptr;
    auto It = Children.begin() + Child->IndexInParent();
    std::unique_ptr<Component> Result = std::move(*It);
    Children.erase(It);
    Result->FParent = nullptr;
    return Result;
}

// Children are pushed last to first so that the first is popped next. A root A with children B and
// C, where B holds D, gives A, B, D, C. The list is a snapshot of plain pointers and does not
// follow later changes to the tree.
std::vector<Component*> Component::PreOrder() {
    std::vector<Component*> Result;
    std::vector<Component*> Stack{this};
    while (!Stack.empty()) {
        Component* Next = Stack.back();
        Stack.pop_back();
        Result.push_back(Next);
        for (auto It = Next->Children.rbegin(); It != Next->Children.rend(); ++It)
            Stack.push_back(It->get());
    }
    return Result;
}

Component* Component::FindByName(const std::string& AName) {
    // Without this, an empty name could match the first unnamed component.
    if (AName.empty())
        return nullptr;
    for (Component* Each : PreOrder())
        if (SameName(Each->Name, AName))
            return Each;
    return nullptr;
}

// Climbs from Other towards the root, so the cost is its depth and not the size of this subtree. A
// component contains itself; null is contained in nothing.
bool Component::Contains(const Component* Other) const {
    for (const Component* P = Other; P; P = P->FParent)
        if (P == this)
            return true;
    return false;
}

namespace {

bool IsKnownClass(const std::string& Type) {
    return IsControlClass(Type) || IsMenuClass(Type);
}

// The tree in pre-order, with each component's parent's position in it.
std::vector<std::pair<Component*, std::size_t>> PreOrderWithParents(Component& Root) {
    // The root's parent position is size_t(-1). Any other parent sits at a smaller position than
    // its children, which is what lets DeriveKinds work bottom-up by walking backwards and
    // top-down by walking forwards.
    std::vector<std::pair<Component*, std::size_t>> Order;
    std::vector<std::pair<Component*, std::size_t>> Stack{{&Root, std::size_t(-1)}};
    while (!Stack.empty()) {
        auto [Comp, Parent] = Stack.back();
        Stack.pop_back();
        const std::size_t At = Order.size();
        Order.push_back({Comp, Parent});
        for (auto It = Comp->Children.rbegin(); It != Comp->Children.rend(); ++It)
            Stack.push_back({It->get(), At});
    }
    return Order;
}

bool HoldsControls(const Component& Comp) {
    return std::any_of(Comp.Children.begin(), Comp.Children.end(),
                       [](const std::unique_ptr<Component>& Child) { return Child->Control; });
}

} // namespace

// Sets Control and Container on the whole tree in three passes whose order matters: each relies on
// what the earlier ones settled. An override wins over every rule, and must stand at its
// component's pre-order position; components past the end of the list have none.
void DeriveKinds(Component& Root, bool IsForm, const std::vector<KindOverride>* Overrides) {
    const auto Order = PreOrderWithParents(Root);
    auto Override = [&](std::size_t I) {
        return Overrides && I < Overrides->size() ? (*Overrides)[I] : KindOverride{};
    };
    // Bottom-up (children come after their parent in pre-order): what the
    // component's class, its bounds and the controls nested in it make it.
    for (std::size_t I = Order.size(); I-- > 0;) {
        Component& Comp = *Order[I].first;
        // The children are already settled here. An unknown type without Width or Height that
        // holds a TButton becomes a control through HoldsControls.
        Comp.Control = Override(I).Control.value_or(
            IsKnownClass(Comp.Type) ? IsControlClass(Comp.Type)
                                    : HasBounds(Comp.Properties) || HoldsControls(Comp));
    }
    // Top-down: a type the host does not know is a control when it is nested
    // in a control (tool buttons are often stored without bounds). The form
    // itself does not count: it also owns the non-visual components.
    for (std::size_t I = 0; I < Order.size(); ++I) {
        Component& Comp = *Order[I].first;
        const std::size_t Parent = Order[I].second;
        // The parent's flag is final by now, so the effect runs down through any depth of unknown
        // types.
        bool InControl =
            Parent != std::size_t(-1) && !(IsForm && Parent == 0) && Order[Parent].first->Control;
        // An unknown type without bounds inside a TToolBar becomes a control, while the same
        // component directly on the form stays non-visual.
        if (!Override(I).Control && ((IsForm && I == 0) || (!IsKnownClass(Comp.Type) && InControl)))
            Comp.Control = true;
    }
    // Then the containers, from the controls finally nested in them.
    for (std::size_t I = Order.size(); I-- > 0;) {
        // This cannot be merged into the first pass, because the second may have turned children
        // into controls. An unknown type in a TPanel, holding another unknown type without bounds,
        // is found to be a container only now.
        Component& Comp = *Order[I].first;
        bool Known = IsKnownClass(Comp.Type);
        Comp.Container = Override(I).Container.value_or(
            (IsForm && I == 0) || (Known ? IsContainerClass(Comp.Type) : HoldsControls(Comp)));
    }
}

std::unique_ptr<Component> BuildComponent(const ComponentSpec& Shape, bool IsForm) {
    // Both flags are placeholders until DeriveKinds sets them at the end.
    auto Result = std::make_unique<Component>(Shape.Name, Shape.Type, false, false);
    std::vector<KindOverride> Overrides;
    // Level by level, in pre-order, so that the overrides line up with the tree.
    std::vector<std::pair<const ComponentSpec*, Component*>> Stack{{&Shape, Result.get()}};
    while (!Stack.empty()) {
        auto [Each, Comp] = Stack.back();
        Stack.pop_back();
        Comp->Properties = Each->Properties;
        // Recorded as a component is popped, which is the same order in which PreOrderWithParents
        // visits the finished tree.
        Overrides.push_back({Each->Control, Each->Container});
        std::vector<Component*> Made;
        for (const ComponentSpec& Child : Each->Children)
            Made.push_back(
                Comp->Insert(std::make_unique<Component>(Child.Name, Child.Type, false, false)));
        // Pushed in reverse so that the first child is handled next. The pointers in Made stay
        // good as siblings are added, since each component has its own allocation.
        for (std::size_t I = Made.size(); I-- > 0;)
            Stack.push_back({&Each->Children[I], Made[I]});
    }
    DeriveKinds(*Result, IsForm, &Overrides);
    return Result;
}

std::unique_ptr<Component> NewDesignerComponent(const std::string& Name, const std::string& Type) {
    // Judged by class alone, as there are no bounds, children or parent to go by yet: an unknown
    // type comes out as neither control nor container.
    return std::make_unique<Component>(Name, Type, IsControlClass(Type), IsContainerClass(Type));
}

// --- Project

std::unique_ptr<Unit> MakeUnit(const std::string& AFileName, const std::string& AUnitName,
                               const std::string& AFormName, std::optional<ComponentSpec> AForm,
                               const std::string& ASource) {
    auto U = std::make_unique<Unit>();
    U->FileName = AFileName;
    U->UnitName = AUnitName;
    U->FormName = AFormName;
    U->Source = ASource;
    // A specification wins over the form name, and the form component then takes its name from the
    // specification. A name alone gives an empty TForm; with neither, the unit has no form.
    if (AForm)
        U->Form = BuildComponent(*AForm, true);
    else if (!AFormName.empty())
        U->Form = std::make_unique<Component>(AFormName, "TForm", true, true);
    return U;
}

Project::Project(std::string AFileName, std::string AName)
    : FileName(std::move(AFileName)), Name(std::move(AName)) {}

Unit& Project::AddUnit(const std::string& AFileName, const std::string& AUnitName,
                       const std::string& AFormName, std::optional<ComponentSpec> AForm,
                       const std::string& ASource) {
    // The index is not touched here; FindUnit picks up appended units at its next call. The
    // returned reference survives growth of the list, as units are held by pointer.
    Units.push_back(MakeUnit(AFileName, AUnitName, AFormName, std::move(AForm), ASource));
    return *Units.back();
}

Unit* Project::FindUnit(const std::string& AFileName) const {
    // A position that no longer holds its name means the list changed under
    // the index: it is made afresh.
    auto Valid = [&](std::size_t At) {
        return At < Units.size() && Units[At]->FileName == AFileName;
    };
    // FIndexed counts the leading units already entered in FByFile. The index is a cache that this
    // const method may rebuild.
    auto It = FByFile.find(AFileName);
    if (It != FByFile.end() && !Valid(It->second)) {
        FByFile.clear();
        FIndexed = 0;
    }
    // Fewer units than were indexed means some were taken out directly, so the recorded positions
    // cannot be relied on.
    if (FIndexed > Units.size()) {
        FByFile.clear();
        FIndexed = 0;
    }
    // Enters just the units added since the last lookup: with 3 indexed and 5 present, positions 3
    // and 4. try_emplace leaves an existing entry alone, so among units of the same file name the
    // first is found.
    for (; FIndexed < Units.size(); ++FIndexed)
        FByFile.try_emplace(Units[FIndexed]->FileName, FIndexed);
    It = FByFile.find(AFileName);
    return It != FByFile.end() && Valid(It->second) ? Units[It->second].get() : nullptr;
}

// Matches by address, not by file name, and hands the unit to the caller. Null when the project
// does not hold it.
std::unique_ptr<Unit> Project::RemoveUnit(const Unit* U) {
    for (auto It = Units.begin(); It != Units.end(); ++It)
        if (It->get() == U) {
            std::unique_ptr<Unit> Result = std::move(*It);
            Units.erase(It);
            // Positions after it moved, and a later unit of its name may now come first.
            FByFile.clear();
            FIndexed = 0;
            return Result;
        }
    return nullptr;
}

} // namespace hostcore
