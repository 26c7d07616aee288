// An expert that answers its name and ID string and nothing else, for the
// add-ins of the host tests' own (in the test program and in a library).
#pragma once

#include "hostapi/hostapi.h"

#include <string>
#include <utility>

namespace hosttest {

class PlainExpert : public TIExpert {
public:
    PlainExpert(std::string AName, std::string AId)
        : FName(std::move(AName)), FId(std::move(AId)) {}
    std::string GetName() override { return FName; }
    std::string GetAuthor() override { return {}; }
    std::string GetComment() override { return {}; }
    std::string GetPage() override { return {}; }
    std::uintptr_t GetGlyph() override { return 0; }
    TExpertStyle GetStyle() override { return esAddIn; }
    TExpertState GetState() override { return 0; }
    std::string GetIDString() override { return FId; }
    std::string GetMenuText() override { return {}; }
    void Execute() override {}

private:
    const std::string FName;
    const std::string FId;
};

} // namespace hosttest
