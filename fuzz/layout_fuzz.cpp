// Fuzz target for the layout's check before GtkBuilder reads it: any text a
// layout file in the working directory can hold.
//
// The check must end on every input with one line, the same line each time,
// at a line of the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "LayoutCheck.h"

namespace {

[[noreturn]] void fail(const char* what, const LayoutFault& fault) {
    std::fprintf(stderr, "layout: %s: %d: %s\n", what, fault.line, fault.what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const LayoutFault fault = layoutFault(text, size);
    if (fault.what.find_first_of("\r\n") != std::string::npos) fail("more than one line", fault);
    if (!fault.empty() && (fault.line < 1 || static_cast<size_t>(fault.line) > size + 1))
        fail("a line the text does not have", fault);
    const LayoutFault again = layoutFault(text, size);
    if (again.line != fault.line || again.what != fault.what)
        fail("another answer the second time", fault);
    return 0;
}
