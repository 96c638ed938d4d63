/*
 * Cuts a script into statements in one pass, copying text into cur and flushing it at each
 * separating semicolon. Quoted and dollar-quoted stretches are copied whole, so a semicolon or
 * comment mark inside them has no effect. The placeholder count is left to the engines' own
 * rewriter, which keeps the two in agreement.
 */
#include "platform/db/sql_script.h"

#include "platform/db/engines.h"
#include "platform/text/utf8.h"

namespace velmora::db {

namespace {

bool isTagChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::vector<std::string> splitSqlScript(std::string_view s, SqlScriptSyntax syntax) {
    std::vector<std::string> out;
    std::string cur;
    auto flush = [&] {
        auto t = text::TrimCopy(cur);
        if (!t.empty()) out.push_back(std::move(t));
        cur.clear();
    };
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        char c = s[i];
        if (c == '\'' || c == '"') {
            // Literal or quoted identifier; a doubled quote stays inside.
            std::size_t j = i + 1;
            while (j < n) {
                if (s[j] == c) {
                    // A doubled quote is skipped as a pair: in 'it''s' the scan passes both middle
                    // quotes and stops at the last one.
                    if (j + 1 < n && s[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            std::size_t end = j < n ? j + 1 : n;
            cur.append(s.substr(i, end - i));
            i = end;
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n') ++i;
        } else if (syntax.slashSlashComments && c == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n' && s[i] != '\r') ++i;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            auto end = s.find("*/", i + 2);
            i = end == std::string_view::npos ? n : end + 2;
            cur += ' ';
        } else if (c == '$') {
            std::size_t j = i + 1;
            while (j < n && isTagChar(s[j])) ++j;
            // A tag may be empty ($$) but may not start with a digit, so "$1$" opens no body. For
            // "$fn$ a; b $fn$" the tag is "$fn$", and everything up to its next occurrence is
            // copied unsplit.
            if (j < n && s[j] == '$' && (j == i + 1 || !(s[i + 1] >= '0' && s[i + 1] <= '9'))) {
                std::string_view tag = s.substr(i, j - i + 1);
                auto end = s.find(tag, j + 1);
                std::size_t stop = end == std::string_view::npos ? n : end + tag.size();
                cur.append(s.substr(i, stop - i));
                i = stop;
            } else {
                cur += c;
                ++i;
            }
        } else if (c == ';') {
            flush();
            ++i;
        } else {
            cur += c;
            ++i;
        }
    }
    // The last statement needs no closing semicolon.
    flush();
    return out;
}

std::size_t countPlaceholders(std::string_view statement) {
    int count = 0;
    // Called only for the count it writes through its second argument; its return value is not
    // used.
    detail::rewritePlaceholders(statement, count);
    return static_cast<std::size_t>(count);
}

}  // namespace velmora::db
