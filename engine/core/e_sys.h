// e_sys: the owning list and the named-resource cache that every content unit
// stands on, and the field splitter of the track-file readers.
//
// TObjectList<T> owns what is added to it; deleting, clearing or destroying the
// list frees the objects, clearing goes last element first. TResourceManager
// loads a resource on the first request of a name (names compare without regard
// to ASCII case, looked up by hash) and hands the same one out afterwards. A
// failed load caches nothing but is remembered, with its reason, until the
// cache is cleared: a track naming one bad file a thousand times reads it once.
// Everything runs on one thread.
#pragma once

#include "platform/os/asciitext.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// ASCII-only case-insensitive equality (A-Z equal a-z, everything else exact).
using os::SameTextAscii;

// Hash and equality of names that ignore ASCII case as SameTextAscii does, for
// unordered containers keyed by name (lookups take a string_view as it is).
struct TAsciiNoCaseHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return os::HashTextAscii(text); }
};
struct TAsciiNoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return os::SameTextAscii(a, b); }
};
template <class T>
using TAsciiNoCaseMap = std::unordered_map<std::string, T, TAsciiNoCaseHash, TAsciiNoCaseEqual>;

// An index outside a list where the caller relies on it being inside.
class EListError : public std::out_of_range {
public:
    explicit EListError(int index);
};

// One element of a TObjectList: the owned object and the tag it was added with.
template <class T> struct TObjectItem {
    std::unique_ptr<T> Obj;
    int32_t Tag = 0;
};

template <class T> class TObjectList {
public:
    TObjectList() = default;
    TObjectList(const TObjectList&) = delete;
    TObjectList& operator=(const TObjectList&) = delete;
    virtual ~TObjectList() { Clear(); }

    // Takes ownership of obj and returns its index.
    int AddObject(std::unique_ptr<T> obj, int32_t tag = 0) {
        Items.push_back(TObjectItem<T>{std::move(obj), tag});
        return Count() - 1;
    }

    // nullptr for an index outside the list.
    T* GetObject(int index) const {
        if (index < 0 || index >= Count()) return nullptr;
        return Items[static_cast<size_t>(index)].Obj.get();
    }

    int IndexOfObject(const T* obj) const {
        for (int i = 0; i < Count(); ++i)
            if (Items[static_cast<size_t>(i)].Obj.get() == obj) return i;
        return -1;
    }

    T* LastObject() const { return Items.empty() ? nullptr : Items.back().Obj.get(); }

    int Count() const { return static_cast<int>(Items.size()); }

    // Frees the object at index and closes the gap; throws EListError outside the list.
    void Delete(int index) {
        if (index < 0 || index >= Count()) throw EListError(index);
        auto item = std::move(Items[static_cast<size_t>(index)]);
        Items.erase(Items.begin() + index);
        item.Obj.reset();
    }

    // Removes obj when the list holds it, freeing it; returns its former index or -1.
    int Remove(const T* obj) {
        const int index = IndexOfObject(obj);
        if (index >= 0) Delete(index);
        return index;
    }

    // Exchanges the elements of the two lists; nothing is freed.
    void Swap(TObjectList& other) noexcept { Items.swap(other.Items); }

    // Frees every object, last first.
    void Clear() {
        while (!Items.empty()) {
            auto item = std::move(Items.back());
            Items.pop_back();
            item.Obj.reset();
        }
    }

private:
    std::vector<TObjectItem<T>> Items;
};

// One cache entry: the name of the first request, the resource and how often
// it was requested.
struct TResource {
    std::string Name;
    std::shared_ptr<void> Data;
    int32_t RefCount = 0;
};

class TResourceManager {
public:
    TResourceManager() = default;
    TResourceManager(const TResourceManager&) = delete;
    TResourceManager& operator=(const TResourceManager&) = delete;
    // Subclasses call Clear() in their own destructor, so that FreeResource
    // still reaches them.
    virtual ~TResourceManager();

    // The resource cached under name, loaded on its first request; empty when
    // the load failed, now or at an earlier request.
    std::shared_ptr<void> Acquire(const std::string& name);
    // Throws EListError outside the list.
    const TResource& ResourceAt(int index) const;
    int IndexOfName(std::string_view name) const;
    // The name of the first entry holding data, or "".
    std::string NameOf(const void* data) const;
    int Count() const { return static_cast<int>(Entries.size()); }
    void Delete(int index);
    // Frees every entry, last first, and forgets the failed loads.
    void Clear();
    // Why the load of name failed ("" when it did not fail, or no reason was given).
    std::string FailureOf(std::string_view name) const;
    bool HasFailed(std::string_view name) const { return Failures.count(name) != 0; }
    // Lets the next request of each failed name try again.
    void ForgetFailures() { Failures.clear(); }

protected:
    // Produce the resource named name into data; true when it is to be cached.
    // A subclass that fails may say why in FailureReason, and clear
    // RememberFailure when the failure is passing (no device yet) and the next
    // request should try again.
    virtual bool LoadResource(const std::string& name, std::shared_ptr<void>& data) = 0;
    virtual void FreeResource(std::shared_ptr<void>& data) = 0;
    std::string FailureReason;
    bool RememberFailure = true;

private:
    void Reindex();
    std::vector<std::unique_ptr<TResource>> Entries;
    TAsciiNoCaseMap<int> IndexByName;                 // the first entry of each name
    std::unordered_map<const void*, int> IndexByData; // the first entry holding each resource
    TAsciiNoCaseMap<std::string> Failures;            // failed names and why
};

// Cuts the text before the first delimiter out of line into field and leaves
// what follows the delimiter in line. Without a delimiter the whole line is
// the field and line becomes empty.
void TakeField(std::string& line, std::string_view delimiter, std::string& field);
// The same on views, for readers that walk a file held in memory.
void TakeField(std::string_view& line, char delimiter, std::string_view& field);
