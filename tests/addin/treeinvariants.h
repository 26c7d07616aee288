// What holds of the explorer's tree whatever happened to it: each node's
// level and data are what its place says, the entries' nodes are in the tree,
// no handle stands twice under one form, every node shows an expand button
// exactly when it may, and the tree's index of nodes by data agrees with a walk.
#pragma once

#include "expert/arbolynexpert.h"
#include "explorer/arbolyn.h"
#include "model/moduleentry.h"
#include "vcl/comctrls.h"

#include <QTreeWidgetItem>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Empty when everything holds; otherwise one line per fault found.
inline std::string TreeInvariantFaults() {
    if (!Arbolyn)
        return {};
    std::ostringstream Faults;
    TTreeNodes* Items = Arbolyn->TreeView1->Items();
    TStringList* List = ArbolynExpert ? ArbolynExpert->ModuleList : nullptr;
    std::set<TModuleEntry*> Entries;
    for (int I = 0; List && I < List->Count(); ++I)
        Entries.insert(EntryAt(*List, I));

    std::map<void*, std::vector<TTreeNode*>> ByData;
    std::set<TTreeNode*> Seen;
    // Each form's handles, to find one twice.
    std::map<TTreeNode*, std::set<void*>> FormHandles;
    int Count = 0;
    std::vector<std::pair<TTreeNode*, int>> Stack;
    for (TTreeNode* Top = Items->GetFirstNode(); Top; Top = Top->GetNextSibling())
        Stack.emplace_back(Top, 0);
    if (Stack.size() > 1)
        Faults << Stack.size() << " top-level nodes\n";
    std::vector<std::pair<TTreeNode*, int>> Order(Stack.rbegin(), Stack.rend());
    Stack = Order;
    while (!Stack.empty()) {
        auto [Node, Depth] = Stack.back();
        Stack.pop_back();
        ++Count;
        Seen.insert(Node);
        const std::string Name = "'" + Node->Text() + "'";
        if (Node->Level() != Depth)
            Faults << Name << " at depth " << Depth << " says level " << Node->Level() << "\n";
        if (Node->Data())
            ByData[Node->Data()].push_back(Node);
        auto* Entry = static_cast<TModuleEntry*>(Node->Data());
        switch (NodeKind(Node)) {
        case TNodeKind::Project:
            if (Node->Data())
                Faults << "the project node " << Name << " has data\n";
            if (List && List->Count() > 0 && EntryAt(*List, 0)->ModuleNode != Node)
                Faults << "the project node " << Name << " is not the first entry's\n";
            break;
        case TNodeKind::Module:
            if (!Entries.count(Entry))
                Faults << "module node " << Name << " has no entry of the list\n";
            else if (Entry->ModuleNode != Node)
                Faults << "module node " << Name << " is not its entry's\n";
            break;
        case TNodeKind::Form:
            if (!Entries.count(Entry) || Node->Parent()->Data() != Entry)
                Faults << "form node " << Name << " has not its module's entry\n";
            else if (Entry->FormNode != Node)
                Faults << "form node " << Name << " is not its entry's\n";
            break;
        case TNodeKind::Component: {
            TTreeNode* Form = Node;
            while (IsComponentNode(Form))
                Form = Form->Parent();
            if (!Node->Data())
                Faults << "component node " << Name << " has no handle\n";
            else if (Entries.count(static_cast<TModuleEntry*>(Node->Data())))
                Faults << "component node " << Name << " carries an entry\n";
            else if (!FormHandles[Form].insert(Node->Data()).second)
                Faults << "component node " << Name << " has a handle twice under its form\n";
            break;
        }
        }
        // Only a form node may show a button without children.
        if (NodeKind(Node) != TNodeKind::Form && Node->HasChildren() != (Node->Count() > 0))
            Faults << Name << " shows a button without children\n";
        std::vector<std::pair<TTreeNode*, int>> Children;
        for (TTreeNode* Child = Node->getFirstChild(); Child; Child = Child->GetNextSibling())
            Children.emplace_back(Child, Depth + 1);
        if (int(Children.size()) != Node->Count())
            Faults << Name << " counts " << Node->Count() << " children, links " << Children.size()
                   << "\n";
        Stack.insert(Stack.end(), Children.rbegin(), Children.rend());
    }
    if (Count != Items->Count())
        Faults << "the tree counts " << Items->Count() << " nodes, a walk finds " << Count << "\n";
    for (TModuleEntry* Entry : Entries) {
        if (Entry->ModuleNode && !Seen.count(Entry->ModuleNode))
            Faults << "entry " << Entry->FileName << " keeps a module node not in the tree\n";
        if (Entry->FormNode && !Seen.count(Entry->FormNode))
            Faults << "entry " << Entry->FileName << " keeps a form node not in the tree\n";
    }
    // The index: every node with data is on its data's chain, and nothing else is.
    for (auto& [Data, Nodes] : ByData) {
        std::set<TTreeNode*> Chain;
        for (TTreeNode* Each = Items->FindData(Data); Each; Each = Each->NextWithData())
            if (!Chain.insert(Each).second)
                break;
        if (Chain != std::set<TTreeNode*>(Nodes.begin(), Nodes.end()))
            Faults << "the index holds " << Chain.size() << " nodes for '" << Nodes[0]->Text()
                   << "''s data, a walk " << Nodes.size() << "\n";
    }
    return Faults.str();
}
