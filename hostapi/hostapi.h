// The host's expert interface: the one header that a host and an add-in share.
// Standard library only, so that any host can be built against it.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

// ---------------------------------------------------------------------------
// Basic types

using TComponentHandle = void*;
using TWindowHandle = std::uintptr_t;

enum TIMenuFlag : int {
    mfInvalid = 0,
    mfEnabled = 1,
    mfVisible = 2,
    mfChecked = 3,
    mfBreak = 4,
    mfBarBreak = 5,
    mfRadioItem = 6,
};
using TIMenuFlags = std::uint32_t;

// The set with the given ordinals, bit n standing for ordinal n.
constexpr TIMenuFlags MenuFlags(std::initializer_list<TIMenuFlag> Flags) {
    TIMenuFlags Result = 0;
    for (TIMenuFlag Flag : Flags)
        Result |= TIMenuFlags(1) << Flag;
    return Result;
}

enum TExpertStyle : int { esStandard = 0, esForm = 1, esProject = 2, esAddIn = 3 };

enum TExpertStateItem : int { esEnabled = 0, esChecked = 1 };
using TExpertState = std::uint32_t;

enum TFileNotification : int {
    fnFileOpening = 0,
    fnFileOpened = 1,
    fnFileClosing = 2,
    fnProjectOpening = 3,
    fnProjectOpened = 4,
    fnProjectClosing = 5,
    fnAddedToProject = 6,
    fnRemovedFromProject = 7,
    fnDefaultDesktopLoad = 8,
    fnDefaultDesktopSave = 9,
    fnProjectDesktopLoad = 10,
    fnprojectDesktopSave = 11,
};

enum TNotifyCode : int {
    ncModuleDeleted = 0,
    ncModuleRenamed = 1,
    ncEditorModified = 2,
    ncFormModified = 3,
    ncEditorSelected = 4,
    ncFormSelected = 5,
    ncBeforeSave = 6,
    ncAfterSave = 7,
    ncFormSaving = 8,
    ncProjResModified = 9,
};

// ---------------------------------------------------------------------------
// Classes

class TInterface;
class TIToolServices;
class TIMainMenuIntf;
class TIMenuItemIntf;
class TIModuleInterface;
class TIEditorInterface;
class TIFormInterface;
class TIComponentInterface;
class TIExpert;
class TIAddInNotifier;
class TIModuleNotifier;

using TProjectEnumProc = bool (*)(void* Param, const std::string& FileName,
                                  const std::string& UnitName, const std::string& FormName);
// The callback owns the reference it receives and releases it.
using TGetChildCallback = bool (*)(void* Param, TIComponentInterface* Component);
// Sender is the host's own reference to the item; the handler does not release it.
using TIMenuClickEvent = std::function<void(TIMenuItemIntf* Sender)>;
using TExpertRegisterProc = bool (*)(TIExpert* Expert);
using TExpertInitProc = bool (*)(TIToolServices* ToolServices, TExpertRegisterProc RegisterProc,
                                 std::int32_t& Terminate);

// Shared base of the host's objects and of the add-in's expert and notifiers.
// A new object holds one reference; the last Release destroys it.
class TInterface {
public:
    TInterface() = default;
    TInterface(const TInterface&) = delete;
    TInterface& operator=(const TInterface&) = delete;

    virtual int AddRef() { return ++FRefCount; }
    virtual int Release() {
        int Count = --FRefCount;
        if (Count == 0)
            delete this;
        return Count;
    }
    virtual int GetVersion() { return 2; }

protected:
    virtual ~TInterface() = default;

private:
    int FRefCount = 1;
};

// Gives up one reference; nothing on an absent one.
inline void Free(TInterface* Intf) {
    if (Intf)
        Intf->Release();
}

class TIToolServices : public TInterface {
public:
    virtual bool OpenFile(const std::string& FileName) = 0;
    virtual TWindowHandle GetParentHandle() = 0;
    virtual std::string GetProjectName() = 0;
    virtual bool EnumProjectUnits(TProjectEnumProc EnumProc, void* Param) = 0;
    virtual bool IsFileOpen(const std::string& FileName) = 0;
    virtual TIModuleInterface* GetModuleInterface(const std::string& FileName) = 0;
    virtual TIMainMenuIntf* GetMainMenu() = 0;
    virtual bool AddNotifier(TIAddInNotifier* AddInNotifier) = 0;
    virtual bool RemoveNotifier(TIAddInNotifier* AddInNotifier) = 0;
    virtual void RaiseException(const std::string& Message) = 0;
};

class TIMainMenuIntf : public TInterface {
public:
    virtual TIMenuItemIntf* GetMenuItems() = 0;
    virtual TIMenuItemIntf* FindMenuItem(const std::string& Name) = 0;
};

class TIMenuItemIntf : public TInterface {
public:
    virtual int GetIndex() = 0;
    virtual TIMenuItemIntf* GetParent() = 0;
    virtual TIMenuItemIntf* InsertItem(int Index, const std::string& Caption,
                                       const std::string& Name, const std::string& Hint,
                                       int ShortCut, int Context, int GroupIndex, TIMenuFlags Flags,
                                       TIMenuClickEvent EventHandler) = 0;
    virtual bool DestroyMenuItem() = 0;
};

class TIModuleInterface : public TInterface {
public:
    virtual TIEditorInterface* GetEditorInterface() = 0;
    virtual TIFormInterface* GetFormInterface() = 0;
    virtual bool ShowSource() = 0;
    virtual bool ShowForm() = 0;
    virtual bool AddNotifier(TIModuleNotifier* Notifier) = 0;
    virtual bool RemoveNotifier(TIModuleNotifier* Notifier) = 0;
};

class TIEditorInterface : public TInterface {
public:
    virtual std::string FileName() = 0;
};

class TIFormInterface : public TInterface {
public:
    virtual TIComponentInterface* GetFormComponent() = 0;
    virtual TIComponentInterface* GetComponentFromHandle(TComponentHandle ComponentHandle) = 0;
    virtual TIComponentInterface* GetCreateParent() = 0;
};

class TIComponentInterface : public TInterface {
public:
    virtual std::string GetComponentType() = 0;
    virtual TComponentHandle GetComponentHandle() = 0;
    virtual bool IsTControl() = 0;
    virtual bool GetPropValueByName(const std::string& Name, std::string& Value) = 0;
    virtual bool SetPropByName(const std::string& Name, const std::string& Value) = 0;
    virtual bool GetChildren(void* Param, TGetChildCallback Proc) = 0;
    virtual bool Select() = 0;
    virtual bool Focus() = 0;
    virtual bool Delete() = 0;
};

// Classes the add-in derives from and the host calls.

class TIExpert : public TInterface {
public:
    virtual std::string GetName() = 0;
    virtual std::string GetAuthor() = 0;
    virtual std::string GetComment() = 0;
    virtual std::string GetPage() = 0;
    virtual std::uintptr_t GetGlyph() = 0;
    virtual TExpertStyle GetStyle() = 0;
    virtual TExpertState GetState() = 0;
    virtual std::string GetIDString() = 0;
    virtual std::string GetMenuText() = 0;
    virtual void Execute() = 0;
};

class TIAddInNotifier : public TInterface {
public:
    virtual void FileNotification(TFileNotification NotifyCode, const std::string& FileName,
                                  bool& Cancel) = 0;
};

class TIModuleNotifier : public TInterface {
public:
    virtual void Notify(TNotifyCode NotifyCode) = 0;
    virtual void ComponentRenamed(TComponentHandle ComponentHandle, const std::string& OldName,
                                  const std::string& NewName) = 0;
};

// ---------------------------------------------------------------------------
// Holding references

// Owns one reference to a host interface and gives it up when it goes out of
// scope. Declared in the order the interfaces are obtained, such references are
// released innermost first, also when an exception passes.
template <class T> class TRef {
public:
    TRef() = default;
    explicit TRef(T* Adopted) : FIntf(Adopted) {}
    TRef(const TRef&) = delete;
    TRef& operator=(const TRef&) = delete;
    TRef(TRef&& Other) noexcept : FIntf(std::exchange(Other.FIntf, nullptr)) {}
    TRef& operator=(TRef&& Other) noexcept {
        if (this != &Other)
            Reset(Other.Detach());
        return *this;
    }
    ~TRef() { Free(FIntf); }

    T* Get() const { return FIntf; }
    T* operator->() const { return FIntf; }
    explicit operator bool() const { return FIntf != nullptr; }

    // Releases the held reference and adopts another.
    void Reset(T* Adopted = nullptr) {
        T* Old = std::exchange(FIntf, Adopted);
        Free(Old);
    }
    // Hands the reference over to the caller.
    T* Detach() { return std::exchange(FIntf, nullptr); }

private:
    T* FIntf = nullptr;
};
