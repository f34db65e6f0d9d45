// An input a gateway program reads between requests besides its client's
// terminal (a simulator's standard input): the loop waits on it too, and
// hands it what is there.
#ifndef SERVO_GATEWAY_SIDEINPUT_H
#define SERVO_GATEWAY_SIDEINPUT_H

namespace gateway {

class SideInput {
public:
    virtual ~SideInput() {}
    // The descriptor to wait on, or -1 once it has ended.
    virtual int fd() const = 0;
    // It has something to read, or has ended.
    virtual void readable() = 0;
};

}  // namespace gateway

#endif
