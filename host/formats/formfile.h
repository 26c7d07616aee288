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

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wbformats {

// Objects, lists and collections nested deeper than this are refused. The
// reader, the writer and the designer's model follow nesting with stacks of
// their own, so the limit guards memory, not the call stack.
constexpr int MaxFormNesting = 100000;

// Where a part of a form lies in the text it was read from, as offsets into
// it. The text is cut without gaps: each object and property begins where what
// came before it ends (blank lines before it are its own) and runs through its
// line break. All zero for a part the reader did not make.
struct FormPropertySpan {
    std::size_t Begin = 0, NameBegin = 0, ValueBegin = 0, ValueEnd = 0, End = 0;
};
struct FormObjectSpan {
    std::size_t Begin = 0;
    std::size_t HeadBegin = 0;              // its 'object', 'inherited' or 'inline'
    std::size_t NameBegin = 0, NameEnd = 0; // empty when it has none
    std::size_t TypeBegin = 0, TypeEnd = 0;
    std::size_t IndexBegin = 0, IndexEnd = 0; // between '[' and ']'
    std::size_t HeadEnd = 0;                  // after its header's last word
    std::size_t HeadLineEnd = 0;              // after the header line's break
    std::size_t EndBegin = 0;                 // where the stretch of its 'end' begins
    std::size_t End = 0;
};

struct FormProperty {
    std::string Name;
    // The value's source text as in the file, its lines joined with "\n"; the
    // lines after the first without the property line's own indentation.
    std::string Value;
    int Line = 0;
    FormPropertySpan Span;
};

struct FormObject {
    std::string Kind; // object, inherited or inline (lower case)
    std::string Name; // empty for a component without a name
    std::string Type;
    std::string Index; // the text between '[' and ']', empty when none
    std::vector<FormProperty> Properties;
    std::vector<FormObject> Children;
    int Line = 0;
    FormObjectSpan Span;
    // On the root: the text the spans lie in, shared with every tree made
    // from the form as read (the one the reader made, and the ones the
    // workbench builds from its designer for a save).
    std::shared_ptr<const std::string> Text;

    FormObject() = default;
    // Copied and freed level by level, without recursion.
    FormObject(const FormObject& Other);
    FormObject(FormObject&&) noexcept = default;
    FormObject& operator=(const FormObject& Other);
    FormObject& operator=(FormObject&& Other) noexcept;
    ~FormObject();
};

// Parses a whole form; FileName is used in errors only. Raises FormatError
// ("Main.qfm:7: unterminated string").
FormObject ParseForm(const std::string& Text, const std::string& FileName);
// The same, keeping Text itself with the form rather than a copy.
FormObject ParseForm(std::string&& Text, const std::string& FileName);

// The form's text. What has spans in the root's Text and did not change
// (compared with that text) is written as it was read, byte for byte; a
// changed header or value replaces only its own words; what was added is
// written two spaces a level deeper than its parent (up to 100 levels),
// properties before children, after the parts read that come before it;
// what is gone leaves nothing. Every line written takes the text's own line end (CRLF when its
// first line ends so, else LF). A form with no text is written in that layout.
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
