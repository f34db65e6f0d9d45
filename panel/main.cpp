// The panel: start-up and the main window. Its layout is checked and
// loaded, its handlers connected from the panel's own table, and the panel
// then runs the GTK main loop until the window is closed.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "FittedTooltip.h"
#include "HandlerTable.h"
#include "Handlers.h"
#include "LayoutLoad.h"
#include "Mnemonics.h"
#include "Panel.h"

namespace {

const char kUsage[] =
    "Usage: servo-panel [GTK-OPTION]...\n"
    "       servo-panel --help | --version\n"
    "\n"
    "The control panel for two AX/RX servos, ids 1 and 2, behind a servo gateway\n"
    "on /dev/ttyUSB0 (115200 8N1). Beyond these two it takes no options: the line\n"
    "and the servos are fixed, and the window is read from layout_lumo.glade in\n"
    "the working directory, else from the installed layout. GTK's own options,\n"
    "such as --display=DISPLAY, are taken; any other argument is ignored, with a\n"
    "line saying so.\n"
    "\n"
    "The launchers run it where /dev/ttyUSB0 is something else:\n"
    "  servo-panel-demo              on the simulated gateway, no hardware needed\n"
    "  servo-panel-bus --bus DEVICE  on servos behind a plain protocol 1.0 bus\n"
    "                                adapter at DEVICE, through servo-gateway\n"
    "  servo-panel-bus --sim         the same on a simulated bus\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "See servo-panel(1).\n";

// --help and --version are answered before GTK opens a display, so both work
// from a terminal without one. Returns the status to exit with, or -1.
int answerOwnOptions(int argc, char* argv[]) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("servo-panel %s\n", SERVO_PANEL_VERSION);
            return 0;
        }
    }
    return -1;
}

// What GTK left of the command line reaches nothing; a device path given in
// the hope of another line is the likely case, so the line says where to go.
void reportIgnoredArguments(int argc, char* argv[]) {
    if (argc <= 1)
        return;
    std::string ignored;
    for (int i = 1; i < argc; ++i)
        ignored += std::string(i > 1 ? " " : "") + argv[i];
    std::fprintf(stderr,
                 "servo-panel: ignoring %s: the panel takes no arguments and always opens "
                 "/dev/ttyUSB0 (servo-panel --help tells how to run it on another line)\n",
                 ignored.c_str());
}

}  // namespace

int main(int argc, char* argv[]) {
    int status = answerOwnOptions(argc, argv);
    if (status >= 0)
        return status;
    gtk_init(&argc, &argv);
    reportIgnoredArguments(argc, argv);
    Panel panel(gtk_builder_new());
    const char* source = loadLayout(panel.builderG);
    if (!source)
        return 1;

    GObject* window = gtk_builder_get_object(panel.builderG, "window1");
    if (!window || !GTK_IS_WINDOW(window)) {
        fprintf(stderr, "servo-panel: the layout holds no window1\n");
        return 1;
    }
    if (!connectHandlers(panel.builderG, source))
        return 1;
    std::string fault = panel.feedback.install(panel.builderG, GTK_WIDGET(window));
    if (!fault.empty()) {
        fprintf(stderr, "servo-panel: %s: %s\n", source, fault.c_str());
        return 1;
    }
    panel.lineWatch.install(panel.builderG);
    keepTypingOnMnemonics(panel.builderG);
    for (const char* id : {"statusline", "servosstatus"})
        if (GObject* label = gtk_builder_get_object(panel.builderG, id))
            fitTooltip(GTK_WIDGET(label));
    g_signal_connect_data(window, "delete_event", G_CALLBACK(delete_event), NULL, NULL,
                          static_cast<GConnectFlags>(0));
    // Shown here, so a layout that does not mark it visible still has a window.
    gtk_widget_show(GTK_WIDGET(window));
    gtk_main();
    return panel.exitStatus();
}
