// The shared base of host and add-in objects, and the owning reference.
#include "hostapi/hostapi.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Filled by the destructor of TTracked in the order the objects go. It is shared by the whole
// file, so RefTest empties it before each test.
std::vector<std::string> Destroyed;

class TTracked : public TInterface {
public:
    explicit TTracked(std::string AName) : FName(std::move(AName)) {}

protected:
    // Protected, so that a test can neither delete an object nor put one on the stack; it has to
    // go through Release.
    ~TTracked() override { Destroyed.push_back(FName); }

private:
    std::string FName;
};

class RefTest : public testing::Test {
protected:
    void SetUp() override { Destroyed.clear(); }
};

} // namespace

TEST_F(RefTest, CountStartsAtOneAndTheLastReleaseDestroys) {
    auto* Object = new TTracked("a");
    EXPECT_EQ(Object->GetVersion(), 2);
    // The count runs 1, 2, 1, 0, and each call answers the new value.
    EXPECT_EQ(Object->AddRef(), 2);
    EXPECT_EQ(Object->Release(), 1);
    EXPECT_TRUE(Destroyed.empty());
    EXPECT_EQ(Object->Release(), 0);
    EXPECT_EQ(Destroyed, std::vector<std::string>{"a"});
    Free(nullptr); // nothing on an absent reference
}

TEST_F(RefTest, ReferencesGoInnermostFirstAlsoWhenAnErrorPasses) {
    try {
        TRef<TTracked> Outer(new TTracked("outer"));
        TRef<TTracked> Inner(new TTracked("inner"));
        throw std::runtime_error("host failed");
    } catch (const std::runtime_error&) {
    }
    // Unwinding destroys locals in reverse order of their declaration.
    EXPECT_EQ(Destroyed, (std::vector<std::string>{"inner", "outer"}));
}

TEST_F(RefTest, ResetDetachAndMoveKeepOneOwner) {
    TRef<TTracked> A(new TTracked("a"));
    A.Reset(new TTracked("b"));
    EXPECT_EQ(Destroyed, std::vector<std::string>{"a"});
    TRef<TTracked> B(std::move(A));
    EXPECT_FALSE(A);
    ASSERT_TRUE(B);
    // Detach gives the reference away without releasing it, so "b" is still alive and Raw must be
    // freed by hand.
    TTracked* Raw = B.Detach();
    EXPECT_FALSE(B);
    EXPECT_EQ(Destroyed.size(), 1u);
    Free(Raw);
    EXPECT_EQ(Destroyed, (std::vector<std::string>{"a", "b"}));
}

TEST(MenuFlagsTest, BitNStandsForOrdinalN) {
    // 6 is 2 + 4, bits 1 and 2; 64 is bit 6. An empty set gives 0.
    EXPECT_EQ(MenuFlags({mfEnabled, mfVisible}), 6u);
    EXPECT_EQ(MenuFlags({mfRadioItem}), 64u);
    EXPECT_EQ(MenuFlags({}), 0u);
}
