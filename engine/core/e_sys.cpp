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
        ++entry.RefCount;
        return entry.Data;
    }
    std::shared_ptr<void> data;
    if (LoadResource(name, data)) {
        auto entry = std::make_unique<TResource>();
        entry->Name = name;
        entry->Data = data;
        entry->RefCount = 1;
        Entries.push_back(std::move(entry));
    }
    return data;
}

const TResource& TResourceManager::ResourceAt(int index) const {
    if (index < 0 || index >= Count()) throw EListError(index);
    return *Entries[static_cast<size_t>(index)];
}

int TResourceManager::IndexOfName(std::string_view name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameTextAscii(Entries[static_cast<size_t>(i)]->Name, name)) return i;
    return -1;
}

std::string TResourceManager::NameOf(const void* data) const {
    for (const auto& entry : Entries)
        if (entry->Data.get() == data) return entry->Name;
    return {};
}

void TResourceManager::Delete(int index) {
    if (index < 0 || index >= Count()) throw EListError(index);
    std::unique_ptr<TResource> entry = std::move(Entries[static_cast<size_t>(index)]);
    Entries.erase(Entries.begin() + index);
    FreeResource(entry->Data);
}

void TResourceManager::Clear() {
    while (!Entries.empty()) {
        std::unique_ptr<TResource> entry = std::move(Entries.back());
        Entries.pop_back();
        FreeResource(entry->Data);
    }
}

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
