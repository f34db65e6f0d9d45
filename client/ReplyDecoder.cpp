// The client's reply decoder: lenient by design, it takes any character
// for a digit and lets the checksum judge.
#include "ReplyDecoder.h"

#include <cstddef>

namespace {

// Largest data length a reply may declare: rxData holds no more.
const int maxReplyData = static_cast<int>(sizeof(DxComm::rxData));

// Digit value of a frame character. Only '0'-'9' and 'A'-'F' are real
// digits; every other code still gets a value and is judged by the checksum.
int digitValue(char c) {
    const int code = static_cast<unsigned char>(c);
    return (code >= 0x3A && code <= 0xAF) ? code - 0x37 : code - 0x30;
}

int asSigned8(int value) {
    value &= 0xFF;
    return value >= 0x80 ? value - 0x100 : value;
}

// Weight of a header or checksum digit: 16 for the first, 1 for the second.
int fieldDigit(char c, int counter) {
    return asSigned8(digitValue(c)) * (counter == 2 ? 16 : 1);
}

enum DecodeState { IDLE, FIRST_HEADER, SECOND_HEADER, LENGTH, DATA, CHECKSUM };

struct Decoder {
    DxComm& dx;
    bool quiet;
    DecodeState state = IDLE;
    int counter = 0;
    int header1 = 0;
    int header2 = 0;
    int length = 0;
    int sum = 0;
    int k = 0;
    bool accepted = false;

    Decoder(DxComm& owner, bool quietChecksum) : dx(owner), quiet(quietChecksum) {}

    // A new frame replaces whatever came before it: if it ends unfinished the
    // text is rejected, rather than reporting its half-read length as success.
    void startFrame() {
        accepted = false;
        header1 = header2 = length = sum = 0;
        counter = 2;
        state = FIRST_HEADER;
    }

    // Adds one digit to a two-digit field; true once the field is complete.
    bool addFieldDigit(int& field, char c) {
        field |= fieldDigit(c, counter);
        return --counter == 0;
    }

    void abandon() {
        accepted = false;
        state = IDLE;
    }

    void onLengthComplete() {
        sum += length;
        k = 0;
        // A length rxData cannot hold (or a negative one from non-digits) is
        // no reply of any instruction; storing its data would overrun rxData.
        if (length < 0 || length > maxReplyData) {
            abandon();
            return;
        }
        state = DATA;
    }

    void onData(char c) {
        if (c == '&') {
            counter = 2;
            state = CHECKSUM;
            return;
        }
        if (k >= 2 * length) {
            abandon();
            return;
        }
        unsigned char& byte = dx.rxData[k / 2];
        const unsigned value = static_cast<unsigned>(digitValue(c));
        if (k % 2 == 0) {
            byte = static_cast<unsigned char>((value << 4) & 0xFF);
        } else {
            byte = static_cast<unsigned char>(byte | (value & 0xFF));
            sum += byte;
        }
        ++k;
    }

    void onChecksum(char c) {
        sum += fieldDigit(c, counter);
        if (--counter > 0) return;
        accepted = (sum & 0xFF) == 0;
        if (!accepted && !quiet)
            dx.channel->observers().report(Trouble::BAD_REPLY, -1, "Checksum failed");
        state = IDLE;
    }

    void step(char c) {
        if (c == '%') {
            startFrame();
            return;
        }
        switch (state) {
        case IDLE: break;
        case FIRST_HEADER:
            if (addFieldDigit(header1, c)) {
                sum = header1;
                counter = 2;
                state = SECOND_HEADER;
            }
            break;
        case SECOND_HEADER:
            if (addFieldDigit(header2, c)) {
                sum += header2;
                counter = 2;
                state = LENGTH;
            }
            break;
        case LENGTH:
            if (addFieldDigit(length, c)) onLengthComplete();
            break;
        case DATA: onData(c); break;
        case CHECKSUM: onChecksum(c); break;
        }
    }
};

}  // namespace

// Up to rxBuffer's first NUL, or to its end when it holds none.
int decodeReply(DxComm& dx, bool quiet) {
    Decoder decoder(dx, quiet);
    for (size_t i = 0; i < sizeof dx.rxBuffer && dx.rxBuffer[i] != '\0'; ++i)
        decoder.step(dx.rxBuffer[i]);
    return decoder.accepted ? decoder.length : -1;
}

