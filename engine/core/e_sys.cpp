/*
 * Implements the resource cache and the field splitters. Acquire answers from the name index, then
 * from the remembered failures, and only then calls the subclass's LoadResource. A successful load
 * appends an entry and indexes it by name and by data pointer. Both indexes hold positions in
 * Entries, so Delete rebuilds them after a removal.
 */
#include "engine/core/e_sys.h"

EListError::EListError(int index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}

TResourceManager::~TResourceManager() {
    Entries.clear();
}

std::shared_ptr<void> TResourceManager::Acquire(const std::string& name) {
    const int index = IndexOfName(name);
    if (index >= 0) {
        TResource& entry = *Entries[static_cast<size_t>(index)];
        // RefCount only grows here; nothing in the cache lowers it.
        ++entry.RefCount;
        return entry.Data;
    }
    if (HasFailed(name)) return nullptr;
    std::shared_ptr<void> data;
    // Both are reset before each load, so a reason or a cleared RememberFailure from an earlier
    // load does not carry over.
    FailureReason.clear();
    RememberFailure = true;
    if (!LoadResource(name, data)) {
        // A load that cleared RememberFailure leaves no trace, so the next request for the name
        // tries again.
        if (RememberFailure) Failures.emplace(name, FailureReason);
        return data;
    }
    auto entry = std::make_unique<TResource>();
    entry->Name = name;
    entry->Data = data;
    entry->RefCount = 1;
    const int added = Count();
    IndexByName.emplace(name, added);
    // emplace keeps an existing key, so when a loader returns a pointer already cached under
    // another name, NameOf still reports the first entry.
    IndexByData.emplace(data.get(), added);
    Entries.push_back(std::move(entry));
    return data;
}

const TResource& TResourceManager::ResourceAt(int index) const {
    if (index < 0 || index >= Count()) throw EListError(index);
    return *Entries[static_cast<size_t>(index)];
}

int TResourceManager::IndexOfName(std::string_view name) const {
    const auto found = IndexByName.find(name);
    return found == IndexByName.end() ? -1 : found->second;
}

std::string TResourceManager::NameOf(const void* data) const {
    const auto found = IndexByData.find(data);
    return found == IndexByData.end() ? std::string() : Entries[static_cast<size_t>(found->second)]->Name;
}

std::string TResourceManager::FailureOf(std::string_view name) const {
    const auto found = Failures.find(name);
    return found == Failures.end() ? std::string() : found->second;
}

void TResourceManager::Reindex() {
    IndexByName.clear();
    IndexByData.clear();
    for (int i = 0; i < Count(); ++i) {
        IndexByName.emplace(Entries[static_cast<size_t>(i)]->Name, i);
        IndexByData.emplace(Entries[static_cast<size_t>(i)]->Data.get(), i);
    }
}

void TResourceManager::Delete(int index) {
    if (index < 0 || index >= Count()) throw EListError(index);
    // The entry leaves Entries and the indexes are rebuilt before FreeResource sees its data.
    std::unique_ptr<TResource> entry = std::move(Entries[static_cast<size_t>(index)]);
    Entries.erase(Entries.begin() + index);
    Reindex();
    FreeResource(entry->Data);
}

void TResourceManager::Clear() {
    IndexByName.clear();
    IndexByData.clear();
    Failures.clear();
    while (!Entries.empty()) {
        std::unique_ptr<TResource> entry = std::move(Entries.back());
        Entries.pop_back();
        FreeResource(entry->Data);
    }
}

// With line "a,b,c" and ",", field becomes "a" and line becomes "b,c". An empty delimiter takes
// the whole line.
void TakeField(std::string& line, std::string_view delimiter, std::string& field) {
    const size_t p = delimiter.empty() ? std::string::npos : line.find(delimiter);
    if (p == std::string::npos) {
        field = std::move(line);
        line.clear();
        return;
    }
    field.assign(line, 0, p);
    line.erase(0, p + delimiter.size());
}

// Both views stay in the caller's buffer, which must outlive them.
void TakeField(std::string_view& line, char delimiter, std::string_view& field) {
    const size_t p = line.find(delimiter);
    if (p == std::string_view::npos) {
        field = line;
        line = {};
        return;
    }
    field = line.substr(0, p);
    line.remove_prefix(p + 1);
}
