/*
 * Composes the error text from its parts: "a.qfm:12: bad value" with a line, "a.qfm: bad value"
 * when Line is 0 or less.
 */
#include "host/formats/formaterror.h"

namespace wbformats {

namespace {

std::string Message(const std::string& File, int Line, const std::string& Reason) {
    if (Line > 0)
        return File + ":" + std::to_string(Line) + ": " + Reason;
    return File + ": " + Reason;
}

} // namespace

FormatError::FormatError(const std::string& File, int Line, const std::string& Reason)
    : std::runtime_error(Message(File, Line, Reason)), File(File), Line(Line), Reason(Reason) {}

} // namespace wbformats
