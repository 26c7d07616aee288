/*
 * Reads the text of a form into a tree of objects and properties, writes such a tree back, and
 * converts property values between source text and integers or strings. Reading runs text through
 * a lexer into a parser, which stores with each part the offsets of its stretch in the text; the
 * stretches follow one another without gaps. Writing walks the tree and copies the stretch of
 * every part that still matches, so only changed or added parts are spelt anew. The root shares
 * ownership of the text it was read from, because those offsets mean nothing without it. Walking,
 * copying and freeing keep their own stacks, so deep nesting does not exhaust the call stack.
 * Syntax errors are thrown as FormatError with the file name and line.
 */
#include "host/formats/formfile.h"

#include "host/formats/textfile.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <utility>

namespace wbformats {

namespace {

// Bytes from 0x80 up count as letters, so a name with UTF-8 characters stays one token. The
// parameter is unsigned because a plain char may be negative there and would fail the comparison.
bool IsIdentStart(unsigned char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_' || C >= 0x80;
}
bool IsDigit(unsigned char C) {
    return C >= '0' && C <= '9';
}
bool IsHexDigit(unsigned char C) {
    return IsDigit(C) || (C >= 'A' && C <= 'F') || (C >= 'a' && C <= 'f');
}
// The dot belongs to the word, so "Font.Size" is a single token. The callers that take no dot, or
// none at the end of a name, check for it themselves.
bool IsIdentChar(unsigned char C) {
    return IsIdentStart(C) || IsDigit(C) || C == '.';
}
bool IsSpace(char C) {
    return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

// ASCII only and independent of the locale; bytes of UTF-8 characters pass through unchanged and
// so compare exactly.
char Lower(char C) {
    return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C;
}

bool SameText(const std::string& A, const std::string& B) {
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (Lower(A[I]) != Lower(B[I]))
            return false;
    return true;
}

// Punct covers the characters the grammar uses; any other stray character becomes Other, which no
// rule accepts, so the parser reports it with its own message instead of the lexer.
enum class Tok { Eof, Ident, Number, String, Binary, Punct, Other };

// Begin and End are offsets into the whole text, End being one past the last character. The token
// for the end of the text keeps End at 0; TextOf still gives an empty string for it, as Begin is
// then the size of the text.
struct Token {
    Tok Kind = Tok::Eof;
    std::size_t Begin = 0, End = 0;
    int Line = 1;
    std::size_t LineStart = 0; // where the token's line begins
};

// Splits the form text into tokens; line breaks count as blanks.
class Lexer {
public:
    // Both arguments are kept as pointers, so the text and the file name must outlive the lexer.
    // This also makes a copy cheap, which Peek relies on.
    Lexer(const std::string& Text, const std::string& FileName) : T(&Text), File(&FileName) {}

    [[noreturn]] void Fail(int Line, const std::string& Reason) const {
        throw FormatError(*File, Line, Reason);
    }

    // Meant for messages only: text over 40 characters is cut. Code that stores a name takes it
    // from the text by its offsets instead.
    std::string TextOf(const Token& K) const {
        std::string S = T->substr(K.Begin, K.End - K.Begin);
        if (S.size() > 40)
            S = S.substr(0, 40) + "...";
        return S;
    }
    char CharOf(const Token& K) const { return (*T)[K.Begin]; }
    bool IsPunct(const Token& K, char C) const { return K.Kind == Tok::Punct && CharOf(K) == C; }
    bool IsWord(const Token& K, const char* W) const {
        return K.Kind == Tok::Ident && SameText(T->substr(K.Begin, K.End - K.Begin), W);
    }

    // Scans ahead on a copy, leaving this lexer's position and line count alone. The token is
    // scanned again by the following Next, and a malformed one throws already here.
    Token Peek() const {
        Lexer Copy = *this;
        return Copy.Next();
    }

    Token Next() {
        const std::string& S = *T;
        while (Pos < S.size() && IsSpace(S[Pos]))
            if (S[Pos++] == '\n') {
                // Line breaks are counted here and in ScanBinary. That is enough, since no other
                // token can reach across a line.
                ++Line;
                LineStart = Pos;
            }
        Token K;
        K.Begin = Pos;
        K.Line = Line;
        K.LineStart = LineStart;
        if (Pos == S.size())
            return K;
        unsigned char C = static_cast<unsigned char>(S[Pos]);
        // The second character decides whether a sign starts a number: "-5" and "+$F" are numbers,
        // while a '+' before a blank or a quote is left as punctuation for joining strings.
        unsigned char C1 = Pos + 1 < S.size() ? static_cast<unsigned char>(S[Pos + 1]) : 0;
        if (IsIdentStart(C)) {
            while (Pos < S.size() && IsIdentChar(static_cast<unsigned char>(S[Pos])))
                ++Pos;
            K.Kind = Tok::Ident;
        } else if (IsDigit(C) || C == '$' ||
                   ((C == '-' || C == '+') && (IsDigit(C1) || C1 == '$'))) {
            ScanNumber(K);
        } else if (C == '\'' || C == '#') {
            ScanString(K);
        } else if (C == '{') {
            ScanBinary(K);
        } else {
            ++Pos;
            K.Kind = std::string_view("=:[](),<>+").find(char(C)) != std::string_view::npos
                         ? Tok::Punct
                         : Tok::Other;
        }
        K.End = Pos;
        return K;
    }

private:
    // Takes an optional sign, then either '$' with hex digits or decimal digits with an optional
    // fraction and exponent. Each part that is begun needs at least one digit, so "1.", "$" and
    // "2e+" fail.
    void ScanNumber(Token& K) {
        const std::string& S = *T;
        auto Digits = [&](bool Hex) {
            std::size_t From = Pos;
            while (Pos < S.size() && (Hex ? IsHexDigit(static_cast<unsigned char>(S[Pos]))
                                          : IsDigit(static_cast<unsigned char>(S[Pos]))))
                ++Pos;
            return Pos > From;
        };
        if (S[Pos] == '-' || S[Pos] == '+')
            ++Pos;
        bool Ok;
        if (S[Pos] == '$') {
            ++Pos;
            Ok = Digits(true);
        } else {
            Ok = Digits(false);
            if (Ok && Pos < S.size() && S[Pos] == '.') {
                ++Pos;
                Ok = Digits(false);
            }
            if (Ok && Pos < S.size() && (S[Pos] == 'e' || S[Pos] == 'E')) {
                ++Pos;
                if (Pos < S.size() && (S[Pos] == '+' || S[Pos] == '-'))
                    ++Pos;
                Ok = Digits(false);
            }
        }
        // A number runs into no letter or quote: "12ab" is no value at all.
        if (!Ok || (Pos < S.size() && (IsIdentChar(static_cast<unsigned char>(S[Pos])) ||
                                       S[Pos] == '\'' || S[Pos] == '#'))) {
            // The message shows everything up to the next blank, so "12ab" is quoted whole and not
            // as "12".
            std::size_t End = Pos;
            while (End < S.size() && !IsSpace(S[End]))
                ++End;
            K.End = End;
            Fail(K.Line, "unknown value '" + TextOf(K) + "'");
        }
        K.Kind = Tok::Number;
    }

    // Quoted pieces and #codes, written without blanks between them.
    void ScanString(Token& K) {
        const std::string& S = *T;
        while (Pos < S.size() && (S[Pos] == '\'' || S[Pos] == '#')) {
            if (S[Pos] == '#') {
                ++Pos;
                bool Hex = Pos < S.size() && S[Pos] == '$';
                if (Hex)
                    ++Pos;
                std::size_t From = Pos;
                while (Pos < S.size() && (Hex ? IsHexDigit(static_cast<unsigned char>(S[Pos]))
                                              : IsDigit(static_cast<unsigned char>(S[Pos]))))
                    ++Pos;
                if (Pos == From)
                    Fail(Line, "expected a character code after '#'");
                continue;
            }
            for (++Pos;; ++Pos) {
                if (Pos == S.size() || S[Pos] == '\n' || S[Pos] == '\r')
                    Fail(Line, "unterminated string");
                if (S[Pos] == '\'') {
                    // Two quotes in a row stand for one quote inside the string, so 'it''s' goes
                    // on past the middle. A single quote ends the piece, and the outer loop then
                    // looks for another piece or a code directly after it.
                    if (Pos + 1 < S.size() && S[Pos + 1] == '\'') {
                        ++Pos;
                        continue;
                    }
                    ++Pos;
                    break;
                }
            }
        }
        if (Pos < S.size() && IsIdentChar(static_cast<unsigned char>(S[Pos])))
            Fail(Line, "unknown value: text right after a string");
        K.Kind = Tok::String;
    }

    // Hex digits may be spread over lines and blanks, but they must come to an even count, two for
    // each byte. Data left open or with an odd count is reported at the line of its '{', a wrong
    // character at its own line.
    void ScanBinary(Token& K) {
        const std::string& S = *T;
        std::size_t Count = 0;
        for (++Pos;; ++Pos) {
            if (Pos == S.size())
                Fail(K.Line, "unexpected end of file, '}' expected for the binary data opened "
                             "at line " +
                                 std::to_string(K.Line));
            char C = S[Pos];
            if (C == '}')
                break;
            if (C == '\n') {
                ++Line;
                // A property may follow the '}' on the same line, and its indentation is counted
                // from this offset.
                LineStart = Pos + 1;
            } else if (IsHexDigit(static_cast<unsigned char>(C)))
                ++Count;
            else if (!IsSpace(C))
                Fail(Line, std::string("invalid character '") + C + "' in binary data");
        }
        ++Pos;
        if (Count % 2 != 0)
            Fail(K.Line, "odd number of hex digits in binary data");
        K.Kind = Tok::Binary;
    }

    const std::string* T;
    const std::string* File;
    std::size_t Pos = 0;
    int Line = 1;
    // Kept as the text is scanned, so that no token looks back for its line.
    std::size_t LineStart = 0;
};

// The value text between Begin and End: lines joined with "\n", each after the
// first without up to Indent blanks of indentation, CRs before line breaks gone.
std::string ValueText(const std::string& T, std::size_t Begin, std::size_t End,
                      std::size_t Indent) {
    // With Indent 2, the text "(\r\n    1\r\n  2)" becomes "(\n  1\n2)": two blanks go from each
    // later line and the rest stay. Indent counts characters, so a tab is one. A line with fewer
    // blanks just loses those it has.
    std::string Out;
    const std::string_view Value(T.data() + Begin, End - Begin);
    for (std::size_t Pos = Begin, No = 0; Pos <= End; ++No) {
        // Only within the value: a search to the line's end would cost the
        // rest of the line for every value on it.
        std::size_t Nl = Value.find('\n', Pos - Begin);
        std::size_t LineEnd = Nl == std::string_view::npos ? End : Begin + Nl;
        std::size_t From = Pos;
        if (No > 0) {
            Out += '\n';
            for (std::size_t N = 0;
                 N < Indent && From < LineEnd && (T[From] == ' ' || T[From] == '\t'); ++N)
                ++From;
        }
        // Every CR before the line break goes, not just one, so that a
        // CR CR LF file reads back the same after it is written with LF.
        std::size_t To = LineEnd;
        while (To > From && T[To - 1] == '\r')
            --To;
        Out.append(T, From, To - From);
        if (LineEnd == End)
            break;
        Pos = LineEnd + 1;
    }
    return Out;
}

std::string Label(const FormObject& O) {
    return O.Name.empty() ? O.Type : O.Name;
}

// Recursive descent over the lexer without the recursion: Parse handles objects and Value handles
// nested values, each with an explicit stack. A function that takes a token expects the lexer to
// stand just after it.
class Parser {
public:
    // Text is the one the spans are kept with.
    Parser(std::shared_ptr<const std::string> Text, const std::string& FileName)
        : Kept(std::move(Text)), T(*Kept), L(*Kept, FileName) {}

    FormObject Parse() {
        FormObject Root;
        Token K = L.Next();
        if (K.Kind == Tok::Eof)
            L.Fail(K.Line, "unexpected end of file, 'object' expected");
        if (!IsHeaderWord(K))
            L.Fail(K.Line, "expected 'object', 'inherited' or 'inline'");
        // The root's stretch starts at the beginning of the text, so blank lines before the first
        // word are kept with it.
        Root.Span.Begin = 0;
        Header(K, Root);
        // Where the stretch of the next part begins: the text is cut into
        // parts without gaps, so that each can be written back as it was.
        std::size_t Prev = Root.Span.HeadLineEnd;
        // The objects from the root down to the one being read: iterative, so
        // that no nesting can exhaust the stack.
        std::vector<FormObject*> Open{&Root};
        while (!Open.empty()) {
            FormObject& Cur = *Open.back();
            K = L.Next();
            if (K.Kind == Tok::Eof)
                L.Fail(K.Line, "unexpected end of file, 'end' expected for object " + Label(Cur) +
                                   " opened at line " + std::to_string(Cur.Line));
            if (K.Kind != Tok::Ident)
                L.Fail(K.Line,
                       "expected 'end', a property or an object, found '" + L.TextOf(K) + "'");
            // A word followed by '=' is a property even when it reads "end" or "object", so the
            // check for '=' must come before the keywords are tried.
            bool Assigned = L.IsPunct(L.Peek(), '=');
            if (!Assigned && L.IsWord(K, "end")) {
                // Whatever lies between the last part and this word belongs to the 'end'. For
                // "object A: TB\n  Left = 8\nend\n" the header covers offsets 0 to 13, the
                // property 13 to 24 and the end 24 to 28.
                Cur.Span.EndBegin = Prev;
                Prev = Cur.Span.End = LineEnd(K.End);
                Open.pop_back();
                continue;
            }
            if (!Assigned && IsHeaderWord(K)) {
                if (Open.size() >= std::size_t(MaxFormNesting))
                    L.Fail(K.Line,
                           "nesting deeper than " + std::to_string(MaxFormNesting) + " levels");
                // The pointer put on the stack stays valid: Cur.Children can only grow again once
                // this child has been popped, and by then nothing on the stack points into it.
                FormObject& Child = Cur.Children.emplace_back();
                Child.Span.Begin = Prev;
                Header(K, Child);
                Prev = Child.Span.HeadLineEnd;
                Open.push_back(&Child);
                continue;
            }
            FormProperty P;
            P.Name = PropertyName(K);
            P.Line = K.Line;
            Token V = L.Next();
            // The number of open objects is passed on so that lists and collections count towards
            // the same nesting limit as the objects around them.
            std::size_t End = Value(V, int(Open.size()), P.Name);
            P.Value = SourceText(V.Begin, End, IndentOf(K));
            // In order: the start of the stretch, the name, the value, the value's end and the end
            // of the stretch. For the property in "object A: TB\n  Left = 8\nend\n" these are 13,
            // 15, 22, 23 and 24.
            P.Span = {Prev, K.Begin, V.Begin, End, LineEnd(End)};
            Prev = P.Span.End;
            Cur.Properties.push_back(std::move(P));
        }
        K = L.Next();
        if (K.Kind != Tok::Eof)
            L.Fail(K.Line, "unexpected text after the final 'end'");
        // Only the root is given the text; the offsets of all its descendants refer to this same
        // string.
        Root.Text = Kept;
        return Root;
    }

private:
    bool IsHeaderWord(const Token& K) const {
        return L.IsWord(K, "object") || L.IsWord(K, "inherited") || L.IsWord(K, "inline");
    }

    // Past the blanks and the line break that end a part's line; Pos itself
    // when more follows on the line.
    std::size_t LineEnd(std::size_t Pos) const {
        std::size_t I = Pos;
        while (I < T.size() && (T[I] == ' ' || T[I] == '\t' || T[I] == '\r'))
            ++I;
        return I < T.size() && T[I] == '\n' ? I + 1 : Pos;
    }

    void Header(const Token& Word, FormObject& O) {
        O.Line = Word.Line;
        O.Span.HeadBegin = Word.Begin;
        // The kind is stored in lower case, so "OBJECT" and "object" give the same value. The
        // writer finds the original spelling through HeadBegin.
        O.Kind = T.substr(Word.Begin, Word.End - Word.Begin);
        for (char& C : O.Kind)
            C = Lower(C);
        // The header is one line: a name or type on the next line is no part of it.
        Token First = L.Next();
        if (First.Kind != Tok::Ident || First.Line != Word.Line)
            L.Fail(Word.Line, "expected a component name or type after '" + O.Kind + "'");
        // A word followed by ':' is the name and the type comes after it; a word alone is the type
        // of an unnamed object.
        if (L.IsPunct(L.Peek(), ':')) {
            L.Next();
            Token Type = L.Next();
            if (Type.Kind != Tok::Ident || Type.Line != Word.Line)
                L.Fail(Word.Line, "expected a type after ':'");
            // The whole name, however long: only the error text is shortened.
            O.Name = T.substr(First.Begin, First.End - First.Begin);
            O.Type = T.substr(Type.Begin, Type.End - Type.Begin);
            O.Span.NameBegin = First.Begin;
            O.Span.NameEnd = First.End;
            O.Span.TypeBegin = Type.Begin;
            O.Span.HeadEnd = O.Span.TypeEnd = Type.End;
            if (O.Name.find('.') != std::string::npos)
                L.Fail(First.Line, "invalid component name '" + L.TextOf(First) + "'");
        } else {
            O.Type = T.substr(First.Begin, First.End - First.Begin);
            // With no name, NameBegin and NameEnd both stand at the type. This empty range is how
            // the writer knows that the header had no name.
            O.Span.NameBegin = O.Span.NameEnd = O.Span.TypeBegin = First.Begin;
            O.Span.HeadEnd = O.Span.TypeEnd = First.End;
        }
        Token Next = L.Peek();
        // A '[' on a later line is not taken for an index. The index is kept as its source text,
        // not converted to a number.
        if (L.IsPunct(Next, '[') && Next.Line == Word.Line) {
            L.Next();
            Token Index = L.Next();
            if (Index.Kind != Tok::Number)
                L.Fail(Index.Line, "expected an index after '['");
            Token Close = L.Next();
            if (!L.IsPunct(Close, ']'))
                L.Fail(Index.Line, "expected ']' after the index");
            O.Index = T.substr(Index.Begin, Index.End - Index.Begin);
            O.Span.IndexBegin = Index.Begin;
            O.Span.IndexEnd = Index.End;
            O.Span.HeadEnd = Close.End;
        }
        O.Span.HeadLineEnd = LineEnd(O.Span.HeadEnd);
    }

    // The dotted name of a property and its '='.
    std::string PropertyName(const Token& K) {
        std::string Name = T.substr(K.Begin, K.End - K.Begin);
        if (Name.back() == '.' || Name.find("..") != std::string::npos)
            L.Fail(K.Line, "invalid property name '" + Name + "'");
        Token Eq = L.Next();
        if (!L.IsPunct(Eq, '='))
            L.Fail(Eq.Line, "expected '=' after " + Name);
        return Name;
    }

    // ItemValue means that one value is due for a property inside a collection item; it is popped
    // as soon as that value is complete. The order of the first three matters, as the end-of-file
    // message uses them to index its table.
    enum class Ctx { List, Collection, Item, ItemValue };
    struct Opened {
        Ctx Kind;
        int Line;
    };

    // Reads one value starting at K, nested in Depth objects; answers the end
    // of its last token. Lists and collections are followed with a stack of
    // their own for the same reason as objects.
    std::size_t Value(Token K, int Depth, const std::string& Property) {
        std::vector<Opened> Open;
        int Levels = Depth;
        std::size_t End = K.End;
        auto Push = [&](Ctx Kind, int Line) {
            // Items and their values are not counted as levels of their own; only the list or
            // collection that holds them is. Pop must leave out the same two kinds, or the count
            // would drift.
            if (Kind != Ctx::Item && Kind != Ctx::ItemValue && ++Levels > MaxFormNesting)
                L.Fail(Line, "nesting deeper than " + std::to_string(MaxFormNesting) + " levels");
            Open.push_back({Kind, Line});
        };
        auto Pop = [&] {
            if (Open.back().Kind == Ctx::List || Open.back().Kind == Ctx::Collection)
                --Levels;
            Open.pop_back();
        };
        auto EndOfFile = [&](int Line) {
            if (Open.empty() || Open.back().Kind == Ctx::ItemValue)
                L.Fail(Line, "unexpected end of file, value expected for " + Property);
            static const char* const What[] = {"')' expected for the list",
                                               "'>' expected for the collection",
                                               "'end' expected for the collection item"};
            L.Fail(Line, std::string("unexpected end of file, ") + What[int(Open.back().Kind)] +
                             " opened at line " + std::to_string(Open.back().Line));
        };
        for (;;) {
            if (K.Kind == Tok::Eof)
                EndOfFile(K.Line);
            // With nothing open, the property's own value is due, which follows the same rules as
            // the value of an item's property.
            Ctx Top = Open.empty() ? Ctx::ItemValue : Open.back().Kind;
            bool Complete = false;
            if (Top == Ctx::Collection) {
                if (L.IsPunct(K, '>')) {
                    End = K.End;
                    Pop();
                    Complete = true;
                } else if (L.IsWord(K, "item")) {
                    Push(Ctx::Item, K.Line);
                    K = L.Next();
                    continue;
                } else {
                    L.Fail(K.Line,
                           "expected 'item' or '>' in collection, found '" + L.TextOf(K) + "'");
                }
            } else if (Top == Ctx::Item) {
                // As with objects, "end" followed by '=' is a property of the item and does not
                // close it.
                if (K.Kind == Tok::Ident && L.IsWord(K, "end") && !L.IsPunct(L.Peek(), '=')) {
                    End = K.End;
                    Pop();
                } else if (K.Kind == Tok::Ident && IsHeaderWord(K) && !L.IsPunct(L.Peek(), '=')) {
                    L.Fail(K.Line, "a collection item holds no objects");
                } else if (K.Kind == Tok::Ident) {
                    // The name is checked and its '=' consumed, but nothing is stored: a
                    // collection is kept only as part of the outer property's raw text.
                    PropertyName(K);
                    Push(Ctx::ItemValue, K.Line);
                } else {
                    L.Fail(K.Line, "expected 'end' or a property in collection item, found '" +
                                       L.TextOf(K) + "'");
                }
                K = L.Next();
                continue;
            } else if (Top == Ctx::List && L.IsPunct(K, ')')) {
                End = K.End;
                Pop();
                Complete = true;
            } else if (K.Kind == Tok::String) {
                End = StringEnd(K);
                Complete = true;
            } else if (K.Kind == Tok::Number || K.Kind == Tok::Ident || K.Kind == Tok::Binary) {
                End = K.End;
                Complete = true;
            } else if (L.IsPunct(K, '[')) {
                End = SetEnd(K);
                Complete = true;
            } else if (L.IsPunct(K, '(')) {
                Push(Ctx::List, K.Line);
            } else if (L.IsPunct(K, '<')) {
                Push(Ctx::Collection, K.Line);
            } else {
                L.Fail(K.Line, "unknown value '" + L.TextOf(K) + "'");
            }
            if (Complete) {
                if (Open.empty())
                    return End;
                // Within a list the stack stays as it is, so further values may follow until ')'.
                // An item's value is finished after one, and the loop goes back to reading the
                // item.
                if (Open.back().Kind == Ctx::ItemValue)
                    Pop();
            }
            K = L.Next();
        }
    }

    // A string value goes on while a '+' follows, on its line or the next.
    std::size_t StringEnd(const Token& K) {
        std::size_t End = K.End;
        while (L.IsPunct(L.Peek(), '+')) {
            L.Next();
            Token Piece = L.Next();
            if (Piece.Kind != Tok::String)
                L.Fail(Piece.Line, "expected a string after '+'");
            End = Piece.End;
        }
        return End;
    }

    std::size_t SetEnd(const Token& Open) {
        for (bool First = true;; First = false) {
            Token K = L.Next();
            if (K.Kind == Tok::Eof)
                break;
            // Only the first position may hold ']', which allows the empty set "[]". After a comma
            // an element must come, so "[a,]" is an error.
            if (First && L.IsPunct(K, ']'))
                return K.End;
            if (K.Kind != Tok::Ident && K.Kind != Tok::Number)
                L.Fail(K.Line, "expected a set element, found '" + L.TextOf(K) + "'");
            K = L.Next();
            if (L.IsPunct(K, ']'))
                return K.End;
            if (K.Kind == Tok::Eof)
                break;
            if (!L.IsPunct(K, ','))
                L.Fail(K.Line, "expected ',' or ']' in set, found '" + L.TextOf(K) + "'");
        }
        L.Fail(L.Peek().Line, "unexpected end of file, ']' expected for the set opened at line " +
                                  std::to_string(Open.Line));
    }

    // Counted once for each line, however many properties begin on it.
    std::size_t IndentOf(const Token& K) {
        if (K.LineStart != IndentLine) {
            std::size_t I = K.LineStart;
            while (I < T.size() && (T[I] == ' ' || T[I] == '\t'))
                ++I;
            IndentLine = K.LineStart;
            Indent = I - K.LineStart;
        }
        return std::min(Indent, K.Begin - K.LineStart);
    }

    std::string SourceText(std::size_t Begin, std::size_t End, std::size_t Indent) const {
        return ValueText(T, Begin, End, Indent);
    }

    std::shared_ptr<const std::string> Kept;
    const std::string& T;
    Lexer L;
    // IndentLine starts at a value that no line start can have, so the first property is sure to
    // have its line counted, even on the line at offset 0.
    std::size_t IndentLine = std::string::npos, Indent = 0;
};

// Expects a code point up to 0x10FFFF that is no surrogate; StringValue sees to both before
// calling. For 0xE9 it appends the bytes C3 A9.
void AppendUtf8(std::string& Out, std::uint32_t C) {
    if (C < 0x80) {
        Out += char(C);
    } else if (C < 0x800) {
        Out += char(0xC0 | (C >> 6));
        Out += char(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += char(0xE0 | (C >> 12));
        Out += char(0x80 | ((C >> 6) & 0x3F));
        Out += char(0x80 | (C & 0x3F));
    } else {
        Out += char(0xF0 | (C >> 18));
        Out += char(0x80 | ((C >> 12) & 0x3F));
        Out += char(0x80 | ((C >> 6) & 0x3F));
        Out += char(0x80 | (C & 0x3F));
    }
}

} // namespace

FormObject ParseForm(const std::string& Text, const std::string& FileName) {
    return Parser(std::make_shared<const std::string>(Text), FileName).Parse();
}

// Takes over the caller's text instead of copying it; the tree it returns then shares ownership of
// that string.
FormObject ParseForm(std::string&& Text, const std::string& FileName) {
    return Parser(std::make_shared<const std::string>(std::move(Text)), FileName).Parse();
}

namespace {

// The blanks that begin Pos's line, up to Pos: the indentation the reader
// took from the value lines of a property whose name begins at Pos.
std::string_view IndentBefore(const std::string& T, std::size_t Pos) {
    // The search starts one before Pos so that a line break at Pos itself does not count. In "\n
    // Left" with Pos 3 it finds the break at 0, starts at 1 and returns the two blanks.
    std::size_t Start = T.rfind('\n', Pos == 0 ? 0 : Pos - 1);
    Start = Start == std::string::npos || Pos == 0 ? 0 : Start + 1;
    std::size_t I = Start;
    while (I < Pos && (T[I] == ' ' || T[I] == '\t'))
        ++I;
    return std::string_view(T).substr(Start, I - Start);
}

// Whether nothing but blanks comes before Pos on its line.
bool FirstOnLine(const std::string& T, std::size_t Pos) {
    std::string_view Indent = IndentBefore(T, Pos);
    // The view still points at its line's start when it is empty, so the offset can be computed
    // from its address in either case.
    std::size_t Start = std::size_t(Indent.data() - T.data());
    return Start + Indent.size() == Pos;
}

std::size_t WordEnd(const std::string& T, std::size_t Pos) {
    while (Pos < T.size() && IsIdentChar(static_cast<unsigned char>(T[Pos])))
        ++Pos;
    return Pos;
}

// Compares with case, unlike SameText, so that changing only the case of a name or type still
// reaches the written file.
bool SameTextAt(const std::string& T, std::size_t Begin, std::size_t End, const std::string& S) {
    return End - Begin == S.size() && T.compare(Begin, End - Begin, S) == 0;
}

// Writes a form object by object with a stack of its own. See WriteForm.
class Writer {
public:
    explicit Writer(const FormObject& Form) : Root(Form) {
        // Without a text, or with a root that has no valid place in it, T stays null and the whole
        // tree is spelt anew. That also holds for a child passed alone, as the parser gives the
        // text to the root only. With a text, all offsets in the tree are read against the root's.
        if (Form.Text && Form.Span.End > 0 && Form.Span.End <= Form.Text->size())
            T = Form.Text.get();
        if (T) {
            std::size_t Nl = T->find('\n');
            // The first line break decides what ends the lines written anew; stretches copied from
            // the text keep their own breaks.
            if (Nl != std::string::npos && Nl > 0 && (*T)[Nl - 1] == '\r')
                Eol = "\r\n";
        }
    }

    std::string Write() {
        struct Frame {
            const FormObject* O;
            std::string Indent;
            std::optional<std::string> Items; // the indent of its parts, once asked
            std::vector<std::size_t> PropertyKeys, ChildKeys;
            std::size_t NextProperty = 0, NextChild = 0;
        };
        std::vector<Frame> Open;
        auto Enter = [&](const FormObject& O, const std::string& Indent) {
            Header(O, Indent);
            Open.push_back({&O, Indent, std::nullopt, PropertyKeys(O), ChildKeys(O)});
        };
        Enter(Root, "");
        while (!Open.empty()) {
            Frame& F = Open.back();
            const FormObject& O = *F.O;
            bool MoreProperties = F.NextProperty < O.Properties.size();
            bool MoreChildren = F.NextChild < O.Children.size();
            // Properties and children are merged by their keys, while each list keeps its own
            // order. Ties go to the property. With properties read at 13 and 60, a child at 24 and
            // a property added last, the order is 13, 24, 60, then the added one.
            if (MoreProperties &&
                (!MoreChildren || F.PropertyKeys[F.NextProperty] <= F.ChildKeys[F.NextChild])) {
                Property(O.Properties[F.NextProperty++],
                         [&]() -> const std::string& { return ItemsIndent(F); });
            } else if (MoreChildren) {
                const FormObject& Child = O.Children[F.NextChild++];
                // Only an added child needs it: a child read keeps its own.
                std::string Indent = Spanned(Child) ? std::string() : ItemsIndent(F);
                Enter(Child, Indent); // F may move now
            } else {
                End(O, F.Indent);
                Open.pop_back();
            }
        }
        // The parser allowed only blanks after the final 'end'; they are copied so that an
        // unchanged form comes out byte for byte.
        if (Spanned(Root))
            Out.append(*T, Root.Span.End, std::string::npos);
        // Out is a member, so it is moved explicitly; the writer is used up after one call.
        return std::move(Out);
    }

private:
    // A part that was read ends after at least one character, so an End above 0 marks it as read
    // and 0 as added.
    bool Spanned(const FormObject& O) const { return T && O.Span.End > 0; }
    bool Spanned(const FormProperty& P) const { return T && P.Span.End > 0; }

    // Added parts start on a line of their own, even when the part copied before them stopped in
    // the middle of a line.
    void LineStart() {
        if (!Out.empty() && Out.back() != '\n')
            Out += Eol;
    }

    // Where each property comes among the object's parts: its place in the
    // text, or, when added, the place of the property before it.
    std::vector<std::size_t> PropertyKeys(const FormObject& O) const {
        std::vector<std::size_t> Keys(O.Properties.size(), 0);
        std::size_t Last = 0;
        for (std::size_t I = 0; I < Keys.size(); ++I) {
            if (Spanned(O.Properties[I]))
                Last = O.Properties[I].Span.Begin;
            Keys[I] = Last;
        }
        return Keys;
    }

    // The same for children: an added child goes before the next child read,
    // else after the last, else after every property.
    std::vector<std::size_t> ChildKeys(const FormObject& O) const {
        const std::size_t None = std::size_t(-1);
        std::vector<std::size_t> Keys(O.Children.size(), None);
        std::size_t Next = None;
        for (std::size_t I = O.Children.size(); I-- > 0;) {
            if (Spanned(O.Children[I]))
                Next = O.Children[I].Span.Begin;
            Keys[I] = Next;
        }
        std::size_t Last = None;
        for (std::size_t I = 0; I < Keys.size(); ++I) {
            if (Spanned(O.Children[I]))
                Last = O.Children[I].Span.Begin;
            else if (Keys[I] == None)
                Keys[I] = Last;
        }
        return Keys;
    }

    // Added objects go two blanks a level deeper than their parent, up to
    // DeepestIndent: a chain of any depth is then written in linear size.
    static constexpr std::size_t DeepestIndent = 200;

    // A template only because the frame type is local to Write. The indent is worked out at the
    // first added part and then reused, so an object with no additions pays nothing for it.
    template <class Frame> const std::string& ItemsIndent(Frame& F) const {
        if (!F.Items)
            F.Items = ItemIndent(*F.O, F.Indent);
        return *F.Items;
    }

    std::string ItemIndent(const FormObject& O, const std::string& Indent) const {
        // With an unindented root, the indent grows by two for 100 levels and then stays at 200.
        if (!Spanned(O))
            return Indent.size() < DeepestIndent ? Indent + "  " : Indent;
        // The first property read, else the first child read, when it begins
        // its line.
        for (const FormProperty& P : O.Properties)
            if (Spanned(P)) {
                if (FirstOnLine(*T, P.Span.NameBegin))
                    return std::string(IndentBefore(*T, P.Span.NameBegin));
                break;
            }
        for (const FormObject& C : O.Children)
            if (Spanned(C)) {
                if (FirstOnLine(*T, C.Span.HeadBegin))
                    return std::string(IndentBefore(*T, C.Span.HeadBegin));
                break;
            }
        // With no part to copy the style from, the indent is that of the line holding the object's
        // header plus two blanks.
        return std::string(IndentBefore(*T, O.Span.HeadBegin)) + "  ";
    }

    void Words(const FormObject& O, std::string_view Kind) {
        Out += Kind;
        Out += ' ';
        if (!O.Name.empty()) {
            Out += O.Name;
            Out += ": ";
        }
        Out += O.Type;
        if (!O.Index.empty()) {
            Out += " [";
            Out += O.Index;
            Out += ']';
        }
    }

    void Header(const FormObject& O, const std::string& Indent) {
        if (!Spanned(O)) {
            LineStart();
            Out += Indent;
            Words(O, O.Kind.empty() ? std::string_view("object") : std::string_view(O.Kind));
            Out += Eol;
            return;
        }
        const std::string& S = *T;
        const FormObjectSpan& W = O.Span;
        std::size_t KindEnd = WordEnd(S, W.HeadBegin);
        // The kind is compared without case because the parser stored it in lower case; an
        // "OBJECT" in the text therefore counts as unchanged. An empty kind also means no change.
        bool SameKind =
            O.Kind.empty() || SameText(S.substr(W.HeadBegin, KindEnd - W.HeadBegin), O.Kind);
        bool SameType = SameTextAt(S, W.TypeBegin, W.TypeEnd, O.Type);
        bool SameIndex = SameTextAt(S, W.IndexBegin, W.IndexEnd, O.Index);
        bool Named = W.NameEnd > W.NameBegin;
        // The short way needs a name both before and now, or neither time: adding or dropping a
        // name also changes the ": " after it, which the full rewrite takes care of.
        if (SameKind && SameType && SameIndex && Named == !O.Name.empty()) {
            // At most the name differs: only its word changes.
            Out.append(S, W.Begin, W.NameBegin - W.Begin);
            Out += Named ? O.Name : std::string();
            Out.append(S, W.NameEnd, W.HeadLineEnd - W.NameEnd);
            return;
        }
        // The words from the kind to the index are spelt anew, while the blanks before them and
        // the rest of the line are copied. An unchanged kind keeps its spelling from the text.
        Out.append(S, W.Begin, W.HeadBegin - W.Begin);
        Words(O, SameKind ? std::string_view(S).substr(W.HeadBegin, KindEnd - W.HeadBegin)
                          : std::string_view(O.Kind));
        Out.append(S, W.HeadEnd, W.HeadLineEnd - W.HeadEnd);
    }

    // A value's lines, each after the first indented as its property's line.
    void Value(const std::string& V, std::string_view Indent) {
        for (std::size_t Pos = 0;;) {
            std::size_t Nl = V.find('\n', Pos);
            Out.append(V, Pos, Nl == std::string::npos ? std::string::npos : Nl - Pos);
            if (Nl == std::string::npos)
                break;
            Out += Eol;
            Pos = Nl + 1;
            if (Pos < V.size() && V[Pos] != '\n')
                Out += Indent;
        }
    }

    // Indent gives the indent of the object's parts, asked only for an added
    // property: the search for a line's start would cost a long line's length
    // for every property on it.
    template <class IndentOf> void Property(const FormProperty& P, IndentOf Indent) {
        if (!Spanned(P)) {
            LineStart();
            const std::string& In = Indent();
            Out += In;
            Out += P.Name;
            Out += " = ";
            Value(P.Value, In);
            Out += Eol;
            return;
        }
        const std::string& S = *T;
        const FormPropertySpan& W = P.Span;
        std::size_t NameEnd = WordEnd(S, W.NameBegin);
        bool SameName = SameTextAt(S, W.NameBegin, NameEnd, P.Name);
        const std::string_view Was =
            std::string_view(S).substr(W.ValueBegin, W.ValueEnd - W.ValueBegin);
        // A one-line value has no indentation to remove and is compared as it stands, which spares
        // the search for the line's start. A value over several lines must be reduced exactly as
        // the parser did it, or an unchanged one would look edited.
        bool SameValue = Was.find('\n') == std::string_view::npos
                             ? Was == P.Value
                             : ValueText(S, W.ValueBegin, W.ValueEnd,
                                         IndentBefore(S, W.NameBegin).size()) == P.Value;
        if (SameName && SameValue) {
            Out.append(S, W.Begin, W.End - W.Begin);
            return;
        }
        Out.append(S, W.Begin, W.NameBegin - W.Begin);
        Out += P.Name;
        // With the name unchanged, the original spacing around '=' is kept, so aligned columns
        // survive a change of value.
        if (SameName)
            Out.append(S, NameEnd, W.ValueBegin - NameEnd);
        else
            Out += " = ";
        Value(P.Value, P.Value.find('\n') == std::string::npos ? std::string_view()
                                                               : IndentBefore(S, W.NameBegin));
        Out.append(S, W.ValueEnd, W.End - W.ValueEnd);
    }

    void End(const FormObject& O, const std::string& Indent) {
        if (Spanned(O)) {
            Out.append(*T, O.Span.EndBegin, O.Span.End - O.Span.EndBegin);
            return;
        }
        LineStart();
        Out += Indent;
        Out += "end";
        Out += Eol;
    }

    const FormObject& Root;
    const std::string* T = nullptr;
    std::string Eol = "\n";
    std::string Out;
};

} // namespace

namespace {

// Everything of an object but its children.
void CopyOwn(const FormObject& From, FormObject& To) {
    To.Kind = From.Kind;
    To.Name = From.Name;
    To.Type = From.Type;
    To.Index = From.Index;
    To.Properties = From.Properties;
    To.Line = From.Line;
    To.Span = From.Span;
    To.Text = From.Text;
}

// Copies From's descendants into To, level by level.
void CopyChildren(const FormObject& From, FormObject& To) {
    std::vector<std::pair<const FormObject*, FormObject*>> Pending{{&From, &To}};
    while (!Pending.empty()) {
        auto [Source, Target] = Pending.back();
        Pending.pop_back();
        Target->Children.clear();
        // The children get their final number before pointers to them are stored. Neither vector
        // grows afterwards, so the pointers in Pending stay valid.
        Target->Children.resize(Source->Children.size());
        for (std::size_t I = 0; I < Source->Children.size(); ++I) {
            CopyOwn(Source->Children[I], Target->Children[I]);
            Pending.push_back({&Source->Children[I], &Target->Children[I]});
        }
    }
}

// Frees the descendants of a tree from the deepest up, so that no object
// is freed while it still holds children.
void FreeChildren(std::vector<FormObject>& Children) {
    std::vector<std::vector<FormObject>> Pending;
    Pending.push_back(std::move(Children));
    Children.clear();
    while (!Pending.empty()) {
        std::vector<FormObject> Level = std::move(Pending.back());
        Pending.pop_back();
        // Each object hands its children over before Level is destroyed. Its destructor then finds
        // nothing to free and returns at once, so destructors never nest with the depth of the
        // tree.
        for (FormObject& Each : Level)
            if (!Each.Children.empty())
                Pending.push_back(std::move(Each.Children));
    }
}

} // namespace

FormObject::FormObject(const FormObject& Other) {
    CopyOwn(Other, *this);
    CopyChildren(Other, *this);
}

FormObject& FormObject::operator=(const FormObject& Other) {
    if (this != &Other) {
        // Copying first leaves this object untouched when the copy throws, and allows Other to be
        // one of its own descendants, which the assignment below would free.
        FormObject Copy(Other);
        *this = std::move(Copy);
    }
    return *this;
}

FormObject& FormObject::operator=(FormObject&& Other) noexcept {
    if (this != &Other) {
        FreeChildren(Children);
        Kind = std::move(Other.Kind);
        Name = std::move(Other.Name);
        Type = std::move(Other.Type);
        Index = std::move(Other.Index);
        Properties = std::move(Other.Properties);
        Children = std::move(Other.Children);
        Line = Other.Line;
        Span = Other.Span;
        Text = std::move(Other.Text);
    }
    return *this;
}

FormObject::~FormObject() {
    if (!Children.empty())
        FreeChildren(Children);
}

std::string WriteForm(const FormObject& Form) {
    return Writer(Form).Write();
}

// Only the last extension is replaced: "Main.cpp" gives "Main.qfm" and "Main.dlg.cpp" gives
// "Main.dlg.qfm". A name without one gets it added.
std::string FormFileName(const std::string& UnitFileName) {
    return std::filesystem::path(UnitFileName).replace_extension(".qfm").string();
}

// The path also goes to the parser, so that a syntax error names the file it came from.
FormObject ReadFormFile(const std::string& Path) {
    return ParseForm(ReadTextFile(Path), Path);
}

// The full text is built before saving starts, so a failure while writing the tree happens before
// the file is touched.
void WriteFormFile(const std::string& Path, const FormObject& Form) {
    SaveTextFile(Path, WriteForm(Form));
}

// Names match without ASCII case. The parser does not refuse a repeated name, and then the first
// one is found. The pointer holds until the object's property list changes.
const FormProperty* FindProperty(const FormObject& Object, const std::string& Name) {
    for (const FormProperty& P : Object.Properties)
        if (SameText(P.Name, Name))
            return &P;
    return nullptr;
}

FormProperty* FindProperty(FormObject& Object, const std::string& Name) {
    return const_cast<FormProperty*>(FindProperty(std::as_const(Object), Name));
}

// Value is source text, so a string has to be quoted first, for instance with QuoteString. An
// existing property keeps its spelling and its place, and the writer changes only its value; a new
// one has an empty span and is written on a line of its own.
void SetProperty(FormObject& Object, const std::string& Name, const std::string& Value) {
    if (FormProperty* P = FindProperty(Object, Name))
        P->Value = Value;
    else
        Object.Properties.push_back({Name, Value, 0, {}});
}

std::optional<int> IntegerValue(const std::string& Value) {
    std::size_t I = 0;
    bool Negative = false;
    if (I < Value.size() && (Value[I] == '-' || Value[I] == '+'))
        Negative = Value[I++] == '-';
    if (I == Value.size())
        return std::nullopt;
    if (Value[I] == '$') {
        // At most eight digits, so the value fits 32 bits without an overflow check.
        if (Value.size() - I - 1 == 0 || Value.size() - I - 1 > 8)
            return std::nullopt;
        std::uint32_t V = 0;
        for (++I; I < Value.size(); ++I) {
            unsigned char C = static_cast<unsigned char>(Value[I]);
            if (!IsHexDigit(C))
                return std::nullopt;
            V = V << 4 | std::uint32_t(IsDigit(C) ? C - '0' : Lower(char(C)) - 'a' + 10);
        }
        // Hex is read as a 32-bit pattern: "$FFFFFFFF" gives -1, and so does "-$1". Negating while
        // unsigned wraps and cannot overflow.
        return static_cast<std::int32_t>(Negative ? 0u - V : V);
    }
    std::int64_t V = 0;
    for (; I < Value.size(); ++I) {
        if (!IsDigit(static_cast<unsigned char>(Value[I])))
            return std::nullopt;
        V = V * 10 + (Value[I] - '0');
        // Stopping here keeps the 64-bit sum from overflowing on long input. The limit is one
        // above the largest int so that "-2147483648" passes; without the minus, the same digits
        // are refused after the loop.
        if (V > 2147483648LL)
            return std::nullopt;
    }
    V = Negative ? -V : V;
    if (V > 2147483647LL)
        return std::nullopt;
    return int(V);
}

// Gives none both for a missing property and for one whose value is no integer; a caller that must
// tell them apart uses FindProperty.
std::optional<int> IntegerProperty(const FormObject& Object, const std::string& Name) {
    const FormProperty* P = FindProperty(Object, Name);
    return P ? IntegerValue(P->Value) : std::nullopt;
}

// Turns the quoted pieces, codes and '+' joins into one UTF-8 string, or gives none when anything
// else is found, including an empty value or a '+' with nothing after it. Text within quotes is
// copied byte for byte.
std::optional<std::string> StringValue(const std::string& Value) {
    std::string Out;
    std::uint32_t High = 0; // a UTF-16 high surrogate waiting for its pair
    auto Unpaired = [&] {
        if (High)
            AppendUtf8(Out, 0xFFFD);
        High = 0;
    };
    // Codes are taken as UTF-16 units, so a character above 0xFFFF may come as two. For
    // #$D83D#$DE00 the first waits in High and the second makes 0x10000 + 0xF400 + 0x200 =
    // 0x1F600. A half without its partner becomes U+FFFD. The wait lasts across a '+' join.
    auto Code = [&](std::uint32_t C) {
        if (High && C >= 0xDC00 && C <= 0xDFFF) {
            AppendUtf8(Out, 0x10000 + ((High - 0xD800) << 10) + (C - 0xDC00));
            High = 0;
            return;
        }
        Unpaired();
        if (C >= 0xD800 && C <= 0xDBFF)
            High = C;
        else
            AppendUtf8(Out, C >= 0xDC00 && C <= 0xDFFF ? 0xFFFD : C);
    };
    std::size_t I = 0, N = Value.size();
    auto SkipSpace = [&] {
        while (I < N && IsSpace(Value[I]))
            ++I;
    };
    SkipSpace();
    for (;;) {
        if (I == N || (Value[I] != '\'' && Value[I] != '#'))
            return std::nullopt;
        while (I < N && (Value[I] == '\'' || Value[I] == '#')) {
            if (Value[I] == '#') {
                bool Hex = ++I < N && Value[I] == '$';
                if (Hex)
                    ++I;
                std::uint32_t C = 0;
                std::size_t From = I;
                for (; I < N && (Hex ? IsHexDigit(static_cast<unsigned char>(Value[I]))
                                     : IsDigit(static_cast<unsigned char>(Value[I])));
                     ++I) {
                    unsigned char D = static_cast<unsigned char>(Value[I]);
                    C = C * (Hex ? 16 : 10) +
                        std::uint32_t(IsDigit(D) ? D - '0' : Lower(char(D)) - 'a' + 10);
                    // Checked after every digit, so C is small enough before each multiplication
                    // that 32 bits cannot overflow, however long the code is.
                    if (C > 0x10FFFF)
                        return std::nullopt;
                }
                if (I == From)
                    return std::nullopt;
                Code(C);
                continue;
            }
            // A quoted piece, even an empty one, ends the wait for the second half of a pair, so
            // the replacement character lands before its text.
            Unpaired();
            for (++I;; ++I) {
                if (I == N || Value[I] == '\n')
                    return std::nullopt;
                if (Value[I] == '\'') {
                    if (I + 1 < N && Value[I + 1] == '\'') {
                        Out += '\'';
                        ++I;
                        continue;
                    }
                    ++I;
                    break;
                }
                Out += Value[I];
            }
        }
        SkipSpace();
        if (I == N)
            break;
        if (Value[I] != '+')
            return std::nullopt;
        ++I;
        SkipSpace();
    }
    // A first half at the very end of the value has nothing left to pair with and is written as
    // U+FFFD.
    Unpaired();
    return Out;
}

// Control characters become decimal codes outside the quotes, so a line break in Text gives
// 'a'#10'b' and the value stays on one line. Quotes are doubled and bytes from 0x80 up stay as
// they are. StringValue turns the result back into the same bytes.
std::string QuoteString(const std::string& Text) {
    std::string Out;
    bool Quoted = false;
    for (char Ch : Text) {
        // Converted to unsigned first; otherwise the bytes of UTF-8 characters could be negative
        // and be taken for control characters.
        unsigned char C = static_cast<unsigned char>(Ch);
        if (C < 32 || C == 127) {
            if (Quoted)
                Out += '\'';
            Quoted = false;
            Out += '#' + std::to_string(C);
            continue;
        }
        if (!Quoted)
            Out += '\'';
        Quoted = true;
        Out += Ch;
        if (Ch == '\'')
            Out += '\'';
    }
    if (Quoted)
        Out += '\'';
    // An empty text still needs a pair of quotes, since an empty value is no string to
    // StringValue.
    return Out.empty() ? "''" : Out;
}

} // namespace wbformats
