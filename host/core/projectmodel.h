// The host's project and designer model: the project file, its units in order,
// each unit's source text and, for a unit with a form, the form's component tree.
// Tests build it in memory; the workbench fills it from the files on disk.
#pragma once

#include "hostapi/hostapi.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hostcore {

// A property as the form file holds it: its (dotted) name and raw value text.
struct Property {
    std::string Name;
    std::string Value;
};
using PropertyList = std::vector<Property>;

// The designer's classes. A type outside these lists is a control when its
// properties give Width or Height, when it is nested in a control other than
// the form, or when it holds controls; it is a container when it holds controls.
bool IsControlClass(const std::string& Type);
bool IsContainerClass(const std::string& Type);
// TMainMenu, TPopupMenu and TMenuItem: non-visual, holding menu items.
bool IsMenuClass(const std::string& Type);
// The classes a component added in the designer can be of, by name: the
// control and menu classes but the form's own.
std::vector<std::string> DesignerClasses();
// A letter or '_', then letters, digits or '_'.
bool IsValidIdentifier(const std::string& Name);
// Why Text is no property value the designer takes (a number, an identifier,
// a quoted string with its character codes and '+' joins, or a set), or
// empty when it is one.
std::string PropertyValueFault(const std::string& Text);
// ASCII letters compared without case, as the designer compares names.
bool SameFoldedName(std::string_view A, std::string_view B);
// Most names asked for are spelt as the host spells them.
inline bool SameName(std::string_view A, std::string_view B) {
    return A.size() == B.size() && (A == B || SameFoldedName(A, B));
}

// A component as a test or a form reader describes it. Control and Container
// are derived from the type, properties and children when left unset.
struct ComponentSpec {
    std::string Name;
    std::string Type;
    PropertyList Properties;
    std::vector<ComponentSpec> Children;
    std::optional<bool> Control;
    std::optional<bool> Container;
};

// Compact form of a description, after the form file's header: C("Panel1: TPanel",
// {{"Left", "8"}}, {C("OkButton: TButton")}); "TPanel" alone has an empty name.
ComponentSpec C(const std::string& Header, PropertyList Properties = {},
                std::vector<ComponentSpec> Children = {});

class ComponentObject;
// The host's object for a component keeps what it was made with: called
// before the component is renamed or goes.
void KeepMadeWith(ComponentObject& Object);

class Component {
    // The handle's value. It comes first: a listing reads the handle, the
    // object, the name and the children of every component, kept together.
    std::uintptr_t FId;

public:
    Component(std::string AName, std::string AType, bool AControl, bool AContainer);
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    // Frees its descendants without recursion, however deep they nest.
    ~Component();

    // The host object last made for it, kept so that handing it out again
    // takes no lookup; it belongs to the opening of the module it was made in.
    ComponentObject* Object = nullptr;
    std::string Name;
    std::vector<std::unique_ptr<Component>> Children;
    std::string Type;
    bool Control;
    bool Container;
    PropertyList Properties;

    // Unique in the process and never reused, so a stale handle never names
    // another component.
    TComponentHandle Handle() const { return reinterpret_cast<TComponentHandle>(FId); }
    // A component that an undo puts back takes a handle of its own: whatever
    // held the old one finds nothing, and its host object stays with the old.
    void RenewHandle();
    Component* Parent() const { return FParent; }
    // The nearest ancestor that is a container; none for the form.
    Component* ContainerOf() const;
    int IndexInParent() const;

    // Property names match without letter case.
    const Property* FindProperty(const std::string& AName) const;
    void SetProperty(const std::string& AName, const std::string& AValue);

    // Adopts the child at Index (at the end when out of range).
    Component* Insert(std::unique_ptr<Component> Child, int Index = -1);
    // Takes the child out of this component's children.
    std::unique_ptr<Component> Detach(Component* Child);

    // This component and its descendants in pre-order.
    std::vector<Component*> PreOrder();
    // First in pre-order whose name matches without case; an empty name matches none.
    Component* FindByName(const std::string& AName);
    bool Contains(const Component* Other) const;

private:
    Component* FParent = nullptr;
    // Where it last was among its parent's children: a guess, checked on use,
    // so that finding its place costs nothing while its siblings stay put.
    mutable std::size_t FIndexHint = 0;
};

// A component tree from its description. The form's own component is a control and a
// container unless the description says otherwise.
std::unique_ptr<Component> BuildComponent(const ComponentSpec& Shape, bool IsForm = false);
// What a description sets of a component's kind, in pre-order of the tree.
struct KindOverride {
    std::optional<bool> Control;
    std::optional<bool> Container;
};
// Sets Control and Container of every component of the tree from its type,
// its properties and what it nests, as BuildComponent does (and keeps what
// Overrides set); level by level, so that no depth recurses.
void DeriveKinds(Component& Root, bool IsForm,
                 const std::vector<KindOverride>* Overrides = nullptr);
// A component added in the designer: its flags come from the class lists only.
std::unique_ptr<Component> NewDesignerComponent(const std::string& Name, const std::string& Type);

class Unit {
public:
    std::string FileName; // absolute
    std::string UnitName; // may be empty
    std::string FormName; // as the project file gives it; may be empty
    std::string Source;
    std::unique_ptr<Component> Form; // none for a unit without a form

    // Where the designer's selection is; none while the form is not open.
    Component* Selection = nullptr;
};

// A unit as Project::AddUnit and Host::AddUnit make it.
std::unique_ptr<Unit> MakeUnit(const std::string& AFileName, const std::string& AUnitName,
                               const std::string& AFormName, std::optional<ComponentSpec> AForm,
                               const std::string& ASource);

class Project {
public:
    Project(std::string AFileName, std::string AName);
    Project(Project&&) = default;
    Project& operator=(Project&&) = default;

    std::string FileName; // absolute
    std::string Name;
    // Units join at the end; one leaves through RemoveUnit, so that FindUnit
    // stays true.
    std::vector<std::unique_ptr<Unit>> Units;

    // Without a description, a unit with a form name gets a TForm of that name.
    Unit& AddUnit(const std::string& AFileName, const std::string& AUnitName = {},
                  const std::string& AFormName = {}, std::optional<ComponentSpec> AForm = {},
                  const std::string& ASource = {});
    // File names compare exactly (the host holds them normalised); the first
    // unit of a name. Constant time: a hash of the names, made up to date on use.
    Unit* FindUnit(const std::string& AFileName) const;
    // Takes the unit out of the project; none when it is not in it.
    std::unique_ptr<Unit> RemoveUnit(const Unit* U);

private:
    // Position of each name's first unit; Units from FIndexed on are not in yet.
    mutable std::unordered_map<std::string, std::size_t> FByFile;
    mutable std::size_t FIndexed = 0;
};

} // namespace hostcore
