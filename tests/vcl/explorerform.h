// A form laid out like the add-in's window: a tree above a status bar, a
// popup menu with four commands and a separator.
#pragma once

#include "vcl/comctrls.h"
#include "vcl/forms.h"
#include "vcl/menus.h"

// The form is passed as owner to everything it creates, so the three pointers stay valid as long
// as the form does and are not freed separately.
class TExplorerForm : public TForm {
public:
    explicit TExplorerForm(TComponent* AOwner) : TForm(AOwner) {
        SetName("Arbolyn");
        SetCaption("Arbolyn");
        SetBorderStyle(bsSizeToolWin);
        SetPosition(poDesigned);
        // Left, top, width and height of the whole window: its right edge is 193 + 232 = 425 and
        // its bottom edge 108 + 301 = 409.
        SetBounds(193, 108, 232, 301);
        TreeView1 = new TTreeView(this);
        TreeView1->SetName("TreeView1");
        TreeView1->SetAlign(alClient);
        TreeView1->SetBounds(0, 0, 224, 255);
        TreeView1->SetIndent(19);
        StatusBar1 = new TStatusBar(this);
        StatusBar1->SetName("StatusBar1");
        StatusBar1->SetAlign(alBottom);
        StatusBar1->SetBounds(0, 255, 224, 19);
        PopupMenu1 = new TPopupMenu(this);
        PopupMenu1->SetName("PopupMenu1");
        // Tests address these items by index, so the order matters: 3 is RenameItem. The caption
        // "-" turns N1 into a separator.
        const char* Items[][2] = {{"SelectItem", "&Select"},
                                  {"EditItem", "&Edit"},
                                  {"N1", "-"},
                                  {"RenameItem", "&Rename"},
                                  {"DeleteItem", "&Delete"}};
        for (auto& Item : Items) {
            auto* MenuItem = new TMenuItem(this);
            MenuItem->SetName(Item[0]);
            MenuItem->SetCaption(Item[1]);
            PopupMenu1->Add(MenuItem);
        }
        SetPopupMenu(PopupMenu1);
    }

    TTreeView* TreeView1;
    TStatusBar* StatusBar1;
    TPopupMenu* PopupMenu1;
};
