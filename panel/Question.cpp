#include "Question.h"

void Question::ask(GtkWindow* parent, const std::string& title, const std::string& primary,
                   const std::string& secondary, const char* yesLabel, std::function<void()> yes) {
    cancel();
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", primary.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, yesLabel,
                           GTK_RESPONSE_ACCEPT, nullptr);
    // Enter alone changes nothing on the servo.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(onAnswer), this);
    dialog_ = dialog;
    yes_ = std::move(yes);
    gtk_widget_show(dialog);
}

void Question::cancel() {
    if (dialog_)
        gtk_widget_destroy(dialog_);
    dialog_ = nullptr;
    yes_ = nullptr;
}

// The button, Escape and the window manager's close all answer.
void Question::onAnswer(GtkDialog* dialog, gint response, gpointer self) {
    Question& question = *static_cast<Question*>(self);
    std::function<void()> yes = std::move(question.yes_);
    question.yes_ = nullptr;
    question.dialog_ = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (response == GTK_RESPONSE_ACCEPT && yes && question.stillWanted_())
        yes();
}
