// Text formatting, file-name comparison and the VCL's exception class.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Msg) : std::runtime_error(Msg) {}
};

// Replaces each %s with the next argument, taken as it is; %% gives %.  A
// missing argument or another directive raises Exception.
std::string Format(const std::string& Fmt, std::initializer_list<std::string> Args);

// Whole UTF-8 texts equal but for letter case, under the user's locale.
bool AnsiSameFileName(const std::string& A, const std::string& B);
