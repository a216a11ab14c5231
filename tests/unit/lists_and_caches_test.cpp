// Owning lists, the named-resource cache and the field splitter.
#include "engine/core/e_sys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records its own destruction in a shared log.
struct Tracked {
    Tracked(std::vector<std::string>& log, std::string name) : Log(log), Name(std::move(name)) {}
    // The destructor appends Name, so the log's order is the order in which the objects were
    // freed.
    ~Tracked() { Log.push_back(Name); }
    std::vector<std::string>& Log;
    std::string Name;
};

// Deleting index 1 frees "b" at once and moves "c" down to index 1. When the list goes out of
// scope, it frees what is left from last to first, "c" then "a", which gives b, c, a.
TEST(ObjectList, OwnsItsObjectsAndFreesThemLastFirst) {
    std::vector<std::string> freed;
    {
        TObjectList<Tracked> list;
        EXPECT_EQ(list.AddObject(std::make_unique<Tracked>(freed, "a")), 0);
        EXPECT_EQ(list.AddObject(std::make_unique<Tracked>(freed, "b")), 1);
        EXPECT_EQ(list.AddObject(std::make_unique<Tracked>(freed, "c")), 2);
        list.Delete(1);
        EXPECT_EQ(freed, std::vector<std::string>{"b"});
        EXPECT_EQ(list.GetObject(1)->Name, "c");
    }
    EXPECT_EQ(freed, (std::vector<std::string>{"b", "c", "a"}));
}

TEST(ObjectList, LookupsOutsideTheListGiveNothing) {
    std::vector<std::string> freed;
    TObjectList<Tracked> list;
    // An empty list gives nullptr for LastObject rather than throwing.
    EXPECT_EQ(list.LastObject(), nullptr);
    list.AddObject(std::make_unique<Tracked>(freed, "a"));
    // AddObject returns the new index, 1 here, so b points at the second object.
    Tracked* b = list.GetObject(list.AddObject(std::make_unique<Tracked>(freed, "b")));
    // GetObject answers an index out of range, below zero or at Count, with nullptr, while Delete
    // with one throws.
    EXPECT_EQ(list.GetObject(-1), nullptr);
    EXPECT_EQ(list.GetObject(list.Count()), nullptr);
    EXPECT_EQ(list.LastObject(), b);
    EXPECT_EQ(list.IndexOfObject(b), 1);
    EXPECT_EQ(list.IndexOfObject(nullptr), -1);
    EXPECT_THROW(list.Delete(2), EListError);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // Clear also frees from last to first.
    EXPECT_EQ(freed, (std::vector<std::string>{"b", "a"}));
}

// A cache whose loads succeed for names not starting with "bad" (a lasting
// failure) or "later" (a passing one), and whose frees are logged.
class TestCache : public TResourceManager {
public:
    // Clear is called here, while the object is still a TestCache, so each free reaches the
    // overridden FreeResource. A virtual call made from the base destructor would not reach it.
    ~TestCache() override { Clear(); }
    // Loads counts every LoadResource call, which lets a test tell a fresh load from a cache hit
    // or a remembered failure.
    int Loads = 0;
    std::vector<std::string> Freed;

protected:
    bool LoadResource(const std::string& name, std::shared_ptr<void>& data) override {
        ++Loads;
        // rfind with position 0 is true only when name begins with the prefix, and the comparison
        // keeps case.
        if (name.rfind("bad", 0) == 0) {
            // This reason is what FailureOf later reports for the name.
            FailureReason = "it is bad";
            return false;
        }
        if (name.rfind("later", 0) == 0) {
            // A failure that is not remembered is loaded again on the next Acquire, so Loads goes
            // from 1 to 3.
            RememberFailure = false;
            return false;
        }
        // The payload is a std::string, so FreeResource can cast it back to log it.
        data = std::make_shared<std::string>(name);
        return true;
    }
    void FreeResource(std::shared_ptr<void>& data) override {
        Freed.push_back(*static_cast<std::string*>(data.get()));
        data.reset();
    }
};

TEST(ResourceCache, NamesCompareWithoutCaseAndLoadOnce) {
    TestCache cache;
    // The second name differs only in ASCII case, so it finds the first entry: one load, RefCount
    // 2, and the first spelling kept.
    const auto first = cache.Acquire("Data\\Grass.BMP");
    const auto second = cache.Acquire("data\\grass.bmp");
    EXPECT_EQ(first, second);
    EXPECT_EQ(cache.Loads, 1);
    EXPECT_EQ(cache.ResourceAt(0).RefCount, 2);
    EXPECT_EQ(cache.ResourceAt(0).Name, "Data\\Grass.BMP");
    EXPECT_EQ(cache.NameOf(second.get()), "Data\\Grass.BMP");
    EXPECT_EQ(cache.NameOf(nullptr), "");
    EXPECT_THROW(cache.ResourceAt(1), EListError);
}

TEST(ResourceCache, OtherSpellingsOfAPathAreSeparateEntries) {
    TestCache cache;
    // Names are compared as text, not as paths, so these make two entries, yet IndexOfName still
    // folds case.
    cache.Acquire("data/grass.bmp");
    cache.Acquire("./data/grass.bmp");
    EXPECT_EQ(cache.Count(), 2);
    EXPECT_EQ(cache.IndexOfName("./DATA/grass.bmp"), 1);
    EXPECT_EQ(cache.IndexOfName("missing"), -1);
}

// A track naming one bad file for each of its tiles reads it once.
TEST(ResourceCache, FailedLoadsAreRememberedWithTheirReasonUntilTheCacheIsCleared) {
    TestCache cache;
    EXPECT_EQ(cache.Acquire("bad.bmp"), nullptr);
    // "BAD" fails LoadResource's case-keeping test, yet Loads stays 1: the remembered failure is
    // found by its case-folded name before any load.
    EXPECT_EQ(cache.Acquire("BAD.bmp"), nullptr);
    EXPECT_EQ(cache.Loads, 1);
    EXPECT_EQ(cache.Count(), 0);
    EXPECT_TRUE(cache.HasFailed("Bad.BMP"));
    EXPECT_EQ(cache.FailureOf("bad.bmp"), "it is bad");
    EXPECT_EQ(cache.FailureOf("good.bmp"), "");

    // A passing failure is tried again.
    EXPECT_EQ(cache.Acquire("later.bmp"), nullptr);
    EXPECT_EQ(cache.Acquire("later.bmp"), nullptr);
    EXPECT_EQ(cache.Loads, 3);

    // Clear drops the remembered failures as well, and ForgetFailures alone does the same, so each
    // load after them counts again.
    cache.Clear();
    EXPECT_FALSE(cache.HasFailed("bad.bmp"));
    EXPECT_EQ(cache.Acquire("bad.bmp"), nullptr);
    EXPECT_EQ(cache.Loads, 4);
    cache.ForgetFailures();
    EXPECT_EQ(cache.Acquire("bad.bmp"), nullptr);
    EXPECT_EQ(cache.Loads, 5);
}

// Lookups by name and by resource stay right while entries are deleted.
TEST(ResourceCache, LookupsFollowDeletions) {
    TestCache cache;
    std::vector<std::shared_ptr<void>> data;
    for (const char* name : {"a", "B", "c", "d"}) data.push_back(cache.Acquire(name));
    // Removing "B" moves "c" to index 1. NameOf gives "" for B's data, even though data[1] still
    // holds it.
    cache.Delete(1);
    EXPECT_EQ(cache.IndexOfName("b"), -1);
    EXPECT_EQ(cache.IndexOfName("C"), 1);
    EXPECT_EQ(cache.NameOf(data[3].get()), "d");
    EXPECT_EQ(cache.NameOf(data[1].get()), "");
    // "b" loads as a new entry at index 3; "B" then hits it, so Loads is 4 + 1 = 5.
    const auto again = cache.Acquire("b");
    EXPECT_EQ(cache.Acquire("B"), again);
    EXPECT_EQ(cache.IndexOfName("B"), 3);
    EXPECT_EQ(cache.Loads, 5);
}

TEST(ResourceCache, DestroyingFreesEachEntryOnceLastFirst) {
    std::vector<std::string> freed;
    {
        TestCache cache;
        cache.Acquire("one");
        cache.Acquire("two");
        // "ONE" hits "one", so the entry's RefCount is 2, yet Clear frees it only once.
        cache.Acquire("ONE");
        cache.Acquire("three");
        cache.Delete(1);
        EXPECT_EQ(cache.Freed, std::vector<std::string>{"two"});
        cache.Clear();
        // Freed is copied out because it dies with the cache.
        freed = cache.Freed;
    }
    EXPECT_EQ(freed, (std::vector<std::string>{"two", "three", "one"}));
}

TEST(TakeField, YieldsFieldsLeftToRightThenEmpty) {
    std::string line = "a,,b,c";
    std::string field;
    std::vector<std::string> fields;
    for (int i = 0; i < 6; ++i) {
        // Each call removes the first field and its delimiter from line. ",," yields "", and once
        // line is empty every call yields "".
        TakeField(line, ",", field);
        fields.push_back(field);
    }
    EXPECT_EQ(fields, (std::vector<std::string>{"a", "", "b", "c", "", ""}));
    EXPECT_TRUE(line.empty());
}

TEST(TakeField, WithoutTheDelimiterTakesTheWholeLine) {
    std::string line = "size:1|2";
    std::string field;
    TakeField(line, ";", field);
    EXPECT_EQ(field, "size:1|2");
    EXPECT_EQ(line, "");

    line = "key:rest:more";
    // Only the first delimiter splits the line, and a delimiter of several characters is removed
    // whole.
    TakeField(line, ":", field);
    EXPECT_EQ(field, "key");
    EXPECT_EQ(line, "rest:more");

    line = "a--b";
    TakeField(line, "--", field);
    EXPECT_EQ(field, "a");
    EXPECT_EQ(line, "b");
}

TEST(SameTextAscii, FoldsOnlyAsciiLetters) {
    EXPECT_TRUE(SameTextAscii("Data\\TEST2", "data\\test2"));
    // Only A to Z and a to z fold. "[" and "{" differ by the same bit as letters of two cases do,
    // but they are not letters.
    EXPECT_FALSE(SameTextAscii("\xC6", "\xE6")); // Æ and æ differ
    EXPECT_FALSE(SameTextAscii("[", "{"));
    EXPECT_FALSE(SameTextAscii("ab", "abc"));
    // Names equal without regard to ASCII case hash alike.
    const TAsciiNoCaseHash hash;
    // The hash folds case just as SameTextAscii does, so names that compare equal hash alike.
    EXPECT_EQ(hash("Data\\TEST2\\Grass.BMP"), hash("data\\test2\\grass.bmp"));
    EXPECT_NE(hash("\xC6"), hash("\xE6"));
}

} // namespace
