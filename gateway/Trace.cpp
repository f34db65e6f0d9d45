/*
 * Prints trace lines when enabled, each stamped with the milliseconds from the object's
 * construction to the event, with both texts escaped on the way out.
 */
#include "Trace.h"

#include <cstdio>

namespace gateway {

Trace::Trace(bool enabled) : enabled_(enabled), start_(term::now()) {}

void Trace::line(const char* arrow, const std::string& text, const std::string& what) const
{
    if (enabled_)
        line(term::now(), arrow, text, what);
}

void Trace::line(term::Instant at, const char* arrow, const std::string& text,
                 const std::string& what) const
{
    if (!enabled_)
        return;
    double ms = term::inMillis(at - start_);
    std::fprintf(stderr, "%6.1f ms  %s %s  %s\n", ms, arrow, escapeControls(text).c_str(),
                 escapeControls(what).c_str());
}

std::string escapeControls(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Unsigned, so a byte from 0x80 up is not sign-extended when formatted: 0xFF gives \xFF.
    for (unsigned char c : text) {
        // Doubled so that a backslash in the text cannot be mistaken for the start of an escaped
        // byte.
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

}  // namespace gateway
