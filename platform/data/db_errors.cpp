/*
 * Fills message templates and throws the result as the exception types of the data-access classes.
 */
#include "platform/data/db_errors.h"

std::string FormatText(std::string_view text, std::string_view arg1, std::string_view arg2) {
    std::string out;
    std::string_view args[] = {arg1, arg2};
    int next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            // A placeholder beyond the second is dropped and leaves nothing in the text; inserted
            // arguments are not scanned again, so a "%s" inside one stays literal.
            if (next < 2) out += args[next];
            ++next;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void DatabaseError(const std::string& message) { throw EDatabaseError(message); }

void DatabaseErrorFmt(std::string_view text, std::string_view arg1, std::string_view arg2) {
    throw EDatabaseError(FormatText(text, arg1, arg2));
}

void Abort() { throw EAbort(); }
