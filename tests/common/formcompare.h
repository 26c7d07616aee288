// Two form trees read or written by the workbench's reader compared, all but
// their line numbers: what a round trip through the file must keep.
#pragma once

#include "host/formats/formfile.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace testcommon {

inline void ExpectSameForm(const wbformats::FormObject& A, const wbformats::FormObject& B) {
    std::vector<std::pair<const wbformats::FormObject*, const wbformats::FormObject*>> Pending{
        {&A, &B}};
    while (!Pending.empty()) {
        auto [X, Y] = Pending.back();
        Pending.pop_back();
        ASSERT_EQ(X->Kind, Y->Kind);
        ASSERT_EQ(X->Name, Y->Name);
        ASSERT_EQ(X->Type, Y->Type);
        ASSERT_EQ(X->Index, Y->Index);
        ASSERT_EQ(X->Properties.size(), Y->Properties.size()) << X->Name;
        for (std::size_t I = 0; I < X->Properties.size(); ++I) {
            EXPECT_EQ(X->Properties[I].Name, Y->Properties[I].Name) << X->Name;
            EXPECT_EQ(X->Properties[I].Value, Y->Properties[I].Value)
                << X->Name << "." << X->Properties[I].Name;
        }
        ASSERT_EQ(X->Children.size(), Y->Children.size()) << X->Name;
        for (std::size_t I = 0; I < X->Children.size(); ++I)
            Pending.push_back({&X->Children[I], &Y->Children[I]});
    }
}

} // namespace testcommon
