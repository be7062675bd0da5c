#pragma once

#include <QObject>

namespace dravik::qt {

// While it lives, clicks, keys and wheel turns meant for any widget are dropped; painting, moving, resizing, hover
// and close requests still go through. A long command that lets waiting messages be dispatched holds input this
// way, so that no other command can run nested inside it.
class InputHold final : public QObject {
public:
    InputHold();
    ~InputHold() override;
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    // Whether the event is input that a hold drops.
    static bool isHeldInput(const QEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace dravik::qt
