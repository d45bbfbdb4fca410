#pragma once

#include <functional>

class QWidget;

namespace dravik {

// Runs `command` from the event loop once the event that asked for it (a
// click, a key, a menu's choice, a drop) has returned. A command may scan and
// pump events or open a dialog; run inside another widget's event handler,
// the events it pumps could delete that widget under its own handler (a menu
// closed by its choice is deleted that way).
//
// A window runs one command at a time: a command of `from`'s window that
// comes up while another of that window runs (it waits in a dialog or pumps
// events) or while the window takes no input is dropped, as a click on the
// disabled window would be. Nothing runs once `from` is gone.
void QueueCommand(QWidget& from, std::function<void()> command);

// As QueueCommand, for a key typed ahead of the command that runs now (or
// that the input before it queued): it waits until that command has ended
// and the window takes input again, then runs, rather than being dropped.
void QueueCommandAfterRunning(QWidget& from, std::function<void()> command);

// Whether a queued command of the window holding `widget` is running now.
bool CommandRunning(const QWidget& widget);

}  // namespace dravik
