// Menu items and popup menus over QAction and QMenu.
#pragma once

#include "vcl/forms.h"

#include <QPointer>

#include <functional>
#include <set>
#include <string>
#include <vector>

class QAction;
class QMenu;
class TPopupMenu;

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;

    // '&' marks the access key; "-" makes the item a separator.
    std::string Caption() const { return FCaption; }
    void SetCaption(const std::string& ACaption);
    bool Enabled() const;
    void SetEnabled(bool AEnabled);
    std::function<void(TObject* Sender)> OnClick;
    QAction* Action() const;

protected:
    QObject* NamedObject() const override;

private:
    friend class TPopupMenu;
    QPointer<QAction> FAction;
    std::string FCaption;
    TPopupMenu* FMenu = nullptr;
};

class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* AOwner);
    ~TPopupMenu() override;

    // Appends the item.
    void Add(TMenuItem* AItem);
    int Count() const { return int(FItems.size()); }
    TMenuItem* Items(int Index) const { return FItems.at(std::size_t(Index)); }
    // Runs before the menu opens.
    std::function<void(TObject* Sender)> OnPopup;
    // Opens the menu without waiting for it, at screen coordinates.
    void Popup(int X, int Y);
    QMenu* Menu() const;

protected:
    QObject* NamedObject() const override;

private:
    friend class TMenuItem;
    friend class TForm;
    QPointer<QMenu> FMenu;
    // The forms that open this menu on a context-menu request.
    std::set<TForm*> FForms;
    std::vector<TMenuItem*> FItems;
};
