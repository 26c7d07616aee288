// Tests read the host's journal: every host made in these programs records.
#include "host/core/journal.h"

namespace {

const bool JournalOn = [] {
    hostcore::Journal::SetRecordingByDefault(true);
    return true;
}();

} // namespace
