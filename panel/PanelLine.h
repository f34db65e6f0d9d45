// The panel's way to the gateway's line: where its channels come from.
// No GTK.
#ifndef SERVO_PANEL_PANELLINE_H
#define SERVO_PANEL_PANELLINE_H

#include <functional>
#include <memory>

#include "DevCommUsb.h"

class PanelLine {
public:
    // Makes a channel, not opened yet.
    using Opener = std::function<std::unique_ptr<DevComm>()>;

    // Channels on the gateway's line.
    PanelLine();
    // Channels from elsewhere: a test's, say.
    explicit PanelLine(Opener opener);

    // A channel for one action, opened; it waits a while for a line another
    // program holds, and holds none when that was not enough.
    std::unique_ptr<DevComm> openChannel();

private:
    Opener opener_;
};

#endif
