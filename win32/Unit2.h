#pragma once

#include "Form2Commands.h"
#include "WindowSupport.h"

#include <windows.h>

namespace dravik {

// The connection-check form on the Windows API: created hidden, centred by its create handler, never shown.
class TForm2 final : public win32::OwnedWindow, public Form2View {
public:
    explicit TForm2(const win32::DpiScale& scale = win32::DpiScale());
    ~TForm2();

    HWND Button1 = nullptr;
    HWND Button2 = nullptr;
    HWND Image1 = nullptr; // a picture control without a picture: it draws nothing

    void Button1Click(HWND sender);
    void Button2Click(HWND sender);
    void FormCreate(HWND sender);

    // Form2View
    ScreenSize screenSize() override;
    ScreenSize outerSize() override;
    void setLeft(int left) override;
    void setTop(int top) override;
    void hideForm2() override;

private:
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    win32::DpiScale m_scale;
    win32::Font m_font;
    Form2Commands m_commands;
};

extern TForm2* Form2;

} // namespace dravik
