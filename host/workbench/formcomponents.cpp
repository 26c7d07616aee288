#include "host/workbench/formcomponents.h"

#include <string>
#include <utility>
#include <vector>

namespace workbench {

using wbformats::FormObject;

hostcore::ComponentSpec ToSpec(const FormObject& Object) {
    hostcore::ComponentSpec S;
    std::vector<std::pair<const FormObject*, hostcore::ComponentSpec*>> Pending{{&Object, &S}};
    while (!Pending.empty()) {
        auto [From, To] = Pending.back();
        Pending.pop_back();
        To->Name = From->Name;
        To->Type = From->Type;
        for (const wbformats::FormProperty& P : From->Properties)
            To->Properties.push_back({P.Name, P.Value});
        To->Children.resize(From->Children.size());
        for (std::size_t I = 0; I < From->Children.size(); ++I)
            Pending.push_back({&From->Children[I], &To->Children[I]});
    }
    return S;
}

std::unique_ptr<hostcore::Component> BuildForm(const FormObject& Form, MadeFrom* Made) {
    auto Make = [&](const FormObject& From) {
        auto C = std::make_unique<hostcore::Component>(From.Name, From.Type, false, false);
        C->Properties.reserve(From.Properties.size());
        for (const wbformats::FormProperty& P : From.Properties)
            C->Properties.push_back({P.Name, P.Value});
        if (Made)
            (*Made)[C->Handle()] = &From;
        return C;
    };
    std::unique_ptr<hostcore::Component> Root = Make(Form);
    std::vector<std::pair<const FormObject*, hostcore::Component*>> Pending{{&Form, Root.get()}};
    while (!Pending.empty()) {
        auto [From, To] = Pending.back();
        Pending.pop_back();
        To->Children.reserve(From->Children.size());
        for (const FormObject& Child : From->Children)
            Pending.push_back({&Child, To->Insert(Make(Child))});
    }
    hostcore::DeriveKinds(*Root, true);
    return Root;
}

namespace {

// The properties read that the component's properties stand for: each takes
// the span of the first property of its name not yet taken.
void PlaceProperties(const hostcore::Component& C, const FormObject* Read, FormObject& O) {
    O.Properties.reserve(C.Properties.size());
    for (const hostcore::Property& P : C.Properties)
        O.Properties.push_back({P.Name, P.Value, 0, {}});
    if (Read == nullptr)
        return;
    const auto& Was = Read->Properties;
    // Mostly the same names in the same order: then each takes its own.
    bool Same = Was.size() == O.Properties.size();
    for (std::size_t I = 0; Same && I < Was.size(); ++I)
        Same = Was[I].Name == O.Properties[I].Name;
    if (Same) {
        for (std::size_t I = 0; I < Was.size(); ++I)
            O.Properties[I].Span = Was[I].Span;
        return;
    }
    std::unordered_map<std::string, std::vector<std::size_t>> ByName;
    for (std::size_t I = Was.size(); I-- > 0;)
        ByName[Was[I].Name].push_back(I);
    for (wbformats::FormProperty& P : O.Properties) {
        auto It = ByName.find(P.Name);
        if (It == ByName.end() || It->second.empty())
            continue;
        P.Span = Was[It->second.back()].Span;
        It->second.pop_back();
    }
    // Properties stay in the designer's order; those read keep their places
    // in the text only while that order agrees with them.
    std::size_t Last = 0;
    for (wbformats::FormProperty& P : O.Properties) {
        if (P.Span.End == 0)
            continue;
        if (P.Span.Begin < Last)
            P.Span = {};
        else
            Last = P.Span.Begin;
    }
}

// The objects read that the children of a component (made from Read) stand
// for: each the one it was made from, else, for one made since (put back by
// an undo, or added again), an object read among Read's children of its name
// and type that no other child stands for, so that it is written as it was.
std::vector<const FormObject*> ChildrenRead(const hostcore::Component& C, const FormObject* Read,
                                            const MadeFrom& Made) {
    std::vector<const FormObject*> Found(C.Children.size(), nullptr);
    bool Missing = false;
    for (std::size_t I = 0; I < C.Children.size(); ++I) {
        auto It = Made.find(C.Children[I]->Handle());
        Found[I] = It == Made.end() ? nullptr : It->second;
        Missing = Missing || Found[I] == nullptr;
    }
    if (!Missing || Read == nullptr || Read->Children.empty())
        return Found;
    std::unordered_map<const FormObject*, bool> Taken;
    for (const FormObject* Each : Found)
        if (Each)
            Taken[Each] = true;
    std::unordered_map<std::string, std::vector<const FormObject*>> Free; // by name, then type
    for (std::size_t I = Read->Children.size(); I-- > 0;) {
        const FormObject& Child = Read->Children[I];
        if (!Child.Name.empty() && !Taken.count(&Child))
            Free[Child.Name + '\n' + Child.Type].push_back(&Child);
    }
    for (std::size_t I = 0; I < C.Children.size(); ++I) {
        if (Found[I] || C.Children[I]->Name.empty())
            continue;
        auto It = Free.find(C.Children[I]->Name + '\n' + C.Children[I]->Type);
        if (It == Free.end() || It->second.empty())
            continue;
        Found[I] = It->second.back();
        It->second.pop_back();
    }
    return Found;
}

} // namespace

FormObject ToFormObject(const hostcore::Component& Form, const MadeFrom& Made,
                        std::shared_ptr<const std::string> Text) {
    auto Fill = [&](const hostcore::Component& C, const FormObject* Read, FormObject& O) {
        O.Name = C.Name;
        O.Type = C.Type;
        O.Kind = Read ? Read->Kind : "object";
        O.Index = Read ? Read->Index : "";
        if (Read) {
            O.Span = Read->Span;
            O.Line = Read->Line;
        }
        PlaceProperties(C, Read, O);
    };
    auto It = Made.find(Form.Handle());
    const FormObject* RootRead = It == Made.end() ? nullptr : It->second;
    FormObject Root;
    Fill(Form, RootRead, Root);
    Root.Text = std::move(Text);
    struct Step {
        const hostcore::Component* From;
        const FormObject* Read;
        FormObject* To;
    };
    std::vector<Step> Pending{{&Form, RootRead, &Root}};
    while (!Pending.empty()) {
        Step S = Pending.back();
        Pending.pop_back();
        const std::vector<const FormObject*> Read = ChildrenRead(*S.From, S.Read, Made);
        S.To->Children.resize(S.From->Children.size());
        for (std::size_t I = 0; I < S.From->Children.size(); ++I) {
            Fill(*S.From->Children[I], Read[I], S.To->Children[I]);
            Pending.push_back({S.From->Children[I].get(), Read[I], &S.To->Children[I]});
        }
    }
    return Root;
}

} // namespace workbench
