// The live view: a refresh scheduled from the main loop, one at a time, at
// the rate asked for as far as the line allows; its samples, the plot and
// the CSV file they are saved to.
#include "LiveView.h"

#include <algorithm>
#include <string>

#include "LivePlot.h"
#include "PanelFeedback.h"
#include "Report.h"
#include "SampleCsv.h"

const PanelWidget liveViewWidgets[] = {
    {"liverate", gtk_spin_button_get_type},
    {"plot", gtk_drawing_area_get_type},
    {nullptr, nullptr},
};

const char liveStoppedSilent[] = "Live view stopped: the gateway is not answering.";
const char liveStoppedBusy[] = "Live view stopped: another program is using the line.";

namespace {

// Below input and redrawing: those run first whenever both are due, so the
// window answers and shows each refresh before the next one.
const int refreshPriority = G_PRIORITY_DEFAULT_IDLE;

// The waits after the first and the second failed refresh in a row.
const double backOffSeconds[liveFailuresToStop - 1] = {0.25, 0.5};

double now() { return g_get_monotonic_time() / 1e6; }

GtkWidget* widgetNamed(const char* id) { return GTK_WIDGET(gtk_builder_get_object(builderG, id)); }

std::string rateWords(int rate) {
    return rate == 1 ? "once a second" : std::to_string(rate) + " times a second";
}

class LiveView {
public:
    void toggled(GtkToggleButton* toggle) {
        if (gtk_toggle_button_get_active(toggle))
            start(toggle);
        else
            stop();
    }

    SampleRing ring;

private:
    void start(GtkToggleButton* toggle) {
        toggle_ = toggle;
        ring.clear();
        started_ = due_ = now();
        failures_ = 0;
        lastWords_.clear();
        arm(0);
        gtk_widget_queue_draw(widgetNamed("plot"));
    }

    void stop() {
        if (source_)
            g_source_remove(source_);
        source_ = 0;
        if (stoppingItself_)
            return;
        ActionFeedback feedback;
        feedback.succeeded("Live view off.");
    }

    void arm(double seconds) {
        const guint ms = static_cast<guint>(std::max(0.0, seconds) * 1000 + 0.5);
        source_ = g_timeout_add_full(refreshPriority, ms, onTick, this, nullptr);
    }

    static gboolean onTick(gpointer self) {
        static_cast<LiveView*>(self)->tick();
        return G_SOURCE_REMOVE;  // tick arms the next one, after this refresh
    }

    // The rate asked for now, so a change counts from the next refresh.
    int rate() const {
        return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widgetNamed("liverate")));
    }

    void tick() {
        source_ = 0;
        if (panelClosing())
            return;
        const int asked = std::max(1, rate());
        LiveSample sample{now() - started_, false, {}};
        bool lineTaken;
        {
            ActionFeedback feedback(&lastWords_);
            const TelemetryReading reading = refreshTelemetry(feedback);
            lineTaken = reading.lineTaken;
            sample.failed = !lineTaken || !feedback.gatewayAnswered();
            std::copy(&reading.values[0][0], &reading.values[0][0] + 2 * QUANTITIES,
                      &sample.values[0][0]);
            feedback.succeeded("Live view on: telemetry " + rateWords(asked) + ".");
        }
        ring.push(sample);
        gtk_widget_queue_draw(widgetNamed("plot"));
        if (!sample.failed) {
            failures_ = 0;
            // On the beat when the line keeps up; at once when it does not.
            due_ = std::max(due_ + 1.0 / asked, now());
        } else if (++failures_ == liveFailuresToStop) {
            stopItself(lineTaken ? liveStoppedSilent : liveStoppedBusy);
            return;
        } else {
            due_ = now() + std::max(1.0 / asked, backOffSeconds[failures_ - 1]);
        }
        arm(due_ - now());
    }

    void stopItself(const char* line) {
        stoppingItself_ = true;
        gtk_toggle_button_set_active(toggle_, FALSE);
        stoppingItself_ = false;
        // Its own action, so its line is what the status line says; a click
        // made meanwhile (on Live, say) is dropped, not taken for a new start.
        ActionFeedback feedback;
        report(Trouble::LIVE_STOPPED, -1, "%s", line);
    }

    GtkToggleButton* toggle_ = nullptr;
    guint source_ = 0;
    double started_ = 0;
    double due_ = 0;  // when the next refresh is due, on the monotonic clock
    int failures_ = 0;  // refreshes in a row that failed
    bool stoppingItself_ = false;
    std::string lastWords_;  // the refreshes' last words in the status line
};

LiveView live;
Quantity extraQuantity = QUANTITIES;

// The file the samples go to, or "" when the user cancelled.
std::string askFileName(GtkWindow* parent) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new("Save the samples as CSV", parent,
                                                    GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Save",
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, "servo-samples.csv");
    std::string path;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        gchar* name = gtk_file_chooser_get_filename(chooser);
        path = name ? name : "";
        g_free(name);
    }
    gtk_widget_destroy(dialog);
    return path;
}

std::string displayName(const std::string& path) {
    gchar* name = g_filename_display_name(path.c_str());
    std::string shown = name;
    g_free(name);
    return shown;
}

void showSaveError(GtkWindow* parent, const std::string& path, const std::string& reason) {
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "The samples were not saved");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                             "%s: %s.\n\nNothing was written under that name.",
                                             displayName(path).c_str(), reason.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

void saveSamples(GtkWindow* parent) {
    if (!live.ring.size()) {
        ActionFeedback feedback;
        feedback.succeeded("No samples to save yet: switch Live on first.");
        return;
    }
    const std::string path = askFileName(parent);
    if (path.empty())
        return;
    // What the ring holds now: the live view may have gone on meanwhile.
    const int count = live.ring.size();
    const std::string reason = saveSamplesCsv(live.ring, path);
    {
        ActionFeedback feedback;
        feedback.succeeded("Saved " + std::to_string(count) + " samples to " + displayName(path) +
                           ".");
        if (!reason.empty())
            report(Trouble::SAVE_FAILED, -1, "servo-panel: Samples not saved to %s: %s",
                   displayName(path).c_str(), reason.c_str());
    }
    if (!reason.empty())
        showSaveError(parent, path, reason);
}

}  // namespace

const SampleRing& liveSamples() { return live.ring; }

extern "C" {

G_MODULE_EXPORT void on_livetoggle_toggled(GtkToggleButton* toggle, gpointer) {
    if (!panelClosing())
        live.toggled(toggle);
}

G_MODULE_EXPORT gboolean on_plot_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
    drawLivePlot(widget, cr, live.ring, extraQuantity);
    return FALSE;
}

G_MODULE_EXPORT void on_plotquantity_changed(GtkComboBox* combo, gpointer) {
    const char* id = gtk_combo_box_get_active_id(combo);
    const std::string chosen = id ? id : "";
    extraQuantity = chosen == "speed"         ? SPEED
                    : chosen == "temperature" ? TEMPERATURE
                    : chosen == "voltage"     ? VOLTAGE
                                              : QUANTITIES;
    GObject* plot = gtk_builder_get_object(builderG, "plot");
    if (GTK_IS_WIDGET(plot))
        gtk_widget_queue_draw(GTK_WIDGET(plot));
}

G_MODULE_EXPORT void on_savecsv_clicked(GtkButton* button, gpointer) {
    if (panelClosing())
        return;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(button));
    saveSamples(gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr);
}

}  // extern "C"
