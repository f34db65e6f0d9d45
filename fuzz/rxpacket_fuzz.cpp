// Fuzz target for the gateway reply decoder: any text the line can leave in
// rxBuffer, up to the whole buffer with no NUL.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DxComm.h"

namespace {

// Never used for an exchange; its address tells whether the decoder wrote
// past rxData into the pointer that follows it.
class IdleChannel : public DevComm {
public:
    int openChannel() override { return 0; }
    bool isOpen() const override { return true; }
    const LineLoss* lineLoss() const override { return nullptr; }
    void closeChannel() override {}
    Exchange exchange(const char*, char*, int) override { return Exchange::TIMED_OUT; }
};

[[noreturn]] void fail(const char* what, int result) {
    std::fprintf(stderr, "rxpacket: %s (result %d)\n", what, result);
    std::abort();
}

int decodeWith(DxComm& dx, unsigned char earlierData) {
    std::memset(dx.rxData, earlierData, sizeof dx.rxData);
    return dx.getDataFromRxPacket();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static IdleChannel channel;
    // On the heap, so the sanitizer guards the object's ends.
    DxComm* dx = new DxComm(&channel);
    const size_t n = size < sizeof dx->rxBuffer ? size : sizeof dx->rxBuffer;
    std::memcpy(dx->rxBuffer, data, n);
    if (n < sizeof dx->rxBuffer) dx->rxBuffer[n] = '\0';

    // The result may not depend on what rxData held before: if it does, the
    // decoder read past rxBuffer into it.
    const int first = decodeWith(*dx, 0x00);
    const int second = decodeWith(*dx, '%');
    if (first < -1 || first > static_cast<int>(sizeof dx->rxData)) fail("length out of range", first);
    if (dx->channel != &channel) fail("wrote past rxData", first);
    if (first != second) fail("result depends on bytes after rxBuffer", second);
    delete dx;
    return 0;
}
