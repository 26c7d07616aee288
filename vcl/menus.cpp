/*
 * Ties menu items and popup menus to the QAction and QMenu objects that show them. Qt's triggered
 * and aboutToShow signals lead to OnClick and OnPopup. An item and its menu point at each other,
 * so Add and both destructors keep the two sides in step. The Qt objects are held in QPointers,
 * which turn null when Qt deletes the object first, hence the tests before use.
 */
#include "vcl/menus.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <algorithm>

// --- TMenuItem --------------------------------------------------------------

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {
    FAction = new QAction();
    QObject::connect(FAction, &QAction::triggered, FAction, [this] {
        SafeCall([&] {
            if (OnClick)
                OnClick(this);
        });
    });
}

TMenuItem::~TMenuItem() {
    // Takes the item off its menu's list, which would otherwise keep a dangling pointer.
    if (FMenu != nullptr) {
        auto& Items = FMenu->FItems;
        Items.erase(std::remove(Items.begin(), Items.end(), this), Items.end());
    }
    if (QApplication::instance() != nullptr)
        delete FAction.data();
}

QObject* TMenuItem::NamedObject() const {
    return FAction.data();
}
QAction* TMenuItem::Action() const {
    return FAction.data();
}

void TMenuItem::SetCaption(const std::string& ACaption) {
    FCaption = ACaption;
    if (!FAction)
        return;
    // Set on every call, so a caption changed from "-" to a text turns the separator back into an
    // ordinary item.
    bool Separator = ACaption == "-";
    FAction->setSeparator(Separator);
    FAction->setText(Separator ? QString() : QString::fromStdString(ACaption));
}

bool TMenuItem::Enabled() const {
    return FAction && FAction->isEnabled();
}

void TMenuItem::SetEnabled(bool AEnabled) {
    if (FAction)
        FAction->setEnabled(AEnabled);
}

// --- TPopupMenu -------------------------------------------------------------

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner) {
    // Parented to the form's window so that it opens on the form's screen;
    // a QMenu stays a popup window whatever its parent.
    QWidget* Parent = nullptr;
    if (auto* Form = dynamic_cast<TForm*>(AOwner))
        Parent = Form->Widget();
    FMenu = new QMenu(Parent);
    QObject::connect(FMenu, &QMenu::aboutToShow, FMenu, [this] {
        SafeCall([&] {
            if (OnPopup)
                OnPopup(this);
        });
    });
}

TPopupMenu::~TPopupMenu() {
    for (TMenuItem* Item : FItems)
        Item->FMenu = nullptr;
    // Walks a copy, so that a change to FForms during SetPopupMenu cannot invalidate the loop.
    for (TForm* Form : std::set<TForm*>(FForms))
        Form->SetPopupMenu(nullptr);
    // Cuts the aboutToShow handler, which captures this, before the object goes; the QMenu itself
    // outlives it when no application is left.
    if (FMenu)
        FMenu->disconnect();
    if (QApplication::instance() != nullptr)
        delete FMenu.data();
}

QObject* TPopupMenu::NamedObject() const {
    return FMenu.data();
}
QMenu* TPopupMenu::Menu() const {
    return FMenu.data();
}

void TPopupMenu::Add(TMenuItem* AItem) {
    if (AItem == nullptr || AItem->FMenu == this)
        return;
    // An item belongs to one menu at a time, so it leaves the old list and the old QMenu before
    // joining this one.
    if (AItem->FMenu != nullptr) {
        auto& Old = AItem->FMenu->FItems;
        Old.erase(std::remove(Old.begin(), Old.end(), AItem), Old.end());
        if (AItem->FMenu->FMenu && AItem->FAction)
            AItem->FMenu->FMenu->removeAction(AItem->FAction);
    }
    FItems.push_back(AItem);
    AItem->FMenu = this;
    if (FMenu && AItem->FAction)
        FMenu->addAction(AItem->FAction);
}

void TPopupMenu::Popup(int X, int Y) {
    if (FMenu)
        FMenu->popup(QPoint(X, Y));
}
