// Registered notifiers, in registration order. A notifier removed while the
// list is being walked is skipped from then on; one added meanwhile waits for
// the next walk. The list holds no counted reference.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace hostcore {

template <class T> class NotifierList {
public:
    // Registering twice registers once.
    void Add(T* Notifier) {
        if (!Contains(Notifier))
            FItems.push_back(Notifier);
    }
    bool Remove(T* Notifier) {
        auto It = std::find(FItems.begin(), FItems.end(), Notifier);
        if (!Notifier || It == FItems.end())
            return false;
        if (FWalking > 0)
            *It = nullptr;
        else
            FItems.erase(It);
        return true;
    }
    bool Contains(T* Notifier) const {
        return Notifier && std::find(FItems.begin(), FItems.end(), Notifier) != FItems.end();
    }
    void Clear() {
        if (FWalking > 0)
            std::fill(FItems.begin(), FItems.end(), nullptr);
        else
            FItems.clear();
    }
    std::vector<T*> Items() const {
        std::vector<T*> Result;
        for (T* Item : FItems)
            if (Item)
                Result.push_back(Item);
        return Result;
    }

    // Calls Visit for each notifier registered when the walk began and still registered.
    template <class F> void ForEach(F Visit) {
        Walk Guard(*this);
        std::size_t Count = FItems.size();
        for (std::size_t I = 0; I < Count && I < FItems.size(); ++I)
            if (T* Item = FItems[I])
                Visit(Item);
    }

private:
    struct Walk {
        explicit Walk(NotifierList& AList) : List(AList) { ++List.FWalking; }
        ~Walk() {
            if (--List.FWalking == 0)
                List.FItems.erase(std::remove(List.FItems.begin(), List.FItems.end(), nullptr),
                                  List.FItems.end());
        }
        NotifierList& List;
    };
    std::vector<T*> FItems;
    int FWalking = 0;
};

} // namespace hostcore
