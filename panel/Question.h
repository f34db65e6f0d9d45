// A question the user answers before the panel acts (an EEPROM write, a
// reset, turning torque on): a message dialog over its window, the main
// loop running under it. Cancel, Escape and the window manager's close
// answer nothing, and nothing is done; Enter alone is Cancel too.
#ifndef SERVO_PANEL_QUESTION_H
#define SERVO_PANEL_QUESTION_H

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

class Question {
public:
    // A button besides Cancel: its label, and what is done when it is the answer.
    struct Answer {
        const char* label;
        std::function<void()> action;
    };

    Question() = default;
    ~Question() { close(); }

    // Asks, closing the question open first, if any.
    void ask(GtkWindow* parent, const char* title, const std::string& primary,
             const std::string& secondary, std::vector<Answer> answers);
    // The question open is closed unanswered.
    void close();
    bool open() const { return dialog_ != nullptr; }

private:
    Question(const Question&) = delete;
    Question& operator=(const Question&) = delete;

    static void onResponse(GtkDialog* dialog, gint response, gpointer self);

    GtkWidget* dialog_ = nullptr;
    std::vector<Answer> answers_;
};

#endif
