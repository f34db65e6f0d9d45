// Fuzz target for the layout's check before GtkBuilder reads it: any text a
// layout file in the working directory can hold.
//
// The check must end on every input with one line, the same line each time,
// and a refusal must name its element.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "LayoutCheck.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& fault) {
    std::fprintf(stderr, "layout: %s: %s\n", what, fault.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const std::string fault = layoutFault(text, size);
    if (fault.find_first_of("\r\n") != std::string::npos) fail("more than one line", fault);
    if (!fault.empty() && fault.compare(0, 14, "Error on line ") != 0 &&
        (fault.find(": ") == std::string::npos || fault.find(": ") == 0))
        fail("a refusal without its element", fault);
    if (layoutFault(text, size) != fault) fail("another answer the second time", fault);
    return 0;
}
