#pragma once

#include "Centring.h"

namespace dravik {

// What the connection-check form's commands need of a window system.
class Form2View {
public:
    // The primary display's whole size in pixels, not the work area.
    virtual ScreenSize screenSize() = 0;
    // The form's outer size, frame and title bar included.
    virtual ScreenSize outerSize() = 0;
    virtual void setLeft(int left) = 0;
    virtual void setTop(int top) = 0;
    // Hides the form that the global Form2 refers to.
    virtual void hideForm2() = 0;

protected:
    // Not owned through this interface.
    ~Form2View() = default;
};

// The behaviour of the hidden second form TForm2.
class Form2Commands {
public:
    explicit Form2Commands(Form2View& view) : m_view(view) {}

    // Runs CheckConnection; the result is dropped and nothing visible changes.
    void Button1Click();
    void Button2Click();
    // The create handler: centres the form on the primary screen, Left first, then Top.
    void FormCreate();

private:
    Form2View& m_view;
};

} // namespace dravik
