/*
 * Turns a std::system_error from the start or commit of a staged save into a std::runtime_error
 * naming the desktop.
 */
#include "host/core/desktopstaging.h"

#include <stdexcept>

namespace hostcore {

namespace {

[[noreturn]] void Fail(const std::string& Desktop, const std::system_error& E) {
    throw std::runtime_error("cannot save " + Desktop + ": " + E.code().message());
}

} // namespace

// Static, since it runs in the constructor's initializer list, where a body's try block could not
// catch what making FSave raises.
TStagedSave DesktopStaging::Begin(const std::string& DesktopFile) {
    try {
        return TStagedSave(DesktopFile);
    } catch (const std::system_error& E) {
        Fail(DesktopFile, E);
    }
}

DesktopStaging::DesktopStaging(const std::string& DesktopFile)
    : FDesktop(DesktopFile), FSave(Begin(DesktopFile)) {}

void DesktopStaging::Commit() {
    try {
        FSave.Commit();
    } catch (const std::system_error& E) {
        Fail(FDesktop, E);
    }
}

void RemoveStaleStagingFiles(const std::string& DesktopFile) noexcept {
    // With an empty name there is no desktop to clean beside.
    if (!DesktopFile.empty())
        RemoveStaleFiles({DesktopFile});
}

} // namespace hostcore
