// The workbench form file (UNIT.qfm): a text object format.
//
//   object MainForm: TMainForm
//     Caption = 'Main window'
//     object Panel1: TPanel
//       Left = 8
//     end
//   end
//
// A header is 'object', 'inherited' or 'inline' (keywords in any letter case),
// then "Name: Type" or just "Type", optionally "[index]". A property is
// "Dotted.Name = value"; a value is a number, an identifier, a string
// ('it''s', #13#10 codes, pieces joined by '+' on one line or across lines), a
// set [a, b], a list ( ... ), a collection < item ... end > or binary data
// { hex }. Line breaks separate like blanks, so lists, collections and binary
// data may run over lines. Values are kept as their source text, so the host
// writes back exactly what it read, whatever it does not understand.
#pragma once

#include "host/formats/formaterror.h"

#include <optional>
#include <string>
#include <vector>

namespace wbformats {

// Objects, lists and collections nested deeper than this are refused.
constexpr int MaxFormNesting = 1000;

struct FormProperty {
    std::string Name;
    // The value's source text as in the file, its lines joined with "\n"; the
    // lines after the first without the property line's own indentation.
    std::string Value;
    int Line = 0;
};

struct FormObject {
    std::string Kind; // object, inherited or inline (lower case)
    std::string Name; // empty for a component without a name
    std::string Type;
    std::string Index; // the text between '[' and ']', empty when none
    std::vector<FormProperty> Properties;
    std::vector<FormObject> Children;
    int Line = 0;
};

// Parses a whole form; FileName is used in errors only. Raises FormatError
// ("Main.qfm:7: unterminated string").
FormObject ParseForm(const std::string& Text, const std::string& FileName);

// The form's text: two spaces per level, properties before children, LF line
// endings. A file already in that layout is written back as it was.
std::string WriteForm(const FormObject& Form);

// The form file beside a unit (its extension replaced by .qfm).
std::string FormFileName(const std::string& UnitFileName);
// ReadTextFile + ParseForm, and WriteForm + an atomic save; raise FormatError.
FormObject ReadFormFile(const std::string& Path);
void WriteFormFile(const std::string& Path, const FormObject& Form);

// The property of that name (compared without ASCII case), or null.
const FormProperty* FindProperty(const FormObject& Object, const std::string& Name);
FormProperty* FindProperty(FormObject& Object, const std::string& Name);
// Replaces the value of the property, or appends the property.
void SetProperty(FormObject& Object, const std::string& Name, const std::string& Value);

// A value that is a whole number (decimal with an optional sign, or $hex) that
// fits in an int; nothing for any other value.
std::optional<int> IntegerValue(const std::string& Value);
// The property's integer value (Left, Top, Width, Height), or nothing.
std::optional<int> IntegerProperty(const FormObject& Object, const std::string& Name);
// The decoded text (UTF-8) of a string value; nothing when it is no string.
std::optional<std::string> StringValue(const std::string& Value);
// A string value whose decoded text is Text.
std::string QuoteString(const std::string& Text);

} // namespace wbformats
