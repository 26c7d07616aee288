// The notifier on the project's module: tells the expert when the host
// deletes the project.
#pragma once

#include "hostapi/hostapi.h"

class TArbolynExpert;

class TProjectNotifier : public TIModuleNotifier {
public:
    explicit TProjectNotifier(TArbolynExpert* AExpert) : FExpert(AExpert) {}

    void Notify(TNotifyCode NotifyCode) override;
    void ComponentRenamed(TComponentHandle, const std::string&, const std::string&) override {}

    // Left with the host after a failed removal: it reports to no expert.
    void Orphan() { FExpert = nullptr; }

private:
    TArbolynExpert* FExpert;
};
