// The window's side of the reporting path: status line, alarms, busy cursor,
// stray input, and the message before the panel closes.
#include "PanelFeedback.h"

#include <stdlib.h>

#include <vector>

#include "PanelText.h"
#include "Report.h"

const char* const feedbackLabelIds[] = {"statusline", "alarms1", "alarms2", nullptr};

namespace {

const char styleResource[] = "/org/servopanel/servo-panel.css";
// Set on the status line while it names a problem, so it stands out too.
const char problemClass[] = "status-problem";

struct Window {
    GtkWidget* window = nullptr;
    GtkLabel* statusLine = nullptr;
    GtkLabel* alarms[2] = {nullptr, nullptr};
    GdkCursor* busy = nullptr;  // made once: the theme's files are read for it
};

Window shown;
ActionFeedback* current = nullptr;  // the outermost action that runs, if any
void (*stopBeforeClosing)() = nullptr;
bool closing = false;

GdkDisplay* display() { return gtk_widget_get_display(shown.window); }

void setBusyCursor(bool busy) {
    GdkWindow* window = gtk_widget_get_window(shown.window);
    if (!window)
        return;
    if (busy && !shown.busy)
        shown.busy = gdk_cursor_new_from_name(display(), "wait");
    gdk_window_set_cursor(window, busy ? shown.busy : nullptr);
    // The main loop does not run until the action ends: the cursor must go now.
    gdk_display_flush(display());
}

// Input a person gave while an action held the main loop, which would
// otherwise start actions after it they no longer expect: presses of any
// button, and the keys that activate a widget or a mnemonic.
bool stray(const GdkEvent* event) {
    switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_TOUCH_BEGIN:
        return true;
    case GDK_KEY_PRESS:
        switch (event->key.keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
        case GDK_KEY_space:
        case GDK_KEY_KP_Space:
            return true;
        default:
            return (event->key.state & GDK_MOD1_MASK) != 0;
        }
    default:
        return false;
    }
}

// Drops the stray input that came meanwhile and puts the rest back in its
// order; a button or key release is never dropped, as it stops a servo
// that hold-to-turn keeps turning.
void dropStrayInput() {
    gdk_display_sync(display());
    std::vector<GdkEvent*> kept;
    while (GdkEvent* event = gdk_display_get_event(display())) {
        if (stray(event))
            gdk_event_free(event);
        else
            kept.push_back(event);
    }
    for (GdkEvent* event : kept) {
        gdk_display_put_event(display(), event);
        gdk_event_free(event);
    }
}

// A label set to the text it already shows would still be laid out and
// drawn again, and the window with it, after every action.
void setText(GtkLabel* label, const std::string& text) {
    if (text != gtk_label_get_text(label))
        gtk_label_set_text(label, text.c_str());
}

void setTooltip(GtkWidget* widget, const std::string& text) {
    gchar* shown = gtk_widget_get_tooltip_text(widget);
    if (text != (shown ? shown : ""))
        gtk_widget_set_tooltip_text(widget, text.empty() ? nullptr : text.c_str());
    g_free(shown);
}

void showStatus(const std::string& text, const std::vector<std::string>& problems) {
    setText(shown.statusLine, text);
    // Every problem, for when the line names only the first.
    std::string all;
    for (const std::string& problem : problems)
        all += (all.empty() ? "" : "\n") + problem;
    setTooltip(GTK_WIDGET(shown.statusLine), problems.size() > 1 ? all : "");
    GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(shown.statusLine));
    if (problems.empty() == !gtk_style_context_has_class(style, problemClass))
        return;
    if (problems.empty())
        gtk_style_context_remove_class(style, problemClass);
    else
        gtk_style_context_add_class(style, problemClass);
}

void showAlarms(int servo, int status) {
    if (servo < 1 || servo > 2)
        return;
    GtkLabel* label = shown.alarms[servo - 1];
    const std::string alarms = alarmText(status);
    setText(label, alarms);
    // The whole list, for when the label is too narrow for it.
    setTooltip(GTK_WIDGET(label), alarms);
}

// Paths in the hint wrap as words: a word joiner after each slash keeps a
// line from breaking in the middle of /dev/ttyUSB0.
std::string unbrokenPaths(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '/')
            out += "\u2060";
    }
    return out;
}

// The message before the panel closes. Closing it, or its button, ends the
// process with status 1.
[[noreturn]] void closeWithMessage(const std::string& line, int error) {
    setBusyCursor(false);
    // Input made before the message came must not answer it.
    dropStrayInput();
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_WINDOW(shown.window), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", line.c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog), "%s\n\nThe panel closes with this message.",
        unbrokenPaths(lineLostHint(error)).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Servo panel: the line is lost");
    gtk_dialog_run(GTK_DIALOG(dialog));
    exit(1);
}

class PanelListener : public ReportListener {
public:
    void onReport(const Report& report) override {
        if (report.trouble == Trouble::SERVO_STATUS)
            showAlarms(report.servo, report.status);
        if (current)
            current->hear(report);
    }

    // A turning servo is stopped first, where the line still lets it. Should
    // that stop find the line unusable too, this is called again: the first
    // message is the one shown.
    void onLineUnusable(const Report& report) override {
        if (closing)
            closeWithMessage(firstLine_, firstError_);
        closing = true;
        firstLine_ = report.line;
        firstError_ = report.error;
        if (stopBeforeClosing)
            stopBeforeClosing();
        closeWithMessage(firstLine_, firstError_);
    }

private:
    std::string firstLine_;
    int firstError_ = 0;
};

PanelListener listener;

void loadStyle() {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_resource(css, styleResource);
    // Below the theme's rules, so a theme can restyle the classes it uses.
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_FALLBACK);
    g_object_unref(css);
}

}  // namespace

std::string installPanelFeedback(GtkBuilder* builder, GtkWidget* window) {
    GtkLabel* labels[3];
    for (int i = 0; feedbackLabelIds[i]; ++i) {
        GObject* object = gtk_builder_get_object(builder, feedbackLabelIds[i]);
        if (!object)
            return std::string(feedbackLabelIds[i]) + ": not in the layout, and the panel reports there";
        if (!GTK_IS_LABEL(object))
            return std::string(feedbackLabelIds[i]) + ": a " + G_OBJECT_TYPE_NAME(object) +
                   ", and the panel reports there as on a label";
        labels[i] = GTK_LABEL(object);
    }
    shown = Window{window, labels[0], {labels[1], labels[2]}, nullptr};
    loadStyle();
    setReportListener(&listener);
    return "";
}

void setStopBeforeClosing(void (*stop)()) { stopBeforeClosing = stop; }

bool panelClosing() { return closing; }

ActionFeedback::ActionFeedback() : outer_(current) {
    if (outer_)
        return;
    current = this;
    if (shown.window)
        setBusyCursor(true);
}

ActionFeedback::ActionFeedback(std::string* lastWords) : outer_(current), lastWords_(lastWords) {
    if (!outer_)
        current = this;
}

ActionFeedback::~ActionFeedback() {
    if (outer_)
        return;
    current = nullptr;
    if (!shown.window)
        return;
    std::vector<std::string> problems = log_.problems();
    if (lastWords_) {
        std::string words = log_.statusText(success_, afterwards_);
        if (words != *lastWords_)
            showStatus(words, problems);
        *lastWords_ = words;
        return;
    }
    // An action that did nothing at all (a release with nothing turning) leaves the line.
    if (!success_.empty() || !problems.empty())
        showStatus(log_.statusText(success_, afterwards_), problems);
    setBusyCursor(false);
    dropStrayInput();
}

void ActionFeedback::request(int servo) {
    if (outer_)
        outer_->request(servo);
    else
        log_.request(servo);
}

bool ActionFeedback::lastRequestFailed() const {
    return outer_ ? outer_->lastRequestFailed() : log_.lastRequestFailed();
}

bool ActionFeedback::gatewayAnswered() const {
    return outer_ ? outer_->gatewayAnswered() : log_.gatewayAnswered();
}

void ActionFeedback::hear(const Report& report) { log_.hear(report); }
