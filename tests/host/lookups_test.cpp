// The host's lookups kept by hash: units by file name, components by name,
// true after the changes that move or rename what they index.
#include "host/core/handleindex.h"
#include "host/core/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <random>
#include <set>
#include <unordered_map>

namespace {

using namespace hostcore;

// Builds the project the tests in this file open. Button1 sits inside Panel1, so deleting the
// panel has to free two names, and Util is added without a form name. It returns by value, so each
// test changes a project of its own.
Project Demo() {
    Project P("/p/Demo.qpr", "Demo");
    P.AddUnit("/p/Main.src", "Main", "MainForm",
              C("MainForm: TForm", {}, {C("Panel1: TPanel", {}, {C("Button1: TButton")})}));
    P.AddUnit("/p/Util.src", "Util");
    P.AddUnit("/p/Other.src", "Other", "OtherForm", C("OtherForm: TForm"));
    return P;
}

TEST(HostLookupTest, UnitsFoundByFileNameThroughAdditionsAndRemovals) {
    Host H;
    H.OpenProject(Demo());
    EXPECT_EQ(H.FindUnit("/p/Util.src")->UnitName, "Util");
    EXPECT_EQ(H.FindUnit("/p/util.src"), nullptr); // names compare exactly
    H.RemoveUnit("/p/Main.src");
    EXPECT_EQ(H.FindUnit("/p/Main.src"), nullptr);
    EXPECT_EQ(H.FindUnit("/p/Other.src")->UnitName, "Other");
    H.AddUnit("/p/Main.src", "Again");
    EXPECT_EQ(H.FindUnit("/p/Main.src")->UnitName, "Again");
    // A file name already in the project is refused with an exception. Util has been there since
    // the start, so this also shows that removing and adding Main did not lose the other entries.
    EXPECT_THROW(H.AddUnit("/p/Util.src"), std::runtime_error);
    // One unit goes and another comes with no lookup in between, so the project has three units
    // before and after. An index that noticed changes only by the number of units would still
    // answer for Util here.
    H.RemoveUnit("/p/Util.src");
    H.AddUnit("/p/New.src", "New");
    EXPECT_EQ(H.FindUnit("/p/Util.src"), nullptr);
    EXPECT_EQ(H.FindUnit("/p/New.src")->UnitName, "New");
    EXPECT_EQ(H.FindUnit("/p/Other.src")->UnitName, "Other");
    H.CloseProject();
    EXPECT_EQ(H.FindUnit("/p/Other.src"), nullptr);

    // A project's own list: the first unit of a name, even after direct appends.
    Project P("/q/Q.qpr", "Q");
    P.AddUnit("/q/A.src", "First");
    // This lookup comes between the additions on purpose: whatever index it builds must still take
    // in the units appended after it.
    EXPECT_EQ(P.FindUnit("/q/A.src")->UnitName, "First");
    P.AddUnit("/q/A.src", "Second");
    P.AddUnit("/q/B.src", "B");
    EXPECT_EQ(P.FindUnit("/q/A.src")->UnitName, "First");
    EXPECT_EQ(P.FindUnit("/q/B.src")->UnitName, "B");
    // FindUnit gives the first of the two units named A.src, and that one is removed. The second
    // must then be found under the same name, so a removal may not simply drop the name from the
    // index.
    P.RemoveUnit(P.FindUnit("/q/A.src"));
    EXPECT_EQ(P.FindUnit("/q/A.src")->UnitName, "Second");
}

// The steps share one host and run in order, each starting from the names the earlier ones left. A
// refused rename returns false and must leave the form as it was, or the later steps would fail
// too.
TEST(HostLookupTest, NamesCheckedWithoutCaseThroughRenamesAdditionsAndDeletions) {
    Host H;
    H.OpenProject(Demo());
    ASSERT_TRUE(H.OpenFile("/p/Main.src"));
    struct Step {
        const char* What;
        std::function<bool()> Act;
        bool Expected;
    };
    const Step Steps[] = {
        {"a name in another letter case is taken",
         [&] { return H.DesignerRename("Panel1", "BUTTON1"); }, false},
        {"the form's own name is taken", [&] { return H.DesignerRename("Panel1", "mainform"); },
         false},
        {"renaming to itself in another case", [&] { return H.DesignerRename("Panel1", "PANEL1"); },
         true},
        {"the name a rename gave up is free",
         [&] {
             // The order matters: Button1 becomes Button2 first, which frees its name, and only
             // then can Panel1 become button1. Both must succeed for the step to give true.
             return H.DesignerRename("Button1", "Button2") && H.DesignerRename("Panel1", "button1");
         },
         true},
        {"the new name is taken", [&] { return H.DesignerRename("button1", "BUTTON2"); }, false},
        {"a deleted component's names are free",
         [&] {
             H.DesignerDelete("button1"); // the panel, with Button2 in it
             // Button2 was a child of the deleted panel. Adding both names again proves that the
             // deletion freed the names of the whole subtree, not just that of the component named
             // in the call.
             return H.DesignerAdd("TButton", "Button2") != nullptr &&
                    H.DesignerAdd("TPanel", "Button1") != nullptr;
         },
         true},
        {"another form's names do not count",
         [&] { return H.DesignerAdd("TLabel", "OtherForm") != nullptr; }, true},
        {"an addition's name is taken", [&] { return H.DesignerRename("Button2", "otherform"); },
         false},
    };
    for (const Step& S : Steps)
        EXPECT_EQ(S.Act(), S.Expected) << S.What;
    // A taken name makes DesignerAdd throw, where DesignerRename only returns false.
    EXPECT_THROW(H.DesignerAdd("TButton", "button2"), std::runtime_error);
    EXPECT_THROW(H.DesignerSelect("Panel1"), std::runtime_error);
    // Selection finds the component in any letter case, but DesignerSelection answers with the
    // spelling the component was added under.
    H.DesignerSelect("BUTTON1");
    EXPECT_EQ(H.DesignerSelection(), "Button1");
}

// Name checks against a plain set of the live names, through additions,
// renames and deletions in any order: entries left by components that went
// never count, before or after the form's table is made afresh.
TEST(HostLookupTest, NamesFollowALiveSetThroughRandomChanges) {
    Host H;
    H.OpenProject(Demo());
    ASSERT_TRUE(H.OpenFile("/p/Other.src"));
    // The fixed seed repeats the same sequence on every run, so the step number printed by a
    // failure leads back to the same change.
    std::mt19937 Random(11);
    std::set<std::string> Live; // folded
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char may hold.
    auto Fold = [](std::string Name) {
        for (char& Ch : Name)
            Ch = char(std::tolower(static_cast<unsigned char>(Ch)));
        return Name;
    };
    // Sixty numbers in two spellings make a small pool, so names are soon taken, freed and taken
    // again. None of them can clash with the form's own name, which is why Live may start empty.
    auto AnyName = [&] {
        std::string Name = "N" + std::to_string(Random() % 60);
        if (Random() % 2)
            Name[0] = 'n';
        return Name;
    };
    for (int Step = 0; Step < 3000; ++Step) {
        const std::string Name = AnyName();
        // Worked out before the switch, because the branches change Live and the expectations
        // concern the state before the change.
        const bool Taken = Live.count(Fold(Name)) > 0;
        switch (Random() % 3) {
        case 0:
            if (Taken) {
                EXPECT_THROW(H.DesignerAdd("TTimer", Name), std::runtime_error) << Step;
            } else {
                EXPECT_NE(H.DesignerAdd("TTimer", Name), nullptr) << Step;
                Live.insert(Fold(Name));
            }
            break;
        case 1:
            if (Taken) {
                // The name may be spelled differently from the one the component was added under.
                // The timers hold no children, so one deletion frees exactly one name.
                H.DesignerDelete(Name);
                Live.erase(Fold(Name));
            } else {
                EXPECT_THROW(H.DesignerDelete(Name), std::runtime_error) << Step;
            }
            break;
        default:
            // With no live name there is nothing to rename, and the modulo below would divide by
            // zero.
            if (Live.empty())
                break;
            auto From = std::next(Live.begin(), std::ptrdiff_t(Random() % Live.size()));
            // A rename to the component's own name must succeed although that name counts as
            // taken. With *From "n7" and Name "N7", Taken and Same are both true, the rename is
            // expected to work, and Live stays as it is.
            const bool Same = Fold(Name) == *From;
            EXPECT_EQ(H.DesignerRename(*From, Name), Same || !Taken) << Step;
            if (!Same && !Taken) {
                Live.erase(From);
                Live.insert(Fold(Name));
            }
        }
    }
    // At the end each of the 60 names is tried, so a stale entry or a lost one shows up even if
    // the random steps did not touch it again.
    for (int I = 0; I < 60; ++I) {
        const std::string Name = "N" + std::to_string(I);
        if (Live.count(Fold(Name)))
            EXPECT_NO_THROW(H.DesignerSelect(Name)) << Name;
        else
            EXPECT_THROW(H.DesignerSelect(Name), std::runtime_error) << Name;
    }
}

// A host made where no test switched the journal on records nothing, and
// costs nothing for it, until someone switches it on.
TEST(HostJournalTest, RecordsOnlyOnceSwitchedOn) {
    // The default matters only while the host is constructed. It is set back at once so that hosts
    // made by later tests record again, while this one stays switched off.
    Journal::SetRecordingByDefault(false);
    Host H;
    Journal::SetRecordingByDefault(true);
    EXPECT_FALSE(H.Journal().Recording());
    H.OpenProject(Demo());
    TRef<TIModuleInterface> Module(H.ToolServices()->GetModuleInterface("/p/Demo.qpr"));
    EXPECT_NE(Module.Get(), nullptr);
    EXPECT_TRUE(H.Journal().All().empty());
    H.Journal().SetRecording(true);
    EXPECT_EQ(H.ToolServices()->GetProjectName(), "/p/Demo.qpr");
    EXPECT_EQ(H.Journal().Count("TIToolServices.GetProjectName"), 1);
    // The module was fetched while nothing was recorded, yet its release is counted: what decides
    // is whether recording is on at the time of the call, not when the interface was handed out.
    Module.Reset();
    EXPECT_EQ(H.Journal().Count("TIModuleInterface.Release"), 1);
}

// The flat table of components by handle against a plain map, through long
// runs of additions, replacements and removals: full runs, runs wrapping the
// table's end, growth, and emptying.
TEST(HostLookupTest, HandleIndexAgreesWithAMapThroughEveryChange) {
    // Only the addresses of these elements are used, as handles. The vector must not be resized
    // during the test, or the keys would change.
    std::vector<int> Storage(400);
    for (unsigned Seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 Random(Seed);
        // Few keys keep the table small and its runs long; many make it grow.
        const std::size_t Keys = Seed % 2 ? 40 : Storage.size();
        HandleIndex Index;
        std::unordered_map<TComponentHandle, IndexEntry> Expected;
        for (int Step = 0; Step < 20000; ++Step) {
            TComponentHandle Key = &Storage[Random() % Keys];
            // The pointer is a number in disguise and must never be dereferenced. Step + 1 keeps
            // it from being null and makes it differ at each step, so a Set that failed to replace
            // an older entry is noticed.
            auto* Value = reinterpret_cast<Component*>(std::uintptr_t(Step + 1));
            // Two of three draws set and one erases, so a key is present about two thirds of the
            // time: with 40 keys, some 27 entries. Both hits and misses stay frequent.
            switch (Random() % 3) {
            case 0:
            case 1:
                Index.Set(Key, {Value, nullptr});
                Expected[Key] = {Value, nullptr};
                break;
            default:
                EXPECT_EQ(Index.Erase(Key), Expected.erase(Key) == 1);
            }
            if (Step % 500 == 0) {
                ASSERT_EQ(Index.Size(), Expected.size());
                // Goes over all keys, not only the expected ones, so an entry that should have
                // gone is found as well as one that is missing.
                for (std::size_t K = 0; K < Keys; ++K) {
                    auto It = Expected.find(&Storage[K]);
                    const IndexEntry* Found = Index.Find(&Storage[K]);
                    ASSERT_EQ(Found != nullptr, It != Expected.end()) << "seed " << Seed;
                    if (Found) {
                        EXPECT_EQ(Found->Comp, It->second.Comp);
                    }
                }
            }
        }
        // An emptied table must still answer lookups and erasures, and a null handle finds
        // nothing.
        Index.Clear();
        EXPECT_EQ(Index.Size(), 0u);
        EXPECT_EQ(Index.Find(&Storage[0]), nullptr);
        EXPECT_FALSE(Index.Erase(&Storage[0]));
        EXPECT_EQ(Index.Find(nullptr), nullptr);
    }
}

// The flat table of names against a plain multimap: hashes shared by several
// components, a component removed by its own entry, the rest kept.
TEST(HostLookupTest, NameTableAgreesWithAMultimapThroughEveryChange) {
    std::vector<int> Storage(300);
    auto Comp = [&](std::size_t I) { return static_cast<TComponentHandle>(&Storage[I]); };
    for (unsigned Seed : {5u, 6u, 7u}) {
        std::mt19937 Random(Seed);
        NameTable Table;
        std::unordered_multimap<std::size_t, TComponentHandle> Expected;
        // Collects the handles a visiting function passes on, sorted, since neither the table nor
        // the multimap promises an order among entries of equal hash. The visitor returns true so
        // that the visit goes on to the next entry.
        auto Contents = [](auto Visit) {
            std::vector<TComponentHandle> Seen;
            Visit([&](TComponentHandle Each) {
                Seen.push_back(Each);
                return true;
            });
            std::sort(Seen.begin(), Seen.end());
            return Seen;
        };
        for (int Step = 0; Step < 20000; ++Step) {
            // Seed 5 squeezes 300 components into four hashes, which gives many entries for each.
            // The other seeds spread them over 60.
            std::size_t Hash = Random() % (Seed == 5 ? 4 : 60);
            TComponentHandle C = Comp(Random() % Storage.size());
            auto [First, Last] = Expected.equal_range(Hash);
            auto Found = std::find_if(First, Last, [&](const auto& E) { return E.second == C; });
            // A pair is added only when it is absent, so no pair is ever stored twice. A pair that
            // is present is always removed, and an absent one is sometimes removed too, which must
            // return false.
            if (Random() % 2 == 0 && Found == Last) {
                Table.Add(Hash, C);
                Expected.emplace(Hash, C);
            } else {
                EXPECT_EQ(Table.Remove(Hash, C), Found != Last);
                if (Found != Last)
                    Expected.erase(Found);
            }
            if (Step % 250 == 0) {
                ASSERT_EQ(Table.Size(), Expected.size());
                // For seed 5 the hashes from 4 to 59 were never used and must come back empty.
                for (std::size_t H = 0; H < 60; ++H) {
                    auto Got = Contents([&](auto F) { Table.ForEach(H, F); });
                    auto Want = Contents([&](auto F) {
                        auto [A, B] = Expected.equal_range(H);
                        for (auto It = A; It != B; ++It)
                            F(It->second);
                    });
                    ASSERT_EQ(Got, Want) << "seed " << Seed << ", hash " << H;
                }
            }
        }
    }
}

} // namespace
