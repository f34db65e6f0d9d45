#include "PanelLine.h"

#include "DevicePath.h"

PanelLine::PanelLine()
    : PanelLine([] { return std::make_unique<DevCommUsb>(gatewayDevicePath, DevCommUsb::unopened); }) {}

PanelLine::PanelLine(Opener opener) : opener_(std::move(opener)) {}

std::unique_ptr<DevComm> PanelLine::openChannel() {
    std::unique_ptr<DevComm> channel = opener_();
    channel->openChannel();
    return channel;
}

void PanelLine::noteLost(const LineLoss& loss) {
    if (lost_)
        return;
    lost_ = true;
    loss_ = loss;
}
