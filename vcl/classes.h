// TStringList: an ordered list of texts, each with an object it does not own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

class TStringList : public TObject {
public:
    // Appends an item; answers its index.
    int AddObject(const std::string& S, void* AObject) {
        FItems.push_back({S, AObject});
        return int(FItems.size()) - 1;
    }
    int Add(const std::string& S) { return AddObject(S, nullptr); }
    int Count() const { return int(FItems.size()); }
    const std::string& Strings(int Index) const { return FItems.at(std::size_t(Index)).Text; }
    void* Objects(int Index) const { return FItems.at(std::size_t(Index)).Object; }
    // Removes the item; its object is not freed.
    void Delete(int Index) { FItems.erase(FItems.begin() + Index); }
    void Clear() { FItems.clear(); }

private:
    struct TItem {
        std::string Text;
        void* Object;
    };
    std::vector<TItem> FItems;
};
