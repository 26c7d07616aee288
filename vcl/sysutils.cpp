/*
 * Fills in format strings and compares file names without regard to case. Format makes one pass
 * over the pattern, while the comparison follows the rules of the default QLocale.
 */
#include "vcl/sysutils.h"

#include <QCollator>
#include <QLocale>
#include <QString>

std::string Format(const std::string& Fmt, std::initializer_list<std::string> Args) {
    std::string Result;
    auto Next = Args.begin();
    for (std::size_t I = 0; I < Fmt.size(); ++I) {
        char C = Fmt[I];
        if (C != '%') {
            Result += C;
            continue;
        }
        if (I + 1 >= Fmt.size())
            throw Exception("Format '" + Fmt + "': '%' at the end");
        char D = Fmt[++I];
        if (D == '%') {
            Result += '%';
        } else if (D == 's') {
            if (Next == Args.end())
                throw Exception("Format '" + Fmt + "': missing argument for %s number " +
                                std::to_string(std::distance(Args.begin(), Next) + 1));
            // The argument is not scanned again, so a '%' in it is plain text: "%s: 5%%" with
            // "a%s" gives "a%s: 5%". Surplus arguments are ignored.
            Result += *Next++;
        } else {
            throw Exception("Format '" + Fmt + "': unsupported directive '%" + std::string(1, D) +
                            "'");
        }
    }
    return Result;
}

bool AnsiSameFileName(const std::string& A, const std::string& B) {
    QString QA = QString::fromUtf8(A.data(), qsizetype(A.size()));
    QString QB = QString::fromUtf8(B.data(), qsizetype(B.size()));
    QLocale Locale;
    // The C locale brings no language's collation rules, so QString's own case-insensitive
    // comparison decides there.
    if (Locale.language() == QLocale::C)
        return QA.compare(QB, Qt::CaseInsensitive) == 0;
    QCollator Collator(Locale);
    Collator.setCaseSensitivity(Qt::CaseInsensitive);
    return Collator.compare(QA, QB) == 0;
}
